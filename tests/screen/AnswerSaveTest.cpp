// The save of the task being left: the rows of every task type, the untouched task, the time
// counters, retried attempts and the fifth failure.
#include <functional>

#include "SaveFixture.h"

namespace dm::savetest {
namespace {

// What the student does on the task, given its option ids in display order, and what the save
// must leave in its r_answs rows (by answno).
struct TypeCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters and
    // digits.
    const char* name;
    int slot;
    std::function<void(TTestModel&, int slot, const std::vector<int>& d)> act;
    // A function and not a fixed list, because the option ids and their display order are known
    // only once the session has started.
    std::function<AnswerRows(const std::vector<int>& d)> rows;
    bool answered;
    // Stays null for the other types, and the test then skips the comparison of the typed text.
    const char* typed = nullptr;  // r_inputansws.answer of a typed-answer task
};

// In the expected rows the first number is answno: 0 for a single choice or a typed answer, the
// display position from 1 for a multiple choice, and the rank from 1 for ordering and matching.
const TypeCase kTypeCases[] = {
    {"SingleChoice", kSingle, [](TTestModel& m, int s, const auto& d) { ChooseSingle(m, s, d[1]); },
     [](const auto& d) {
         return AnswerRows{{0, d[1]}};
     },
     true},
    {"SingleChoiceChangedMind", kSingle,
     [](TTestModel& m, int s, const auto& d) {
         ChooseSingle(m, s, d[2]);
         ChooseSingle(m, s, d[0]);
     },
     [](const auto& d) {
         return AnswerRows{{0, d[0]}};
     },
     true},
    {"MultiChoiceTwoChecked", kMulti,
     [](TTestModel& m, int s, const auto& d) {
         SetMultiChoice(m, s, {{d[0], true}, {d[1], false}, {d[2], true}, {d[3], false}});
     },
     [](const auto& d) {
         // Unchecked boxes keep their rows with -1, so four options always mean four rows here.
         return AnswerRows{{1, d[0]}, {2, -1}, {3, d[2]}, {4, -1}};
     },
     true},
    {"MultiChoiceOneCheckedIsNotAnswered", kMulti,
     [](TTestModel& m, int s, const auto& d) {
         // One box is too few to count as answered, yet its id must still reach the database.
         SetMultiChoice(m, s, {{d[0], false}, {d[1], false}, {d[2], false}, {d[3], true}});
     },
     [](const auto& d) {
         return AnswerRows{{1, -1}, {2, -1}, {3, -1}, {4, d[3]}};
     },
     false},
    {"OrderingAllRanks", kOrdering,
     [](TTestModel& m, int s, const auto& d) {
         for (int k : {2, 0, 3}) RankClick(m, s, d[k]);
     },
     [](const auto& d) {
         // Option d[1] was not clicked and has no row, since the rows follow the three ranks and
         // not the four options.
         return AnswerRows{{1, d[2]}, {2, d[0]}, {3, d[3]}};
     },
     true},
    {"OrderingRankTakenBack", kOrdering,
     [](TTestModel& m, int s, const auto& d) {
         // The first three clicks give ranks 1, 2 and 3 to d[2], d[0] and d[3]. The second click
         // on d[0] frees 2 and 3, d[1] then takes 2, and rank 3 is left at -1.
         for (int k : {2, 0, 3, 0, 1}) RankClick(m, s, d[k]);  // taking back 2 also takes back 3
     },
     [](const auto& d) {
         return AnswerRows{{1, d[2]}, {2, d[1]}, {3, -1}};
     },
     false},
    {"Matching", kMatching,
     [](TTestModel& m, int s, const auto& d) {
         for (int k : {1, 2, 0}) RankClick(m, s, d[k]);
     },
     [](const auto& d) {
         return AnswerRows{{1, d[1]}, {2, d[2]}, {3, d[0]}};
     },
     true},
    {"TypedAnswer", kTyped, [](TTestModel& m, int s, const auto&) { SetInputAnswer(m, s, "-42"); },
     [](const auto&) {
         // The r_answs row only turns from -1 to 0; the text itself goes to r_inputansws.
         return AnswerRows{{0, 0}};
     },
     true, "-42"},
    {"TypedAnswerApostropheStoredDoubled", kTyped,
     [](TTestModel& m, int s, const auto&) { SetInputAnswer(m, s, "4'2 o''k"); },
     [](const auto&) {
         return AnswerRows{{0, 0}};
     },
     true, "4''2 o''''k"},
    {"TypedAnswerBytesBeyondAsciiKept", kTyped,
     [](TTestModel& m, int s, const auto&) { SetInputAnswer(m, s, "\xC0\xE1\xE2 \xB8\xFF 7"); },
     [](const auto&) {
         return AnswerRows{{0, 0}};
     },
     true, "\xC0\xE1\xE2 \xB8\xFF 7"},
    {"UnrecordedTypeWritesNoAnswer", kUnrecorded,
     [](TTestModel& m, int s, const auto&) { m.InputAnswers[s] = "7"; },
     [](const auto&) { return AnswerRows{}; }, false},
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of TypeCase; without
// it a failure would print the struct's raw bytes.
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

class SaveByType : public SaveTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(SaveByType, WritesTheTaskOnScreenOnly) {
    const TypeCase& c = GetParam();
    StartSession();
    Show(c.slot);
    c.act(model, c.slot, Displayed(c.slot));
    // The capture functions get only the model, so the test raises this flag itself. Without it
    // the save would leave the answer rows alone.
    ctx.Run.AnswerChanged = true;
    Elapse(37, 5, 20);
    // Checked before the save, so that a wrong capture is not taken for a wrong save.
    ASSERT_EQ(model.TaskVariants[c.slot].Answered, c.answered ? 1 : 0) << "the capture's answered marker";

    ASSERT_EQ(Save(), SaveOutcome::Saved);
    EXPECT_TRUE(sink.entries.empty());
    EXPECT_TRUE(sleeper.pauses.empty());
    EXPECT_FALSE(ctx.Run.AnswerChanged);
    EXPECT_EQ(ctx.Run.ElapsedTicks, 0);
    EXPECT_EQ(ctx.Run.ElapsedMinutes, 5) << "the test's own counters stay";
    EXPECT_EQ(model.TaskVariants[c.slot].SolTime, 37);

    EXPECT_EQ(Answers(c.slot), c.rows(Displayed(c.slot)));
    const db::Row r = ResultRow(c.slot);
    EXPECT_EQ(r.int32("soltime"), 37);
    // NULL in result means not answered and 0 means answered, so the null check has to come before
    // the value is read.
    EXPECT_EQ(r.isNull("result"), !c.answered);
    if (c.answered) {
        EXPECT_EQ(r.int32("result"), 0);
    }
    if (c.typed) {
        EXPECT_EQ(TypedAnswer(c.slot), c.typed);
    }
    const db::Row f = FioRow();
    // 2400 seconds less 5 minutes and 20 seconds leaves 2080.
    EXPECT_EQ(f.int32("SecRemained"), 40 * 60 - 5 * 60 - 20);
    // The timestamp counts in days, so the tolerance is a little under a tenth of a second.
    EXPECT_NEAR(f.timestamp("enddate"), kSaveDays, 1e-6);
    EXPECT_EQ(f.int32("session_id"), ctx.SessionCheckValue);

    // Every other task keeps its start rows.
    for (int s = 0; s < kSlots; ++s) {
        if (s == c.slot) continue;
        SCOPED_TRACE("slot " + N(s));
        EXPECT_EQ(ResultRow(s).int32("soltime"), 0);
        EXPECT_TRUE(ResultRow(s).isNull("result"));
        for (const auto& [no, id] : Answers(s)) EXPECT_EQ(id, -1) << "answno " << no;
    }
    // The typed task is checked on every run: it holds the new text when it was the task on screen
    // and its empty start text otherwise.
    EXPECT_EQ(TypedAnswer(kTyped), c.slot == kTyped ? c.typed : "");
}

INSTANTIATE_TEST_SUITE_P(Types, SaveByType, ::testing::ValuesIn(kTypeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Answer rows the student never touched since the last save stay as the database holds them, while
// the time, the answered marker and the session's time are written for every type.
TEST_F(SaveTest, UntouchedTaskWritesNoAnswerRows) {
    StartSession();
    for (int slot = 0; slot < kSlots; ++slot) {
        SCOPED_TRACE("slot " + N(slot));
        // Values that the model in memory does not hold are planted in the database, so an answer
        // row written by the save would show as a change.
        Results("update r_answs set tanswid=777 where resultid=" + ResultId(slot));
        Results("update r_inputansws set answer='kept' where resultid=" + ResultId(slot));
        // Marked as answered in the database but not in memory: the NULL expected below proves
        // that the marker is written even when the answers are not.
        Results("update r_results set result=0 where id=" + ResultId(slot));
        const AnswerRows before = Answers(slot);
        Show(slot);
        // The counters differ for each slot, so values left by the previous round cannot pass.
        // Slot 2, for example, must give soltime 5 and 2400 - 120 - 10 = 2270 seconds left.
        Elapse(slot + 3, slot, 10);
        ASSERT_EQ(Save(), SaveOutcome::Saved);
        EXPECT_EQ(Answers(slot), before);
        if (slot == kTyped) {
            EXPECT_EQ(TypedAnswer(slot), "kept");
        }
        EXPECT_EQ(ResultRow(slot).int32("soltime"), slot + 3);
        EXPECT_TRUE(ResultRow(slot).isNull("result")) << "not answered in memory";
        EXPECT_EQ(FioRow().int32("SecRemained"), 2400 - slot * 60 - 10);
        EXPECT_NEAR(FioRow().timestamp("enddate"), kSaveDays, 1e-6);
    }
    EXPECT_TRUE(sink.entries.empty());
}

TEST_F(SaveTest, EmptiedTypedAnswerStoresAnEmptyAnswer) {
    StartSession();
    Show(kTyped);
    SetInputAnswer(model, kTyped, "15");
    ctx.Run.AnswerChanged = true;
    ASSERT_EQ(Save(), SaveOutcome::Saved);
    ASSERT_EQ(TypedAnswer(kTyped), "15");
    ASSERT_EQ(ResultRow(kTyped).int32("result"), 0);

    SetInputAnswer(model, kTyped, "");
    // The first save cleared the flag, so it has to be raised again or the emptied text would not
    // be written.
    ctx.Run.AnswerChanged = true;
    ASSERT_EQ(Save(), SaveOutcome::Saved);
    EXPECT_EQ(TypedAnswer(kTyped), "");
    // Emptying the text does not bring back the start value -1; only result returns to NULL.
    EXPECT_EQ(Answers(kTyped), (AnswerRows{{0, 0}}));
    EXPECT_TRUE(ResultRow(kTyped).isNull("result"));
}

// Each visit adds the seconds it lasted; a save clears the counters of the visit.
TEST_F(SaveTest, TaskTimeCollectsOverVisits) {
    StartSession();
    const struct {
        int slot, ticks;
    } visits[] = {{kSingle, 12}, {kMulti, 30}, {kSingle, 5}, {kSingle, 0}, {kMulti, 1}};
    int seconds = 0;
    for (const auto& v : visits) {
        seconds += v.ticks;
        Show(v.slot);
        // The ticks belong to this visit alone, while the minutes and seconds run on over the
        // whole test. The visits add up to 17 for kSingle and 31 for kMulti, 48 in all.
        Elapse(v.ticks, seconds / 60, seconds % 60);
        ASSERT_EQ(Save(), SaveOutcome::Saved);
        EXPECT_EQ(ctx.Run.ElapsedTicks, 0);
        EXPECT_EQ(FioRow().int32("SecRemained"), 2400 - seconds);
    }
    EXPECT_EQ(model.TaskVariants[kSingle].SolTime, 17);
    EXPECT_EQ(model.TaskVariants[kMulti].SolTime, 31);
    EXPECT_EQ(ResultRow(kSingle).int32("soltime"), 17);
    EXPECT_EQ(ResultRow(kMulti).int32("soltime"), 31);
}

// A failed attempt writes nothing that stays; the retry writes the rows once and the time once.
struct FaultCase {
    const char* name;
    // Takes the fixture, because two of the faults are set up through its own methods.
    std::function<void(SaveTest&)> arm;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class SaveRetry : public SaveTest, public ::testing::WithParamInterface<FaultCase> {};

const FaultCase kFaultCases[] = {
    {"InjectedBeforeTheStatements", [](SaveTest&) { db::FaultInjector::failNext(1); }},
    // The last statement fails after the new task time was computed.
    {"EngineErrorInTheLastStatement", [](SaveTest& t) { t.FailUpdates("r_fios", 1); }},
    // Every statement ran; only the commit failed.
    {"CommitFails", [](SaveTest& t) { t.FailCommitsAfterUpdate("r_fios", 1); }},
};

TEST_P(SaveRetry, FailedFirstAttemptIsRetriedAndCountsTheTimeOnce) {
    StartSession();
    Show(kMulti);
    const std::vector<int> d = Displayed(kMulti);
    SetMultiChoice(model, kMulti, {{d[0], true}, {d[1], true}, {d[2], false}, {d[3], false}});
    ctx.Run.AnswerChanged = true;
    // Time from earlier visits, set in memory only. The 20 new seconds must give 120; adding them
    // again on the retry would give 140.
    model.TaskVariants[kMulti].SolTime = 100;
    Elapse(20, 1, 0);
    // Armed last, just before the save, so that the fault does not hit the statements that prepare
    // the test.
    GetParam().arm(*this);
    ASSERT_EQ(Save(), SaveOutcome::Saved);
    EXPECT_EQ(sleeper.pauses.size(), 1u);
    EXPECT_TRUE(sink.entries.empty());
    EXPECT_EQ(model.TaskVariants[kMulti].SolTime, 120);
    EXPECT_EQ(ResultRow(kMulti).int32("soltime"), 120);
    EXPECT_EQ(ResultRow(kMulti).int32("result"), 0);
    EXPECT_EQ(Answers(kMulti), (AnswerRows{{1, d[0]}, {2, d[1]}, {3, -1}, {4, -1}}));
    // The rows of the single, multiple, ordering, matching and typed tasks; the unrecorded type
    // has none. A higher count would mean that the retry had added rows a second time.
    EXPECT_EQ(Count("r_answs"), 1 + 4 + 3 + 3 + 1);
    EXPECT_EQ(FioRow().int32("SecRemained"), 2340);
    EXPECT_FALSE(ctx.Run.AnswerChanged);
}

INSTANTIATE_TEST_SUITE_P(Faults, SaveRetry, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The fifth failure: "Код 4" logged with the error text right after it, the three-line box, the
// program ending; the earlier save stays committed and nothing of this one is kept.
TEST_F(SaveTest, FifthFailureEndsWithCode4AndKeepsEarlierSaves) {
    StartSession();
    Show(kSingle);
    const int chosen = Displayed(kSingle)[2];
    ChooseSingle(model, kSingle, chosen);
    ctx.Run.AnswerChanged = true;
    Elapse(9, 0, 9);
    // This commit is what the last checks must find again after the failed save.
    ASSERT_EQ(Save(), SaveOutcome::Saved);

    Show(kTyped);
    SetInputAnswer(model, kTyped, "3");
    ctx.Run.AnswerChanged = true;
    Elapse(11, 0, 20);
    // Enough faults for all five attempts. The pauses fall between attempts, so there are four of
    // them and none after the last.
    db::FaultInjector::failNext(5);
    EXPECT_EQ(Save(), SaveOutcome::Fatal);
    EXPECT_EQ(sleeper.pauses.size(), 4u);
    for (int p : sleeper.pauses) {
        EXPECT_GE(p, 1000);
        EXPECT_LT(p, 4000);
    }
    ASSERT_EQ(sink.entries.size(), 1u);
    EXPECT_EQ(sink.entries[0].text, msg::Code4Box());
    // Two line breaks make the three lines of the box.
    EXPECT_EQ(sink.entries[0].text.count('\r'), 2);
    EXPECT_EQ(sink.entries[0].caption, QString::fromUtf8("Ошибка"));
    EXPECT_EQ(sink.entries[0].kind, MsgKind::Warning);
    EXPECT_EQ(sink.entries[0].buttons, MsgButtons::Ok);
    EXPECT_TRUE(sink.terminateRequested);
    EXPECT_NE(LogText().find(msg::Code4SaveLog().toStdString() + "injected fault\r\n"), std::string::npos)
        << LogText();
    EXPECT_TRUE(ctx.Run.AnswerChanged) << "nothing of this save was stored";
    // The counters and SolTime stay as they were before the save, matching a database that took
    // nothing.
    EXPECT_EQ(ctx.Run.ElapsedTicks, 11);
    EXPECT_EQ(model.TaskVariants[kTyped].SolTime, 0);
    EXPECT_FALSE(resultsDb.connected());
    EXPECT_FALSE(taskDb.connected());

    // The fatal path closed both connections, so the results database must be attached again
    // before its rows can be read.
    resultsDb.attach(test::LocalDb(dir.file("res.res")));
    EXPECT_EQ(Answers(kSingle), (AnswerRows{{0, chosen}}));
    EXPECT_EQ(ResultRow(kSingle).int32("soltime"), 9);
    EXPECT_EQ(Answers(kTyped), (AnswerRows{{0, -1}}));
    EXPECT_EQ(TypedAnswer(kTyped), "");
    EXPECT_EQ(ResultRow(kTyped).int32("soltime"), 0);
    // 2391 comes from the first save; had the failed one left its time behind, this would be 2380.
    EXPECT_EQ(FioRow().int32("SecRemained"), 2400 - 9);
}

}  // namespace
}  // namespace dm::savetest
