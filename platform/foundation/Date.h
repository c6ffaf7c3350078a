#pragma once

namespace platform {

// An instant, as seconds since 1970-01-01 00:00:00 UTC. A plain value: the
// system's dates never carry a calendar or a time zone of their own.
class Date {
  public:
    constexpr Date() = default;
    constexpr explicit Date(double secondsSince1970) : secondsSince1970_(secondsSince1970) {}

    constexpr double timeIntervalSince1970() const { return secondsSince1970_; }
    constexpr Date dateByAddingTimeInterval(double secs) const {
        return Date(secondsSince1970_ + secs);
    }

    friend constexpr bool operator==(Date, Date) = default;

  private:
    double secondsSince1970_ = 0.0;
};

}  // namespace platform
