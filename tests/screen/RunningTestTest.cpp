// The running test without a window, on a kit-made program directory and its embedded results
// database: the start, a move, the tick at the time limit, the autosave and the end, driven by direct
// calls of its tick.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../flow/FlowFixture.h"
#include "common/ResultsMessages.h"
#include "common/Ticks.h"
#include "results/Completion.h"
#include "screen/AnswerLogic.h"
#include "screen/RunningTest.h"
#include "screen/TaskDisplay.h"

namespace dm::flow {
namespace {

// A beat that only records its starts and stops: the test ticks by hand.
class RecordedTicks : public TTickSource {
  public:
    void Start(std::function<void()> tick) override {
        ++starts;
        tick_ = std::move(tick);
    }
    void Stop() override { tick_ = nullptr; }
    bool running() const { return static_cast<bool>(tick_); }
    int starts = 0;

  private:
    std::function<void()> tick_;
};

// Records the boxes; runs whileAsked while a question is open, and answers No to a dismissed one.
class QuestionSink : public RecordingSink {
  public:
    MsgAnswer show(MsgKind kind, const QString& caption, const QString& text, MsgButtons buttons) override {
        if (buttons == MsgButtons::YesNo && whileAsked) std::exchange(whileAsked, nullptr)();
        return RecordingSink::show(kind, caption, text, buttons);
    }
    void dismissQuestion() override {
        ++dismissed;
        answers.insert(answers.begin(), MsgAnswer::No);
    }
    std::function<void()> whileAsked;
    int dismissed = 0;
    int Questions() const {
        int n = 0;
        for (const auto& e : entries) n += e.text == QString::fromUtf8(kEndQuestion) ? 1 : 0;
        return n;
    }
};

double Days(const QDateTime& t) {
    return static_cast<double>(QDate(1899, 12, 30).daysTo(t.date())) +
           t.time().msecsSinceStartOfDay() / 86400000.0;
}

class RunningTestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(st.started);
        ASSERT_EQ(st.SignIn("student1", "alpha1"), TEnterOutcome::Accepted)
            << st.Texts().join("|").toStdString();
        services.ticks = &ticks;
        run.model().TaskSubjectNames = PrepareTestInfo(st.taskDb, st.ctx).TaskSubjectNames;
        run.view.results = [this](const TTestModel&, const std::string& login) {
            ++ends;
            endLogin = login;
            answeredAtEnd = st.ctx.Run.AnsweredCount;
            return CloseSession(services);
        };
        ASSERT_TRUE(run.Start()) << Texts();
        ASSERT_TRUE(sink.entries.empty()) << Texts();
        ASSERT_GE(run.model().ShowOrder.size(), 2u);
    }

    std::string Texts() const {
        std::string t;
        for (const auto& e : sink.entries) t += e.text.toStdString() + "|";
        return t;
    }
    std::vector<db::Row> Results(const std::string& sql) {
        db::Transaction tx(st.resDb);
        tx.begin();
        auto rows = db::Query(tx, sql);
        tx.commit();
        return rows;
    }
    db::Row Fio() { return Results("select * from r_fios where id=" + N(st.ctx.ResFioId)).at(0); }
    db::Row Result(int slot) {
        return Results("select * from r_results where fioid=" + N(st.ctx.ResFioId) + " and ttaskid=" +
                       N(run.model().TaskVariants.at(static_cast<std::size_t>(slot)).TaskId))
            .at(0);
    }
    int SingleAnswer(int slot) {
        return Results("select tanswid from r_answs where resultid=" + N(Result(slot).int32("id")))
            .at(0)
            .int32("tanswid");
    }
    // The first position of a single-choice task, and the answer its student chooses there.
    int SingleChoicePos() const {
        const TTestModel& m = run.model();
        for (std::size_t p = 0; p < m.ShowOrder.size(); ++p)
            if (m.TaskTypes.at(m.ShowOrder[p]) == kTaskSingleChoice) return static_cast<int>(p);
        return -1;
    }
    std::int32_t Choose(int slot) {
        const auto& options = run.model().TaskAnswers.at(static_cast<std::size_t>(slot));
        const std::int32_t id = options.at(options.size() - 1).AnswerId;
        ChooseSingle(run.model(), slot, id);
        st.ctx.Run.AnswerChanged = true;
        return id;
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) run.Tick();
    }

    Station st{MakeProgramDir("control")};
    QuestionSink sink;
    RecordedTicks ticks;
    QDateTime now{QDate(2025, 3, 7), QTime(10, 20, 0)};
    TServices services{st.ctx, st.taskDb, st.resDb, &st.log, &sink, &st.sleeper, [this] { return now; }};
    TRunningTest run{services};
    int ends = 0;
    std::string endLogin;
    int answeredAtEnd = -1;
};

