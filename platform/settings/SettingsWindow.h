#pragma once

#include "SettingsPane.h"

namespace settings {

// A pane in a GTK window: a switch, a number entry or a drop-down per row,
// grouped under their headers with the groups' footers beneath. A switch
// or a drop-down writes its change as the user makes it; an entry writes
// its value when it is committed (Enter, the entry losing the focus, the
// window closing), never while it is typed, and only a value the row can
// hold (an invalid text is marked and saves nothing). Returns when the
// window closes.
int runSettingsWindow(const SettingsPane& pane);

// Whether a key press closes the window: Escape alone, or Ctrl+W. Takes a
// GDK key value and modifier state.
bool closesWindow(unsigned keyval, unsigned modifiers);

}  // namespace settings
