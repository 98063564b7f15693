// The one-second beat of the countdown. The running test starts and stops it; the main window's is a
// timer of the event loop, and without one the countdown moves only by direct calls of its tick.
#pragma once

#include <functional>
#include <memory>

class QTimer;

namespace dm {

class TTickSource {
  public:
    virtual ~TTickSource() = default;
    // Calls tick once a second until Stop; a second Start replaces the first.
    virtual void Start(std::function<void()> tick) = 0;
    virtual void Stop() = 0;
};

// Ticks from a timer of the event loop, 1000 ms apart.
class TSecondTimer : public TTickSource {
  public:
    TSecondTimer();
    ~TSecondTimer() override;
    void Start(std::function<void()> tick) override;
    void Stop() override;
    bool running() const;

  private:
    std::unique_ptr<QTimer> timer_;
    std::function<void()> tick_;
};

}  // namespace dm
