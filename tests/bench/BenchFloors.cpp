/*
 * Runs the database work of a test session, from its start through saves and task displays to its
 * end, in few statements, so that benches have a floor to measure against. FloorStart stores an
 * already assembled model and returns the session's id. PlanSave and PlanDisplay collect values
 * beforehand for the functions that run the SQL. Saving, ending and guarding throw unless ResFioId
 * and SessionCheckValue in the context match the session's open row; FloorStart takes the context
 * as const, so the caller has to fill in both. SessionRows turns what was stored into text that
 * can be compared.
 */
#include "BenchFloors.h"

#include <QScrollBar>
#include <QTextDocument>
#include <algorithm>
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

// Reads one row by its id through a statement kept prepared. The row is returned by value, and a
// missing one throws, so a read that finds nothing cannot pass as a fast one.
db::Row One(db::Transaction& tx, const char* sql, std::int64_t id) {
    db::Statement st(tx, sql, db::Prep::Cached);
    st.bindInt(0, id);
    std::optional<db::Row> row = st.first();
    if (!row) throw std::runtime_error("the floor found no row");
    return *row;
}

// The distinct ids as an IN list.
std::string IdList(const std::vector<std::int32_t>& ids) {
    // {5, 7, 5} becomes "(5,7)". The bracket opens with the first id, so the list needs at least
    // one.
    std::string s;
    std::vector<std::int32_t> seen;
    for (std::int32_t id : ids) {
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
        seen.push_back(id);
        s += (s.empty() ? "(" : ",") + std::to_string(id);
    }
    return s + ")";
}

// The test's structure with its sets' kinds, the sets' tasks, the drawn tasks' options by their ids.
void FloorStartReads(const TSessionContext& ctx, const TTestModel& m, db::Connection& taskDb) {
    const std::string structure = "(" + TestStructureSql(ctx.Student) + ") x";
    std::vector<std::int32_t> tasks;
    for (const TTaskVariant& v : m.TaskVariants) tasks.push_back(v.TaskId);
    db::Transaction tx(taskDb);
    tx.begin();
    db::Query(tx, "select x.*, ts.TaskType, ts.LinkNo, ts.TSetGroupId from " + structure +
                      " join t_tsets ts on ts.id=x.tsetid");
    db::Query(tx, "select t.TSetId, t.TaskNo, t.Id, t.NTrueAnsw from " + structure +
                      " join t_tasks t on t.tsetid=x.tsetid");
    db::Query(tx, "select TaskId, Id, TrueFlg from t_answers where taskid in " + IdList(tasks));
    tx.commit();
}

}  // namespace

