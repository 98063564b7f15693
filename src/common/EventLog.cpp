#include "common/EventLog.h"

#include <dirent.h>
#include <strings.h>

#include <cerrno>
#include <cstring>

#include "common/Cp1251.h"
#include "common/LocaleText.h"
#include "common/MessageSink.h"
#include "common/Version.h"

namespace dm {

std::string LogBaseName(const std::string& computerName, const QDateTime& t) {
    const QDate d = t.date();
    const QTime tm = t.time();
    char buf[64];
    std::snprintf(buf, sizeof buf, "_%d_%02d_%02d_%d_%d_%d", d.year(), d.month(), d.day(), tm.hour(),
                  tm.minute(), tm.second());
    return computerName + buf;
}

std::string ResolveLogBaseName(const std::string& logsDir, std::string base) {
    DIR* dir = opendir(logsDir.c_str());
    if (!dir) return base;
    int n = 0;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (name.size() < 4 || strcasecmp(name.c_str() + name.size() - 4, ".log") != 0) continue;
        ++n;
        const std::string want = base + ".log";
        if (strcasecmp(name.c_str(), want.c_str()) == 0) {
            base += '_';
            base += std::to_string(n);
        }
    }
    closedir(dir);
    return base;
}

EventLog::~EventLog() {
    if (file_) std::fclose(file_);
}

bool EventLog::OpenLogFile(const std::string& programDir, const std::string& computerName, bool needLog,
                           bool localNetwork, MessageSink* sink, const QDateTime& now) {
    needLog_ = needLog;
    if (!needLog) return true;
    const std::string logsDir = programDir + "/Logs";
    const std::string base = ResolveLogBaseName(logsDir, LogBaseName(computerName, now));
    path_ = logsDir + "/" + base + ".log";
    std::FILE* f = opener_ ? opener_(path_) : std::fopen(path_.c_str(), "ab");
    if (!f) {
        if (sink)
            sink->show(MsgKind::Plain, QString(), QString::fromUtf8("Код 17. Ошибка создания лог-файла."),
                       MsgButtons::Ok);
        path_.clear();
        return false;
    }
    // Unbuffered: each line is one write, so a failed line leaves nothing behind to surface later.
    std::setvbuf(f, nullptr, _IONBF, 0);
    file_ = f;
    WriteLog(QString::fromUtf8("Далмирот версии ") + QString::fromLatin1(kProgramVersion) +
             QString::fromUtf8(" запущен (режим тестирования: ") +
             QString::fromUtf8(localNetwork ? "с использованием локальной сети"
                                            : "без использования локальной сети") +
             ")");
    WriteLog(QString());
    return true;
}

QString WithCrLf(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\n') && (i == 0 || text[i - 1] != QLatin1Char('\r'))) out += QLatin1Char('\r');
        out += c;
    }
    return out;
}

void EventLog::WriteLog(const QString& message) {
    if (!needLog_ || !file_) return;
    std::string line;
    if (!message.isEmpty()) {
        const QDateTime now = QDateTime::currentDateTime();
        line = ToCp1251(SystemShortDate(now.date()) + "-" + SystemLongTime(now.time()) + " " +
                        WithCrLf(message));
    }
    line += "\r\n";
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0) {
        ReportWriteFailure(errno);
        std::clearerr(file_);  // later lines are tried again: a freed disk takes them
    }
}

// The log is a record beside the results database, not part of the test: losing it must not stop a
// student mid-test, nor put a box in front of them. One line on stderr tells whoever watches the run;
// the lines that could not be written are lost.
void EventLog::ReportWriteFailure(int error) {
    if (writeFailed_) return;
    writeFailed_ = true;
    std::fprintf(stderr, "Event log %s cannot be written (%s); the run goes on without it.\n", path_.c_str(),
                 error ? std::strerror(error) : "I/O error");
    std::fflush(stderr);
}

void EventLog::CloseLog() {
    if (!needLog_) return;
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void LogAndClose(EventLog& log, const QString& text) {
    log.WriteLog(text);
    log.CloseLog();
}

}  // namespace dm
