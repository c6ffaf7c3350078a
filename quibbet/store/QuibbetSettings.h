#pragma once

#include <cstdint>
#include <string>

#include "foundation/DeviceRoot.h"

namespace quibbet {

// The user's settings, as the settings program writes them. Read afresh on
// every call: a change takes effect at the next read, never cached.
namespace QuibbetSettings {

inline constexpr const char* kMonthlyLimitKey = "MonthlyLimit";
inline constexpr const char* kMonthStartKey = "MonthStart";
inline constexpr const char* kMoreDataKey = "MoreData";
inline constexpr const char* kInverseBarKey = "InverseBar";
inline constexpr const char* kSpaceSavingKey = "SpaceSavingOption";

// The integer value of `key` as a 32-bit number; 0 when the file, the key
// or a usable value is missing, or the file is damaged.
std::int32_t integerForKey(const platform::DeviceRoot& root, const std::string& key);

// A yes/no option: on when the low 8 bits of its integer value are not all
// zero (so 256 is off). The one way every caller reads "InverseBar" and
// "SpaceSavingOption".
bool flagForKey(const platform::DeviceRoot& root, const std::string& key);

// "MonthlyLimit" in megabytes, as the cards and getMonthLimit read it:
// 0.0 when missing.
float monthLimitMb(const platform::DeviceRoot& root);
// "MoreData", extra megabytes for this month: 0 when missing.
std::int32_t moreDataMb(const platform::DeviceRoot& root);

}  // namespace QuibbetSettings

}  // namespace quibbet