// Writes a session's rows for a model that is already assembled, with one commit for the session.
// With reserveGroups the group row is found or created here; without it the row must exist.
// resultIds, if given, receives the result ids by slot.
std::int64_t FloorStart(const TSessionContext& ctx, const TTestModel& m, db::Connection& taskDb,
                        db::Connection& resDb, std::vector<std::int32_t>* resultIds, bool reserveGroups) {
    FloorStartReads(ctx, m, taskDb);
    const TStudentRecord& s = ctx.Student;
    const std::size_t n = m.TaskCount();
    const auto count = static_cast<std::int64_t>(n);
    const std::string now = ResultsDateTimeText(QDateTime::currentDateTime());
    std::int64_t groupId = 0;
    const auto findGroup = [&](db::Transaction& t) {
        db::Statement st(t, FindResultsGroupSql(s));
        BindFindResultsGroup(st, s);
        const std::optional<db::Row> row = st.first();
        groupId = row ? row->int32("id") : 0;
        return row.has_value();
    };
    if (reserveGroups) {
        // The group's row in a short turn of its own: the first creates it, the others find it.
        db::Transaction turn(resDb);
        // Reserving the table makes starts that run at the same time take turns. Without it two of
        // them could both find nothing and both insert the group.
        turn.beginReserving("R_RESGRPS");
        if (!findGroup(turn)) {
            groupId = db::GenId(turn, "GEN_R_RESGRPS_ID", 1);
            db::Statement ins(turn, InsertResultsGroupSql(ctx, groupId));
            BindInsertResultsGroup(ins, ctx, now);
            ins.execute();
        }
        turn.commit();
    }
    db::Transaction tx(resDb);
    tx.begin();
    if (!reserveGroups && !findGroup(tx)) throw std::runtime_error("the floor found no group row");
    // One round trip fetches the session id and a block of result ids. gen_id returns the value
    // after the step, so g is the end of the block.
    const db::Row gen = db::Query(tx, "select gen_id(GEN_R_FIOS_ID, 1) as f, gen_id(GEN_R_RESULTS_ID, " +
                                          std::to_string(count) + ") as g from rdb$database")
                            .front();
    const std::int64_t fio = gen.int64("f"), g = gen.int64("g");
    {
        db::Statement ins(tx,
                          "insert into r_fios (id, resgrpid, name, finished, processed, startdate, enddate, "
                          "testtype, SecRemained, nrecoveries, seed, compname, session_id) values (?, ?, ?, "
                          "'n', 'n', ?, ?, 'of', ?, 0, ?, ?, ?)",
                          db::Prep::Cached);
        // The indexes count the question marks alone; the literals 'n', 'n', 'of' and 0 take none,
        // which is why SecRemained is 5 and the seed 6.
        ins.bindInt(0, fio);
        ins.bindInt(1, groupId);
        ins.bindBytes(2, s.UserLogin);
        ins.bindBytes(3, now);
        ins.bindBytes(4, now);
        ins.bindInt(5, std::int64_t{s.SolTime} * 60);
        ins.bindInt(6, m.TestSeed);
        ins.bindBlob(7, ctx.ComputerName);
        // A fixed check value. A later FloorSave or FloorEnd on this session holds only with the
        // same number in ctx.SessionCheckValue.
        ins.bindInt(8, 12345);
        ins.execute();
    }
    std::vector<TStartRow> rows(n);
    for (std::size_t p = 0; p < n; ++p) {
        const std::size_t slot = m.ShowOrder[p];
        TStartRow& r = rows[p];
        r.variant = m.TaskVariants[slot];
        // With g = 100 and 5 tasks the ids are 95 to 99, in display order.
        r.resultId = g - count + static_cast<std::int64_t>(p);
        r.shownTaskNo = static_cast<std::int64_t>(p) + 1;
        r.pimTaskId = m.PimTaskIds[slot];
        r.answers = AnswerRowSpan(m.TaskTypes[slot], r.variant.NTrueAnsw, m.TaskAnswers[slot].size());
        r.typed = m.TaskTypes[slot] == kTaskTypedAnswer;
    }
    if (resultIds) {
        // Filled by slot and not by place on screen, the way PlanSave reads m.ResultIds.
        resultIds->assign(n, -1);
        for (std::size_t p = 0; p < n; ++p)
            resultIds->at(m.ShowOrder[p]) = static_cast<std::int32_t>(rows[p].resultId);
    }
    const std::string blockSql = StartRowsBlockSql();
    // One statement text serves each block of kTasksPerBlock tasks, so it is prepared once. The
    // last block may be shorter, so the binder gets all rows and the block's first index.
    for (std::size_t from = 0; from < n; from += kTasksPerBlock) {
        db::Statement ins(tx, blockSql, db::Prep::Cached);
        BindStartRowsBlock(ins, fio, groupId, rows, from);
        ins.execute();
    }
    tx.commit();
    return fio;
}

// Describes a stored session line by line so that two sessions can be compared. Dates, the check
// value and the session's own id differ from run to run and are left out; the group id is
// included, so both sessions must belong to the same group to match.
std::string SessionRows(db::Connection& resDb, std::int64_t fioId) {
    const std::string f = std::to_string(fioId);
    db::Transaction tx(resDb);
    tx.begin();
    std::string s;
    for (const db::Row& r : db::Query(tx,
                                      "select resgrpid, name, finished, processed, testtype, SecRemained, "
                                      "nrecoveries, seed, compname from r_fios where id=" +
                                          f)) {
        s += "fio " + std::to_string(r.int32("resgrpid")) + " " + r.bytes("name") + " " +
             r.bytes("finished") + r.bytes("processed") + " " + r.bytes("testtype") + " " +
             std::to_string(r.int32("SecRemained")) + " " + std::to_string(r.int32("nrecoveries")) + " " +
             std::to_string(r.int32("seed")) + " " + r.blob("compname") + "\n";
    }
    // k is the row's distance from the session's lowest result id: 95 to 99 become 0 to 4, as do
    // 100 to 104, so the ids drawn do not matter but their order does.
    for (const db::Row& r :
         db::Query(tx,
                   "select resgrpid, ttaskid, taskno, showntaskno, tpimtaskid, soltime, "
                   "result, id - (select min(id) from r_results where fioid=" +
                       f + ") as k from r_results where fioid=" + f + " order by showntaskno")) {
        s += "res " + std::to_string(r.int64("k")) + " " + std::to_string(r.int32("resgrpid")) + " " +
             std::to_string(r.int32("ttaskid")) + " " + std::to_string(r.int32("taskno")) + " " +
             std::to_string(r.int32("showntaskno")) + " " + std::to_string(r.int32("tpimtaskid")) + " " +
             std::to_string(r.int32("soltime")) +
             (r.isNull("result") ? " -" : " " + std::to_string(r.int32("result"))) + "\n";
    }
    for (const db::Row& r :
         db::Query(tx,
                   "select r.showntaskno, a.answno, a.tanswid from r_results r join r_answs a "
                   "on a.resultid=r.id where r.fioid=" +
                       f + " order by r.showntaskno, a.answno, a.tanswid"))
        s += "answ " + std::to_string(r.int32("showntaskno")) + " " + std::to_string(r.int32("answno")) +
             " " + (r.isNull("tanswid") ? "-" : std::to_string(r.int32("tanswid"))) + "\n";
    for (const db::Row& r : db::Query(tx,
                                      "select r.showntaskno, i.answer from r_results r join r_inputansws i "
                                      "on i.resultid=r.id where r.fioid=" +
                                          f + " order by r.showntaskno"))
        s += "input " + std::to_string(r.int32("showntaskno")) + " [" + r.blob("answer") + "]\n";
    tx.commit();
    return s;
}

