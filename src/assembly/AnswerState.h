// The answer state of a freshly built or restored test.
#pragma once

#include "assembly/TestModel.h"

namespace dm {

// No task answered: SingleChoice -1, empty texts, MultiChoice[s] = -1 per answer option,
// RankChoice[s] = NTrueAnsw times -1, FreeRanks[s] = 1..NTrueAnsw.
void InitAnswerState(TTestModel& m);

}  // namespace dm
