// The set-wise reads of a start give each id's rows as the read of that id alone gives them, and a
// start issues no more statements for 256 tasks than for a few, but for its extra blocks.
#include <functional>

#include "AssemblyFixture.h"
#include "assembly/StartStatements.h"

namespace dm::asmtest {
namespace {

using Rows = std::vector<std::vector<std::int32_t>>;

// The id columns of each row, in the order read.
Rows Values(const std::vector<db::Row>& rows, const std::vector<std::string>& columns) {
    Rows out;
    for (const db::Row& r : rows) {
        std::vector<std::int32_t> v;
        for (const std::string& c : columns) v.push_back(r.int32(c));
        out.push_back(v);
    }
    return out;
}

class StartReads : public AssemblyTest {
  protected:
    // n sets of type 3 with tasks 1..3 and four options each. The answers go in out of id order and
    // interleaved between tasks: every task's options in descending id order, the tasks of a set
    // alternating, later sets first.
    void ShuffledProgramme(int n) {
        for (int set = n; set >= 1; --set) {
            Task("insert into t_tsets (id, TaskType, LinkNo, TSetGroupId) values (" + std::to_string(set) +
                 ",3,0,0)");
            for (int no = 3; no >= 1; --no)
                Task("insert into t_tasks (id, tsetid, taskno, NTrueAnsw) values (" +
                     std::to_string(TaskIdOf(set, no)) + "," + std::to_string(set) + "," +
                     std::to_string(no) + ",0)");
            for (int k = 4; k >= 1; --k)
                for (int no : {2, 1, 3}) {
                    const int task = TaskIdOf(set, no);
                    Task("insert into t_answers (id, taskid, TrueFlg) values (" +
                         std::to_string(task * 10 + k) + "," + std::to_string(task) + "," +
                         (k == 2 ? "1" : "0") + ")");
                }
        }
        for (int i = 0; i < n; ++i) AddPosition(500 + i, i + 1, i + 1);
        GiveKeys(static_cast<std::size_t>(n));
    }

