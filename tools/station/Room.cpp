/*
 * Prepares the files of a testing room and drives its station processes over pipes.
 * BuildRoomProgramme adds the students to the materials and builds the program directory, from
 * which MakeStationDir makes one folder per station. A StationProcess then runs on such a folder,
 * taking one command line at a time and answering in lines that ParseReply decodes. RunTogether
 * sends a phase to all stations before it reads the first answer, so that they work at the same
 * time. Failures are reported as std::runtime_error or as the exceptions of std::filesystem.
 */
#include "Room.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Kit.h"

namespace fs = std::filesystem;

namespace dm::station {

namespace {

constexpr int kRoomGroup = 1;  // "ПМ-101", programme 1
// The 1-based student number is added to this, so room001 gets id 1002.
constexpr int kFirstStudentId = 1001;

// Pads to at least three digits: 7 gives "007", while 1000 stays "1000".
std::string Padded(int i) {
    char b[16];
    std::snprintf(b, sizeof b, "%03d", i);
    return b;
}

// An existing link of the same name is an error, so WriteRoomMaterials needs a root where it has
// not run before.
void Link(const fs::path& target, const fs::path& link) {
    std::error_code ec;
    fs::create_symlink(target, link, ec);
    if (ec) throw std::runtime_error("cannot link " + link.string() + ": " + ec.message());
}

}  // namespace

std::string RoomLogin(int i) { return "room" + Padded(i); }
std::string RoomPassword(int i) { return "pw" + Padded(i); }

std::string WriteRoomMaterials(const std::string& root, int students) {
    const fs::path demo = fs::path(DM_SOURCE_DIR) / "demo";
    const fs::path out = fs::path(root) / "materials";
    const fs::path control = out / "control";
    fs::create_directories(control);
    // The texts and pictures stay where they are; manifest paths are relative to the materials.
    Link(demo / "control" / "tasks", control / "tasks");
    Link(demo / "control" / "preambles", control / "preambles");
    Link(demo / "pictures", out / "pictures");

    // Copied, unlike the linked folders above, because AddRoomStudents rewrites the manifest.
    // Through a link it would change the demo's own file.
    fs::copy_file(demo / "control" / "manifest.json", control / "manifest.json",
                  fs::copy_options::overwrite_existing);
    AddRoomStudents(control.string(), students);
    return control.string();
}

void AddRoomStudents(const std::string& materials, int students) {
    const fs::path manifest = fs::path(materials) / "manifest.json";
    QFile in(QString::fromStdString(manifest.string()));
    if (!in.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + manifest.string());
    QJsonObject m = QJsonDocument::fromJson(in.readAll()).object();
    // New students are appended to those already listed, with no check for duplicates. Logins and
    // ids depend only on i, so a second call on the same manifest would add the same students
    // again.
    QJsonArray list = m["students"].toArray();
    for (int i = 1; i <= students; ++i) {
        QJsonObject s;
        s["id"] = kFirstStudentId + i;
        s["login"] = QString::fromStdString(RoomLogin(i));
        s["password"] = QString::fromStdString(RoomPassword(i));
        s["fio"] = QString::fromUtf8("Студент %1").arg(i);
        s["pgroupid"] = kRoomGroup;
        list.append(s);
    }
    m["students"] = list;
    // The same file is reopened with Truncate below. That is possible only because its whole
    // content is already held in m.
    in.close();
    QFile f(QString::fromStdString(manifest.string()));
    const QByteArray data = QJsonDocument(m).toJson(QJsonDocument::Compact);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        throw std::runtime_error("cannot write the room manifest");
}

std::string BuildRoomProgramme(const std::string& root, int students, const std::string& materials) {
    kamkit::KitOptions o;
    if (materials.empty()) {
        o.sourceDir = WriteRoomMaterials(root, students);
    } else {
        // The caller's own manifest is changed in place here, whereas the demo's materials are
        // copied first.
        AddRoomStudents(materials, students);
        o.sourceDir = materials;
    }
    o.outDir = (fs::path(root) / "prog").string();
    o.encryptBase = false;
    std::string error;
    if (!kamkit::BuildProgramDir(o, &error)) throw std::runtime_error("kit: " + error);
    return o.outDir;
}

void MakeStationDir(const std::string& programme, const std::string& folder, const ServerPlace& place) {
    const fs::path dir(folder);
    fs::create_directories(dir / "Logs");
    fs::create_directories(dir / "ResBase");
    fs::copy_file(fs::path(programme) / "dalmirot.bin", dir / "dalmirot.bin",
                  fs::copy_options::overwrite_existing);
    // Binary mode keeps the written \r\n endings exactly as they are.
    std::ofstream f(dir / "DMconfig.ini", std::ios::binary | std::ios::trunc);
    f << "[SERVER]\r\nhost=" << place.host << "\r\nuser=" << place.user << "\r\npassword=" << place.password
      << "\r\n\r\n[KAMDATABASE]\r\nname=" << place.kamPath
      << "\r\n\r\n[RESDATABASE]\r\nname=" << place.resPath << "\r\n\r\n[OPTIONS]\r\nneedlog=yes\r\n";
    if (!f) throw std::runtime_error("cannot write the configuration of " + folder);
}

Reply ParseReply(const std::string& line) {
    std::istringstream in(line);
    Reply r;
    std::string verdict;
    // Eight fields must be present. "move ok 0.250000 2 1002 5 9 1" gives 0.25 seconds, 2 pauses,
    // fioId 1002, 5 preparations, 9 executions and 1 commit.
    if (!(in >> r.phase >> verdict >> r.seconds >> r.pauses >> r.fioId >> r.preparations >> r.executions >>
          r.commits) ||
        (verdict != "ok" && verdict != "fail"))
        throw std::runtime_error("malformed station reply: " + line);
    r.ok = verdict == "ok";
    // The texts contain spaces, so the rest of the line is taken whole. When no box was shown
    // nothing is left to read and texts stays empty.
    std::getline(in >> std::ws, r.texts);
    return r;
}

StationProcess::StationProcess(const std::string& exe, const std::string& folder, bool realPauses,
                               const std::string& errorFile) {
    // O_CLOEXEC keeps stations started later from inheriting these pipe ends. Otherwise a sibling
    // could hold this station's input open, and closing in_ would not bring it to its end of
    // input. The dup2 copies on 0 and 1 do not carry the flag, so they survive the exec.
    int toChild[2], fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        throw std::runtime_error("pipe failed");
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        // Append mode lets several stations share one error file. If it cannot be opened, the
        // child keeps the inherited error output.
        if (!errorFile.empty()) {
            const int err = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (err >= 0) ::dup2(err, 2);
        }
        // When the exec fails, the child leaves with code 127, which wait() reports. _exit is used
        // so that the copied process does not flush the parent's stdio buffers or run its exit
        // handlers.
        const char* pauses = realPauses ? "--real-pauses" : "--quick-retries";
        ::execl(exe.c_str(), exe.c_str(), folder.c_str(), pauses, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
    // The destructor does not run for an object whose constructor throws, so the two remaining
    // ends are closed by hand.
    if (pid_ < 0) {
        ::close(in_);
        ::close(out_);
        throw std::runtime_error("fork failed");
    }
}

StationProcess::~StationProcess() {
    // The input is closed before the wait, because a station blocked on reading it would otherwise
    // never see its end and wait() would hang.
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    wait();
}

int StationProcess::wait() {
    if (pid_ <= 0) return exitCode_;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Marks the child as reaped. Later calls, including the destructor's, return the stored code
    // instead of waiting for a pid that may have been reused.
    pid_ = -1;
    // A station that exits with 3 gives 3, and one killed by signal 9 gives 137.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return exitCode_;
}

void StationProcess::send(const std::string& line) {
    const std::string data = line + "\n";
    std::size_t done = 0;
    // A pipe may take only part of the data, so the loop goes on from the first unwritten byte.
    while (done < data.size()) {
        const ssize_t n = ::write(in_, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("the station does not read its input");
        done += static_cast<std::size_t>(n);
    }
}

std::string StationProcess::receive() {
    for (;;) {
        // One read can bring several lines or part of one. Whatever follows the first newline
        // stays in buffer_ for the next call. An unfinished line at the end of the output is not
        // returned; the call throws instead.
        const std::size_t nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        char b[4096];
        const ssize_t n = ::read(out_, b, sizeof b);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("the station ended");
        buffer_.append(b, static_cast<std::size_t>(n));
    }
}

std::vector<std::pair<int, std::string>> StationProcess::expected() {
    send("expect");
    const std::string head = receive();
    if (head.rfind("expect ", 0) != 0) throw std::runtime_error("unexpected station reply: " + head);
    // The number starts after the seven characters of "expect ", and exactly that many lines
    // follow.
    const int n = std::stoi(head.substr(7));
    std::vector<std::pair<int, std::string>> out;
    for (int i = 0; i < n; ++i) {
        const std::string line = receive();
        // Split at the first space only, since the rows contain spaces too: "17 1:5 2:6 " becomes
        // task 17 with "1:5 2:6 ".
        const std::size_t sp = line.find(' ');
        if (sp == std::string::npos) throw std::runtime_error("malformed expectation: " + line);
        out.emplace_back(std::stoi(line.substr(0, sp)), line.substr(sp + 1));
    }
    return out;
}

std::vector<Reply> RunTogether(Stations& stations, const std::function<std::string(std::size_t)>& command) {
    std::vector<std::string> lines;
    // All lines are built before the first is sent, so the cost of command() does not spread out
    // the start. Reading the replies one after another does not distort the times, because each
    // reply carries the seconds its station measured.
    for (std::size_t i = 0; i < stations.size(); ++i) lines.push_back(command(i));
    for (std::size_t i = 0; i < stations.size(); ++i) stations[i]->send(lines[i]);
    std::vector<Reply> replies;
    for (auto& s : stations) replies.push_back(s->reply());
    return replies;
}

double Quantile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // Five values with p = 0.5 give ceil(2.5) = 3, the third smallest, at index 2. A p of 0 gives
    // rank 0 and is mapped to the smallest value; the upper bound keeps the index inside the
    // vector.
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size())));
    return v[std::min(v.size() - 1, rank == 0 ? 0 : rank - 1)];
}

}  // namespace dm::station
