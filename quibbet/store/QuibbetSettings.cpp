#include "store/QuibbetSettings.h"

#include "foundation/PropertyList.h"

namespace quibbet::QuibbetSettings {

namespace {

constexpr const char* kSettingsFile = "/var/mobile/Library/Preferences/com.vorlanzi.quibbet.plist";

}  // namespace

std::int32_t integerForKey(const platform::DeviceRoot& root, const std::string& key) {
    const platform::PlistPtr settings =
        platform::readPropertyListDictionary(root.resolve(kSettingsFile));
    return platform::intValueOf(
        platform::dictionaryValue(static_cast<plist_t>(settings.get()), key));
}

bool flagForKey(const platform::DeviceRoot& root, const std::string& key) {
    // The option is held in a single byte: only its low 8 bits count.
    return static_cast<std::uint8_t>(integerForKey(root, key)) != 0;
}

float monthLimitMb(const platform::DeviceRoot& root) {
    return static_cast<float>(integerForKey(root, kMonthlyLimitKey));
}

std::int32_t moreDataMb(const platform::DeviceRoot& root) {
    return integerForKey(root, kMoreDataKey);
}

}  // namespace quibbet::QuibbetSettings
