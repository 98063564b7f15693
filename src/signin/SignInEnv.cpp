/*
 * Gives the sign-in its GUID and date, each from a replaceable source, and log helpers that
 * swallow standard exceptions so that a failing log does not interrupt a sign-in or an exit.
 */
#include "signin/SignInEnv.h"

#include <exception>

#include "common/Cp1251.h"
#include "common/EventLog.h"
#include "common/MessageSink.h"
#include "platform/Platform.h"

namespace dm {

std::string SignInEnv::NewGuid() const { return newGuid ? newGuid() : platform::NewGuidText(); }

QDate SignInEnv::Today() const { return NowOf(clock).date(); }

bool SignInEnv::Ending() const { return sink->terminateRequested; }

void LogLine(EventLog& log, const QString& text) {
    try {
        log.WriteLog(text);
    } catch (const std::exception&) {
    }
}

// Writing and closing are guarded separately, so a failed last line does not prevent the close.
void LogAndClose(EventLog& log, const QString& text) {
    LogLine(log, text);
    try {
        log.CloseLog();
    } catch (const std::exception&) {
    }
}

std::string PathText(const std::string& path) { return ToCp1251(QString::fromStdString(path)); }

}  // namespace dm
