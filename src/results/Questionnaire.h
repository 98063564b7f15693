// The questionnaire of the results window: its questions and options as the task database holds
// them, their places on the window, and the write of the ticked options.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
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

// The height in pixels of a text word-wrapped at a width, in the questionnaire's font (bold for the
// question lines).
using TAnkTextHeight = std::function<int(const QString& text, int width, bool bold)>;

// A question as the window writes it: "<i + 1>. <Text>".
QString AnkQuestionLine(std::size_t i, const TAnkQuests& q);

inline constexpr int kAnkQuestionHeight = 33;  // the room of a question's text, at least
inline constexpr int kAnkOptionHeight = 18;    // the room of an option's text, at least

// Questions in two columns over a client width; shift is 30 when the summary shows one subject line,
// else 0. A row starts 10 pixels below the lowest option of its two questions. A question's or an
// option's text taller than its room (as measure gives it; unset, every text fits) pushes what follows
// it down.
std::vector<TAnkQuestionPlace> LayoutQuestionnaire(const std::vector<TAnkQuests>& quests, int clientWidth,
                                                   int shift, const TAnkTextHeight& measure = {});

// The lowest bottom of the places' texts, or top when there are none.
int QuestionsBottom(const std::vector<TAnkQuestionPlace>& places, int top);

// How the window holds its questions when they end at questionsBottom and the closing line stands
// at closingTop. They fit while they end no lower than the closing line's row (as the five questions
// of the design do). Otherwise the window grows until they end kAnkClosingGap above the closing line,
// by roomToGrow at most; past that the questions scroll.
struct TAnkFit {
    int grow = 0;
    bool scroll = false;
};
inline constexpr int kAnkClosingGap = 10;
TAnkFit FitQuestionnaire(int questionsBottom, int closingTop, int roomToGrow);

}  // namespace dm
