/*
 * Builds the SQL text that creates two Firebird databases, one for tasks and one for results, and
 * lists the names a built database should contain. Each function returns a fresh vector of strings
 * and runs nothing itself. The caller executes the statements in vector order, because an index
 * can only be created after its table, and the row for a blank results database can only go in
 * after the results tables exist. The name lists are kept by hand beside the statements, so a
 * table or generator added in one place has to be added in the other.
 */
#include "db/Schema.h"

#include "common/Version.h"

namespace dm::db {
namespace {

// Readable text of the task database. Full names are stored recoded (any byte value), so their
// column has no character set of its own and keeps every byte.
constexpr char kText[] = " CHARACTER SET WIN1251";
// Passed for p_fios.fio alone. The other VARCHAR columns of the task database take the default of
// Vc, so a new column for recoded bytes has to ask for this one explicitly.
constexpr char kRaw[] = " CHARACTER SET NONE";

// Vc(16) gives "VARCHAR(16) CHARACTER SET WIN1251". In Firebird the character set belongs to the
// type and must come before any constraint, so s_specs.kod appends NOT NULL after the call. Both
// sets use one byte per character, so n is also the size in bytes.
std::string Vc(int n, const char* cs = kText) { return "VARCHAR(" + std::to_string(n) + ")" + cs; }

}  // namespace

// Columns that point to other tables, such as t_tasks.tsetid, are plain integers without foreign
// keys. Rows can therefore be loaded in any table order, and the code that writes them has to keep
// the references consistent.
std::vector<std::string> TaskDatabaseDdl() {
    // Sub type 0 is binary: the engine attaches no character set and hands the bytes back as they
    // were stored.
    const std::string blob = "BLOB SUB_TYPE 0";
    // Neighbouring literals without a plus are joined at compile time, before any + is applied.
    // The first + of an entry needs a std::string on one side, which Vc or blob supplies. Keep the
    // blanks and commas at the ends of the pieces, since they separate the SQL words.
    return {
        // Issue header and programme code.
        "CREATE TABLE pimfile (version " + Vc(16) + ", pimdbtype " + Vc(4) + ", pimdbdate TIMESTAMP)",
        "CREATE TABLE pr_acts (id INTEGER NOT NULL PRIMARY KEY, mode " + Vc(16) + ", name " + Vc(200) + ")",
        "CREATE TABLE p_vuzes (id INTEGER NOT NULL PRIMARY KEY, login " + Vc(32) + ", vuzkod INTEGER, name " +
            Vc(250) + ")",
        // Students, groups and their tests.
        "CREATE TABLE p_fios (id INTEGER NOT NULL PRIMARY KEY, name " + Vc(64) + ", fio " + Vc(200, kRaw) +
            ", tsetskeys " + blob + ", pgroupid INTEGER)",
        "CREATE TABLE p_groups (id INTEGER NOT NULL PRIMARY KEY, name " + Vc(100) +
            ", contingent INTEGER, part_tgrps " + Vc(4) + ", soltime INTEGER, pspecpimid INTEGER)",
        "CREATE TABLE p_specpims (id INTEGER NOT NULL PRIMARY KEY, pimid INTEGER, testmode " + Vc(16) +
            ", pspecid INTEGER, subjid INTEGER)",
        "CREATE TABLE p_specs (id INTEGER NOT NULL PRIMARY KEY, speckod " + Vc(16) + ", pvuzid INTEGER)",
        "CREATE TABLE p_tgrps (pfioid INTEGER, pcyclesubjid INTEGER, ttgrpid INTEGER)",
        "CREATE TABLE p_cyclesubjs (id INTEGER NOT NULL PRIMARY KEY, subjid INTEGER, pimno INTEGER)",
        "CREATE TABLE p_grouptgrps (pgroupid INTEGER, ttgrpid INTEGER)",
        // Reference lists.
        "CREATE TABLE s_specs (kod " + Vc(16) + " NOT NULL, n_spec " + Vc(250) + ", oopkodes " + Vc(16) +
            ", ootype " + Vc(8) + ")",
        "CREATE TABLE s_subjs (id INTEGER NOT NULL PRIMARY KEY, name " + Vc(250) + ", cycleid INTEGER)",
        "CREATE TABLE s_goscontents (subjid INTEGER, speckod " + Vc(16) + ", oopkodes " + Vc(16) +
            ", ootype " + Vc(8) + ", subjname " + Vc(250) + ", status " + Vc(16) + ")",
        // Programmes, task sets, variants and answer options.
        "CREATE TABLE t_pims (id INTEGER NOT NULL PRIMARY KEY, cycleid INTEGER, subjid INTEGER, "
        "soltime INTEGER)",
        "CREATE TABLE t_pimspecs (pimid INTEGER, oopkodes " + Vc(16) + ", speckod " + Vc(16) + ")",
        "CREATE TABLE t_pimtasks (id INTEGER NOT NULL PRIMARY KEY, pimid INTEGER, taskno INTEGER, "
        "tsetid INTEGER, tgrpid INTEGER)",
        "CREATE TABLE t_tsets (id INTEGER NOT NULL PRIMARY KEY, TaskType INTEGER, LinkNo INTEGER, "
        "TSetGroupId INTEGER)",
        "CREATE TABLE t_tasks (id INTEGER NOT NULL PRIMARY KEY, tsetid INTEGER, taskno INTEGER, "
        "NTrueAnsw INTEGER, HtmlContCmpr " +
            blob + ", HtmlImgCont " + blob + ")",
        "CREATE TABLE t_answers (id INTEGER NOT NULL PRIMARY KEY, taskid INTEGER, TrueFlg INTEGER, "
        "HtmlContCmpr " +
            blob + ", HtmlImgCont " + blob + ")",
        "CREATE TABLE t_tsetgrptasks (id INTEGER NOT NULL PRIMARY KEY, tsetgroupid INTEGER, taskno INTEGER, "
        "htmlcontcmpr " +
            blob + ", htmlimgcont " + blob + ")",
        // Questionnaire. The column TYPE is created quoted so that its stored name is upper case.
        "CREATE TABLE q_Anks (id INTEGER NOT NULL PRIMARY KEY, \"TYPE\" " + Vc(4) + ", name " + Vc(200) + ")",
        "CREATE TABLE q_AnkQuests (id INTEGER NOT NULL PRIMARY KEY, ankid INTEGER, questno INTEGER, "
        "questtype INTEGER, text " +
            Vc(1000) + ")",
        "CREATE TABLE q_AnkAnsws (id INTEGER NOT NULL PRIMARY KEY, ankquestid INTEGER, text " + Vc(500) + ")",
        // Lookups made per slot and per task.
        "CREATE INDEX ix_t_pimtasks_pim ON t_pimtasks (pimid)",
        "CREATE INDEX ix_t_pimtasks_tgrp ON t_pimtasks (tgrpid)",
        "CREATE INDEX ix_t_tasks_tset ON t_tasks (tsetid, taskno)",
        "CREATE INDEX ix_t_answers_task ON t_answers (taskid)",
        "CREATE INDEX ix_p_fios_name ON p_fios (name)",
    };
}

// No trigger or default fills the id columns, so an insert has to supply the id itself. There is
// one generator for each table with an id, while r_answs and r_inputansws have none and hang on
// resultid.
std::vector<std::string> ResultsDatabaseDdl() {
    const std::string text = " CHARACTER SET WIN1251";
    // Text blobs, unlike the binary ones of the task database: the engine knows their character
    // set and can convert them for a connection that uses another.
    const std::string blob = "BLOB SUB_TYPE TEXT CHARACTER SET WIN1251";
    return {
        "CREATE TABLE versions (resversion VARCHAR(16)" + text + ", dalmirotversion VARCHAR(16)" + text + ")",
        "CREATE TABLE r_resgrps (id INTEGER NOT NULL PRIMARY KEY, actid INTEGER, cycleid INTEGER, "
        "subjid INTEGER, pimid INTEGER, vuzkod INTEGER, pspecpimid INTEGER, contingent INTEGER, "
        "speckod VARCHAR(16)" +
            text + ", testmode VARCHAR(16)" + text + ", vuzlogin VARCHAR(32)" + text +
            ", subjname VARCHAR(250)" + text + ", groupname " + blob +
            ", nfios INTEGER, startdate TIMESTAMP, enddate TIMESTAMP)",
        "CREATE TABLE r_fios (id INTEGER NOT NULL PRIMARY KEY, resgrpid INTEGER, name VARCHAR(250)" + text +
            ", finished VARCHAR(1)" + text + ", processed VARCHAR(1)" + text +
            ", startdate TIMESTAMP, enddate TIMESTAMP, testtype VARCHAR(4)" + text +
            ", SecRemained INTEGER, nrecoveries INTEGER, seed INTEGER, compname " + blob +
            ", session_id INTEGER)",
        "CREATE TABLE r_results (id INTEGER NOT NULL PRIMARY KEY, fioid INTEGER, resgrpid INTEGER, "
        "ttaskid INTEGER, taskno INTEGER, showntaskno INTEGER, tpimtaskid INTEGER, soltime INTEGER, "
        "result INTEGER)",
        "CREATE TABLE r_answs (resultid INTEGER, answno INTEGER, tanswid INTEGER)",
        "CREATE TABLE r_inputansws (resultid INTEGER, answer " + blob + ")",
        "CREATE TABLE a_quests (id INTEGER NOT NULL PRIMARY KEY, fioid INTEGER, vuzfioid INTEGER, "
        "ankquestid INTEGER)",
        "CREATE TABLE a_answs (id INTEGER NOT NULL PRIMARY KEY, questid INTEGER, qankanswid INTEGER)",
        "CREATE INDEX ix_r_fios_name ON r_fios (name)",
        "CREATE INDEX ix_r_results_fio ON r_results (fioid)",
        "CREATE INDEX ix_r_answs_result ON r_answs (resultid)",
        "CREATE INDEX ix_r_inputansws_result ON r_inputansws (resultid)",
        "CREATE GENERATOR GEN_R_RESGRPS_ID",
        "CREATE GENERATOR GEN_R_FIOS_ID",
        "CREATE GENERATOR GEN_R_RESULTS_ID",
        "CREATE GENERATOR GEN_A_QUESTS_ID",
        "CREATE GENERATOR GEN_A_ANSWS_ID",
    };
}

// Both constants are pasted between single quotes, so they must contain no quote and must fit the
// VARCHAR(16) columns of versions.
std::vector<std::string> BlankResultsDatabaseRows() {
    // A blank results file carries its version row: the results-file check refuses a file whose last
    // versions row is not "res1.7", so a file without it could never be used.
    return {std::string("INSERT INTO versions (resversion, dalmirotversion) VALUES ('") + kResDbVersion +
            "', '" + kProgramVersionStamp + "')"};
}

// In capitals because Firebird stores unquoted names in upper case: the table created as q_Anks is
// found as Q_ANKS. The order follows the CREATE TABLE statements, which makes the two easy to
// compare.
std::vector<std::string> TaskDatabaseTables() {
    return {"PIMFILE",       "PR_ACTS",        "P_VUZES",      "P_FIOS",       "P_GROUPS",  "P_SPECPIMS",
            "P_SPECS",       "P_TGRPS",        "P_CYCLESUBJS", "P_GROUPTGRPS", "S_SPECS",   "S_SUBJS",
            "S_GOSCONTENTS", "T_PIMS",         "T_PIMSPECS",   "T_PIMTASKS",   "T_TSETS",   "T_TASKS",
            "T_ANSWERS",     "T_TSETGRPTASKS", "Q_ANKS",       "Q_ANKQUESTS",  "Q_ANKANSWS"};
}

// SelfRunningCode also uses this list to decide which tables are the program's own, and compares
// names exactly. A results table missing here, or spelled in lower case, would have its computed
// columns, checks and index expressions passed over.
std::vector<std::string> ResultsDatabaseTables() {
    return {"VERSIONS", "R_RESGRPS", "R_FIOS", "R_RESULTS", "R_ANSWS", "R_INPUTANSWS", "A_QUESTS", "A_ANSWS"};
}

// Each name is GEN_, the table name and _ID, in the order of the CREATE GENERATOR statements.
std::vector<std::string> ResultsDatabaseGenerators() {
    return {"GEN_R_RESGRPS_ID", "GEN_R_FIOS_ID", "GEN_R_RESULTS_ID", "GEN_A_QUESTS_ID", "GEN_A_ANSWS_ID"};
}

}  // namespace dm::db
