// A testing room on one server: headless station processes on a private Firebird server on loopback,
// one group of students, released together at each phase (sign-in, start, the moves, end). Two rooms
// of the same students run side by side on the same server, phase by phase: the product's stations
// (dmstation) and a minimal client's (room_floor_station), each on a results database of its own.
// The server's databases are files on the disk (not a memory file system) with forced writes, and
// the moves include the display's reads of the task database on the server. Both the demo's 14-task
// programme and a 256-task one run. Afterwards each room's results database is checked (every
// session closed, the group's count exact, every station's last saved answers held, no box), and
// the floor room must leave every student's session rows as the product room does.
//   DM_ROOM_STATIONS (default 116), DM_ROOM_MOVES (default 20), DM_ROOM_TASKS (14 or 256: that
//   programme alone), DM_ROOM_DIR (default /var/tmp: the rooms' files), DM_ROOM_FIRST_ALONE=1 (the
//   first station of a room starts alone, the others together after it).
//   --check: 3 stations, 14 tasks, 3 moves; exits 1 unless the floor room leaves the product's rows.
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchFloors.h"
#include "BenchMaterials.h"
#include "DbTestEnv.h"
#include "FbServer.h"
#include "ProcCpu.h"
#include "Room.h"
#include "Station.h"
#include "assembly/StartStatements.h"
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

constexpr int kDemoTasks = 14;
constexpr int kLargeTasks = 256;
constexpr int kSkipped = 77;  // the exit code of a run on a machine without the server

// The phases' times in seconds, the boxes shown and the failed attempts of the guarded write.
struct Figures {
    std::map<std::string, std::vector<double>> times;
    std::map<std::string, int> pauses;
    std::map<std::string, unsigned long long> preparations, executions, commits;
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
            executions[r.phase] += r.executions;
            commits[r.phase] += r.commits;
            if (!r.ok || !r.texts.empty()) failed.insert(i);
            if (!r.ok || !r.texts.empty())
                boxes.push_back("station " + std::to_string(i + 1) + " " + r.phase + ": " +
                                (r.texts.empty() ? std::string("failed") : r.texts));
        }
    }
};

using bench::CpuSeconds;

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

// One room: its results database and its stations, product or floor.
struct RoomRun {
    std::string name;  // "product" or "floor"
    std::string resPath;
    std::unique_ptr<test::SideDb> side;
    Stations stations;
    Figures fig;
    std::map<std::string, double> serverCpu;  // seconds per phase, summed over its runs
    std::map<std::string, int> runs;          // the phase's runs (a move phase runs once per move)
};

// The server's forced-writes switch of a database.
int ForcedWrites(test::SideDb& side) {
    return side.Rows("select mon$forced_writes as f from mon$database").at(0).int32("f");
}

struct Bench {
    test::FbServer& server;
    std::string root;  // on the disk, not a memory file system
    int count = 0, moves = 0;

    // gfix through the server on one of its databases.
    void Gfix(const std::string& args, const std::string& path) {
        const std::string cmd = "ISC_USER=SYSDBA ISC_PASSWORD='" + server.password() + "' gfix " + args +
                                " '" + server.prefix() + path + "'";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("gfix " + args + " failed on " + path);
    }
    // Forced writes on for a database of the server; a read-only one is made writable for the switch.
    void ForceWrites(const std::string& path, bool readOnly = false) {
        if (readOnly) Gfix("-mode read_write", path);
        Gfix("-write sync", path);
        if (readOnly) Gfix("-mode read_only", path);
    }
    // A blank results database on the server whose stamp is an older program's, so that the first
    // sign-in on it writes the stamp.
    std::string NewResults(const std::string& programme, const std::string& name) {
        const std::string path = fs::path(programme).parent_path().string() + "/" + name + ".res";
        if (!CreateBlankResBase(programme + "/dalmirot.bin", path)) throw std::runtime_error("no blank copy");
        ForceWrites(path);
        test::SideDb(server.prefix() + path, server.password())
            .Exec("update versions set dalmirotversion = 't5.2.9'");
        return path;
    }
    Stations Launch(const std::string& exe, const std::string& programme, const std::string& name, int n,
                    const std::string& resPath) {
        const station::ServerPlace place{server.host(), server.password(), programme + "/KamBase/base.kam",
                                         resPath};
        Stations s;
        for (int i = 1; i <= n; ++i) {
            const std::string folder =
                fs::path(programme).parent_path().string() + "/" + name + "-" + std::to_string(i);
            station::MakeStationDir(programme, folder, place);
            s.push_back(std::make_unique<station::StationProcess>(exe, folder, true));
        }
        for (auto& st : s)
            if (const Reply r = st->reply(); !r.ok) throw std::runtime_error("start-up failed: " + r.texts);
        return s;
    }
};

