#pragma once

#include <sys/types.h>

#include <filesystem>
#include <span>

namespace platform {

// What a replaced file must withstand: a crash of the machine (its contents
// and the rename are synced to the disk first), or only readers that must
// never see half of it (a file rewritten many times a second, which no one
// needs after a crash).
enum class Durability { kSurvivesCrash, kWholeForReaders };

// A uniquely named file beside `destination`, removed when the owner goes
// away unless it was published. The building block of every write that must
// never leave a half-written file at the destination.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::filesystem::path& destination);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool valid() const { return fd_ >= 0; }
    const std::filesystem::path& path() const { return path_; }

    bool write(std::span<const char> bytes);
    // The permission bits the file is published with (mkstemp gives 0600).
    bool setPermissions(mode_t mode);
    // Flushes the file's contents to the disk (fsync).
    bool syncToDisk();
    // Renames the file over `destination`; for kSurvivesCrash the contents
    // are synced first and the folder after, so that the rename itself
    // survives a crash.
    bool replace(const std::filesystem::path& destination,
                 Durability durability = Durability::kSurvivesCrash);

  private:
    std::filesystem::path path_;
    int fd_ = -1;
    bool published_ = false;
};

// Replaces `destination` with `bytes` atomically: readers see the old file
// or the new one, never a mixture (with kSurvivesCrash even across a crash).
bool writeFileAtomically(const std::filesystem::path& destination,
                         std::span<const char> bytes,
                         Durability durability = Durability::kSurvivesCrash);

}  // namespace platform
