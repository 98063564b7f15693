// The results file taken away under a running test: removed, a blank file moved over it, truncated or
// shortened. The engine keeps writing into the file it has open, so a commit there would be no save at
// all: every write of the test (a move's save, the end, the questionnaire) fails each of its attempts and
// ends with its coded message, and nothing of it is reported as saved. A file put back between the
// attempts is written again.
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "FlowFixture.h"
#include "common/ResultsMessages.h"
#include "content/CryptUnit.h"
#include "results/Completion.h"
#include "results/Questionnaire.h"
#include "screen/AnswerLogic.h"
#include "screen/AnswerSave.h"

namespace dm::flow {
namespace {

namespace fs = std::filesystem;

QDateTime At(int minute) { return QDateTime(QDate(2025, 3, 7), QTime(10, minute, 0)); }

struct Damage {
    const char* name;
    std::function<void(const std::string& dir, const std::string& file)> apply;
    const char* error;  // the start of the error text after the coded log line
};

void Truncate(const std::string& file, off_t size) { ASSERT_EQ(::truncate(file.c_str(), size), 0); }

const Damage kDamages[] = {
    {"Removed", [](const std::string&, const std::string& file) { ASSERT_TRUE(fs::remove(file)); },
     "Файл базы данных удалён: "},
    {"BlankMovedOver",
     [](const std::string& dir, const std::string& file) {
         const std::string blank = dir + "/ResBase/blank.tmp";
         ASSERT_TRUE(CreateBlankResBase(dir + "/dalmirot.bin", blank));
         fs::rename(blank, file);
     },
     "На месте файла базы данных другой файл: "},
    {"TruncatedToZero", [](const std::string&, const std::string& file) { Truncate(file, 0); },
     "Файл базы данных усечён: "},
    {"Shortened",
     [](const std::string&, const std::string& file) {
         Truncate(file, static_cast<off_t>(fs::file_size(file) / 2));
     },
     "Файл базы данных усечён: "},
};

// The writes of a running test, each with its coded log line and box.
enum class Write { Save, End, Questionnaire };

struct Case {
    Damage damage;
    Write write;
};

std::string CaseName(const Case& c) {
    static const char* writes[] = {"Save", "End", "Questionnaire"};
    return std::string(c.damage.name) + writes[static_cast<int>(c.write)];
}
void PrintTo(const Case& c, std::ostream* os) { *os << CaseName(c); }

// A started test whose first task has been saved.
class RunningTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(st.started);
        ASSERT_EQ(st.SignIn("student1", "alpha1"), TEnterOutcome::Accepted)
            << st.Texts().join("|").toStdString();
        ASSERT_EQ(st.Start(), StartOutcome::Started) << st.Texts().join("|").toStdString();
        file = OnlyResFile(st.dir);
        ASSERT_FALSE(file.empty());
        // A save of a grown file before the damage passes: the check is no false alarm.
        Answer(0, 3);
        ASSERT_EQ(Save(), SaveOutcome::Saved) << st.Texts().join("|").toStdString();
        ASSERT_TRUE(st.sleeper.pauses.empty());
    }

    // The student answers the task at pos and stays on it for ticks seconds.
    void Answer(std::size_t pos, int ticks) {
        TTestModel& m = st.model;
        m.CurrentPos = static_cast<std::int32_t>(pos);
        const int slot = m.ShowOrder.at(pos);
        const auto s = static_cast<std::size_t>(slot);
        if (m.TaskTypes.at(s) == kTaskTypedAnswer)
            SetInputAnswer(m, slot, "4711");
        else if (m.TaskTypes.at(s) == kTaskSingleChoice)
            ChooseSingle(m, slot, m.TaskAnswers.at(s).at(0).AnswerId);
        st.ctx.Run.AnswerChanged = true;
        st.ctx.Run.ElapsedTicks = ticks;
        st.ctx.Run.ElapsedSeconds += ticks;
    }
    SaveOutcome Save() {
        TSaveEnv env{{st.ctx, st.taskDb, st.resDb, &st.log, &st.sink, &st.sleeper, [] { return At(20); }},
                     st.model};
        return SaveResultsQuestions(env);
    }
    TCompletionEnv CompletionEnv() {
        return {st.ctx, st.taskDb, st.resDb, &st.log, &st.sink, &st.sleeper, [] { return At(30); }};
    }
    // Every option of every question ticked.
    bool SaveAnswers() {
        const std::vector<TAnkQuests> quests = LoadQuestionnaire(st.taskDb, st.ctx.QuestionnaireId);
        EXPECT_FALSE(quests.empty());
        TAnkTicks ticks;
        for (const TAnkQuests& q : quests) ticks.emplace_back(q.Answers.size(), true);
        TCompletionEnv env = CompletionEnv();
        return SaveQuestionnaire(env, quests, ticks);
    }

