// The questionnaire of the results window: its questions and options as the task database holds
// them, their places on the window, and the write of the ticked options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "results/Completion.h"

namespace dm {

namespace db {
class Connection;
}

// One option of a question (text in Windows-1251).
struct TAnkAnsws {
    std::int32_t Id = 0;  // q_AnkAnsws.id
    std::string Text;
};

// One question; QuestType 3 takes one option only, any other value any number of options.
struct TAnkQuests {
    std::int32_t Id = 0;  // q_AnkQuests.id
    std::int32_t QuestNo = 0;
    std::int32_t QuestType = 0;
    std::string Text;
    std::vector<TAnkAnsws> Answers;
};

inline constexpr std::int32_t kAnkOneOption = 3;

// Ticks[i][k]: option k of question i is ticked.
using TAnkTicks = std::vector<std::vector<bool>>;

// The questions of questionnaire ankId in the order the engine returns them, each with its options.
// Engine errors propagate.
std::vector<TAnkQuests> LoadQuestionnaire(db::Connection& taskDb, std::int32_t ankId);

// The fifth failure's texts: "Код 5", caption "Ошибка", warning icon.
db::FatalTexts QuestionnaireFatalTexts();

// The ticked options in one guarded write (questionnaire pauses): one a_quests row per question with a
// tick, one a_answs row per ticked option (a one-option question stores its first tick only). Nothing
// ticked commits an empty transaction. Every attempt writes the whole of ticks. False after the fatal
// ending.
bool SaveQuestionnaire(TCompletionEnv& env, const std::vector<TAnkQuests>& quests, const TAnkTicks& ticks);

// A rectangle as the window's canvas takes it: right and bottom exclusive.
struct TBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct TAnkOptionPlace {
    TBox text;        // word-wrapped option text
    int boxLeft = 0;  // the option's check box, 14 x 14
    int boxTop = 0;
};

struct TAnkQuestionPlace {
    TBox text;  // word-wrapped, bold: "<i + 1>. <Text>"
    std::vector<TAnkOptionPlace> options;
};

// Questions in two columns over a client width; shift is 30 when the summary shows one subject line,
// else 0. A row starts 10 pixels below the last option of its right-hand question.
std::vector<TAnkQuestionPlace> LayoutQuestionnaire(const std::vector<TAnkQuests>& quests, int clientWidth,
                                                   int shift);

}  // namespace dm
