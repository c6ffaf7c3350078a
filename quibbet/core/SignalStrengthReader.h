#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "foundation/DeviceRoot.h"
#include "foundation/NativeLibrary.h"
#include "telephony/CoreTelephony.h"
#include "foundation/UserDefaults.h"

namespace quibbet {

// The signal strength as a share of the strongest signal ever seen. The raw
// value comes from the telephony library, loaded at the first reading that
// finds it and kept loaded (it stays mapped once loaded, with its bus
// connection: a fresh load at every reading cost a dynamic-loader walk a
// tick for the same library); the maximum lives in the host's defaults
// ("signalMax") and only grows.
class SignalStrengthReader {
  public:
    SignalStrengthReader(platform::DeviceRoot root,
                         std::shared_ptr<platform::UserDefaults> defaults);

    // The raw value of CTGetSignalStrength; 0 when the library or the
    // function is missing (the function is then never called, and the next
    // reading looks for them again).
    std::int32_t getSignalStrength() const;

    // Raises the stored maximum to `current` when it is larger (without
    // synchronising) and returns the maximum. A stored value outside
    // 0…INT32_MAX is damaged and counts as none stored.
    std::int32_t maxSignalStrengthFromCurrent(std::int32_t current);

    // One reading as a whole percentage 0…100 of the maximum, cut rather
    // than rounded; 0 for no signal or no maximum. Updates the maximum.
    float readPercentage();

  private:
    platform::DeviceRoot root_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    mutable std::optional<platform::NativeLibrary> telephony_;
    mutable telephony::CTGetSignalStrengthFunction* read_ = nullptr;
};

}  // namespace quibbet