// DM_ROOM_FIRST_ALONE=1: the first station of a room starts alone, the others together after it
// (so that the group's row is there before they start).
bool gFirstAlone = false;

// The phase's lines to all stations together; firstAlone: to the first one alone before.
std::vector<Reply> Release(Stations& stations, const std::function<std::string(std::size_t)>& cmd,
                           bool firstAlone) {
    if (!firstAlone || stations.size() < 2) return station::RunTogether(stations, cmd);
    stations[0]->send(cmd(0));
    std::vector<Reply> replies{stations[0]->reply()};
    for (std::size_t i = 1; i < stations.size(); ++i) stations[i]->send(cmd(i));
    for (std::size_t i = 1; i < stations.size(); ++i) replies.push_back(stations[i]->reply());
    return replies;
}

// The phase's times of the stations at every tenth of their sorted order, in ms.
std::string Deciles(const std::vector<Reply>& replies) {
    std::vector<double> t;
    for (const Reply& r : replies) t.push_back(r.seconds);
    std::string out;
    for (int d = 0; d <= 10; ++d) {
        char b[32];
        std::snprintf(b, sizeof b, "%s%.0f", d ? " " : "", station::Quantile(t, d / 10.0) * 1e3);
        out += b;
    }
    return out;
}

// DM_ROOM_LOCK_PRINT=1: the server's lock manager figures of a room's results database after its start
// (fb_lock_print's header: its mutex and its waits since the database was opened).
bool gLockPrint = false;
std::string gLockDir, gServerRoot;
void PrintLockTable(RoomRun& room) {
    const std::string cmd = "FIREBIRD='" + gServerRoot + "' FIREBIRD_LOCK='" + gLockDir +
                            "' fb_lock_print -d '" + room.resPath + "' 2>&1 | head -n 25";
    std::printf("  %s lock table after the start:\n", room.name.c_str());
    std::fflush(stdout);
    if (std::system(cmd.c_str()) != 0) std::printf("  (fb_lock_print failed)\n");
}

// One phase of a room, all its stations released together: the server's CPU and the results
// database's record counters around it.
void Phase(RoomRun& room, const char* what, const std::function<std::string(std::size_t)>& cmd) {
    const RecordStats before = ReadStats(*room.side);
    const pid_t server = ServerPid();
    const double cpu0 = CpuSeconds(server);
    const auto t0 = std::chrono::steady_clock::now();
    room.fig.add(Release(room.stations, cmd, gFirstAlone && std::string(what) == "start"));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = CpuSeconds(server) - cpu0;
    const RecordStats after = ReadStats(*room.side);
    if (gLockPrint && std::string(what) == "start") PrintLockTable(room);
    room.serverCpu[what] += cpu;
    room.runs[what] += 1;
    if (std::string(what) == "move" && room.runs[what] > 1) return;  // the first move printed only
    if (std::string(what) != "move")
        std::printf("  %-7s %-6s times at each tenth (ms): %s\n", room.name.c_str(), what,
                    Deciles(room.fig.last).c_str());
    std::printf(
        "  %-7s %-6s %7.3f s; server CPU %.3f s; results records: %lld updates, %lld locks, %lld waits, "
        "%lld conflicts\n",
        room.name.c_str(), what, wall, cpu, after.updates - before.updates, after.locks - before.locks,
        after.waits - before.waits, after.conflicts - before.conflicts);
}

