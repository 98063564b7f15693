// A testing room's results file made by real sessions of the demo students on one program directory:
// student1 answers two tasks and finishes; student2 answers one, the station dies, the student recovers
// the session, answers one more and finishes; student3 answers one and the station dies for good.
#pragma once

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../flow/FlowFixture.h"
#include "ResultsCommand.h"
#include "ResultsReport.h"
#include "results/Completion.h"
#include "screen/AnswerLogic.h"
#include "screen/AnswerSave.h"

namespace dm::resultstool_test {

using flow::Station;

inline QDateTime At(int hour, int minute, int second = 0) {
    return QDateTime(QDate(2025, 3, 7), QTime(hour, minute, second));
}

// What one session's line must show.
struct Expected {
    std::string login;
    std::string group;  // UTF-8
    bool finished = false;
    int answered = 0;
    int tasks = 0;
    std::int64_t used = 0;  // seconds on tasks
    std::int64_t left = 0;
    int recoveries = 0;
    QDateTime first, last;
};

// The station's test moves to the first unanswered task of a recorded type, answers it, stays there
// `ticks` seconds and leaves it: the answer save at `now`.
inline void AnswerOne(Station& st, int ticks, const QDateTime& now) {
    TTestModel& m = st.model;
    for (std::size_t p = 0; p < m.ShowOrder.size(); ++p) {
        const int s = m.ShowOrder[p];
        const auto slot = static_cast<std::size_t>(s);
        if (m.TaskVariants[slot].Answered) continue;
        if (m.TaskTypes[slot] == kTaskSingleChoice) {
            ChooseSingle(m, s, m.TaskAnswers[slot].at(0).AnswerId);
        } else if (m.TaskTypes[slot] == kTaskTypedAnswer) {
            SetInputAnswer(m, s, "42");
        } else {
            continue;
        }
        ASSERT_EQ(m.TaskVariants[slot].Answered, 1);
        m.CurrentPos = static_cast<std::int32_t>(p);
        TRunState& run = st.ctx.Run;
        run.AnswerChanged = true;
        run.ElapsedTicks = ticks;
        const int elapsed = run.ElapsedMinutes * 60 + run.ElapsedSeconds + ticks;
        run.ElapsedMinutes = elapsed / 60;
        run.ElapsedSeconds = elapsed % 60;
        TSaveEnv env{{st.ctx, st.taskDb, st.resDb, &st.log, &st.sink, &st.sleeper, [now] { return now; }}, m};
        ASSERT_EQ(SaveResultsQuestions(env), SaveOutcome::Saved) << st.Texts().join("|").toStdString();
        return;
    }
    FAIL() << "no unanswered task of type 2 or 6 left";
}

inline void Finish(Station& st, const QDateTime& now) {
    TCompletionEnv env{st.ctx, st.taskDb, st.resDb, &st.log, &st.sink, &st.sleeper, [now] { return now; }};
    ASSERT_TRUE(CloseSession(env)) << st.Texts().join("|").toStdString();
}

// The room, made once per test process.
struct Room {
    std::string dir;
    std::string resFile;
    std::vector<Expected> sessions;  // in the order the command lists them (by group)

    static const Room& Get() {
        static const Room room;
        return room;
    }

  private:
    Room();
    void Signed(Station& st, const char* login, const char* password) {
        ASSERT_TRUE(st.started);
        ASSERT_EQ(st.SignIn(login, password), TEnterOutcome::Accepted) << st.Texts().join("|").toStdString();
    }
    Expected Begin(Station& st, const char* login, const char* password) {
        Signed(st, login, password);
        EXPECT_EQ(st.Start(), StartOutcome::Started) << st.Texts().join("|").toStdString();
        Expected e;
        e.login = login;
        e.group = st.ctx.Student.GroupName.empty() ? "" : FromCp1251(st.ctx.Student.GroupName).toStdString();
        e.tasks = static_cast<int>(st.model.TaskCount());
        e.left = std::int64_t{st.ctx.Student.SolTime} * 60;
        e.first = At(10, 15, 30);  // the start's clock of the flow stations
        return e;
    }
    static void Answered(Expected& e, int ticks, const QDateTime& now) {
        ++e.answered;
        e.used += ticks;
        e.left -= ticks;
        e.last = now;
    }
};

inline Room::Room() {
    dir = MakeProgramDir("control");
    Expected s1, s2, s3;
    {
        Station st(dir);
        s1 = Begin(st, "student1", "alpha1");
        AnswerOne(st, 40, At(10, 20));
        Answered(s1, 40, At(10, 20));
        AnswerOne(st, 25, At(10, 21));
        Answered(s1, 25, At(10, 21));
        Finish(st, At(10, 45));
        s1.finished = true;
        s1.last = At(10, 45);
    }
    {
        auto first = std::make_unique<Station>(dir);
        s2 = Begin(*first, "student2", "o'neil");
        AnswerOne(*first, 30, At(10, 22));
        Answered(s2, 30, At(10, 22));
        first.reset();  // the station dies: connections gone, nothing more written

        Station again(dir);
        again.sink.answers = {MsgAnswer::Ok};  // «Восстановить?»
        Signed(again, "student2", "o'neil");
        EXPECT_EQ(again.Texts(), QStringList{flow::U(flow::kRecover)});
        again.sink.entries.clear();
        EXPECT_EQ(again.Start(), StartOutcome::Started) << again.Texts().join("|").toStdString();
        AnswerOne(again, 20, At(10, 31));
        Answered(s2, 20, At(10, 31));
        Finish(again, At(10, 50));
        s2.finished = true;
        s2.recoveries = 1;
        s2.last = At(10, 50);
    }
    {
        Station st(dir);
        s3 = Begin(st, "student3", "ммт2");
        AnswerOne(st, 15, At(10, 25));
        Answered(s3, 15, At(10, 25));
    }  // dies unfinished
    resFile = flow::OnlyResFile(dir);
    sessions = {s1, s2, s3};
}

// Copies the room's results file under a new name in a fresh folder and returns its path.
inline std::string CopyOfResults(const std::string& name) {
    const std::string folder = MakeTempDir("res");
    const std::string path = folder + "/" + name;
    std::filesystem::copy_file(Room::Get().resFile, path);
    return path;
}

// The command run in-process, as the shell would run it.
struct CommandRun {
    int code = -1;
    std::string out, err;
};

// The engine login variables come from `env` only (unset when absent), whatever the test's own
// environment holds; every other variable is the process's.
CommandRun RunCommand(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {});

// The command as a separate program, as the administrator runs it; a run that has not ended after
// `limitMs` is killed and fails the test.
CommandRun RunProgram(const std::vector<std::string>& args, int limitMs = 120000);

// RFC 4180 records: quoted fields may hold commas, doubled quotes and line breaks.
std::vector<std::vector<std::string>> CsvRecords(const std::string& text);

// The group id of a login's session in a results file.
std::string GroupOf(test::SideDb& db, const char* login);

// Lines of a text, without their line breaks.
std::vector<std::string> Lines(const std::string& text);

}  // namespace dm::resultstool_test
