/*
 * Carries out the assembly steps that fill the test model slot by slot, with index i meaning the
 * same slot in each of its vectors. ReadTestStructure comes first, since ReadTaskKinds takes its
 * set ids from the structure. ReadAnswerOptions needs TaskVariants filled by the caller in
 * between, and DrawAnswerOrders needs the options. Both readers query by a list of ids, group the
 * rows by id and hand them back to the slots.
 */
#include "assembly/AssemblySteps.h"

#include <algorithm>
#include <string>
#include <vector>

#include "assembly/StartStatements.h"
#include "common/RandomUnit.h"
#include "db/Database.h"

namespace dm {

void BeginProgress(TAssemblyEnv& env, int maximum) {
    if (env.hooks.beginProgress) env.hooks.beginProgress(maximum);
}

void ReportProgress(TAssemblyEnv& env, int position) {
    if (env.hooks.progress) env.hooks.progress(position);
}

std::size_t ReadTestStructure(TTestModel& m, const TStudentRecord& student, db::Transaction& taskTx) {
    FormTestStructure(m, student, taskTx);
    const std::size_t n = m.TestStructure.size();
    // The refused structure is still in the model when this throws.
    if (n == 0 || n > kMaxTasks) throw AssemblyError("test structure of " + std::to_string(n) + " tasks");
    return n;
}

void ReadTaskKinds(TTestModel& m, db::Transaction& taskTx) {
    const std::size_t n = m.TestStructure.size();
    m.TaskTypes.assign(n, 0);
    m.TaskLinks.assign(n, {});
    std::vector<std::int32_t> sets;
    for (const TTaskSlot& slot : m.TestStructure) sets.push_back(slot.TSetId);
    const std::vector<db::Row> rows = QueryByIds(taskTx, TaskKindsSql(), sets);
    // The groups hold pointers to rows, so rows must outlive the map. Looking up by id makes the
    // order of the returned rows irrelevant and lets slots share a set.
    const TRowsById byId = GroupRowsById(rows, "id");
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t set = sets[i];
        const auto found = byId.find(set);
        if (found == byId.end()) throw AssemblyError("task set " + std::to_string(set) + " not found");
        const db::Row* r = found->second.front();
        // Only the low byte is kept: 257 is stored as 1.
        m.TaskTypes[i] = static_cast<std::uint8_t>(r->int32("TaskType") & 0xFF);
        m.TaskLinks[i] = {r->int32("LinkNo"), r->int32("TSetGroupId")};
    }
}

void ReadAnswerOptions(TTestModel& m, db::Transaction& taskTx) {
    const std::size_t n = m.TaskVariants.size();
    // Emptied first, because the options are appended below.
    m.TaskAnswers.assign(n, {});
    std::vector<std::int32_t> tasks;
    for (const TTaskVariant& v : m.TaskVariants) tasks.push_back(v.TaskId);
    const std::vector<db::Row> rows = QueryByIds(taskTx, TaskAnswersSql(), tasks);
    const TRowsById byTask = GroupRowsById(rows, "taskid");
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t task = tasks[i];
        const auto found = byTask.find(task);
        // A task without rows keeps an empty option list and raises no error, unlike a missing set
        // in ReadTaskKinds.
        for (const db::Row* r : found == byTask.end() ? std::vector<const db::Row*>{} : found->second) {
            m.TaskAnswers[i].push_back(
                {r->int32("Id"), static_cast<std::uint8_t>(r->int32("TrueFlg") == 1 ? 1 : 0)});
        }
        if (m.TaskAnswers[i].size() > kMaxTasks)
            throw AssemblyError("task " + std::to_string(task) + " has too many answer options");
    }
}

void DrawAnswerOrders(TTestModel& m) {
    const std::size_t n = m.TaskAnswers.size();
    m.AnswerOrder.assign(n, {});
    // The orders are stored as bytes, and the option count was already limited by
    // ReadAnswerOptions.
    for (std::size_t i = 0; i < n; ++i)
        for (int k : ShuffleIndices(static_cast<int>(m.TaskAnswers[i].size())))
            m.AnswerOrder[i].push_back(static_cast<std::uint8_t>(k));
}

}  // namespace dm
