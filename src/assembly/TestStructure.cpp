// The list of task positions of the signed-in student's test.
#include <string>

#include "assembly/StartStatements.h"
#include "assembly/TestAssembly.h"
#include "common/SessionContext.h"
#include "db/Database.h"

namespace dm {

// Each row adds one entry to both vectors, so PimTaskIds[i] and TestStructure[i] describe the same
// task.
void FormTestStructure(TTestModel& m, const TStudentRecord& student, db::Transaction& taskTx) {
    m.TestStructure.clear();
    m.PimTaskIds.clear();
    const bool mmt = student.TestMode == "mmt";
    std::int32_t counter = 1;
    for (const db::Row& row : db::Query(taskTx, TestStructureSql(student))) {
        TTaskSlot slot;
        m.PimTaskIds.push_back(row.int32("id"));
        // In "mmt" the row order gives the number: taskno values 1, 2, 1 become 1, 2, 3.
        slot.TaskNo = mmt ? counter++ : row.int32("taskno");
        slot.TSetId = row.int32("tsetid");
        slot.TGrpId = row.int32("tgrpid");
        m.TestStructure.push_back(slot);
    }
}

}  // namespace dm
