/*
 * Turns clicks and typed text into answer state held in per-slot vectors of the model, and filters
 * the keys a typed answer takes. Each function given a slot first checks it against the vectors it
 * uses, and an invalid slot changes nothing or reads as no answer. The functions that change an
 * answer also bring the slot's Answered marker in line. Key filtering leaves the model alone: it
 * plays the key text through on a copy of the edit.
 */
#include "screen/AnswerLogic.h"

#include <algorithm>

namespace dm {

namespace {

bool IsControl(char16_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

template <class V>
bool Has(const V& v, int slot) {
    return slot >= 0 && static_cast<std::size_t>(slot) < v.size();
}

}  // namespace

void ChooseSingle(TTestModel& m, int slot, std::int32_t answerId) {
    if (!Has(m.TaskVariants, slot) || !Has(m.SingleChoice, slot)) return;
    m.SingleChoice[slot] = answerId;
    m.TaskVariants[slot].Answered = 1;
}

void SetMultiChoice(TTestModel& m, int slot, const std::vector<std::pair<std::int32_t, bool>>& boxes) {
    if (!Has(m.TaskVariants, slot) || !Has(m.MultiChoice, slot)) return;
    auto& state = m.MultiChoice[slot];
    // Entries past the end of boxes keep their earlier values and still enter the count below.
    // Boxes (7, checked), (8, unchecked), (9, checked) give 7, -1, 9: two checked, so answered.
    for (std::size_t k = 0; k < boxes.size() && k < state.size(); ++k)
        state[k] = boxes[k].second ? boxes[k].first : -1;
    const auto checked = std::count_if(state.begin(), state.end(), [](std::int32_t v) { return v != -1; });
    m.TaskVariants[slot].Answered = checked >= 2 ? 1 : 0;
}

int RankOf(const TTestModel& m, int slot, std::int32_t answerId) {
    // -1 marks an unfilled rank, so searching for it would find the first empty place.
    if (!Has(m.RankChoice, slot) || answerId == -1) return 0;
    const auto& ranks = m.RankChoice[slot];
    for (std::size_t k = 0; k < ranks.size(); ++k)
        if (ranks[k] == answerId) return static_cast<int>(k) + 1;
    return 0;
}

// A free entry k holds k + 1, or -1 once that rank is given. With three free ranks, clicking ids 5
// and 8 leaves ranks 5, 8, -1 and free -1, -1, 3; clicking 5 again resets all three.
void RankClick(TTestModel& m, int slot, std::int32_t answerId) {
    if (!Has(m.TaskVariants, slot) || !Has(m.RankChoice, slot) || !Has(m.FreeRanks, slot)) return;
    auto& ranks = m.RankChoice[slot];
    auto& free = m.FreeRanks[slot];
    const int shown = RankOf(m, slot, answerId);
    if (shown > 0) {
        // Taking back a rank also takes back every higher one.
        for (std::size_t k = static_cast<std::size_t>(shown - 1); k < free.size(); ++k)
            free[k] = static_cast<std::int32_t>(k) + 1;
        for (std::size_t k = static_cast<std::size_t>(shown - 1); k < ranks.size(); ++k) ranks[k] = -1;
    } else {
        for (std::size_t k = 0; k < free.size(); ++k) {
            if (free[k] != -1) {
                free[k] = -1;
                if (k < ranks.size()) ranks[k] = answerId;
                break;
            }
        }
    }
    const bool anyFree = std::any_of(free.begin(), free.end(), [](std::int32_t v) { return v != -1; });
    m.TaskVariants[slot].Answered = anyFree ? 0 : 1;
}

void SetInputAnswer(TTestModel& m, int slot, const std::string& text) {
    if (!Has(m.TaskVariants, slot) || !Has(m.InputAnswers, slot)) return;
    m.InputAnswers[slot] = text;
    m.TaskVariants[slot].Answered = text.empty() ? 0 : 1;
}

bool IsMultiChecked(const TTestModel& m, int slot, std::int32_t answerId) {
    if (!Has(m.MultiChoice, slot) || answerId == -1) return false;
    const auto& v = m.MultiChoice[slot];
    return std::find(v.begin(), v.end(), answerId) != v.end();
}

bool AnswerKeyAccepted(int textLength, char16_t key) {
    const bool digit = key >= u'0' && key <= u'9';
    // Tested first, so a text at or over the limit can still be shortened.
    if (textLength >= kMaxTypedAnswer) return key == u'\b';
    if (textLength == 0) return key == u'-' || digit;
    return key == u'\b' || digit;
}

bool TypedKeyAccepted(const TypedAnswerEdit& edit, std::u16string_view keyText) {
    if (keyText.size() == 1 && keyText[0] != u'\b' && IsControl(keyText[0])) return true;
    std::u16string text = edit.text;
    const auto size = static_cast<int>(text.size());
    int at = std::clamp(edit.cursor, 0, size);
    int selStart = std::clamp(edit.selectionStart, 0, size);
    // Limited to the text after selStart, which keeps the erase below in range.
    int selLength = edit.selectionStart < 0 ? 0 : std::clamp(edit.selectionLength, 0, size - selStart);
    for (char16_t c : keyText) {
        // The length still includes any selected text, so a digit typed over a selection in a
        // 20-character text is refused.
        if (!AnswerKeyAccepted(static_cast<int>(text.size()), c)) return false;
        if (selLength > 0) {
            text.erase(static_cast<std::size_t>(selStart), static_cast<std::size_t>(selLength));
            at = selStart;
            selLength = 0;
            if (c == u'\b') continue;
        } else if (c == u'\b') {
            if (at > 0) text.erase(static_cast<std::size_t>(--at), 1);
            continue;
        }
        // Checked after the selection is gone: in "-5" a 3 at the front is refused, but typed over
        // the selected minus it gives "35".
        if (at == 0 && !text.empty() && text.front() == u'-') return false;
        text.insert(text.begin() + at, c);
        ++at;
    }
    return true;
}

}  // namespace dm
