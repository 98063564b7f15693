// Moves through a whole control test: the save of the task left, the session guard and the display of
// the next task prepare each of their statements once per connection. A second round of moves prepares
// nothing more, and every answer of it lands in its own rows.
#include <string>
#include <vector>

#include "FlowFixture.h"
#include "assembly/TestAssembly.h"
#include "screen/AnswerLogic.h"
#include "screen/AnswerSave.h"
#include "screen/SessionGuard.h"
#include "screen/TaskDisplay.h"

namespace dm::flow {
namespace {

class MoveStatements : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(st.started);
        ASSERT_EQ(st.SignIn("student1", "alpha1"), TEnterOutcome::Accepted)
            << st.Texts().join("|").toStdString();
        ASSERT_EQ(st.Start(), StartOutcome::Started) << st.Texts().join("|").toStdString();
        ASSERT_GE(st.model.ShowOrder.size(), 2u);
    }

    int SlotAt(std::size_t pos) const { return st.model.ShowOrder.at(pos); }

    // What the student answers on the slot in a round: the round's option, or a text of the round.
    void Answer(int slot, int round) {
        const auto s = static_cast<std::size_t>(slot);
        const auto& options = st.model.TaskAnswers.at(s);
        switch (st.model.TaskTypes.at(s)) {
            case kTaskSingleChoice:
                ChooseSingle(st.model, slot, options.at(round % options.size()).AnswerId);
                break;
            case kTaskTypedAnswer:
                SetInputAnswer(st.model, slot, TypedText(slot, round));
                break;
            default:
                break;
        }
        st.ctx.Run.AnswerChanged = true;  // every type writes its rows, unchanged ones included
    }
    static std::string TypedText(int slot, int round) {
        return "round " + N(round) + " slot " + N(slot) + " '" + N(round * 1000 + slot) + "'";
    }

    // Leaves the task at pos for the next one: save, guard, display.
    void Move(std::size_t pos, int round) {
        st.model.CurrentPos = static_cast<std::int32_t>(pos);
        Answer(SlotAt(pos), round);
        st.ctx.Run.ElapsedTicks = 1;
        TSaveEnv env{{st.ctx, st.taskDb, st.resDb, &st.log, &st.sink, &st.sleeper, {}}, st.model};
        env.clock = [] { return QDateTime(QDate(2025, 3, 7), QTime(10, 20, 0)); };
        ASSERT_EQ(SaveResultsQuestions(env), SaveOutcome::Saved) << st.Texts().join("|").toStdString();
        ASSERT_TRUE(GuardTaskDisplay(st.ctx, st.resDb, &st.log, &st.sink));
        const std::size_t next = (pos + 1) % st.model.ShowOrder.size();
        const TContentEnv content{st.ctx, &st.log, &st.sink};
        const TTaskDisplay d = ReadTaskDisplay(st.taskDb, st.model, SlotAt(next), content, cache);
        ASSERT_EQ(d.Status, TaskDisplayStatus::Ready) << st.Texts().join("|").toStdString();
    }
    void Round(int round) {
        for (std::size_t pos = 0; pos < st.model.ShowOrder.size(); ++pos) {
            Move(pos, round);
            if (HasFailure()) return;
        }
    }

    std::vector<db::Row> Results(const std::string& sql) {
        db::Transaction tx(st.resDb);
        tx.begin();
        auto rows = db::Query(tx, sql);
        tx.commit();
        return rows;
    }
    std::string ResultId(int slot) {
        return N(Results("select id from r_results where fioid=" + N(st.ctx.ResFioId) +
                         " and ttaskid=" + N(st.model.TaskVariants.at(static_cast<std::size_t>(slot)).TaskId))
                     .at(0)
                     .int32("id"));
    }

    Station st{MakeProgramDir("control")};
    TImageCache cache;
};

TEST_F(MoveStatements, ASecondRoundPreparesNothingAndStoresItsAnswers) {
    Round(1);
    ASSERT_FALSE(HasFailure());
    const std::uint64_t taskPrepared = st.taskDb.preparations();
    const std::uint64_t resultsPrepared = st.resDb.preparations();
    // The display: task, preamble and option reads; the save and the guard: a handful of shapes.
    EXPECT_LE(st.taskDb.cachedStatements(), 3u);
    EXPECT_GE(st.resDb.cachedStatements(), 4u);

    Round(2);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(st.taskDb.preparations(), taskPrepared);
    EXPECT_EQ(st.resDb.preparations(), resultsPrepared);

    int checked = 0;
    for (std::size_t s = 0; s < st.model.TaskTypes.size(); ++s) {
        const int slot = static_cast<int>(s);
        const auto& options = st.model.TaskAnswers.at(s);
        if (st.model.TaskTypes[s] == kTaskSingleChoice) {
            const auto rows = Results("select tanswid from r_answs where resultid=" + ResultId(slot));
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0].int32("tanswid"), options.at(2 % options.size()).AnswerId) << "slot " << slot;
            ++checked;
        } else if (st.model.TaskTypes[s] == kTaskTypedAnswer) {
            const auto rows = Results("select answer from r_inputansws where resultid=" + ResultId(slot));
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0].blob("answer"), db::EscapeQuotes(TypedText(slot, 2))) << "slot " << slot;
            ++checked;
        }
        const auto times = Results("select soltime from r_results where id=" + ResultId(slot));
        EXPECT_EQ(times.at(0).int32("soltime"), 2) << "slot " << slot;  // one second in each round
    }
    EXPECT_GT(checked, 0);
    EXPECT_TRUE(st.sink.entries.empty()) << st.Texts().join("|").toStdString();
}

}  // namespace
}  // namespace dm::flow
