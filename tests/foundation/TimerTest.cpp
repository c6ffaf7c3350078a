/*
 * Checks when timers fire and how long they live, mostly on a clock that the tests move by hand.
 * Moving the clock fires nothing by itself: a handler runs when the run loop iterates afterwards,
 * or at once through fire. The lifetime tests watch timers and handlers through weak pointers,
 * since the loop holds a scheduled timer and the timer its handler. The last three tests use the
 * real clock and real waits, with a time limit so that a lost wake-up fails in place of hanging.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "FakeClock.h"
#include "foundation/RunLoop.h"
#include "foundation/Timer.h"

namespace {

using platform::RunLoop;
using platform::Timer;

// Timers on a loop whose clock the test moves: nothing here sleeps.
class TimerTest : public ::testing::Test {
  protected:
    // Moves the clock in steps of `stepMs` and lets the loop run what is due.
    void advanceMs(int ms, int stepMs = 1) {
        // Moves in whole steps, so a total that is no multiple of the step is rounded up: 10 ms in
        // steps of 4 moves 12. The loop iterates after each step, so with 1 ms steps a firing is
        // seen in the millisecond it falls due.
        for (int moved = 0; moved < ms; moved += stepMs) {
            clock_->advanceMs(stepMs);
            runLoop_->iterate(false);
        }
    }

    // Must stay declared before runLoop_: members are initialized in this order, and the loop is
    // built with this clock.
    std::shared_ptr<testing_support::FakeMonotonicClock> clock_ =
        std::make_shared<testing_support::FakeMonotonicClock>();
    std::shared_ptr<RunLoop> runLoop_ = std::make_shared<RunLoop>(clock_);
};

TEST_F(TimerTest, fireRunsTheHandlerAtOnceWithoutMovingTheSchedule) {
    std::vector<std::int64_t> firedAtUs;
    auto timer = Timer::scheduledTimer(
        runLoop_, 0.2, [&] { firedAtUs.push_back(clock_->nowUs()); }, true);
    // The start of the schedule, from which the firings are counted: the first is due 200000 us
    // later.
    const std::int64_t scheduledUs = timer->scheduledAtUs();

    advanceMs(80);
    timer->fire();
    ASSERT_EQ(firedAtUs.size(), 1u) << "synchronously";

    // The clock now stands at 480 ms. The handler ran by hand at 80 ms and by schedule at 200 and
    // 400 ms, three times in all.
    advanceMs(400);
    ASSERT_EQ(firedAtUs.size(), 3u);
    // On the phase of the schedule (0.2 s, 0.4 s), not 0.2 s after the fire.
    EXPECT_EQ(firedAtUs[1] - scheduledUs, 200000);
    EXPECT_EQ(firedAtUs[2] - scheduledUs, 400000);
    timer->invalidate();
}

// A waiter that sleeps on the test's clock: each wait moves it by the
// whole timeout, as an idle process would sleep.
class SleepingWaiter final : public platform::RunLoopWaiter {
  public:
    explicit SleepingWaiter(std::shared_ptr<testing_support::FakeMonotonicClock> clock)
        : clock_(std::move(clock)) {}
    // Ignores the descriptor, so nothing but time ends a wait. Without a timeout the clock stays
    // where it is and the wait is still counted.
    void wait(int, std::optional<std::int64_t> timeoutUs) override {
        ++waits;
        clock_->advanceUs(timeoutUs.value_or(0));
    }
    int waits = 0;

  private:
    std::shared_ptr<testing_support::FakeMonotonicClock> clock_;
};

TEST_F(TimerTest, aLenientTimerRidesAlongWithTheNextStrictOneAndNeverFiresEarly) {
    auto waiter = std::make_shared<SleepingWaiter>(clock_);
    runLoop_->setWaiter(waiter);
    std::vector<std::int64_t> syncsAtUs, ticksAtUs;
    auto sync = Timer::scheduledTimer(
        runLoop_, 15, [&] { syncsAtUs.push_back(clock_->nowUs()); }, true);
    sync->setTolerance(1.5);
    clock_->advanceMs(8);  // the widget's timer starts a little later
    auto tick = Timer::scheduledTimer(
        runLoop_, 5, [&] { ticksAtUs.push_back(clock_->nowUs()); }, true);
    // Ticks fall at 5.008 s, 10.008 s and so on. The sync is due at 15 s but may wait until 16.5
    // s, so the third tick at 15.008 s takes it along. Twelve ticks end at 60.008 s, with four
    // syncs on ticks 3, 6, 9 and 12.
    while (ticksAtUs.size() < 12)
        runLoop_->iterate(true);

    EXPECT_EQ(waiter->waits, 12) << "one wake-up per tick, none of the sync's own";
    ASSERT_EQ(syncsAtUs.size(), 4u);
    for (std::size_t i = 0; i < syncsAtUs.size(); ++i) {
        EXPECT_EQ(syncsAtUs[i], ticksAtUs[3 * i + 2]) << "rode along with a tick";
        // Counted from the start of the schedule, not from the last firing, so the 8 ms of
        // lateness must not add up from one round to the next.
        const std::int64_t dueUs = sync->scheduledAtUs() + static_cast<std::int64_t>(i + 1) * 15000000;
        EXPECT_GE(syncsAtUs[i], dueUs);
        EXPECT_LE(syncsAtUs[i], dueUs + 1500000);
    }
    // Alone, it waits out its tolerance and no more.
    tick->invalidate();
    const std::size_t before = syncsAtUs.size();
    while (syncsAtUs.size() == before)
        runLoop_->iterate(true);
    // The fifth sync is due at 5 * 15 = 75 s. With no tick to join, it fires at the end of its
    // tolerance, at 76.5 s.
    EXPECT_EQ(syncsAtUs.back() - sync->scheduledAtUs(), 75000000 + 1500000);
    sync->invalidate();
}

TEST_F(TimerTest, missedFiringsAreNotMadeUp) {
    int fired = 0;
    auto timer = Timer::scheduledTimer(
        runLoop_, 0.05, [&] { ++fired; }, true);
    clock_->advanceMs(260);  // five firings' worth of a busy main thread
    runLoop_->iterate(false);
    // A second pass at the same moment would show any firing that had been queued up for the
    // missed points.
    runLoop_->iterate(false);
    EXPECT_EQ(fired, 1);
    // 260 + 39 = 299 ms, one short of the next point.
    advanceMs(39);
    EXPECT_EQ(fired, 1) << "the next point of the phase is 300 ms";
    advanceMs(1);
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
    // Drops the test's own reference, so from here the handler's copy alone keeps the value alive.
    held.reset();
    ASSERT_FALSE(watchTimer.expired()) << "scheduled, so still alive";
    EXPECT_FALSE(watchHandler.expired());

    // The pointer from lock lives to the end of this statement. If the loop has let go of the
    // timer by then, it is destroyed here and the next line sees it expired.
    watchTimer.lock()->invalidate();
    EXPECT_TRUE(watchTimer.expired());
    EXPECT_TRUE(watchHandler.expired());
}

TEST_F(TimerTest, theEndOfTheRunLoopLetsGoOfItsTimersAndTheirHandlers) {
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watchHandler = held;
    // The handler holds what holds the timer, as a controller does.
    auto owner = std::make_shared<std::shared_ptr<Timer>>();
    *owner = Timer::scheduledTimer(
        runLoop_, 5.0, [owner, held] { (void)owner, (void)held; }, true);
    // Owner holds the timer, the timer its handler, and the handler owner: a ring that keeps
    // itself alive. Dropping the loop's pointer to the timer is not enough, so the handler must be
    // released as well.
    std::weak_ptr<Timer> watchTimer = *owner;
    owner.reset();
    held.reset();
    ASSERT_FALSE(watchTimer.expired());
    runLoop_.reset();
    EXPECT_TRUE(watchTimer.expired());
    EXPECT_TRUE(watchHandler.expired());
}

TEST_F(TimerTest, aOneShotTimerFiresOnceAndTheObserverSeesEveryFiring) {
    int fired = 0;
    std::vector<const Timer*> observed;
    // Keeps addresses only. They can be compared below because the test still holds the timer.
    runLoop_->setFiringObserver([&](const Timer& timer) { observed.push_back(&timer); });
    auto timer = Timer::scheduledTimer(
        runLoop_, 0.01, [&] { ++fired; }, false);
    advanceMs(9);
    EXPECT_EQ(fired, 0);
    advanceMs(40);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(observed, std::vector<const Timer*>{timer.get()});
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
    // The handler reads the timer variable by reference, so it may be emptied only after the
    // firing at 10 ms. A second firing would call through an empty pointer.
    std::weak_ptr<Timer> watch = timer;
    advanceMs(10);
    timer.reset();
    advanceMs(30);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(watch.expired());
}

// The real clock and the kernel's waits, with deadlines of a second.
TEST(RunLoopWaits, aBlockingIterationWakesForTheNextTimer) {
    auto runLoop = std::make_shared<RunLoop>();
    int fired = 0;
    auto timer = Timer::scheduledTimer(
        runLoop, 0.02, [&] { ++fired; }, false);
    const platform::SystemMonotonicClock clock;
    const std::int64_t startUs = clock.nowUs();
    // An iteration may return before the timer is due, so the test repeats it, for a second at
    // most.
    while (fired == 0 && clock.nowUs() - startUs < 1000000)
        runLoop->iterate(true);
    EXPECT_EQ(fired, 1);
    EXPECT_GE(clock.nowUs() - startUs, 20000);
}

TEST(RunLoopWaits, stopFromAnotherThreadEndsRun) {
    auto runLoop = std::make_shared<RunLoop>();
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        runLoop->stop();
    });
    bool timedOut = false;
    // A way out if stop gets lost: run would otherwise never return. The flag tells which of the
    // two ended it.
    auto deadline = Timer::scheduledTimer(
        runLoop, 2.0, [&] { timedOut = true, runLoop->stop(); }, false);
    runLoop->run();
    stopper.join();
    EXPECT_FALSE(timedOut);
    EXPECT_FALSE(runLoop->isRunning());
}

TEST(RunLoopWaits, aHandledSignalRunsItsHandlerOnTheLoop) {
    auto runLoop = std::make_shared<RunLoop>();
    int received = 0;
    // Registered before the signal is raised, since the default action of SIGUSR1 ends the
    // process.
    runLoop->handleSignals({SIGUSR1}, [&](int signal) {
        received = signal;
        runLoop->stop();
    });
    // Raised from inside a running loop, so the loop has to notice a signal that arrives while it
    // is busy with a timer.
    auto timer = Timer::scheduledTimer(
        runLoop, 0.01, [] { std::raise(SIGUSR1); }, false);
    bool timedOut = false;
    auto deadline = Timer::scheduledTimer(
        runLoop, 2.0, [&] { timedOut = true, runLoop->stop(); }, false);
    runLoop->run();
    EXPECT_EQ(received, SIGUSR1);
    EXPECT_FALSE(timedOut);
}

}  // namespace
