// The rebuild of an interrupted session from its results rows.
#include <QString>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "assembly/AnswerState.h"
#include "assembly/AssemblySteps.h"
#include "assembly/TestAssembly.h"
#include "common/EventLog.h"
#include "common/SessionContext.h"
#include "db/Database.h"

namespace dm {

namespace {

std::string N(std::int64_t v) { return std::to_string(v); }

// Positions of the progress bar while a session is rebuilt.
enum ResumeProgress : int {
    kResumeBegun = 1,
    kResumeStructureRead,
    kResumeKindsRead,
    kResumeRowsRead,
    kResumeClockSet,
    kResumeVariantsFound,
    kResumeReadingOptions,
    kResumeOptionsRead,
    kResumeAnswersOrdered,
    kResumeStateCleared,
    kResumeAnswersRestored,
    kResumeDone,
};

// ShowOrder and each slot's SolTime and result id from the session's result rows in display order; the ids of
// the recorded tasks as a comma-separated list. Every slot must be named exactly once.
std::string ReadRecordedOrder(TTestModel& m, std::int32_t fioId, db::Transaction& resultsTx) {
    const std::size_t n = m.TestStructure.size();
    m.TaskVariants.assign(n, {});
    m.ResultIds.assign(n, -1);
    m.ShowOrder.clear();
    std::string ids;
    std::vector<bool> seen(n, false);
    for (const db::Row& r : db::Query(
             resultsTx,
             "select r_results.id as result_id, r_results.ttaskid as task_id, r_results.taskno as taskno, "
             "r_results.showntaskno as showntaskno,r_results.soltime as soltime from (r_fios "
             "left join r_results on  r_results.fioid = r_fios.id) where r_fios.id=" +
                 N(fioId) + " order by r_results.showntaskno")) {
        const std::int64_t taskNo = r.int64("taskno");
        if (r.isNull("taskno") || taskNo < 1 || static_cast<std::uint64_t>(taskNo) > n ||
            seen[static_cast<std::size_t>(taskNo - 1)])
            throw AssemblyError("recorded task number does not fit the test structure");
        const std::size_t slot = static_cast<std::size_t>(taskNo - 1);
        seen[slot] = true;
        ids += N(r.int32("task_id")) + ",";
        m.ShowOrder.push_back(static_cast<std::uint8_t>(slot));
        m.TaskVariants[slot].SolTime = r.int32("soltime");
        m.ResultIds[slot] = r.int32("result_id");
    }
    if (m.ShowOrder.size() != n) throw AssemblyError("recorded tasks do not cover the test structure");
    ids.pop_back();
    return ids;
}

// The countdown goes on from the remaining time of the last save. None recorded (0) means the full time
// again, unless the tasks hold time spent: then the time ran out and the session is to end at once, as
// it does for a time left below 0. A time left beyond the limit is extra time: the limit becomes the
// time left and the time the tasks hold, of which the latter is counted.
void ResumeClock(TSessionContext& ctx, const TTestModel& m) {
    std::int64_t spent = 0;
    for (const TTaskVariant& v : m.TaskVariants) spent += v.SolTime;
    TRunState& run = ctx.Run;
    run.ElapsedTicks = 0;
    run.ExtraSeconds = 0;
    const std::int64_t full = std::int64_t{ctx.Student.SolTime} * 60;
    if (ctx.SecRemained < 0 || (ctx.SecRemained == 0 && spent > 0)) {
        run.TimeUp = true;
        ctx.SecRemained = 0;
        run.ElapsedMinutes = ctx.Student.SolTime;
        run.ElapsedSeconds = 0;
        return;
    }
    if (ctx.SecRemained == 0) ctx.SecRemained = static_cast<std::int32_t>(full);
    std::int64_t used = full - ctx.SecRemained;
    if (used < 0) {
        used = std::clamp<std::int64_t>(spent, 0, std::int64_t{std::numeric_limits<std::int32_t>::max()});
        run.ExtraSeconds = ctx.SecRemained + used - full;
    }
    run.ElapsedMinutes = static_cast<std::int32_t>(used / 60);
    run.ElapsedSeconds = static_cast<std::int32_t>(used % 60);
}

// Each slot's recorded variant: the task of the slot's set among the recorded ids (the highest taskno
// when there are two).
void FindRecordedVariants(TTestModel& m, const std::string& ids, db::Transaction& tx) {
    for (std::size_t i = 0; i < m.TestStructure.size(); ++i) {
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
}

// The answers saved so far, over the empty answer state: the answered marker, the chosen ids in
// answno order (rows beyond an array's length are ignored) and the typed text.
void RestoreAnswers(TTestModel& m, std::int32_t fioId, db::Transaction& resultsTx) {
    for (std::size_t i = 0; i < m.TaskVariants.size(); ++i) {
        std::size_t k = 0;
        for (const db::Row& r : db::Query(
                 resultsTx,
                 "select rr.result,r_answs.tanswid as answ_id, r_answs.answno, ria.answer as ria_answer "
                 "from r_results rr left join r_answs on r_answs.resultid=rr.id left join r_inputansws ria "
                 "on ria.resultid=rr.id where rr.fioid=" +
                     N(fioId) + " and rr.ttaskid=" + N(m.TaskVariants[i].TaskId) +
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
}

void RebuildSession(TAssemblyEnv& env, db::Transaction& resultsTx) {
    TTestModel& m = env.model;
    TSessionContext& ctx = env.ctx;
    ctx.ResetRun();
    BeginProgress(env, kResumeDone);
    ReportProgress(env, kResumeBegun);

    db::Transaction tx(env.taskDb);
    tx.begin();
    ReadTestStructure(m, ctx.Student, tx);
    ReportProgress(env, kResumeStructureRead);
    ReadTaskKinds(m, tx);  // no link groups: nothing is drawn again
    ReportProgress(env, kResumeKindsRead);
    const std::string ids = ReadRecordedOrder(m, ctx.ResFioId, resultsTx);
    ReportProgress(env, kResumeRowsRead);
    ResumeClock(ctx, m);
    ReportProgress(env, kResumeClockSet);
    FindRecordedVariants(m, ids, tx);
    ReportProgress(env, kResumeVariantsFound);
    ReportProgress(env, kResumeReadingOptions);
    ReadAnswerOptions(m, tx);
    tx.commit();
    ReportProgress(env, kResumeOptionsRead);

    DrawAnswerOrders(m);
    ReportProgress(env, kResumeAnswersOrdered);
    InitAnswerState(m);
    ReportProgress(env, kResumeStateCleared);
    RestoreAnswers(m, ctx.ResFioId, resultsTx);
    ReportProgress(env, kResumeAnswersRestored);
    if (env.hooks.generateLabels) env.hooks.generateLabels();
    ReportProgress(env, kResumeDone);
}

// A failed rebuild leaves a line with its cause; the start's retries report the failure itself.
void LogRebuildFailure(TAssemblyEnv& env, const char* what) {
    if (!env.log) return;
    env.log->WriteLog(QString::fromUtf8("Сбой при восстановлении сеанса тестирования: ") +
                      QString::fromUtf8(what));
}

}  // namespace

bool StartTest(TAssemblyEnv& env, db::Transaction& resultsTx) {
    try {
        RebuildSession(env, resultsTx);
        return true;
    } catch (const std::exception& e) {
        LogRebuildFailure(env, e.what());
    } catch (...) {
        LogRebuildFailure(env, "unknown error");
    }
    return false;
}

}  // namespace dm
