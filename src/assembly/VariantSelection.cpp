// A new test: the draw of one variant per slot, the display order and the answer orders.
#include <QString>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "assembly/AnswerState.h"
#include "assembly/AssemblySteps.h"
#include "assembly/MersenneTwister.h"
#include "assembly/Seed.h"
#include "assembly/StartStatements.h"
#include "assembly/TestAssembly.h"
#include "common/EventLog.h"
#include "common/Fatal.h"
#include "common/MessageSink.h"
#include "common/RandomUnit.h"
#include "common/SessionContext.h"
#include "db/Database.h"

namespace dm {

namespace {

// Positions of the progress bar while a new test is drawn.
enum DrawProgress : int {
    kDrawBegun = 1,
    kDrawStructureRead = 3,
    kDrawVariantsChosen = 5,
    kDrawTasksOrdered = 8,
    kDrawAnswersOrdered = 9,
    kDrawDone = 10,
};

// Linked sets share one drawn task number: a group per link value, in order of creation.
struct TLinkGroup {
    std::int32_t Key = 0;
    std::int32_t TaskNo = 0;
    bool Drawn = false;
};

struct TLinkGroups {
    std::vector<TLinkGroup> groups;
    std::vector<int> groupOf;  // per slot, -1 for an independent set
};

bool Linked(const TTaskLink& l) { return l.LinkNo != 0 || l.TSetGroupId != 0; }

// A set belongs to the first group (creation order) keyed by one of its non-zero link values.
int FindLinkGroup(const std::vector<TLinkGroup>& groups, const TTaskLink& link) {
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::int32_t key = groups[g].Key;
        if ((link.LinkNo != 0 && key == link.LinkNo) || (link.TSetGroupId != 0 && key == link.TSetGroupId))
            return static_cast<int>(g);
    }
    return -1;
}

// A linked set without a matching group opens one keyed by its LinkNo (or, when that is 0, its
// TSetGroupId).
TLinkGroups FormLinkGroups(const TTestModel& m) {
    TLinkGroups lg;
    lg.groupOf.assign(m.TaskLinks.size(), -1);
    for (std::size_t i = 0; i < m.TaskLinks.size(); ++i) {
        const TTaskLink& l = m.TaskLinks[i];
        if (!Linked(l)) continue;
        int g = FindLinkGroup(lg.groups, l);
        if (g < 0) {
            lg.groups.push_back({l.LinkNo != 0 ? l.LinkNo : l.TSetGroupId, 0, false});
            g = static_cast<int>(lg.groups.size()) - 1;
        }
        lg.groupOf[i] = g;
    }
    return lg;
}

// The task numbers of a set as the engine sorts them, ascending with nulls (read as 0) first.
std::vector<std::int32_t> SetTaskNumbers(const std::vector<const db::Row*>& tasks) {
    std::vector<std::pair<bool, std::int32_t>> keys;
    for (const db::Row* r : tasks) keys.emplace_back(!r->isNull("taskno"), r->int32("taskno"));
    std::stable_sort(keys.begin(), keys.end());
    std::vector<std::int32_t> numbers;
    for (const auto& k : keys) numbers.push_back(k.second);
    return numbers;
}

// The first task of the set with the number, in the engine's order.
const db::Row* DrawnTask(const std::vector<const db::Row*>& tasks, std::int32_t taskNo) {
    for (const db::Row* r : tasks)
        if (!r->isNull("taskno") && r->int32("taskno") == taskNo) return r;
    return nullptr;
}

// One variant per slot: the first set of a link group draws the group's number with RandomBelow,
// the group's other sets take it; an independent set takes one twister output, in slot order.
void DrawVariants(TTestModel& m, TLinkGroups& lg, db::Transaction& tx) {
    const std::size_t n = m.TestStructure.size();
    m.TaskVariants.assign(n, {});
    std::vector<std::int32_t> sets;
    for (const TTaskSlot& slot : m.TestStructure) sets.push_back(slot.TSetId);
    const std::vector<db::Row> tasks = QueryByIds(tx, SetTasksSql(), sets);
    const TRowsById bySet = GroupRowsById(tasks, "tsetid");
    const std::vector<const db::Row*> none;
    for (std::size_t i = 0; i < n; ++i) {
        const TTaskSlot& slot = m.TestStructure[i];
        const std::string set = std::to_string(slot.TSetId);
        const auto found = bySet.find(slot.TSetId);
        const std::vector<const db::Row*>& setTasks = found == bySet.end() ? none : found->second;
        const std::vector<std::int32_t> numbers = SetTaskNumbers(setTasks);
        if (numbers.empty()) throw AssemblyError("task set " + set + " has no tasks");
        std::int32_t taskNo;
        if (lg.groupOf[i] >= 0) {
            TLinkGroup& g = lg.groups[static_cast<std::size_t>(lg.groupOf[i])];
            if (!g.Drawn) {
                g.TaskNo = numbers[RandomBelow(static_cast<std::uint32_t>(numbers.size()))];
                g.Drawn = true;
            }
            taskNo = g.TaskNo;
        } else {
            taskNo = numbers[MtIndexBelow(static_cast<std::uint32_t>(numbers.size()))];
        }
        const db::Row* drawn = DrawnTask(setTasks, taskNo);
        if (!drawn) throw AssemblyError("task set " + set + " has no task number " + std::to_string(taskNo));
        TTaskVariant& v = m.TaskVariants[i];
        v.TaskId = drawn->int32("Id");
        v.TaskNo = slot.TaskNo;
        v.NTrueAnsw = drawn->int32("NTrueAnsw");
        v.TGrpId = slot.TGrpId;
    }
}

// The display order: subjects kept in order for TestMode "mmt"; structure order in rehearsal mode and
// for SubjId 17; otherwise task groups in random order.
void OrderTasks(TAssemblyEnv& env) {
    TTestModel& m = env.model;
    const TSessionContext& ctx = env.ctx;
    const std::size_t n = m.TestStructure.size();
    m.ShowOrder.assign(n, 0);
    if (ctx.Student.TestMode == "mmt") {
        BlockShuffleBySubject(m);
    } else if (ctx.PimDbType != "c" || ctx.Student.SubjId == 17) {
        for (std::size_t p = 0; p < n; ++p) m.ShowOrder[p] = static_cast<std::uint8_t>(p);
    } else if (!BlockShuffleByGroup(m, env.log, env.sink)) {
        throw AssemblyError("task order");
    }
}

}  // namespace

