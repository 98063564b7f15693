// The lane of a server connection: its calls run on a thread of their own and come back with their
// outcome; a call that does not return within the bound ends the process with the step's message.
#include <gtest/gtest.h>

#include <QString>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <thread>

#include "common/MessageSink.h"
#include "db/Database.h"
#include "db/EngineLane.h"

namespace dm::db {
namespace {

// Every box to the error output, where the death test reads it, with what duringBox said.
class StderrSink : public MessageSink {
  public:
    MsgAnswer show(MsgKind, const QString&, const QString& text, MsgButtons) override {
        const std::string after = duringBox ? duringBox() : std::string();
        std::fprintf(stderr, "box[%s]%s\n", text.toUtf8().constData(), after.c_str());
        std::fflush(stderr);
        return MsgAnswer::Ok;
    }
    std::function<std::string()> duringBox;
};

ServerWait WaitOf(MessageSink* sink) {
    return {1, nullptr, sink, PlainFatal(QString::fromUtf8("connection message"))};
}

TEST(EngineLane, ACallRunsOnTheLaneAndBringsItsOutcomeBack) {
    fb::Lane lane;
    StderrSink sink;
    const ServerWait wait = WaitOf(&sink);
    std::thread::id ranOn;
    int value = 0;
    lane.run(
        [&] {
            ranOn = std::this_thread::get_id();
            value = 42;
        },
        wait, "host:/db");
    EXPECT_EQ(value, 42);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_THROW(lane.run([] { throw std::runtime_error("engine said no"); }, wait, "host:/db"),
                 std::runtime_error);
    // The lane goes on after a failed call, on the same thread.
    std::thread::id again;
    lane.run([&] { again = std::this_thread::get_id(); }, wait, "host:/db");
    EXPECT_EQ(again, ranOn);
}

TEST(EngineLane, StepsNestAndTheInnermostWins) {
    EXPECT_EQ(StallStep::current(), nullptr);
    {
        const StallStep outer(PlainFatal(QString::fromUtf8("outer")));
        {
            const StallStep inner(PlainFatal(QString::fromUtf8("inner")));
            ASSERT_NE(StallStep::current(), nullptr);
            EXPECT_EQ(StallStep::current()->boxText, QString::fromUtf8("inner"));
        }
        EXPECT_EQ(StallStep::current()->boxText, QString::fromUtf8("outer"));
    }
    EXPECT_EQ(StallStep::current(), nullptr);
}

void StallFor(bool inStep) {
    StderrSink sink;
    fb::Lane lane;
    // A call made while the box is up does not wait behind the stuck one.
    sink.duringBox = [&] {
        try {
            lane.run([] {}, WaitOf(&sink), "host:/db");
            return std::string(" waited");
        } catch (const DbError&) {
            return std::string(" refused");
        }
    };
    const StallStep* step =
        inStep ? new StallStep(PlainFatal(QString::fromUtf8("Код 4. step message"))) : nullptr;
    lane.run([] { std::this_thread::sleep_for(std::chrono::seconds(30)); }, WaitOf(&sink), "host:/db");
    delete step;
    std::exit(7);  // never reached
}

TEST(EngineLaneDeathTest, PastTheBoundTheStepsMessageEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StallFor(true), ::testing::ExitedWithCode(1), "box\\[Код 4. step message\\] refused");
    EXPECT_EXIT(StallFor(false), ::testing::ExitedWithCode(1), "box\\[connection message\\] refused");
}

}  // namespace
}  // namespace dm::db
