#include "db/StoredCode.h"

#include <algorithm>

#include "db/Schema.h"

namespace dm::db {
namespace {

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Every kind of code in one read, ordered by kind and then by name. System flag 1 marks the engine's
// own triggers of its system tables; user triggers carry 0 or null, and the triggers the engine makes
// for CHECK constraints carry 3 but run the user's expression. Columns of a view are reported as the
// view. Kind 0 is the user table sought (no view, no system table), when it is there.
constexpr char kCodeSql[] =
    "select 0 as k, rdb$relation_name as a, rdb$relation_name as b, 0 as f from rdb$relations "
    "where upper(rdb$relation_name) = ? and rdb$view_blr is null and coalesce(rdb$system_flag, 0) = 0 "
    "union all select 1, rdb$trigger_name, rdb$trigger_name, 0 from rdb$triggers "
    "where coalesce(rdb$system_flag, 0) <> 1 "
    "union all select 2, rf.rdb$relation_name, rf.rdb$field_name, iif(f.rdb$computed_blr is null, 0, 1) "
    "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
    "join rdb$relations r on r.rdb$relation_name = rf.rdb$relation_name where r.rdb$view_blr is null "
    "and (f.rdb$computed_blr is not null or f.rdb$validation_blr is not null) "
    "union all select 3, rdb$index_name, rdb$relation_name, 0 from rdb$indices "
    "where rdb$expression_blr is not null "
    "union all select 4, rdb$relation_name, rdb$relation_name, iif(rdb$view_blr is null, 0, 1) "
    "from rdb$relations where rdb$view_blr is not null or rdb$external_file is not null "
    "order by 1, 2, 3";

// What one row of kCodeSql names; empty when it is allowed or not on a table of the program's.
std::string Named(const Row& r, const std::vector<std::string>& allowed,
                  const std::vector<std::string>& own) {
    const std::string a = Trimmed(r.bytes("a")), b = Trimmed(r.bytes("b"));
    switch (r.int32("k")) {
        case 1:
            return Contains(allowed, a) ? std::string() : "trigger " + a;
        case 2:
            return Contains(own, a) ? (r.int32("f") ? "computed column " : "check of ") + a + "." + b
                                    : std::string();
        case 3:
            return Contains(own, b) ? "index expression " + a : std::string();
        case 4:
            return Contains(own, a) ? (r.int32("f") ? "view " : "external table ") + a : std::string();
        default:
            return {};
    }
}

}  // namespace

const std::vector<std::string>& ServerAuditTriggers() {
    static const std::vector<std::string> names = {
        "DM_AUDIT_R_RESGRPS",    "DM_AUDIT_R_FIOS",   "DM_AUDIT_R_RESULTS", "DM_AUDIT_R_ANSWS",
        "DM_AUDIT_R_INPUTANSWS", "DM_AUDIT_A_QUESTS", "DM_AUDIT_A_ANSWS",
    };
    return names;
}

std::vector<std::string> SelfRunningCode(Transaction& tx, const std::vector<std::string>& allowedTriggers,
                                         const std::string& table, bool* tableFound) {
    const std::vector<std::string> own = ResultsDatabaseTables();
    std::vector<std::string> found;
    bool seen = false;
    Statement st(tx, kCodeSql);
    std::string upper = table;
    for (char& ch : upper)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    st.bindBytes(0, upper);
    for (const Row& r : st.query()) {
        if (r.int32("k") == 0) {
            seen = true;
            continue;
        }
        if (std::string name = Named(r, allowedTriggers, own); !name.empty())
            found.push_back(std::move(name));
    }
    if (tableFound) *tableFound = seen;
    return found;
}

std::vector<std::string> SelfRunningCode(Connection& c, const std::vector<std::string>& allowedTriggers) {
    Transaction tx(c);
    tx.begin();
    std::vector<std::string> found = SelfRunningCode(tx, allowedTriggers, {}, nullptr);
    tx.commit();
    return found;
}

}  // namespace dm::db
