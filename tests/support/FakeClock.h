#pragma once

#include "foundation/Clock.h"

namespace testing_support {

// A wall clock that stands still until the test moves it.
class FakeClock final : public platform::Clock {
  public:
    explicit FakeClock(double secondsSince1970 = 0.0) : now_(secondsSince1970) {}
    platform::Date now() const override { return now_; }
    void set(double secondsSince1970) { now_ = platform::Date(secondsSince1970); }
    void advance(double secs) { now_ = now_.dateByAddingTimeInterval(secs); }

  private:
    platform::Date now_;
};

}  // namespace testing_support
