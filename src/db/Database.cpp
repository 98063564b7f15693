// Connections, transactions and the small helpers over them.
#include "db/Database.h"

#include <ibase.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "db/EngineLane.h"
#include "db/FbApi.h"
#include "db/Prepared.h"
#include "db/ServerWait.h"
#include "platform/ShutdownSignals.h"

using namespace Firebird;

namespace dm::db {

namespace fb {

IMaster* Master() {
    static IMaster* master = fb_get_master_interface();
    return master;
}

IUtil* Util() {
    static IUtil* util = Master()->getUtilInterface();
    return util;
}

// Text beyond the buffer is cut at 2047 bytes. Trailing line breaks and spaces are removed, and a
// status that leaves nothing still gives a non-empty message.
std::string FormatStatus(const IStatus* status) {
    char buf[2048];
    unsigned n = Util()->formatStatus(buf, sizeof buf - 1, const_cast<IStatus*>(status));
    n = std::min<unsigned>(n, sizeof buf - 1);
    std::string text(buf, n);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.empty()) text = "database error";
    return text;
}

// Turns the engine's exception into a DbError, so callers need not know Firebird's types.
void Rethrow(const FbException& e) { throw DbError(FormatStatus(e.getStatus())); }

}  // namespace fb

namespace {

// Set before each try to open a database and cleared by ShutdownEngine, so the engine is shut down
// only after such a try.
std::atomic<bool> engineStarted{false};
constexpr unsigned kEngineShutdownMs = 10000;

// Changes ASCII letters only, independent of the locale; other bytes stay as they are.
std::string Upper(std::string s) {
    for (char& ch : s)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return s;
}

// Firebird pads the names in its system tables with blanks to the column width.
std::string TrimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// The parameter block shared by attach and create.
IXpbBuilder* NewDpb(fb::Status& st, const ConnectParams& p) {
    IXpbBuilder* dpb = fb::Util()->getXpbBuilder(st.get(), IXpbBuilder::DPB, nullptr, 0);
    try {
        dpb->insertString(st.get(), isc_dpb_user_name, p.user.c_str());
        dpb->insertString(st.get(), isc_dpb_password, p.password.c_str());
        dpb->insertInt(st.get(), isc_dpb_sql_dialect, 3);
        if (!p.config.empty()) dpb->insertString(st.get(), isc_dpb_config, p.config.c_str());
        if (p.noDbTriggers) dpb->insertInt(st.get(), isc_dpb_no_db_triggers, 1);
    } catch (...) {
        // The caller never receives the builder when filling it fails, so it is disposed of here.
        // After success that duty passes to the caller.
        dpb->dispose();
        throw;
    }
    return dpb;
}

// Drops an attachment whatever state it is in.
void ForceClose(IAttachment* att) {
    if (!att) return;
    fb::Status st;
    try {
        att->detach(st.get());  // releases the interface on success
    } catch (const FbException&) {
        // A failed detach leaves the interface held, so it is released by hand.
        att->release();
    }
}

}  // namespace

// ---- Connection ----

struct Connection::FileIdentity {
    // Device and inode tell which file was opened, even if another one later takes the same path.
    // The size is the one at opening and serves as a lower bound.
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
};

namespace {

std::atomic<bool> gHoldSignals{false};

}  // namespace

Connection::Connection() : cache_(std::make_unique<fb::StatementCache>()) {}

// Transactions may outlive their connection. The detach rolls them back while the attachment is
// still there, and clearing linked_ keeps their destructors away from the destroyed open_ list.
Connection::~Connection() {
    detach();
    for (Transaction* t : open_) t->linked_ = false;
}

