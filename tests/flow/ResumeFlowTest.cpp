// An interrupted session on the real program directory: the program stops after answers were saved,
// starts again, the student signs in again and gets the session back (or declines it); a finished
// session is refused.
#include <algorithm>

#include "FlowFixture.h"

namespace dm::flow {
namespace {

// Finds a set's slot by a linear search of TestStructure; the same index then selects that set's
// entries in TaskVariants, TaskAnswers and the choice vectors. An unknown set records a failure
// and yields slot 0, so the caller carries on with a valid-looking index and its later checks may
// fail as well.
int SlotOf(const TTestModel& m, int tsetId) {
    for (std::size_t i = 0; i < m.TestStructure.size(); ++i)
        if (m.TestStructure[i].TSetId == tsetId) return static_cast<int>(i);
    ADD_FAILURE() << "no slot of set " << tsetId;
    return 0;
}

// What the first run left: its model, and the answers saved before it stopped.
struct Interrupted {
    std::string dir;
    std::string resPath;
    // A copy taken while the first station still lives; the resumed model is compared with it slot
    // by slot.
    TTestModel model;
    std::int32_t fioId = 0;
    // The session check value of the first run, kept to show that the resumed session gets a
    // different one.
    std::int32_t checkValue = 0;
    int single = 0, multi = 0, rank = 0, typed = 0;  // slots of sets 1001 (type 2), 1002, 1004, 1003
};

// Signs student1 in, starts, saves some answers as the answer save does, and drops the whole run.
Interrupted RunAndCrash() {
    // The expectations in here do not stop the function, so after a failed sign-in or start it
    // still runs on to the queries, where at(0) throws if a result row is absent.
    Interrupted in;
    in.dir = MakeProgramDir("control");
    {
        // The block bounds the station's lifetime: what is needed later has to be copied out
        // before the closing brace, and its attachments are gone before the side attachment below
        // opens the same file.
        auto st = std::make_unique<Station>(in.dir);
        EXPECT_EQ(st->SignIn("student1", "alpha1"), TEnterOutcome::Accepted);
        EXPECT_EQ(st->Start(), StartOutcome::Started);
        in.model = st->model;
        in.fioId = st->ctx.ResFioId;
        in.checkValue = st->ctx.SessionCheckValue;
        in.resPath = st->ctx.ResFileName;
    }  // the crash: connections gone, context and model lost
    const TTestModel& m = in.model;
    in.single = SlotOf(m, 1001);
    in.multi = SlotOf(m, 1002);
    in.rank = SlotOf(m, 1004);
    in.typed = SlotOf(m, 1003);
    DbFile res(in.resPath);
    // Task numbers in r_results start at 1 while slots start at 0, so slot 0 is looked up as
    // taskno 1.
    auto resultId = [&](int slot) {
        return N(
            res.Rows("select id from r_results where fioid=" + N(in.fioId) + " and taskno=" + N(slot + 1))
                .at(0)
                .int32("id"));
    };
    // k counts the options in the order the model stores them, not in the order they are
    // displayed.
    auto answer = [&](int slot, int k) { return N(m.TaskAnswers[slot].at(k).AnswerId); };
    const std::string r2 = resultId(in.single), r3 = resultId(in.multi), r4 = resultId(in.rank),
                      r6 = resultId(in.typed);
    // The answers are written as updates of rows the start has already made; an update that
    // matches no row would change nothing and only show up in the checks after the resume. A
    // single choice sits in the row with answno 0.
    res.Exec("update r_answs set tanswid=" + answer(in.single, 1) + " where resultid=" + r2 +
             " and answno=0");
    res.Exec("update r_results set result=0, soltime=17 where id=" + r2);
    // For a multiple choice answno counts from 1: option 0 goes to answno 1 and option 2 to answno
    // 3, which must come back as entries 0 and 2 of MultiChoice.
    res.Exec("update r_answs set tanswid=" + answer(in.multi, 0) + " where resultid=" + r3 + " and answno=1");
    res.Exec("update r_answs set tanswid=" + answer(in.multi, 2) + " where resultid=" + r3 + " and answno=3");
    res.Exec("update r_results set result=0, soltime=5 where id=" + r3);
    // Here answno is the rank: option 3 takes rank 1 and option 0 rank 3, leaving ranks 2 and 4
    // free. Unlike the other three slots, result is not set, so this half-done ranking must come
    // back with its time but not as answered.
    res.Exec("update r_answs set tanswid=" + answer(in.rank, 3) + " where resultid=" + r4 + " and answno=1");
    res.Exec("update r_answs set tanswid=" + answer(in.rank, 0) + " where resultid=" + r4 + " and answno=3");
    res.Exec("update r_results set soltime=40 where id=" + r4);
    res.Exec("update r_inputansws set answer='42' where resultid=" + r6);
    res.Exec("update r_results set result=0, soltime=9 where id=" + r6);
    res.Exec("update r_fios set SecRemained=1234 where id=" + N(in.fioId));
    return in;
}

TEST(Resume, AcceptedRecoveryRestoresTheInterruptedSession) {
    const Interrupted in = RunAndCrash();
    const TTestModel& a = in.model;
    const std::size_t n = a.TaskCount();
    ASSERT_EQ(n, 14u);

    Station st(in.dir);
    ASSERT_TRUE(st.started);
    // The reply to the recovery question has to be queued before the sign-in, which asks it.
    st.sink.answers = {MsgAnswer::Ok};
    ASSERT_EQ(st.SignIn("student1", "alpha1"), TEnterOutcome::Accepted);
    ASSERT_EQ(st.Texts(), QStringList{U(kRecover)});
    EXPECT_EQ(st.sink.entries[0].buttons, MsgButtons::OkCancel);
    EXPECT_EQ(st.sink.entries[0].kind, MsgKind::Confirm);
    EXPECT_EQ(st.ctx.PrevFinished, "n");
    EXPECT_EQ(st.ctx.ResFioId, in.fioId);
    EXPECT_EQ(st.ctx.SecRemained, 1234);
    EXPECT_EQ(st.ctx.ResFileName, in.resPath);
    // Emptied so that the check after the start sees only messages of the start itself.
    st.sink.entries.clear();

    ASSERT_EQ(st.Start(), StartOutcome::Started) << st.Texts().join("|").toStdString();
    EXPECT_TRUE(st.sink.entries.empty()) << st.Texts().join("|").toStdString();
    EXPECT_EQ(st.timerEnabled, 1);
    const TTestModel& b = st.model;
    ASSERT_EQ(b.TaskCount(), n);
    EXPECT_EQ(b.ShowOrder, a.ShowOrder);
    for (std::size_t s = 0; s < n; ++s) {
        SCOPED_TRACE("slot " + N(static_cast<int>(s)));
        EXPECT_EQ(b.TaskVariants[s].TaskId, a.TaskVariants[s].TaskId);
        EXPECT_EQ(b.TaskVariants[s].NTrueAnsw, a.TaskVariants[s].NTrueAnsw);
        EXPECT_EQ(b.TaskTypes[s], a.TaskTypes[s]);
        EXPECT_EQ(b.PimTaskIds[s], a.PimTaskIds[s]);
        // The options are the same; only their display order is drawn again.
        ASSERT_EQ(b.TaskAnswers[s].size(), a.TaskAnswers[s].size());
        for (std::size_t k = 0; k < a.TaskAnswers[s].size(); ++k)
            EXPECT_EQ(b.TaskAnswers[s][k].AnswerId, a.TaskAnswers[s][k].AnswerId);
        // Sorting a copy shows that the order is a permutation: 2,0,1 becomes 0,1,2 and passes,
        // while a repeated index such as 0,0,2 fails at k = 1.
        std::vector<std::uint8_t> order = b.AnswerOrder[s];
        std::sort(order.begin(), order.end());
        for (std::size_t k = 0; k < order.size(); ++k) EXPECT_EQ(order[k], k);
        EXPECT_EQ(order.size(), a.TaskAnswers[s].size());
    }
    auto id = [&](int slot, int k) { return a.TaskAnswers[slot].at(k).AnswerId; };
    struct SlotState {
        int slot;
        int solTime;
        int answered;
    };
    for (const SlotState& e : {SlotState{in.single, 17, 1}, SlotState{in.multi, 5, 1},
                               SlotState{in.rank, 40, 0}, SlotState{in.typed, 9, 1}}) {
        EXPECT_EQ(b.TaskVariants[e.slot].SolTime, e.solTime) << "slot " << e.slot;
        EXPECT_EQ(b.TaskVariants[e.slot].Answered, e.answered) << "slot " << e.slot;
    }
    // The single, multiple and typed answers count; the unfinished ranking does not.
    EXPECT_EQ(b.AnsweredCount(), 3);
    EXPECT_EQ(b.SingleChoice[in.single], id(in.single, 1));
    EXPECT_EQ(b.MultiChoice[in.multi],
              (std::vector<std::int32_t>{id(in.multi, 0), -1, id(in.multi, 2), -1, -1}));
    EXPECT_EQ(b.RankChoice[in.rank], (std::vector<std::int32_t>{id(in.rank, 3), -1, id(in.rank, 0), -1}));
    // A free rank holds its own number counted from 1 and a taken one holds -1, so with ranks 1
    // and 3 used the entries are -1, 2, -1, 4.
    EXPECT_EQ(b.FreeRanks[in.rank], (std::vector<std::int32_t>{-1, 2, -1, 4}));
    EXPECT_EQ(b.InputAnswers[in.typed], "42");
    // A set RunAndCrash saved nothing for: restoring must not invent a choice, a time or an
    // answered mark.
    const int untouched = SlotOf(b, 1008);
    EXPECT_EQ(b.SingleChoice[untouched], -1);
    EXPECT_EQ(b.TaskVariants[untouched].Answered, 0);
    EXPECT_EQ(b.TaskVariants[untouched].SolTime, 0);
    // Time: 60 minutes in all, 1234 seconds left.
    EXPECT_EQ(st.ctx.SecRemained, 1234);
    // 3600 - 1234 = 2366 seconds used, which is 39 minutes and 26 seconds.
    EXPECT_EQ(st.ctx.Run.ElapsedMinutes, (3600 - 1234) / 60);
    EXPECT_EQ(st.ctx.Run.ElapsedSeconds, (3600 - 1234) % 60);
    EXPECT_NE(st.ctx.SessionCheckValue, in.checkValue) << "a new check value for the resumed session";

    st.ReleaseResults();
    DbFile res(in.resPath);
    const auto fios = res.Rows("select * from r_fios");
    ASSERT_EQ(fios.size(), 1u) << "no new session row";
    EXPECT_EQ(fios[0].int32("id"), in.fioId);
    EXPECT_EQ(fios[0].int32("nrecoveries"), 1);
    EXPECT_EQ(fios[0].bytes("processed"), "n");
    EXPECT_EQ(fios[0].bytes("finished"), "n");
    EXPECT_EQ(fios[0].int32("SecRemained"), 1234);
    EXPECT_EQ(fios[0].int32("session_id"), st.ctx.SessionCheckValue);
    // Still one row per task: a resume that inserted its tasks again would double the count.
    EXPECT_EQ(res.Count("r_results"), static_cast<int>(n));
    EXPECT_EQ(res.Count("r_resgrps"), 1);
}

TEST(Resume, DeclinedRecoveryLeavesTheRowAndTheStudentOnTheSignIn) {
    const Interrupted in = RunAndCrash();
    // Packs the session's fields and the row counts into one string, so that a single comparison
    // covers them. The side attachment lives only inside the call and is not open while the
    // station runs.
    auto rowText = [&] {
        DbFile res(in.resPath);
        const db::Row r = res.Rows("select * from r_fios").at(0);
        return N(r.int32("nrecoveries")) + "|" + r.bytes("processed") + "|" + r.bytes("finished") + "|" +
               N(r.int32("SecRemained")) + "|" + N(r.int32("session_id")) + "|" + N(res.Count("r_fios")) +
               "|" + N(res.Count("r_results"));
    };
    const std::string before = rowText();
    Station st(in.dir);
    st.sink.answers = {MsgAnswer::Cancel};
    EXPECT_EQ(st.SignIn("student1", "alpha1"), TEnterOutcome::Stay);
    EXPECT_EQ(st.Texts(), QStringList{U(kRecover)});
    EXPECT_FALSE(st.ctx.Run.TestInProgress());
    EXPECT_EQ(st.ctx.PrevFinished, "n");
    st.ReleaseResults();
    EXPECT_EQ(rowText(), before);
    // Equal strings alone would also pass if the row had been wrong from the beginning, so the
    // starting state is pinned too.
    EXPECT_EQ(before.substr(0, 4), "0|n|") << "nrecoveries 0, processed 'n'";
}

TEST(Resume, FinishedSessionIsRefusedAndNothingIsWritten) {
    const Interrupted in = RunAndCrash();
    // The temporary ends with this statement, before the snapshot and the station open the file.
    DbFile(in.resPath).Exec("update r_fios set finished='y' where id=" + N(in.fioId));
    // Counts the answer and group rows too, since a refused sign-in must not add to any of these
    // tables.
    auto snapshot = [&] {
        DbFile res(in.resPath);
        const db::Row r = res.Rows("select * from r_fios").at(0);
        return N(r.int32("nrecoveries")) + "|" + r.bytes("processed") + "|" + r.bytes("finished") + "|" +
               N(res.Count("r_fios")) + "|" + N(res.Count("r_results")) + "|" + N(res.Count("r_answs")) +
               "|" + N(res.Count("r_resgrps"));
    };
    const std::string before = snapshot();
    Station st(in.dir);
    // No reply is queued, because a finished session is refused with a message instead of the
    // recovery question.
    EXPECT_EQ(st.SignIn("student1", "alpha1"), TEnterOutcome::Stay);
    EXPECT_EQ(st.Texts(), QStringList{U(kAlready)});
    EXPECT_EQ(st.sink.entries.at(0).caption, U("Ошибка"));
    EXPECT_FALSE(st.ctx.Run.TestInProgress());
    // Stays empty here, whereas a declined recovery leaves "n".
    EXPECT_EQ(st.ctx.PrevFinished, "");
    EXPECT_FALSE(st.sink.terminateRequested);
    st.ReleaseResults();
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(OnlyResFile(in.dir), in.resPath) << "no other results file";
}

}  // namespace
}  // namespace dm::flow
