/*
 * Turns journal events into single lines of text and back, and gives answers and task states one
 * text form that can be compared for equality. A writer appends its fields, a reader parses the
 * file line by line into entries, and StateFields and StateOf carry a task state across. The
 * format splits on spaces, so free text has to pass through Hex before it is appended, and "_"
 * stands for an empty value.
 */
#include "Journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "assembly/TestModel.h"

namespace dm::robot {

// The line break keeps a torn "save k=5 t=1" apart from the next event. Without it the two would
// join as "save k=5 t=1life n=2 ." and parse as one false entry. An empty file gives size 0 and
// needs nothing.
JournalWriter::JournalWriter(const std::string& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) throw std::runtime_error("journal " + path + ": " + std::strerror(errno));
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const auto size = static_cast<std::streamoff>(in.tellg());
    if (size > 0) {
        in.seekg(size - 1);
        if (in.get() != '\n' && ::write(fd_, "\n", 1) != 1) throw std::runtime_error("journal write");
    }
}

JournalWriter::~JournalWriter() {
    if (fd_ >= 0) ::close(fd_);
}

// Keys and values must hold no white space, because ParseLine splits on it. A short write counts
// as a failure, like a failed fsync.
void JournalWriter::append(const std::string& kind,
                           const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string line = kind;
    for (const auto& [k, v] : fields) line += " " + k + "=" + (v.empty() ? "_" : v);
    line += " .\n";
    // One write per line: a kill leaves it whole or torn, never mixed with the next.
    if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || ::fsync(fd_) != 0)
        throw std::runtime_error("journal write failed");
}

std::string Entry::get(const std::string& key) const {
    const auto it = fields.find(key);
    return it == fields.end() || it->second == "_" ? std::string() : it->second;
}

// std::stoll stops at the first character that is no digit, so "12ab" reads as 12; a number beyond
// 64 bits throws and gives 0.
std::int64_t Entry::num(const std::string& key) const {
    const std::string v = get(key);
    if (v.empty()) return 0;
    try {
        return std::stoll(v);
    } catch (const std::exception&) {
        return 0;
    }
}

// Expects the line without its line break. Only the first "=" of a token splits it, a token
// without a key refuses the whole line, and a repeated key keeps its last value.
std::optional<Entry> ParseLine(const std::string& line) {
    if (line.size() < 3 || line.compare(line.size() - 2, 2, " .") != 0) return std::nullopt;
    std::istringstream in(line.substr(0, line.size() - 2));
    Entry e;
    if (!(in >> e.kind)) return std::nullopt;
    for (std::string tok; in >> tok;) {
        const auto eq = tok.find('=');
        if (eq == std::string::npos || eq == 0) return std::nullopt;
        e.fields[tok.substr(0, eq)] = tok.substr(eq + 1);
    }
    return e;
}

std::vector<Entry> ReadJournal(const std::string& path) {
    std::vector<Entry> out;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        if (auto e = ParseLine(line)) out.push_back(std::move(*e));
    return out;
}

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The byte must be unsigned: as a negative char, 0xCF would index before the digits; here it
    // gives "cf".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A last odd digit is dropped, so "4a5" gives the one byte 0x4a; a pair such as "zz" makes
// std::stoi throw.
std::string Unhex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// With sorted, {7, -1, 3} becomes "3,7"; without, it stays "7,-1,3", because there the position is
// the rank and an empty place must keep its own.
std::string JoinIds(std::vector<std::int32_t> ids, bool sorted) {
    if (sorted) {
        ids.erase(std::remove(ids.begin(), ids.end(), -1), ids.end());
        std::sort(ids.begin(), ids.end());
    }
    std::string out;
    for (std::int32_t id : ids) {
        if (!out.empty()) out += ',';
        out += std::to_string(id);
    }
    return out.empty() ? "_" : out;
}

std::string AnswerText(const TTestModel& m, std::size_t slot) {
    switch (m.TaskTypes.at(slot)) {
        case kTaskSingleChoice:
            return std::to_string(m.SingleChoice.at(slot));
        case kTaskMultiChoice:
            return JoinIds(m.MultiChoice.at(slot), true);
        case kTaskOrdering:
        case kTaskMatching:
            return JoinIds(m.RankChoice.at(slot), false);
        case kTaskTypedAnswer:
            return m.InputAnswers.at(slot).empty() ? "_" : Hex(m.InputAnswers.at(slot));
        default:
            return "_";
    }
}

std::vector<std::pair<std::string, std::string>> StateFields(const TaskState& s) {
    return {{"t", std::to_string(s.taskId)},
            {"y", std::to_string(s.type)},
            {"s", std::to_string(s.solTime)},
            {"r", s.answered ? "0" : "n"},
            {"a", s.answer}};
}

// Entry::get turns "_" into an empty string, so the answer is set back to "_" here; otherwise a
// state read back would not equal the one written.
TaskState StateOf(const Entry& e) {
    TaskState s;
    s.taskId = static_cast<std::int32_t>(e.num("t"));
    s.type = static_cast<int>(e.num("y"));
    s.solTime = static_cast<std::int32_t>(e.num("s"));
    s.answered = e.get("r") == "0";
    s.answer = e.get("a").empty() ? "_" : e.get("a");
    return s;
}

}  // namespace dm::robot
