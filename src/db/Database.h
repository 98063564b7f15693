// Thin layer over the Firebird OO API. No connection character set is sent: text is bytes both ways.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace dm::db {

// Any engine error; what() is the engine's status text (ASCII as the engine gives it).
class DbError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct ConnectParams {
    std::string database;  // "host:path" or a local path (embedded engine)
    std::string user = "SYSDBA";
    std::string password;  // never logged
    std::string config;    // optional isc_dpb_config text, e.g. "DefaultDbCachePages=2048"
    // database is a file of this machine: its identity is recorded on attach (see confirmFile).
    bool localFile = false;
    // The database's own triggers (on connect, disconnect, transaction) do not run on this attachment.
    // The engine grants it to SYSDBA and the database's owner only and refuses the attach of anyone
    // else; table triggers still run.
    bool noDbTriggers = false;
};

// True for the engine's administrator login (the name in any letter case).
bool IsSysdba(const std::string& user);

class Transaction;
class Statement;
struct ServerWait;
namespace fb {
class StatementCache;
class Lane;
}  // namespace fb

// How a statement is prepared: anew for this object only, or once per connection and kept for every
// later statement of the same text until the connection detaches (for the shapes run again and again
// with their values bound as parameters).
enum class Prep { Fresh, Cached };

class Connection {
  public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void attach(const ConnectParams& p);  // throws DbError
    // Creates a new database file (dialect 3, page size 4096, default character set given).
    void create(const ConnectParams& p, const std::string& defaultCharset = "WIN1251", int pageSize = 4096);
    void detach();  // never throws; rolls back open transactions and drops the attachment
    bool connected() const;
    // Asks the engine for database information; on an error force-closes and returns false.
    bool isAlive();
    // User table names (no views, no system tables) as stored (upper case for unquoted names), trimmed.
    std::vector<std::string> tables();
    // Runs one statement in its own transaction and commits (DDL, kit work).
    void executeImmediate(const std::string& sql);
    // Attached as a local file: throws DbError unless the file at the path is still the one the engine
    // has open (same device and inode, not shorter than at the attach). A file removed, replaced or
    // truncated under the connection takes every later write with it. Does nothing otherwise.
    void confirmFile() const;

    void* handle() const { return att_; }  // Firebird::IAttachment*

    // From now on, while attached to a server (not a local file), every engine call of this connection
    // runs on a thread of its own and the caller waits at most w.seconds (see db/ServerWait.h). The
    // attach itself is bounded by its watchdog, not here.
    void boundServerCalls(const ServerWait& w);
    // The last attach or create named a server's database (not a local file).
    bool atServer() const { return server_; }
    // Attached to a server before: attach() can be called again with the same parameters.
    bool canReattach() const { return server_ && params_ != nullptr; }
    // The last attach's parameters again, on the lane when there is one (bounded); throws DbError.
    void reattach();
    // Internal to the database layer: engine calls go to the lane (onLane) or run here.
    bool onLane() const { return server_ && lane_ != nullptr; }
    void runOnLane(const std::function<void()>& job) const;

    // Engine preparations made on this connection (fresh and cached), and the cached ones held now.
    std::uint64_t preparations() const { return preparations_; }
    std::size_t cachedStatements() const;
    // Statements executed (each execute, query and first) and transactions committed on it.
    std::uint64_t executions() const { return executions_; }
    std::uint64_t commits() const { return commits_; }

    // Transactions of this connection read only, read-committed. For the read-only task database:
    // the engine can return no rows to a snapshot transaction of one attachment while another
    // attachment of the same read-only database is open.
    void setReadCommittedReads(bool on) { readCommittedReads_ = on; }

  private:
    friend class Transaction;
    friend class Statement;
    void opened(const ConnectParams& p);
    void* att_ = nullptr;
    bool server_ = false;                    // the last attach or create named a server's database
    std::unique_ptr<ConnectParams> params_;  // of the last attach, for reattach()
    std::unique_ptr<ServerWait> wait_;
    std::unique_ptr<fb::Lane> lane_;
    bool readCommittedReads_ = false;
    std::uint64_t preparations_ = 0;
    std::uint64_t executions_ = 0;
    std::uint64_t commits_ = 0;
    struct FileIdentity;
    std::unique_ptr<FileIdentity> file_;         // recorded by attach() and create() of a local file
    std::unique_ptr<fb::StatementCache> cache_;  // Prep::Cached statements by text; emptied by detach()
    std::vector<Transaction*> open_;             // transactions on this connection, rolled back by detach()
};

class Transaction {
  public:
    explicit Transaction(Connection& c);
    ~Transaction();  // rolls back if still active
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void begin();  // default parameters
    // Read committed, waiting, with `table` reserved for protected writing: the transactions that
    // reserve the same table run one after another, each seeing the commits before it, so the one
    // row they all change never conflicts. Others still read the table meanwhile. A turn that has not
    // come within waitSeconds (a peer gone silent while holding the table) fails the start with the
    // engine's lock time-out instead of waiting for ever.
    void beginReserving(const std::string& table, int waitSeconds = kReserveWaitSeconds);
    static constexpr int kReserveWaitSeconds = 20;
    void commit();
    void rollback();  // never throws
    bool active() const { return tra_ != nullptr; }
    // Set by the guarded write on an attempt that follows a re-attach of its connection: an earlier
    // attempt's commit may have landed although its reply was lost, so the body first checks whether
    // its work is already there.
    bool afterReattach() const { return afterReattach_; }
    void setAfterReattach(bool on) { afterReattach_ = on; }

