// The supervisor's side of a testing room: the room's programme, a program folder per station, the
// station processes and their release into a phase all at once.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dm::station {

// Login and password of room student i (1-based): "room001" / "pw001".
std::string RoomLogin(int i);
std::string RoomPassword(int i);

// `students` more students in group "ПМ-101" (programme 1) added to the manifest.json of a control
// materials folder. Throws std::runtime_error.
void AddRoomStudents(const std::string& materials, int students);

// The demo control materials with the room's students (AddRoomStudents), written into
// root/materials. Returns the materials folder. Throws std::runtime_error.
std::string WriteRoomMaterials(const std::string& root, int students);

// The kit's program directory of the room materials under root/prog, its task pages plain so that a
// server reads the file itself. materials: a control materials folder of programme 1 to which the
// students are added (empty: the demo's, WriteRoomMaterials). Returns the directory. Throws
// std::runtime_error.
std::string BuildRoomProgramme(const std::string& root, int students, const std::string& materials = {});

// Where a station finds its databases on the server.
struct ServerPlace {
    std::string host;  // "127.0.0.1/PORT"
    std::string password;
    std::string kamPath;  // the task database, as a path on the server
    std::string resPath;  // the results database, as a path on the server
    std::string user = "sysdba";
};

// A station's own program folder (its key file, a configuration in server mode, its log folder) in
// folder, made from the programme. Throws std::runtime_error.
void MakeStationDir(const std::string& programme, const std::string& folder, const ServerPlace& place);

// One phase's answer of a station: "<phase> ok|fail <seconds> <pauses> <fioid> <preparations>
// <executions> <commits> <boxes>".
struct Reply {
    std::string phase;
    bool ok = false;
    double seconds = 0;
    int pauses = 0;
    int fioId = 0;
    unsigned long long preparations = 0;
    unsigned long long executions = 0;
    unsigned long long commits = 0;
    std::string texts;  // the boxes shown, joined by " | "
};
Reply ParseReply(const std::string& line);  // throws std::runtime_error on a malformed line

// A station program running on its folder, driven line by line through its standard input and
// output. Its first line is the reply of its start-up.
class StationProcess {
  public:
    // errorFile: its error output appended there (empty: ours).
    StationProcess(const std::string& exe, const std::string& folder, bool realPauses,
                   const std::string& errorFile = {});
    ~StationProcess();  // closes its input and waits for it
    StationProcess(const StationProcess&) = delete;
    StationProcess& operator=(const StationProcess&) = delete;

    void send(const std::string& line);
    // The next line of its output; throws std::runtime_error when it ended.
    std::string receive();
    Reply reply() { return ParseReply(receive()); }
    pid_t pid() const { return pid_; }
    // Waits for it to end: its exit code, or 128 + the signal that ended it.
    int wait();

    // "expect": the tasks it saved, each with the answer rows its last save left.
    std::vector<std::pair<int, std::string>> expected();

  private:
    pid_t pid_ = -1;
    int exitCode_ = -1;
    int in_ = -1;   // its standard input
    int out_ = -1;  // its standard output
    std::string buffer_;
};

using Stations = std::vector<std::unique_ptr<StationProcess>>;

// Every station is waiting for its next line; the phase's lines are written to all of them in one
// burst, then every reply is collected (in station order).
std::vector<Reply> RunTogether(Stations& stations, const std::function<std::string(std::size_t)>& command);

// p-quantile (0..1) of the values, nearest rank; 0 for none.
double Quantile(std::vector<double> v, double p);

}  // namespace dm::station