TEST_F(RunningTestTest, TheStartShowsTheFirstTaskAndStartsTheBeat) {
    EXPECT_TRUE(st.ctx.Run.TestScreenShown());
    EXPECT_EQ(run.model().CurrentPos, 0);
    EXPECT_TRUE(run.CountdownRunning());
    EXPECT_EQ(ticks.starts, 1);
    EXPECT_TRUE(ticks.running());
    // The first display renewed the session's check value.
    EXPECT_EQ(Fio().int32("session_id"), st.ctx.SessionCheckValue);
}

// A move saves the task left (its answer, its time, the session's last activity), then renews the
// check value and reads the statements of the task moved to.
TEST_F(RunningTestTest, AMoveSavesTheTaskLeftThenGuardsAndReadsTheNext) {
    const int pos = SingleChoicePos();
    ASSERT_GE(pos, 0);
    ASSERT_TRUE(run.MoveTo(pos)) << Texts();
    const int slot = run.model().CurrentSlot();
    const std::int32_t chosen = Choose(slot);
    st.ctx.Run.ElapsedTicks = 7;
    const std::int32_t checkBefore = st.ctx.SessionCheckValue;
    now = now.addSecs(90);

    const int next = (pos + 1) % static_cast<int>(run.model().ShowOrder.size());
    ASSERT_TRUE(run.MoveTo(next)) << Texts();
    EXPECT_EQ(run.model().CurrentPos, next);
    EXPECT_EQ(SingleAnswer(slot), chosen);
    EXPECT_EQ(Result(slot).int32("soltime"), 7);
    EXPECT_FALSE(st.ctx.Run.AnswerChanged);
    EXPECT_EQ(st.ctx.Run.ElapsedTicks, 0);
    EXPECT_DOUBLE_EQ(Fio().timestamp("enddate"), Days(now));
    EXPECT_NE(st.ctx.SessionCheckValue, checkBefore);
    EXPECT_EQ(Fio().int32("session_id"), st.ctx.SessionCheckValue);
    EXPECT_TRUE(sink.entries.empty()) << Texts();

    // Each move leaves the pictures of the task moved to in the cache, as its display reads them.
    int withPictures = 0;
    for (int p = 0; p < static_cast<int>(run.model().ShowOrder.size()); ++p) {
        ASSERT_TRUE(run.MoveTo(p)) << Texts();
        TImageCache own;
        const TTaskDisplay d =
            ReadTaskDisplay(st.taskDb, run.model(), run.model().CurrentSlot(), ContentEnvOf(services), own);
        ASSERT_EQ(d.Status, TaskDisplayStatus::Ready);
        std::set<std::string> expected, cached;
        for (const auto& e : own) expected.insert(e.Name);
        for (const auto& e : run.imageCache()) cached.insert(e.Name);
        EXPECT_EQ(cached, expected) << "position " << p;
        withPictures += expected.empty() ? 0 : 1;
    }
    EXPECT_GT(withPictures, 0);
}

// A move is one transaction on the results database: the check, the save, the renewal, one commit.
// A display with no save before it keeps a short transaction of its own.
TEST_F(RunningTestTest, AMoveCommitsOnce) {
    const int last = static_cast<int>(run.model().ShowOrder.size()) - 1;
    for (int p : {1, 0, last}) {
        SCOPED_TRACE(p);
        const std::uint64_t commits = st.resDb.commits();
        const std::int32_t checkBefore = st.ctx.SessionCheckValue;
        ASSERT_TRUE(run.MoveTo(p)) << Texts();
        EXPECT_EQ(st.resDb.commits() - commits, 1u);
        EXPECT_NE(st.ctx.SessionCheckValue, checkBefore);
        EXPECT_EQ(Fio().int32("session_id"), st.ctx.SessionCheckValue);
    }
    const std::uint64_t commits = st.resDb.commits();
    const std::int32_t checkBefore = st.ctx.SessionCheckValue;
    ASSERT_TRUE(run.GuardDisplay());
    EXPECT_EQ(st.resDb.commits() - commits, 1u);
    EXPECT_NE(st.ctx.SessionCheckValue, checkBefore);
    EXPECT_EQ(Fio().int32("session_id"), st.ctx.SessionCheckValue);
}