std::string SignInLine(std::size_t i) {
    const int k = static_cast<int>(i) + 1;
    return "signin " + station::RoomLogin(k) + " " + station::RoomPassword(k);
}

// The product's and the floor's rooms side by side, phase by phase (the floor's start takes each
// product station's drawn test, so the product starts first). Which room takes the sign-in and the end
// first alternates by programme, as the moves alternate: the room after the other may pay for what the
// server still writes of the first.
void RunRooms(RoomRun& product, RoomRun& floor, int moves, const std::string& modelDir, bool floorFirst) {
    auto both = [&](const char* what, const std::function<std::string(std::size_t)>& cmd) {
        Phase(floorFirst ? floor : product, what, cmd);
        Phase(floorFirst ? product : floor, what, cmd);
    };
    both("signin", SignInLine);
    Phase(product, "start", [](std::size_t) { return std::string("start"); });
    auto model = [&](std::size_t i) { return modelDir + "/model-" + std::to_string(i + 1); };
    for (std::size_t i = 0; i < product.stations.size(); ++i) {
        product.stations[i]->send("model " + model(i));
        if (product.stations[i]->receive() != "model ok") throw std::runtime_error("no model written");
    }
    Phase(floor, "start", [&](std::size_t i) { return "start " + model(i); });
    for (int m = 0; m < moves; ++m) {
        RoomRun& first = m % 2 == 0 ? product : floor;
        RoomRun& second = m % 2 == 0 ? floor : product;
        Phase(first, "move", [](std::size_t) { return std::string("move"); });
        Phase(second, "move", [](std::size_t) { return std::string("move"); });
    }
    both("end", [](std::size_t) { return std::string("end"); });
}

// The stations' last saved answers as the database holds them; the count of stations that differ.
int CheckAnswers(RoomRun& room) {
    int wrong = 0;
    db::Transaction tx(room.side->c);
    tx.begin();
    for (std::size_t i = 0; i < room.stations.size(); ++i) {
        const auto expected = room.stations[i]->expected();
        bool same = !expected.empty();
        for (const auto& [task, rows] : expected) {
            const std::string held = station::AnswerRowsText(tx, room.fig.last[i].fioId, task);
            if (held != rows) {
                std::printf("%s station %zu task %d: saved [%s], held [%s]\n", room.name.c_str(), i + 1, task,
                            rows.c_str(), held.c_str());
                same = false;
            }
        }
        wrong += same ? 0 : 1;
    }
    tx.commit();
    return wrong;
}

// Finished stations: the session row closed, no box shown, its answers held; the group count exact.
int Finished(RoomRun& room, int count) {
    std::set<int> closed;
    for (const db::Row& r : room.side->Rows("select id from r_fios where finished = 'y'"))
        closed.insert(r.int32("id"));
    const auto groups = room.side->Rows("select nfios from r_resgrps");
    const bool groupExact = groups.size() == 1 && groups[0].int32("nfios") == count;
    const int wrong = CheckAnswers(room);
    int finished = 0;
    for (std::size_t i = 0; i < room.fig.last.size(); ++i)
        finished += !room.fig.failed.count(i) && closed.count(room.fig.last[i].fioId) ? 1 : 0;
    std::printf(
        "  %s: %d sessions closed, group rows %zu (count %s), stations whose answers differ %d, boxes %zu\n",
        room.name.c_str(), static_cast<int>(closed.size()), groups.size(), groupExact ? "exact" : "WRONG",
        wrong, room.fig.boxes.size());
    for (std::size_t i = 0; i < room.fig.boxes.size() && i < 5; ++i)
        std::printf("    %s\n", room.fig.boxes[i].c_str());
    return groupExact && wrong == 0 ? finished : 0;
}

