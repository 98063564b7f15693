// The demo students from sign-in to a started test on the real program directory: the rows of the
// session in the results file, the drawn tasks, and every task decoding with the student's own keys.
#include <algorithm>
#include <map>
#include <numeric>

#include "FlowFixture.h"
#include "content/URecode.h"

namespace dm::flow {
namespace {

// Signs demo students in on the control directory, starts their tests and checks what the start
// has written. The kStudents table states the expected sets, minutes and mode, and feeds both the
// parameterised test and the one that counts prepared statements. The main test holds three things
// against each other: the model in memory, the rows read back from the results file and the
// materials behind the task database. Session ids are copied first, then ReleaseResults is called
// and the file opened, while task rows are still read through the Station. The last test shows
// that a key fits its own slot.
struct StudentCase {
    const char* login;
    const char* password;
    std::vector<int> sets;  // t_tsets.id of every slot, in structure order (the demo's programmes)
    int solTime;
    const char* testMode;
    const char* partTgrps;
};

// Whole "lumo" programme; the task groups 11 and 12 of group ТЭ-201 with its own 25 minutes;
// informatics (p_cyclesubjs.pimno 1) then mathematics for the "mmt" test.
const StudentCase kStudents[] = {
    {"student1",
     "alpha1",
     {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1014},
     60,
     "total",
     "n"},
    {"student2", "o'neil", {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008}, 25, "total", "y"},
    {"student3", "ммт2", {3001, 3002, 3003, 2001, 2002, 2003}, 80, "mmt", "n"},
};

// Expresses a moment as days since 30 December 1899 with the time of day as a fraction, the form
// the timestamps read from the rows are compared in. 7 March 2025 at 10:15:30 is day 45723 plus
// 36930 / 86400, about 45723.42743.
double Days(const QDateTime& t) {
    return QDate(1899, 12, 30).daysTo(t.date()) + t.time().msecsSinceStartOfDay() / 86400000.0;
}

// The r_answs answer numbers a task of this set and variant gets at the start.
std::vector<int> ExpectedAnswNos(const kamkit::TaskSetSource& set, const kamkit::VariantSource& v) {
    std::vector<int> nos;
    switch (set.taskType) {
        case 2:
        case 6:
            // One row, numbered 0. Type 6 has this row in addition to its text row in
            // r_inputansws.
            nos = {0};
            break;
        case 3:
            // One row per offered option, counted from 1: five options give 1, 2, 3, 4, 5.
            nos.resize(v.answers.size());
            std::iota(nos.begin(), nos.end(), 1);
            break;
        case 4:
        case 5:
            // Here the number of true answers decides, not the number of options: with nTrueAnsw 4
            // the rows are 1, 2, 3, 4 however many options are offered.
            nos.resize(static_cast<std::size_t>(v.nTrueAnsw));
            std::iota(nos.begin(), nos.end(), 1);
            break;
        default:
            // Other types get no answer rows, so the caller compares with an empty list.
            break;
    }
    return nos;
}

// TrueFlg of every option as the kit's answer key of the program directory gives it.
std::map<int, int> AnswerKeyFlags(const std::string& programDir) {
    DbFile key(AnswerKeyDir(programDir) + "/" + kamkit::kAnswerKeyDatabase);
    std::map<int, int> flags;
    for (const auto& r : key.Rows("select id, TrueFlg from t_answers"))
        flags[r.int32("id")] = r.int32("TrueFlg");
    return flags;
}

// Holds no state: each student gets a Station and a program directory made inside the test body.
class StartRecords : public ::testing::TestWithParam<StudentCase> {};

TEST_P(StartRecords, SignedInStudentGetsExactlyTheStartRowsAndReadableTasks) {
    const StudentCase& c = GetParam();
    const Source& src = Source::Control();
    Station st(MakeProgramDir("control"));
    ASSERT_TRUE(st.started);
    ASSERT_EQ(st.SignIn(c.login, c.password), TEnterOutcome::Accepted) << st.Texts().join("|").toStdString();
    ASSERT_EQ(st.Start(), StartOutcome::Started) << st.Texts().join("|").toStdString();
    EXPECT_TRUE(st.sink.entries.empty()) << st.Texts().join("|").toStdString();
    EXPECT_EQ(st.timerEnabled, 1);

    const TStudentRecord& s = st.ctx.Student;
    EXPECT_EQ(s.SolTime, c.solTime);
    EXPECT_EQ(s.TestMode, c.testMode);
    const TTestModel& m = st.model;
    const std::size_t n = c.sets.size();
    ASSERT_EQ(m.TaskCount(), n);
    ASSERT_EQ(m.ShowOrder.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(m.TestStructure[i].TSetId, c.sets[i]) << "slot " << i;
        EXPECT_EQ(m.TestStructure[i].TaskNo, static_cast<int>(i) + 1) << "slot " << i;
    }
    std::vector<int> sorted(m.ShowOrder.begin(), m.ShowOrder.end());
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> all(n);
    std::iota(all.begin(), all.end(), 0);
    ASSERT_EQ(sorted, all) << "ShowOrder is a permutation";
    // Display order keeps blocks together: task groups, or the subjects of a multi-subject test.
    for (std::size_t p = 1; p + 1 < n; ++p) {
        auto block = [&](std::size_t pos) {
            const int slot = m.ShowOrder[pos];
            return std::string(c.testMode) == "mmt" ? m.TaskSubjectNames.at(static_cast<std::size_t>(slot))
                                                    : std::to_string(m.TestStructure[slot].TGrpId);
        };
        if (block(p - 1) != block(p)) {
            for (std::size_t q = p + 1; q < n; ++q)
                EXPECT_NE(block(q), block(p - 1)) << "block split at position " << q;
        }
    }
    if (std::string(c.testMode) == "mmt") {
        ASSERT_EQ(m.TaskSubjectNames.size(), n);
        for (std::size_t p = 0; p < 3; ++p) EXPECT_LT(m.ShowOrder[p], 3) << "informatics comes first";
    }

    const std::string resPath = OnlyResFile(st.dir);
    ASSERT_EQ(st.ctx.ResFileName, resPath);
    const std::int32_t fioId = st.ctx.ResFioId;
    const std::int32_t checkValue = st.ctx.SessionCheckValue;
    st.ReleaseResults();
    DbFile res(resPath);
    const double now = Days(QDateTime(QDate(2025, 3, 7), QTime(10, 15, 30)));

    const auto groups = res.Rows("select * from r_resgrps");
    ASSERT_EQ(groups.size(), 1u);
    const db::Row& g = groups[0];
    EXPECT_EQ(g.int32("actid"), st.ctx.ActId);
    EXPECT_EQ(g.int32("cycleid"), s.CycleId);
    EXPECT_EQ(g.int32("subjid"), s.SubjId);
    EXPECT_EQ(g.int32("pimid"), s.PimId);
    EXPECT_EQ(g.int32("vuzkod"), 1001);
    EXPECT_EQ(g.bytes("speckod"), s.SpecKod);
    EXPECT_EQ(g.blob("groupname"), s.GroupName);
    EXPECT_FALSE(s.GroupName.empty());
    EXPECT_EQ(g.int32("nfios"), 0);
    EXPECT_EQ(g.int32("contingent"), s.Contingent);
    EXPECT_EQ(g.int32("pspecpimid"), s.SpecPimId);
    EXPECT_EQ(g.bytes("testmode"), c.testMode);
    EXPECT_EQ(g.bytes("vuzlogin"), "demovuz");
    EXPECT_EQ(g.bytes("subjname"), s.SubjName);
    EXPECT_DOUBLE_EQ(g.timestamp("startdate"), now);
    EXPECT_DOUBLE_EQ(g.timestamp("enddate"), now);

    const auto fios = res.Rows("select * from r_fios");
    ASSERT_EQ(fios.size(), 1u);
    const db::Row& f = fios[0];
    EXPECT_EQ(f.int32("id"), fioId);
    EXPECT_EQ(f.int32("resgrpid"), g.int32("id"));
    EXPECT_EQ(FromCp1251(f.bytes("name")), U(c.login));
    EXPECT_EQ(f.bytes("finished"), "n");
    EXPECT_EQ(f.bytes("processed"), "n");
    EXPECT_EQ(f.bytes("testtype"), "of");
    EXPECT_EQ(f.int32("seed"), m.TestSeed);
    ASSERT_EQ(st.seedsDrawn.size(), 1u);
    EXPECT_EQ(f.int32("seed"), st.seedsDrawn[0]);
    EXPECT_EQ(f.int32("SecRemained"), c.solTime * 60);
    EXPECT_EQ(f.int32("nrecoveries"), 0);
    EXPECT_EQ(f.blob("compname"), st.ctx.ComputerName);
    EXPECT_FALSE(f.isNull("session_id"));
    EXPECT_EQ(f.int32("session_id"), checkValue);
    EXPECT_DOUBLE_EQ(f.timestamp("startdate"), now);

    const std::map<int, int> answerKey = AnswerKeyFlags(st.dir);
    const auto results = res.Rows("select * from r_results order by showntaskno");
    ASSERT_EQ(results.size(), n);
    std::size_t answRows = 0, inputRows = 0;
    TContentEnv cenv{st.ctx, &st.log, &st.sink};
    for (std::size_t p = 0; p < n; ++p) {
        const db::Row& r = results[p];
        const int slot = m.ShowOrder[p];
        SCOPED_TRACE("position " + N(static_cast<int>(p)) + ", slot " + N(slot));
        EXPECT_EQ(r.int32("id"), results[0].int32("id") + static_cast<int>(p)) << "consecutive ids";
        EXPECT_EQ(r.int32("fioid"), fioId);
        EXPECT_EQ(r.int32("resgrpid"), g.int32("id"));
        EXPECT_EQ(r.int32("showntaskno"), static_cast<int>(p) + 1);
        EXPECT_EQ(r.int32("taskno"), slot + 1);
        EXPECT_EQ(r.int32("ttaskid"), m.TaskVariants[slot].TaskId);
        EXPECT_EQ(r.int32("tpimtaskid"), m.PimTaskIds[slot]);
        EXPECT_EQ(r.int32("soltime"), 0);
        EXPECT_TRUE(r.isNull("result"));

        // The drawn task belongs to the slot's set, and the programme position is the slot's.
        const auto pim =
            st.TaskRows("select tsetid, taskno from t_pimtasks where id=" + N(r.int32("tpimtaskid")));
        ASSERT_EQ(pim.size(), 1u);
        EXPECT_EQ(pim[0].int32("tsetid"), c.sets[slot]);
        const auto task =
            st.TaskRows("select tsetid, taskno, HtmlContCmpr from t_tasks where id=" + N(r.int32("ttaskid")));
        ASSERT_EQ(task.size(), 1u);
        ASSERT_EQ(task[0].int32("tsetid"), c.sets[slot]);
        const kamkit::TaskSetSource& set = *src.sets.at(c.sets[slot]);
        const kamkit::VariantSource& variant = *src.variants.at({set.id, task[0].int32("taskno")});
        EXPECT_EQ(m.TaskTypes[slot], set.taskType);
        EXPECT_EQ(m.TaskVariants[slot].NTrueAnsw, variant.nTrueAnsw);

        const auto answs = res.Rows("select answno, tanswid from r_answs where resultid=" + N(r.int32("id")) +
                                    " order by answno");
        EXPECT_EQ(Ints(answs, "answno"), ExpectedAnswNos(set, variant));
        for (const auto& a : answs) EXPECT_EQ(a.int32("tanswid"), -1);
        answRows += answs.size();
        const auto inputs = res.Rows("select answer from r_inputansws where resultid=" + N(r.int32("id")));
        EXPECT_EQ(inputs.size(), set.taskType == 6 ? 1u : 0u);
        for (const auto& in : inputs) EXPECT_EQ(in.blob("answer"), "");
        inputRows += inputs.size();

        // The task decodes with the key of its slot to the text of the materials.
        const std::string html = GetHtmlCont(task[0].blob("HtmlContCmpr"), slot, cenv);
        EXPECT_EQ(html, variant.content.html);
        EXPECT_EQ(html.substr(0, 1), "<");
        EXPECT_NE(Recode(TrimTrailingZeros(task[0].blob("HtmlContCmpr"))), variant.content.html)
            << "stored sealed";
        // Its answer options likewise (the typed answer of type 6 is never shown), each marked correct
        // in the answer key as in the materials.
        if (set.taskType != 6) {
            std::multiset<std::pair<std::string, bool>> got, want;
            for (const TAnswerItem& a : m.TaskAnswers[slot]) {
                const auto row = st.TaskRows("select HtmlContCmpr from t_answers where id=" + N(a.AnswerId));
                ASSERT_EQ(row.size(), 1u);
                EXPECT_EQ(a.TrueFlg, 0) << "the station's task database marks no option correct";
                got.insert(
                    {GetHtmlCont(row[0].blob("HtmlContCmpr"), slot, cenv), answerKey.at(a.AnswerId) == 1});
            }
            for (const auto& a : variant.answers) want.insert({a.content.html, a.trueFlg});
            EXPECT_EQ(got, want);
        }
    }
    EXPECT_TRUE(st.sink.entries.empty()) << st.Texts().join("|").toStdString();
    EXPECT_EQ(static_cast<std::size_t>(res.Count("r_answs")), answRows) << "no answer rows of other tasks";
    EXPECT_EQ(static_cast<std::size_t>(res.Count("r_inputansws")), inputRows);
}

INSTANTIATE_TEST_SUITE_P(DemoStudents, StartRecords, ::testing::ValuesIn(kStudents),
                         [](const ::testing::TestParamInfo<StudentCase>& i) {
                             // googletest accepts only letters, digits and underscores in such a
                             // name, so a login added to kStudents has to keep to them.
                             return std::string(i.param.login);
                         });

// A start writes a row per task and per empty answer, but prepares each shape of row once: the
// results connection makes as many preparations for a test of 14 tasks as for one of 6. (A room of
// stations starting together on one server otherwise has it compile a statement per row.)
TEST(StartRecordsStatements, EachShapeOfRowIsPreparedOnceHoweverManyTasks) {
    struct Seen {
        std::size_t tasks = 0, rows = 0;
        std::uint64_t prepared = 0;
    };
    std::vector<Seen> seen;
    for (const StudentCase& c : kStudents) {
        SCOPED_TRACE(c.login);
        Station st(MakeProgramDir("control"));
        ASSERT_EQ(st.SignIn(c.login, c.password), TEnterOutcome::Accepted);
        // preparations() is a running total, so the value is taken after the sign-in and
        // subtracted later; the difference belongs to Start alone.
        const std::uint64_t before = st.resDb.preparations();
        ASSERT_EQ(st.Start(), StartOutcome::Started) << st.Texts().join("|").toStdString();
        const std::uint64_t prepared = st.resDb.preparations() - before;
        const std::string resPath = OnlyResFile(st.dir);
        st.ReleaseResults();
        DbFile res(resPath);
        const std::size_t rows = res.Rows("select id from r_results").size() +
                                 res.Rows("select resultid from r_answs").size() +
                                 res.Rows("select resultid from r_inputansws").size();
        seen.push_back({c.sets.size(), rows, prepared});
    }
    ASSERT_EQ(seen.size(), 3u);
    // Equal preparation counts would say nothing if the tests were equally long; here they have 14
    // and 6 tasks.
    ASSERT_NE(seen[0].tasks, seen[2].tasks);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.prepared, seen[0].prepared) << s.tasks << " tasks, " << s.rows << " rows";
        EXPECT_GT(s.rows, s.tasks);
    }
    // Rules out one preparation per row: student1's start writes 14 task rows, 30 answer rows and
    // 3 typed answers, 47 in all.
    EXPECT_LT(seen[0].prepared, seen[0].rows);
}

