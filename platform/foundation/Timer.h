#pragma once

#include <glib.h>

#include <functional>
#include <memory>

namespace platform {

class RunLoop;

// A timer on a run loop, firing every `interval` seconds on a fixed phase
// from the moment it was scheduled (at 5, 10, 15 … seconds). A firing that
// comes too late is not made up for: the timer skips to the next point of
// its phase. The run loop holds a scheduled timer, and the timer holds its
// handler (and whatever that holds) until it is invalidated.
class Timer : public std::enable_shared_from_this<Timer> {
  public:
    static std::shared_ptr<Timer> scheduledTimer(const std::shared_ptr<RunLoop>& runLoop,
                                                 double intervalSecs,
                                                 std::function<void()> handler,
                                                 bool repeats);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Runs the handler now, synchronously, without moving the schedule. A
    // one-shot timer is done after that.
    void fire();
    // Takes the timer off its run loop and lets go of the handler.
    void invalidate();
    bool isValid() const { return source_ != nullptr; }
    double timeInterval() const { return intervalSecs_; }

    // When the timer was scheduled, in GLib's monotonic microseconds: the
    // origin of its phase.
    gint64 scheduledAtUs() const { return startUs_; }

  private:
    Timer(std::shared_ptr<RunLoop> runLoop,
          double intervalSecs,
          std::function<void()> handler,
          bool repeats);
    void attach();
    static gboolean dispatch(GSource* source, GSourceFunc, gpointer);
    static void finalize(GSource* source);
    void runHandler();

    std::shared_ptr<RunLoop> runLoop_;
    double intervalSecs_;
    gint64 intervalUs_;
    std::function<void()> handler_;
    bool repeats_;
    gint64 startUs_ = 0;
    GSource* source_ = nullptr;
};

}  // namespace platform
