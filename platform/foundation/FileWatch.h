#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "UniqueFd.h"

namespace platform {

// Tells whether files may have changed since they were last looked at,
// without looking at them: the kernel's inotify on each file's folder
// (so that a file replaced by a rename, removed or made is seen as well as
// one written in place), read without waiting at each turn of its owner:
// one read that finds nothing when nothing changed, where opening each
// file to compare it costs an open, an fstat and a close. Where the kernel
// refuses the watch (no inotify, the user's limit of watches reached, no
// such folder yet), every look says "changed", so the caller reads as it
// would without a watch.
class FileWatch {
  public:
    using Token = std::size_t;

    FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Starts watching `file`; the first look says "changed".
    Token watch(const std::filesystem::path& file);
    // Reads what the kernel told since the last turn; once a turn, before
    // the takeChanged() calls of that turn.
    void refresh();
    // True when `file` may have changed since the last call for it.
    bool takeChanged(Token token);

  private:
    struct Watched {
        std::filesystem::path folder;
        std::string name;
        int watch = -1;  // inotify's descriptor of the folder; -1: none
        bool changed = true;
    };
    void watchAgain(Watched& watched);

    UniqueFd inotify_;
    std::vector<Watched> watched_;
};

}  // namespace platform