// A move sends the results database two statements whatever the task left (the check, then every
// write of the save and the renewal as one), and a display the task database at most three (the task,
// its preamble, its options), however many options the task has.
TEST_F(RunningTestTest, AMoveRunsTwoStatementsOnTheResultsAndAFewOnTheTasks) {
    const int n = static_cast<int>(run.model().ShowOrder.size());
    int manyRows = 0, manyOptions = 0;
    for (int p = 1; p <= n; ++p) {
        const int pos = p % n;
        SCOPED_TRACE(pos);
        const auto left = static_cast<std::size_t>(run.model().CurrentSlot());
        const std::size_t rows =
            std::max(run.model().MultiChoice[left].size(), run.model().RankChoice[left].size());
        manyRows += rows > 1 ? 1 : 0;
        st.ctx.Run.AnswerChanged = true;
        const std::uint64_t res = st.resDb.executions(), task = st.taskDb.executions();
        ASSERT_TRUE(run.MoveTo(pos)) << Texts();
        EXPECT_EQ(st.resDb.executions() - res, 2u);
        EXPECT_LE(st.taskDb.executions() - task, 3u);
        manyOptions +=
            run.model().TaskAnswers[static_cast<std::size_t>(run.model().CurrentSlot())].size() > 2 ? 1 : 0;
    }
    EXPECT_GT(manyRows, 0) << "a task of several answer rows was left";
    EXPECT_GT(manyOptions, 0) << "a task of several options was shown";
}

// Another station's sign-in with the same login takes the session: the next move writes nothing and
// ends the program with "Код 18".
TEST_F(RunningTestTest, ATakenOverSessionIsStoppedAtItsNextMoveWithNothingWritten) {
    const int pos = SingleChoicePos();
    ASSERT_GE(pos, 0);
    ASSERT_TRUE(run.MoveTo(pos)) << Texts();
    const int slot = run.model().CurrentSlot();
    const int before = SingleAnswer(slot);
    ASSERT_NE(Choose(slot), before);
    st.ctx.Run.ElapsedTicks = 9;
    const std::int32_t other = st.ctx.SessionCheckValue ^ 0x5a5a5a;
    {
        db::Transaction tx(st.resDb);
        tx.begin();
        db::Statement(tx, "update r_fios set session_id=" + N(other) + " where id=" + N(st.ctx.ResFioId))
            .execute();
        tx.commit();
    }
    const auto snapshot = [&] {
        std::string out;
        for (const char* sql : {"select id, soltime, result from r_results order by id",
                                "select resultid, answno, tanswid from r_answs order by resultid, answno",
                                "select id, SecRemained, enddate, session_id from r_fios order by id"})
            for (const db::Row& r : Results(sql)) {
                for (const auto& c : r.cols)
                    out += c.name + "=" + (c.null ? "null" : c.s + "/" + N(c.i)) + ";";
                out += "\n";
            }
        return out;
    };
    const std::string rows = snapshot();
    now = now.addSecs(30);

    EXPECT_FALSE(run.MoveTo((pos + 1) % static_cast<int>(run.model().ShowOrder.size())));
    EXPECT_EQ(run.model().CurrentPos, pos);
    EXPECT_EQ(snapshot(), rows);
    EXPECT_EQ(Fio().int32("session_id"), other);
    ASSERT_EQ(sink.entries.size(), 1u) << Texts();
    EXPECT_EQ(sink.entries[0].text, msg::Code18Box());
    EXPECT_TRUE(sink.terminateRequested);
}

TEST_F(RunningTestTest, PreviousOnTheFirstAndNextOnTheLastSaveAndStay) {
    const int last = static_cast<int>(run.model().ShowOrder.size()) - 1;
    struct Case {
        const char* what;
        int from;
        bool next;
        int to;
    };
    for (const Case& c :
         {Case{"previous on the first", 0, false, 0}, Case{"next on the first", 0, true, 1},
          Case{"next on the last", last, true, last}, Case{"previous on the last", last, false, last - 1}}) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(run.MoveTo(c.from));
        const int slot = run.model().CurrentSlot();
        st.ctx.Run.ElapsedTicks = 2;
        const int before = Result(slot).int32("soltime");
        ASSERT_TRUE(c.next ? run.Next() : run.Previous()) << Texts();
        EXPECT_EQ(run.model().CurrentPos, c.to);
        EXPECT_EQ(Result(slot).int32("soltime"), before + 2);
    }
}

