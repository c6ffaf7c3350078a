#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "PropertyList.h"
#include "ReadOnlyFile.h"

namespace platform {

// A property-list file parsed again only when it changed. Every call opens
// the file afresh and compares its identity (device, inode, size and
// modification time in nanoseconds, from the open descriptor) with the
// version parsed last; only a different file is read and parsed. So each
// call still sees the file of its moment, at the cost of an open and an
// fstat when nothing changed.
//
// The version parsed last stays open: while it does, its inode cannot be
// given to a new file, so a replacement by rename always shows as a new
// inode, however fast it follows.
class PropertyListFileCache {
  public:
    explicit PropertyListFileCache(std::filesystem::path path) : path_(std::move(path)) {}

    // The file's top-level dictionary as it is now; null when the file is
    // missing, unreadable or no dictionary. The node stays owned by the
    // cache and lives until the next call that reads the file. During a
    // turn, the dictionary of the turn's first call.
    plist_t dictionary();

    // A span in which every reader of the cache sees one version of the
    // file, read once (a widget's tick: its settings are those of the
    // tick's moment, however many readers ask). Turns do not nest.
    class Turn {
      public:
        explicit Turn(PropertyListFileCache& cache) : cache_(cache) {
            cache_.inTurn_ = true;
            cache_.readInTurn_ = false;
        }
        ~Turn() { cache_.inTurn_ = false; }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

      private:
        PropertyListFileCache& cache_;
    };

    // How many times the file was opened: a turn opens it once.
    std::size_t openCount() const { return opens_; }

    // Asks `mayHaveChanged` before each open: while it says no, the version
    // read last is the file of this moment (a watch on the file's folder
    // told of no change), and the file is not opened at all.
    void setChangeWatch(std::function<bool()> mayHaveChanged) {
        mayHaveChanged_ = std::move(mayHaveChanged);
    }

    // How many times the file was parsed: what the cache saved is visible
    // to a test.
    std::size_t parseCount() const { return parses_; }

  private:
    std::filesystem::path path_;
    std::optional<ReadOnlyFile> parsedFile_;
    PlistPtr parsed_;
    std::size_t parses_ = 0;
    std::size_t opens_ = 0;
    bool inTurn_ = false;
    bool readInTurn_ = false;
    bool looked_ = false;
    std::function<bool()> mayHaveChanged_;
};

}  // namespace platform