namespace {

// Attaches to or creates the database named by p; extra adds parameters for a creation.
IAttachment* OpenAttachment(const ConnectParams& p, bool create,
                            const std::function<void(fb::Status&, IXpbBuilder*)>& extra) {
    IAttachment* att = nullptr;
    // Set before the attempt, so that a failed opening is followed by the engine's shutdown as
    // well.
    engineStarted = true;
    fb::Guard([&] {
        fb::Status st;
        IXpbBuilder* dpb = NewDpb(st, p);
        // Stays null until the dispatcher is obtained, which tells the catch block whether there
        // is a provider to release.
        IProvider* prov = nullptr;
        try {
            if (extra) extra(st, dpb);
            prov = fb::Master()->getDispatcher();
            const unsigned len = dpb->getBufferLength(st.get());
            const unsigned char* buf = dpb->getBuffer(st.get());
            att = create ? prov->createDatabase(st.get(), p.database.c_str(), len, buf)
                         : prov->attachDatabase(st.get(), p.database.c_str(), len, buf);
        } catch (...) {
            if (prov) prov->release();
            dpb->dispose();
            throw;
        }
        prov->release();
        dpb->dispose();
    });
    return att;
}

}  // namespace

// The old attachment is closed first, so a failed attach leaves the connection closed rather than
// on the previous database.
void Connection::attach(const ConnectParams& p) {
    detach();
    att_ = OpenAttachment(p, false, nullptr);
    opened(p);
}

// A repeated call replaces the limits but keeps the existing lane.
void Connection::boundServerCalls(const ServerWait& w) {
    wait_ = std::make_unique<ServerWait>(w);
    if (!lane_) lane_ = std::make_unique<fb::Lane>();
}

// Needs boundServerCalls to have run before, since it uses both lane_ and wait_ unchecked.
void Connection::runOnLane(const std::function<void()>& job) const {
    lane_->run(job, *wait_, params_ ? params_->database : std::string());
}

// Opens the database again with the parameters saved by the last successful opening, which detach
// leaves in place. Transactions open at this point are rolled back by the detach and must be begun
// anew.
void Connection::reattach() {
    if (!canReattach()) throw DbError("database is not connected");
    const ConnectParams p = *params_;
    detach();
    fb::Call(*this, [&] { att_ = OpenAttachment(p, false, nullptr); });
    opened(p);
}

void Connection::create(const ConnectParams& p, const std::string& defaultCharset, int pageSize) {
    detach();
    att_ = OpenAttachment(p, true, [&](fb::Status& st, IXpbBuilder* dpb) {
        dpb->insertInt(st.get(), isc_dpb_page_size, pageSize);
        // An empty charset adds no parameter and leaves the choice to the engine.
        if (!defaultCharset.empty())
            dpb->insertString(st.get(), isc_dpb_set_db_charset, defaultCharset.c_str());
    });
    opened(p);
}

// Right after the engine opened the file: its identity, and the signals back from the client library.
void Connection::opened(const ConnectParams& p) {
    if (gHoldSignals.load()) platform::CatchShutdownSignals();
    server_ = !IsLocalDatabaseName(p.database);
    params_ = std::make_unique<ConnectParams>(p);
    // Without localFile no identity is recorded, and confirmFile then returns without checking.
    if (!p.localFile) return;
    struct stat sb {};
    if (::stat(p.database.c_str(), &sb) != 0) {
        // Saved at once, because the detach may change errno before the message is built.
        const int error = errno;
        // The engine did open the database, so it is closed again before the error leaves;
        // otherwise the connection would count as connected after a failed opening.
        detach();
        throw DbError("Файл базы данных недоступен: " + p.database + " (" + std::strerror(error) + ")");
    }
    file_ = std::make_unique<FileIdentity>(FileIdentity{p.database, sb.st_dev, sb.st_ino, sb.st_size});
}

