// Prepared statements: input messages built from the described parameters, rows read into Row.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/DayCount.h"
#include "db/Database.h"
#include "db/FbApi.h"
#include "db/Prepared.h"

using namespace Firebird;

namespace dm::db {

namespace {

// Subtracting this moves day zero to 1899-12-30, so an ISC_DATE of 15020 becomes 2, which is
// 1900-01-01.
constexpr int kMjdOf18991230 = 15018;             // ISC_DATE counts days from 1858-11-17
constexpr double kTimeUnitsPerDay = 864000000.0;  // ISC_TIME counts 1/10000 s
// Bytes moved per blob call, in both directions. A blob segment has a 16-bit length, so this has
// to stay below 65536.
constexpr unsigned kSegment = 32768;
// Firebird's limit for VARCHAR data in bytes. It also guarantees that the length fits the two-byte
// prefix written by buildInput.
constexpr std::size_t kMaxVarchar = 32765;

// Folds only the ASCII letters a to z, whatever the locale. Bytes above 127 have to match exactly.
bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// The whole part is the day and the size of the fraction is the time, also before day zero. 06:00
// on day -1 gives -1 - 0.25 = -1.25, not -0.75, so dropping the fraction still yields the right
// day.
double ToDays(int iscDate, unsigned iscTime) {
    const double days = iscDate - kMjdOf18991230;
    const double frac = iscTime / kTimeUnitsPerDay;
    return days >= 0 ? days + frac : days - frac;  // the fraction is the time of day on either side
}

// The count rounded to the second: the date and time of day are then exact.
std::string FormatDays(double d, bool date, bool time) {
    // Multiplying by 86400 turns days into seconds, so 2.25 becomes 194400, and the division turns
    // them back. Anything finer than a second is gone before the text is made.
    const DayParts p = DayPartsOf(std::round(d * 86400.0) / 86400.0);
    QString s;
    if (date) s = p.date.toString(QStringLiteral("dd.MM.yyyy"));
    if (date && time) s += u' ';
    if (time) s += p.time.toString(QStringLiteral("HH:mm:ss"));
    return s.toStdString();
}

// The scale is a power of ten. With scale -2, 5 is padded to "005" and becomes "0.05", and -1234
// becomes "-12.34". With scale 2, 7 becomes "700", while 0 stays "0". Working on digits keeps the
// value exact, which a double could not do for large numbers.
std::string FormatScaled(std::int64_t v, int scale) {
    if (scale >= 0) {
        std::string s = std::to_string(v);
        if (v != 0) s.append(static_cast<std::size_t>(scale), '0');
        return s;
    }
    const bool neg = v < 0;
    // Negated as unsigned, because the smallest 64-bit value has no positive counterpart in the
    // signed type.
    std::string digits =
        std::to_string(neg ? -static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v));
    const std::size_t n = static_cast<std::size_t>(-scale);
    // Pads to one digit more than the decimals, so that a zero stands before the point.
    if (digits.size() <= n) digits.insert(0, n + 1 - digits.size(), '0');
    digits.insert(digits.size() - n, 1, '.');
    return neg ? std::string(1, '-').append(digits) : digits;
}

std::string ReadBlob(IAttachment* att, ITransaction* tra, ISC_QUAD id) {
    fb::Status st;
    IBlob* blob = att->openBlob(st.get(), tra, &id, 0, nullptr);
    std::string out;
    try {
        std::vector<char> buf(kSegment);
        for (;;) {
            unsigned len = 0;
            int r = blob->getSegment(st.get(), kSegment, buf.data(), &len);
            // RESULT_SEGMENT means that the buffer was filled before the segment ended and the
            // next call brings the rest. Both results carry data; any other ends the loop.
            if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT)
                out.append(buf.data(), len);
            else
                break;
        }
        blob->close(st.get());  // releases on success
    } catch (...) {
        // Reached when a read or the close itself failed. The interface is still held then and has
        // to be given back here.
        blob->release();
        throw;
    }
    return out;
}

