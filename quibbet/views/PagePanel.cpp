#include "views/PagePanel.h"

#include "views/WidgetResources.h"
#include "ui/Button.h"
#include "ui/ImageView.h"

namespace quibbet {

void startPageWithPanel(ui::View& page, const platform::DeviceRoot& root, const ui::Rect& rect) {
    const auto previous = page.subviews();
    for (const auto& view : previous) {
        if (!std::dynamic_pointer_cast<ui::Button>(view))
            view->removeFromSuperview();
    }
    auto background = std::make_shared<ui::ImageView>(rect);
    background->setImage(
        WidgetResources::backgroundImage(root).stretchableImageWithLeftCapWidth(5, 40));
    background->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    page.addSubview(background);
    page.sendSubviewToBack(background);
}

}  // namespace quibbet
