// The steps a new test and a resumed one take alike: the progress bar, the structure, the task kinds,
// the answer options and their display orders. (The empty answer state is InitAnswerState.)
#pragma once

#include <cstddef>

#include "assembly/TestAssembly.h"

namespace dm {

namespace db {
class Transaction;
}

// The wait text and the bar reset to 0..maximum; then the bar at a position. No-ops without hooks.
void BeginProgress(TAssemblyEnv& env, int maximum);
void ReportProgress(TAssemblyEnv& env, int position);

// FormTestStructure, refused with AssemblyError unless it gives 1..kMaxTasks slots. Returns N.
std::size_t ReadTestStructure(TTestModel& m, const TStudentRecord& student, db::Transaction& taskTx);

// TaskTypes (low 8 bits of TaskType) and TaskLinks of every slot, one t_tsets statement per slot.
void ReadTaskKinds(TTestModel& m, db::Transaction& taskTx);

// TaskAnswers of every slot from the options of TaskVariants[s].TaskId, in the engine's order;
// TrueFlg is 1 exactly when the column is 1. More than kMaxTasks options is an AssemblyError.
void ReadAnswerOptions(TTestModel& m, db::Transaction& taskTx);

// AnswerOrder of every slot, slot by slot: ShuffleIndices over its options.
void DrawAnswerOrders(TTestModel& m);

}  // namespace dm