// Collects what a save of the current task writes, without changing the model. renewTo is not set
// here; a caller that wants a new check value written sets it on the plan.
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
    // With 40 minutes and 19:26 elapsed this is 2400 - 1140 - 26 = 1234 seconds.
    p.remaining = std::int64_t{ctx.Student.SolTime} * 60 - std::int64_t{ctx.Run.ElapsedMinutes} * 60 -
                  ctx.Run.ElapsedSeconds;
    p.nowText = ResultsDateTimeText(now);
    return p;
}

// One block for the whole save: the session row is written only while it is this station's and open,
// and nothing else is written when it is not. The text depends on the type and the number of answer
// rows only, so each shape is prepared once per connection.
void CommitHeld(db::Transaction& tx, db::Statement& st) {
    const std::optional<db::Row> row = st.first();
    if (!row || row->int32("held") == 0) throw std::runtime_error("the floor lost the session");
    tx.commit();
}

// Builds the text for the plan's shape. The order of the parameters is a contract with FloorSave:
// six fixed ones, then the new check value if there is one, then the answers.
std::string FloorSaveSql(const SavePlan& p) {
    const bool numbered = p.type == kTaskMultiChoice || p.type == kTaskOrdering || p.type == kTaskMatching;
    std::string decl =
        "execute block (f bigint = ?, sv integer = ?, rem bigint = ?, d varchar(32) = ?, "
        "r bigint = ?, st integer = ?";
    if (p.renewTo != 0) decl += ", nv integer = ?";
    std::string body;
    // No answno is needed: this type has a single answer row.
    if (p.type == kTaskSingleChoice) {
        decl += ", a integer = ?";
        body += "update r_answs set tanswid=:a where resultid=:r; ";
    } else if (numbered) {
        for (std::size_t k = 1; k <= p.numbered.size(); ++k) {
            decl += ", a" + std::to_string(k) + " integer = ?";
            body += "update r_answs set tanswid=:a" + std::to_string(k) +
                    " where resultid=:r and answno=" + std::to_string(k) + "; ";
        }
    } else if (p.type == kTaskTypedAnswer) {
        decl += ", t blob sub_type text = ?";
        body +=
            "update r_answs set tanswid=0 where resultid=:r; "
            "update r_inputansws set answer=:t where resultid=:r; ";
    }
    body += p.answered ? "update r_results set soltime=:st, result=0 where id=:r; "
                       : "update r_results set soltime=:st, result=null where id=:r; ";
    // row_count must be read right after the update, before another statement replaces it. With 0
    // the block returns its row and exits, so neither the answers nor the result are touched.
    return decl +
           ") returns (held integer) as begin "
           "update r_fios set SecRemained=:rem, enddate=:d" +
           (p.renewTo != 0 ? ", session_id=:nv" : "") +
           " where id=:f and finished='n' and session_id=:sv; "
           "held = row_count; if (held = 0) then begin suspend; exit; end " +
           body + "suspend; end";
}

void FloorSave(const TSessionContext& ctx, const SavePlan& p, db::Connection& resDb) {
    db::Transaction tx(resDb);
    tx.begin();
    db::Statement st(tx, FloorSaveSql(p), db::Prep::Cached);
    st.bindInt(0, ctx.ResFioId);
    st.bindInt(1, ctx.SessionCheckValue);
    st.bindInt(2, p.remaining);
    st.bindBytes(3, p.nowText);
    st.bindInt(4, p.resultId);
    st.bindInt(5, p.solTime);
    unsigned a = 6;  // the first answer's parameter
    // Moves the answers one place on: four options then take 7 to 10 instead of 6 to 9.
    if (p.renewTo != 0) st.bindInt(a++, p.renewTo);
    if (p.type == kTaskSingleChoice)
        st.bindInt(a, p.single);
    else if (p.type == kTaskMultiChoice || p.type == kTaskOrdering || p.type == kTaskMatching)
        for (std::size_t k = 0; k < p.numbered.size(); ++k)
            st.bindInt(a + static_cast<unsigned>(k), p.numbered[k]);
    else if (p.type == kTaskTypedAnswer)
        st.bindBlob(a, db::EscapeQuotes(p.typed));
    CommitHeld(tx, st);
}

