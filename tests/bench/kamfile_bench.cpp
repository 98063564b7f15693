// The cost of reading the task database through the span decryption, against a plain copy.
//
// Cold: every row and blob of every table, on a fresh attachment each time (the last detach drops
// the engine's page cache; the system's file cache is warm for both files). Warm: the same 100 task
// displays repeated on one attachment, opened as the client opens the task database (the engine's own
// page cache, read-committed reads, statements prepared once). Blowfish throughput is measured in the same
// run on page-sized runs, so that the cold overhead can be set against its floor: bytes decrypted /
// throughput.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "Kit.h"
#include "content/APIinterception.h"
#include "content/KamFile.h"
#include "db/Database.h"
#include "db/EngineHook.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr unsigned long long kGrowTo = 32ull * 1024 * 1024;
constexpr int kColdRounds = 9;
constexpr int kWarmRepeats = 10;
constexpr int kWarmTrials = 16;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Every attachment of the benchmark is the client's attachment of the task database.
void Attach(dm::db::Connection& c, const std::string& path) {
    c.attach(dm::db::PrepareTaskConnection(c, path, "masterkey"));
}

std::int64_t PageBuffers(dm::db::Connection& c) {
    dm::db::Transaction tx(c);
    tx.begin();
    const std::int64_t n =
        dm::db::Query(tx, "select mon$page_buffers as n from mon$database").at(0).int64("n");
    tx.commit();
    return n;
}

// Every column of every row of every user table; returns the bytes seen (a check that both match).
unsigned long long FullRead(const std::string& path) {
    dm::db::Connection c;
    Attach(c, path);
    unsigned long long bytes = 0;
    std::vector<std::string> tables = c.tables();
    std::sort(tables.begin(), tables.end());
    dm::db::Transaction tx(c);
    tx.begin();
    for (const std::string& t : tables)
        for (const dm::db::Row& r : dm::db::Query(tx, "select * from " + t))
            for (const auto& col : r.cols) bytes += col.s.size() + 8;
    tx.commit();
    c.detach();
    return bytes;
}

std::vector<int> TaskIds(const std::string& path) {
    dm::db::Connection c;
    Attach(c, path);
    dm::db::Transaction tx(c);
    tx.begin();
    std::vector<int> all;
    for (const dm::db::Row& r : dm::db::Query(tx, "select id from t_tasks order by id"))
        all.push_back(r.int32("id"));
    tx.commit();
    std::vector<int> pick;
    for (int i = 0; i < 100 && !all.empty(); ++i)
        pick.push_back(all[(all.size() * static_cast<std::size_t>(i)) / 100]);
    return pick;
}

// One task display: the variant's content and pictures, then its answer options.
unsigned long long ShowTask(dm::db::Connection& c, int id) {
    dm::db::Transaction tx(c);
    tx.begin();
    unsigned long long bytes = 0;
    {
        dm::db::Statement s(tx,
                            "select tsetid, NTrueAnsw, HtmlContCmpr, HtmlImgCont from t_tasks where id = ?",
                            dm::db::Prep::Cached);
        s.bindInt(0, id);
        if (auto r = s.first()) bytes += r->blob("HtmlContCmpr").size() + r->blob("HtmlImgCont").size();
    }
    {
        dm::db::Statement s(
            tx, "select id, TrueFlg, HtmlContCmpr, HtmlImgCont from t_answers where taskid = ? order by id",
            dm::db::Prep::Cached);
        s.bindInt(0, id);
        for (const dm::db::Row& r : s.query())
            bytes += r.blob("HtmlContCmpr").size() + r.blob("HtmlImgCont").size();
    }
    tx.commit();
    return bytes;
}

// Warm time of each file: both attachments stay open with their caches filled; trials alternate in
// both orders and the best of each side counts (the machine may be busy with other work).
std::pair<double, double> WarmTimes(const std::string& plainPath, const std::string& kamPath,
                                    const std::vector<int>& ids) {
    dm::db::Connection plain, kam;
    Attach(plain, plainPath);
    Attach(kam, kamPath);
    std::printf("warm: page cache of %lld pages on both attachments\n",
                static_cast<long long>(PageBuffers(kam)));
    for (int id : ids) {
        ShowTask(plain, id);
        ShowTask(kam, id);
    }
    const std::uint64_t readsBefore = dm::KamStats().trackedReads;
    auto trial = [&](dm::db::Connection& c) {
        const auto t0 = Clock::now();
        for (int k = 0; k < kWarmRepeats; ++k)
            for (int id : ids) ShowTask(c, id);
        return Seconds(Clock::now() - t0);
    };
    double bestPlain = 1e9, bestKam = 1e9;
    for (int t = 0; t < kWarmTrials; ++t) {
        if (t % 2 == 0) {
            bestPlain = std::min(bestPlain, trial(plain));
            bestKam = std::min(bestKam, trial(kam));
        } else {
            bestKam = std::min(bestKam, trial(kam));
            bestPlain = std::min(bestPlain, trial(plain));
        }
    }
    const std::uint64_t reads = dm::KamStats().trackedReads - readsBefore;
    std::printf("warm: %llu reads of the encrypted file after the first pass\n",
                static_cast<unsigned long long>(reads));
    plain.detach();
    kam.detach();
    return {bestPlain, bestKam};
}

