// A testing room on one server: station processes on a private Firebird server on loopback, one
// group of students of a kit-made programme, released together at each phase (sign-in, start, the
// moves, end), set against a lone station of the same programme on the same server in the same run.
// Afterwards the results database is checked: every session finished, the group's count exact,
// every station's last saved answers present, no box on any station.
//   DM_ROOM_STATIONS (default 116), DM_ROOM_MOVES (default 20), DM_ROOM_LONE_RUNS (default 5)
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "DbTestEnv.h"
#include "FbServer.h"
#include "Room.h"
#include "Station.h"
#include "content/CryptUnit.h"
#include "db/Database.h"

namespace fs = std::filesystem;

namespace dm {
namespace {

using station::Reply;
using station::Stations;

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// The phases as the stations name them, and as the last lines name them.
const char* const kPhases[][2] = {{"signin", "signin"}, {"start", "start"}, {"move", "save"}, {"end", "end"}};

// The phases' times in seconds, the boxes shown and the failed attempts of the guarded write.
struct Figures {
    std::map<std::string, std::vector<double>> times;
    std::map<std::string, int> pauses;
    std::map<std::string, unsigned long long> preparations;
    std::vector<std::string> boxes;
    std::vector<Reply> last;       // the replies of the last phase
    std::set<std::size_t> failed;  // stations that showed a box or did not reach a phase's end

