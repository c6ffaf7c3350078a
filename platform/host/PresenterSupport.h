#pragma once

#include "BBWeeAppController.h"
#include "graphics/Color.h"

namespace host {

// What both presenters share.

// The notification panel's dark backdrop behind the widget.
inline constexpr graphics::Color kPanelColor{0.09, 0.10, 0.12, 1};

// As the platform shows the widget: the placeholder, then the full view,
// and the draw passes a screen runs before it first shows them.
void loadViews(BBWeeAppController& controller);

}  // namespace host
