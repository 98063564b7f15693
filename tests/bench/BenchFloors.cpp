#include "BenchFloors.h"

#include <QScrollBar>
#include <QTextDocument>
#include <stdexcept>

#include "BenchMaterials.h"
#include "app/forms/MainForm.h"
#include "assembly/StartStatements.h"
#include "assembly/TestAssembly.h"
#include "common/Cp1251.h"
#include "common/MessageSink.h"
#include "common/SessionContext.h"
#include "db/Database.h"
#include "screen/AnswerLayout.h"
#include "screen/forms/TaskPresenter.h"
#include "screen/forms/TestingScreen.h"
#include "signin/SessionGuard.h"
#include "widgets/HtmlView.h"

namespace dm::bench {

namespace {

void Run(db::Transaction& tx, const std::string& sql) { db::Statement(tx, sql).execute(); }

std::string TaskSql(std::int32_t taskId) {
    return "select HtmlImgCont,HtmlContCmpr from t_tasks where id=" + N(taskId);
}

std::string PreambleSql(std::int32_t taskId) {
    return "select tts.id as id, tts.htmlcontcmpr as htmlcontcmpr, tts.htmlimgcont as htmlimgcont from "
           "((t_tasks tt left join t_tsets ts on ts.id=tt.tsetid) left join t_tsetgrptasks tts on "
           "tts.tsetgroupid= ts.tsetgroupid) where tts.taskno=tt.taskno and tt.id=" +
           N(taskId);
}

std::string OptionSql(std::int32_t answerId) {
    return "select HtmlImgCont,HtmlContCmpr from t_answers where id=" + N(answerId);
}

}  // namespace

SavePlan PlanSave(const TSessionContext& ctx, const TTestModel& m, const QDateTime& now) {
    const auto slot = static_cast<std::size_t>(m.CurrentSlot());
    const TTaskVariant& v = m.TaskVariants[slot];
    SavePlan p;
    p.taskId = v.TaskId;
    p.type = m.TaskTypes[slot];
    p.single = m.SingleChoice[slot];
    p.numbered = p.type == kTaskMultiChoice ? m.MultiChoice[slot] : m.RankChoice[slot];
    p.typed = m.InputAnswers[slot];
    p.solTime = v.SolTime + ctx.Run.ElapsedTicks;
    p.answered = v.Answered == 1;
    p.remaining = std::int64_t{ctx.Student.SolTime} * 60 - std::int64_t{ctx.Run.ElapsedMinutes} * 60 -
                  ctx.Run.ElapsedSeconds;
    p.nowText = ResultsDateTimeText(now);
    return p;
}

void FloorSave(const TSessionContext& ctx, const SavePlan& p, db::Connection& resDb) {
    db::Transaction tx(resDb);
    tx.begin();
    if (ReadSessionGuard(ctx, tx) != GuardState::Held) throw std::runtime_error("the floor lost the session");
    std::string r;
    {
        db::Statement st(tx,
                         "SELECT r_results.id AS resultid FROM r_fios LEFT JOIN r_results ON "
                         "r_results.fioid=r_fios.id WHERE r_fios.id=" +
                             N(ctx.ResFioId) + " and r_results.ttaskid=" + N(p.taskId));
        r = N(st.first().value().int32("resultid"));
    }
    switch (p.type) {
        case kTaskSingleChoice:
            Run(tx, "update r_answs set tanswid=" + N(p.single) + " where resultid=" + r);
            break;
        case kTaskMultiChoice:
        case kTaskOrdering:
        case kTaskMatching:
            for (std::size_t k = 0; k < p.numbered.size(); ++k)
                Run(tx, "update r_answs set tanswid=" + N(p.numbered[k]) + " where resultid=" + r +
                            " and answno=" + N(static_cast<std::int64_t>(k) + 1));
            break;
        case kTaskTypedAnswer: {
            Run(tx, "update r_answs set tanswid=0 where resultid=" + r);
            db::Statement st(tx, "update r_inputansws set answer=? where resultid=" + r);
            st.bindBlob(0, db::EscapeQuotes(p.typed));
            st.execute();
            break;
        }
        default:
            break;
    }
    Run(tx, "update r_results set soltime=" + N(p.solTime) +
                (p.answered ? ", result=0 where id=" : ",result=null where id=") + r);
    Run(tx, "update r_fios set SecRemained=" + N(p.remaining) + ", enddate='" + p.nowText +
                "' where r_fios.id=" + N(ctx.ResFioId));
    tx.commit();
}

void SetAnswer(TTestModel& m, std::size_t slot, int variant) {
    const std::vector<TAnswerItem>& a = m.TaskAnswers[slot];
    const auto id = [&](std::size_t k) { return a.empty() ? 0 : a[k % a.size()].AnswerId; };
    const auto shift = static_cast<std::size_t>(variant % 2);
    switch (m.TaskTypes[slot]) {
        case kTaskSingleChoice:
            m.SingleChoice[slot] = id(shift);
            break;
        case kTaskMultiChoice:
            for (std::size_t k = 0; k < m.MultiChoice[slot].size(); ++k)
                m.MultiChoice[slot][k] = (k + shift) % 2 == 0 ? id(k) : -1;
            break;
        case kTaskOrdering:
        case kTaskMatching:
            for (std::size_t k = 0; k < m.RankChoice[slot].size(); ++k) m.RankChoice[slot][k] = id(k + shift);
            break;
        default:
            m.InputAnswers[slot] = variant % 2 == 0 ? "12,5" : "O'Neil 7";
            break;
    }
}

void FloorGuard(const TSessionContext& ctx, db::Connection& resDb) {
    db::Transaction tx(resDb);
    tx.begin();
    if (ReadSessionGuard(ctx, tx) != GuardState::Held) throw std::runtime_error("the floor lost the session");
    Run(tx, SetSessionCheckValueSql(ctx.ResFioId, ctx.SessionCheckValue));
    tx.commit();
}

void FloorDisplaySql(db::Connection& taskDb, const DisplayPlan& d) {
    db::Transaction tx(taskDb);
    tx.begin();
    db::Query(tx, TaskSql(d.taskId));
    if (d.grouped) db::Query(tx, PreambleSql(d.taskId));
    for (std::int32_t id : d.answerIds) db::Query(tx, OptionSql(id));
    tx.commit();
}

DisplayPlan PlanDisplay(TestingScreen& screen, const TSessionContext& ctx, RecordingSink& sink) {
    TTestModel& m = screen.model();
    TaskPresenter& tp = screen.presenter();
    DisplayPlan d;
    const int slot = m.CurrentSlot();
    const int type = m.TaskTypes[slot];
    d.taskId = m.TaskVariants[slot].TaskId;
    d.grouped = m.TaskLinks[slot].TSetGroupId != 0;
    d.pictures = screen.imageCache();
    for (std::uint8_t k : m.AnswerOrder[slot]) d.answerIds.push_back(m.TaskAnswers[slot][k].AnswerId);
    TContentEnv env{ctx, nullptr, &sink};
    db::Transaction tx(screen.form().taskDb());
    tx.begin();
    const db::Row task = db::Query(tx, TaskSql(d.taskId)).front();
    std::string preamble;
    if (d.grouped) {
        const auto rows = db::Query(tx, PreambleSql(d.taskId));
        preamble = GetHtmlContWithGlobalKey(rows.front().blob("htmlcontcmpr"), rows.front().int32("id"), env);
    }
    d.pieces.push_back(
        {FromCp1251(ComposeTaskHtml(d.grouped, preamble, GetHtmlCont(task.blob("HtmlContCmpr"), slot, env))),
         static_cast<double>(screen.Questions->viewport()->width())});
    if (tp.AnswerHintViewer)
        d.pieces.push_back({FromCp1251(InstructionHtml(type)), tp.AnswerHintViewer->document()->textWidth()});
    for (std::size_t j = 0; j < tp.AnswerViewers.size(); ++j) {
        const db::Row row = db::Query(tx, OptionSql(d.answerIds[j])).front();
        d.pieces.push_back({FromCp1251(WrapPage(GetHtmlCont(row.blob("HtmlContCmpr"), slot, env))),
                            tp.AnswerViewers[j]->document()->textWidth()});
    }
    tx.commit();
    return d;
}

}  // namespace dm::bench