// Returns the id that goes into the input message in place of the content. 70000 bytes are written
// as segments of 32768, 32768 and 4464. An empty string skips the loop and makes an empty blob,
// which is not the same as null.
ISC_QUAD WriteBlob(IAttachment* att, ITransaction* tra, const std::string& bytes) {
    fb::Status st;
    ISC_QUAD id{};
    IBlob* blob = att->createBlob(st.get(), tra, &id, 0, nullptr);
    try {
        for (std::size_t pos = 0; pos < bytes.size(); pos += kSegment) {
            const unsigned n = static_cast<unsigned>(std::min<std::size_t>(kSegment, bytes.size() - pos));
            blob->putSegment(st.get(), n, bytes.data() + pos);
        }
        blob->close(st.get());
    } catch (...) {
        // The clean-up has a status of its own and its failure is swallowed, so the caller gets
        // the first error. A successful cancel releases the interface, so release is called only
        // when cancel fails.
        fb::Status st2;
        try {
            blob->cancel(st2.get());
        } catch (const FbException&) {
            blob->release();
        }
        throw;
    }
    return id;
}

// Copies one fetched message into a Row. For each column the first switch sets the kind, also for
// nulls, and the second reads the value. Blobs are read at once in the same transaction, so the
// finished Row holds their content and not an id that would end with the transaction.
Row DecodeRow(IAttachment* att, ITransaction* tra, IMessageMetadata* meta, const unsigned char* buf) {
    fb::Status st;
    Row row;
    const unsigned n = meta->getCount(st.get());
    row.cols.resize(n);
    for (unsigned i = 0; i < n; ++i) {
        Row::Col& c = row.cols[i];
        const char* alias = meta->getAlias(st.get(), i);
        // The alias comes first, so an expression or a repeated field can be looked up by the name
        // given after "as". The field name serves when the alias is empty.
        c.name = alias && *alias ? alias : meta->getField(st.get(), i);
        // The lowest bit only says that the column may be null. Clearing it lets one case label
        // cover both forms, for example 497 and 496 for SQL_LONG.
        const unsigned type = meta->getType(st.get(), i) & ~1u;
        c.scale = meta->getScale(st.get(), i);
        const unsigned char* p = buf + meta->getOffset(st.get(), i);
        // The null indicator is a separate short in the message; the engine writes -1 there for
        // null.
        const short nullFlag = *reinterpret_cast<const short*>(buf + meta->getNullOffset(st.get(), i));
        c.null = nullFlag != 0;
        switch (type) {
            case SQL_SHORT:
            case SQL_LONG:
            case SQL_INT64:
            case SQL_BOOLEAN:
                c.kind = ColumnKind::Int;
                break;
            case SQL_TEXT:
            case SQL_VARYING:
                c.kind = ColumnKind::Text;
                break;
            case SQL_BLOB:
                c.kind = ColumnKind::Blob;
                break;
            case SQL_TIMESTAMP:
                c.kind = ColumnKind::Timestamp;
                break;
            case SQL_FLOAT:
            case SQL_DOUBLE:
            case SQL_D_FLOAT:
                c.kind = ColumnKind::Double;
                break;
            case SQL_TYPE_DATE:
                c.kind = ColumnKind::Date;
                break;
            case SQL_TYPE_TIME:
                c.kind = ColumnKind::Time;
                break;
            // Such a column has no value at all, so it is made null whatever the indicator says.
            // Otherwise the second switch would read it as a double.
            case SQL_NULL:
                c.kind = ColumnKind::Text;
                c.null = true;
                break;
            default:
                // Comes before the null check, so a type without a case stops the row even when
                // its value is null.
                throw DbError("unsupported column type " + std::to_string(type) + " of " + c.name);
        }
        // A null column keeps its name, kind and scale but no value, so the accessors have to test
        // null before they look at the value.
        if (c.null) continue;
        switch (type) {
            case SQL_SHORT: {
                ISC_SHORT v;
                std::memcpy(&v, p, sizeof v);
                c.i = v;
                break;
            }
            case SQL_LONG: {
                ISC_LONG v;
                std::memcpy(&v, p, sizeof v);
                c.i = v;
                break;
            }
            case SQL_INT64: {
                ISC_INT64 v;
                std::memcpy(&v, p, sizeof v);
                c.i = v;
                break;
            }
            case SQL_BOOLEAN:
                c.i = *p ? 1 : 0;
                break;
            case SQL_TEXT:
                // A CHAR value arrives at its full declared length, padded with blanks. The
                // padding is kept, and code that compares such values has to trim it, as Named in
                // StoredCode.cpp does.
                c.s.assign(reinterpret_cast<const char*>(p), meta->getLength(st.get(), i));
                break;
            case SQL_VARYING: {
                // A VARCHAR starts with a two-byte length followed by that many bytes, with no
                // terminator.
                unsigned short len;
                std::memcpy(&len, p, sizeof len);
                c.s.assign(reinterpret_cast<const char*>(p + 2), len);
                break;
            }
            case SQL_BLOB: {
                ISC_QUAD id;
                std::memcpy(&id, p, sizeof id);
                c.s = ReadBlob(att, tra, id);
                break;
            }
            case SQL_TIMESTAMP: {
                ISC_TIMESTAMP ts;
                std::memcpy(&ts, p, sizeof ts);
                c.d = ToDays(ts.timestamp_date, ts.timestamp_time);
                break;
            }
            case SQL_TYPE_DATE: {
                ISC_DATE v;
                std::memcpy(&v, p, sizeof v);
                c.d = ToDays(v, 0);
                c.i = v - kMjdOf18991230;
                break;
            }
            case SQL_TYPE_TIME: {
                ISC_TIME v;
                std::memcpy(&v, p, sizeof v);
                // A time alone is a fraction of a day: noon is 432000000 units, or 0.5.
                c.d = v / kTimeUnitsPerDay;
                break;
            }
            case SQL_FLOAT: {
                float v;
                std::memcpy(&v, p, sizeof v);
                c.d = v;
                break;
            }
            // Only the double types get this far, since the first switch has refused unknown ones.
            default: {
                double v;
                std::memcpy(&v, p, sizeof v);
                c.d = v;
                break;
            }
        }
        // The integer stays unscaled in i and d gets the real value: 1234 with scale -2 is about
        // 12.34 in d. Text is made from i, which is exact.
        if (c.kind == ColumnKind::Int) c.d = static_cast<double>(c.i) * std::pow(10.0, c.scale);
    }
    return row;
}

