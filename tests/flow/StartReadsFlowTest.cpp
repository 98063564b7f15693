// Over the demo programme: the set-wise reads of a start give each set's and each task's rows in the
// order of the read of that one id.
#include <functional>

#include "FlowFixture.h"
#include "assembly/StartStatements.h"

namespace dm::flow {
namespace {

std::vector<std::vector<std::int32_t>> Values(const std::vector<db::Row>& rows,
                                              const std::vector<std::string>& columns) {
    std::vector<std::vector<std::int32_t>> out;
    for (const db::Row& r : rows) {
        std::vector<std::int32_t> v;
        for (const std::string& c : columns) v.push_back(r.int32(c));
        out.push_back(v);
    }
    return out;
}

// Every id's rows of the set-wise read against the read of that id alone; returns the rows seen.
std::size_t ExpectSameOrder(db::Transaction& tx, const std::string& setWise, const std::string& idColumn,
                            const std::vector<std::string>& columns, const std::vector<std::int32_t>& ids,
                            const std::function<std::string(std::int32_t)>& single) {
    const std::vector<db::Row> all = QueryByIds(tx, setWise, ids);
    for (std::int32_t id : ids) {
        std::vector<db::Row> mine;
        for (const db::Row& r : all)
            if (r.int32(idColumn) == id) mine.push_back(r);
        EXPECT_EQ(Values(mine, columns), Values(db::Query(tx, single(id)), columns)) << "id " << id;
    }
    return all.size();
}

TEST(StartReadsDemo, SetWiseReadsKeepEachIdsOrder) {
    Station st(MakeProgramDir("control"));
    ASSERT_TRUE(st.taskDb.connected());
    db::Transaction tx(st.taskDb);
    tx.begin();
    std::vector<std::int32_t> sets, tasks;
    for (const db::Row& r : db::Query(tx, "select id from t_tsets")) sets.push_back(r.int32("id"));
    for (const db::Row& r : db::Query(tx, "select id from t_tasks")) tasks.push_back(r.int32("id"));
    ASSERT_GT(sets.size(), 5u);
    ASSERT_GT(tasks.size(), sets.size());
    const std::size_t options =
        ExpectSameOrder(tx, TaskAnswersSql(), "taskid", {"id", "TrueFlg"}, tasks, AnswerOptionsSql);
    EXPECT_GT(options, tasks.size());
    EXPECT_EQ(ExpectSameOrder(tx, SetTasksSql(), "tsetid", {"taskno", "id"}, sets,
                              [](std::int32_t set) {
                                  return "select taskno, id from t_tasks where tsetid=" + std::to_string(set);
                              }),
              tasks.size());
    EXPECT_EQ(
        ExpectSameOrder(tx, TaskKindsSql(), "id", {"TaskType", "LinkNo", "TSetGroupId"}, sets, TaskKindSql),
        sets.size());
    tx.commit();
}

}  // namespace
}  // namespace dm::flow
