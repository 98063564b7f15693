// What one station costs the server per phase: headless stations of a kit-made programme run one
// after another in this process against the private server on loopback, every phase of all of them
// in one batch (sign-in, start, each move, end), the server's CPU read around each batch. Beside it
// the statements each phase prepared, executed and committed on both connections, and the bare
// attach of the results database (the sign-in's own attach, nothing run on it).
//   station_cost [stations (default 30)] [moves (default 10)]
// With DM_COST_MARK set, a line "mark <phase>" goes to the error output before each batch and
// "mark done" after it, to split a trace of the process (strace -f -e trace=sendto,recvfrom,write).
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "DbTestEnv.h"
#include "FbServer.h"
#include "ProcCpu.h"
#include "Room.h"
#include "Station.h"
#include "app/Startup.h"
#include "content/CryptUnit.h"
#include "db/Database.h"
#include "results/Completion.h"
#include "screen/RunningTest.h"
#include "signin/SignIn.h"
#include "signin/SignInEnv.h"

namespace fs = std::filesystem;

namespace dm {
namespace {

using bench::CpuSeconds;

// One station, as dmstation runs it, with its connections' counters in reach.
struct Probe {
    std::string dir;
    TSessionContext ctx;
    EventLog log;
    RecordingSink sink;
    db::Connection taskDb, resDb;
    station::CountingSleeper sleeper{false};
    TServices services{ctx, taskDb, resDb, &log, &sink, &sleeper, {}};
    TRunningTest running{services};
    int moves = 0;