// With one minute the 59th tick reads 00:01 and the 60th ends the test without a question: the
// session is closed once, the beat stops, and the run is back where the next student starts.
TEST_F(RunningTestTest, TheTickAtTheLimitEndsTheTestWithoutAQuestion) {
    st.ctx.Student.SolTime = 1;
    st.ctx.Run.ElapsedMinutes = st.ctx.Run.ElapsedSeconds = st.ctx.Run.ElapsedTicks = 0;
    std::vector<TCountdown> shown;
    run.view.countdown = [&](const TCountdown& c) { shown.push_back(c); };
    const int pos = SingleChoicePos();
    ASSERT_TRUE(run.MoveTo(pos));
    Choose(run.model().CurrentSlot());

    Ticks(59);
    ASSERT_EQ(shown.size(), 59u);
    EXPECT_EQ(CountdownDigits(shown.front().Minutes) + ":" + CountdownDigits(shown.front().Seconds), "00:59");
    EXPECT_EQ(CountdownDigits(shown.back().Minutes) + ":" + CountdownDigits(shown.back().Seconds), "00:01");
    EXPECT_EQ(ends, 0);
    EXPECT_FALSE(st.ctx.Run.TestEnded());

    Ticks(1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(sink.Questions(), 0);
    EXPECT_TRUE(sink.entries.empty()) << Texts();
    EXPECT_EQ(endLogin, "student1");
    EXPECT_EQ(answeredAtEnd, 1);  // the answer on screen was saved before the count
    EXPECT_FALSE(run.CountdownRunning());
    EXPECT_FALSE(ticks.running());
    EXPECT_EQ(Fio().bytes("finished"), "y");
    EXPECT_FALSE(st.ctx.Run.TestInProgress());
    EXPECT_TRUE(st.ctx.Student.UserLogin.empty());
    EXPECT_TRUE(run.model().ShowOrder.empty());

    Ticks(5);  // the countdown stands still
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(shown.size(), 60u);
}

// A changed answer is saved on the AutosaveSeconds-th tick on its task, and only while it is changed.
TEST_F(RunningTestTest, AChangedAnswerIsSavedEveryAutosaveSeconds) {
    st.ctx.AutosaveSeconds = 5;
    const int pos = SingleChoicePos();
    ASSERT_TRUE(run.MoveTo(pos));
    const int slot = run.model().CurrentSlot();
    const int before = SingleAnswer(slot);
    const std::int32_t chosen = Choose(slot);
    ASSERT_NE(chosen, before);
    st.ctx.Run.ElapsedTicks = 0;

    Ticks(4);
    EXPECT_EQ(SingleAnswer(slot), before);
    EXPECT_TRUE(st.ctx.Run.AnswerChanged);
    EXPECT_TRUE(run.NextTickSaves());
    Ticks(1);
    EXPECT_EQ(SingleAnswer(slot), chosen);
    EXPECT_EQ(Result(slot).int32("soltime"), 5);
    EXPECT_FALSE(st.ctx.Run.AnswerChanged);
    EXPECT_EQ(st.ctx.Run.ElapsedTicks, 0);

    EXPECT_FALSE(run.NextTickSaves());
    Ticks(12);  // unchanged: no save
    EXPECT_EQ(Result(slot).int32("soltime"), 5);
    EXPECT_EQ(st.ctx.Run.ElapsedTicks, 12);
    EXPECT_TRUE(sink.entries.empty()) << Texts();
}

// The end saves the task on screen and asks; No keeps the test running, Yes ends it, and once ended
// it is never asked again.
TEST_F(RunningTestTest, TheEndAsksThenEndsOnce) {
    st.ctx.Run.ElapsedTicks = 4;
    const int slot = run.model().CurrentSlot();
    sink.answers = {MsgAnswer::No};
    run.End();
    ASSERT_EQ(sink.Questions(), 1);
    EXPECT_EQ(sink.entries.back().caption, QString::fromUtf8(kEndCaption));
    EXPECT_EQ(sink.entries.back().kind, MsgKind::Confirm);
    EXPECT_EQ(Result(slot).int32("soltime"), 4);  // saved before the question
    EXPECT_EQ(ends, 0);
    EXPECT_TRUE(st.ctx.Run.TestScreenShown());
    EXPECT_TRUE(run.CountdownRunning());

    run.End();  // Yes
    EXPECT_EQ(sink.Questions(), 2);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(answeredAtEnd, 0);
    EXPECT_FALSE(run.CountdownRunning());
    EXPECT_EQ(Fio().bytes("finished"), "y");

    run.End();
    run.Tick();
    EXPECT_EQ(sink.Questions(), 2);
    EXPECT_EQ(ends, 1);
}

// The time running out while the question is open closes the question; the end then runs once, and
// saves the task on screen first: no time left, every second on the task counted.
TEST_F(RunningTestTest, TheTimeUpUnderTheQuestionEndsOnce) {
    st.ctx.Student.SolTime = 1;
    st.ctx.Run.ElapsedMinutes = 0;
    st.ctx.Run.ElapsedSeconds = 50;
    st.ctx.Run.ElapsedTicks = 50;
    const std::int32_t task = run.model().TaskVariants.at(run.model().CurrentSlot()).TaskId;
    const auto SolTimeOfTask = [&] {
        return Results("select soltime from r_results where fioid=" + N(st.ctx.ResFioId) +
                       " and ttaskid=" + N(task))
            .at(0)
            .int32("soltime");
    };
    const int before = SolTimeOfTask();
    int remainingUnderQuestion = -1;
    sink.whileAsked = [&] {
        remainingUnderQuestion = Fio().int32("SecRemained");
        Ticks(10);
    };
    run.End();
    EXPECT_EQ(remainingUnderQuestion, 10);  // the save before the question
    EXPECT_EQ(sink.dismissed, 1);
    EXPECT_EQ(sink.Questions(), 1);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(run.CountdownRunning());
    EXPECT_EQ(Fio().bytes("finished"), "y");
    EXPECT_EQ(Fio().int32("SecRemained"), 0);
    EXPECT_EQ(SolTimeOfTask(), before + 60);
    EXPECT_TRUE(sink.entries.size() == 1u) << Texts();
}

struct RowChange {
    const char* what;
    const char* change;  // run on the session row while the end question is open
    bool missing;        // Код 19; otherwise Код 18
};

void PrintTo(const RowChange& c, std::ostream* os) { *os << c.what; }

class EndGuardTest : public RunningTestTest, public ::testing::WithParamInterface<RowChange> {};

// Control mode: the end question open while the session row is taken over by another station, ended
// by one, or gone: the end writes nothing and ends with the guard's message.
TEST_P(EndGuardTest, TheEndChecksTheSessionRowFirst) {
    const RowChange& c = GetParam();
    const std::int32_t group = Fio().int32("resgrpid");
    const auto Counted = [&] {
        return Results("select nfios from r_resgrps where id=" + N(group)).at(0).int32("nfios");
    };
    const int before = Counted();
    sink.whileAsked = [&] {
        db::Transaction tx(st.resDb);
        tx.begin();
        db::Statement(tx, c.change + N(st.ctx.ResFioId)).execute();
        tx.commit();
    };
    run.End();
    EXPECT_EQ(ends, 1);  // the result windows' close of the session was asked for, and refused
    EXPECT_EQ(Counted(), before);
    const auto rows = Results("select finished from r_fios where id=" + N(st.ctx.ResFioId));
    if (c.missing) {
        EXPECT_TRUE(rows.empty());
    } else {
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].bytes("finished"), std::string(c.what) == "ended elsewhere" ? "y" : "n");
    }
    ASSERT_EQ(sink.entries.size(), 2u) << Texts();
    EXPECT_EQ(sink.entries[1].text, c.missing ? msg::Code19() : msg::Code18Box());
    EXPECT_TRUE(sink.terminateRequested);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EndGuardTest,
    ::testing::Values(RowChange{"taken over",
                                "update r_fios set session_id = session_id + 1 where id = ", false},
                      RowChange{"ended elsewhere", "update r_fios set finished = 'y' where id = ", false},
                      RowChange{"gone", "delete from r_fios where id = ", true}),
    [](const ::testing::TestParamInfo<RowChange>& i) {
        return std::string(i.param.what == std::string("taken over")        ? "TakenOver"
                           : i.param.what == std::string("ended elsewhere") ? "EndedElsewhere"
                                                                            : "Gone");
    });

// A save into a session another station has ended: nothing written, Код 18.
TEST_F(RunningTestTest, ASaveIntoAFinishedSessionIsRefused) {
    const int slot = run.model().CurrentSlot();
    const int before = Result(slot).int32("soltime");
    {
        db::Transaction tx(st.resDb);
        tx.begin();
        db::Statement(tx, "update r_fios set finished = 'y' where id = " + N(st.ctx.ResFioId)).execute();
        tx.commit();
    }
    st.ctx.Run.ElapsedTicks = 9;
    EXPECT_FALSE(run.Next());
    EXPECT_EQ(Result(slot).int32("soltime"), before);
    ASSERT_EQ(sink.entries.size(), 1u) << Texts();
    EXPECT_EQ(sink.entries[0].text, msg::Code18Box());
}

}  // namespace
}  // namespace dm::flow
