#include "common/EventLog.h"

#include <dirent.h>
#include <strings.h>

#include <stdexcept>

#include "common/Cp1251.h"
#include "common/LocaleText.h"
#include "common/MessageSink.h"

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
        if (strcasecmp(name.c_str(), want.c_str()) == 0) base += "_" + std::to_string(n);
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
    std::FILE* f = std::fopen(path_.c_str(), "ab");
    if (!f) {
        if (sink)
            sink->show(MsgKind::Plain, QString(), QString::fromUtf8("Код 17. Ошибка создания лог-файла."),
                       MsgButtons::Ok);
        path_.clear();
        return false;
    }
    file_ = f;
    WriteLog(QString::fromUtf8("Далмирот версии 5.3.0 запущен (режим тестирования: ") +
             QString::fromUtf8(localNetwork ? "с использованием локальной сети"
                                            : "без использования локальной сети") +
             ")");
    WriteLog(QString());
    return true;
}

void EventLog::WriteLog(const QString& message) {
    if (!needLog_ || !file_) return;
    std::string line;
    if (!message.isEmpty()) {
        const QDateTime now = QDateTime::currentDateTime();
        line = ToCp1251(SystemShortDate(now.date()) + "-" + SystemLongTime(now.time()) + " " + message);
    }
    line += "\r\n";
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0)
        throw std::runtime_error("I/O error writing the event log");
}

void EventLog::CloseLog() {
    if (!needLog_) return;
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

}  // namespace dm