    Connection& connection() { return conn_; }
    void* handle() const { return tra_; }  // Firebird::ITransaction*

  private:
    friend class Connection;
    Connection& conn_;
    void* tra_ = nullptr;
    bool linked_ = true;
    bool afterReattach_ = false;  // false once the connection is destroyed
};

// How a column's value is held in Row::Col: Int in i (with scale), Text and Blob in s, the
// date-time kinds and Double in d.
enum class ColumnKind { Int, Text, Blob, Timestamp, Double, Date, Time };

// One row of a result set; column names compared without regard to letter case.
class Row {
  public:
    bool isNull(const std::string& name) const;
    std::int32_t int32(const std::string& name) const;  // null reads 0
    std::int64_t int64(const std::string& name) const;
    std::string bytes(const std::string& name) const;  // text, trailing blanks of CHAR kept; null reads ""
    std::string blob(const std::string& name) const;   // whole blob; null reads ""
    double timestamp(const std::string& name) const;   // days since 1899-12-30 (date-time as double)
    std::vector<std::string> names() const;

    struct Col {
        std::string name;  // alias as given by the engine, upper case when unquoted
        bool null = true;
        ColumnKind kind = ColumnKind::Int;
        std::int64_t i = 0;
        int scale = 0;
        double d = 0;
        std::string s;
    };
    std::vector<Col> cols;

  private:
    const Col& col(const std::string& name) const;
};

// A prepared statement with positional '?' parameters (bound by index from 0). A cached preparation
// is shared by every Statement of its text; the bound values stay with each Statement. Once its
// connection detaches, a Statement throws DbError.
class Statement {
  public:
    Statement(Transaction& tx, const std::string& sql, Prep prep = Prep::Fresh);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bindInt(unsigned i, std::int64_t v);
    void bindBytes(unsigned i, const std::string& v);  // VARCHAR/CHAR parameter, bytes unchanged
    void bindBlob(unsigned i, const std::string& v);   // blob parameter written from bytes
    void bindNull(unsigned i);
    // The most bytes text parameter i takes (for a column compared with it, the column's length as
    // the engine stores it); 0 when it is not a text.
    unsigned textParameterBytes(unsigned i) const;

    void execute();  // INSERT/UPDATE/DDL; also singleton selects
    // Runs a SELECT and reads every row at once (results are read and closed at once).
    std::vector<Row> query();
    std::optional<Row> first();  // first row or nothing (reads only one)
    // query() and first() of a statement that is no SELECT (an UPDATE ... RETURNING, an EXECUTE
    // BLOCK with outputs) give its one output row, its values null when it touched no row; no row
    // when it has no outputs.

  private:
    std::optional<Row> executeSingleton();
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// Convenience: query on an existing transaction.
std::vector<Row> Query(Transaction& tx, const std::string& sql);
// Executes a statement shape prepared once per connection (Prep::Cached) with its parameters bound
// in order to the integers given.
void ExecuteBound(Transaction& tx, const char* sql, std::initializer_list<std::int64_t> values);
// "select gen_id(NAME, n) from RDB$DATABASE"
std::int64_t GenId(Transaction& tx, const std::string& generator, std::int64_t step);

// True when the name (case-insensitive) is a user table, not a view; false for an empty name or a
// closed connection.
bool ExistsFBTable(Connection& c, const std::string& name);
inline bool IsConnectionAlive(Connection& c) { return c.isAlive(); }
// A name the embedded engine opens as a file of this machine: an absolute path, or one with no ":"
// ("host:path" and "host/port:path" name a server's database).
bool IsLocalDatabaseName(const std::string& database);
// Doubles every single quote; nothing else changes.
std::string EscapeQuotes(const std::string& text);

// The task database as the client opens it: read-committed reads set on the connection, and the
// parameters to attach with (no configuration text: the engine's own page cache; its own triggers off
// for SYSDBA, the one login the engine allows that for).
ConnectParams PrepareTaskConnection(Connection& c, const std::string& path, const std::string& password,
                                    const std::string& user = "SYSDBA");

// Sets FIREBIRD_LOCK to a private folder (created 0700) before the first attach of the process.
void PrepareEngineEnvironment(const std::string& lockDir);

// From now on SIGTERM, SIGINT and SIGHUP go to the program's own handler (platform/ShutdownSignals):
// taken at once and again after every attach and create, since the client library sets its own handlers,
// which shut the embedded engine down under the running program, at its first attachment.
void HoldShutdownSignals();

// Stops the engine once the program is done with it, before main returns: the attachments left are
// closed and the engine's own threads (among them the one that drops an attachment killed through
// mon$attachments) have ended. Left to the exit, that shutdown starts from an engine plugin's
// destructor, among the program's other destructors, while such a thread may still be at work.
// Nothing can attach afterwards; a process that never attached does nothing here.
void ShutdownEngine();

}  // namespace dm::db
