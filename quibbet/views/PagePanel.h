#pragma once

#include "foundation/DeviceRoot.h"
#include "ui/View.h"

namespace quibbet {

// The start of a page's draw pass (a card's or the info page's): every
// subview of the last pass goes but the buttons, and the widget's panel,
// stretched with caps 5 and 40, is laid behind what the pass adds.
void startPageWithPanel(ui::View& page, const platform::DeviceRoot& root, const ui::Rect& rect);

}  // namespace quibbet