// Compares the path's present state with the one recorded at opening and throws when the file is
// gone, unreachable, replaced or shortened. It does nothing for a closed connection or one without
// a recorded file.
void Connection::confirmFile() const {
    if (!file_ || !att_) return;
    const FileIdentity& f = *file_;
    struct stat sb {};
    if (::stat(f.path.c_str(), &sb) != 0) {
        const int error = errno;
        if (error == ENOENT) throw DbError("Файл базы данных удалён: " + f.path);
        throw DbError("Файл базы данных недоступен: " + f.path + " (" + std::strerror(error) + ")");
    }
    // A file renamed over the path has another inode even when its name and size are equal.
    if (sb.st_dev != f.dev || sb.st_ino != f.ino)
        throw DbError("На месте файла базы данных другой файл: " + f.path);
    // Growth is normal for a database in use, so only shrinking counts: with 8192 bytes at
    // opening, 12288 passes and 4096 throws.
    if (sb.st_size < f.size)
        throw DbError("Файл базы данных усечён: " + f.path + " (" + std::to_string(sb.st_size) +
                      " байт, при подключении " + std::to_string(f.size) + ")");
}

void Connection::detach() {
    file_.reset();
    // The rollbacks need the attachment, so they come before att_ is cleared. The transactions
    // stay in open_ and can begin again after a new attach.
    for (Transaction* t : open_) t->rollback();
    IAttachment* att = static_cast<IAttachment*>(att_);
    // Cleared before the engine is called, so connected() is already false whatever the closing
    // does.
    att_ = nullptr;
    if (!att) {
        cache_->dropAll();
        return;
    }
    fb::Call(*this, [&] {
        cache_->dropAll();  // before the attachment, so that no handle outlives it
        ForceClose(att);
    });
}

bool Connection::connected() const { return att_ != nullptr; }

std::size_t Connection::cachedStatements() const { return cache_->size(); }

// Asks the engine for one piece of database information as a round trip. Any failure closes the
// connection, so after false its open transactions are rolled back and a new attach is needed.
bool Connection::isAlive() {
    if (!att_) return false;
    try {
        fb::Status st;
        const unsigned char items[] = {isc_info_ods_version, isc_info_end};
        unsigned char buf[64] = {};
        fb::Call(*this, [&] { fb::Att(*this)->getInfo(st.get(), sizeof items, items, sizeof buf, buf); });
        // The engine puts the item's code before its value, so another first byte means that the
        // question was not answered.
        if (buf[0] != isc_info_ods_version) throw DbError("no database information");
        return true;
    } catch (...) {
        detach();
        return false;
    }
}

// Lists the user tables in a transaction of its own: views have a non-null rdb$view_blr, and
// coalesce treats a null system flag as 0. If the query throws, the transaction's destructor rolls
// back.
std::vector<std::string> Connection::tables() {
    Transaction tx(*this);
    tx.begin();
    std::vector<std::string> names;
    for (const Row& r : Query(tx,
                              "select rdb$relation_name from rdb$relations "
                              "where rdb$view_blr is null and coalesce(rdb$system_flag, 0) = 0"))
        names.push_back(TrimRight(r.cols.at(0).s));
    tx.commit();
    return names;
}

// Runs one statement without parameters or result in its own transaction, committed at once; other
// open transactions of the connection are not part of it.
void Connection::executeImmediate(const std::string& sql) {
    Transaction tx(*this);
    tx.begin();
    fb::Call(*this, [&] {
        fb::Status st;
        fb::Att(*this)->execute(st.get(), fb::Tra(tx), static_cast<unsigned>(sql.size()), sql.c_str(), 3,
                                nullptr, nullptr, nullptr, nullptr);
    });
    tx.commit();
}

// ---- Transaction ----

Transaction::Transaction(Connection& c) : conn_(c) { conn_.open_.push_back(this); }

// When the connection was destroyed first, its detach has already cleared tra_ and linked_ is
// false, so conn_ is not touched here.
Transaction::~Transaction() {
    rollback();
    if (linked_) std::erase(conn_.open_, this);
}

