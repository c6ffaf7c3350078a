#pragma once

#include <glib.h>

#include <functional>

namespace platform {

// The host's main run loop: a GLib main loop on one context. Timers are
// scheduled on it; the host may watch their firings (to stop after a number
// of ticks, for instance).
class RunLoop {
  public:
    // A run loop on `context`, or on GLib's default context when null.
    explicit RunLoop(GMainContext* context = nullptr);
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    GMainContext* context() const { return context_; }

    // Runs until stop().
    void run();
    void stop();
    bool isRunning() const;
    // Dispatches what is ready now, or waits for the next source when `mayBlock`.
    bool iterate(bool mayBlock);

    // Called after every timer handler that ran on this loop, fired or scheduled.
    void setFiringObserver(std::function<void()> observer) { observer_ = std::move(observer); }
    void noteTimerFired() const {
        if (observer_)
            observer_();
    }

  private:
    GMainContext* context_;
    GMainLoop* loop_;
    std::function<void()> observer_;
};

}  // namespace platform
