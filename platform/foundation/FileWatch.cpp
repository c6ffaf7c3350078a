#include "FileWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>


namespace platform {

namespace {

// What can make a file another than the one read last: written in place,
// its mode or times set, replaced by a rename, made, removed; and the folder
// itself moved or removed, after which the watch has to be made again.
constexpr std::uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_MOVED_TO |
                                        IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_DELETE_SELF |
                                        IN_MOVE_SELF;

}  // namespace

FileWatch::FileWatch() : inotify_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

FileWatch::Token FileWatch::watch(const std::filesystem::path& file) {
    Watched watched{file.parent_path(), file.filename().string()};
    watchAgain(watched);
    watched_.push_back(std::move(watched));
    return watched_.size() - 1;
}

void FileWatch::watchAgain(Watched& watched) {
    if (!inotify_) {
        watched.watch = -1;
        return;
    }
    watched.watch = inotify_add_watch(inotify_.get(), watched.folder.c_str(), kFolderEvents);
}

bool FileWatch::takeChanged(Token token) {
    if (token >= watched_.size())
        return true;
    Watched& watched = watched_[token];
    if (watched.watch < 0) {
        // Not watched (yet): the folder may have come since; meanwhile
        // every look is a change, this one included.
        watchAgain(watched);
        watched.changed = false;
        return true;
    }
    const bool changed = watched.changed;
    watched.changed = false;
    return changed;
}

void FileWatch::refresh() {
    if (!inotify_)
        return;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        // Non-blocking: nothing to read is the answer of a quiet turn.
        const ssize_t got = ::read(inotify_.get(), buffer, sizeof buffer);
        if (got <= 0)
            return;
        for (char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            at += sizeof(inotify_event) + event->len;
            for (Watched& watched : watched_) {
                if (watched.watch != event->wd && !(event->mask & IN_Q_OVERFLOW))
                    continue;
                const bool gone = event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED);
                if (gone)
                    watched.watch = -1;  // made again at the next look
                if (gone || (event->mask & IN_Q_OVERFLOW) || event->len == 0 ||
                    std::strcmp(event->name, watched.name.c_str()) == 0)
                    watched.changed = true;
            }
        }
    }
}

}  // namespace platform
