// The session's start records, the guarded retries, the refusals, and the resume of a session.
#include "AssemblyFixture.h"
#include "assembly/AnswerState.h"

namespace dm::asmtest {
namespace {

// Type mix 2, 3 (four options), 4 (NTrueAnsw 3), 6, 1.
class StartRecords : public AssemblyTest {
  protected:
    // Five slots, one of each answer type, so a single start exercises the different shapes of
    // answer rows. Sets 1 and 3 offer two tasks to draw from, the others one. The second list
    // gives each position's task group, so slots 0 and 1 stay together on screen, as do 2 and 3.
    void SetUp() override {
        AssemblyTest::SetUp();
        PlainTest({{1, 2, 0, 0, {1, 2}},
                   {2, 3, 0, 0, {1}, 4},
                   {3, 4, 0, 0, {1, 2}, 4, 3},
                   {4, 6, 0, 0, {1}, 1},
                   {5, 1, 0, 0, {1}, 1}},
                  {1, 1, 2, 2, 3});
        // Raising the generator by the five tasks takes it from 95 to 100, which gives the result
        // rows the ids 95 to 99.
        Results("SET GENERATOR GEN_R_RESULTS_ID TO 95");  // the block reserved below ends at 100
    }
};

TEST_F(StartRecords, RowsOfANewSession) {
    TAssemblyEnv env = Env();
    ASSERT_EQ(BeginTestStart(env), StartOutcome::Started);
    EXPECT_EQ(timerEnabled, 1);
    EXPECT_TRUE(sink.entries.empty());

    const auto grp = ResultsQuery("select * from r_resgrps");
    ASSERT_EQ(grp.size(), 1u);
    EXPECT_EQ(grp[0].int32("actid"), 7);
    EXPECT_EQ(grp[0].int32("cycleid"), 2);
    EXPECT_EQ(grp[0].int32("pimid"), 10);
    EXPECT_EQ(grp[0].int32("vuzkod"), 1001);
    EXPECT_EQ(grp[0].int32("pspecpimid"), 3);
    EXPECT_EQ(grp[0].int32("contingent"), 1);
    EXPECT_EQ(grp[0].int32("nfios"), 0);
    EXPECT_EQ(grp[0].bytes("speckod"), "010400");
    EXPECT_EQ(grp[0].blob("groupname"), ctx.Student.GroupName);
    EXPECT_EQ(grp[0].bytes("testmode"), "total");
    EXPECT_EQ(grp[0].bytes("vuzlogin"), "demovuz");
    EXPECT_EQ(grp[0].bytes("subjname"), ctx.Student.SubjName);

    const auto fio = ResultsQuery("select * from r_fios");
    ASSERT_EQ(fio.size(), 1u);
    EXPECT_EQ(fio[0].int32("id"), ctx.ResFioId);
    EXPECT_EQ(fio[0].int32("resgrpid"), grp[0].int32("id"));
    EXPECT_EQ(fio[0].bytes("name"), "o'neil");  // stored once, as signed in
    EXPECT_EQ(fio[0].bytes("finished"), "n");
    EXPECT_EQ(fio[0].bytes("processed"), "n");
    EXPECT_EQ(fio[0].bytes("testtype"), "of");
    EXPECT_EQ(fio[0].int32("SecRemained"), 2400);
    EXPECT_EQ(fio[0].int32("nrecoveries"), 0);
    EXPECT_EQ(fio[0].int32("seed"), model.TestSeed);
    EXPECT_EQ(fio[0].blob("compname"), "PC1");
    EXPECT_EQ(fio[0].int32("session_id"), ctx.SessionCheckValue);
    // The check value marks which station holds the session, so it must be a value of its own and
    // not the seed again.
    EXPECT_NE(ctx.SessionCheckValue, model.TestSeed);
    // Timestamps are compared as days since 30 December 1899: 45432 is the date, and 32707 of
    // 86400 seconds add about 0.37855. The tolerance of 1e-6 days is under a tenth of a second.
    const double may20 = 45432.0 + (9 * 3600 + 5 * 60 + 7) / 86400.0;  // 20.05.2024 09:05:07
    EXPECT_NEAR(fio[0].timestamp("startdate"), may20, 1e-6);
    EXPECT_NEAR(fio[0].timestamp("enddate"), may20, 1e-6);

    const auto res = ResultsQuery("select * from r_results order by id");
    ASSERT_EQ(res.size(), 5u);
    for (int p = 0; p < 5; ++p) {
        // p is the place on screen and s the slot in the structure. The ids and showntaskno follow
        // p, while taskno, the task and the position follow s, so a mix-up of the two shows as
        // soon as the order is shuffled.
        const int s = model.ShowOrder[p];
        EXPECT_EQ(res[p].int32("id"), 95 + p);  // G - N + p with G = 100
        EXPECT_EQ(res[p].int32("showntaskno"), p + 1);
        EXPECT_EQ(res[p].int32("taskno"), s + 1);
        EXPECT_EQ(res[p].int32("ttaskid"), model.TaskVariants[s].TaskId);
        EXPECT_EQ(res[p].int32("tpimtaskid"), 500 + s);
        EXPECT_EQ(res[p].int32("fioid"), ctx.ResFioId);
        EXPECT_EQ(res[p].int32("soltime"), 0);
        // Null stands for not answered; an answered task has 0 here.
        EXPECT_TRUE(res[p].isNull("result"));
        // Answer rows by the type of the slot shown.
        const auto answs =
            ResultsQuery("select answno, tanswid from r_answs where resultid=" + std::to_string(95 + p) +
                         " order by answno");
        std::vector<int> nos;
        for (const auto& a : answs) {
            nos.push_back(a.int32("answno"));
            EXPECT_EQ(a.int32("tanswid"), -1);
        }
        // Indexed by slot: the single choice has one row numbered 0, the four options to tick have
        // rows 1 to 4, the ranking has one row per rank (3) and not per option (4), the typed
        // answer has one row numbered 0, and type 1 has none. A tanswid of -1 means nothing chosen
        // yet.
        const std::vector<std::vector<int>> expected{{0}, {1, 2, 3, 4}, {1, 2, 3}, {0}, {}};
        EXPECT_EQ(nos, expected[s]) << "slot " << s;
        const auto input =
            ResultsQuery("select answer from r_inputansws where resultid=" + std::to_string(95 + p));
        EXPECT_EQ(input.size(), s == 3 ? 1u : 0u);
        if (!input.empty()) {
            EXPECT_EQ(input[0].blob("answer"), "");
        }
    }
}

// A group row that already matches the student must be used as it is: the session points to id 40,
// no second row appears, and the count of 12 finished sessions is left alone.
TEST_F(StartRecords, ExistingGroupIsReused) {
    Results(
        "insert into r_resgrps (id, cycleid, subjid, pimid, vuzkod, speckod, pspecpimid, groupname, nfios) "
        "values (40, 2, 1, 10, 1001, '010400', 3, '" +
        ctx.Student.GroupName + "', 12)");
    TAssemblyEnv env = Env();
    ASSERT_EQ(BeginTestStart(env), StartOutcome::Started);
    EXPECT_EQ(Count("r_resgrps"), 1);
    const auto fio = ResultsQuery("select resgrpid from r_fios");
    EXPECT_EQ(fio.at(0).int32("resgrpid"), 40);
    EXPECT_EQ(ResultsQuery("select nfios from r_resgrps").at(0).int32("nfios"), 12);
}

// One attempt is all or nothing: what it wrote is rolled back, and the next attempt starts again
// from the draw with a new seed.
TEST_F(StartRecords, EngineFaultInOneAttemptLeavesOneSessionAndNewDraws) {
    FailInserts("r_inputansws", 1);
    TAssemblyEnv env = Env();
    ASSERT_EQ(BeginTestStart(env), StartOutcome::Started);
    EXPECT_EQ(Count("r_fios"), 1);
    EXPECT_EQ(Count("r_results"), 5);
    EXPECT_EQ(Count("r_inputansws"), 1);
    ASSERT_EQ(seedsDrawn.size(), 2u);  // the retry assembled the test again
    EXPECT_NE(seedsDrawn[0], seedsDrawn[1]);
    EXPECT_EQ(ResultsQuery("select seed from r_fios").at(0).int32("seed"), seedsDrawn[1]);
    ASSERT_EQ(sleeper.pauses.size(), 1u);
    EXPECT_GE(sleeper.pauses[0], 1000);
    EXPECT_LT(sleeper.pauses[0], 4000);
    const std::string logText = LogText();
    EXPECT_NE(logText.find("Код 20: "), std::string::npos);
    EXPECT_NE(logText.find("injected engine fault"), std::string::npos);
    // The failed attempt's generator values are not reused.
    EXPECT_GT(ctx.ResFioId, 1);
    // Generators do not roll back. The failed attempt moved this one from 95 to 100, the second
    // moves it to 105, and its rows take 105 - 5 = 100 to 104.
    EXPECT_EQ(ResultsQuery("select min(id) as m from r_results").at(0).int32("m"), 100);
}

TEST_F(StartRecords, InjectedFaultsBeforeTheBodyAreRetried) {
    // Four faults use up four of the five attempts, so the fifth is the last that can succeed.
    db::FaultInjector::failNext(4);
    TAssemblyEnv env = Env();
    ASSERT_EQ(BeginTestStart(env), StartOutcome::Started);
    // Disarms the injector so that no fault left over can hit the queries below.
    db::FaultInjector::failNext(0);
    EXPECT_EQ(Count("r_fios"), 1);
    EXPECT_EQ(sleeper.pauses.size(), 4u);
}

TEST_F(StartRecords, FiveFailuresEndWithCode11AndLeaveNothing) {
    FailInserts("r_inputansws", 100);
    TAssemblyEnv env = Env();
    EXPECT_EQ(BeginTestStart(env), StartOutcome::Fatal);
    EXPECT_EQ(timerEnabled, 0);
    EXPECT_EQ(seedsDrawn.size(), 5u);
    ASSERT_EQ(sink.entries.size(), 1u);
    EXPECT_EQ(sink.entries[0].caption.toStdString(), "Ошибка");
    EXPECT_EQ(sink.entries[0].text.toStdString(), "Код 11. Ошибка инициализации сеанса тестирования.\r");
    EXPECT_TRUE(sink.terminateRequested);
    EXPECT_FALSE(resultsDb.connected());
    EXPECT_FALSE(taskDb.connected());
    // The log line carries the failing step's code.
    EXPECT_NE(LogText().find("Код 11. Ошибка инициализации сеанса тестирования. 5"), std::string::npos);
    // The fatal end closed both connections, so the results file is attached again before its
    // tables can be counted.
    resultsDb.attach(test::LocalDb(dir.file("res.res")));
    EXPECT_EQ(Count("r_fios"), 0);
    EXPECT_EQ(Count("r_results"), 0);
    EXPECT_EQ(Count("r_resgrps"), 0);
}

// In a rehearsal the draw stands outside the retry loop: two failed inserts repeat the writing of
// the records, and the one assembled model is kept.
TEST_F(StartRecords, RehearsalAssemblesOnceAndRetriesOnlyTheRecords) {
    ctx.PimDbType = "v";
    ctx.Student.TestSetKeys.clear();
    FailInserts("r_fios", 2);
    TAssemblyEnv env = Env();
    ASSERT_EQ(BeginTestDemoStart(env), StartOutcome::Started);
    EXPECT_EQ(labelsGenerated, 1);
    EXPECT_EQ(Count("r_fios"), 1);
    EXPECT_TRUE(ResultsQuery("select session_id from r_fios").at(0).isNull("session_id"));
    EXPECT_EQ(ResultsQuery("select seed from r_fios").at(0).int32("seed"), model.TestSeed);
    const auto res = ResultsQuery("select taskno from r_results order by showntaskno");
    for (int p = 0; p < 5; ++p) EXPECT_EQ(res.at(p).int32("taskno"), p + 1);  // structure order
    EXPECT_EQ(timerEnabled, 1);
}

// Both refused with a box captioned "Ошибка"; a test of more than 256 tasks, which the task database
// got wrong, is logged with the box's text, an empty one is not.
TEST_F(AssemblyTest, EmptyOrOversizedStructureIsRefusedBeforeAnyWrite) {
    const std::string oversized = "Тест содержит более 256 заданий. Обратитесь к организатору тестирования.";
    for (int n : {0, 257}) {
        Task("delete from t_pimtasks");
        if (n > 0) {
            AddSet({1, 2, 0, 0, {1}});
            for (int i = 0; i < n; ++i) AddPosition(1000 + i, i + 1, 1);
            Task("delete from t_tsets");
            AddSet({1, 2, 0, 0, {}});
        }
        // One key per position, so that a missing key cannot be the reason for the refusal.
        GiveKeys(static_cast<std::size_t>(n));
        sink.entries.clear();
        TAssemblyEnv env = Env();
        EXPECT_EQ(BeginTestStart(env), StartOutcome::Refused) << n;
        ASSERT_EQ(sink.entries.size(), 1u);
        EXPECT_EQ(sink.entries[0].caption.toStdString(), "Ошибка");
        EXPECT_EQ(sink.entries[0].kind, MsgKind::Error);
        EXPECT_FALSE(sink.terminateRequested);
        EXPECT_EQ(labelsGenerated, 0);
        EXPECT_EQ(Count("r_fios"), 0);
        EXPECT_EQ(Count("r_resgrps"), 0);
        // Compares two truth values: the text must be in the log for 257 and must be absent for 0.
        EXPECT_EQ(LogText().find(oversized) != std::string::npos, n > 256) << n;
    }
    EXPECT_EQ(sink.entries[0].text.toStdString(), oversized);
}

TEST_F(AssemblyTest, SlotWithoutKeyEndsWithCode141) {
    PlainTest({{1, 2}, {2, 2}, {3, 2}});
    ctx.Student.TestSetKeys.pop_back();
    TAssemblyEnv env = Env();
    EXPECT_EQ(BeginTestStart(env), StartOutcome::Fatal);
    ASSERT_EQ(sink.entries.size(), 1u);
    EXPECT_EQ(sink.entries[0].text.toStdString(), "Код 14.1. База тестовых заданий (base.kam) повреждена.");
    EXPECT_TRUE(sink.terminateRequested);
    EXPECT_NE(LogText().find("Код 14.1. База тестовых заданий (base.kam) повреждена."), std::string::npos);
    EXPECT_EQ(Count("r_fios"), 0);
}

// ---- resume ----

TEST_F(StartRecords, ResumeRestoresTasksOrderTimeAndAnswers) {
    TAssemblyEnv env = Env();
    ASSERT_EQ(BeginTestStart(env), StartOutcome::Started);
    const TTestModel started = model;
    const int fio = ctx.ResFioId;
    // Display order slots 3, 0, 2, 1, 4 and a given answer state.
    const int order[] = {3, 0, 2, 1, 4};
    // The time depends on the place p: slots 3, 0, 2, 1, 4 get 1, 11, 21, 31, 41. Distinct values
    // reveal a time restored to the wrong slot.
    for (int p = 0; p < 5; ++p)
        Results("update r_results set showntaskno=" + std::to_string(p + 1) +
                ", soltime=" + std::to_string(10 * p + 1) + " where fioid=" + std::to_string(fio) +
                " and taskno=" + std::to_string(order[p] + 1));
    // Finds a slot's result row by its structure number, which is unique here because the table
    // holds a single session.
    const auto rid = [&](int slot) {
        return std::to_string(
            ResultsQuery("select id from r_results where taskno=" + std::to_string(slot + 1))
                .at(0)
                .int32("id"));
    };
    const int task2 = started.TaskVariants[2].TaskId;  // type 4, NTrueAnsw 3
    // Option ids are the task id times ten plus the option's number. Rank 1 gets option 4 and rank
    // 3 gets option 2, while rank 2 stays open.
    Results("update r_answs set tanswid=" + std::to_string(task2 * 10 + 4) +
            " where answno=1 and resultid=" + rid(2));
    Results("update r_answs set tanswid=" + std::to_string(task2 * 10 + 2) +
            " where answno=3 and resultid=" + rid(2));
    const int task1 = started.TaskVariants[1].TaskId;  // type 3
    Results("update r_answs set tanswid=" + std::to_string(task1 * 10 + 3) +
            " where answno=2 and resultid=" + rid(1));
    // An answered typed task spreads over three tables: tanswid 0, the text itself, and result 0
    // on the task's row.
    Results("update r_answs set tanswid=0 where resultid=" + rid(3));
    Results("update r_inputansws set answer='-42' where resultid=" + rid(3));
    Results("update r_results set result=0 where id=" + rid(3));
    Results("update r_fios set SecRemained=1234 where id=" + std::to_string(fio));

    // Sign-in found the session and the student accepted the recovery.
    model = TTestModel{};
    // An unfinished earlier session, marked by "n", turns the same call into a resume.
    ctx.PrevFinished = "n";
    ctx.SecRemained = 1234;
    progress.clear();
    TAssemblyEnv again = Env();
    ASSERT_EQ(BeginTestStart(again), StartOutcome::Started);
    EXPECT_EQ(model.ShowOrder, (std::vector<std::uint8_t>{3, 0, 2, 1, 4}));
    for (int s = 0; s < 5; ++s) {
        EXPECT_EQ(model.TaskVariants[s].TaskId, started.TaskVariants[s].TaskId);
        EXPECT_EQ(model.TaskVariants[s].TaskNo, s + 1);
        EXPECT_EQ(model.TaskVariants[s].NTrueAnsw, started.TaskVariants[s].NTrueAnsw);
        EXPECT_EQ(model.TaskTypes[s], started.TaskTypes[s]);
        EXPECT_EQ(model.TaskAnswers[s].size(), started.TaskAnswers[s].size());
    }
    for (int p = 0; p < 5; ++p) EXPECT_EQ(model.TaskVariants[order[p]].SolTime, 10 * p + 1);
    EXPECT_EQ(model.SingleChoice[0], -1);
    EXPECT_EQ(model.TaskVariants[0].Answered, 0);
    EXPECT_EQ(model.MultiChoice[1], (std::vector<std::int32_t>{-1, task1 * 10 + 3, -1, -1}));
    EXPECT_EQ(model.RankChoice[2], (std::vector<std::int32_t>{task2 * 10 + 4, -1, task2 * 10 + 2}));
    // Ranks 1 and 3 are taken and show as -1, and rank 2 keeps its number in its own place.
    EXPECT_EQ(model.FreeRanks[2], (std::vector<std::int32_t>{-1, 2, -1}));
    EXPECT_EQ(model.InputAnswers[3], "-42");
    EXPECT_EQ(model.TaskVariants[3].Answered, 1);
    // SolTime 40, 1234 s left: 1166 s used.
    EXPECT_EQ(ctx.SecRemained, 1234);
    EXPECT_EQ(ctx.Run.ElapsedMinutes, 19);
    EXPECT_EQ(ctx.Run.ElapsedSeconds, 26);
    // The time on the task being shown starts again from zero; earlier time is already in SolTime.
    EXPECT_EQ(ctx.Run.ElapsedTicks, 0);
    // The leading negative entry announces the number of steps, 12, and the steps then run up to
    // it.
    EXPECT_EQ(progress, (std::vector<int>{-12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // Nothing new was written except the check value.
    EXPECT_EQ(Count("r_fios"), 1);
    EXPECT_EQ(Count("r_results"), 5);
    // The row and the context must agree on the check value, since a station holds the session
    // only while they match.
    EXPECT_EQ(ResultsQuery("select session_id from r_fios").at(0).int32("session_id"), ctx.SessionCheckValue);
}

// A stored zero is read as no time recorded, not as time used up: the student gets 40 * 60 = 2400
// s and the elapsed time starts at zero.
TEST_F(StartRecords, ResumeWithNoTimeLeftRecordedGivesTheFullTime) {
    TAssemblyEnv env = Env();
    ASSERT_EQ(BeginTestStart(env), StartOutcome::Started);
    ctx.PrevFinished = "n";
    ctx.SecRemained = 0;
    TAssemblyEnv again = Env();
    ASSERT_EQ(BeginTestStart(again), StartOutcome::Started);
    EXPECT_EQ(ctx.SecRemained, 2400);
    EXPECT_EQ(ctx.Run.ElapsedMinutes, 0);
    EXPECT_EQ(ctx.Run.ElapsedSeconds, 0);
}

TEST_F(StartRecords, ResumeOfRowsThatDoNotFitFailsEveryAttempt) {
    TAssemblyEnv env = Env();
    ASSERT_EQ(BeginTestStart(env), StartOutcome::Started);
    // Number 9 has no place in a structure of five, and as the stored rows stay the same, a retry
    // cannot help.
    Results("update r_results set taskno=9 where showntaskno=1");
    ctx.PrevFinished = "n";
    TAssemblyEnv again = Env();
    EXPECT_EQ(BeginTestStart(again), StartOutcome::Fatal);
    EXPECT_NE(
        LogText().find("Код 11. Ошибка инициализации сеанса тестирования. Сбой при восстановлении сеанса "
                       "тестирования"),
        std::string::npos);
}

}  // namespace
}  // namespace dm::asmtest
