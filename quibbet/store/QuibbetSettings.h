#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "foundation/DeviceRoot.h"
#include "foundation/PropertyListFileCache.h"

namespace quibbet {

// The user's settings, as the settings program writes them. Every read sees
// the file of its moment: a change takes effect at the next read.
namespace QuibbetSettings {

inline constexpr const char* kMonthlyLimitKey = "MonthlyLimit";
inline constexpr const char* kMonthStartKey = "MonthStart";
inline constexpr const char* kMoreDataKey = "MoreData";
inline constexpr const char* kInverseBarKey = "InverseBar";
inline constexpr const char* kSpaceSavingKey = "SpaceSavingOption";
// The user's own patterns of links to count (comma-separated, shell-style).
inline constexpr const char* kCountedInterfacesKey = "CountedInterfaces";

// The day of the month on which billing months start, from the
// "MonthStart" setting: no day (0) is day 1, and a day outside 1…31 (a
// hand-edited file) is taken as the nearest one the settings offer. The
// one rule for the cards, the warnings and every report.
std::int32_t billingStartDay(std::int32_t monthStartSetting);

// Where the settings file of the device is.
std::filesystem::path settingsFile(const platform::DeviceRoot& root);

// The integer value of `key` as a 32-bit number; 0 when the file, the key
// or a usable value is missing, or the file is damaged.
std::int32_t integerForKey(const platform::DeviceRoot& root, const std::string& key);

// The same, read through `settings`, which parses the file again only when
// it changed: for readers that run every tick.
std::int32_t integerForKey(platform::PropertyListFileCache& settings, const std::string& key);

// The text of `key` ("" when the file, the key or a text is missing).
std::string textForKey(platform::PropertyListFileCache& settings, const std::string& key);

// A yes/no option: on when the low 8 bits of its integer value are not all
// zero (so 256 is off). The one way every caller reads "InverseBar" and
// "SpaceSavingOption".
bool flagForKey(const platform::DeviceRoot& root, const std::string& key);
bool flagForKey(platform::PropertyListFileCache& settings, const std::string& key);

// "MonthlyLimit" in megabytes, as the cards and getMonthLimit read it:
// 0.0 when missing.
float monthLimitMb(const platform::DeviceRoot& root);
// "MoreData", extra megabytes for this month: 0 when missing.
std::int32_t moreDataMb(const platform::DeviceRoot& root);
// The integer value of `key`, or empty when the file or the key is missing
// (for settings whose default is not 0).
std::optional<std::int32_t> optionalIntegerForKey(const platform::DeviceRoot& root,
                                                  const std::string& key);
// The integer values of several keys from one read of the file, in the
// order asked; a key that is missing (or the file) gives an empty value,
// so that a caller can give it a default other than 0.
std::vector<std::optional<std::int32_t>> integersForKeys(const platform::DeviceRoot& root,
                                                         std::initializer_list<const char*> keys);

}  // namespace QuibbetSettings

}  // namespace quibbet
