#pragma once

#include <functional>
#include <memory>

#include "foundation/DeviceRoot.h"
#include "ui/ActionSheet.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/View.h"

namespace quibbet {

// The fourth page: the widget's name line and about text, and an info
// button whose sheet resets the statistics, opens the maker's pages or the
// settings pane.
class InfoView : public ui::View, public ui::ActionSheetDelegate {
  public:
    // The sheet's buttons, as it numbers them.
    enum SheetButton { ResetStats = 0, Twitter = 1, Website = 2, Settings = 3, Cancel = 4 };

    // `releaseStatistics` runs before "Reset Stats" removes the database,
    // so that whoever keeps it open lets go first.
    InfoView(const ui::Rect& frame,
             platform::DeviceRoot root,
             std::shared_ptr<ui::Application> application,
             std::function<void()> releaseStatistics = {});

    std::string className() const override { return "InfoView"; }

    void setOrient(int orientation) { orient_ = orientation; }
    int orient() const { return orient_; }

    void drawRect(graphics::GraphicsContext& context, const ui::Rect& rect) override;

    // The info button's action: builds and shows the sheet.
    void showInfos();
    void actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex) override;

    // The sheet shown last (it stays alive while shown or while held here).
    const std::shared_ptr<ui::ActionSheet>& actionSheet() const { return sheet_; }
    const std::shared_ptr<ui::Button>& infoButton() const { return infoButton_; }

  private:
    std::string localized(const std::string& english) const;

    platform::DeviceRoot root_;
    std::shared_ptr<ui::Application> application_;
    std::function<void()> releaseStatistics_;
    int orient_ = 0;
    std::shared_ptr<ui::Button> infoButton_;
    std::shared_ptr<ui::ActionSheet> sheet_;
};

}  // namespace quibbet
