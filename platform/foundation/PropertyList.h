#pragma once

#include <plist/plist.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace platform {

struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
// Owns a libplist node and everything below it.
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

enum class PlistFormat { Xml, Binary };

class ReadOnlyFile;

// Loads a whole property-list file, XML or binary alike. Null when the file
// is missing, a symlink or no regular file, unreadable, larger than any
// settings file can be, nested deeper or holding more values than
// PropertyListLimits allow, or not a property list.
PlistPtr readPropertyListFile(const std::filesystem::path& path);
// The same for a file already open; everything comes from its descriptor.
PlistPtr readPropertyListFile(const ReadOnlyFile& file);
// The same for bytes in memory.
PlistPtr parsePropertyList(std::span<const char> bytes);

// As readPropertyListFile, but null unless the top level is a dictionary.
PlistPtr readPropertyListDictionary(const std::filesystem::path& path);

// Writes `root` to `path` atomically (temporary file, fsync, rename) so that
// a reader never sees half a file. Creates missing parent folders.
bool writePropertyListFile(const std::filesystem::path& path,
                           plist_t root,
                           PlistFormat format = PlistFormat::Xml);

// The value under `key` of a dictionary; null for no dictionary or no key.
// The node stays owned by the dictionary.
plist_t dictionaryValue(plist_t dictionary, const std::string& key);

// The text of a string node (NUL bytes and all), or empty for any other
// node. libplist's own string getter aborts the process on a string with
// a NUL byte inside, which a damaged or hostile file can hold; this never does.
std::optional<std::string> stringValueOf(plist_t node);
// The text under `key` of a dictionary, or "" when there is none.
std::string stringForKey(plist_t dictionary, const std::string& key);

// The integer value of a stored object, 64 bits wide: integers as stored,
// reals truncated toward zero (saturating, NaN gives 0), true 1 and false 0,
// texts by their leading decimal integer after blanks with an optional sign
// (saturating; 0 when there is none), anything else 0.
std::int64_t integerValueOf(plist_t value);

// The same as a 32-bit number, the way the platform's intValue gives it:
// integers keep their low 32 bits, reals and texts saturate.
std::int32_t intValueOf(plist_t value);

// A Boolean value: booleans as stored, numbers when not zero, texts that
// start with Y, y, T, t or a non-zero digit.
bool boolValueOf(plist_t value);

}  // namespace platform