    void add(const std::vector<Reply>& replies) {
        last = replies;
        for (std::size_t i = 0; i < replies.size(); ++i) {
            const Reply& r = replies[i];
            times[r.phase].push_back(r.seconds);
            pauses[r.phase] += r.pauses;
            preparations[r.phase] += r.preparations;
            if (!r.ok || !r.texts.empty()) failed.insert(i);
            if (!r.ok || !r.texts.empty())
                boxes.push_back("station " + std::to_string(i + 1) + " " + r.phase + ": " +
                                (r.texts.empty() ? std::string("failed") : r.texts));
        }
    }
};

// CPU seconds (user and system) a process has used so far; 0 when it is gone.
double CpuSeconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream in(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The private server: this process's child running the server binary.
pid_t ServerPid() {
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        if (fs::read_symlink(e.path() / "exe", ec).string() != test::FbServer::kServerBinary) continue;
        std::ifstream f(e.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream in(text.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        if (in >> state >> parent && parent == ::getpid()) return static_cast<pid_t>(std::stoi(name));
    }
    return 0;
}

// The server's record counters of the database since it was opened.
struct RecordStats {
    long long updates = 0, locks = 0, waits = 0, conflicts = 0;
};

RecordStats ReadStats(test::SideDb& side) {
    const auto rows = side.Rows(
        "select r.mon$record_updates as u, r.mon$record_locks as l, r.mon$record_waits as w, "
        "r.mon$record_conflicts as c from mon$database d join mon$record_stats r on r.mon$stat_id = "
        "d.mon$stat_id");
    if (rows.empty()) return {};
    return {rows[0].int64("u"), rows[0].int64("l"), rows[0].int64("w"), rows[0].int64("c")};
}

struct Room {
    test::FbServer& server;
    std::string programme, root;

    // A blank results database on the server whose stamp is an older program's, so that the first
    // sign-in on it writes the stamp.
    std::string NewResults(const std::string& name) {
        const std::string path = server.dataDir() + "/" + name + ".res";
        if (!CreateBlankResBase(programme + "/dalmirot.bin", path)) throw std::runtime_error("no blank copy");
        test::SideDb(server.prefix() + path, server.password())
            .Exec("update versions set dalmirotversion = 't5.2.9'");
        return path;
    }
    Stations Launch(const std::string& name, int count, const std::string& resPath) {
        const station::ServerPlace place{server.host(), server.password(), programme + "/KamBase/base.kam",
                                         resPath};
        Stations s;
        for (int i = 1; i <= count; ++i) {
            const std::string folder = root + "/" + name + "-" + std::to_string(i);
            station::MakeStationDir(programme, folder, place);
            s.push_back(std::make_unique<station::StationProcess>(DM_STATION_EXE, folder, true));
        }
        for (auto& st : s)
            if (const Reply r = st->reply(); !r.ok) throw std::runtime_error("start-up failed: " + r.texts);
        return s;
    }
};

// Runs every phase on the stations, all released together; between phases nothing waits.
void RunPhases(Stations& stations, int moves, Figures& f, test::SideDb* side) {
    auto phase = [&](const char* what, const std::function<std::string(std::size_t)>& cmd) {
        const RecordStats before = side ? ReadStats(*side) : RecordStats{};
        const pid_t server = side ? ServerPid() : 0;
        const double serverCpu = CpuSeconds(server);
        double stationCpu = 0;
        for (auto& s : stations) stationCpu -= CpuSeconds(s->pid());
        const auto t0 = std::chrono::steady_clock::now();
        f.add(station::RunTogether(stations, cmd));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!side) return;
        for (auto& s : stations) stationCpu += CpuSeconds(s->pid());
        const RecordStats after = ReadStats(*side);
        std::printf(
            "  %-6s %.3f s; CPU s: server %.3f, stations %.3f; records: %lld updates, %lld locks, "
            "%lld waits, %lld conflicts\n",
            what, wall, CpuSeconds(server) - serverCpu, stationCpu, after.updates - before.updates,
            after.locks - before.locks, after.waits - before.waits, after.conflicts - before.conflicts);
    };
    phase("signin", [](std::size_t i) {
        const int k = static_cast<int>(i) + 1;
        return "signin " + station::RoomLogin(k) + " " + station::RoomPassword(k);
    });
    phase("start", [](std::size_t) { return "start"; });
    for (int m = 0; m < moves; ++m) phase("move", [](std::size_t) { return "move"; });
    phase("end", [](std::size_t) { return "end"; });
}

// The stations' last saved answers as the database holds them; the count of stations that differ.
int CheckAnswers(Stations& stations, const std::vector<Reply>& ends, test::SideDb& side) {
    int wrong = 0;
    db::Transaction tx(side.c);
    tx.begin();
    for (std::size_t i = 0; i < stations.size(); ++i) {
        const auto expected = stations[i]->expected();
        bool same = !expected.empty();
        for (const auto& [task, rows] : expected) {
            const std::string held = station::AnswerRowsText(tx, ends[i].fioId, task);
            if (held != rows) {
                std::printf("station %zu task %d: saved [%s], held [%s]\n", i + 1, task, rows.c_str(),
                            held.c_str());
                same = false;
            }
        }
        wrong += same ? 0 : 1;
    }
    tx.commit();
    return wrong;
}

int RunBench() {
    const int count = EnvInt("DM_ROOM_STATIONS", 116);
    const int moves = EnvInt("DM_ROOM_MOVES", 20);
    const int loneRuns = EnvInt("DM_ROOM_LONE_RUNS", 5);
    std::string templ = "/tmp/dmroom-XXXXXX";
    if (!::mkdtemp(templ.data())) throw std::runtime_error("cannot create a temp folder");
    const fs::path root = templ;
    db::PrepareEngineEnvironment((root / "lock").string());
    std::string why;
    test::FbServer* server = test::FbServer::Shared(&why);
    if (!server) throw std::runtime_error("no Firebird server: " + why);
    std::fprintf(stderr, "building the room's programme (%d students)...\n", count);
    Room room{*server, station::BuildRoomProgramme(root.string(), count), root.string()};

    // The lone station: the same student's work, alone on a database of its own.
    Figures lone;
    for (int run = 1; run <= loneRuns; ++run) {
        Stations one =
            room.Launch("lone" + std::to_string(run), 1, room.NewResults("lone" + std::to_string(run)));
        RunPhases(one, moves, lone, nullptr);
    }

    const std::string resPath = room.NewResults("room");
    test::SideDb side(server->prefix() + resPath, server->password());
    std::fprintf(stderr, "starting %d stations...\n", count);
    Stations stations = room.Launch("station", count, resPath);
    Figures roomFig;
    std::printf("room of %d stations, %d moves each; lone station %d runs\n", count, moves, loneRuns);
    RunPhases(stations, moves, roomFig, &side);
    const std::vector<Reply> ends = roomFig.last;

    // The database afterwards.
    const int finished = side.Rows("select count(*) as n from r_fios where finished = 'y'").at(0).int32("n");
    const auto groups = side.Rows("select id, nfios from r_resgrps order by id");
    std::printf("sessions: %d rows, %d finished; group rows: %zu", side.Count("r_fios"), finished,
                groups.size());
    for (const db::Row& g : groups) std::printf(" [id %d nfios %d]", g.int32("id"), g.int32("nfios"));
    std::printf("\n");
    const int wrongAnswers = CheckAnswers(stations, ends, side);
    std::printf("stations whose last saved answers are not held: %d\n", wrongAnswers);
    std::printf("boxes shown: %zu\n", roomFig.boxes.size());
    for (std::size_t i = 0; i < roomFig.boxes.size() && i < 10; ++i)
        std::printf("  %s\n", roomFig.boxes[i].c_str());
    if (!lone.boxes.empty()) std::printf("lone station boxes: %s\n", lone.boxes.front().c_str());
    stations.clear();

    // Preparations: the statements the engine prepared per station and phase (a move: per move).
    std::printf("%-7s %12s %12s %12s %12s %8s %8s %8s\n", "phase", "room p50 ms", "room p99 ms",
                "lone p50 ms", "lone p99 ms", "retries", "prepared", "ratio");
    std::map<std::string, double> ratios;
    for (const auto& p : kPhases) {
        const auto& r = roomFig.times[p[0]];
        const auto& l = lone.times[p[0]];
        const double ratio = station::Quantile(r, 0.99) / station::Quantile(l, 0.99);
        ratios[p[1]] = ratio;
        const double prepared =
            r.empty() ? 0 : static_cast<double>(roomFig.preparations[p[0]]) / static_cast<double>(r.size());
        std::printf("%-7s %12.2f %12.2f %12.2f %12.2f %8d %8.1f %8.2f\n", p[1],
                    station::Quantile(r, 0.5) * 1e3, station::Quantile(r, 0.99) * 1e3,
                    station::Quantile(l, 0.5) * 1e3, station::Quantile(l, 0.99) * 1e3, roomFig.pauses[p[0]],
                    prepared, ratio);
    }
    // A station counts as finished when its session row is closed and it showed no box.
    std::set<int> closed;
    for (const db::Row& r : side.Rows("select id from r_fios where finished = 'y'"))
        closed.insert(r.int32("id"));
    int roomFinished = 0;
    for (std::size_t i = 0; i < ends.size(); ++i)
        roomFinished += !roomFig.failed.count(i) && closed.count(ends[i].fioId) ? 1 : 0;
    const bool groupExact = groups.size() == 1 && groups[0].int32("nfios") == count;
    std::printf("group count exact: %s; last answers held on every station: %s\n", groupExact ? "yes" : "no",
                wrongAnswers == 0 ? "yes" : "no");
    std::printf("room_finished=%d/%d\n", roomFinished, count);
    for (const auto& p : kPhases) std::printf("%s_p99_ratio=%.2f\n", p[1], ratios[p[1]]);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}

}  // namespace
}  // namespace dm

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        return dm::RunBench();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "room_bench: %s\n", e.what());
        return 1;
    }
}
