#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <string>

namespace host {

// Watches the device's preferences folder and says, once per burst of
// changes, that a domain's property list other than the host's own was
// written, replaced or removed (an atomic write is a temporary file and a
// rename: one notice). On the main loop; nothing is read here.
class PreferencesWatcher {
  public:
    // `ignoredFile`: the name of the host's own defaults file, which the host
    // writes itself. The folder is made when missing, so that the first
    // settings file is seen too.
    PreferencesWatcher(const std::filesystem::path& folder,
                       std::string ignoredFile,
                       std::function<void()> changed);
    ~PreferencesWatcher();
    PreferencesWatcher(const PreferencesWatcher&) = delete;
    PreferencesWatcher& operator=(const PreferencesWatcher&) = delete;

    // False when the folder cannot be watched (no notices will come).
    bool watching() const { return monitor_ != nullptr; }

  private:
    static void fileChanged(GFileMonitor* monitor,
                            GFile* file,
                            GFile* otherFile,
                            GFileMonitorEvent event,
                            gpointer self);
    static gboolean settled(gpointer self);
    bool concerns(GFile* file) const;

    std::string ignoredFile_;
    std::function<void()> changed_;
    GFileMonitor* monitor_ = nullptr;
    guint settleSource_ = 0;
};

}  // namespace host
