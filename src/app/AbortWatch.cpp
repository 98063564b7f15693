/*
 * Turns the abort signal into a byte on a pipe that a detached thread waits for, so the report and
 * the exit happen outside the aborting thread. WatchAbort sets the one reaction, shared under
 * gMutex, and starts pipe and thread on its first call; StopWatchingAbort clears it by number.
 * AbortLogLine words the log entry from the run phase.
 */
#include "app/AbortWatch.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <thread>

#include "common/ResultsMessages.h"
#include "common/SessionContext.h"
#include "platform/AbortSignal.h"

namespace dm {
namespace {

std::mutex gMutex;
std::function<void()> gReport;
int gNumber = 0;

void Watch(int readFd) {
    unsigned char signo = 0;
    // Retried until a byte arrives, so an interrupted read does not end the process.
    while (::read(readFd, &signo, 1) != 1) {
    }
    {
        std::lock_guard<std::mutex> g(gMutex);
        if (gReport) gReport();
    }
    std::fprintf(stderr, "The database engine aborted the program.\n");
    std::fflush(stderr);
    ::_exit(1);
}

int StartWatcher() {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    std::thread(Watch, fds[0]).detach();
    return fds[1];
}

}  // namespace

int WatchAbort(std::function<void()> report) {
    static const int writeFd = StartWatcher();
    std::lock_guard<std::mutex> g(gMutex);
    gReport = std::move(report);
    platform::CatchAbortSignal(gReport ? writeFd : -1);
    return ++gNumber;
}

void StopWatchingAbort(int number) {
    {
        // The lock ends with this block because WatchAbort takes the same non-recursive mutex. A
        // stale number, say 1 after a second WatchAbort returned 2, changes nothing.
        std::lock_guard<std::mutex> g(gMutex);
        if (number != gNumber) return;
    }
    WatchAbort({});
}

QString AbortLogLine(const TSessionContext& ctx) {
    const QString cause = QString::fromUtf8("Ядро базы данных аварийно прервало работу программы (SIGABRT).");
    if (ctx.Run.Phase == RunPhase::Closed) return msg::Code5Log() + cause;
    if (ctx.Run.TestScreenShown()) return msg::Code4EndLog() + cause;
    if (ctx.Run.TestInProgress())
        return QString::fromUtf8("Код 11. Ошибка инициализации сеанса тестирования. ") + cause;
    return QString::fromUtf8("Код 16. Ошибка подключения к базе результатов (*.res). ") + cause;
}

}  // namespace dm