// Bytes per second of the page decryption itself (4,096-byte runs, a fresh chain value each).
double BlowfishThroughput() {
    std::vector<std::uint8_t> buf(64 * 1024 * 1024, 0x5A);
    const std::uint8_t prev[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    double best = 0;
    for (int round = 0; round < 5; ++round) {
        const auto t0 = Clock::now();
        for (std::size_t off = 0; off < buf.size(); off += 4096)
            dm::DecryptKamRun(buf.data() + off, 4096, prev);
        best = std::max(best, static_cast<double>(buf.size()) / Seconds(Clock::now() - t0));
    }
    return best;
}

int Run() {
    char templ[] = "/tmp/dmbench-XXXXXX";
    if (!::mkdtemp(templ)) throw std::runtime_error("cannot create a temp folder");
    const fs::path root = templ;
    struct Cleanup {
        fs::path p;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(p, ec);
        }
    } cleanup{root};
    dm::db::PrepareEngineEnvironment((root / "lock").string());

    std::string error;
    if (!dm::InstallKamFileHook(&error)) throw std::runtime_error("hook: " + error);
    const std::string pageKey = kamkit::DemoPageKey();
    if (!dm::SetKamPageKey(pageKey)) throw std::runtime_error("unusable page key");

    kamkit::KitOptions o;
    o.sourceDir = std::string(DM_SOURCE_DIR) + "/demo/control";
    o.outDir = (root / "prog").string();
    o.encryptBase = false;
    o.pageKey = pageKey;
    o.growToBytes = kGrowTo;
    std::fprintf(stderr, "building the task database (%llu MB)...\n", kGrowTo >> 20);
    if (!kamkit::BuildProgramDir(o, &error)) throw std::runtime_error("kit: " + error);
    const std::string kam = (root / "prog" / "KamBase" / "base.kam").string();
    const std::string plain = (root / "plain" / "task.fdb").string();
    fs::create_directories(root / "plain");
    fs::copy_file(kam, plain);
    if (!dm::EncryptKamFile(kam, pageKey, &error)) throw std::runtime_error("encrypt: " + error);
    const auto size = fs::file_size(kam);
    std::printf("database: %.1f MB\n", static_cast<double>(size) / 1048576.0);

    // Cold full reads, alternating.
    FullRead(plain);
    FullRead(kam);
    std::vector<double> coldPlain, coldKam;
    unsigned long long decrypted = 0, extra = 0, reads = 0;
    for (int r = 0; r < kColdRounds; ++r) {
        unsigned long long a = 0, b = 0;
        auto plainRound = [&] {
            const auto t0 = Clock::now();
            a = FullRead(plain);
            coldPlain.push_back(Seconds(Clock::now() - t0));
        };
        auto kamRound = [&] {
            const dm::KamReadStats before = dm::KamStats();
            const auto t0 = Clock::now();
            b = FullRead(kam);
            coldKam.push_back(Seconds(Clock::now() - t0));
            decrypted += dm::KamStats().bytesDecrypted - before.bytesDecrypted;
            extra += dm::KamStats().extraReads - before.extraReads;
            reads += dm::KamStats().trackedReads - before.trackedReads;
        };
        if (r % 2 == 0) {
            plainRound();
            kamRound();
        } else {
            kamRound();
            plainRound();
        }
        if (a != b) throw std::runtime_error("the encrypted copy reads differently");
    }
    const double bytesPerRead = static_cast<double>(decrypted) / kColdRounds;
    const double tPlain = *std::min_element(coldPlain.begin(), coldPlain.end());
    const double tKam = *std::min_element(coldKam.begin(), coldKam.end());
    const double bf = BlowfishThroughput();
    const double floor = bytesPerRead / bf;
    std::printf("cold (best of %d) plain %.3f s, encrypted %.3f s, decrypted %.1f MB per read\n", kColdRounds,
                tPlain, tKam, bytesPerRead / 1048576.0);
    std::printf("per full read: %llu reads of the encrypted file, %llu extra reads of chain bytes\n",
                reads / kColdRounds, extra / kColdRounds);
    std::printf("blowfish %.1f MB/s, floor %.3f s\n", bf / 1048576.0, floor);

    const std::vector<int> ids = TaskIds(plain);
    const auto [wPlain, wKam] = WarmTimes(plain, kam, ids);
    std::printf("warm %zu displays x %d: plain %.4f s, encrypted %.4f s\n", ids.size(), kWarmRepeats, wPlain,
                wKam);

    std::printf("cold_ratio=%.3f\n", tKam / tPlain);
    std::printf("cold_overhead_vs_floor=%.3f\n", (tKam - tPlain) / floor);
    std::printf("warm_ratio=%.3f\n", wKam / wPlain);
    return 0;
}

}  // namespace

int main() {
    try {
        return Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kamfile_bench: %s\n", e.what());
        return 1;
    }
}