void StartTestFirst(TAssemblyEnv& env) {
    TTestModel& m = env.model;
    TSessionContext& ctx = env.ctx;
    ctx.ResetRun();
    BeginProgress(env, kDrawDone);
    if (env.hooks.resetCountdownCaptions) env.hooks.resetCountdownCaptions();
    ReportProgress(env, kDrawBegun);

    db::Transaction tx(env.taskDb);
    tx.begin();
    ReadTestStructure(m, ctx.Student, tx);
    ReportProgress(env, kDrawStructureRead);
    ReadTaskKinds(m, tx);
    TLinkGroups links = FormLinkGroups(m);
    m.TestSeed = GenerateSeed(ctx);
    MtSeed(static_cast<std::uint32_t>(m.TestSeed));
    DrawVariants(m, links, tx);
    ReportProgress(env, kDrawVariantsChosen);
    ReadAnswerOptions(m, tx);
    tx.commit();

    OrderTasks(env);
    ReportProgress(env, kDrawTasksOrdered);
    DrawAnswerOrders(m);
    ReportProgress(env, kDrawAnswersOrdered);
    if (env.hooks.generateLabels) env.hooks.generateLabels();
    InitAnswerState(m);
    ReportProgress(env, kDrawDone);
}

bool BlockShuffleByGroup(TTestModel& m, EventLog* log, MessageSink* sink) {
    const std::size_t n = m.TaskVariants.size();
    std::vector<std::int32_t> groups;
    std::vector<int> sizes;
    for (const TTaskVariant& v : m.TaskVariants) {
        std::size_t g = 0;
        while (g < groups.size() && groups[g] != v.TGrpId) ++g;
        if (g == groups.size()) {
            groups.push_back(v.TGrpId);
            sizes.push_back(0);
        }
        ++sizes[g];
    }
    std::vector<std::vector<int>> perms;
    for (std::size_t g = 0; g < groups.size(); ++g) perms.push_back(ShuffleIndices(sizes[g]));
    const std::vector<int> order = ShuffleIndices(static_cast<int>(groups.size()));
    m.ShowOrder.assign(n, 0);
    std::size_t offset = 0;
    for (std::size_t c = 0; c < order.size(); ++c) {
        if (c > 0) offset += static_cast<std::size_t>(sizes[static_cast<std::size_t>(order[c - 1])]);
        const std::size_t g = static_cast<std::size_t>(order[c]);
        std::size_t k = 0;
        for (std::size_t t = 0; t < n; ++t) {
            if (m.TaskVariants[t].TGrpId != groups[g]) continue;
            const std::size_t pos = offset + static_cast<std::size_t>(perms[g][k++]);
            if (pos >= n) {
                EndFatally(log, sink,
                           PlainFatal(QString::fromUtf8("Код 21. Ошибка инициализации вектора заданий.")));
                return false;
            }
            m.ShowOrder[pos] = static_cast<std::uint8_t>(t);
        }
    }
    return true;
}

void BlockShuffleBySubject(TTestModel& m) {
    const std::size_t n = m.TestStructure.size();
    m.ShowOrder.assign(n, 0);
    static const std::string kNone;
    auto label = [&](std::size_t i) -> const std::string& {
        return i < m.TaskSubjectNames.size() ? m.TaskSubjectNames[i] : kNone;
    };
    std::size_t b = 0;
    while (b < n) {
        std::size_t e = b + 1;
        while (e < n && label(e) == label(b)) ++e;
        const std::vector<int> perm = ShuffleIndices(static_cast<int>(e - b));
        for (std::size_t k = 0; k < perm.size(); ++k)
            m.ShowOrder[b + k] = static_cast<std::uint8_t>(b + static_cast<std::size_t>(perm[k]));
        b = e;
    }
}

}  // namespace dm
