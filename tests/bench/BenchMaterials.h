// Materials of a large programme for the benchmarks: the demo control materials with programme 1
// made of N task sets copied round-robin from its own sets, every variant showing a picture: one of
// six demo figures, or a drawing of its own in every variant of every copy.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "db/GuardedWrite.h"

namespace dm {
class EventLog;
class MessageSink;
struct TSessionContext;
namespace db {
class Connection;
}  // namespace db
}  // namespace dm

namespace dm::bench {

// Seconds of a steady-clock duration; a number as SQL text; pauses that do not wait.
inline double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}
inline std::string N(std::int64_t v) { return std::to_string(v); }
class NoSleep : public db::Sleeper {
  public:
    void sleepMs(int) override {}
};

enum class TaskPictures {
    Shared,    // a variant without a picture gets one of six demo figures, the others keep theirs
    Distinct,  // every picture of every variant's text is a PNG drawn for it alone
};

// Writes manifest.json, the task texts and (Distinct) their pictures into outDir (created). Student
// "student1" (password "alpha1") takes the N-task test. Throws std::runtime_error on a write failure.
// Distinct draws with QPainter: an application must exist.
void WriteLargeMaterials(const std::string& outDir, int taskCount,
                         TaskPictures pictures = TaskPictures::Shared);

// A program directory of the large programme, made by the kit under a fresh temp folder named after
// `name` (removed with the object); the engine's lock folder is set inside it. Throws on failure.
class LargeProgramme {
  public:
    LargeProgramme(const char* name, int taskCount, TaskPictures pictures = TaskPictures::Shared);
    ~LargeProgramme();
    LargeProgramme(const LargeProgramme&) = delete;
    LargeProgramme& operator=(const LargeProgramme&) = delete;
    const std::string& dir() const { return dir_; }

  private:
    std::filesystem::path root_;
    std::string dir_;
};

// The start-up checks on the directory, then student1 signed in on the results connection. Throws on
// failure.
void StartAndSignIn(const std::string& dir, TSessionContext& ctx, EventLog& log, MessageSink& sink,
                    db::Connection& startupDb, db::Connection& resDb, db::Sleeper* sleeper);

// The main of a benchmark with windows: the offscreen platform unless another is set, an application,
// run() and its exit code; an exception is printed after the benchmark's name and exits with 1.
int WindowBenchMain(int argc, char** argv, const char* name, int (*run)());

}  // namespace dm::bench
