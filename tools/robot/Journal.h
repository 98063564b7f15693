// The robot's journal: one line per event, appended and forced to disk before the robot goes on.
// A line is "<kind> key=value ... ." ; a line without its closing " ." was torn by a kill and is ignored.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dm {
struct TTestModel;
}

namespace dm::robot {

class JournalWriter {
  public:
    // Opens path for appending; a torn last line is closed with a line break first. Throws on failure.
    explicit JournalWriter(const std::string& path);
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    // Writes "<kind> k=v ... ." and fsyncs. Throws std::runtime_error when the disk refuses.
    void append(const std::string& kind, const std::vector<std::pair<std::string, std::string>>& fields = {});

  private:
    int fd_ = -1;
};

struct Entry {
    std::string kind;
    std::map<std::string, std::string> fields;
    std::string get(const std::string& key) const;   // "" when missing
    std::int64_t num(const std::string& key) const;  // 0 when missing or not a number
};

// Every whole line of the journal, in order; a missing file reads as none.
std::vector<Entry> ReadJournal(const std::string& path);
// One line as ReadJournal takes it: nothing for a torn or malformed line.
std::optional<Entry> ParseLine(const std::string& line);

std::string Hex(const std::string& bytes);
std::string Unhex(const std::string& hex);

// A task's saved state as the journal and the checker compare it.
struct TaskState {
    std::int32_t taskId = 0;
    int type = 0;
    std::int32_t solTime = 0;
    bool answered = false;  // r_results.result 0, else null
    std::string answer;     // see AnswerText
    bool operator==(const TaskState&) const = default;
};

// The answer of a slot as text: single choice the id; multiple choice the ids ticked, ascending
// (the rows follow the boxes' drawn order, which a resume may change); ranks the id of each rank in
// order; a typed answer its bytes in hex; "_" for nothing.
std::string AnswerText(const TTestModel& m, std::size_t slot);
std::string JoinIds(std::vector<std::int32_t> ids, bool sorted);

// Fields of a task state in a journal line, and back.
std::vector<std::pair<std::string, std::string>> StateFields(const TaskState& s);
TaskState StateOf(const Entry& e);

}  // namespace dm::robot
