/*
 * Supplies what the cards and the info page share when they draw: clearing the last pass, laying
 * the panel and making labels in one style. A page calls the panel function first, since it would
 * remove labels added before it.
 */
#include "views/PagePanel.h"

#include "ui/Button.h"
#include "ui/ImageView.h"
#include "views/WidgetResources.h"

namespace quibbet {

void startPageWithPanel(ui::View& page, const platform::DeviceRoot& root, const ui::Rect& rect) {
    // A copy of the list, because removing views changes the page's own list during the loop.
    const auto previous = page.subviews();
    for (const auto& view : previous) {
        // Buttons stay so that the info page can reuse the one it made.
        if (!std::dynamic_pointer_cast<ui::Button>(view))
            view->removeFromSuperview();
    }
    auto background = std::make_shared<ui::ImageView>(rect);
    background->setName("background");
    background->setImage(
        WidgetResources::backgroundImage(root).stretchableImageWithLeftCapWidth(5, 40));
    background->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    page.addSubview(background);
    // Adding puts the panel on top, where it would cover a kept button.
    page.sendSubviewToBack(background);
}

std::shared_ptr<ui::Label> makePageLabel(const ui::Rect& frame,
                                         double fontSize,
                                         std::string name,
                                         ui::TextAlignment alignment,
                                         unsigned autoresizingMask) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setName(std::move(name));
    label->setBackgroundColor(ui::Color::clearColor());
    label->setTextColor(ui::Color::whiteColor());
    label->setShadowColor(ui::Color::blackColor());
    label->setShadowOffset({0, 1});
    // A caller may raise this afterwards, as the info page does with 4 lines for its about text.
    label->setNumberOfLines(1);
    label->setFont(ui::Font::boldSystemFontOfSize(fontSize));
    label->setTextAlignment(alignment);
    label->setAutoresizingMask(autoresizingMask);
    return label;
}

}  // namespace quibbet
