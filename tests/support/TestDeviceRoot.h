#pragma once

#include <filesystem>

#include "foundation/DeviceRoot.h"

namespace testing_support {

// A fresh device root in a temporary folder, removed with its owner. With
// `withStagedSystem` it carries a copy of the build's staged System/ tree
// (the widget bundle with its template database, the frameworks).
class TestDeviceRoot {
  public:
    explicit TestDeviceRoot(bool withStagedSystem = true);
    ~TestDeviceRoot();
    TestDeviceRoot(const TestDeviceRoot&) = delete;
    TestDeviceRoot& operator=(const TestDeviceRoot&) = delete;

    const platform::DeviceRoot& device() const { return device_; }
    const std::filesystem::path& path() const { return device_.root(); }
    std::filesystem::path resolve(std::string_view devicePath) const {
        return device_.resolve(devicePath);
    }

  private:
    platform::DeviceRoot device_;
};

// Runs the block with $TZ set, restoring the zone afterwards.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    bool hadZone_ = false;
    std::string previous_;
};

// Seconds since 1970 of a local wall-clock time in the current zone.
double localSecs(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

}  // namespace testing_support