    Station st{MakeProgramDir("control")};
    std::string file;
};

class ResultsFileGone : public RunningTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ResultsFileGone, EveryAttemptFailsAndTheWriteEndsCoded) {
    const Case& c = GetParam();
    if (c.write == Write::Questionnaire) {
        ASSERT_TRUE(st.ctx.HasQuestionnaire);
        TCompletionEnv env = CompletionEnv();
        ASSERT_TRUE(CloseSession(env)) << st.Texts().join("|").toStdString();
    }
    Answer(1, 5);
    const std::int32_t solTimeBefore = st.model.TaskVariants.at(st.model.CurrentSlot()).SolTime;
    c.damage.apply(st.dir, file);
    if (HasFatalFailure()) return;

    bool written = true;
    QString logLine, box;
    switch (c.write) {
        case Write::Save:
            written = Save() == SaveOutcome::Saved;
            logLine = msg::Code4SaveLog();
            box = msg::Code4Box();
            break;
        case Write::End: {
            TCompletionEnv env = CompletionEnv();
            written = CloseSession(env);
            logLine = msg::Code4EndLog();
            box = msg::Code4Box();
            break;
        }
        case Write::Questionnaire:
            written = SaveAnswers();
            logLine = msg::Code5Log();
            box = msg::Code5Box();
            break;
    }
    EXPECT_FALSE(written) << "a write into a file no longer at its path was reported as saved";
    EXPECT_EQ(st.sleeper.pauses.size(), 4u) << "five attempts, each one failed";
    ASSERT_FALSE(st.sink.entries.empty());
    EXPECT_EQ(st.sink.entries.back().text, box);
    EXPECT_TRUE(st.sink.terminateRequested);
    EXPECT_TRUE(st.LogText().contains(logLine + U(c.damage.error) + QString::fromStdString(file)))
        << st.LogText().toStdString();
    EXPECT_FALSE(st.resDb.connected());
    if (c.write == Write::Save) {
        // Nothing of the save is taken as done: the time and the changed answer wait for a save.
        EXPECT_EQ(st.model.TaskVariants.at(st.model.CurrentSlot()).SolTime, solTimeBefore);
        EXPECT_TRUE(st.ctx.Run.AnswerChanged);
        EXPECT_EQ(st.ctx.Run.ElapsedTicks, 5);
    }
}

std::vector<Case> AllCases() {
    std::vector<Case> v;
    for (const Damage& d : kDamages)
        for (Write w : {Write::Save, Write::End, Write::Questionnaire}) v.push_back({d, w});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Writes, ResultsFileGone, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return CaseName(i.param); });

// Moves the file back during the first pause.
class PutBackSleeper : public db::Sleeper {
  public:
    std::function<void()> onPause;
    int pauses = 0;
    void sleepMs(int) override {
        if (pauses++ == 0 && onPause) onPause();
    }
};

using ResultsFileBack = RunningTest;

// The file moved away and back is the same file: the next attempt writes it, and the save is there.
TEST_F(ResultsFileBack, AFileMovedBackBetweenAttemptsIsWritten) {
    Answer(1, 5);
    const std::int32_t slot = st.model.CurrentSlot();
    const std::int32_t solTime = st.model.TaskVariants.at(slot).SolTime + 5;
    const std::string away = file + ".away";
    fs::rename(file, away);
    PutBackSleeper sleeper;
    sleeper.onPause = [&] { fs::rename(away, file); };
    TSaveEnv env{{st.ctx, st.taskDb, st.resDb, &st.log, &st.sink, &sleeper, [] { return At(20); }}, st.model};
    ASSERT_EQ(SaveResultsQuestions(env), SaveOutcome::Saved) << st.Texts().join("|").toStdString();
    EXPECT_EQ(sleeper.pauses, 1);
    EXPECT_TRUE(st.sink.entries.empty());
    st.ReleaseResults();
    DbFile side(file);
    EXPECT_EQ(side.Rows("select soltime from r_results where fioid=" + N(st.ctx.ResFioId) +
                        " and ttaskid=" + N(st.model.TaskVariants.at(slot).TaskId))
                  .at(0)
                  .int32("soltime"),
              solTime);
}

}  // namespace
}  // namespace dm::flow
