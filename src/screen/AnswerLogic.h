// How the answer controls change the answer state of the test model, in memory only. The controls
// hold nothing of their own: the screen passes what was clicked and redraws from the model.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assembly/TestModel.h"

namespace dm {

// Type 2: the box with this answer id was clicked; the task counts as answered from now on.
void ChooseSingle(TTestModel& m, int slot, std::int32_t answerId);
// Type 3: the check boxes in display order, each (answer id, checked). Answered from two checked.
void SetMultiChoice(TTestModel& m, int slot, const std::vector<std::pair<std::int32_t, bool>>& boxes);
// Types 4, 5: the rank button of this answer id was clicked. A numbered button takes back its rank
// and every higher one; an unnumbered one gets the smallest free rank (none free: no change).
// Answered while no rank is free.
void RankClick(TTestModel& m, int slot, std::int32_t answerId);
// The rank a button of this answer id shows (1-based), 0 for none.
int RankOf(const TTestModel& m, int slot, std::int32_t answerId);
// Type 6 (type 1 records nothing): the edit's text, Windows-1251. Answered while not empty.
void SetInputAnswer(TTestModel& m, int slot, const std::string& text);
// Whether the check box of this answer id is shown checked.
bool IsMultiChecked(const TTestModel& m, int slot, std::int32_t answerId);

// Key filter of the typed-answer edit for one typed character: textLength characters before the key;
// '\b' is Backspace. At 20 characters only Backspace; in an empty edit only '-' and digits; otherwise
// Backspace and digits.
bool AnswerKeyAccepted(int textLength, char16_t key);
inline constexpr int kMaxTypedAnswer = 20;

// The typed-answer edit as a key finds it.
struct TypedAnswerEdit {
    std::u16string text;
    int cursor = 0;           // where a character goes when nothing is selected
    int selectionStart = -1;  // -1: nothing selected; a typed character replaces the selection
    int selectionLength = 0;
};

// Whether a key carrying keyText reaches the edit. A lone control character other than Backspace is an
// editing key (Delete carries "\x7f" on X11; Enter, Ctrl+A, Ctrl+Z) and passes: the edit inserts no
// control character. Otherwise every character, in turn, must pass AnswerKeyAccepted and must not go
// before a leading minus.
bool TypedKeyAccepted(const TypedAnswerEdit& edit, std::u16string_view keyText);

}  // namespace dm