    // Per id, the rows of the set-wise read against those of the read of that id alone.
    void ExpectSameOrder(const std::string& setWise, const std::string& idColumn,
                         const std::vector<std::string>& columns, const std::vector<std::int32_t>& ids,
                         const std::function<std::string(std::int32_t)>& single) {
        db::Transaction tx(taskDb);
        tx.begin();
        const std::vector<db::Row> all = QueryByIds(tx, setWise, ids);
        std::size_t seen = 0;
        for (std::int32_t id : ids) {
            std::vector<db::Row> mine;
            for (const db::Row& r : all)
                if (r.int32(idColumn) == id) mine.push_back(r);
            const Rows alone = Values(db::Query(tx, single(id)), columns);
            EXPECT_EQ(Values(mine, columns), alone) << "id " << id;
            EXPECT_FALSE(alone.empty());
            seen += mine.size();
        }
        EXPECT_EQ(seen, all.size());
        tx.commit();
    }
};

TEST_F(StartReads, SetWiseReadsKeepEachIdsOrderOverAProgrammeOf256) {
    ShuffledProgramme(256);
    std::vector<std::int32_t> sets, tasks;
    for (int set = 1; set <= 256; ++set) {
        sets.push_back(set);
        for (int no = 1; no <= 3; ++no) tasks.push_back(TaskIdOf(set, no));
    }
    ExpectSameOrder(TaskAnswersSql(), "taskid", {"id", "TrueFlg"}, tasks, AnswerOptionsSql);
    ExpectSameOrder(SetTasksSql(), "tsetid", {"taskno"}, sets, [](std::int32_t set) {
        return "select taskno from t_tasks where tsetid=" + std::to_string(set);
    });
    ExpectSameOrder(TaskKindsSql(), "id", {"TaskType", "LinkNo", "TSetGroupId"}, sets, TaskKindSql);
    // The answers really are out of id order in the engine's order.
    db::Transaction tx(taskDb);
    tx.begin();
    const Rows first = Values(db::Query(tx, AnswerOptionsSql(TaskIdOf(7, 2))), {"id"});
    tx.commit();
    EXPECT_EQ(first, (Rows{{7024}, {7023}, {7022}, {7021}}));
}

// The draw reads the same rows as before: every option of every drawn task, in the engine's order.
TEST_F(StartReads, DrawnTasksCarryTheirOptionsInTheEnginesOrder) {
    ShuffledProgramme(40);
    TAssemblyEnv env = Env();
    ASSERT_EQ(BeginTestStart(env), StartOutcome::Started) << LogText();
    ASSERT_EQ(model.TaskAnswers.size(), 40u);
    for (std::size_t i = 0; i < 40; ++i) {
        const std::int32_t task = model.TaskVariants[i].TaskId;
        EXPECT_EQ(task / 100, static_cast<int>(i) + 1);
        std::vector<std::int32_t> ids;
        for (const auto& a : model.TaskAnswers[i]) ids.push_back(a.AnswerId);
        EXPECT_EQ(ids,
                  (std::vector<std::int32_t>{task * 10 + 4, task * 10 + 3, task * 10 + 2, task * 10 + 1}));
        EXPECT_EQ(model.TaskAnswers[i][2].TrueFlg, 1);
    }
}

// A block of rows that fails names the kind of row it was writing, as a row-by-row write did (the
// typed answer's code is checked with the start records).
TEST_F(StartReads, AFailedResultRowGivesCode3) {
    ShuffledProgramme(40);
    FailInserts("r_results", 100);
    TAssemblyEnv env = Env();
    EXPECT_EQ(BeginTestStart(env), StartOutcome::Fatal);
    EXPECT_NE(LogText().find("Код 11. Ошибка инициализации сеанса тестирования. 3"), std::string::npos);
}

TEST_F(StartReads, AFailedAnswerRowGivesCode4) {
    ShuffledProgramme(40);
    FailInserts("r_answs", 100);
    TAssemblyEnv env = Env();
    EXPECT_EQ(BeginTestStart(env), StartOutcome::Fatal);
    EXPECT_NE(LogText().find("Код 11. Ошибка инициализации сеанса тестирования. 4"), std::string::npos);
}

struct Counted {
    std::uint64_t taskExec = 0, taskPrep = 0, resExec = 0, resPrep = 0;
};

// A start of n tasks on databases of its own, with what it executed and prepared on each connection.
class CountedStart : public StartReads {
  public:
    void TestBody() override {}
    Counted Run(int n) {
        SetUp();
        ShuffledProgramme(n);
        TAssemblyEnv env = Env();
        const Counted before{taskDb.executions(), taskDb.preparations(), resultsDb.executions(),
                             resultsDb.preparations()};
        EXPECT_EQ(BeginTestStart(env), StartOutcome::Started);
        const Counted c{taskDb.executions() - before.taskExec, taskDb.preparations() - before.taskPrep,
                        resultsDb.executions() - before.resExec, resultsDb.preparations() - before.resPrep};
        EXPECT_EQ(Count("r_results"), n);
        EXPECT_EQ(Count("r_answs"), 4 * n);
        TearDown();
        return c;
    }
};

std::uint64_t Chunks(std::size_t n, std::size_t per) { return (n + per - 1) / per; }

// The statements a start executes on each connection: those of a start of 14 tasks, and for 256
// tasks only the extra set-wise reads and blocks of rows.
TEST(StartStatementCount, A256TaskStartAddsOnlyItsExtraReadsAndBlocks) {
    const Counted few = CountedStart().Run(14);
    const Counted many = CountedStart().Run(256);
    // Three set-wise reads of the task database; the blocks of rows on the results connection.
    const std::uint64_t extraReads = 3 * (Chunks(256, kIdsPerRead) - Chunks(14, kIdsPerRead));
    const std::uint64_t extraBlocks = Chunks(256, kTasksPerBlock) - Chunks(14, kTasksPerBlock);
    EXPECT_LE(many.taskExec, few.taskExec + extraReads);
    EXPECT_LE(many.resExec, few.resExec + extraBlocks);
    EXPECT_LE(many.taskPrep, few.taskPrep);
    EXPECT_LE(many.resPrep, few.resPrep);
    // A few statements in all, against the hundreds of one per task and row.
    EXPECT_LT(few.taskExec, 12u);
    EXPECT_LT(few.resExec, 15u);
}

}  // namespace
}  // namespace dm::asmtest
