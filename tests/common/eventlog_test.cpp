// Event log: file name rule, clash suffix, line format, switching off.
#include "common/EventLog.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/Cp1251.h"
#include "common/Fatal.h"
#include "common/MessageSink.h"

namespace {

// Binary mode keeps CR LF pairs as they stand on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Sends fd 2 to a file for the lifetime of the object; text() reads what was written so far.
class StderrCapture {
  public:
    // The redirection works on the descriptor, so it catches output written through stdio as well
    // as straight to fd 2. Flushing first sends text still buffered to the old target and keeps it
    // out of the capture.
    StderrCapture() : path_(dir_.filePath("stderr.txt").toStdString()) {
        std::fflush(stderr);
        // This duplicate keeps the original error output reachable after fd 2 is replaced; the
        // destructor restores fd 2 from it.
        saved_ = ::dup(2);
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() {
        // Text still buffered belongs to the capture, so it has to go out before fd 2 points back
        // to the original.
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    std::string text() const {
        std::fflush(stderr);
        return ReadAll(path_);
    }

  private:
    // Declared ahead of path_ because members are initialised in declaration order and path_ is
    // built from this folder. The folder is removed with the object, so the text has to be read
    // while the object lives.
    QTemporaryDir dir_;
    std::string path_;
    int saved_ = -1;
};

// The search goes on one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int CountOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The descriptor this process holds open on path, or -1.
int OpenFdOf(const std::string& path) {
    char want[PATH_MAX];
    // The links under /proc/self/fd show resolved paths, so the wanted path is resolved as well
    // before comparing. A file that does not exist gives -1 here.
    if (!::realpath(path.c_str(), want)) return -1;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return -1;
    int found = -1;
    while (dirent* e = ::readdir(dir)) {
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        char target[PATH_MAX];
        // readlink adds no terminating zero, so one byte of the buffer is held back for it.
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        // The entries "." and ".." are no links; readlink fails on them and they are passed over.
        if (n <= 0) continue;
        target[n] = '\0';
        if (std::string(target) == want) found = std::atoi(e->d_name);
    }
    ::closedir(dir);
    return found;
}

// /dev/full opens without trouble but refuses written data with ENOSPC, so opening succeeds and
// the first flush fails. The path asked for is ignored, and no file appears there.
std::FILE* OpenDevFull(const std::string&) { return std::fopen("/dev/full", "ab"); }

// The time of day keeps its bare numbers: 9:05:07 becomes 9_5_7, while March 3 becomes 03_03.
TEST(EventLogName, PadsMonthAndDayOnly) {
    const QDateTime t(QDate(2025, 3, 3), QTime(9, 5, 7));
    EXPECT_EQ(dm::LogBaseName("PC1", t), "PC1_2025_03_03_9_5_7");
    const QDateTime u(QDate(2026, 12, 20), QTime(23, 59, 10));
    EXPECT_EQ(dm::LogBaseName("ROOM2-07", u), "ROOM2-07_2026_12_20_23_59_10");
}

TEST(EventLog, WritesStartLinesInCp1251WithCrLf) {
    QTemporaryDir dir;
    const std::string prog = dir.path().toStdString();
    ASSERT_TRUE(QDir(dir.path()).mkdir("Logs"));
    dm::EventLog log;
    dm::RecordingSink sink;
    ASSERT_TRUE(
        log.OpenLogFile(prog, "PC1", true, false, &sink, QDateTime(QDate(2025, 3, 3), QTime(9, 5, 7))));
    EXPECT_EQ(log.path(), prog + "/Logs/PC1_2025_03_03_9_5_7.log");
    log.WriteLog(QString::fromUtf8("Код 2. Проверка"));
    log.WriteLog(QString());
    log.CloseLog();
    const std::string text = ReadAll(log.path());
    // Looked up with find, so whatever stands before it on the same line is left unchecked.
    const std::string start = dm::ToCp1251(QString::fromUtf8(
        " Далмирот версии 5.3.0 запущен (режим тестирования: без использования локальной сети)\r\n\r\n"));
    const auto first = text.find("\r\n\r\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(text.find(start), std::string::npos) << text;
    EXPECT_NE(text.find(dm::ToCp1251(QString::fromUtf8(" Код 2. Проверка\r\n"))), std::string::npos);
    // The text ends with two breaks in a row: the one closing the line before, and the one that is
    // the whole output of the empty message.
    EXPECT_TRUE(text.size() >= 4 && text.compare(text.size() - 4, 4, "\r\n\r\n") == 0)
        << "empty message = bare line";
    EXPECT_EQ(text.find('\n', 0), text.find("\r\n", 0) + 1) << "every line ends CR LF";
    EXPECT_TRUE(sink.entries.empty());
}

TEST(EventLog, NetworkModeInStartLine) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("Logs"));
    dm::EventLog log;
    // The fourth argument selects the wording about the local network. The sink may be null when
    // the file can be created, and the time may be left out.
    ASSERT_TRUE(log.OpenLogFile(dir.path().toStdString(), "PC", true, true, nullptr));
    log.CloseLog();
    EXPECT_NE(
        ReadAll(log.path())
            .find(dm::ToCp1251(QString::fromUtf8("(режим тестирования: с использованием локальной сети)"))),
        std::string::npos);
}

TEST(EventLog, SameSecondGetsEnumerationSuffix) {
    QTemporaryDir dir;
    const std::string prog = dir.path().toStdString();
    ASSERT_TRUE(QDir(dir.path()).mkdir("Logs"));
    const QDateTime t(QDate(2025, 3, 3), QTime(9, 5, 7));
    dm::EventLog a, b;
    ASSERT_TRUE(a.OpenLogFile(prog, "PC1", true, false, nullptr, t));
    // The first log is still open and its file already exists, so the same name for the same
    // second clashes. It is the only .log entry in the folder, at position 1, hence the suffix _1.
    ASSERT_TRUE(b.OpenLogFile(prog, "PC1", true, false, nullptr, t));
    EXPECT_NE(a.path(), b.path());
    EXPECT_EQ(b.path(), prog + "/Logs/PC1_2025_03_03_9_5_7_1.log");
}

TEST(EventLog, ClashSuffixCountsEveryLogEntryEnumerated) {
    QTemporaryDir dir;
    const std::string logs = dir.path().toStdString() + "/Logs";
    ASSERT_TRUE(QDir(dir.path()).mkdir("Logs"));
    // A single other entry plus the clashing one: the suffix is the clash's position, 1 or 2.
    std::ofstream(logs + "/other.log").put('x');
    // Differs from the wanted name in letter case, in the name and in the extension, and must
    // still count as the clash.
    std::ofstream(logs + "/pc1_2025_03_03_9_5_7.LOG").put('x');
    // Without the .log extension it takes no place in the count; if it did, the suffix could also
    // be 3.
    std::ofstream(logs + "/notes.txt").put('x');
    const std::string base = dm::ResolveLogBaseName(logs, "PC1_2025_03_03_9_5_7");
    // The order in which a folder lists its entries is not fixed, so both positions are accepted.
    EXPECT_TRUE(base == "PC1_2025_03_03_9_5_7_1" || base == "PC1_2025_03_03_9_5_7_2") << base;
}

TEST(EventLog, MissingLogsFolderFailsWithCode17) {
    QTemporaryDir dir;
    dm::EventLog log;
    dm::RecordingSink sink;
    // OpenLogFile does not create the Logs folder itself. Its absence is reported twice over: by
    // the false result and by one box.
    EXPECT_FALSE(log.OpenLogFile(dir.path().toStdString(), "PC1", true, false, &sink));
    ASSERT_EQ(sink.entries.size(), 1u);
    EXPECT_EQ(sink.entries[0].text, QString::fromUtf8("Код 17. Ошибка создания лог-файла."));
}

TEST(EventLog, OffCreatesNothingEvenWithoutLogsFolder) {
    QTemporaryDir dir;
    dm::EventLog log;
    dm::RecordingSink sink;
    // With the third argument false the log is switched off, which counts as success: the missing
    // Logs folder is not reported, and the later write and close do nothing.
    EXPECT_TRUE(log.OpenLogFile(dir.path().toStdString(), "PC1", false, false, &sink));
    log.WriteLog(QString::fromUtf8("ничего"));
    log.CloseLog();
    EXPECT_TRUE(sink.entries.empty());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST(EventLogWriteFailure, StartLineOnAFullDiskIsReportedOnceAndTheRunGoesOn) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("Logs"));
    dm::EventLog log;
    // Has to be set before OpenLogFile, which opens the file through it.
    log.setFileOpener(OpenDevFull);
    dm::RecordingSink sink;
    // Set up before the log is opened, because the single report is made as early as the failing
    // start line.
    StderrCapture err;
    bool opened = false;
    ASSERT_NO_THROW(opened = log.OpenLogFile(dir.path().toStdString(), "PC1", true, false, &sink));
    EXPECT_TRUE(opened) << "only a log that cannot be created stops the start";
    EXPECT_TRUE(log.writeFailed());
    // With the empty message below, four more writes follow the refused start line, yet the report
    // must still be counted once.
    for (int i = 0; i < 3; ++i)
        EXPECT_NO_THROW(log.WriteLog(QString::fromUtf8("Код 4. Строка ") + QString::number(i)));
    EXPECT_NO_THROW(log.WriteLog(QString()));
    EXPECT_NO_THROW(log.CloseLog());
    const std::string report = err.text();
    EXPECT_EQ(CountOf(report, "cannot be written"), 1) << report;
    EXPECT_NE(report.find(log.path()), std::string::npos) << report;
    EXPECT_TRUE(sink.entries.empty()) << "no box in front of the student";
}

TEST(EventLogWriteFailure, DiskFillingMidRunLosesOnlyTheLinesItRefused) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("Logs"));
    dm::EventLog log;
    StderrCapture err;
    ASSERT_TRUE(log.OpenLogFile(dir.path().toStdString(), "PC1", true, false, nullptr));
    log.WriteLog(QString::fromUtf8("до"));
    EXPECT_FALSE(log.writeFailed());

    // The disk fills: the log's descriptor now refuses every write with ENOSPC.
    const int fd = OpenFdOf(log.path());
    ASSERT_GE(fd, 0);
    // A second descriptor on the real file, so that the log can be given its file back later.
    const int kept = ::dup(fd);
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    // Replaces the file under the same descriptor number. The log goes on writing to that number
    // and learns of the change only from the failing write.
    ASSERT_EQ(::dup2(full, fd), fd);
    ::close(full);
    EXPECT_NO_THROW(log.WriteLog(QString::fromUtf8("потеряна 1")));
    EXPECT_NO_THROW(log.WriteLog(QString::fromUtf8("потеряна 2")));
    EXPECT_TRUE(log.writeFailed());

    // Space is back: the next line lands, the refused ones are not replayed.
    ASSERT_EQ(::dup2(kept, fd), fd);
    ::close(kept);
    // A failed write does not switch the log off: every line is tried again on its own.
    log.WriteLog(QString::fromUtf8("после"));
    log.CloseLog();
    // Decoded back to UTF-8 so that the literals below, which are UTF-8, can be searched for.
    const std::string text = dm::FromCp1251(ReadAll(log.path())).toStdString();
    EXPECT_NE(text.find(" до\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" после\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("потеряна"), std::string::npos) << text;
    EXPECT_EQ(CountOf(err.text(), "cannot be written"), 1) << err.text();
}

}  // namespace

