/*
 * Answers from the tree parsed last after up to three checks, cheapest first: the current turn,
 * the change watch, the identity of a freshly opened file.
 */
#include "PropertyListFileCache.h"

namespace platform {

plist_t PropertyListFileCache::dictionary() {
    if (inTurn_ && readInTurn_)
        return static_cast<plist_t>(parsed_.get());
    // Set before the open, so a failure also holds for the whole turn.
    readInTurn_ = inTurn_;
    if (looked_ && mayHaveChanged_ && !mayHaveChanged_())
        return static_cast<plist_t>(parsed_.get());
    looked_ = true;
    ++opens_;
    ReadOnlyFile file(path_);
    if (!file.valid()) {
        // Without this, the same file moved away and back would match its old identity and yield
        // the emptied tree.
        parsedFile_.reset();
        parsed_.reset();
        return nullptr;
    }
    if (parsedFile_ && parsedFile_->identity() == file.identity())
        return static_cast<plist_t>(parsed_.get());

    ++parses_;
    parsed_ = readPropertyListFile(file);
    if (parsed_ && plist_get_node_type(static_cast<plist_t>(parsed_.get())) != PLIST_DICT)
        parsed_.reset();
    // An unreadable version is remembered too: it is not parsed again
    // until it changes.
    parsedFile_ = std::move(file);
    return static_cast<plist_t>(parsed_.get());
}

}  // namespace platform
