/*
 * Turns one slot of the test into a display ready to show, or into a status saying why there is
 * none. ReadTaskDisplay takes the stored rows from the model or has FetchTask read them in one
 * transaction, then unpacks pictures into the cache and decodes the HTML of task, preamble and
 * options in that order. Decoders signal a fatal end through the sink's flag, so it is tested
 * after decoding and a partly filled display is dropped. The SQL builders and InlineContent form a
 * pair: the column names made by one are those read by the other.
 */
#include "screen/TaskDisplay.h"

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "common/EventLog.h"
#include "common/Fatal.h"
#include "common/MessageSink.h"
#include "db/Database.h"
#include "screen/AnswerLayout.h"

namespace dm {

namespace {

// The blobs of the first row a statement finds; all empty when it finds none.
using FetchedBlobs = TStoredContent;

FetchedBlobs FetchFirst(db::Transaction& tx, const std::string& sql, std::int32_t id, bool withId) {
    db::Statement st(tx, sql, db::Prep::Cached);
    st.bindInt(0, id);
    const std::optional<db::Row> row = st.first();
    FetchedBlobs f;
    if (!row) return f;
    f.Pictures = InlineContent(*row, "HtmlImgCont");
    f.Html = InlineContent(*row, "HtmlContCmpr");
    // Only the preamble statement is asked for its id here; the task statement selects no such
    // column.
    if (withId) f.Id = row->int32("id");
    return f;
}

// The statements of a display, in their order, in one read transaction.
TStoredTaskContent FetchTask(db::Connection& taskDb, std::int32_t taskId, bool grouped,
                             const std::vector<TAnswerItem>& options,
                             const std::vector<std::uint8_t>& order) {
    TStoredTaskContent c;
    db::Transaction tx(taskDb);
    tx.begin();
    c.Task = FetchFirst(tx, TaskContentReadSql(), taskId, false);
    if (grouped) c.Preamble = FetchFirst(tx, TaskPreambleReadSql(), taskId, true);
    // The options are the task's own rows: read in one statement, taken by id in display order.
    std::map<std::int32_t, FetchedBlobs> byId;
    // With either list empty the loop below adds no option, so the query is saved.
    if (!order.empty() && !options.empty()) {
        db::Statement st(tx, TaskAnswersContentReadSql(), db::Prep::Cached);
        st.bindInt(0, taskId);
        for (const db::Row& row : st.query())
            byId.emplace(row.int32("id"), FetchedBlobs{InlineContent(row, "HtmlImgCont"),
                                                       InlineContent(row, "HtmlContCmpr"), 0});
    }
    // Entries are zero-based indexes into options. With ids 41, 42, 43 and order 2, 0, 7 the
    // result is 43, 41: the 7 names no option and is dropped.
    for (std::uint8_t k : order) {
        if (k >= options.size()) continue;
        const std::int32_t answerId = options[k].AnswerId;
        const auto found = byId.find(answerId);
        // An option whose row was not found keeps its place with empty blobs, so the decoder gets
        // to see the gap.
        c.Options.emplace_back(answerId, found == byId.end() ? FetchedBlobs{} : found->second);
    }
    tx.commit();
    return c;
}

// The decoders end the program through the sink: once it has been asked to end, nothing is shown.
bool Ended(const TContentEnv& env) { return env.sink && env.sink->terminateRequested; }

TTaskDisplay FatalDisplay(int slot, int type) {
    TTaskDisplay d;
    d.Status = TaskDisplayStatus::Fatal;
    d.Slot = slot;
    d.TaskType = type;
    return d;
}

// The task number the student sees for the slot (its display position + 1).
int ShownNumber(const TTestModel& m, int slot) {
    // ShowOrder maps positions to slots, so this searches it backwards: with order 2, 0, 1 slot 0
    // stands at position 1 and is shown as 2. A slot absent from the order falls back to its own
    // number plus one.
    for (std::size_t p = 0; p < m.ShowOrder.size(); ++p)
        if (m.ShowOrder[p] == slot) return static_cast<int>(p) + 1;
    return slot + 1;
}

// A read of the task's rows failed: the engine's text is logged with the task it belongs to and
// shown, once per task of the test; the task stays blank.
TTaskDisplay UnreadableTask(const TTestModel& m, int slot, std::int32_t taskId, const db::DbError& e,
                            const TContentEnv& env) {
    TTaskDisplay d;
    d.Status = TaskDisplayStatus::Unreadable;
    d.Slot = slot;
    // The insert fails for a slot already reported, which keeps repeated displays quiet. Without a
    // set, each failed display is reported.
    if (env.unreadableTasks && !env.unreadableTasks->insert(slot).second) return d;
    const QString text = QString::fromLocal8Bit(e.what());
    if (env.log)
        env.log->WriteLog(QString::fromUtf8("Ошибка чтения задания %1 (t_tasks.id=%2): ")
                              .arg(ShownNumber(m, slot))
                              .arg(taskId) +
                          text);
    // No log is passed, because the line with the task's number has already been written above.
    ReportError(nullptr, env.sink, MsgKind::Error, QString(), text);
    return d;
}

}  // namespace

// Both tests use the same limit, so a non-null content fills exactly one column: 16000 bytes
// arrive in "_i", 16001 in "_b". For a null content neither comparison is true and both columns
// are null. The expression becomes part of the SQL text, so it must be a column expression, not a
// value.
std::string InlineContentColumns(const std::string& expr, const std::string& alias) {
    const std::string n = std::to_string(kInlineContentBytes);
    return "iif(octet_length(" + expr + ") <= " + n + ", cast(" + expr + " as varchar(" + n +
           ") character set octets), null) as " + alias + "_i, iif(octet_length(" + expr + ") > " + n + ", " +
           expr + ", null) as " + alias + "_b";
}

// An empty content has length 0 and is found in "_i"; only a long or null one leads to the blob
// column.
std::string InlineContent(const db::Row& row, const std::string& alias) {
    return row.isNull(alias + "_i") ? row.blob(alias + "_b") : row.bytes(alias + "_i");
}

const std::string& TaskContentReadSql() {
    static const std::string sql = "select " + InlineContentColumns("HtmlImgCont", "HtmlImgCont") + ", " +
                                   InlineContentColumns("HtmlContCmpr", "HtmlContCmpr") +
                                   " from t_tasks where id=?";
    return sql;
}

// The condition on tts.taskno discards the null rows of the left joins, so a task without a
// matching preamble yields no row at all. The id returned is the preamble's own, which its
// decoding needs.
const std::string& TaskPreambleReadSql() {
    static const std::string sql =
        "select tts.id as id, " + InlineContentColumns("tts.htmlcontcmpr", "HtmlContCmpr") + ", " +
        InlineContentColumns("tts.htmlimgcont", "HtmlImgCont") +
        " from ((t_tasks tt left join t_tsets ts on ts.id=tt.tsetid) left join t_tsetgrptasks tts on "
        "tts.tsetgroupid= ts.tsetgroupid) where tts.taskno=tt.taskno and tt.id=?";
    return sql;
}

// The statement sets no order, which is why FetchTask looks the rows up by id.
const std::string& TaskAnswersContentReadSql() {
    static const std::string sql = "select id, " + InlineContentColumns("HtmlImgCont", "HtmlImgCont") + ", " +
                                   InlineContentColumns("HtmlContCmpr", "HtmlContCmpr") +
                                   " from t_answers where taskid=?";
    return sql;
}

TTaskDisplay ReadTaskDisplay(db::Connection& taskDb, const TTestModel& m, int slot, const TContentEnv& env,
                             TImageCache& cache) {
    TTaskDisplay d;
    // The display returned here still has its initial NoTask status. The sign is tested before the
    // cast, which would turn a negative slot into a huge index.
    if (slot < 0 || static_cast<std::size_t>(slot) >= m.TaskVariants.size()) return d;
    const auto s = static_cast<std::size_t>(slot);
    // The per-slot lists may be shorter than TaskVariants, so each is checked separately; a
    // missing type becomes 0.
    const int type = s < m.TaskTypes.size() ? m.TaskTypes[s] : 0;
    const std::int32_t taskId = m.TaskVariants[s].TaskId;
    const bool grouped = s < m.TaskLinks.size() && m.TaskLinks[s].TSetGroupId != 0;
    static const std::vector<TAnswerItem> kNoOptions;
    static const std::vector<std::uint8_t> kNoOrder;
    const auto& options = s < m.TaskAnswers.size() ? m.TaskAnswers[s] : kNoOptions;
    const auto& order = s < m.AnswerOrder.size() ? m.AnswerOrder[s] : kNoOrder;

    // The statements first, or the rows a server gave at an earlier display; then the decoding.
    const auto stored = m.StoredContent.find(slot);
    TStoredTaskContent content;
    if (stored != m.StoredContent.end()) {
        content = stored->second;
    } else {
        try {
            content = FetchTask(taskDb, taskId, grouped, options, order);
        } catch (const db::DbError& e) {
            // Nothing is stored after a failure, so a later display of the slot reads the rows
            // again.
            return UnreadableTask(m, slot, taskId, e, env);
        }
        // The rows are kept as read, before decoding, so each later display still unpacks and
        // decodes them.
        if (taskDb.atServer()) m.StoredContent.emplace(slot, content);
    }
    const FetchedBlobs& task = content.Task;
    const FetchedBlobs& preamble = content.Preamble;
    const auto& optionRows = content.Options;

    ExtractImgToStream(task.Pictures, cache, env.sink, env.log);
    const std::string taskHtml = GetHtmlCont(task.Html, slot, env);
    // One test after both calls covers the pictures and the text, since the sink's flag is what
    // either decoder would leave behind.
    if (Ended(env)) return FatalDisplay(slot, type);
    std::string preambleHtml;
    if (grouped) {
        ExtractImgToStream(preamble.Pictures, cache, env.sink, env.log);
        // Decoded with the id of the preamble row, where the task and option texts use the slot.
        preambleHtml = GetHtmlContWithGlobalKey(preamble.Html, preamble.Id, env);
        if (Ended(env)) return FatalDisplay(slot, type);
    }

    d.Slot = slot;
    d.TaskType = type;
    d.PageHtml = ComposeTaskHtml(grouped, preambleHtml, taskHtml);
    if (HasInstructionLine(type)) d.Instruction = InstructionHtml(type);
    for (const auto& [answerId, row] : optionRows) {
        ExtractImgToStream(row.Pictures, cache, env.sink, env.log);
        TDisplayedOption option{answerId, std::string()};
        // The typed answer of type 6 never shows its option; type 1 decodes it without showing it.
        if (type != kTaskTypedAnswer) {
            std::string html = WrapPage(GetHtmlCont(row.Html, slot, env));
            if (Ended(env)) return FatalDisplay(slot, type);
            // For type 1 the decoded page is dropped, but decoding it has still revealed any
            // damage. The option is added with its id and an empty page.
            if (!IsTypedTask(type)) option.Html = std::move(html);
        }
        d.Options.push_back(std::move(option));
    }
    d.Status = TaskDisplayStatus::Ready;
    return d;
}

}  // namespace dm
