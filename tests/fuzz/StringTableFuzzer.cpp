// Any bytes as a string table: a lookup gives a text (the key at worst).

#include <cstdlib>

#include "FuzzRoot.h"
#include "foundation/Bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& root = fuzzing::fuzzRoot();
    const auto bundle = root.resolve("/System/Library/WeeAppPlugins/fuzz.bundle");
    fuzzing::writeInput(bundle / "en.lproj" / "Localizable.strings", data, size);
    const platform::Bundle strings(bundle);
    for (const char* key : {"Monthly Stats", "Cancel", "Settings", ""})
        if (strings.localizedStringForKey(key, key).empty() && *key)
            std::abort();  // a lookup must never come back with nothing for a key
    return 0;
}