// Blanks around the number are dropped, as CHAR columns are padded, but the rest has to be a
// number to its end: "12  " gives 12, while "12a" and a blank string throw.
std::int64_t ParseInt(const std::string& text, const std::string& name) {
    std::size_t b = text.find_first_not_of(' ');
    std::size_t e = text.find_last_not_of(' ');
    if (b == std::string::npos) throw DbError("not an integer in column " + name);
    const std::string t = text.substr(b, e - b + 1);
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    long long v = std::strtoll(t.c_str(), &end, 10);
    if (errno != 0 || end == t.c_str() || *end != '\0') throw DbError("not an integer in column " + name);
    return v;
}

}  // namespace

// ---- Row ----

const Row::Col& Row::col(const std::string& name) const {
    // The first match wins, so two columns of the same name need aliases for the second to be
    // reachable. An unknown name throws, which shows a misspelled column at once instead of
    // passing for null.
    for (const Col& c : cols)
        if (EqualNoCase(c.name, name)) return c;
    throw DbError("column not found: " + name);
}

bool Row::isNull(const std::string& name) const { return col(name).null; }

std::int32_t Row::int32(const std::string& name) const { return static_cast<std::int32_t>(int64(name)); }

// Null gives 0, so a caller that must tell the two apart asks isNull first. Scaled numbers and
// doubles are rounded with halves away from zero, so 12.5 gives 13, and text has to pass ParseInt.
std::int64_t Row::int64(const std::string& name) const {
    const Col& c = col(name);
    if (c.null) return 0;
    switch (c.kind) {
        case ColumnKind::Int: {
            if (c.scale == 0) return c.i;
            return std::llround(c.d);
        }
        case ColumnKind::Text:
        case ColumnKind::Blob:
            return ParseInt(c.s, c.name);
        case ColumnKind::Double:
            return std::llround(c.d);
        default:
            // Dates and times are cut to the whole day. Cutting towards zero suits ToDays: -1.25
            // gives day -1. A time alone gives 0.
            return static_cast<std::int64_t>(std::trunc(c.d));
    }
}

