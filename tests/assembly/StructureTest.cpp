// The three structure queries and the variant draw on small real task databases.
#include <array>
#include <map>
#include <set>

#include "AssemblyFixture.h"
#include "assembly/MersenneTwister.h"
#include "common/RandomUnit.h"

namespace dm::asmtest {
namespace {

class Structure : public AssemblyTest {
  protected:
    // Sets up three programmes: 10 for the plain query, 11 sharing task group 31 with it, and 12
    // for the student's other subject. The arguments of AddPosition are id, task number, set, task
    // group and programme, with 10 as the default programme.
    void SetUp() override {
        AssemblyTest::SetUp();
        for (int set : {1, 2, 3}) AddSet({set, 2});
        // Programme 10, inserted out of order; programme 11 must not show.
        AddPosition(503, 3, 3, 33);
        AddPosition(501, 1, 1, 31);
        AddPosition(502, 2, 2, 32);
        AddPosition(601, 1, 1, 31, 11);
        // "y" groups: group 5 takes task groups 31 and 33.
        Task("insert into p_fios (id, name, pgroupid) values (1, 'o''neil', 5)");
        // The stored 'y' is the same for all tests here; what switches the query is PartTgrps in
        // the student record.
        Task("insert into p_groups (id, name, part_tgrps) values (5, 'g', 'y')");
        Task("insert into p_grouptgrps (pgroupid, ttgrpid) values (5, 31)");
        Task("insert into p_grouptgrps (pgroupid, ttgrpid) values (5, 33)");
        // "mmt": the student's task groups 31 (subject pimno 2) and 21 (pimno 1).
        Task("insert into p_cyclesubjs (id, subjid, pimno) values (41, 1, 2)");
        Task("insert into p_cyclesubjs (id, subjid, pimno) values (42, 2, 1)");
        Task("insert into p_tgrps (pfioid, pcyclesubjid, ttgrpid) values (1, 41, 31)");
        Task("insert into p_tgrps (pfioid, pcyclesubjid, ttgrpid) values (1, 42, 21)");
        // The later id has the lower task number, so sorting by id would show.
        AddPosition(701, 8, 2, 21, 12);
        AddPosition(702, 7, 3, 21, 12);
    }
    // Runs the structure step alone in a transaction of its own, so a test can call it again on
    // the same model.
    void Form() {
        db::Transaction tx(taskDb);
        tx.begin();
        FormTestStructure(model, ctx.Student, tx);
        tx.commit();
    }
    std::vector<int> PimTasks() { return {model.PimTaskIds.begin(), model.PimTaskIds.end()}; }
    std::vector<int> TaskNos() {
        std::vector<int> v;
        for (const auto& s : model.TestStructure) v.push_back(s.TaskNo);
        return v;
    }
};

TEST_F(Structure, WholeProgrammeInTaskOrder) {
    ctx.Student.PartTgrps = "";
    Form();
    // 503 was inserted first and still comes last; 601 has the same task number and group as 501
    // but belongs to programme 11.
    EXPECT_EQ(PimTasks(), (std::vector<int>{501, 502, 503}));
    EXPECT_EQ(TaskNos(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(model.TestStructure[2].TSetId, 3);
    EXPECT_EQ(model.TestStructure[2].TGrpId, 33);
}

TEST_F(Structure, GroupTaskGroupsOnlyWithPartTgrpsY) {
    ctx.Student.PartTgrps = "y";
    Form();
    // Here the task groups decide and the programme does not: 601 comes in from programme 11
    // through group 31, and 502 drops out because group 32 is not listed. The numbers are the
    // positions' own, so 1 appears twice and 2 is missing.
    EXPECT_EQ(PimTasks(), (std::vector<int>{501, 601, 503}));
    EXPECT_EQ(TaskNos(), (std::vector<int>{1, 1, 3}));
    ctx.Student.PartTgrps = "Y";  // exact comparison: the whole programme
    Form();
    EXPECT_EQ(PimTasks(), (std::vector<int>{501, 502, 503}));
}

TEST_F(Structure, MmtNumbersRunningAcrossSubjectsInPimnoOrder) {
    ctx.Student.TestMode = "mmt";
    ctx.Student.PartTgrps = "y";  // not looked at in "mmt"
    Form();
    // The subject with pimno 1 comes first, through group 21: 702 (task number 7), then 701 (8).
    // Group 31 of pimno 2 follows with 501 and 601. Their own numbers 7, 8, 1, 1 are replaced by 1
    // to 4.
    EXPECT_EQ(PimTasks(), (std::vector<int>{702, 701, 501, 601}));
    EXPECT_EQ(TaskNos(), (std::vector<int>{1, 2, 3, 4}));
}

// A retried start assembles again into the same model, so the step must replace the arrays and not
// add to them.
TEST_F(Structure, TwiceGivesTheSameArrays) {
    Form();
    Form();
    EXPECT_EQ(model.TestStructure.size(), 3u);
    EXPECT_EQ(model.PimTaskIds.size(), 3u);
}

TEST_F(Structure, RehearsalUsesTheWholeProgramme) {
    ctx.PimDbType = "v";
    ctx.Student.UserId = 0;
    Form();
    EXPECT_EQ(PimTasks(), (std::vector<int>{501, 502, 503}));
}

// ---- the draw ----

TEST_F(AssemblyTest, LinkedSetsShareTheDrawnNumber) {
    // LinkNo 7, 7, 9 and an independent set; every set has task numbers 1..6.
    const std::vector<int> nos{1, 2, 3, 4, 5, 6};
    // Task ids are the set's id times 100 plus the task number, so % 100 gives the drawn number
    // and / 100 the set.
    PlainTest({{1, 2, 7, 0, nos}, {2, 2, 7, 0, nos}, {3, 2, 9, 0, nos}, {4, 2, 0, 0, nos}});
    std::set<bool> thirdDiffers;
    for (int rep = 0; rep < 30; ++rep) {
        TAssemblyEnv env = Env();
        StartTestFirst(env);
        const auto no = [&](int slot) { return model.TaskVariants[slot].TaskId % 100; };
        EXPECT_EQ(no(0), no(1));
        thirdDiffers.insert(no(2) != no(0));
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(model.TaskVariants[s].TaskId / 100, s + 1);
            EXPECT_EQ(model.TaskVariants[s].TaskNo, s + 1);
        }
    }
    EXPECT_TRUE(thirdDiffers.count(true)) << "LinkNo 9 never drew its own number";
}

TEST_F(AssemblyTest, SetGroupsShareThePreambleVariantAndStayApartFromOthers) {
    // Linked only through TSetGroupId 5 (twice) and 6 (once), plus LinkNo 0 / TSetGroupId 0 sets.
    const std::vector<int> nos{1, 2, 3, 4, 5, 6, 7, 8};
    PlainTest(
        {{1, 2, 0, 5, nos}, {2, 2, 0, 0, nos}, {3, 2, 0, 5, nos}, {4, 2, 0, 6, nos}, {5, 2, 0, 0, nos}});
    int differentFromGroup6 = 0, independentDiffers = 0;
    for (int rep = 0; rep < 40; ++rep) {
        TAssemblyEnv env = Env();
        StartTestFirst(env);
        const auto no = [&](int slot) { return model.TaskVariants[slot].TaskId % 100; };
        // Slots 0 and 2 are not neighbours: the link goes by the group id and not by position.
        EXPECT_EQ(no(0), no(2));
        differentFromGroup6 += no(3) != no(0);
        independentDiffers += (no(1) != no(0)) + (no(4) != no(0));
        EXPECT_EQ(model.TaskLinks[0].TSetGroupId, 5);
        EXPECT_EQ(model.TaskLinks[1].TSetGroupId, 0);
    }
    EXPECT_GT(differentFromGroup6, 0);
    EXPECT_GT(independentDiffers, 0);
}

TEST_F(AssemblyTest, IndependentSetsFollowTheTwisterSeededWithTheTestSeed) {
    PlainTest({{1, 2, 0, 0, {3, 5, 9}}, {2, 2, 0, 0, {4}}, {3, 2, 0, 0, {1, 2, 3, 4, 5, 6, 7}}});
    TAssemblyEnv env = Env();
    StartTestFirst(env);
    // Replay: one output per independent slot, |r| mod the set's size, in slot order.
    MtSeed(static_cast<std::uint32_t>(model.TestSeed));
    const int first[] = {3, 5, 9};
    EXPECT_EQ(model.TaskVariants[0].TaskId, TaskIdOf(1, first[MtIndexBelow(3)]));
    // A set of one task still uses up an output, although the index can only be 0. Without this
    // call the next slot would be checked against the wrong output.
    EXPECT_EQ(model.TaskVariants[1].TaskId, TaskIdOf(2, 4 + static_cast<int>(MtIndexBelow(1))));
    EXPECT_EQ(model.TaskVariants[2].TaskId, TaskIdOf(3, 1 + static_cast<int>(MtIndexBelow(7))));
}

TEST_F(AssemblyTest, AnswerOptionsOrdersAndState) {
    PlainTest({{1, 4, 0, 0, {1}, 5, 3}, {2, 3, 0, 0, {1}, 4, 0}, {3, 4, 0, 0, {1}, 2, 0}});
    TAssemblyEnv env = Env();
    StartTestFirst(env);
    ASSERT_EQ(model.TaskAnswers[0].size(), 5u);
    int trues = 0;
    for (const auto& a : model.TaskAnswers[0]) trues += a.TrueFlg;
    EXPECT_EQ(trues, 1);
    for (std::size_t s = 0; s < 3; ++s) {
        // Sorting a copy and comparing it with 0, 1, 2 and so on proves that the order is a
        // permutation: each option once.
        std::vector<std::uint8_t> order = model.AnswerOrder[s];
        std::sort(order.begin(), order.end());
        for (std::size_t j = 0; j < order.size(); ++j) EXPECT_EQ(order[j], j);
        EXPECT_EQ(model.AnswerOrder[s].size(), model.TaskAnswers[s].size());
        EXPECT_EQ(model.SingleChoice[s], -1);
        EXPECT_TRUE(model.InputAnswers[s].empty());
        EXPECT_EQ(model.MultiChoice[s], std::vector<std::int32_t>(model.TaskAnswers[s].size(), -1));
    }
    // The length is the number of ranks, 3, not the 5 options. The third set has NTrueAnsw 0 and
    // so gets empty arrays.
    EXPECT_EQ(model.RankChoice[0], (std::vector<std::int32_t>{-1, -1, -1}));
    EXPECT_EQ(model.FreeRanks[0], (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_TRUE(model.RankChoice[2].empty());
    EXPECT_TRUE(model.FreeRanks[2].empty());
    EXPECT_EQ(progress, (std::vector<int>{-10, 1, 3, 5, 8, 9, 10}));
    EXPECT_EQ(labelsGenerated, 1);
}

TEST_F(AssemblyTest, StructureOrderInRehearsalAndForSubject17) {
    std::vector<SetSpec> sets;
    for (int i = 1; i <= 8; ++i) sets.push_back({i, 2});
    PlainTest(sets, {1, 2, 3, 4, 5, 6, 7, 8});
    const std::vector<std::uint8_t> identity{0, 1, 2, 3, 4, 5, 6, 7};
    // Each condition is tested alone: a rehearsal with subject 1, then database type "c" with
    // subject 17. The groups all differ, so a shuffle could give any of 8! = 40320 orders, and
    // five identity orders in a row would hardly be chance.
    for (int variant = 0; variant < 2; ++variant) {
        ctx.PimDbType = variant == 0 ? "v" : "c";
        ctx.Student.SubjId = variant == 0 ? 1 : 17;
        for (int rep = 0; rep < 5; ++rep) {
            TAssemblyEnv env = Env();
            StartTestFirst(env);
            EXPECT_EQ(model.ShowOrder, identity);
        }
    }
}

TEST_F(AssemblyTest, TaskGroupsStayTogether) {
    // TGrpId A, A, B, A.
    PlainTest({{1, 2}, {2, 2}, {3, 2}, {4, 2}}, {10, 10, 20, 10});
    std::set<std::array<std::uint8_t, 4>> seen;
    for (int rep = 0; rep < 60; ++rep) {
        TAssemblyEnv env = Env();
        StartTestFirst(env);
        const auto& o = model.ShowOrder;
        ASSERT_EQ(o.size(), 4u);
        // Slot 2 (group B) stands first or last; the other three form one run.
        EXPECT_TRUE(o[0] == 2 || o[3] == 2);
        seen.insert({o[0], o[1], o[2], o[3]});
    }
    // Two block orders times 3! = 6 inner orders give 12 in all, so more than 6 proves that both
    // block orders came up.
    EXPECT_GT(seen.size(), 6u);  // both block orders and several inner orders occur
}

TEST_F(AssemblyTest, MmtSubjectsKeepTheirOrder) {
    PlainTest({{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}});
    ctx.Student.TestMode = "mmt";
    // The "mmt" structure query needs the student's task groups.
    Task("insert into p_fios (id, name, pgroupid) values (1, 'x', 5)");
    Task("insert into p_cyclesubjs (id, subjid, pimno) values (41, 1, 1)");
    Task("insert into p_tgrps (pfioid, pcyclesubjid, ttgrpid) values (1, 41, 1)");
    // Slots 0 and 1 belong to X, the rest to Y. The shuffle may move tasks within a subject but
    // not across this border.
    model.TaskSubjectNames = {"X", "X", "Y", "Y", "Y"};
    for (int rep = 0; rep < 20; ++rep) {
        TAssemblyEnv env = Env();
        StartTestFirst(env);
        const auto& o = model.ShowOrder;
        ASSERT_EQ(o.size(), 5u);
        EXPECT_EQ(std::set<int>(o.begin(), o.begin() + 2), (std::set<int>{0, 1}));
        EXPECT_EQ(std::set<int>(o.begin() + 2, o.end()), (std::set<int>{2, 3, 4}));
    }
}

TEST_F(AssemblyTest, SetWithoutTasksFailsTheAttempt) {
    PlainTest({{1, 2}, {2, 2, 0, 0, {}}});
    TAssemblyEnv env = Env();
    // This step throws on its own; turning the exception into a retry is left to BeginTestStart.
    EXPECT_THROW(StartTestFirst(env), AssemblyError);
}

TEST_F(AssemblyTest, LinkedNumberMissingInAnotherSetFailsTheAttempt) {
    // The first set of the group draws from 1..3; the second has only 1, so draws of 2 or 3 fail.
    PlainTest({{1, 2, 7, 0, {1, 2, 3}}, {2, 2, 7, 0, {1}}});
    int failed = 0, passed = 0;
    for (int rep = 0; rep < 30; ++rep) {
        TAssemblyEnv env = Env();
        try {
            StartTestFirst(env);
            ++passed;
            EXPECT_EQ(model.TaskVariants[1].TaskId, TaskIdOf(2, 1));
        } catch (const AssemblyError&) {
            ++failed;
        }
    }
    // With even draws one round in three passes. Thirty rounds that all fail have a chance of
    // (2/3)^30, about 5 in a million.
    EXPECT_GT(failed, 0);
    EXPECT_GT(passed, 0);
}

}  // namespace
}  // namespace dm::asmtest
