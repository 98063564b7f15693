// Small task and results databases built table by table, and a signed-in student, for the assembly tests.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <filesystem>
#include <string>
#include <vector>

#include "DbTestEnv.h"
#include "assembly/TestAssembly.h"
#include "assembly/TestModel.h"
#include "common/Cp1251.h"
#include "common/EventLog.h"
#include "common/MessageSink.h"
#include "common/SessionContext.h"
#include "db/Database.h"
#include "db/GuardedWrite.h"
#include "db/Schema.h"

namespace dm::asmtest {

// Tests fill this by position, so field order matters: {3, 4, 0, 0, {1, 2}, 4, 3} is set 3 of type
// 4 with tasks 1 and 2, four options each and NTrueAnsw 3. Fields left out keep the defaults here.
struct SetSpec {
    int id = 0;
    int type = 2;
    int linkNo = 0;
    int groupId = 0;
    std::vector<int> tasknos{1, 2, 3};
    int options = 3;  // answer options per task
    int ntrue = 0;    // NTrueAnsw of every task
};

// Task ids are set * 100 + taskno; answer ids task * 10 + k (k from 1).
inline int TaskIdOf(int set, int taskno) { return set * 100 + taskno; }

using CountingSleeper = test::RecordingSleeper;

// gtest builds a new fixture object for each test, so databases, counters and recorded calls start
// empty. Within one test they are shared: a second start adds to the same counters unless the test
// clears them.
class AssemblyTest : public ::testing::Test {
  protected:
    // Tables are created before the blank rows that go into them. A failed ASSERT returns from
    // this function only, and gtest then skips the test body.
    void SetUp() override {
        taskDb.create(test::LocalDb(dir.file("base.fdb")));
        for (const std::string& ddl : db::TaskDatabaseDdl()) taskDb.executeImmediate(ddl);
        resultsDb.create(test::LocalDb(dir.file("res.res")));
        for (const std::string& ddl : db::ResultsDatabaseDdl()) resultsDb.executeImmediate(ddl);
        for (const std::string& row : db::BlankResultsDatabaseRows()) resultsDb.executeImmediate(row);
        std::filesystem::create_directories(dir.file("Logs"));
        ASSERT_TRUE(log.OpenLogFile(dir.path(), "PC1", true, false, &sink));

        ctx.PimDbType = "c";
        ctx.ActId = 7;
        ctx.VuzLogin = "demovuz";
        ctx.ComputerName = "PC1";
        TStudentRecord& s = ctx.Student;
        s.UserId = 1;
        // The apostrophe checks that the login reaches r_fios unharmed: it must be stored neither
        // doubled nor cut.
        s.UserLogin = "o'neil";
        s.VuzKod = 1001;
        s.SpecKod = "010400";
        s.GroupName = ToCp1251(QString::fromUtf8("ПМ-11"));
        s.SubjId = 1;
        s.SubjName = ToCp1251(QString::fromUtf8("Физика"));
        s.CycleId = 2;
        s.PimId = 10;
        s.SpecPimId = 3;
        s.Contingent = 1;
        s.TestMode = "total";
        // Minutes: the tests expect 40 * 60 = 2400 seconds as the full time.
        s.SolTime = 40;
    }

    void Task(const std::string& sql) { taskDb.executeImmediate(sql); }
    void Results(const std::string& sql) { resultsDb.executeImmediate(sql); }

    // Writes the set, then its tasks, then their answers. Set 1 with taskno 2 gives task 102 and
    // answers 1021, 1022, 1023, of which only the first has TrueFlg 1. More than ten options would
    // run into the next task's ids: option 11 of task 101 is also 1021.
    void AddSet(const SetSpec& s) {
        Task("insert into t_tsets (id, TaskType, LinkNo, TSetGroupId) values (" + std::to_string(s.id) + "," +
             std::to_string(s.type) + "," + std::to_string(s.linkNo) + "," + std::to_string(s.groupId) + ")");
        for (int no : s.tasknos) {
            const int task = TaskIdOf(s.id, no);
            Task("insert into t_tasks (id, tsetid, taskno, NTrueAnsw) values (" + std::to_string(task) + "," +
                 std::to_string(s.id) + "," + std::to_string(no) + "," + std::to_string(s.ntrue) + ")");
            for (int k = 1; k <= s.options; ++k)
                Task("insert into t_answers (id, taskid, TrueFlg) values (" + std::to_string(task * 10 + k) +
                     "," + std::to_string(task) + "," + (k == 1 ? "1" : "0") + ")");
        }
    }
    // A programme position of PimId 10: taskno = slot + 1.
    void AddPosition(int pimTaskId, int taskno, int tsetid, int tgrpid = 1, int pimid = 10) {
        // The default pimid of 10 has to match ctx.Student.PimId from SetUp.
        Task("insert into t_pimtasks (id, pimid, taskno, tsetid, tgrpid) values (" +
             std::to_string(pimTaskId) + "," + std::to_string(pimid) + "," + std::to_string(taskno) + "," +
             std::to_string(tsetid) + "," + std::to_string(tgrpid) + ")");
    }
    // Sets and positions of a plain test, one set per position; keys for every slot.
    void PlainTest(const std::vector<SetSpec>& sets, const std::vector<int>& groups = {}) {
        // Position ids count from 500, so slot s is row 500 + s, which the record tests rely on. A
        // non-empty groups needs an entry for every set, since it is indexed without a check.
        for (std::size_t i = 0; i < sets.size(); ++i) {
            AddSet(sets[i]);
            AddPosition(500 + static_cast<int>(i), static_cast<int>(i) + 1, sets[i].id,
                        groups.empty() ? 1 : groups[i]);
        }
        GiveKeys(sets.size());
    }
    // Replaces the old keys instead of adding to them. With n = 3 the list is key10000, key10001,
    // key10002, so a key can be told from its neighbours.
    void GiveKeys(std::size_t n) {
        ctx.Student.TestSetKeys.clear();
        for (std::size_t i = 0; i < n; ++i)
            ctx.Student.TestSetKeys.push_back("key" + std::to_string(10000 + i));
    }

