#pragma once

#include "SettingsPane.h"

namespace settings {

// A pane in a GTK window: a switch, a number entry or a drop-down per row,
// grouped under their headers with the groups' footers beneath. Every
// change is written as the user makes it. Returns when the window closes.
int runSettingsWindow(const SettingsPane& pane);

// Whether a key press closes the window: Escape alone, or Ctrl+W. Takes a
// GDK key value and modifier state.
bool closesWindow(unsigned keyval, unsigned modifiers);

}  // namespace settings
