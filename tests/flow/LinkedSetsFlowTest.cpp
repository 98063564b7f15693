// Linked task sets of the demo: sets with one LinkNo, and the sets of one set group, take one drawn task
// number, so that the group's shared preamble fits both tasks.
#include <set>

#include "FlowFixture.h"

namespace dm::flow {
namespace {

int SlotOf(const TTestModel& m, int tsetId) {
    for (std::size_t i = 0; i < m.TestStructure.size(); ++i)
        if (m.TestStructure[i].TSetId == tsetId) return static_cast<int>(i);
    ADD_FAILURE() << "no slot of set " << tsetId;
    return 0;
}

struct LinkCase {
    const char* what;
    int setA, setB;
    int linkNo, groupId;
};

TEST(LinkedSets, SetsOfOneLinkAndOfOneSetGroupShareTheDrawnNumber) {
    const LinkCase cases[] = {
        {"LinkNo 5", 1009, 1010, 5, 0},
        {"set group 1", 1005, 1006, 0, 1},
    };
    const Source& src = Source::Control();
    Station st(MakeProgramDir("control"));
    ASSERT_EQ(st.SignIn("student1", "alpha1"), TEnterOutcome::Accepted);
    TContentEnv cenv{st.ctx, &st.log, &st.sink};
    std::map<std::string, std::set<int>> numbersSeen;
    for (int draw = 0; draw < 24; ++draw) {
        TAssemblyEnv env = st.AssemblyEnv();
        ASSERT_NO_THROW(StartTestFirst(env));
        const TTestModel& m = st.model;
        for (const LinkCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", draw " + N(draw));
            const int a = SlotOf(m, c.setA), b = SlotOf(m, c.setB);
            EXPECT_EQ(m.TaskLinks[a].LinkNo, c.linkNo);
            EXPECT_EQ(m.TaskLinks[a].TSetGroupId, c.groupId);
            EXPECT_EQ(m.TaskLinks[b].LinkNo, c.linkNo);
            const auto ta =
                st.TaskRows("select tsetid, taskno from t_tasks where id=" + N(m.TaskVariants[a].TaskId));
            const auto tb =
                st.TaskRows("select tsetid, taskno from t_tasks where id=" + N(m.TaskVariants[b].TaskId));
            ASSERT_EQ(ta.size(), 1u);
            ASSERT_EQ(tb.size(), 1u);
            EXPECT_EQ(ta[0].int32("tsetid"), c.setA);
            EXPECT_EQ(tb[0].int32("tsetid"), c.setB);
            EXPECT_EQ(ta[0].int32("taskno"), tb[0].int32("taskno"));
            numbersSeen[c.what].insert(ta[0].int32("taskno"));
            if (c.groupId == 0) continue;
            // Both tasks of the set group show the preamble of the drawn number, as the task view reads it.
            for (int slot : {a, b}) {
                const auto pre = st.TaskRows(
                    "select tts.id as id, tts.htmlcontcmpr as htmlcontcmpr from ((t_tasks tt left join "
                    "t_tsets ts on ts.id=tt.tsetid) left join t_tsetgrptasks tts on tts.tsetgroupid= "
                    "ts.tsetgroupid) where tts.taskno=tt.taskno and tt.id=" +
                    N(m.TaskVariants[slot].TaskId));
                ASSERT_EQ(pre.size(), 1u);
                const kamkit::PreambleSource* want = nullptr;
                for (const auto& p : src.m.preambles)
                    if (p.tsetGroupId == c.groupId && p.taskNo == ta[0].int32("taskno")) want = &p;
                ASSERT_NE(want, nullptr);
                EXPECT_EQ(GetHtmlContWithGlobalKey(pre[0].blob("htmlcontcmpr"), pre[0].int32("id"), cenv),
                          want->content.html);
            }
        }
    }
    // The draws are random: over 24 starts both numbers of each link come up.
    for (const LinkCase& c : cases) EXPECT_EQ(numbersSeen[c.what], (std::set<int>{1, 2})) << c.what;
    EXPECT_TRUE(st.sink.entries.empty());
}

}  // namespace
}  // namespace dm::flow
