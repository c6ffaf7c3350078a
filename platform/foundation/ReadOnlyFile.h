#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace platform {

// What tells one version of a file from another: a writer that replaces the
// file by a rename gives it a new inode, one that rewrites it in place a new
// size or modification time. Compared in nanoseconds, so two writes in the
// same second still differ. The status-change time is there too: a writer
// can set the modification time back (touch -d, an editor keeping it), and
// a write of the same size within the clock's granularity may leave it
// unchanged, but every write moves the status-change time, and no writer
// can set it.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t sizeBytes = 0;
    std::int64_t modifiedSecs = 0;
    std::int64_t modifiedNanos = 0;
    std::int64_t changedSecs = 0;
    std::int64_t changedNanos = 0;

    bool operator==(const FileIdentity&) const = default;
};

// A regular file opened for reading, never through a symlink at its last
// path component. Its size, identity and contents all come from the one
// descriptor, so a rename that replaces the file in between never mixes two
// versions (the size of one with the bytes of the other).
class ReadOnlyFile {
  public:
    // Fails (valid() false) for a missing file, a symlink, a folder, a FIFO
    // or any other file that is not a regular one.
    explicit ReadOnlyFile(const std::filesystem::path& path);
    ~ReadOnlyFile();
    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool valid() const { return fd_ >= 0; }
    // The identity taken when the file was opened.
    const FileIdentity& identity() const { return identity_; }

    // The whole file from its start; empty when it holds more than
    // `maxBytes` or cannot be read.
    std::optional<std::vector<char>> readAll(std::size_t maxBytes) const;

  private:
    int fd_ = -1;
    FileIdentity identity_;
};

}  // namespace platform
