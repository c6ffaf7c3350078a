#include "core/SignalStrengthReader.h"

#include <limits>

#include "foundation/NativeLibrary.h"
#include "telephony/CoreTelephony.h"

namespace quibbet {

namespace {

constexpr const char* kSignalMaxKey = "signalMax";

}  // namespace

SignalStrengthReader::SignalStrengthReader(platform::DeviceRoot root,
                                           std::shared_ptr<platform::UserDefaults> defaults)
    : root_(std::move(root)), defaults_(std::move(defaults)) {}

std::int32_t SignalStrengthReader::getSignalStrength() const {
    if (!read_) {
        telephony_.emplace(root_.resolve(telephony::kTelephonyLibraryPath),
                           platform::NativeLibrary::Options{platform::NativeLibrary::kPlugin,
                                                            platform::NativeLibrary::kLazy});
        read_ = telephony_->function<telephony::CTGetSignalStrengthFunction>(
            telephony::kCTGetSignalStrengthSymbol);
        if (!read_) {
            telephony_.reset();
            return 0;
        }
    }
    return read_();
}

std::int32_t SignalStrengthReader::maxSignalStrengthFromCurrent(std::int32_t current) {
    // Read once and taken only in the range a maximum can have (it starts at
    // none and only ever grows from readings): a damaged value such as
    // 2^32 + 5 would pass a 64-bit comparison and then divide as 5, showing
    // 1000 %. Out of range counts as none stored, so the reading replaces it.
    std::int64_t stored = defaults_->integerForKey(kSignalMaxKey);
    if (stored < 0 || stored > std::numeric_limits<std::int32_t>::max())
        stored = 0;
    if (stored < current) {
        defaults_->setInteger(current, kSignalMaxKey);
        return current;
    }
    return static_cast<std::int32_t>(stored);
}

float SignalStrengthReader::readPercentage() {
    std::int32_t strength = getSignalStrength();
    if (strength < 0)
        strength = 0;
    // 32-bit product, as the value is kept; wraps modulo 2^32 like it.
    const auto scaled = static_cast<std::int32_t>(static_cast<std::uint32_t>(strength) * 100u);
    const std::int32_t maximum = maxSignalStrengthFromCurrent(strength);
    // The maximum is never below a reading; one at or below 0 (none seen
    // yet, or a damaged defaults file) gives 0 rather than a division by it.
    if (maximum <= 0)
        return 0.0f;
    return static_cast<float>(scaled / maximum);
}

}  // namespace quibbet
