// Changes to the rows of a results database decoded from any bytes: values out of range, NULLs, texts
// and blobs of any length, rows deleted and rows added, columns widened. Every op is tried on its own
// transaction; one the engine refuses changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "db/Database.h"

namespace dm::fuzz {

struct RowOp {
    std::uint8_t kind = 0;
    std::uint8_t column = 0;  // an index into the column table (modulo its size)
    std::uint8_t row = 0;     // a row of the table by storage order (modulo its row count)
    std::uint8_t from = 0;    // a second row (copies)
    std::int64_t value = 0;   // a number, or the length of a text
    std::uint8_t fill = 0;    // the byte a text is made of
};

// At most kMaxOps ops; any bytes decode, a short tail gives zeros.
std::vector<RowOp> DecodeOps(const std::uint8_t* data, std::size_t size);
inline constexpr std::size_t kMaxOps = 24;

// The index of a column of the table (for seeds).
std::uint8_t ColumnIndex(const char* table, const char* name);

// The op as bytes DecodeOps reads back as the same op (for seeds).
std::string EncodeOp(const RowOp& op);

// Applies the ops to the open results database; returns how many the engine took.
int ApplyOps(db::Connection& c, const std::vector<RowOp>& ops);

// Op kinds.
enum RowOpKind : std::uint8_t {
    kSetNumber,  // column := value
    kSetNull,    // column := NULL
    kSetText,    // column := `value` bytes of `fill` (a blob for blob columns)
    kCopyValue,  // column of row := column of row `from`
    kDeleteRow,  // the table's row goes
    kAddRow,     // a copy of the row with a new id (tables with ids)
    kWiden,      // the column's type becomes BIGINT or a long VARCHAR
    kDeleteAll,  // every row of the table goes
    kSetAll,     // column := value in every row
    kOpKinds,
};

}  // namespace dm::fuzz
