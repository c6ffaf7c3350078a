#pragma once

#include "SettingsPane.h"

namespace settings {

// A pane in a GTK window: a switch, a number entry or a drop-down per row,
// grouped under their headers with the groups' footers beneath. Every
// change is written as the user makes it. Returns when the window closes.
int runSettingsWindow(const SettingsPane& pane);

}  // namespace settings
