#include <gtest/gtest.h>

#include <thread>

#include "foundation/RunLoop.h"
#include "foundation/Timer.h"

namespace {

using platform::RunLoop;
using platform::Timer;

class TimerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        context_ = g_main_context_new();
        runLoop_ = std::make_shared<RunLoop>(context_);
    }
    void TearDown() override {
        runLoop_.reset();
        g_main_context_unref(context_);
    }
    // Runs the loop until `done` or the deadline.
    void runUntil(const std::function<bool()>& done, int timeoutMs = 3000) {
        const gint64 deadline = g_get_monotonic_time() + timeoutMs * 1000;
        while (!done() && g_get_monotonic_time() < deadline)
            runLoop_->iterate(false), g_usleep(1000);
    }

    GMainContext* context_ = nullptr;
    std::shared_ptr<RunLoop> runLoop_;
};

TEST_F(TimerTest, fireRunsTheHandlerAtOnceWithoutMovingTheSchedule) {
    std::vector<gint64> firedAtUs;
    auto timer = Timer::scheduledTimer(
        runLoop_, 0.2, [&] { firedAtUs.push_back(g_get_monotonic_time()); }, true);
    const gint64 scheduledUs = timer->scheduledAtUs();

    g_usleep(80 * 1000);
    timer->fire();
    ASSERT_EQ(firedAtUs.size(), 1u) << "synchronously";

    runUntil([&] { return firedAtUs.size() >= 3; });
    ASSERT_EQ(firedAtUs.size(), 3u);
    // On the phase of the schedule (0.2 s, 0.4 s), not 0.2 s after the fire.
    EXPECT_GE(firedAtUs[1] - scheduledUs, 200000);
    EXPECT_LT(firedAtUs[1] - scheduledUs, 280000);
    EXPECT_GE(firedAtUs[2] - scheduledUs, 400000);
    timer->invalidate();
}

TEST_F(TimerTest, missedFiringsAreNotMadeUp) {
    int fired = 0;
    auto timer = Timer::scheduledTimer(
        runLoop_, 0.05, [&] { ++fired; }, true);
    g_usleep(260 * 1000);  // five firings' worth of a busy main thread
    runLoop_->iterate(false);
    runLoop_->iterate(false);
    EXPECT_EQ(fired, 1);
    runUntil([&] { return fired >= 2; });
    EXPECT_EQ(fired, 2);
    timer->invalidate();
}

TEST_F(TimerTest, theRunLoopHoldsAScheduledTimerAndItsHandlerUntilInvalidated) {
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watchHandler = held;
    std::weak_ptr<Timer> watchTimer;
    {
        auto timer = Timer::scheduledTimer(
            runLoop_, 5.0, [held] { (void)held; }, true);
        watchTimer = timer;
    }
    held.reset();
    ASSERT_FALSE(watchTimer.expired()) << "scheduled, so still alive";
    EXPECT_FALSE(watchHandler.expired());

    watchTimer.lock()->invalidate();
    EXPECT_TRUE(watchTimer.expired());
    EXPECT_TRUE(watchHandler.expired());
}

TEST_F(TimerTest, aOneShotTimerFiresOnceAndTheObserverSeesEveryFiring) {
    int fired = 0;
    int observed = 0;
    runLoop_->setFiringObserver([&] { ++observed; });
    auto timer = Timer::scheduledTimer(
        runLoop_, 0.01, [&] { ++fired; }, false);
    runUntil([&] { return !timer->isValid(); });
    g_usleep(30 * 1000);
    runLoop_->iterate(false);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(observed, 1);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(TimerTest, aHandlerMayInvalidateItsOwnTimer) {
    std::shared_ptr<Timer> timer;
    int fired = 0;
    timer = Timer::scheduledTimer(
        runLoop_, 0.01,
        [&] {
            ++fired;
            timer->invalidate();
        },
        true);
    std::weak_ptr<Timer> watch = timer;
    runUntil([&] { return fired > 0; });
    timer.reset();
    runLoop_->iterate(false);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(watch.expired());
}

}  // namespace
