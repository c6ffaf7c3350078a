/*
 * Looks up the user's settings by key and turns them into numbers, flags and text. The overloads
 * that take a DeviceRoot parse the file on each call, while those that take a
 * PropertyListFileCache share its parsed copy. Flags and megabyte figures are built on
 * integerForKey, so a missing key gives 0 or off; integersForKeys keeps a missing key apart from a
 * stored 0.
 */
#include "store/QuibbetSettings.h"

#include "foundation/PropertyList.h"

namespace quibbet::QuibbetSettings {

namespace {

constexpr const char* kSettingsFile = "/var/mobile/Library/Preferences/com.vorlanzi.quibbet.plist";

}  // namespace

std::filesystem::path settingsFile(const platform::DeviceRoot& root) {
    return root.resolve(kSettingsFile);
}

std::int32_t integerForKey(platform::PropertyListFileCache& settings, const std::string& key) {
    return platform::intValueOf(platform::dictionaryValue(settings.dictionary(), key));
}

std::int32_t integerForKey(const platform::DeviceRoot& root, const std::string& key) {
    // Owns the parsed tree, so it must live until the value has been converted.
    const platform::PlistPtr settings = platform::readPropertyListDictionary(settingsFile(root));
    return platform::intValueOf(
        platform::dictionaryValue(static_cast<plist_t>(settings.get()), key));
}

// Clamps rather than rejects: 0 and -3 give 1, 45 gives 31, and 15 stays 15.
std::int32_t billingStartDay(std::int32_t monthStartSetting) {
    constexpr std::int32_t kFirstDay = 1;
    constexpr std::int32_t kLastDay = 31;
    if (monthStartSetting < kFirstDay)
        return kFirstDay;
    return monthStartSetting > kLastDay ? kLastDay : monthStartSetting;
}

std::string textForKey(platform::PropertyListFileCache& settings, const std::string& key) {
    return platform::stringForKey(settings.dictionary(), key);
}

bool flagForKey(const platform::DeviceRoot& root, const std::string& key) {
    // The option is held in a single byte: only its low 8 bits count.
    return static_cast<std::uint8_t>(integerForKey(root, key)) != 0;
}

bool flagForKey(platform::PropertyListFileCache& settings, const std::string& key) {
    return static_cast<std::uint8_t>(integerForKey(settings, key)) != 0;
}

float monthLimitMb(const platform::DeviceRoot& root) {
    // A float holds whole numbers exactly up to 2^24, so 16777217 would read as 16777216.
    return static_cast<float>(integerForKey(root, kMonthlyLimitKey));
}

std::int32_t moreDataMb(const platform::DeviceRoot& root) {
    return integerForKey(root, kMoreDataKey);
}

std::vector<std::optional<std::int32_t>> integersForKeys(const platform::DeviceRoot& root,
                                                         std::initializer_list<const char*> keys) {
    const platform::PlistPtr settings =
        platform::readPropertyListDictionary(settingsFile(root));
    std::vector<std::optional<std::int32_t>> values;
    // Each key adds exactly one element, found or not, so results line up with `keys` by position.
    for (const char* key : keys) {
        const plist_t value =
            settings ? platform::dictionaryValue(static_cast<plist_t>(settings.get()), key)
                     : nullptr;
        if (value)
            values.push_back(platform::intValueOf(value));
        else
            values.emplace_back();
    }
    return values;
}

std::optional<std::int32_t> optionalIntegerForKey(const platform::DeviceRoot& root,
                                                  const std::string& key) {
    // One key gives one element, so front() has something to return even without a file.
    return integersForKeys(root, {key.c_str()}).front();
}

}  // namespace quibbet::QuibbetSettings
