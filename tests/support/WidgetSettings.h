#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/DeviceRoot.h"
#include "foundation/PropertyList.h"

namespace testing_support {

inline constexpr const char* kWidgetSettingsFile =
    "/var/mobile/Library/Preferences/com.vorlanzi.quibbet.plist";

// One entry of the widget's settings file: an integer, or a Boolean as the
// Settings app's switches store them.
struct WidgetSetting {
    std::string key;
    std::int64_t value = 0;
    bool boolean = false;
};

// Writes the widget's settings file below `root` with exactly these
// entries (an earlier file is replaced). Integers are stored unsigned, as
// the Settings app writes them; a negative one keeps its 64-bit pattern.
inline void writeWidgetSettings(const platform::DeviceRoot& root,
                                const std::vector<WidgetSetting>& settings) {
    platform::PlistPtr dict(plist_new_dict());
    for (const auto& setting : settings)
        plist_dict_set_item(static_cast<plist_t>(dict.get()), setting.key.c_str(),
                            setting.boolean
                                ? plist_new_bool(setting.value != 0)
                                : plist_new_uint(static_cast<std::uint64_t>(setting.value)));
    platform::writePropertyListFile(root.resolve(kWidgetSettingsFile),
                                    static_cast<plist_t>(dict.get()));
}

}  // namespace testing_support
