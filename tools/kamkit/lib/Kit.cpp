#include "Kit.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

#include "Materials.h"
#include "RandomBytes.h"
#include "TaskDatabase.h"
#include "content/CryptUnit.h"
#include "content/KamFile.h"
#include "db/Database.h"
#include "db/Schema.h"

namespace fs = std::filesystem;

namespace kamkit {
namespace {

using Fail = std::runtime_error;

// The engine takes its lock folder from the environment once per process; a caller that has
// prepared it already (the command line, a test) keeps its folder.
void EnsureEngineEnvironment() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (std::getenv("FIREBIRD_LOCK")) return;
        const fs::path dir = fs::temp_directory_path() / ("kamkit-fblock-" + std::to_string(::getuid()));
        dm::db::PrepareEngineEnvironment(dir.string());
    });
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw Fail("cannot read " + p.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out) throw Fail("cannot write " + p.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw Fail("cannot write " + p.string());
}

// The blank results database: created in a temporary file, read back whole, removed.
std::string BlankResultsImage(const fs::path& scratch, const std::string& password) {
    fs::remove(scratch);
    {
        dm::db::Connection c;
        dm::db::ConnectParams p;
        p.database = scratch.string();
        p.password = password;
        c.create(p, "WIN1251");
        for (const std::string& sql : dm::db::ResultsDatabaseDdl()) c.executeImmediate(sql);
        for (const std::string& sql : dm::db::BlankResultsDatabaseRows()) c.executeImmediate(sql);
        c.detach();
    }
    std::string bytes = ReadFile(scratch);
    fs::remove(scratch);
    return bytes;
}

// Windows-1251 text with CR LF line ends. The task database stays at its default place.
std::string ConfigText(const std::string& password) {
    return "[SERVER]\r\nhost=\r\npassword=" + password +
           "\r\n\r\n[KAMDATABASE]\r\n\r\n[RESDATABASE]\r\nname=\r\n\r\n[OPTIONS]\r\nneedlog=yes\r\n";
}

// Zero bytes after the last page up to a whole number of cipher blocks: the reader decrypts whole
// blocks only, so without this the last pages would be shipped in clear. The engine ignores the
// tail beyond its pages.
void PadToWholeBlocks(const fs::path& p) {
    const std::uintmax_t size = fs::file_size(p);
    const std::uintmax_t rest = size % dm::kKamBlockSize;
    if (rest != 0) fs::resize_file(p, size + (dm::kKamBlockSize - rest));
}

// A program directory without a trailing separator, so that its sibling folder is named after it.
fs::path Normal(const std::string& dir) {
    fs::path p = fs::absolute(dir).lexically_normal();
    if (p.filename().empty()) p = p.parent_path();
    return p;
}

bool Inside(const fs::path& p, const fs::path& root) {
    const auto [r, _] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
    return r == root.end();
}

fs::path AnswerKeyFolder(const KitOptions& o, const fs::path& out) {
    const fs::path dir =
        o.answerKeyDir.empty() ? fs::path(DefaultAnswerKeyDir(out.string())) : Normal(o.answerKeyDir);
    if (Inside(fs::weakly_canonical(dir), fs::weakly_canonical(out)))
        throw Fail("the answer key cannot go into the program directory " + out.string());
    return dir;
}

fs::path ScratchPath(const fs::path& outDir) {
    static std::atomic<int> n{0};
    return outDir / (".kamkit-blank-" + std::to_string(::getpid()) + "-" + std::to_string(++n) + ".fdb");
}

}  // namespace

std::string DemoPageKey() { return "DemoPageKey:k2W9-x7Qa"; }

std::string RandomPageKey() { return RandomBytes(32); }

std::string DefaultAnswerKeyDir(const std::string& outDir) {
    const fs::path out = Normal(outDir);
    return (out.parent_path() / (out.filename().string() + "-answer-key")).string();
}

bool BuildProgramDir(const KitOptions& o, std::string* error) {
    try {
        if (o.sourceDir.empty()) throw Fail("no materials folder given");
        if (o.outDir.empty()) throw Fail("no program directory given");
        const std::string pageKey = o.pageKey.empty() ? RandomPageKey() : o.pageKey;
        if (!dm::IsUsableBlowfishKey(pageKey.size())) throw Fail("the page key must be 1 to 56 bytes long");
        if (o.enginePassword.find_first_of("\r\n") != std::string::npos)
            throw Fail("the engine password cannot hold a line break");

        Materials m;
        std::string why;
        if (!LoadMaterials(o.sourceDir, &m, &why)) throw Fail(why);

        const fs::path out = Normal(o.outDir);
        const fs::path answerKey = AnswerKeyFolder(o, out);
        fs::create_directories(out);
        for (const char* sub : {"ResBase", "Logs", "KamBase"}) fs::create_directories(out / sub);
        const fs::path kam = out / "KamBase" / "base.kam";
        for (const fs::path& p : {kam, out / "dalmirot.bin", out / "DMconfig.ini"}) fs::remove(p);

        EnsureEngineEnvironment();
        const std::string blank = BlankResultsImage(ScratchPath(out), o.enginePassword);
        if (!dm::WriteKeyFile((out / "dalmirot.bin").string(), blank, pageKey))
            throw Fail("cannot write " + (out / "dalmirot.bin").string());

        // The database is built under another name and renamed when finished, so that a half-made
        // file never carries the task database's name.
        const fs::path work = out / "KamBase" / "base.kam.build";
        fs::remove(work);
        const std::vector<int> correct = WriteTaskDatabase(work.string(), m, o);
        WriteAnswerKey(work.string(), correct, answerKey.string(), o.enginePassword);
        MarkReadOnly(work.string(), o.enginePassword);
        PadToWholeBlocks(work);
        if (o.encryptBase) {
            std::string err;
            if (!dm::EncryptKamFile(work.string(), pageKey, &err))
                throw Fail("cannot encrypt base.kam: " + err);
        }
        fs::rename(work, kam);
        WriteFile(out / "DMconfig.ini", ConfigText(o.enginePassword));
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

}  // namespace kamkit
