#pragma once

namespace settings {

class SettingsPane;

// The entry point of the settings window's module (GTK), which settings-app
// loads only to open a pane where there is a display, and looks up by this
// name: it shows `pane` in a window until the window closes and returns the
// program's exit status, or -1 when no display could be opened (nothing
// shown). The command line never maps the toolkit.
using RunSettingsWindowFunction = int(const SettingsPane& pane);
inline constexpr const char* kRunSettingsWindowSymbol = "quibbetRunSettingsWindow";

}  // namespace settings