// A reported error: the whole text in the log before the box is shown, its line breaks as CR LF (a
// break already CR LF stays so); no log, the box alone.
namespace {

// Reads the log file at the moment a box would appear, before passing the call on. The text is
// found there only if it was already written out to the file, not just held in a buffer, when the
// box was asked for.
class LogOnShowSink : public dm::RecordingSink {
  public:
    dm::MsgAnswer show(dm::MsgKind kind, const QString& caption, const QString& text,
                       dm::MsgButtons buttons) override {
        logAtShow = ReadAll(path);
        return RecordingSink::show(kind, caption, text, buttons);
    }
    // Set by the test once the log is open, since the file's name is known only then.
    std::string path;
    std::string logAtShow;
};

}  // namespace

TEST(ReportError, TheWholeTextIsLoggedBeforeTheBoxWithCrLfBreaks) {
    // The first case turns bare LF into CR LF. The second holds CR LF already and must not end up
    // with a doubled CR. Each logged text also gains the break that closes its line.
    struct Case {
        const char* text;
        const char* logged;
    } cases[] = {
        {"I/O error during \"write\" operation\n-Error while trying to write\n-No space left on device",
         "I/O error during \"write\" operation\r\n-Error while trying to write\r\n-No space left on "
         "device\r\n"},
        {"one\r\ntwo", "one\r\ntwo\r\n"},
        {"single line", "single line\r\n"},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(QDir().mkpath(dir.filePath("Logs")));
        LogOnShowSink sink;
        dm::EventLog log;
        ASSERT_TRUE(log.OpenLogFile(dir.path().toStdString(), "PC", true, false, &sink));
        sink.path = log.path();
        // Taken after the start text was written, so cutting this length off later leaves just
        // what ReportError added.
        const std::string before = ReadAll(log.path());
        dm::ReportError(&log, &sink, dm::MsgKind::Error, QString(), QString::fromUtf8(c.text));
        ASSERT_EQ(sink.entries.size(), 1u) << c.text;
        EXPECT_EQ(sink.entries[0].text, QString::fromUtf8(c.text));
        EXPECT_EQ(sink.entries[0].kind, dm::MsgKind::Error);
        ASSERT_GT(sink.logAtShow.size(), before.size()) << "logged before the box: " << c.text;
        const std::string line = sink.logAtShow.substr(before.size());
        // The added part must be longer than the expected text, as something stands in front of it
        // on the line; only the end is compared.
        EXPECT_TRUE(line.size() > std::strlen(c.logged) &&
                    line.compare(line.size() - std::strlen(c.logged), std::string::npos, c.logged) == 0)
            << line;
    }
    // With no log given, the message must still reach the sink.
    dm::RecordingSink alone;
    dm::ReportError(nullptr, &alone, dm::MsgKind::Plain, QString(), QStringLiteral("x"));
    EXPECT_EQ(alone.entries.size(), 1u);
}
