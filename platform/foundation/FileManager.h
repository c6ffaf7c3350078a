#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

class TemporaryFile;

// The few file operations the system uses. Each says whether it worked; the
// system's callers ignore that, tests look at it.
namespace FileManager {

bool createDirectoryAtPath(const std::filesystem::path& path, bool withIntermediateDirectories);
bool fileExistsAtPath(const std::filesystem::path& path);

// Copies a regular file. Never overwrites: when something lies at `to`
// already, the copy fails and that file stays. The copy appears at `to`
// whole or not at all, so a crash never leaves half a file behind.
bool copyItemAtPath(const std::filesystem::path& from, const std::filesystem::path& to);

// Fills `into` with the bytes of the regular file `from` and gives it that
// file's permission bits. False (and `into` of no use) when `from` is no
// regular file or a read or write fails.
bool copyContentsIntoFile(const std::filesystem::path& from, TemporaryFile& into);

std::optional<std::uintmax_t> fileSizeAtPath(const std::filesystem::path& path);
bool removeItemAtPath(const std::filesystem::path& path);

}  // namespace FileManager

}  // namespace platform
