// A recovered session whose recorded remaining time is zero, on the real program directory: after time
// was spent the time is up and the start says so; a session stopped right after its start gets the full
// time again.
#include "FlowFixture.h"

namespace dm::flow {
namespace {

struct Case {
    const char* name;
    int savedSeconds;  // soltime of the first displayed task; the others stay 0
    bool timeUp;
};

TEST(ResumeTime, ZeroRemainingTimeIsTimeUpOnlyWhenTimeWasSpent) {
    for (const Case& c :
         {Case{"time spent, none left", 3599, true}, Case{"killed right after the start", 0, false}}) {
        SCOPED_TRACE(c.name);
        const std::string dir = MakeProgramDir("control");
        std::string resPath;
        std::int32_t fioId = 0;
        std::int32_t solTime = 0;
        {
            Station first(dir);
            ASSERT_EQ(first.SignIn("student1", "alpha1"), TEnterOutcome::Accepted);
            ASSERT_EQ(first.Start(), StartOutcome::Started);
            resPath = first.ctx.ResFileName;
            fioId = first.ctx.ResFioId;
            solTime = first.ctx.Student.SolTime;
        }  // the program stops
        {
            DbFile res(resPath);
            res.Exec("update r_results set soltime=" + N(c.savedSeconds) +
                     " where showntaskno=1 and fioid=" + N(fioId));
            res.Exec("update r_fios set SecRemained=0 where id=" + N(fioId));
        }

        Station st(dir);
        st.sink.answers = {MsgAnswer::Ok};
        ASSERT_EQ(st.SignIn("student1", "alpha1"), TEnterOutcome::Accepted);
        ASSERT_EQ(st.Texts(), QStringList{U(kRecover)});
        EXPECT_EQ(st.ctx.SecRemained, 0);
        st.sink.entries.clear();
        ASSERT_EQ(st.Start(), StartOutcome::Started) << st.Texts().join("|").toStdString();
        EXPECT_TRUE(st.sink.entries.empty()) << st.Texts().join("|").toStdString();
        EXPECT_EQ(st.ctx.Run.TimeUp, c.timeUp);
        EXPECT_TRUE(st.ctx.Run.TestInProgress());
        EXPECT_FALSE(st.ctx.Run.TestEnded());
        const int elapsed = st.ctx.Run.ElapsedMinutes * 60 + st.ctx.Run.ElapsedSeconds;
        EXPECT_EQ(elapsed, c.timeUp ? solTime * 60 : 0);
        EXPECT_EQ(st.ctx.Run.ElapsedSeconds, 0);
        EXPECT_EQ(st.ctx.Run.ElapsedTicks, 0);
        EXPECT_EQ(st.ctx.SecRemained, c.timeUp ? 0 : solTime * 60);
        EXPECT_EQ(st.model.TaskVariants[st.model.ShowOrder[0]].SolTime, c.savedSeconds);

        st.ReleaseResults();
        DbFile res(resPath);
        const auto fios = res.Rows("select * from r_fios");
        ASSERT_EQ(fios.size(), 1u);
        EXPECT_EQ(fios[0].bytes("finished"), "n") << "the end of the test closes the session, not the start";
        EXPECT_EQ(fios[0].int32("SecRemained"), 0);
        EXPECT_EQ(fios[0].int32("session_id"), st.ctx.SessionCheckValue);
    }
}

}  // namespace
}  // namespace dm::flow
