/*
 * Collects statements and values in two lists and joins them into one Firebird execute block. The
 * n-th '?' counted over all statements takes the n-th value, so values must be bound in the order
 * of the marks. Executing builds the text, prepares it and binds each value at its own index.
 */
#include "db/Batch.h"

namespace dm::db {

void Batch::add(const std::string& sql) { statements_.push_back(sql); }

void Batch::addBound(const std::string& sql, std::initializer_list<std::int64_t> values) {
    add(sql);
    for (std::int64_t v : values) bindInt(v);
}

void Batch::bindInt(std::int64_t v) { values_.push_back({Value::Int, v, {}}); }

void Batch::bindBytes(const std::string& v) { values_.push_back({Value::Bytes, 0, v}); }

void Batch::bindBlob(const std::string& v) { values_.push_back({Value::Blob, 0, v}); }

// Two Int values and "update t set a = ? where b = ?" give "execute block (p0 bigint = ?, p1
// bigint = ?) as begin update t set a = :p0 where b = :p1; end".
std::string Batch::sql() const {
    std::string head = "execute block (";
    for (std::size_t k = 0; k < values_.size(); ++k) {
        if (k > 0) head += ", ";
        head.append(1, 'p').append(std::to_string(k));
        switch (values_[k].kind) {
            case Value::Int:
                head += " bigint = ?";
                break;
            case Value::Bytes:
                head += " varchar(32765) character set none = ?";
                break;
            case Value::Blob:
                head += " blob sub_type 0 = ?";
                break;
        }
    }
    std::string body;
    std::size_t next = 0;
    for (const std::string& s : statements_) {
        for (char c : s) {
            if (c != '?') {
                body += c;
                continue;
            }
            if (next >= values_.size()) throw DbError("a batch statement without its value");
            body.append(":p").append(std::to_string(next++));
        }
        body += "; ";
    }
    if (next != values_.size()) throw DbError("a batch value without its statement");
    // Without values the parentheses go too, because Firebird's grammar has no empty parameter
    // list.
    return (values_.empty() ? std::string("execute block") : head + ")") + " as begin " + body + "end";
}

void Batch::execute(Transaction& tx) const {
    if (statements_.empty()) return;
    Statement st(tx, sql(), Prep::Cached);
    for (std::size_t k = 0; k < values_.size(); ++k) {
        const auto i = static_cast<unsigned>(k);
        const Value& v = values_[k];
        if (v.kind == Value::Int)
            st.bindInt(i, v.i);
        else if (v.kind == Value::Bytes)
            st.bindBytes(i, v.s);
        else
            st.bindBlob(i, v.s);
    }
    st.execute();
}

}  // namespace dm::db
