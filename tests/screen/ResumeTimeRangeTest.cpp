// A resumed session's recorded time left out of the usual range, through a real resume and the running
// test's countdown: below 0 the time is up and the test ends at once; above the limit it is extra time,
// counted down to the end from normalised counters; the reading never shows a negative figure.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "../flow/FlowFixture.h"
#include "common/Ticks.h"
#include "results/Completion.h"
#include "screen/RunningTest.h"

namespace dm::flow {
namespace {

class HandTicks : public TTickSource {
  public:
    void Start(std::function<void()>) override {}
    void Stop() override {}
};

struct Case {
    const char* name;
    std::int64_t stored;  // r_fios.SecRemained
    std::int64_t left;    // seconds to the end; -1: the time is up at the start
    const char* reading;  // the countdown before the first tick
};

constexpr int kMinutes = 2;  // the limit: 120 s
constexpr int kSpent = 30;   // seconds the first task holds
constexpr int kLongRun = 5;  // ticks of a run too long to count down

std::string Reading(const TCountdown& c) {
    return CountdownDigits(c.Minutes).toStdString() + ":" + CountdownDigits(c.Seconds).toStdString();
}

TEST(ResumeTimeRange, StoredTimeLeftBelowZeroOrBeyondTheLimit) {
    const Case cases[] = {
        {"-100", -100, -1, ""},           {"-1", -1, -1, ""},
        {"0 with time spent", 0, -1, ""}, {"1", 1, 1, "00:01"},
        {"limit - 1", 119, 119, "01:59"}, {"limit", 120, 120, "01:60"},
        {"limit + 1", 121, 121, "02:01"}, {"2147483647", 2147483647, 2147483647, "35791394:07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = MakeProgramDir("control");
        std::string resPath;
        std::int32_t fioId = 0;
        {
            Station first(dir);
            ASSERT_EQ(first.SignIn("student1", "alpha1"), TEnterOutcome::Accepted);
            ASSERT_EQ(first.Start(), StartOutcome::Started);
            resPath = first.ctx.ResFileName;
            fioId = first.ctx.ResFioId;
        }  // the program stops
        {
            DbFile res(resPath);
            res.Exec("update r_results set soltime=" + N(kSpent) +
                     " where showntaskno=1 and fioid=" + N(fioId));
            res.Exec("update r_fios set SecRemained=" + std::to_string(c.stored) + " where id=" + N(fioId));
        }

        Station st(dir);
        st.sink.answers = {MsgAnswer::Ok};
        ASSERT_EQ(st.SignIn("student1", "alpha1"), TEnterOutcome::Accepted);
        st.sink.entries.clear();
        st.ctx.Student.SolTime = kMinutes;
        HandTicks ticks;
        TServices services{st.ctx, st.taskDb, st.resDb, &st.log, &st.sink, &st.sleeper, {}};
        services.ticks = &ticks;
        TRunningTest run(services);
        run.model().TaskSubjectNames = PrepareTestInfo(st.taskDb, st.ctx).TaskSubjectNames;
        int ends = 0;
        run.view.results = [&](const TTestModel&, const std::string&) {
            ++ends;
            return CloseSession(services);
        };
        ASSERT_TRUE(run.Start()) << st.Texts().join("|").toStdString();
        EXPECT_TRUE(st.sink.entries.empty()) << st.Texts().join("|").toStdString();
        const auto Fio = [&] {
            DbFile side(resPath);
            return side.Rows("select * from r_fios where id=" + N(fioId)).at(0);
        };
        const auto SpentInAll = [&] {
            DbFile side(resPath);
            return side.Rows("select sum(soltime) as s from r_results where fioid=" + N(fioId))
                .at(0)
                .int64("s");
        };

        if (c.left < 0) {  // ended at once, with no time left recorded
            EXPECT_EQ(ends, 1);
            EXPECT_EQ(Fio().bytes("finished"), "y");
            EXPECT_EQ(Fio().int32("SecRemained"), 0);
            EXPECT_EQ(SpentInAll(), kSpent);
            continue;
        }
        ASSERT_EQ(ends, 0);
        EXPECT_GE(st.ctx.Run.ElapsedSeconds, 0);
        EXPECT_LT(st.ctx.Run.ElapsedSeconds, 60);
        EXPECT_GE(st.ctx.Run.ElapsedMinutes, 0);
        EXPECT_EQ(Reading(run.Countdown()), c.reading);

        // Every reading is a time left: no negative figure, seconds 1..60 until none is left.
        std::int64_t n = 0;
        const std::int64_t most = c.left > 1000 ? kLongRun : c.left + 5;
        std::string bad;
        TCountdown r;
        run.view.countdown = [&](const TCountdown& shown) { r = shown; };
        while (ends == 0 && n < most) {
            r = {-1, -1};
            run.Tick();
            ++n;
            const std::int64_t left = std::int64_t{r.Minutes} * 60 + r.Seconds;
            const bool none = r.Minutes == 0 && r.Seconds == 0;
            if (r.Minutes < 0 || r.Seconds < 0 || r.Seconds > 60 || (none ? n != c.left : left != c.left - n))
                bad += Reading(r) + " after " + std::to_string(n) + "; ";
        }
        EXPECT_EQ(bad, "");
        if (c.left > 1000) {
            EXPECT_EQ(ends, 0);
            ASSERT_TRUE(run.Next()) << st.Texts().join("|").toStdString();
            EXPECT_EQ(Fio().int64("SecRemained"), c.left - kLongRun);
            EXPECT_EQ(SpentInAll(), kSpent + kLongRun);
            continue;
        }
        EXPECT_EQ(n, c.left) << "the end comes when the time left is used";
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(Fio().bytes("finished"), "y");
        EXPECT_EQ(Fio().int32("SecRemained"), 0);
        EXPECT_EQ(SpentInAll(), kSpent + c.left);
    }
}

}  // namespace
}  // namespace dm::flow
