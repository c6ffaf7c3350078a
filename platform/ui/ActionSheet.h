#pragma once

#include <string>
#include <vector>

#include "View.h"

namespace ui {

class ActionSheet;

class ActionSheetDelegate {
  public:
    virtual ~ActionSheetDelegate() = default;
    virtual void actionSheetClickedButtonAtIndex(ActionSheet& sheet, int buttonIndex) = 0;
};

// A sheet of choices that rises over the screen: a title, the destructive
// button first, then the other buttons, then the cancel button, apart at the
// bottom. Buttons are numbered in that order. It shows over the root view
// of the view it is shown in, dimming what lies beneath.
class ActionSheet : public View {
  public:
    enum Style { Default = 0, BlackTranslucent = 2, BlackOpaque = 1 };
    // The screen the sheet covers when shown: the phone's portrait screen.
    static constexpr double kScreenWidth = 320;
    static constexpr double kScreenHeight = 480;

    ActionSheet(std::string title,
                ActionSheetDelegate* delegate,
                std::string cancelButtonTitle,
                std::string destructiveButtonTitle,
                std::vector<std::string> otherButtonTitles);

    std::string className() const override { return "UIActionSheet"; }

    const std::string& title() const { return title_; }
    int actionSheetStyle() const { return style_; }
    void setActionSheetStyle(int style);
    int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
    const std::string& buttonTitleAtIndex(int index) const { return buttons_.at(index); }
    int destructiveButtonIndex() const { return destructiveIndex_; }
    int cancelButtonIndex() const { return cancelIndex_; }
    bool isVisible() const { return superview() != nullptr; }

    // Shows the sheet over the root view of `view`.
    void showInView(View& view);
    // Tells the delegate which index was chosen (any number, as given), then
    // goes away.
    void dismissWithClickedButtonIndex(int index);

    // The button under `point` (sheet coordinates), or -1.
    int buttonIndexAtPoint(Point point) const;
    // Where the button lies in the sheet's bounds.
    Rect frameOfButtonAtIndex(int index) const;
    // 0 while hidden below the screen, 1 when fully risen.
    void setRisen(double fraction);
    double risen() const { return risen_; }
    void setHighlightedButton(int index);

    void renderContents(cairo_t* cr, double scale) override;
    std::shared_ptr<View> hitTest(Point point) override;
    void dumpProperties(DumpWriter& writer) const override;

  private:
    double panelHeight() const;
    double panelTop() const;

    std::string title_;
    ActionSheetDelegate* delegate_;
    std::vector<std::string> buttons_;
    int destructiveIndex_ = -1;
    int cancelIndex_ = -1;
    int style_ = Default;
    double risen_ = 1.0;
    int highlighted_ = -1;
};

}  // namespace ui