// Null and empty text both come back as an empty string. Text and blob bytes are returned
// unchanged, and the other kinds are formatted.
std::string Row::bytes(const std::string& name) const {
    const Col& c = col(name);
    if (c.null) return {};
    switch (c.kind) {
        case ColumnKind::Int:
            return FormatScaled(c.i, c.scale);
        case ColumnKind::Text:
        case ColumnKind::Blob:
            return c.s;
        case ColumnKind::Timestamp:
            return FormatDays(c.d, true, true);
        case ColumnKind::Date:
            return FormatDays(c.d, true, false);
        case ColumnKind::Time:
            return FormatDays(c.d, false, true);
        default: {
            char buf[64];
            // Fifteen significant digits are what a double can carry for any decimal number, so
            // 0.1 prints as "0.1" without a tail of binary error.
            std::snprintf(buf, sizeof buf, "%.15g", c.d);
            return buf;
        }
    }
}

// DecodeRow has already loaded the content, so a blob needs no further engine call and reads like
// text.
std::string Row::blob(const std::string& name) const { return bytes(name); }

// Null gives 0, which is also midnight of 1899-12-30. Numeric columns are taken as day counts;
// text is refused and not parsed.
double Row::timestamp(const std::string& name) const {
    const Col& c = col(name);
    if (c.null) return 0;
    if (c.kind == ColumnKind::Text || c.kind == ColumnKind::Blob)
        throw DbError("not a date-time in column " + c.name);
    return c.kind == ColumnKind::Int && c.scale == 0 ? static_cast<double>(c.i) : c.d;
}

std::vector<std::string> Row::names() const {
    std::vector<std::string> out;
    for (const Col& c : cols) out.push_back(c.name);
    return out;
}

// ---- Statement ----

struct Statement::Impl {
    // The kind decides which field counts: i for Int, s for Bytes and Blob. Unset is sent as null.
    // Bindings survive a run, so a repeated statement needs only the changed ones bound again.
    struct Param {
        enum Kind { Unset, Null, Int, Bytes, Blob } kind = Unset;
        std::int64_t i = 0;
        std::string s;
    };

    // Held by reference, so the transaction object has to outlive the statement.
    Transaction& tx;
    // May be shared with the connection's cache and with other statements of the same SQL; the
    // bindings in params are not shared.
    std::shared_ptr<fb::Prepared> prep;
    std::vector<Param> params;

    explicit Impl(Transaction& t) : tx(t) {}

    // The preparation's handles; a cached one is gone once its connection has detached.
    const fb::Prepared& live() const {
        if (!prep->stmt) throw DbError("database is not connected");
        return *prep;
    }
    IStatement* stmt() const { return live().stmt; }
    IMessageMetadata* inDesc() const { return live().inDesc; }
    IMessageMetadata* outMeta() const { return live().outMeta; }
    unsigned inCount() const { return prep->inCount; }  // kept after a drop: binding stays checked

    IAttachment* att() { return fb::Att(tx.connection()); }
    ITransaction* tra() {
        // Checked at each use, because the transaction can end between construction and a later
        // run.
        if (!tx.active()) throw DbError("transaction is not active");
        return fb::Tra(tx);
    }

    Param& param(unsigned i) {
        if (i >= inCount()) throw DbError("parameter index out of range: " + std::to_string(i));
        return params[i];
    }

