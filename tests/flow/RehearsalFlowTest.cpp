// Rehearsal mode on the real program directory: the entry of a speciality and subject, the start of a
// test without a results row to resume, and task texts kept in clear.
#include <numeric>

#include "FlowFixture.h"
#include "content/URecode.h"
#include "signin/Rehearsal.h"

namespace dm::flow {
namespace {

// Two tests take a Station on the rehearsal directory through TRehearsalEntry::EnterNext and
// Start, then read the written rows back through a DbFile. EnterNext wants positions in the loaded
// lists, so small helpers turn a speciality code and a subject id into indexes. The first test
// holds the model against the task database and the source materials; the second enters twice on
// one Station. Both copy the results path from the context and call ReleaseResults before opening
// the file.
int IndexOf(const std::vector<std::string>& v, const std::string& s) {
    for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i] == s) return static_cast<int>(i);
    // ADD_FAILURE marks the test as failed but does not return, so the caller still goes on with
    // -1.
    ADD_FAILURE() << "not in the list: " << s;
    return -1;
}
int SubjIndex(const TRehearsalLists& l, int id) {
    for (std::size_t i = 0; i < l.SubjIds.size(); ++i)
        if (l.SubjIds[i] == id) return static_cast<int>(i);
    ADD_FAILURE() << "no subject " << id;
    return -1;
}

TEST(RehearsalFlow, EntryWithAnEmptyNameStartsATestOfClearTasks) {
    const Source& src = Source::Rehearsal();
    Station st(MakeProgramDir("rehearsal"));
    ASSERT_TRUE(st.started);
    ASSERT_FALSE(st.ctx.ControlMode());
    TRehearsalEntry entry(st.Env(), LoadRehearsalLists(st.taskDb, st.ctx.PimDbType));
    // Physics for 010400: programme 11.
    ASSERT_EQ(
        entry.EnterNext(IndexOf(entry.lists().SpecCodes, "010400"), SubjIndex(entry.lists(), 1), QString()),
        TEnterOutcome::Accepted)
        << st.Texts().join("|").toStdString();
    const TStudentRecord& s = st.ctx.Student;
    // rfind with position 0 can match only at the very start, so a result of 0 means the login
    // begins with the prefix.
    EXPECT_EQ(s.UserLogin.rfind("demo_", 0), 0u) << s.UserLogin;
    // The typed name was empty, so nothing follows the last underscore.
    EXPECT_EQ(s.UserLogin, "demo_" + st.ctx.SessionGuid + "_");
    EXPECT_EQ(st.ctx.SessionGuid.size(), 38u);
    EXPECT_EQ(s.PimId, 11);
    EXPECT_TRUE(s.TestSetKeys.empty()) << "no keys in rehearsal";

    ASSERT_EQ(st.Start(), StartOutcome::Started) << st.Texts().join("|").toStdString();
    EXPECT_TRUE(st.sink.entries.empty()) << st.Texts().join("|").toStdString();
    EXPECT_EQ(st.timerEnabled, 1);
    const TTestModel& m = st.model;
    // Ordering by taskno makes row i the programme position of slot i; the loop over the slots
    // relies on that.
    const auto positions = st.TaskRows("select tsetid from t_pimtasks where pimid=11 order by taskno");
    const std::size_t n = positions.size();
    ASSERT_GT(n, 0u);
    ASSERT_EQ(m.TaskCount(), n);
    std::vector<std::uint8_t> identity(n);
    // Gives 0, 1, 2 and so on up to n - 1. ShowOrder maps a display position to a slot, so
    // equality means that nothing was shuffled.
    std::iota(identity.begin(), identity.end(), 0);
    EXPECT_EQ(m.ShowOrder, identity) << "rehearsal keeps the structure order";

    // Every task is stored in clear and shown as stored.
    TContentEnv cenv{st.ctx, &st.log, &st.sink};
    for (std::size_t slot = 0; slot < n; ++slot) {
        SCOPED_TRACE("slot " + N(static_cast<int>(slot)));
        EXPECT_EQ(m.TestStructure[slot].TSetId, positions[slot].int32("tsetid"));
        const auto task = st.TaskRows("select tsetid, taskno, HtmlContCmpr from t_tasks where id=" +
                                      N(m.TaskVariants[slot].TaskId));
        ASSERT_EQ(task.size(), 1u);
        // The materials are keyed by set id and task number, so the pair read from the drawn row
        // finds its expected text; at() throws if there is none.
        const std::string want =
            src.variants.at({task[0].int32("tsetid"), task[0].int32("taskno")})->content.html;
        // Recode without any key already gives the text, which shows that the blob carries no key
        // layer. The next check wants the same text from GetHtmlCont.
        EXPECT_EQ(Recode(TrimTrailingZeros(task[0].blob("HtmlContCmpr"))), want);
        EXPECT_EQ(GetHtmlCont(task[0].blob("HtmlContCmpr"), static_cast<int>(slot), cenv), want);
    }
    EXPECT_TRUE(st.sink.entries.empty());

    const std::string path = st.ctx.ResFileName;
    const std::string login = s.UserLogin;
    const std::int32_t fioId = st.ctx.ResFioId;
    st.ReleaseResults();
    DbFile res(path);
    const auto fios = res.Rows("select * from r_fios");
    ASSERT_EQ(fios.size(), 1u);
    EXPECT_EQ(fios[0].int32("id"), fioId);
    EXPECT_EQ(fios[0].bytes("name"), login);
    EXPECT_EQ(fios[0].bytes("finished"), "n");
    EXPECT_EQ(fios[0].bytes("processed"), "n");
    // SolTime is in minutes and SecRemained in seconds; a session that has just started still has
    // its full time.
    EXPECT_EQ(fios[0].int32("SecRemained"), s.SolTime * 60);
    EXPECT_EQ(fios[0].int32("seed"), m.TestSeed);
    EXPECT_TRUE(fios[0].isNull("session_id")) << "no check value in rehearsal";
    const auto groups = res.Rows("select groupname, pimid, vuzkod from r_resgrps");
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].blob("groupname"), "demo");
    EXPECT_EQ(groups[0].int32("pimid"), 11);
    const auto results = res.Rows("select taskno, showntaskno from r_results order by showntaskno");
    ASSERT_EQ(results.size(), n);
    // taskno is the slot plus 1, and the display order is the identity, so position 0 holds taskno
    // 1, position 1 holds taskno 2 and so on.
    for (std::size_t p = 0; p < n; ++p) EXPECT_EQ(results[p].int32("taskno"), static_cast<int>(p) + 1);
}

