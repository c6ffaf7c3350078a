// The settings window lives in a module of its own, so that settings-app on
// the command line (get, set, a listing without a display) needs no toolkit,
// and a system without a desktop installs none.

#include <gtk/gtk.h>

#include <type_traits>

#include "SettingsWindow.h"
#include "SettingsWindowModule.h"

extern "C" __attribute__((visibility("default"))) int quibbetRunSettingsWindow(
    const settings::SettingsPane& pane) {
    g_set_prgname("settings-app");
    if (!gtk_init_check())
        return -1;
    return settings::runSettingsWindow(pane);
}

static_assert(
    std::is_same_v<decltype(quibbetRunSettingsWindow), settings::RunSettingsWindowFunction>);
