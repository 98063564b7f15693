/*
 * Turns a string of bytes into edits of a results database and runs them against an open
 * connection. DecodeOps reads the bytes into a list of RowOp, and ApplyOps builds and runs one SQL
 * statement for each, in order, so later edits see what earlier ones committed. EncodeOp goes the
 * other way and, with ColumnIndex, lets a chosen edit be written as bytes. Decoding and encoding
 * share the value tables and the kRaw marker, so a change to their order or size gives existing
 * byte strings another meaning.
 */
#include "ResRowsOps.h"

#include <array>
#include <cstdlib>
#include <exception>

namespace dm::fuzz {
namespace {

// Decides how a column can be edited: Int and Text columns can be widened, a Time column takes its
// text from kDates, and a Blob column has its text bound as a blob.
enum class Kind { Int, Text, Blob, Time };

struct Column {
    const char* table;
    const char* name;
    Kind kind;
};

// The results tables a station reads back, with their columns.
constexpr std::array<Column, 42> kColumns{{
    {"r_fios", "id", Kind::Int},
    {"r_fios", "resgrpid", Kind::Int},
    {"r_fios", "name", Kind::Text},
    {"r_fios", "finished", Kind::Text},
    {"r_fios", "processed", Kind::Text},
    {"r_fios", "startdate", Kind::Time},
    {"r_fios", "enddate", Kind::Time},
    {"r_fios", "testtype", Kind::Text},
    {"r_fios", "SecRemained", Kind::Int},
    {"r_fios", "nrecoveries", Kind::Int},
    {"r_fios", "seed", Kind::Int},
    {"r_fios", "compname", Kind::Blob},
    {"r_fios", "session_id", Kind::Int},
    {"r_results", "id", Kind::Int},
    {"r_results", "fioid", Kind::Int},
    {"r_results", "resgrpid", Kind::Int},
    {"r_results", "ttaskid", Kind::Int},
    {"r_results", "taskno", Kind::Int},
    {"r_results", "showntaskno", Kind::Int},
    {"r_results", "tpimtaskid", Kind::Int},
    {"r_results", "soltime", Kind::Int},
    {"r_results", "result", Kind::Int},
    {"r_answs", "resultid", Kind::Int},
    {"r_answs", "answno", Kind::Int},
    {"r_answs", "tanswid", Kind::Int},
    {"r_inputansws", "resultid", Kind::Int},
    {"r_inputansws", "answer", Kind::Blob},
    {"r_resgrps", "id", Kind::Int},
    {"r_resgrps", "nfios", Kind::Int},
    {"r_resgrps", "groupname", Kind::Blob},
    {"r_resgrps", "subjname", Kind::Text},
    {"r_resgrps", "startdate", Kind::Time},
    {"r_resgrps", "enddate", Kind::Time},
    {"r_resgrps", "pimid", Kind::Int},
    {"r_resgrps", "subjid", Kind::Int},
    {"r_resgrps", "testmode", Kind::Text},
    {"versions", "resversion", Kind::Text},
    {"versions", "dalmirotversion", Kind::Text},
    // The columns the resume and the tool lean on most, twice as likely.
    {"r_fios", "SecRemained", Kind::Int},
    {"r_results", "taskno", Kind::Int},
    {"r_results", "showntaskno", Kind::Int},
    {"r_answs", "tanswid", Kind::Int},
}};

// Picked by the value byte modulo 32. The 224 byte values below kRaw cover the table exactly seven
// times, so each entry is equally likely. Some entries lie outside 32 bits and fit only a wider
// column.
constexpr std::array<std::int64_t, 32> kNumbers{0,          1,         -1,         2,
                                                3,          13,        14,         15,
                                                16,         255,       256,        257,
                                                -2,         -14,       100,        3599,
                                                3600,       3601,      86400,      -3600,
                                                65535,      65536,     2147483647, -2147483647 - 1,
                                                2147483646, 1000000,   1LL << 40,  -(1LL << 40),
                                                INT64_MAX,  INT64_MIN, 1LL << 31,  -(1LL << 31) - 1};

// Text lengths for kSetText, picked by the value byte modulo 24. For a Time column the same number
// chooses a date instead: 8 % 6 = 2 gives the third entry of kDates.
constexpr std::array<std::int64_t, 24> kLengths{0,   1,    2,    3,    4,     8,     15,    16,
                                                17,  31,   63,   64,   65,    250,   251,   255,
                                                256, 1000, 4096, 8000, 32765, 32767, 70000, 1 << 20};

constexpr std::array<const char*, 6> kDates{"0001-01-01 00:00:00", "9999-12-31 23:59:59",
                                            "1899-12-30 00:00:00", "1970-01-01 00:00:00",
                                            "2025-03-07 10:15:30", "2038-01-19 03:14:08"};

// Both value tables must stay shorter than this, because EncodeOp writes a table index as the
// value byte and an index from 0xE0 up would be read back as the raw marker.
constexpr std::uint8_t kRaw = 0xE0;  // a value byte from here on is followed by four raw bytes

// Gives zeros once the input is used up, so a cut-off last operation still decodes, with its
// missing fields 0.
struct Reader {
    const std::uint8_t* p;
    std::size_t left;
    std::uint8_t byte() {
        if (!left) return 0;
        --left;
        return *p++;
    }
};

std::string N(std::int64_t v) { return std::to_string(v); }

std::vector<db::Row> Rows(db::Connection& c, const std::string& sql) {
    db::Transaction tx(c);
    tx.begin();
    auto r = db::Query(tx, sql);
    tx.commit();
    return r;
}

int Count(db::Connection& c, const char* table) {
    return Rows(c, std::string("select count(*) as n from ") + table).at(0).int32("n");
}

// The row of the table at a storage position (1-based).
std::string RowAt(const char* table, int position) {
    // Addresses the row by its database key, which works for tables without an id and for rows
    // whose id an earlier edit made null or duplicate.
    return std::string("(select rdb$db_key from ") + table + " rows " + N(position) + " to " + N(position) +
           ")";
}

// A copy of one row with the next id where the table has ids.
std::string AddRowSql(db::Connection& c, const char* table, const std::string& where) {
    // Firebird keeps unquoted names in upper case in its system tables, so the table name must be
    // raised before the lookup. The column list is read from the database itself and so covers
    // columns that kColumns does not name.
    std::string upper;
    for (const char* s = table; *s; ++s) upper += static_cast<char>(*s >= 'a' && *s <= 'z' ? *s - 32 : *s);
    std::string names, values;
    for (const db::Row& r : Rows(c,
                                 "select trim(rdb$field_name) as f from rdb$relation_fields where "
                                 "rdb$relation_name='" +
                                     upper + "' order by rdb$field_position")) {
        const std::string f = r.bytes("F");
        if (!names.empty()) {
            names += ",";
            values += ",";
        }
        names += f;
        // Each column is selected from the source row as it is, except ID, which becomes a
        // parameter. Columns ID and NAME give "(ID,NAME) select ?,NAME".
        if (f == "ID") {
            values += "?";
        } else {
            values += f;
        }
    }
    return std::string("insert into ") + table + " (" + names + ") select " + values + " from " + table +
           " where rdb$db_key = " + where;
}

std::int64_t NextId(db::Connection& c, const char* table) {
    // The coalesce gives 1 when no row has an id. The result is read as 64 bits because an earlier
    // edit may have put the largest id at the 32-bit limit.
    return Rows(c, std::string("select coalesce(max(id), 0) + 1 as n from ") + table).at(0).int64("n");
}

// Runs one edit in its own transaction. An engine error leaves as an exception before the commit,
// and ApplyOps catches it.
void Apply(db::Connection& c, const RowOp& op) {
    const Column& col = kColumns[op.column % kColumns.size()];
    const std::string t = col.table, name = col.name;
    const int rows = Count(c, col.table);
    const bool needsRow = op.kind != kWiden && op.kind != kDeleteAll && op.kind != kSetAll;
    // An edit of a single row has nothing to do in an empty table; leaving here also keeps the
    // modulo by rows below from dividing by zero.
    if (needsRow && rows == 0) return;
    // Wraps the byte onto the existing rows: with 3 rows, op.row 7 gives 7 % 3 + 1 = 2, the second
    // row.
    const std::string row = needsRow ? RowAt(col.table, op.row % rows + 1) : std::string();
    const std::string where = " where rdb$db_key = " + row;
    std::int64_t newId = 0;
    std::string sql;
    switch (op.kind) {
        case kSetNumber:
            sql = "update " + t + " set " + name + " = ?" + where;
            break;
        case kSetNull:
            sql = "update " + t + " set " + name + " = null" + where;
            break;
        case kSetText:
            sql = "update " + t + " set " + name + " = ?" + where;
            break;
        case kCopyValue:
            sql = "update " + t + " set " + name + " = (select " + name + " from " + t +
                  " where rdb$db_key = " + RowAt(col.table, op.from % rows + 1) + ")" + where;
            break;
        case kDeleteRow:
            sql = "delete from " + t + where;
            break;
        case kAddRow:
            sql = AddRowSql(c, col.table, row);
            // The only placeholder is the one for ID, so the next id is looked up only for a table
            // with that column.
            if (sql.find("?") != std::string::npos) newId = NextId(c, col.table);
            break;
        case kWiden:
            // An odd value turns the number column into text, an even one into bigint. The change
            // stays for the edits that follow, while kColumns still calls the column Int. Blob and
            // Time columns are left alone.
            if (col.kind == Kind::Int)
                sql = "alter table " + t + " alter " + name +
                      (op.value % 2 ? " type varchar(40)" : " type bigint");
            else if (col.kind == Kind::Text)
                sql = "alter table " + t + " alter " + name + " type varchar(8000)";
            else
                return;
            break;
        case kDeleteAll:
            sql = "delete from " + t;
            break;
        default:
            // kSetAll lands here: without a where clause, one statement gives every row the same
            // number.
            sql = "update " + t + " set " + name + " = ?";
            break;
    }
    db::Transaction tx(c);
    tx.begin();
    db::Statement st(tx, sql);
    if (op.kind == kSetNumber || op.kind == kSetAll) {
        st.bindInt(0, op.value);
    } else if (op.kind == kSetText) {
        // The value is a length here and must not be negative, since it is cast to an unsigned
        // size. DecodeOps keeps it between 0 and 2097151; an operation built by hand has to do the
        // same.
        const std::string text =
            col.kind == Kind::Time
                ? std::string(kDates[static_cast<std::size_t>(op.value) % kDates.size()])
                : std::string(static_cast<std::size_t>(op.value), static_cast<char>(op.fill));
        if (col.kind == Kind::Blob)
            st.bindBlob(0, text);
        else
            st.bindBytes(0, text);
    } else if (op.kind == kAddRow && newId) {
        st.bindInt(0, newId);
    }
    st.execute();
    tx.commit();
}

}  // namespace

// Accepts any bytes. An operation takes six bytes, or ten with a raw value, and decoding stops at
// the end of the input or at kMaxOps.
std::vector<RowOp> DecodeOps(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    std::vector<RowOp> ops;
    while (in.left && ops.size() < kMaxOps) {
        RowOp op;
        op.kind = static_cast<std::uint8_t>(in.byte() % kOpKinds);
        op.column = in.byte();
        op.row = in.byte();
        op.from = in.byte();
        op.fill = in.byte();
        const std::uint8_t v = in.byte();
        std::int64_t raw = -1;
        if (v >= kRaw) {
            std::uint32_t u = 0;
            // Lowest byte first: 10 0E 00 00 gives 0x0E10 = 3600. The signed cast below makes FF
            // FF FF FF into -1.
            for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(in.byte()) << (8 * i);
            raw = static_cast<std::int32_t>(u);
        }
        // For text, raw -1 means no raw length was given, so the table is used; four FF bytes
        // after 0xE0 therefore give kLengths[224 % 24], which is 17. Other raw values are cut to
        // below 2097152 after dropping the sign: -5 becomes 5.
        if (op.kind == kSetText)
            op.value = raw >= 0   ? raw % (1 << 21)
                       : raw < -1 ? -raw % (1 << 21)
                                  : kLengths[v % kLengths.size()];
        else
            op.value = v >= kRaw ? raw : kNumbers[v % kNumbers.size()];
        ops.push_back(op);
    }
    return ops;
}

// Returns the first match, so the repeated entries at the end of kColumns are never returned:
// r_fios.SecRemained gives 8, not 38. The names are compared with case, and an unknown pair ends
// the process.
std::uint8_t ColumnIndex(const char* table, const char* name) {
    for (std::size_t i = 0; i < kColumns.size(); ++i)
        if (std::string(kColumns[i].table) == table && std::string(kColumns[i].name) == name)
            return static_cast<std::uint8_t>(i);
    std::abort();
}

// Uses the short form when the value is in the table for its kind: 3600 is written as index 16.
// Otherwise the marker and four bytes follow, lowest first, so 3602 becomes E0 12 0E 00 00. A
// value outside the table must fit in 32 bits to come back unchanged, and a text length must also
// be below 2097152.
std::string EncodeOp(const RowOp& op) {
    std::string b{static_cast<char>(op.kind), static_cast<char>(op.column), static_cast<char>(op.row),
                  static_cast<char>(op.from), static_cast<char>(op.fill)};
    for (std::size_t i = 0; i < kNumbers.size(); ++i)
        if (op.kind != kSetText && kNumbers[i] == op.value) return b + static_cast<char>(i);
    for (std::size_t i = 0; i < kLengths.size(); ++i)
        if (op.kind == kSetText && kLengths[i] == op.value) return b + static_cast<char>(i);
    const auto u = static_cast<std::uint32_t>(op.value);
    b += static_cast<char>(kRaw);
    for (int i = 0; i < 4; ++i) b += static_cast<char>((u >> (8 * i)) & 0xff);
    return b;
}

// Returns how many operations ran without an exception. That includes those that changed nothing,
// such as a row edit in an empty table.
int ApplyOps(db::Connection& c, const std::vector<RowOp>& ops) {
    int taken = 0;
    for (const RowOp& op : ops) {
        try {
            Apply(c, op);
            ++taken;
        } catch (const std::exception&) {
            // refused by the engine (a type, a length, a key): the file stays as it was
        }
    }
    return taken;
}

}  // namespace dm::fuzz
