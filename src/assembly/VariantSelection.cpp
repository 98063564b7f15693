// A new test: the draw of one variant per slot, the display order and the answer orders.
#include <QString>
#include <exception>
#include <string>
#include <vector>

#include "common/Fatal.h"
#include "common/EventLog.h"
#include "common/MessageSink.h"
#include "common/SessionContext.h"
#include "assembly/AnswerState.h"
#include "assembly/MersenneTwister.h"
#include "assembly/Seed.h"
#include "common/RandomUnit.h"
#include "assembly/TestAssembly.h"
#include "db/Database.h"

namespace dm {

namespace {

struct TLinkGroup {
    std::int32_t Key = 0;
    std::int32_t TaskNo = 0;
    bool Drawn = false;
};

// A set belongs to the first group (creation order) keyed by one of its non-zero link values.
int FindLinkGroup(const std::vector<TLinkGroup>& groups, const TTaskLink& link) {
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::int32_t key = groups[g].Key;
        if ((link.LinkNo != 0 && key == link.LinkNo) || (link.TSetGroupId != 0 && key == link.TSetGroupId))
            return static_cast<int>(g);
    }
    return -1;
}

bool Linked(const TTaskLink& l) { return l.LinkNo != 0 || l.TSetGroupId != 0; }

void Progress(TAssemblyEnv& env, int position) {
    if (env.hooks.progress) env.hooks.progress(position);
}

}  // namespace

void StartTestFirst(TAssemblyEnv& env) {
    TTestModel& m = env.model;
    TSessionContext& ctx = env.ctx;
    // 1
    ctx.Run.ElapsedSeconds = ctx.Run.ElapsedMinutes = ctx.Run.ElapsedTicks = 0;
    if (env.hooks.beginProgress) env.hooks.beginProgress(10);
    if (env.hooks.resetCountdownCaptions) env.hooks.resetCountdownCaptions();
    ctx.Run.TestEnded = false;
    Progress(env, 1);

    db::Transaction tx(env.taskDb);
    tx.begin();
    // 2
    FormTestStructure(m, ctx.Student, tx);
    const std::size_t n = m.TestStructure.size();
    if (n == 0 || n > kMaxTasks) throw AssemblyError("test structure of " + std::to_string(n) + " tasks");
    Progress(env, 3);

    // 3: task kinds and link groups
    m.TaskTypes.assign(n, 0);
    m.TaskLinks.assign(n, {});
    std::vector<TLinkGroup> groups;
    std::vector<int> groupOf(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        const auto rows = db::Query(tx, "select TaskType,LinkNo,TSetGroupId from t_tsets where id=" +
                                            std::to_string(m.TestStructure[i].TSetId));
        if (rows.empty())
            throw AssemblyError("task set " + std::to_string(m.TestStructure[i].TSetId) + " not found");
        const db::Row& r = rows.front();
        m.TaskTypes[i] = static_cast<std::uint8_t>(r.int32("TaskType") & 0xFF);
        m.TaskLinks[i] = {r.int32("LinkNo"), r.int32("TSetGroupId")};
        if (!Linked(m.TaskLinks[i])) continue;
        int g = FindLinkGroup(groups, m.TaskLinks[i]);
        if (g < 0) {
            const TTaskLink& l = m.TaskLinks[i];
            groups.push_back({l.LinkNo != 0 ? l.LinkNo : l.TSetGroupId, 0, false});
            g = static_cast<int>(groups.size()) - 1;
        }
        groupOf[i] = g;
    }

    // 4
    m.TestSeed = GenerateSeed(ctx);
    MtSeed(static_cast<std::uint32_t>(m.TestSeed));

    // 5: one variant per slot
    m.TaskVariants.assign(n, {});
    for (std::size_t i = 0; i < n; ++i) {
        const TTaskSlot& slot = m.TestStructure[i];
        const std::string set = std::to_string(slot.TSetId);
        std::vector<std::int32_t> numbers;
        for (const db::Row& r :
             db::Query(tx, "select TaskNo from t_tasks where tsetid=" + set + " order by tsetid, taskno"))
            numbers.push_back(r.int32("TaskNo"));
        if (numbers.empty()) throw AssemblyError("task set " + set + " has no tasks");
        std::int32_t taskNo;
        if (groupOf[i] >= 0) {
            TLinkGroup& g = groups[static_cast<std::size_t>(groupOf[i])];
            if (!g.Drawn) {
                g.TaskNo = numbers[RandomBelow(static_cast<std::uint32_t>(numbers.size()))];
                g.Drawn = true;
            }
            taskNo = g.TaskNo;
        } else {
            taskNo = numbers[MtIndexBelow(static_cast<std::uint32_t>(numbers.size()))];
        }
        const auto rows = db::Query(tx, "select id,NTrueAnsw from t_tasks where tsetid=" + set +
                                            " and taskno=" + std::to_string(taskNo));
        if (rows.empty())
            throw AssemblyError("task set " + set + " has no task number " + std::to_string(taskNo));
        TTaskVariant& v = m.TaskVariants[i];
        v.TaskId = rows.front().int32("Id");
        v.TaskNo = slot.TaskNo;
        v.NTrueAnsw = rows.front().int32("NTrueAnsw");
        v.TGrpId = slot.TGrpId;
        v.SolTime = 0;
        v.Answered = 0;
    }
    Progress(env, 5);

    // 6: answer options in the engine's order
    m.TaskAnswers.assign(n, {});
    for (std::size_t i = 0; i < n; ++i) {
        for (const db::Row& r : db::Query(tx, "select id,TrueFlg from t_answers where taskid=" +
                                                  std::to_string(m.TaskVariants[i].TaskId)))
            m.TaskAnswers[i].push_back(
                {r.int32("Id"), static_cast<std::uint8_t>(r.int32("TrueFlg") == 1 ? 1 : 0)});
        if (m.TaskAnswers[i].size() > kMaxTasks)
            throw AssemblyError("task " + std::to_string(m.TaskVariants[i].TaskId) +
                                " has too many answer options");
    }
    tx.commit();

    // 7: display order
    m.ShowOrder.assign(n, 0);
    if (ctx.Student.TestMode == "mmt") {
        BlockShuffleBySubject(m);
    } else if (ctx.PimDbType != "c" || ctx.Student.SubjId == 17) {
        for (std::size_t p = 0; p < n; ++p) m.ShowOrder[p] = static_cast<std::uint8_t>(p);
    } else if (!BlockShuffleByGroup(m, env.log, env.sink)) {
        throw AssemblyError("task order");
    }
    Progress(env, 8);

    // 8: answer orders, slot by slot
    m.AnswerOrder.assign(n, {});
    for (std::size_t i = 0; i < n; ++i)
        for (int k : ShuffleIndices(static_cast<int>(m.TaskAnswers[i].size())))
            m.AnswerOrder[i].push_back(static_cast<std::uint8_t>(k));
    Progress(env, 9);

    // 9
    if (env.hooks.generateLabels) env.hooks.generateLabels();
    // 10
    InitAnswerState(m);
    Progress(env, 10);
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
                EndFatally(log, sink, PlainFatal(QString::fromUtf8("Код 21. Ошибка инициализации вектора заданий.")));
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
