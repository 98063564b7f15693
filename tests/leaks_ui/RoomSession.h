// A testing room in one process: the demo control materials with passwords, an engine password and
// a page key that cannot occur by chance, and a run of the real main window through them.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "LeakScan.h"

namespace dm::test {

struct RoomStudent {
    std::string login;
    QString password;
    QByteArray typed;  // the password as UTF-8, as the sign-in script types it
};

struct Room {
    std::string materials;  // the materials folder
    std::vector<RoomStudent> students;
    std::vector<std::int32_t> preambleIds;
    std::string enginePassword;
    std::string pageKey;
};

// Made once per process under Private().root.
const Room& TheRoom();

// A fresh program directory of the room (event log on).
std::string MakeRoomProgramDir();

// Every secret of the room in every form it could be written in: the engine password, each student's
// password and key text, the base key, the record keys of the preambles and the page key.
std::vector<Needle> RoomNeedles(const Room& room);

// What a run saw of the program.
struct RoomRun {
    std::vector<std::string> setKeys;  // the test-set keys of every student signed in
    QStringList boxes;                 // the message boxes shown, in order
    std::string resFile;               // the results database
    // Called while station B runs its test, both databases attached (files of the engine's folders
    // may exist only then).
    std::function<void()> whileRunning;
};

// Station A: student1 signs in, answers the first tasks and the station dies (its window is destroyed
// without an end). Station B: student1 signs in again, takes the session back, answers more, ends and
// fills the questionnaire; then student2 signs in, answers, ends. Fails the test when a step fails.
void RunRoomSession(const std::string& prog, RoomRun& run);

}  // namespace dm::test
