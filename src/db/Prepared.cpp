// Statement preparations and the per-connection cache of them.
#include "db/Prepared.h"

#include <utility>

#include "db/FbApi.h"

using namespace Firebird;

namespace dm::db::fb {

// Clears each pointer as it lets go, so the destructor running after dropAll() finds nothing left
// to release.
void Prepared::drop() {
    if (inDesc) inDesc->release();
    if (outMeta) outMeta->release();
    inDesc = outMeta = nullptr;
    IStatement* s = stmt;
    stmt = nullptr;
    if (!s) return;
    Status st;
    try {
        s->free(st.get());  // releases on success
    } catch (const FbException&) {
        // A failed free() has not taken our reference, so it is given back here; the error goes no
        // further because the destructor also comes this way.
        s->release();
    }
}

// Each interface is stored in p as soon as it is obtained, so if a later call throws, p's
// destructor releases those already held.
std::shared_ptr<Prepared> Prepare(IAttachment* att, ITransaction* tra, const std::string& sql) {
    auto p = std::make_shared<Prepared>();
    Status st;
    p->stmt = att->prepare(st.get(), tra, static_cast<unsigned>(sql.size()), sql.c_str(), 3,
                           IStatement::PREPARE_PREFETCH_METADATA);
    p->type = p->stmt->getType(st.get());
    p->inDesc = p->stmt->getInputMetadata(st.get());
    p->outMeta = p->stmt->getOutputMetadata(st.get());
    p->inCount = p->inDesc->getCount(st.get());
    return p;
}

std::shared_ptr<Prepared> StatementCache::find(const std::string& sql) const {
    const auto it = map_.find(sql);
    return it == map_.end() ? nullptr : it->second;
}

void StatementCache::put(const std::string& sql, std::shared_ptr<Prepared> p) {
    // The size is tested before the insert, so the 257th text empties the map and becomes its only
    // entry.
    if (map_.size() >= kMaxEntries) map_.clear();
    map_[sql] = std::move(p);
}

void StatementCache::dropAll() {
    for (auto& [sql, p] : map_) p->drop();
    map_.clear();
}

}  // namespace dm::db::fb
