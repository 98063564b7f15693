/*
 * Sizes the per-slot answer arrays and fills them with no-answer values; TaskVariants and
 * AnswerOrder must be filled first, since both set the lengths.
 */
#include "assembly/AnswerState.h"

#include <algorithm>

namespace dm {

void InitAnswerState(TTestModel& m) {
    const std::size_t n = m.TaskVariants.size();
    m.SingleChoice.assign(n, -1);
    m.InputAnswers.assign(n, std::string());
    m.MultiChoice.assign(n, {});
    m.RankChoice.assign(n, {});
    m.FreeRanks.assign(n, {});
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t options = i < m.AnswerOrder.size() ? m.AnswerOrder[i].size() : 0;
        m.MultiChoice[i].assign(options, -1);
        // A negative count would convert to a huge size, so it is taken as 0 ranks.
        const int ranks = std::max(0, m.TaskVariants[i].NTrueAnsw);
        m.RankChoice[i].assign(static_cast<std::size_t>(ranks), -1);
        m.FreeRanks[i].resize(static_cast<std::size_t>(ranks));
        for (int k = 0; k < ranks; ++k) m.FreeRanks[i][static_cast<std::size_t>(k)] = k + 1;
    }
}

}  // namespace dm