// Rehearsal never resumes: the same name entered again gets a session of its own in the same group.
TEST(RehearsalFlow, SecondEntryStartsANewSession) {
    Station st(MakeProgramDir("rehearsal"));
    TRehearsalEntry entry(st.Env(), LoadRehearsalLists(st.taskDb, st.ctx.PimDbType));
    const int spec = IndexOf(entry.lists().SpecCodes, "010400"), subj = SubjIndex(entry.lists(), 1);
    std::vector<std::string> logins;
    // The first session is still unfinished when the second entry is made on the same Station, the
    // state in which a control sign-in would ask about recovery.
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(entry.EnterNext(spec, subj, U("Пётр")), TEnterOutcome::Accepted);
        ASSERT_EQ(st.Start(), StartOutcome::Started) << st.Texts().join("|").toStdString();
        logins.push_back(st.ctx.Student.UserLogin);
    }
    // The typed name is the same in both runs, so the difference has to come from the rest of the
    // login, where the first test finds the session GUID.
    EXPECT_NE(logins[0], logins[1]);
    const std::string path = st.ctx.ResFileName;
    st.ReleaseResults();
    DbFile res(path);
    EXPECT_EQ(res.Count("r_fios"), 2);
    EXPECT_EQ(res.Count("r_resgrps"), 1) << "the group row is found again";
    // Both runs take the same programme, so the task count of the second model holds for the first
    // as well.
    EXPECT_EQ(res.Count("r_results"), 2 * static_cast<int>(st.model.TaskCount()));
}

}  // namespace
}  // namespace dm::flow