    // Builds the input message from the described parameters and the bound values.
    // Returns null metadata when the statement has no parameters.
    IMessageMetadata* buildInput(std::vector<unsigned char>& buf) {
        // Works in two passes. The types are settled first, because only the finished metadata
        // gives the offsets at which the second pass puts the values. The caller owns the returned
        // metadata and has to release it.
        if (inCount() == 0) return nullptr;
        fb::Status st;
        IMetadataBuilder* b = inDesc()->getBuilder(st.get());
        IMessageMetadata* meta = nullptr;
        try {
            for (unsigned i = 0; i < inCount(); ++i) {
                Param& p = params[i];
                const unsigned described = inDesc()->getType(st.get(), i) & ~1u;
                switch (p.kind) {
                    case Param::Int:
                        // Integers go out as 64 bits with scale 0 and the engine converts them.
                        // Without the reset scale, 5 bound to a column with two decimals would
                        // arrive as 0.05 and not 5.00.
                        b->setType(st.get(), i, SQL_INT64);
                        b->setLength(st.get(), i, sizeof(ISC_INT64));
                        b->setScale(st.get(), i, 0);
                        break;
                    case Param::Bytes:
                        // Bytes bound to a blob parameter keep the described blob type, and the
                        // second pass stores them through WriteBlob. The VARCHAR limit below does
                        // not apply to them.
                        if (described == SQL_BLOB) {
                            b->setLength(st.get(), i, sizeof(ISC_QUAD));
                            break;
                        }
                        if (p.s.size() > kMaxVarchar) throw DbError("text parameter too long");
                        b->setType(st.get(), i, SQL_VARYING);
                        // The declared length is at least 1 even for an empty string; the prefix
                        // written below still says 0.
                        b->setLength(st.get(), i,
                                     static_cast<unsigned>(std::max<std::size_t>(p.s.size(), 1)));
                        break;
                    case Param::Blob:
                        b->setType(st.get(), i, SQL_BLOB);
                        b->setLength(st.get(), i, sizeof(ISC_QUAD));
                        // The sub type described for another type would be taken for a blob sub
                        // type, so it becomes 0, binary. A real blob parameter keeps its own.
                        if (described != SQL_BLOB) b->setSubType(st.get(), i, 0);
                        break;
                    default:
                        // A null still needs a type in the message, so the described one is used.
                        b->setType(st.get(), i, described);
                        break;
                }
            }
            meta = b->getMetadata(st.get());
        } catch (...) {
            b->release();
            throw;
        }
        b->release();
        try {
            buf.assign(meta->getMessageLength(st.get()), 0);
            for (unsigned i = 0; i < inCount(); ++i) {
                const Param& p = params[i];
                unsigned char* data = buf.data() + meta->getOffset(st.get(), i);
                short* nullFlag = reinterpret_cast<short*>(buf.data() + meta->getNullOffset(st.get(), i));
                *nullFlag = (p.kind == Param::Null || p.kind == Param::Unset) ? -1 : 0;
                const unsigned type = meta->getType(st.get(), i) & ~1u;
                if (*nullFlag) continue;
                if (p.kind == Param::Int) {
                    ISC_INT64 v = p.i;
                    std::memcpy(data, &v, sizeof v);
                } else if (type == SQL_BLOB) {
                    // The content is written before the statement runs, in the transaction that
                    // will run it, and the message carries only the id.
                    ISC_QUAD id = WriteBlob(att(), tra(), p.s);
                    std::memcpy(data, &id, sizeof id);
                } else {
                    unsigned short len = static_cast<unsigned short>(p.s.size());
                    // Same layout as a fetched VARCHAR: "abc" takes two length bytes and three
                    // data bytes.
                    std::memcpy(data, &len, sizeof len);
                    std::memcpy(data + 2, p.s.data(), p.s.size());
                }
            }
        } catch (...) {
            meta->release();
            throw;
        }
        return meta;
    }

    // Runs a select through a cursor and returns at most maxRows decoded rows. The cursor is
    // closed before the return, so the statement can be run again at once. The execution is
    // counted even if it fails.
    std::vector<Row> run(std::size_t maxRows) {
        std::vector<Row> rows;
        ++tx.connection().executions_;
        fb::Call(tx.connection(), [&] {
            fb::Status st;
            std::vector<unsigned char> in;
            IMessageMetadata* inMeta = buildInput(in);
            IResultSet* rs = nullptr;
            try {
                rs = stmt()->openCursor(st.get(), tra(), inMeta, in.empty() ? nullptr : in.data(), outMeta(),
                                        0);
            } catch (...) {
                if (inMeta) inMeta->release();
                throw;
            }
            if (inMeta) inMeta->release();
            try {
                std::vector<unsigned char> out(outMeta()->getMessageLength(st.get()));
                // The row limit is tested before the fetch, so run(1) never asks for a second row.
                // The single buffer is reused, which works because DecodeRow copies everything
                // out.
                while (rows.size() < maxRows && rs->fetchNext(st.get(), out.data()) == IStatus::RESULT_OK)
                    rows.push_back(DecodeRow(att(), tra(), outMeta(), out.data()));
                rs->close(st.get());  // releases on success
            } catch (...) {
                rs->release();
                throw;
            }
        });
        return rows;
    }
};

