// The engine's own abort of the process: the coded line of the run's step in the log, exit code 1.
#include "app/AbortWatch.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/SessionContext.h"

namespace {

TEST(AbortWatch, AnAbortRunsTheReportAndEndsWithExitCodeOne) {
    QTemporaryDir dir;
    // EXPECT_EXIT runs its block in a child process, whose changes in memory never reach the test.
    // The reaction therefore leaves a file, which is read back below. The expected sentence is
    // matched against the child's standard error.
    const std::string mark = dir.filePath("reported").toStdString();
    EXPECT_EXIT(
        {
            const int earlier = dm::WatchAbort([] {});
            dm::WatchAbort([mark] { std::ofstream(mark) << "reported"; });
            dm::StopWatchingAbort(earlier);  // replaced already: the later reaction stays
            std::abort();
        },
        ::testing::ExitedWithCode(1), "The database engine aborted the program");
    std::ifstream in(mark);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "reported");
}

TEST(AbortWatch, WithoutAReportAnAbortIsTheSignal) {
    // Each WatchAbort returns a number that StopWatchingAbort takes back. With the second, current
    // one withdrawn no reaction is left, and the abort must end the child by the signal itself,
    // not by exit code 1.
    EXPECT_EXIT(
        {
            const int first = dm::WatchAbort([] {});
            const int second = dm::WatchAbort([] {});
            dm::StopWatchingAbort(first);
            dm::StopWatchingAbort(second);
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "");
}

TEST(AbortWatch, TheCodedLineFollowsTheRunPhase) {
    struct Case {
        dm::RunPhase phase;
        const char* code;
    } cases[] = {
        {dm::RunPhase::Idle, "Код 16. Ошибка подключения к базе результатов (*.res). "},
        {dm::RunPhase::SignedIn, "Код 11. Ошибка инициализации сеанса тестирования. "},
        {dm::RunPhase::Shown, "Код 4. Ошибка сохранения ответа в файл результатов. "},
        {dm::RunPhase::EndRunning, "Код 4. Ошибка сохранения ответа в файл результатов. "},
        {dm::RunPhase::Closed, "Код 5. Ошибка сохранения результатов анкеты. "},
    };
    // Shown and EndRunning share code 4. Only the start and the end of each line are compared, so
    // the text between them may vary.
    for (const Case& c : cases) {
        dm::TSessionContext ctx;
        ctx.Run.Phase = c.phase;
        const QString line = dm::AbortLogLine(ctx);
        EXPECT_TRUE(line.startsWith(QString::fromUtf8(c.code))) << line.toStdString();
        EXPECT_TRUE(line.endsWith("(SIGABRT).")) << line.toStdString();
    }
}

}  // namespace
