#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/DeviceRoot.h"
#include "foundation/PropertyList.h"

namespace testing_support {

inline constexpr const char* kWidgetSettingsFile =
    "/var/mobile/Library/Preferences/com.vorlanzi.quibbet.plist";

// One entry of the widget's settings file: an integer, a Boolean as the
// Settings app's switches store them, or a text.
struct WidgetSetting {
    WidgetSetting(std::string key, std::int64_t value, bool boolean = false)
        : key(std::move(key)), value(value), boolean(boolean) {}
    WidgetSetting(std::string key, std::string text) : key(std::move(key)), text(std::move(text)) {}

    std::string key;
    std::int64_t value = 0;
    bool boolean = false;
    std::optional<std::string> text;
};

// Writes the widget's settings file below `root` with exactly these
// entries (an earlier file is replaced). Integers are stored unsigned, as
// the Settings app writes them; a negative one keeps its 64-bit pattern.
inline void writeWidgetSettings(const platform::DeviceRoot& root,
                                const std::vector<WidgetSetting>& settings) {
    platform::PlistPtr dict(plist_new_dict());
    for (const auto& setting : settings)
        plist_dict_set_item(static_cast<plist_t>(dict.get()), setting.key.c_str(),
                            setting.text      ? plist_new_string(setting.text->c_str())
                            : setting.boolean ? plist_new_bool(setting.value != 0)
                                              : plist_new_uint(static_cast<std::uint64_t>(setting.value)));
    platform::writePropertyListFile(root.resolve(kWidgetSettingsFile),
                                    static_cast<plist_t>(dict.get()));
}

}  // namespace testing_support
