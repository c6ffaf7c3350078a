// Any bytes as a string table: a lookup gives a text, the key at worst. An
// empty text comes back only for a key the table names (its entry may be an
// empty text, or one that libplist cuts at a NUL byte).

#include <cstdlib>
#include <string_view>

#include "FuzzRoot.h"
#include "foundation/Bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& root = fuzzing::fuzzRoot();
    const auto bundle = root.resolve("/System/Library/WeeAppPlugins/fuzz.bundle");
    fuzzing::writeInput(bundle / "en.lproj" / "Localizable.strings", data, size);
    const platform::Bundle strings(bundle);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const char* key : {"Monthly Stats", "Cancel", "Settings", ""})
        if (strings.localizedStringForKey(key, key).empty() && *key &&
            bytes.find(key) == std::string_view::npos)
            std::abort();  // nothing for a key the table does not even name
    return 0;
}
