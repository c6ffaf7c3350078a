#pragma once

#include "Date.h"

namespace platform {

// Where "now" comes from. Injected so that tests can steer the wall clock.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
};

// The machine's wall clock.
class SystemClock final : public Clock {
  public:
    Date now() const override;
};

}  // namespace platform
