// This executable as a testing station: the program's main window over a program directory, offscreen,
// signs student1 in, opens the first typed-answer task, types an answer and lets seconds pass on it,
// then prints what a save of that task must store and waits in the event loop for whatever comes.
#pragma once

#include <string>

namespace dm::signals_test {

inline constexpr char kStationFlag[] = "--station";
inline constexpr char kTypedAnswer[] = "4711";
inline constexpr int kTicksOnTask = 7;

// The line printed once the task is ready: "ready fio=F task=T soltime=S remain=R".
int RunStation(int argc, char** argv, const std::string& programDir);

// An event loop with a shutdown watch and no reaction; prints "ready" once it runs.
inline constexpr char kBareWatchFlag[] = "--bare-watch";
int RunBareWatch(int argc, char** argv);

}  // namespace dm::signals_test
