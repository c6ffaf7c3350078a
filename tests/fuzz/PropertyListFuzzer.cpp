// Any bytes as the settings file: the readers answer by their rules, never
// crash; the tick's cached reader gives what a fresh read gives; the bounds
// scan never lets through a list libplist cannot take.

#include "FuzzRoot.h"
#include "foundation/PropertyList.h"
#include "foundation/PropertyListFileCache.h"
#include "store/QuibbetSettings.h"

#include <cstdlib>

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

    // The same bytes as a new version, renamed into place as the settings
    // program does it: the cache must see them, whatever the previous input.
    static platform::PropertyListFileCache cache(file);
    fuzzing::replaceInput(file, data, size);
    const platform::PlistPtr fresh = platform::readPropertyListDictionary(file);
    for (const char* name :
         {"MonthlyLimit", "MonthStart", "MoreData", "InverseBar", "SpaceSavingOption"})
        if (quibbet::QuibbetSettings::integerForKey(cache, name) !=
            platform::intValueOf(
                platform::dictionaryValue(static_cast<plist_t>(fresh.get()), name)))
            std::abort();
    return 0;
}
