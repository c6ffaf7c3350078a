// Any bytes as the settings file: the readers answer by their rules, never crash.

#include "FuzzRoot.h"
#include "store/QuibbetSettings.h"
#include "foundation/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& root = fuzzing::fuzzRoot();
    const auto file = root.resolve("/var/mobile/Library/Preferences/com.vorlanzi.quibbet.plist");
    fuzzing::writeInput(file, data, size);
    const platform::PlistPtr dict = platform::readPropertyListDictionary(file);
    // Every kind of node the file may hold under a key, read by every rule.
    // (Walking the dictionary's own keys is left out: libplist aborts on a
    // key with a NUL byte inside, and no reader here walks keys.)
    for (const char* key :
         {"MonthlyLimit", "MonthStart", "MoreData", "InverseBar", "SpaceSavingOption", "x"}) {
        plist_t value = platform::dictionaryValue(static_cast<plist_t>(dict.get()), key);
        platform::intValueOf(value);
        platform::integerValueOf(value);
        platform::boolValueOf(value);
        platform::stringValueOf(value);
    }
    for (const char* name :
         {"MonthlyLimit", "MonthStart", "MoreData", "InverseBar", "SpaceSavingOption"}) {
        quibbet::QuibbetSettings::integerForKey(root, name);
        quibbet::QuibbetSettings::flagForKey(root, name);
    }
    return 0;
}
