/*
 * Turns the file events of one folder into a single delayed callback. The monitor's signal reaches
 * fileChanged, which filters by event and file name and starts a timer; settled then clears the
 * timer and calls the owner. Both run on the GLib main loop and share settleSource_, which is
 * nonzero while a notice is pending.
 */
#include "PreferencesWatcher.h"

#include <string_view>
#include <system_error>

namespace host {

namespace {

// A burst (temporary file, its writes, the rename) settles within this.
constexpr guint kSettleMs = 150;

constexpr std::string_view kPropertyListSuffix = ".plist";

}  // namespace

PreferencesWatcher::PreferencesWatcher(const std::filesystem::path& folder,
                                       std::string ignoredFile,
                                       std::function<void()> changed)
    : ignoredFile_(std::move(ignoredFile)), changed_(std::move(changed)) {
    // A failure to make the folder is not reported here; what counts is whether the monitor could
    // be made, which watching() tells.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    GFile* directory = g_file_new_for_path(folder.c_str());
    monitor_ = g_file_monitor_directory(directory, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    g_object_unref(directory);
    if (monitor_)
        g_signal_connect(monitor_, "changed", G_CALLBACK(&PreferencesWatcher::fileChanged), this);
}

// The timer and the signal handler both hold a plain pointer to this object, so they go before it
// does.
PreferencesWatcher::~PreferencesWatcher() {
    if (settleSource_)
        g_source_remove(settleSource_);
    if (monitor_) {
        g_signal_handlers_disconnect_by_data(monitor_, this);
        g_file_monitor_cancel(monitor_);
        g_object_unref(monitor_);
    }
}

// The name must be longer than the suffix, so a bare ".plist" does not count, nor does
// "a.plist.tmp". A null file, possible for the second file of an event, concerns nobody.
bool PreferencesWatcher::concerns(GFile* file) const {
    if (!file)
        return false;
    char* base = g_file_get_basename(file);
    const std::string name = base ? base : "";
    g_free(base);
    return name.size() > kPropertyListSuffix.size() &&
           name.compare(name.size() - kPropertyListSuffix.size(), kPropertyListSuffix.size(),
                        kPropertyListSuffix) == 0 &&
           name != ignoredFile_;
}

void PreferencesWatcher::fileChanged(GFileMonitor*,
                                     GFile* file,
                                     GFile* otherFile,
                                     GFileMonitorEvent event,
                                     gpointer pointer) {
    auto* self = static_cast<PreferencesWatcher*>(pointer);
    bool relevant = false;
    switch (event) {
        case G_FILE_MONITOR_EVENT_RENAMED:
            // A temporary file renamed onto the list: the list is new.
            relevant = self->concerns(otherFile) || self->concerns(file);
            break;
        case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
        case G_FILE_MONITOR_EVENT_CREATED:
        case G_FILE_MONITOR_EVENT_DELETED:
        case G_FILE_MONITOR_EVENT_MOVED_IN:
        case G_FILE_MONITOR_EVENT_MOVED_OUT:
            relevant = self->concerns(file);
            break;
        default:
            break;
    }
    // Later events do not restart a running timer: the notice comes 150 ms after the first event
    // of a burst, not after the last.
    if (relevant && !self->settleSource_)
        self->settleSource_ = g_timeout_add(kSettleMs, &PreferencesWatcher::settled, self);
}

gboolean PreferencesWatcher::settled(gpointer pointer) {
    auto* self = static_cast<PreferencesWatcher*>(pointer);
    // Cleared before the callback, since a stale id would block new notices in fileChanged and
    // make the destructor remove a source that is gone.
    self->settleSource_ = 0;
    self->changed_();
    return G_SOURCE_REMOVE;
}

}  // namespace host