// A transaction still active on this object is rolled back first, so uncommitted work is lost by a
// second begin.
void Transaction::begin() {
    rollback();
    if (!linked_ || !conn_.connected()) throw DbError("database is not connected");
    fb::Call(conn_, [&] {
        fb::Status st;
        if (conn_.readCommittedReads_) {
            // Read only, seeing the latest committed version of each record, so a long-lived
            // transaction notices changes committed by others.
            static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                                isc_tpb_rec_version};
            tra_ = fb::Att(conn_)->startTransaction(st.get(), sizeof tpb, tpb);
        } else {
            // An empty parameter block selects the engine's defaults: a writable snapshot
            // transaction that waits on conflicts.
            tra_ = fb::Att(conn_)->startTransaction(st.get(), 0, nullptr);
        }
    });
}

// Starts a writing transaction that reserves the table for protected write: other transactions
// cannot write to it until this one ends. A conflicting reservation is waited for up to the given
// seconds, then the start fails.
void Transaction::beginReserving(const std::string& table, int waitSeconds) {
    rollback();
    if (!linked_ || !conn_.connected()) throw DbError("database is not connected");
    // Byte by byte: GCC 12 misreads a range insert into a short vector at -O3 (-Warray-bounds).
    std::vector<unsigned char> tpb;
    tpb.reserve(16 + table.size());
    for (const unsigned char b : {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                  isc_tpb_rec_version, isc_tpb_wait, isc_tpb_lock_write})
        tpb.push_back(b);
    // The name follows its length, which has one byte, so it may hold at most 255 bytes.
    tpb.push_back(static_cast<unsigned char>(table.size()));
    for (const char c : table) tpb.push_back(static_cast<unsigned char>(c));
    tpb.push_back(isc_tpb_protected);
    // Zero and negative waits become one second.
    const auto wait = static_cast<std::uint32_t>(waitSeconds > 0 ? waitSeconds : 1);
    tpb.push_back(isc_tpb_lock_timeout);
    tpb.push_back(4);
    // The four bytes go lowest first: 300 seconds, hexadecimal 12C, becomes 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) tpb.push_back(static_cast<unsigned char>(wait >> shift));
    fb::Call(conn_, [&] {
        fb::Status st;
        tra_ = fb::Att(conn_)->startTransaction(st.get(), static_cast<unsigned>(tpb.size()), tpb.data());
    });
}

void Transaction::commit() {
    if (!tra_) throw DbError("transaction is not active");
    fb::Call(conn_, [&] {
        fb::Status st;
        static_cast<ITransaction*>(tra_)->commit(st.get());  // releases on success
        // Reached only after success. A failed commit keeps tra_, so a later rollback or the
        // destructor can still end the transaction.
        tra_ = nullptr;
    });
    ++conn_.commits_;
}

// May be called at any time: without an active transaction it does nothing. The handle is cleared
// before the engine is called, so a second call cannot use it again.
void Transaction::rollback() {
    ITransaction* tra = static_cast<ITransaction*>(tra_);
    tra_ = nullptr;
    if (!tra) return;
    fb::Call(conn_, [&] {
        fb::Status st;
        try {
            tra->rollback(st.get());
        } catch (const FbException&) {
            // The failure is not reported; releasing the interface is what remains to be done.
            tra->release();
        }
    });
}

// ---- helpers ----

std::vector<Row> Query(Transaction& tx, const std::string& sql) {
    Statement s(tx, sql);
    return s.query();
}

// The values fill the '?' marks in order, and the count must match the marks of the statement.
void ExecuteBound(Transaction& tx, const char* sql, std::initializer_list<std::int64_t> values) {
    Statement st(tx, sql, Prep::Cached);
    unsigned i = 0;
    for (std::int64_t v : values) st.bindInt(i++, v);
    st.execute();
}

