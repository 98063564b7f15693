// Internal to the database layer: one engine preparation of a statement text, and the cache of them
// that a connection keeps.
#pragma once

#include <firebird/Interface.h>

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

namespace dm::db::fb {

// One preparation with its described parameters and columns. Freed by its last holder, or at once
// by drop() when its connection detaches (holders then find no statement).
struct Prepared {
    Firebird::IStatement* stmt = nullptr;
    Firebird::IMessageMetadata* inDesc = nullptr;
    Firebird::IMessageMetadata* outMeta = nullptr;
    unsigned inCount = 0;
    unsigned type = 0;

    Prepared() = default;
    ~Prepared() { drop(); }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;

    void drop();  // never throws, also when the attachment is already gone
};

// Prepares sql on the attachment; throws Firebird::FbException and leaves nothing behind.
std::shared_ptr<Prepared> Prepare(Firebird::IAttachment* att, Firebird::ITransaction* tra,
                                  const std::string& sql);

// Cached preparations by statement text.
class StatementCache {
  public:
    static constexpr std::size_t kMaxEntries = 256;

    std::shared_ptr<Prepared> find(const std::string& sql) const;
    // Past kMaxEntries the cache starts afresh; preparations still held stay valid with their holders.
    void put(const std::string& sql, std::shared_ptr<Prepared> p);
    // Frees every preparation, also those still held (before the attachment is dropped).
    void dropAll();
    std::size_t size() const { return map_.size(); }

  private:
    std::unordered_map<std::string, std::shared_ptr<Prepared>> map_;
};

}  // namespace dm::db::fb
