// The running test of the main window: the test model, the image cache, the testing screen, and the
// start of a signed-in student's test (new or resumed) after the information screen.
#pragma once

#include <memory>

#include "assembly/TestModel.h"
#include "content/TaskContent.h"

namespace dm {

class MessageSink;
class TMainForm;
class TestingScreen;
namespace db {
class Sleeper;
}

class TTestSession {
  public:
    explicit TTestSession(TMainForm& form);
    ~TTestSession();

    // Assembles (or resumes) the signed-in student's test and shows its first task. False when the
    // start was refused and the student signs in again; true when the test runs or the program ends.
    bool Start();

    TTestModel& model() { return model_; }
    TImageCache& imageCache() { return cache_; }
    TestingScreen& screen() { return *screen_; }
    // Tests: where messages go and how the guarded write pauses.
    void setSink(MessageSink* sink);
    void setSleeper(db::Sleeper* sleeper) { sleeper_ = sleeper; }

  private:
    TMainForm& form_;
    TTestModel model_;
    TImageCache cache_;
    std::unique_ptr<TestingScreen> screen_;
    MessageSink* sink_ = nullptr;
    db::Sleeper* sleeper_ = nullptr;
};

}  // namespace dm