// RDB$DATABASE holds exactly one row, so the generator moves once. A step of 0 reads the current
// value without changing it. Generators stand outside transactions: a rollback does not give
// numbers back. The name goes into the text unquoted.
std::int64_t GenId(Transaction& tx, const std::string& generator, std::int64_t step) {
    Statement s(tx, "select gen_id(" + generator + ", " + std::to_string(step) + ") from RDB$DATABASE");
    std::optional<Row> r = s.first();
    if (!r || r->cols.empty()) throw DbError("gen_id returned no row");
    return r->cols[0].i;
}

bool IsSysdba(const std::string& user) { return Upper(user) == "SYSDBA"; }

// Both sides are raised to upper case, so "tasks" finds TASKS. Each call reads the table list
// anew; an empty name or a closed connection gives false.
bool ExistsFBTable(Connection& c, const std::string& name) {
    if (name.empty() || !c.connected()) return false;
    const std::string wanted = Upper(name);
    for (const std::string& t : c.tables())
        if (Upper(t) == wanted) return true;
    return false;
}

// A leading slash wins over a colon: "/data/a:b.fdb" and "a.fdb" are local, "host:/data/a.fdb" is
// on a server. An empty name is not local.
bool IsLocalDatabaseName(const std::string& database) {
    if (database.empty()) return false;
    return database.front() == '/' || database.find(':') == std::string::npos;
}

// Doubles single quotes for use inside a quoted SQL literal: it's becomes it''s. The surrounding
// quotes are left to the caller.
std::string EscapeQuotes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        out += ch;
        if (ch == '\'') out += '\'';
    }
    return out;
}

// Does not attach: it sets the connection's reading mode and returns the parameters for the
// caller's attach. Database triggers are switched off for SYSDBA only, as Firebird reserves that
// option for privileged users.
ConnectParams PrepareTaskConnection(Connection& c, const std::string& path, const std::string& password,
                                    const std::string& user) {
    c.setReadCommittedReads(true);
    ConnectParams p;
    p.database = path;
    p.user = user;
    p.password = password;
    p.noDbTriggers = IsSysdba(p.user);
    return p;
}

// The engine reads FIREBIRD_LOCK when it starts inside the process, so this runs before any
// engine call. The folder given always wins over an inherited value: the machine-wide default
// folder may belong to another user after a server install.
void PrepareEngineEnvironment(const std::string& lockDir) {
    if (lockDir.empty()) throw DbError("lock folder not given");
    std::string path;
    size_t pos = 0;
    // Creates each level in turn: "/a/b" gives "/a", then "/a/b". The last round has pos at npos
    // and takes the whole path.
    while (pos != std::string::npos) {
        pos = lockDir.find('/', pos + 1);
        path = lockDir.substr(0, pos);
        if (path.empty()) continue;
        // EEXIST is accepted for a plain file too; the directory check below catches that for the
        // last level.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            throw DbError("cannot create lock folder " + path + ": " + std::strerror(errno));
    }
    struct stat sb {};
    if (::stat(lockDir.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode))
        throw DbError("lock folder is not a directory: " + lockDir);
    if (sb.st_uid != ::geteuid()) throw DbError("lock folder belongs to another user: " + lockDir);
    // A folder that existed before may be open to others, as mkdir's mode applies only to new
    // ones.
    if ((sb.st_mode & 0777) != 0700 && ::chmod(lockDir.c_str(), 0700) != 0)
        throw DbError("cannot make the lock folder private: " + lockDir);
    ::setenv("FIREBIRD_LOCK", lockDir.c_str(), 1);
}

void HoldShutdownSignals() {
    // The flag makes each later opening set the handlers again; the call below covers the time
    // until then.
    gHoldSignals.store(true);
    platform::CatchShutdownSignals();
}

void ShutdownEngine() {
    // The exchange lets only the first call after an opening through; a repeated call, or one with
    // no opening tried, returns at once.
    if (!engineStarted.exchange(false)) return;
    // A failure leaves nothing to do: the exit's own shutdown follows.
    fb_shutdown(kEngineShutdownMs, fb_shutrsn_app_stopped);
}

}  // namespace dm::db
