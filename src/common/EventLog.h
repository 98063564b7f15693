// Plain-text event log, one file per run in Logs/, Windows-1251, CR LF, flushed per line.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdio>
#include <string>

namespace dm {

class MessageSink;

class EventLog {
  public:
    EventLog() = default;
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Creates and opens the log; true also when logging is off. On failure shows
    // "Код 17. Ошибка создания лог-файла." through the sink.
    bool OpenLogFile(const std::string& programDir, const std::string& computerName, bool needLog,
                     bool localNetwork, MessageSink* sink,
                     const QDateTime& now = QDateTime::currentDateTime());
    // Appends one line (date-time prefix unless empty) and flushes; throws std::runtime_error on I/O error.
    void WriteLog(const QString& message);
    void CloseLog();

    bool isOpen() const { return file_ != nullptr; }
    const std::string& path() const { return path_; }

  private:
    bool needLog_ = false;
    std::FILE* file_ = nullptr;
    std::string path_;
};

// "PC1_2025_03_03_9_5_7": month and day padded to two digits, time parts not.
std::string LogBaseName(const std::string& computerName, const QDateTime& t);
// Applies the clash rule against the entries of logsDir matching *.log; returns the final base name.
std::string ResolveLogBaseName(const std::string& logsDir, std::string base);

}  // namespace dm
