#pragma once

#include <memory>
#include <string>

#include "foundation/DeviceRoot.h"
#include "ui/Label.h"
#include "ui/View.h"

namespace quibbet {

// The start of a page's draw pass (a card's or the info page's): every
// subview of the last pass goes but the buttons, and the widget's panel,
// stretched with caps 5 and 40, is laid behind what the pass adds.
// The panel is named "background".
void startPageWithPanel(ui::View& page, const platform::DeviceRoot& root, const ui::Rect& rect);

// A text of a page (a card's or the info page's): white, in the bold
// system font of `fontSize`, with a black shadow one point below, on a
// clear background, one line, without text yet. Not yet added to the page.
std::shared_ptr<ui::Label> makePageLabel(const ui::Rect& frame,
                                         double fontSize,
                                         std::string name,
                                         ui::TextAlignment alignment = ui::TextAlignment::Left,
                                         unsigned autoresizingMask = ui::ViewAutoresizingNone);

}  // namespace quibbet
