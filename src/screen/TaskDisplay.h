// One task display read and decoded before any control is built: the task text (with its set
// group's preamble), the instruction line and the answer options in display order. The pictures of
// every row go to the image cache on the way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "assembly/TestModel.h"
#include "content/TaskContent.h"

namespace dm {

namespace db {
class Connection;
class Row;
}  // namespace db

struct TDisplayedOption {
    std::int32_t AnswerId = 0;
    std::string Html;  // the option's page (Windows-1251); empty for the typed-answer types 1 and 6
};

enum class TaskDisplayStatus {
    Ready,       // everything below is to be shown
    NoTask,      // the position names no slot of the test: nothing is shown
    Fatal,       // a decoder ended the program (damaged task database): nothing more is shown
    Unreadable,  // the engine could not read the task's rows (reported once per task): nothing is shown
};

struct TTaskDisplay {
    TaskDisplayStatus Status = TaskDisplayStatus::NoTask;
    int Slot = -1;
    int TaskType = 0;
    std::string PageHtml;                    // the task view's page: header, preamble, task, footer
    std::optional<std::string> Instruction;  // types 3, 4 and 5
    std::vector<TDisplayedOption>
        Options;  // per display position; an order entry naming no option is left out
};

// The statements of a display, prepared once per task connection; the one parameter is the task's
// id (the answer option's id for the last).
inline constexpr char kTaskContentSql[] = "select HtmlImgCont,HtmlContCmpr from t_tasks where id=?";
inline constexpr char kTaskPreambleSql[] =
    "select tts.id as id, tts.htmlcontcmpr as htmlcontcmpr, tts.htmlimgcont as htmlimgcont from "
    "((t_tasks tt left join t_tsets ts on ts.id=tt.tsetid) left join t_tsetgrptasks tts on "
    "tts.tsetgroupid= ts.tsetgroupid) where tts.taskno=tt.taskno and tt.id=?";
inline constexpr char kAnswerContentSql[] = "select HtmlImgCont,HtmlContCmpr from t_answers where id=?";
// The same reads as the display runs them: a content of at most kInlineContentBytes comes in the
// row itself, in the column named as above with "_i" (a server then sends no blob reads for it), a
// longer one as a blob, in the column named with "_b"; both null for a null content.
inline constexpr int kInlineContentBytes = 16000;
// The two columns of a content expression read so, named alias + "_i" and alias + "_b", and the
// content of a row read with them.
std::string InlineContentColumns(const std::string& expr, const std::string& alias);
std::string InlineContent(const db::Row& row, const std::string& alias);
const std::string& TaskContentReadSql();
const std::string& TaskPreambleReadSql();
// Id and contents of every answer option of a task (the parameter is the task's id).
const std::string& TaskAnswersContentReadSql();

// Runs the statements of the task in slot (task text, preamble of a grouped task, every option in
// AnswerOrder) in one read transaction on the task connection (a server's rows are kept in
// m.StoredContent, and a later display of the slot reads nothing), then unpacks their pictures into the
// cache and decodes their HTML. A statement that finds no row leaves an empty blob, which the decoder
// reports as the damaged task database. An engine error of these reads is logged with the task's
// number and shown once per task (env.unreadableTasks), and the display is Unreadable.
TTaskDisplay ReadTaskDisplay(db::Connection& taskDb, const TTestModel& m, int slot, const TContentEnv& env,
                             TImageCache& cache);

}  // namespace dm
