// Plain-text event log, one file per run in Logs/, Windows-1251, CR LF, flushed per line.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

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
    // Appends one line (date-time prefix unless empty; line breaks inside it as CR LF) and flushes. Never
    // throws: a failed write is reported once on stderr and the run goes on without those lines (see
    // ReportWriteFailure).
    void WriteLog(const QString& message);
    void CloseLog();

    bool isOpen() const { return file_ != nullptr; }
    const std::string& path() const { return path_; }
    // True once a line could not be written.
    bool writeFailed() const { return writeFailed_; }

    // Opens the log file by its path ("ab"); tests replace it to get a file that refuses writes.
    using FileOpener = std::function<std::FILE*(const std::string& path)>;
    void setFileOpener(FileOpener opener) { opener_ = std::move(opener); }

  private:
    void ReportWriteFailure(int error);

    bool needLog_ = false;
    bool writeFailed_ = false;
    std::FILE* file_ = nullptr;
    std::string path_;
    FileOpener opener_;
};

// Writes a last line and closes the log.
void LogAndClose(EventLog& log, const QString& text);

// The text with every line feed not preceded by a carriage return given one (the log's line breaks).
QString WithCrLf(const QString& text);
// "PC1_2025_03_03_9_5_7": month and day padded to two digits, time parts not.
std::string LogBaseName(const std::string& computerName, const QDateTime& t);
// Applies the clash rule against the entries of logsDir matching *.log; returns the final base name.
std::string ResolveLogBaseName(const std::string& logsDir, std::string base);

}  // namespace dm
