// The test model: the structure of a student's test, the drawn variants, the display order and the
// answer state. A slot indexes the structure; a position indexes the display order (task p + 1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace dm {

// Task kinds of t_tsets.TaskType.
enum TaskKind : std::uint8_t {
    kTaskTypedUnrecorded = 1,
    kTaskSingleChoice = 2,
    kTaskMultiChoice = 3,
    kTaskOrdering = 4,
    kTaskMatching = 5,
    kTaskTypedAnswer = 6,
};

// A test has at most this many tasks: slot and answer indices are held in single bytes.
inline constexpr std::size_t kMaxTasks = 256;

struct TTaskSlot {
    std::int32_t TSetId = 0;
    std::int32_t TaskNo = 0;  // t_pimtasks.taskno, or the running number 1..N in TestMode "mmt"
    std::int32_t TGrpId = 0;
};

struct TTaskVariant {
    std::int32_t TaskId = 0;
    std::int32_t TaskNo = 0;
    std::int32_t NTrueAnsw = 0;  // rank places of TaskTypes 4 and 5
    std::int32_t TGrpId = 0;
    std::int32_t SolTime = 0;  // seconds spent on the task so far
    std::uint8_t Answered = 0;
};

struct TTaskLink {
    std::int32_t LinkNo = 0;
    std::int32_t TSetGroupId = 0;  // non-zero: the set group's shared preamble is shown
};

struct TAnswerItem {
    std::int32_t AnswerId = 0;
    std::uint8_t TrueFlg = 0;
};

// One row a task display reads (pictures, HTML, the preamble's record id), as the task database holds
// it: still encrypted.
struct TStoredContent {
    std::string Pictures;  // HtmlImgCont
    std::string Html;      // HtmlContCmpr
    std::int32_t Id = 0;
};

// The rows of one task's display: its text, its preamble, its options in display order.
struct TStoredTaskContent {
    TStoredContent Task;
    TStoredContent Preamble;
    std::vector<std::pair<std::int32_t, TStoredContent>> Options;  // (answer id, row)
};

struct TTestModel {
    // Per slot (structure order).
    std::vector<TTaskSlot> TestStructure;
    std::vector<std::int32_t> PimTaskIds;
    std::vector<std::uint8_t> TaskTypes;
    std::vector<TTaskLink> TaskLinks;
    std::vector<TTaskVariant> TaskVariants;
    std::vector<std::int32_t> ResultIds;                // the session's r_results.id of each slot (-1 none)
    std::vector<std::vector<TAnswerItem>> TaskAnswers;  // in the order the database returns them
    std::vector<std::vector<std::uint8_t>>
        AnswerOrder;  // display place j shows TaskAnswers[s][AnswerOrder[s][j]]

    // Per position: ShowOrder[p] = slot shown as task p + 1.
    std::vector<std::uint8_t> ShowOrder;
    std::int32_t CurrentPos = 0;

    // Answer state, per slot.
    std::vector<std::int32_t> SingleChoice;  // type 2: answer id, -1 none
    std::vector<std::string> InputAnswers;   // types 1, 6: typed text (Windows-1251)
    std::vector<std::vector<std::int32_t>>
        MultiChoice;  // type 3: element k = id of box k while checked, else -1
    std::vector<std::vector<std::int32_t>> RankChoice;  // types 4, 5: element k = id given rank k+1, -1 none
    std::vector<std::vector<std::int32_t>>
        FreeRanks;  // types 4, 5: element k = k+1 while free, -1 once given

    // TestMode "mmt": subject label per slot (filled by the test information screen).
    std::vector<std::string> TaskSubjectNames;

    std::int32_t TestSeed = 0;

    // The display's rows of the slots shown so far, read once from a server's task database and kept
    // for the run; decoded at every display as when read.
    mutable std::map<int, TStoredTaskContent> StoredContent;

    std::size_t TaskCount() const { return TestStructure.size(); }
    // The slot of the position on screen; -1 when the position is outside the display order.
    int CurrentSlot() const {
        return CurrentPos >= 0 && static_cast<std::size_t>(CurrentPos) < ShowOrder.size()
                   ? ShowOrder[CurrentPos]
                   : -1;
    }
    int AnsweredCount() const {
        int n = 0;
        for (std::uint8_t s : ShowOrder)
            if (s < TaskVariants.size()) n += TaskVariants[s].Answered;
        return n;
    }
};

}  // namespace dm
