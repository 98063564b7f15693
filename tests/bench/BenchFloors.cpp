#include "BenchFloors.h"

#include <QScrollBar>
#include <QTextDocument>
#include <optional>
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
#include "screen/AnswerSave.h"
#include "screen/SessionGuard.h"
#include "screen/TaskDisplay.h"
#include "screen/forms/TaskPresenter.h"
#include "screen/forms/TestingScreen.h"
#include "widgets/HtmlView.h"

namespace dm::bench {

namespace {

db::Row One(db::Transaction& tx, const char* sql, std::int64_t id) {
    db::Statement st(tx, sql, db::Prep::Cached);
    st.bindInt(0, id);
    std::optional<db::Row> row = st.first();
    if (!row) throw std::runtime_error("the floor found no row");
    return *row;
}

}  // namespace

SavePlan PlanSave(const TSessionContext& ctx, const TTestModel& m, const QDateTime& now) {
    const auto slot = static_cast<std::size_t>(m.CurrentSlot());
    const TTaskVariant& v = m.TaskVariants[slot];
    SavePlan p;
    p.taskId = v.TaskId;
    p.resultId = m.ResultIds.at(slot);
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
    const std::int64_t r = p.resultId;
    switch (p.type) {
        case kTaskSingleChoice:
            db::ExecuteBound(tx, kSetSingleAnswerSql, {p.single, r});
            break;
        case kTaskMultiChoice:
        case kTaskOrdering:
        case kTaskMatching:
            for (std::size_t k = 0; k < p.numbered.size(); ++k)
                db::ExecuteBound(tx, kSetNumberedAnswerSql,
                                 {p.numbered[k], r, static_cast<std::int64_t>(k) + 1});
            break;
        case kTaskTypedAnswer: {
            db::ExecuteBound(tx, kSetTypedAnswerRowSql, {r});
            db::Statement st(tx, kSetTypedAnswerSql, db::Prep::Cached);
            st.bindBlob(0, db::EscapeQuotes(p.typed));
            st.bindInt(1, r);
            st.execute();
            break;
        }
        default:
            break;
    }
    db::ExecuteBound(tx, p.answered ? kSetSolTimeAnsweredSql : kSetSolTimeUnansweredSql, {p.solTime, r});
    db::Statement st(tx, kSetSessionRemainingSql, db::Prep::Cached);
    st.bindInt(0, p.remaining);
    st.bindBytes(1, p.nowText);
    st.bindInt(2, ctx.ResFioId);
    st.execute();
    tx.commit();
}

void FloorGuard(const TSessionContext& ctx, db::Connection& resDb) {
    db::Transaction tx(resDb);
    tx.begin();
    if (ReadSessionGuard(ctx, tx) != GuardState::Held) throw std::runtime_error("the floor lost the session");
    db::Statement st(tx, kSetSessionCheckValueSql, db::Prep::Cached);
    BindSetSessionCheckValue(st, ctx.ResFioId, ctx.SessionCheckValue);
    st.execute();
    tx.commit();
}

void FloorDisplaySql(db::Connection& taskDb, const DisplayPlan& d) {
    db::Transaction tx(taskDb);
    tx.begin();
    One(tx, kTaskContentSql, d.taskId);
    if (d.grouped) One(tx, kTaskPreambleSql, d.taskId);
    for (std::int32_t id : d.answerIds) One(tx, kAnswerContentSql, id);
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
    db::Transaction tx(screen.services().taskDb);
    tx.begin();
    const db::Row task = One(tx, kTaskContentSql, d.taskId);
    std::string preamble;
    if (d.grouped) {
        const db::Row row = One(tx, kTaskPreambleSql, d.taskId);
        preamble = GetHtmlContWithGlobalKey(row.blob("htmlcontcmpr"), row.int32("id"), env);
    }
    d.pieces.push_back(
        {FromCp1251(ComposeTaskHtml(d.grouped, preamble, GetHtmlCont(task.blob("HtmlContCmpr"), slot, env))),
         static_cast<double>(screen.Questions->viewport()->width())});
    if (tp.AnswerHintViewer)
        d.pieces.push_back({FromCp1251(InstructionHtml(type)), tp.AnswerHintViewer->document()->textWidth()});
    for (std::size_t j = 0; j < tp.AnswerViewers.size(); ++j) {
        const db::Row row = One(tx, kAnswerContentSql, d.answerIds[j]);
        d.pieces.push_back({FromCp1251(WrapPage(GetHtmlCont(row.blob("HtmlContCmpr"), slot, env))),
                            tp.AnswerViewers[j]->document()->textWidth()});
    }
    tx.commit();
    return d;
}

}  // namespace dm::bench
