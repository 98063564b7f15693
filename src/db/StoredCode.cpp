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

// System flag 1 marks the engine's own triggers of its system tables; user triggers carry 0 or null,
// and the triggers the engine makes for CHECK constraints carry 3 but run the user's expression.
void Triggers(Transaction& tx, const std::vector<std::string>& allowed, std::vector<std::string>& found) {
    for (const Row& r :
         Query(tx,
               "select rdb$trigger_name as n from rdb$triggers where coalesce(rdb$system_flag, 0) <> 1 "
               "order by rdb$trigger_name")) {
        const std::string name = Trimmed(r.bytes("n"));
        if (!Contains(allowed, name)) found.push_back("trigger " + name);
    }
}

// Columns of a view are reported as the view.
void OnTables(Transaction& tx, std::vector<std::string>& found) {
    const std::vector<std::string> own = ResultsDatabaseTables();
    for (const Row& r : Query(tx,
                              "select rf.rdb$relation_name as t, rf.rdb$field_name as c, "
                              "iif(f.rdb$computed_blr is null, 0, 1) as computed "
                              "from rdb$relation_fields rf join rdb$fields f "
                              "on f.rdb$field_name = rf.rdb$field_source join rdb$relations r "
                              "on r.rdb$relation_name = rf.rdb$relation_name where r.rdb$view_blr is null "
                              "and (f.rdb$computed_blr is not null or f.rdb$validation_blr is not null) "
                              "order by 1, 2")) {
        const std::string table = Trimmed(r.bytes("t"));
        if (!Contains(own, table)) continue;
        found.push_back((r.int32("computed") ? "computed column " : "check of ") + table + "." +
                        Trimmed(r.bytes("c")));
    }
    for (const Row& r : Query(tx,
                              "select rdb$index_name as i, rdb$relation_name as t from rdb$indices "
                              "where rdb$expression_blr is not null order by 1"))
        if (Contains(own, Trimmed(r.bytes("t"))))
            found.push_back("index expression " + Trimmed(r.bytes("i")));
    for (const Row& r : Query(tx,
                              "select rdb$relation_name as t, iif(rdb$view_blr is null, 0, 1) as isview "
                              "from rdb$relations where rdb$view_blr is not null "
                              "or rdb$external_file is not null order by 1")) {
        const std::string table = Trimmed(r.bytes("t"));
        if (Contains(own, table)) found.push_back((r.int32("isview") ? "view " : "external table ") + table);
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

std::vector<std::string> SelfRunningCode(Connection& c, const std::vector<std::string>& allowedTriggers) {
    std::vector<std::string> found;
    Transaction tx(c);
    tx.begin();
    Triggers(tx, allowedTriggers, found);
    OnTables(tx, found);
    tx.commit();
    return found;
}

}  // namespace dm::db