// The floor room leaves each student's session as the product room does (SessionRows).
int SessionsDiffering(RoomRun& product, RoomRun& floor) {
    int differ = 0;
    for (std::size_t i = 0; i < product.fig.last.size(); ++i) {
        const std::string p = bench::SessionRows(product.side->c, product.fig.last[i].fioId);
        const std::string f = bench::SessionRows(floor.side->c, floor.fig.last[i].fioId);
        if (p == f && !p.empty()) continue;
        if (differ++ == 0)
            std::printf("  station %zu: product rows\n%s  floor rows\n%s", i + 1, p.c_str(), f.c_str());
    }
    return differ;
}

// Statements prepared and executed and transactions committed per station and phase, "p/e/c".
std::string Statements(Figures& f, const char* phase) {
    const double n = std::max<double>(1, static_cast<double>(f.times[phase].size()));
    char b[64];
    std::snprintf(b, sizeof b, "%.1f/%.1f/%.1f", static_cast<double>(f.preparations[phase]) / n,
                  static_cast<double>(f.executions[phase]) / n, static_cast<double>(f.commits[phase]) / n);
    return b;
}

// What one programme's rooms gave.
struct Outcome {
    int tasks = 0, finished = 0, differing = 0;
    std::map<std::string, double> cpuRatio;
    double startP99 = 0, floorStartP99 = 0, moveP99 = 0, floorMoveP99 = 0;
};

