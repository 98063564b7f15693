// The program's end on a shutdown signal (SIGTERM of a logout or a system shutdown, SIGINT, SIGHUP):
// the handler only writes to a pipe; the event loop reads it and runs the reaction once.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "common/Services.h"

class QSocketNotifier;

namespace dm {

class MessageSink;

class TShutdownWatch {
  public:
    // Takes the three signals from here on (the engine client's own handlers are replaced) and opens
    // the pipe they are read from. Without a watch a signal takes its default action.
    TShutdownWatch();
    ~TShutdownWatch();
    TShutdownWatch(const TShutdownWatch&) = delete;
    TShutdownWatch& operator=(const TShutdownWatch&) = delete;

    // Runs from the event loop, once, with the first signal's number. Unset, the signal takes its default
    // action there.
    std::function<void(int signo)> onShutdownSignal;

  private:
    void readPipe();

    int fds_[2] = {-1, -1};
    int previous_ = -1;  // the pipe of an earlier watch, set again when this one ends
    std::unique_ptr<QSocketNotifier> notifier_;
    bool fired_ = false;
};

// "Программа завершается по сигналу SIGTERM"
QString ShutdownSignalLogLine(int signo);

// The reaction: the countdown stops, the signal's line goes to the log, the task on screen is saved by
// saveTask (in one attempt; its coded endings are logged into the quiet sink's silence, since nobody is
// left to answer a box), both connections are closed, the log is closed and the application ends with
// exit code 1. The session stays unfinished: a later sign-in recovers it as after a kill.
void EndOnShutdownSignal(const TServices& s, int signo,
                         const std::function<void(MessageSink& quiet)>& saveTask);

}  // namespace dm