    TAssemblyEnv Env() {
        TAssemblyEnv env{{ctx, taskDb, resultsDb, &log, &sink, &sleeper, {}}, model, {}};
        // A fixed clock lets the tests compare startdate and enddate with a known moment.
        env.clock = [] { return QDateTime(QDate(2024, 5, 20), QTime(9, 5, 7)); };
        // The seed is read when the hook runs, so seedsDrawn holds one entry per call and shows
        // whether a retry drew a new one.
        env.hooks.generateLabels = [this] {
            ++labelsGenerated;
            seedsDrawn.push_back(model.TestSeed);
        };
        env.hooks.enableTimer = [this] { ++timerEnabled; };
        // The maximum is stored negated to set it apart from the steps that follow: a run of 12
        // steps reads -12, 1, 2, ... 12.
        env.hooks.beginProgress = [this](int max) { progress.push_back(-max); };
        env.hooks.progress = [this](int p) { progress.push_back(p); };
        return env;
    }

    // Reads in a transaction of its own and commits before returning, so none stays open between a
    // check and the next start.
    std::vector<db::Row> ResultsQuery(const std::string& sql) {
        db::Transaction tx(resultsDb);
        tx.begin();
        auto rows = db::Query(tx, sql);
        tx.commit();
        return rows;
    }
    std::vector<db::Row> TaskQuery(const std::string& sql) {
        db::Transaction tx(taskDb);
        tx.begin();
        auto rows = db::Query(tx, sql);
        tx.commit();
        return rows;
    }
    int Count(const std::string& table) {
        return ResultsQuery("select count(*) as n from " + table).at(0).int32("n");
    }
    // Converts the CP1251 log to UTF-8 so it can be searched for the literals in the tests. A log
    // that can't be opened gives an empty text.
    std::string LogText() {
        QFile f(QString::fromStdString(log.path()));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return FromCp1251(f.readAll().toStdString()).toStdString();
    }
    // Makes the first n inserts into table fail inside the engine (a real statement error).
    void FailInserts(const std::string& table, int n) {
        // The trigger numbers each inserted row with a generator, and Firebird doesn't undo
        // generator steps on rollback. With n = 1 the first insert draws 1 and fails, and the
        // retry draws 2 and passes. The count is of rows, not attempts. The trigger comes last
        // because it refers to the generator and the exception.
        Results("CREATE GENERATOR GEN_FAULT_" + table);
        Results("CREATE EXCEPTION E_FAULT_" + table + " 'injected engine fault'");
        Results("CREATE TRIGGER TR_FAULT_" + table + " FOR " + table +
                " BEFORE INSERT AS BEGIN IF (GEN_ID(GEN_FAULT_" + table + ", 1) <= " + std::to_string(n) +
                ") THEN EXCEPTION E_FAULT_" + table + "; END");
    }
    // The same for the first n updates of table.
    void FailUpdates(const std::string& table, int n) {
        // The names differ from those of FailInserts, so both can be set on one table. Setting the
        // generator back to 0 arms the fault again, and a value of n or more switches it off.
        Results("CREATE GENERATOR GEN_UFAULT_" + table);
        Results("CREATE EXCEPTION E_UFAULT_" + table + " 'injected engine fault'");
        Results("CREATE TRIGGER TR_UFAULT_" + table + " FOR " + table +
                " BEFORE UPDATE AS BEGIN IF (GEN_ID(GEN_UFAULT_" + table + ", 1) <= " + std::to_string(n) +
                ") THEN EXCEPTION E_UFAULT_" + table + "; END");
    }

    // Declared first so that it is destroyed last, after the connections and the log that use
    // files in it.
    test::TempDir dir{"asm"};
    db::Connection taskDb;
    db::Connection resultsDb;
    EventLog log;
    RecordingSink sink;
    CountingSleeper sleeper;
    TSessionContext ctx;
    TTestModel model;
    int labelsGenerated = 0;
    int timerEnabled = 0;
    std::vector<std::int32_t> seedsDrawn;
    std::vector<int> progress;
};

}  // namespace dm::asmtest
