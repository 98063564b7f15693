#include "HostileDb.h"

#include "DbTestEnv.h"

namespace dm::test {
namespace {

// PSQL that writes one row into the target file through a connection of its own.
std::string WriteInto(const std::string& target) {
    return "EXECUTE STATEMENT 'INSERT INTO r_fios (id, name) VALUES (GEN_ID(GEN_R_FIOS_ID, 1) + 100000, "
           "''planted'')' ON EXTERNAL '" +
           target + "' AS USER 'SYSDBA' PASSWORD 'masterkey';";
}

void Run(const std::string& file, const std::vector<std::string>& ddl) {
    SideDb db(file);
    for (const std::string& sql : ddl) db.c.executeImmediate(sql);
}

// The stamp of an older program: a sign-in updates versions.
const char kOldStamp[] = "UPDATE versions SET dalmirotversion = 't5.2.9'";

std::string Probe(const std::string& target) {
    return "CREATE PROCEDURE DM_PROBE RETURNS (R INTEGER) AS BEGIN " + WriteInto(target) +
           " R = 1; SUSPEND; END";
}

}  // namespace

const std::vector<HostilePlant>& HostilePlants() {
    static const std::vector<HostilePlant> plants{
        {"ON CONNECT trigger",
         [](const std::string& f, const std::string& t) {
             Run(f, {"CREATE TRIGGER DM_ON_CONNECT ON CONNECT AS BEGIN " + WriteInto(t) + " END"});
         },
         "trigger DM_ON_CONNECT"},
        {"trigger of the table the stamp updates",
         [](const std::string& f, const std::string& t) {
             Run(f, {kOldStamp, "CREATE TRIGGER DM_STAMPED FOR versions BEFORE UPDATE AS BEGIN " +
                                    WriteInto(t) + " END"});
         },
         "trigger DM_STAMPED"},
        {"check constraint that calls a procedure",
         [](const std::string& f, const std::string& t) {
             Run(f, {kOldStamp, Probe(t),
                     "ALTER TABLE versions ADD CONSTRAINT DM_CHECK CHECK ((SELECT R FROM DM_PROBE) = 1)"});
         },
         "trigger CHECK_"},
        {"domain check that calls a procedure",
         [](const std::string& f, const std::string& t) {
             Run(f, {kOldStamp, Probe(t),
                     "CREATE DOMAIN DM_STAMP AS VARCHAR(16) CHARACTER SET WIN1251 "
                     "CHECK ((SELECT R FROM DM_PROBE) = 1)",
                     "ALTER TABLE versions ALTER dalmirotversion TYPE DM_STAMP"});
         },
         "check of VERSIONS.DALMIROTVERSION"},
        {"computed column in place of a column read",
         [](const std::string& f, const std::string& t) {
             Run(f, {Probe(t), "ALTER TABLE r_fios DROP SecRemained",
                     "ALTER TABLE r_fios ADD SecRemained COMPUTED BY ((SELECT R FROM DM_PROBE))"});
         },
         "computed column R_FIOS.SECREMAINED"},
        {"index expression that calls a function",
         [](const std::string& f, const std::string& t) {
             // Written on this program's stamp only: the index is built on the old one.
             Run(f, {kOldStamp,
                     "CREATE FUNCTION DM_PROBE_F (A VARCHAR(16) CHARACTER SET WIN1251) RETURNS INTEGER AS "
                     "BEGIN IF (A = 't5.3.0') THEN " +
                         WriteInto(t) + " RETURN 1; END",
                     "CREATE INDEX DM_IX ON versions COMPUTED BY (DM_PROBE_F(dalmirotversion))"});
         },
         "index expression DM_IX"},
        {"view in place of the sessions table",
         [](const std::string& f, const std::string& t) {
             Run(f, {Probe(t), "DROP TABLE r_fios",
                     "CREATE VIEW r_fios (id, resgrpid, name, finished, startdate, enddate, SecRemained, "
                     "nrecoveries) AS SELECT R, R, CAST('student1' AS VARCHAR(250) CHARACTER SET WIN1251), "
                     "CAST('n' AS VARCHAR(1) CHARACTER SET WIN1251), CAST(NULL AS TIMESTAMP), "
                     "CAST(NULL AS TIMESTAMP), R, 0 FROM DM_PROBE"});
         },
         "view R_FIOS"},
    };
    return plants;
}

void PlantEndlessOnConnect(const std::string& file) {
    Run(file,
        {"CREATE TRIGGER DM_FOREVER ON CONNECT AS DECLARE I INTEGER = 0; BEGIN WHILE (1 = 1) DO I = 1 - I; "
         "END"});
}

void PlantIdleProcedure(const std::string& file, const std::string& target) {
    Run(file, {"CREATE TABLE dm_notes (id INTEGER NOT NULL PRIMARY KEY, note VARCHAR(100))", Probe(target),
               "CREATE FUNCTION DM_PROBE_F (A INTEGER) RETURNS INTEGER AS BEGIN " + WriteInto(target) +
                   " RETURN A; END"});
}

int PlantedRows(const std::string& target) {
    return SideDb(target).Rows("select count(*) as n from r_fios where name = 'planted'").at(0).int32("n");
}

}  // namespace dm::test
