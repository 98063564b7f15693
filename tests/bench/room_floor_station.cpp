// A minimal client's station of a testing room, for the room benchmark: the product's start-up, then
// every phase with the fewest statements that give the same rows and read the same values.
//   room_floor_station <program folder> [--real-pauses | --quick-retries]
// Lines and replies as dmstation's: signin <login> <password> | start <model file> | move | end |
// expect. The start takes the test drawn by a product station (its "model" file), so that both write
// the same rows; the draw itself is the client's work, not the server's.
//   sign-in: the student's row in one read; the results file attached; one statement (stamp, earlier
//            session, group row), one commit (RoomFloors).
//   start:   FloorStart (three reads, the rows in blocks, one commit); the first task's display reads.
//   move:    the save with the session check and the renewal of its check value in one statement and
//            one commit (FloorSave); the next task's display reads in one statement, kept for revisits
//            as the product keeps them in server mode.
//   end:     FloorEnd with the time of the task shown, one statement, one commit.
#include <QCoreApplication>
#include <QDateTime>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "BenchFloors.h"
#include "RoomFloors.h"
#include "Station.h"
#include "app/Startup.h"
#include "common/EventLog.h"
#include "common/MessageSink.h"
#include "common/SessionContext.h"
#include "db/Database.h"

namespace dm {
namespace {

// The check value the floor's start writes into the session row.
constexpr std::int32_t kStartCheckValue = 12345;

class FloorStation {
  public:
    explicit FloorStation(std::string dir) : dir_(std::move(dir)), rng_(std::random_device{}()) {}
    ~FloorStation() {
        resDb_.detach();
        taskDb_.detach();
    }

    station::PhaseReport Startup() {
        return Timed([&] { return RunStartup(dir_, {}, ctx_, log_, sink_, taskDb_); });
    }
    station::PhaseReport SignIn(const std::string& login, const std::string& password) {
        return Timed([&] {
            const bench::FloorSignInResult r = bench::FloorSignIn(ctx_, login, password, taskDb_, resDb_);
            groupExists_ = r.groupExists;
            return r.accepted;
        });
    }
    station::PhaseReport Start(const std::string& modelFile) {
        std::ifstream f(modelFile, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        m_ = station::ReadModelText(text);
        return Timed([&] {
            ctx_.ResFioId = static_cast<std::int32_t>(
                bench::FloorStart(ctx_, m_, taskDb_, resDb_, &m_.ResultIds, !groupExists_));
            ctx_.SessionCheckValue = kStartCheckValue;
            m_.CurrentPos = 0;
            read(m_.CurrentSlot());
            return true;
        });
    }
    station::PhaseReport Move() {
        const auto slot = static_cast<std::size_t>(m_.CurrentSlot());
        int saves = 0;  // as the product's station: each save gives the slot the other value
        for (const auto& e : expected_) saves += e.first == m_.TaskVariants[slot].TaskId ? 1 : 0;
        station::SetAnswer(m_, slot, saves);
        if (m_.TaskTypes[slot] != kTaskTypedUnrecorded) m_.TaskVariants[slot].Answered = 1;
        ctx_.Run.AnswerChanged = true;
        ctx_.Run.ElapsedTicks = 3;
        const auto next = (m_.CurrentPos + 1) % static_cast<std::int32_t>(m_.TaskCount());
        station::PhaseReport r = Timed([&] {
            bench::SavePlan p = bench::PlanSave(ctx_, m_, QDateTime::currentDateTime());
            p.renewTo = NewCheckValue();
            bench::FloorSave(ctx_, p, resDb_);
            ctx_.SessionCheckValue = p.renewTo;
            m_.TaskVariants[slot].SolTime = p.solTime;
            ctx_.Run.AnswerChanged = false;
            ctx_.Run.ElapsedTicks = 0;
            m_.CurrentPos = next;
            read(m_.CurrentSlot());
            return true;
        });
        if (r.ok) expected_.emplace_back(m_.TaskVariants[slot].TaskId, station::ExpectedRows(m_, slot));
        return r;
    }
    station::PhaseReport End() {
        station::PhaseReport r = Timed([&] {
            const QDateTime now = QDateTime::currentDateTime();
            const bench::SavePlan shown = bench::PlanSave(ctx_, m_, now);
            bench::FloorEnd(ctx_, resDb_, now, &shown);
            return true;
        });
        resDb_.detach();
        taskDb_.detach();
        return r;
    }
    std::int32_t FioId() const { return ctx_.ResFioId; }
    station::SavedRows Expected() const { return station::LastSaves(expected_); }

  private:
    station::PhaseReport Timed(const std::function<bool()>& phase) {
        return station::TimePhase(phase, taskDb_, resDb_, sink_, nullptr);
    }
    // The display's rows of the slot, read once.
    void read(int slot) {
        if (content_.count(slot)) return;
        const auto s = static_cast<std::size_t>(slot);
        content_[slot] =
            bench::FloorDisplayReads(taskDb_, m_.TaskVariants[s].TaskId, m_.TaskLinks[s].TSetGroupId != 0);
    }
    std::int32_t NewCheckValue() {
        std::uniform_int_distribution<std::int32_t> d(1, 2000000000);
        return d(rng_);
    }

    std::string dir_;
    TSessionContext ctx_;
    EventLog log_;
    RecordingSink sink_;
    db::Connection taskDb_;
    db::Connection resDb_;
    TTestModel m_;
    bool groupExists_ = false;
    std::map<int, std::vector<db::Row>> content_;
    std::vector<std::pair<std::int32_t, std::string>> expected_;
    std::mt19937 rng_;
};

int Run(const std::string& dir) {
    FloorStation station(dir);
    station::PrintReply("startup", station.Startup(), 0);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string what, a, b;
        in >> what >> a >> b;
        if (what == "signin") {
            const auto r = station.SignIn(a, b);
            station::PrintReply("signin", r, station.FioId());
        } else if (what == "start") {
            const auto r = station.Start(a);
            station::PrintReply("start", r, station.FioId());
        } else if (what == "move") {
            const auto r = station.Move();
            station::PrintReply("move", r, station.FioId());
        } else if (what == "end") {
            const auto r = station.End();
            station::PrintReply("end", r, station.FioId());
        } else if (what == "expect") {
            station::PrintExpected(station.Expected());
        } else {
            station::PhaseReport r;
            r.texts.push_back("unknown command: " + what);
            station::PrintReply("unknown", r, station.FioId());
        }
    }
    return 0;
}

}  // namespace
}  // namespace dm

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: room_floor_station <program folder> [--real-pauses|--quick-retries]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    return dm::Run(argv[1]);
}