Outcome RunProgramme(Bench& b, int tasks) {
    const std::string base = b.root + "/p" + std::to_string(tasks);
    fs::create_directories(base);
    std::fprintf(stderr, "building the %d-task programme (%d students)...\n", tasks, b.count);
    std::string materials;
    if (tasks != kDemoTasks) {
        materials = base + "/materials";
        bench::WriteLargeMaterials(materials, tasks);
    }
    const std::string programme = station::BuildRoomProgramme(base, b.count, materials);
    const std::string kam = programme + "/KamBase/base.kam";
    b.ForceWrites(kam, true);
    RoomRun product{"product", b.NewResults(programme, "product"), {}, {}, {}, {}, {}};
    RoomRun floor{"floor", b.NewResults(programme, "floor"), {}, {}, {}, {}, {}};
    product.side = std::make_unique<test::SideDb>(b.server.prefix() + product.resPath, b.server.password());
    floor.side = std::make_unique<test::SideDb>(b.server.prefix() + floor.resPath, b.server.password());
    test::SideDb kamSide(b.server.prefix() + kam, b.server.password());
    std::printf(
        "programme of %d tasks, %d stations a room, %d moves each; forced writes (mon$forced_writes): task "
        "file %d, "
        "product results %d, floor results %d; under %s\n",
        tasks, b.count, b.moves, ForcedWrites(kamSide), ForcedWrites(*product.side),
        ForcedWrites(*floor.side), base.c_str());
    {  // what an attach alone costs the server: every sign-in attaches the results database
        constexpr int kAttaches = 20;
        const pid_t pid = ServerPid();
        const double cpu0 = CpuSeconds(pid);
        for (int i = 0; i < kAttaches; ++i)
            test::SideDb(b.server.prefix() + floor.resPath, b.server.password());
        std::printf("  server CPU of an attach and detach of the results database alone: %.2f ms\n",
                    (CpuSeconds(pid) - cpu0) / kAttaches * 1e3);
        // and a preparation of the start's block of rows, which every station's start makes once
        test::SideDb side(b.server.prefix() + floor.resPath, b.server.password());
        const double cpu1 = CpuSeconds(pid);
        for (int i = 0; i < kAttaches; ++i) {
            db::Transaction tx(side.c);
            tx.begin();
            db::Statement st(tx, StartRowsBlockSql());
            tx.rollback();
        }
        std::printf("  server CPU of a preparation of the start's block of rows (%zu tasks) alone: %.2f ms\n",
                    kTasksPerBlock, (CpuSeconds(pid) - cpu1) / kAttaches * 1e3);
    }
    std::fprintf(stderr, "starting %d + %d stations...\n", b.count, b.count);
    product.stations = b.Launch(DM_STATION_EXE, programme, "station", b.count, product.resPath);
    floor.stations = b.Launch(DM_FLOOR_STATION_EXE, programme, "floor", b.count, floor.resPath);
    RunRooms(product, floor, b.moves, base, tasks > 14);

    Outcome o;
    o.tasks = tasks;
    const int pf = Finished(product, b.count), ff = Finished(floor, b.count);
    o.differing = SessionsDiffering(product, floor);
    o.finished = pf;
    std::printf("  sessions of the floor room that differ from the product room's: %d of %d\n", o.differing,
                b.count);
    if (ff != b.count) std::printf("  the floor room finished %d/%d\n", ff, b.count);
    product.stations.clear();
    floor.stations.clear();

    std::printf("  %-7s %9s %9s %9s %9s %9s %9s %6s  %-17s %-17s\n", "phase", "prod p50", "prod p99",
                "floor p50", "floor p99", "prod CPU", "floor CPU", "ratio", "prod prep/ex/com",
                "floor prep/ex/com");
    for (const char* ph : {"signin", "start", "move", "end"}) {
        const auto& pt = product.fig.times[ph];
        const auto& ft = floor.fig.times[ph];
        // Server CPU per station and phase (a move: per station and move).
        const double pc = product.serverCpu[ph] / (b.count * std::max(1, product.runs[ph])) * 1e3;
        const double fc = floor.serverCpu[ph] / (b.count * std::max(1, floor.runs[ph])) * 1e3;
        o.cpuRatio[ph] = fc > 0 ? pc / fc : 0;
        std::printf("  %-7s %9.2f %9.2f %9.2f %9.2f %9.3f %9.3f %6.2f  %-17s %-17s\n", ph,
                    station::Quantile(pt, 0.5) * 1e3, station::Quantile(pt, 0.99) * 1e3,
                    station::Quantile(ft, 0.5) * 1e3, station::Quantile(ft, 0.99) * 1e3, pc, fc,
                    o.cpuRatio[ph], Statements(product.fig, ph).c_str(), Statements(floor.fig, ph).c_str());
    }
    std::printf(
        "  (times in ms: a station's phase as it saw it; CPU: the server's ms per station and phase, a "
        "move per move; prep/ex/com: statements prepared and executed, transactions committed per "
        "station and phase)\n");
    o.startP99 = station::Quantile(product.fig.times["start"], 0.99);
    o.floorStartP99 = station::Quantile(floor.fig.times["start"], 0.99);
    o.moveP99 = station::Quantile(product.fig.times["move"], 0.99);
    o.floorMoveP99 = station::Quantile(floor.fig.times["move"], 0.99);
    return o;
}