// Builds the closing block, with three parameters or, when the shown task is saved along with it,
// seven. That part stores the time and the answered state, not the answer itself.
std::string FloorEndSql(bool withShown) {
    std::string decl = "execute block (f bigint = ?, sv integer = ?, d varchar(32) = ?";
    std::string set = "finished='y', enddate=:d";
    std::string shown;
    if (withShown) {
        decl += ", rem bigint = ?, r bigint = ?, st integer = ?, ans integer = ?";
        set += ", SecRemained=:rem";
        shown = "update r_results set soltime=:st, result=iif(:ans=1, 0, null) where id=:r; ";
    }
    // t turns the text into a timestamp once, for comparison with the group's enddate. The update
    // also fetches the group id into g. nfios rises only after the session was found open, so a
    // second end cannot count it twice, and enddate moves forward but never back.
    return decl +
           ") returns (held integer) as declare g integer; declare t timestamp; begin t = :d; "
           "update r_fios set " +
           set +
           " where id=:f and finished='n' and session_id=:sv returning resgrpid into :g; "
           "held = row_count; if (held = 0) then begin suspend; exit; end " +
           shown +
           "update r_resgrps set nfios=nfios+1, enddate=iif(enddate is null or :t > enddate, :t, enddate) "
           "where id=:g; suspend; end";
}

void FloorEnd(const TSessionContext& ctx, db::Connection& resDb, const QDateTime& now,
              const SavePlan* shown) {
    db::Transaction tx(resDb);
    // Sessions of one group update the same r_resgrps row, so the table is reserved up front and
    // ends take turns instead of colliding.
    tx.beginReserving("R_RESGRPS");
    db::Statement st(tx, FloorEndSql(shown != nullptr), db::Prep::Cached);
    st.bindInt(0, ctx.ResFioId);
    st.bindInt(1, ctx.SessionCheckValue);
    st.bindBytes(2, ResultsDateTimeText(now));
    if (shown) {
        st.bindInt(3, shown->remaining);
        st.bindInt(4, shown->resultId);
        st.bindInt(5, shown->solTime);
        st.bindInt(6, shown->answered ? 1 : 0);
    }
    CommitHeld(tx, st);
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

// Needs the screen to be showing the current task already, because the page widths are taken from
// its laid-out viewers.
DisplayPlan PlanDisplay(TestingScreen& screen, const TSessionContext& ctx, RecordingSink& sink) {
    TTestModel& m = screen.model();
    TaskPresenter& tp = screen.presenter();
    DisplayPlan d;
    const int slot = m.CurrentSlot();
    const int type = m.TaskTypes[slot];
    d.taskId = m.TaskVariants[slot].TaskId;
    d.grouped = m.TaskLinks[slot].TSetGroupId != 0;
    d.pictures = screen.imageCache();
    // AnswerOrder holds indexes into TaskAnswers, so the ids end up in the order shown, which is
    // also that of AnswerViewers.
    for (std::uint8_t k : m.AnswerOrder[slot]) d.answerIds.push_back(m.TaskAnswers[slot][k].AnswerId);
    TContentEnv env{ctx, nullptr, &sink};
    db::Transaction tx(screen.services().taskDb);
    tx.begin();
    const db::Row task = One(tx, kTaskContentSql, d.taskId);
    std::string preamble;
    if (d.grouped) {
        const db::Row row = One(tx, kTaskPreambleSql, d.taskId);
        // The preamble is decoded with its own row id through the global-key call, whereas the
        // task and its options go by slot.
        preamble = GetHtmlContWithGlobalKey(row.blob("htmlcontcmpr"), row.int32("id"), env);
    }
    d.pieces.push_back(
        {FromCp1251(ComposeTaskHtml(d.grouped, preamble, GetHtmlCont(task.blob("HtmlContCmpr"), slot, env))),
         static_cast<double>(screen.Questions->viewport()->width())});
    if (tp.AnswerHintViewer)
        d.pieces.push_back({FromCp1251(InstructionHtml(type)), tp.AnswerHintViewer->document()->textWidth()});
    // Goes by the viewers and not the ids, so a type shown without option viewers adds no pieces.
    for (std::size_t j = 0; j < tp.AnswerViewers.size(); ++j) {
        const db::Row row = One(tx, kAnswerContentSql, d.answerIds[j]);
        d.pieces.push_back({FromCp1251(WrapPage(GetHtmlCont(row.blob("HtmlContCmpr"), slot, env))),
                            tp.AnswerViewers[j]->document()->textWidth()});
    }
    tx.commit();
    return d;
}

}  // namespace dm::bench