    explicit Probe(std::string d) : dir(std::move(d)) {}
    ~Probe() {
        resDb.detach();
        taskDb.detach();
    }
    std::uint64_t prepared() const { return taskDb.preparations() + resDb.preparations(); }
    std::uint64_t executed() const { return taskDb.executions() + resDb.executions(); }
    std::uint64_t committed() const { return taskDb.commits() + resDb.commits(); }
    bool startup() { return RunStartup(dir, {}, ctx, log, sink, taskDb); }
    bool signIn(int k) {
        TSignIn s{SignInEnv(services)};
        return s.EnterNext(QString::fromStdString(station::RoomLogin(k)),
                           QString::fromStdString(station::RoomPassword(k))) == TEnterOutcome::Accepted;
    }
    bool start() { return running.Start() && running.model().TaskCount() > 0; }
    bool move() {
        TTestModel& m = running.model();
        const auto slot = static_cast<std::size_t>(m.CurrentSlot());
        station::SetAnswer(m, slot, moves++);
        if (m.TaskTypes[slot] != kTaskTypedUnrecorded) m.TaskVariants[slot].Answered = 1;
        ctx.Run.AnswerChanged = true;
        ctx.Run.ElapsedTicks = 3;
        return running.MoveTo((m.CurrentPos + 1) % static_cast<std::int32_t>(m.TaskCount()));
    }
    bool end() {
        bool closed = false;
        running.view.results = [&](const TTestModel&, const std::string&) {
            return closed = CloseSession(services);
        };
        running.End();
        running.view.results = nullptr;
        return closed;
    }
};

struct Batch {
    double cpu = 0;
    std::uint64_t prepared = 0, executed = 0, committed = 0;
    int runs = 0;
};

void Print(const char* what, const Batch& b) {
    const double n = b.runs > 0 ? b.runs : 1;
    std::printf("%-8s runs %5d  server CPU %7.3f ms/run  prepared %6.2f  executed %6.2f  commits %5.2f\n",
                what, b.runs, b.cpu * 1e3 / n, static_cast<double>(b.prepared) / n,
                static_cast<double>(b.executed) / n, static_cast<double>(b.committed) / n);
}

int Run(int count, int moves) {
    std::string templ = "/tmp/dmcost-XXXXXX";
    if (!::mkdtemp(templ.data())) throw std::runtime_error("no temp folder");
    const fs::path root = templ;
    db::PrepareEngineEnvironment((root / "lock").string());
    // DM_COST_PLAIN: a server of its own that does not encrypt the wire, so that a trace reads the ops.
    std::unique_ptr<test::FbServer> plain;
    if (std::getenv("DM_COST_PLAIN")) plain = std::make_unique<test::FbServer>("", "WireCrypt = Disabled\n");
    std::string why;
    test::FbServer* server = plain ? plain.get() : test::FbServer::Shared(&why);
    if (!server) throw std::runtime_error("no server: " + why);
    const std::string programme = station::BuildRoomProgramme(root.string(), count);
    const std::string resPath = server->dataDir() + "/cost.res";
    if (!CreateBlankResBase(programme + "/dalmirot.bin", resPath)) throw std::runtime_error("no blank");
    // Both databases held open meanwhile, as in a room.
    test::SideDb side(server->prefix() + resPath, server->password());
    test::SideDb sideKam(server->prefix() + programme + "/KamBase/base.kam", server->password());
    const station::ServerPlace place{server->host(), server->password(), programme + "/KamBase/base.kam",
                                     resPath};
    pid_t spid = server->pid();
    const bool mark = std::getenv("DM_COST_MARK") != nullptr;

    // DM_COST_SQL: a file of "res|kam <statement>" lines; each run 100 times on one connection to its
    // database, prepared afresh each time and prepared once, the server's CPU per run of each.
    if (const char* sqlFile = std::getenv("DM_COST_SQL")) {
        std::ifstream in(sqlFile);
        std::string line;
        db::Connection res, kam;
        db::ConnectParams cp;
        cp.password = server->password();
        cp.database = server->prefix() + resPath;
        res.attach(cp);
        cp.database = server->prefix() + programme + "/KamBase/base.kam";
        kam.attach(cp);
        while (std::getline(in, line)) {
            if (line.size() < 5) continue;
            db::Connection& c = line.compare(0, 3, "res") == 0 ? res : kam;
            const std::string sql = line.substr(4);
            double cost[3];
            for (int mode = 0; mode < 3; ++mode) {
                const double t0 = CpuSeconds(spid);
                for (int i = 0; i < 100; ++i) {
                    db::Transaction tx(c);
                    tx.begin();
                    try {
                        if (mode < 2)
                            db::Statement(tx, sql, mode == 0 ? db::Prep::Fresh : db::Prep::Cached).query();
                    } catch (const db::DbError&) {
                    }
                    tx.commit();
                }
                cost[mode] = (CpuSeconds(spid) - t0) * 10;  // ms per run
            }
            std::printf("fresh %6.3f cached %6.3f (tx alone %6.3f) ms: %s\n", cost[0], cost[1], cost[2],
                        sql.substr(0, 110).c_str());
        }
        res.detach();
        kam.detach();
        return 0;
    }
    std::vector<std::unique_ptr<Probe>> probes;
    for (int i = 1; i <= count; ++i) {
        const std::string folder = (root / ("st-" + std::to_string(i))).string();
        station::MakeStationDir(programme, folder, place);
        probes.push_back(std::make_unique<Probe>(folder));
    }
    auto batch = [&](const char* what, const std::function<bool(Probe&, int)>& step) {
        Batch b;
        if (mark) std::fprintf(stderr, "mark %s\n", what);
        std::uint64_t p0 = 0, e0 = 0, c0 = 0;
        for (auto& p : probes) p0 += p->prepared(), e0 += p->executed(), c0 += p->committed();
        const double cpu0 = CpuSeconds(spid);
        for (std::size_t i = 0; i < probes.size(); ++i)
            if (!step(*probes[i], static_cast<int>(i) + 1))
                throw std::runtime_error(std::string(what) + " failed on station " + std::to_string(i + 1) +
                                         (probes[i]->sink.entries.empty()
                                              ? std::string()
                                              : ": " + probes[i]->sink.entries.back().text.toStdString()));
        b.cpu = CpuSeconds(spid) - cpu0;
        if (mark) std::fprintf(stderr, "mark done\n");
        for (auto& p : probes)
            b.prepared += p->prepared(), b.executed += p->executed(), b.committed += p->committed();
        b.prepared -= p0, b.executed -= e0, b.committed -= c0;
        b.runs = static_cast<int>(probes.size());
        return b;
    };
    std::printf("%d stations one after another, %d moves each, server pid %d\n", count, moves, spid);
    Print("startup", batch("startup", [](Probe& p, int) { return p.startup(); }));
    // The bare attach and detach of the results database, as the sign-in's attach makes it.
    {
        Batch b;
        const double cpu0 = CpuSeconds(spid);
        for (int i = 0; i < count; ++i) {
            db::Connection c;
            db::ConnectParams cp;
            cp.database = server->prefix() + resPath;
            cp.password = server->password();
            cp.noDbTriggers = true;
            c.attach(cp);
            c.detach();
        }
        b.cpu = CpuSeconds(spid) - cpu0;
        b.runs = count;
        Print("attach", b);
    }
    Print("signin", batch("signin", [](Probe& p, int k) { return p.signIn(k); }));
    Print("start", batch("start", [](Probe& p, int) { return p.start(); }));
    Batch all;
    for (int m = 0; m < moves; ++m) {
        const Batch b = batch("move", [](Probe& p, int) { return p.move(); });
        all.cpu += b.cpu, all.prepared += b.prepared, all.executed += b.executed,
            all.committed += b.committed;
        all.runs += b.runs;
    }
    Print("move", all);
    Print("end", batch("end", [](Probe& p, int) { return p.end(); }));
    probes.clear();
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}

}  // namespace
}  // namespace dm

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        return dm::Run(argc > 1 ? std::atoi(argv[1]) : 30, argc > 2 ? std::atoi(argv[2]) : 10);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "station_cost: %s\n", e.what());
        return 1;
    }
}