// The key blob gives one key per slot: decoding a task with the key of another slot gives no HTML.
TEST(StartRecordsKeys, AnotherSlotsKeyDoesNotDecodeTheTask) {
    Station st(MakeProgramDir("control"));
    ASSERT_EQ(st.SignIn("student1", "alpha1"), TEnterOutcome::Accepted);
    ASSERT_EQ(st.Start(), StartOutcome::Started);
    const auto& keys = st.ctx.Student.TestSetKeys;
    ASSERT_GE(keys.size(), 2u);
    // With equal keys in slots 0 and 1 the comparison at the end would have no meaning.
    ASSERT_NE(keys[0], keys[1]);
    const auto task =
        st.TaskRows("select HtmlContCmpr from t_tasks where id=" + N(st.model.TaskVariants[0].TaskId));
    ASSERT_EQ(task.size(), 1u);
    TContentEnv cenv{st.ctx, &st.log, &st.sink};
    const std::string own = GetHtmlCont(task[0].blob("HtmlContCmpr"), 0, cenv);
    // The blob is the same as in the call before; only the slot number, and with it the key,
    // changes.
    const std::string other = GetHtmlCont(task[0].blob("HtmlContCmpr"), 1, cenv);
    EXPECT_EQ(own.rfind("<html>", 0), 0u);
    // Only a difference is required, since the test does not fix what a wrong key yields.
    EXPECT_NE(other, own);
}

}  // namespace
}  // namespace dm::flow