int RunBench(bool check) {
    const int count = check ? 3 : EnvInt("DM_ROOM_STATIONS", 116);
    const int moves = check ? 3 : EnvInt("DM_ROOM_MOVES", 20);
    gFirstAlone = !check && EnvInt("DM_ROOM_FIRST_ALONE", 0) == 1;
    gLockPrint = !check && EnvInt("DM_ROOM_LOCK_PRINT", 0) == 1;
    std::vector<int> programmes{kDemoTasks, kLargeTasks};
    if (check || EnvInt("DM_ROOM_TASKS", 0) == kDemoTasks) programmes = {kDemoTasks};
    if (EnvInt("DM_ROOM_TASKS", 0) == kLargeTasks) programmes = {kLargeTasks};
    const char* dir = std::getenv("DM_ROOM_DIR");
    std::string templ = std::string(dir && *dir ? dir : "/var/tmp") + "/dmroom-XXXXXX";
    if (!::mkdtemp(templ.data())) throw std::runtime_error("cannot create a folder under " + templ);
    const fs::path root = templ;
    struct Removal {  // the rooms' files go however the run ends
        fs::path dir;
        ~Removal() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } removal{root};
    db::PrepareEngineEnvironment((root / "lock").string());
    std::string why;
    bool missing = false;
    test::FbServer* server = test::FbServer::Shared(&why, &missing);
    if (!server && missing) {
        std::printf("skipped: no Firebird server: %s\n", why.c_str());
        return kSkipped;
    }
    if (!server) throw std::runtime_error("no Firebird server: " + why);
    Bench b{*server, root.string(), count, moves};
    gServerRoot = fs::path(server->configPath()).parent_path().string();
    gLockDir = gServerRoot + "/lock";
    std::printf(
        "rooms of the product's stations (dmstation) and of a minimal client's (room_floor_station) "
        "on one private server, phase by phase side by side\n");
    std::vector<Outcome> out;
    for (int tasks : programmes) out.push_back(RunProgramme(b, tasks));

    bool ok = true;
    for (const Outcome& o : out) ok = ok && o.finished == count && o.differing == 0;
    if (check) {
        std::printf("the floor room leaves the product room's rows: %s\n", ok ? "yes" : "no");
        return ok ? 0 : 1;
    }
    std::printf(
        "room_server_cpu_ratio_<phase>: the server's CPU per station and phase (a move: per move) of "
        "the product's room against the minimal client's, the worse of the programmes\n");
    for (const char* ph : {"signin", "start", "move", "end"}) {
        double worst = 0;
        for (const Outcome& o : out) {
            std::printf("room_server_cpu_ratio_%s_%d=%.2f\n", ph, o.tasks, o.cpuRatio.at(ph));
            worst = std::max(worst, o.cpuRatio.at(ph));
        }
        std::printf("room_server_cpu_ratio_%s=%.2f\n", ph, worst);
    }
    if (out.size() == 2)
        std::printf(
            "room_start256_p99_ratio=%.2f  (the product's %d-task start p99 %.1f ms against its %d-task "
            "start p99 %.1f ms, rooms of %d)\n",
            out[1].startP99 / out[0].startP99, out[1].tasks, out[1].startP99 * 1e3, out[0].tasks,
            out[0].startP99 * 1e3, count);
    if (out.size() == 2)
        std::printf("  for reference, the floor room's: %.2f (%.1f ms against %.1f ms)\n",
                    out[1].floorStartP99 / out[0].floorStartP99, out[1].floorStartP99 * 1e3,
                    out[0].floorStartP99 * 1e3);
    double worstMove = 0;
    for (const Outcome& o : out) {
        const double r = o.moveP99 / o.floorMoveP99;
        std::printf(
            "room_move_p99_ratio_%d=%.2f  (the product room's move p99 %.1f ms against the floor room's "
            "%.1f ms, display reads included)\n",
            o.tasks, r, o.moveP99 * 1e3, o.floorMoveP99 * 1e3);
        worstMove = std::max(worstMove, r);
    }
    std::printf("room_move_p99_ratio=%.2f\n", worstMove);
    int worstFinished = count;
    for (const Outcome& o : out) {
        std::printf("room_finished_%d=%d/%d\n", o.tasks, o.finished, count);
        worstFinished = std::min(worstFinished, o.finished);
    }
    std::printf("room_finished=%d/%d\n", worstFinished, count);
    return ok ? 0 : 1;
}
}  // namespace
}  // namespace dm

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        return dm::RunBench(argc > 1 && std::string(argv[1]) == "--check");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "room_bench: %s\n", e.what());
        return 1;
    }
}
