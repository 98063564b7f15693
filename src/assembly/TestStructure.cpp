// The list of task positions of the signed-in student's test.
#include <string>

#include "common/SessionContext.h"
#include "assembly/TestAssembly.h"
#include "db/Database.h"

namespace dm {

namespace {

std::string StructureQuery(const TStudentRecord& s) {
    if (s.TestMode == "mmt")
        return "SELECT  tpt.taskno as taskno, tpt.id as id, tts.id as tsetid, tpt.tgrpid FROM   ((((p_fios "
               "pf "
               "INNER JOIN p_tgrps pt ON pt.pfioid = pf.id) INNER JOIN p_cyclesubjs pc ON pc.id = "
               "pt.pcyclesubjid) INNER JOIN t_pimtasks tpt ON tpt.tgrpid = pt.ttgrpid) INNER JOIN t_tsets "
               "tts "
               "ON tpt.tsetid = tts.id) where pf.id=" +
               std::to_string(s.UserId) + " order by pc.pimno, tpt.taskno";
    if (s.PartTgrps == "y")
        return "SELECT  tpt.taskno as taskno, tpt.id as id, tts.id as tsetid, tpt.tgrpid FROM p_fios pf "
               "INNER "
               "JOIN p_groups pg ON pg.id=pf.pgroupid INNER JOIN p_grouptgrps pgt ON pg.id=pgt.pgroupid "
               "INNER "
               "JOIN t_pimtasks tpt ON tpt.tgrpid = pgt.ttgrpid INNER JOIN t_tsets tts ON tpt.tsetid = "
               "tts.id "
               "where pf.id=" +
               std::to_string(s.UserId) + " order by tpt.taskno";
    return "select id,taskno,tsetid,tgrpid from t_pimtasks where pimid=" + std::to_string(s.PimId) +
           " order by taskno";
}

}  // namespace

void FormTestStructure(TTestModel& m, const TStudentRecord& student, db::Transaction& taskTx) {
    m.TestStructure.clear();
    m.PimTaskIds.clear();
    const bool mmt = student.TestMode == "mmt";
    std::int32_t counter = 1;
    for (const db::Row& row : db::Query(taskTx, StructureQuery(student))) {
        TTaskSlot slot;
        m.PimTaskIds.push_back(row.int32("id"));
        slot.TaskNo = mmt ? counter++ : row.int32("taskno");
        slot.TSetId = row.int32("tsetid");
        slot.TGrpId = row.int32("tgrpid");
        m.TestStructure.push_back(slot);
    }
}

}  // namespace dm
