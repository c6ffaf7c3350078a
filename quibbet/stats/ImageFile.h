#pragma once

#include <span>
#include <string>

namespace quibbet::stats {

// Where `--image` puts a picture.
namespace ImageFile {

// Writes `bytes` to `target`: "-" is standard output. A regular file at
// the path, or nothing, is replaced in one step by a new file with the
// user's umask (0666 & ~umask), so a reader never sees half a picture.
// A character device, a FIFO or a symbolic link (as /dev/stdout or one to
// /proc/self/fd/1) is opened and written as it is, never replaced; a
// folder, a block device, a socket or a link to nothing is refused. False
// with the reason in `error`.
bool write(const std::string& target, std::span<const char> bytes, std::string& error);

}  // namespace ImageFile

}  // namespace quibbet::stats
