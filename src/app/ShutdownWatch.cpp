/*
 * Brings shutdown signals out of the signal handler into the Qt event loop and winds the program
 * down there. TShutdownWatch owns the pipe the handler writes to; its notifier calls readPipe,
 * which runs onShutdownSignal for the first signal only. EndOnShutdownSignal is the reaction: it
 * logs the signal, has the task saved, closes the connections and the log and asks the application
 * to end.
 */
#include "app/ShutdownWatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "common/EventLog.h"
#include "common/MessageSink.h"
#include "db/Database.h"
#include "platform/ShutdownSignals.h"

namespace dm {

namespace {

// Shows nothing: every box is answered at once, negatively where a question asks.
class QuietSink : public MessageSink {
  public:
    MsgAnswer show(MsgKind, const QString&, const QString&, MsgButtons buttons) override {
        switch (buttons) {
            case MsgButtons::Ok:
                return MsgAnswer::Ok;
            case MsgButtons::YesNo:
                return MsgAnswer::No;
            case MsgButtons::OkCancel:
                return MsgAnswer::Cancel;
        }
        return MsgAnswer::Ok;
    }
};

}  // namespace

TShutdownWatch::TShutdownWatch() {
    // Non-blocking, so a full pipe cannot stall the signal handler nor an empty one the event
    // loop; close-on-exec keeps the pipe from child programs.
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        fds_[0] = fds_[1] = -1;
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readPipe(); });
    previous_ = platform::SetShutdownSignalPipe(fds_[1]);
    db::HoldShutdownSignals();
}

TShutdownWatch::~TShutdownWatch() {
    if (fds_[1] < 0) return;
    // The signals are pointed away from this pipe first, and the notifier goes before the
    // descriptor it watches is closed.
    platform::SetShutdownSignalPipe(previous_);
    notifier_.reset();
    ::close(fds_[0]);
    ::close(fds_[1]);
}

void TShutdownWatch::readPipe() {
    unsigned char numbers[16];
    const ssize_t n = ::read(fds_[0], numbers, sizeof numbers);
    if (n <= 0 || fired_) return;
    // Set before the reaction, so a further signal read while it runs, in a nested event loop say,
    // does not start it again.
    fired_ = true;
    // No reaction yet (a box of a failed start-up): the signal ends the process as it would unhandled.
    if (!onShutdownSignal) return platform::TakeDefaultAction(numbers[0]);
    onShutdownSignal(numbers[0]);
}

QString ShutdownSignalLogLine(int signo) {
    return QString::fromUtf8("Программа завершается по сигналу ") +
           QString::fromStdString(platform::ShutdownSignalName(signo));
}

void EndOnShutdownSignal(const TServices& s, int signo,
                         const std::function<void(MessageSink& quiet)>& saveTask) {
    if (s.sink) s.sink->programEnding();
    if (s.log) s.log->WriteLog(ShutdownSignalLogLine(signo));
    // Given to saveTask so that a question gets No or Cancel at once instead of waiting for a
    // user. The saving comes before the connections and the log are closed.
    QuietSink quiet;
    if (saveTask) saveTask(quiet);
    if (db::IsConnectionAlive(s.resultsDb)) s.resultsDb.detach();
    if (db::IsConnectionAlive(s.taskDb)) s.taskDb.detach();
    if (s.log) s.log->CloseLog();
    if (s.sink) s.sink->requestTerminate();
}

}  // namespace dm
