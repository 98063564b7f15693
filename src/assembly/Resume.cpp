// The rebuild of an interrupted session from its results rows.
#include <exception>
#include <string>
#include <vector>

#include "common/SessionContext.h"
#include "assembly/AnswerState.h"
#include "common/RandomUnit.h"
#include "assembly/TestAssembly.h"
#include "db/Database.h"

namespace dm {

namespace {

std::string N(std::int64_t v) { return std::to_string(v); }

void Progress(TAssemblyEnv& env, int position) {
    if (env.hooks.progress) env.hooks.progress(position);
}

void RebuildSession(TAssemblyEnv& env, db::Transaction& resultsTx) {
    TTestModel& m = env.model;
    TSessionContext& ctx = env.ctx;
    // 1
    ctx.Run.TestEnded = false;
    if (env.hooks.beginProgress) env.hooks.beginProgress(12);
    Progress(env, 1);
    db::Transaction tx(env.taskDb);
    tx.begin();
    // 2
    FormTestStructure(m, ctx.Student, tx);
    const std::size_t n = m.TestStructure.size();
    if (n == 0 || n > kMaxTasks)
        throw AssemblyError("test structure of " + N(static_cast<std::int64_t>(n)) + " tasks");
    Progress(env, 2);
    // 3: time
    ctx.Run.ElapsedTicks = 0;
    const std::int32_t full = ctx.Student.SolTime * 60;
    if (ctx.SecRemained == 0) ctx.SecRemained = full;
    const std::int32_t used = full - ctx.SecRemained;
    ctx.Run.ElapsedMinutes = used / 60;
    ctx.Run.ElapsedSeconds = used % 60;
    Progress(env, 3);
    // 4: kinds and links (no link groups)
    m.TaskTypes.assign(n, 0);
    m.TaskLinks.assign(n, {});
    for (std::size_t i = 0; i < n; ++i) {
        const auto rows = db::Query(
            tx, "select TaskType,LinkNo,TSetGroupId from t_tsets where id=" + N(m.TestStructure[i].TSetId));
        if (rows.empty()) throw AssemblyError("task set not found");
        m.TaskTypes[i] = static_cast<std::uint8_t>(rows.front().int32("TaskType") & 0xFF);
        m.TaskLinks[i] = {rows.front().int32("LinkNo"), rows.front().int32("TSetGroupId")};
    }
    Progress(env, 4);
    // 5: display order and time per task
    m.TaskVariants.assign(n, {});
    m.ShowOrder.clear();
    std::string ids;
    std::vector<bool> seen(n, false);
    for (const db::Row& r :
         db::Query(resultsTx,
                   "select r_results.ttaskid as task_id, r_results.taskno as taskno, "
                   "r_results.showntaskno as showntaskno,r_results.soltime as soltime from (r_fios "
                   "left join r_results on  r_results.fioid = r_fios.id) where r_fios.id=" +
                       N(ctx.ResFioId) + " order by r_results.showntaskno")) {
        // A row must name a slot of this structure, each slot once.
        const std::int32_t slot = r.int32("taskno") - 1;
        if (r.isNull("taskno") || slot < 0 || static_cast<std::size_t>(slot) >= n ||
            seen[static_cast<std::size_t>(slot)])
            throw AssemblyError("recorded task number does not fit the test structure");
        seen[static_cast<std::size_t>(slot)] = true;
        ids += N(r.int32("task_id")) + ",";
        m.ShowOrder.push_back(static_cast<std::uint8_t>(slot));
        m.TaskVariants[static_cast<std::size_t>(slot)].SolTime = r.int32("soltime");
    }
    if (m.ShowOrder.size() != n) throw AssemblyError("recorded tasks do not cover the test structure");
    Progress(env, 5);
    // 6: the recorded variant of each slot
    ids.pop_back();
    for (std::size_t i = 0; i < n; ++i) {
        bool found = false;
        for (const db::Row& r :
             db::Query(tx, "select id,NTrueAnsw from t_tasks where id in (" + ids +
                               ") and tsetid=" + N(m.TestStructure[i].TSetId) + " order by taskno")) {
            m.TaskVariants[i].TaskId = r.int32("Id");
            m.TaskVariants[i].TaskNo = m.TestStructure[i].TaskNo;
            m.TaskVariants[i].NTrueAnsw = r.int32("NTrueAnsw");
            found = true;
        }
        if (!found) throw AssemblyError("no recorded task for a slot");
    }
    Progress(env, 6);
    // 7: answer options
    m.TaskAnswers.assign(n, {});
    Progress(env, 7);
    for (std::size_t i = 0; i < n; ++i) {
        for (const db::Row& r :
             db::Query(tx, "select Id,TrueFlg from t_answers where taskid=" + N(m.TaskVariants[i].TaskId)))
            m.TaskAnswers[i].push_back(
                {r.int32("Id"), static_cast<std::uint8_t>(r.int32("TrueFlg") == 1 ? 1 : 0)});
        if (m.TaskAnswers[i].size() > kMaxTasks) throw AssemblyError("too many answer options");
    }
    tx.commit();
    Progress(env, 8);
    // 8: answer orders drawn anew
    m.AnswerOrder.assign(n, {});
    for (std::size_t i = 0; i < n; ++i)
        for (int k : ShuffleIndices(static_cast<int>(m.TaskAnswers[i].size())))
            m.AnswerOrder[i].push_back(static_cast<std::uint8_t>(k));
    Progress(env, 9);
    // 9
    InitAnswerState(m);
    Progress(env, 10);
    // 10: the recorded answers
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t k = 0;
        for (const db::Row& r : db::Query(
                 resultsTx,
                 "select rr.result,r_answs.tanswid as answ_id, r_answs.answno, ria.answer as ria_answer "
                 "from r_results rr left join r_answs on r_answs.resultid=rr.id left join r_inputansws ria "
                 "on ria.resultid=rr.id where rr.fioid=" +
                     N(ctx.ResFioId) + " and rr.ttaskid=" + N(m.TaskVariants[i].TaskId) +
                     " order by r_answs.answno")) {
            m.TaskVariants[i].Answered = (!r.isNull("result") && r.int32("result") == 0) ? 1 : 0;
            const std::int32_t answer = r.isNull("answ_id") ? -1 : r.int32("answ_id");
            switch (m.TaskTypes[i]) {
                case kTaskSingleChoice:
                    m.SingleChoice[i] = answer;
                    break;
                case kTaskMultiChoice:
                    if (k < m.MultiChoice[i].size()) m.MultiChoice[i][k] = answer;
                    break;
                case kTaskOrdering:
                case kTaskMatching:
                    if (k < m.RankChoice[i].size()) {
                        m.RankChoice[i][k] = answer;
                        if (answer != -1) m.FreeRanks[i][k] = -1;
                    }
                    break;
                case kTaskTypedAnswer:
                    m.InputAnswers[i] = r.blob("ria_answer");
                    break;
                default:
                    break;
            }
            ++k;
        }
    }
    Progress(env, 11);
    // 11
    if (env.hooks.generateLabels) env.hooks.generateLabels();
    Progress(env, 12);
}

}  // namespace

bool StartTest(TAssemblyEnv& env, db::Transaction& resultsTx) {
    try {
        RebuildSession(env, resultsTx);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace dm
