#include "common/Ticks.h"

#include <QTimer>
#include <utility>

namespace dm {

TSecondTimer::TSecondTimer() : timer_(std::make_unique<QTimer>()) {
    timer_->setInterval(1000);
    QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] {
        if (tick_) tick_();
    });
}

TSecondTimer::~TSecondTimer() = default;

void TSecondTimer::Start(std::function<void()> tick) {
    tick_ = std::move(tick);
    timer_->start();
}

void TSecondTimer::Stop() {
    timer_->stop();
    tick_ = nullptr;
}

bool TSecondTimer::running() const { return timer_->isActive(); }

}  // namespace dm