Statement::Statement(Transaction& tx, const std::string& sql, Prep prep) : d_(std::make_unique<Impl>(tx)) {
    Connection& c = tx.connection();
    d_->tra();  // an inactive transaction fails here, whether the preparation is cached or not
    // The lookup may come back empty; then the SQL is prepared below. A failed preparation throws
    // before put, so it never enters the cache, and preparations_ counts only those really made.
    if (prep == Prep::Cached) d_->prep = c.cache_->find(sql);
    if (!d_->prep) {
        fb::Call(c, [&] { d_->prep = fb::Prepare(d_->att(), d_->tra(), sql); });
        ++c.preparations_;
        if (prep == Prep::Cached) c.cache_->put(sql, d_->prep);
    }
    // Every statement starts with all its parameters unset, even when its preparation came from
    // the cache.
    d_->params.resize(d_->inCount());
}

Statement::~Statement() = default;

unsigned Statement::textParameterBytes(unsigned i) const {
    // Called only for its range check.
    d_->param(i);
    // Stays 0 for a parameter that is not text. For text it becomes the declared size in bytes.
    unsigned bytes = 0;
    fb::Call(d_->tx.connection(), [&] {
        fb::Status st;
        const unsigned type = d_->inDesc()->getType(st.get(), i) & ~1u;
        if (type == SQL_TEXT || type == SQL_VARYING) bytes = d_->inDesc()->getLength(st.get(), i);
    });
    return bytes;
}

void Statement::bindInt(unsigned i, std::int64_t v) {
    Impl::Param& p = d_->param(i);
    p.kind = Impl::Param::Int;
    p.i = v;
    p.s.clear();
}

// Keeps a copy of the value. Its length is checked only when the statement runs, since the limit
// depends on whether the parameter is a blob.
void Statement::bindBytes(unsigned i, const std::string& v) {
    Impl::Param& p = d_->param(i);
    p.kind = Impl::Param::Bytes;
    p.s = v;
}

// Sends the value as a blob whatever type was described, whereas bindBytes does so only for a blob
// parameter.
void Statement::bindBlob(unsigned i, const std::string& v) {
    Impl::Param& p = d_->param(i);
    p.kind = Impl::Param::Blob;
    p.s = v;
}

void Statement::bindNull(unsigned i) {
    Impl::Param& p = d_->param(i);
    p.kind = Impl::Param::Null;
    p.s.clear();
}

namespace {

// These two kinds deliver rows through a cursor. The others, among them INSERT with RETURNING, go
// through executeSingleton.
bool IsSelect(unsigned type) {
    return type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
}

}  // namespace

// A select is opened and at most one row is fetched and dropped, so errors in opening it or in
// fetching that row still reach the caller.
void Statement::execute() {
    if (IsSelect(d_->prep->type)) {
        d_->run(1);
        return;
    }
    executeSingleton();
}

// Runs the statement without a cursor. An empty result means that the statement describes no
// output columns, and says nothing about how many rows it changed.
std::optional<Row> Statement::executeSingleton() {
    ++d_->tx.connection().executions_;
    std::optional<Row> row;
    fb::Call(d_->tx.connection(), [&] {
        fb::Status st;
        std::vector<unsigned char> in;
        IMessageMetadata* inMeta = d_->buildInput(in);
        IMessageMetadata* outMeta = d_->outMeta();
        const bool hasOut = outMeta->getCount(st.get()) > 0;
        std::vector<unsigned char> out(hasOut ? outMeta->getMessageLength(st.get()) : 0);
        try {
            d_->stmt()->execute(st.get(), d_->tra(), inMeta, in.empty() ? nullptr : in.data(),
                                hasOut ? outMeta : nullptr, hasOut ? out.data() : nullptr);
        } catch (...) {
            if (inMeta) inMeta->release();
            throw;
        }
        if (inMeta) inMeta->release();
        if (hasOut) row = DecodeRow(d_->att(), d_->tra(), outMeta, out.data());
    });
    return row;
}

std::vector<Row> Statement::query() {
    if (!IsSelect(d_->prep->type)) {
        std::optional<Row> row = executeSingleton();
        return row ? std::vector<Row>{std::move(*row)} : std::vector<Row>{};
    }
    // The largest size_t serves as "no limit". All rows are held in memory together, blob contents
    // included.
    return d_->run(static_cast<std::size_t>(-1));
}

// Fetches one row at most, so a select that can match several needs an ORDER BY for a predictable
// answer.
std::optional<Row> Statement::first() {
    if (!IsSelect(d_->prep->type)) return executeSingleton();
    std::vector<Row> rows = d_->run(1);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

}  // namespace dm::db
