// Writes of one transaction sent as one statement: each added statement's '?' marks become
// parameters of one block that runs them in the order added.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/Database.h"

namespace dm::db {

class Batch {
  public:
    // A statement whose marks the next binds fill, in order. Its text holds no '?' but its marks.
    void add(const std::string& sql);
    void addBound(const std::string& sql, std::initializer_list<std::int64_t> values);
    void bindInt(std::int64_t v);
    void bindBytes(const std::string& v);  // a text the engine converts to the column's type
    void bindBlob(const std::string& v);
    bool empty() const { return statements_.empty(); }

    // The block's text: a shape of the same statements and kinds of values gives the same text.
    std::string sql() const;
    // Runs the block, prepared once per connection for its shape (Prep::Cached); nothing when empty.
    void execute(Transaction& tx) const;

  private:
    struct Value {
        enum Kind { Int, Bytes, Blob } kind = Int;
        std::int64_t i = 0;
        std::string s;
    };
    std::vector<std::string> statements_;
    std::vector<Value> values_;
};

}  // namespace dm::db
