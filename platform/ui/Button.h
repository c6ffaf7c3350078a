#pragma once

#include <functional>
#include <vector>

#include "View.h"

namespace ui {

// A button. Only the light "info" type is drawn (a ring with an "i"); it
// glows while a finger is down on it. Its action runs on touch-up inside.
class Button : public View {
  public:
    enum class Type { Custom, InfoLight };
    static constexpr double kInfoSize = 22;

    static std::shared_ptr<Button> buttonWithType(Type type);

    std::string className() const override { return "UIButton"; }
    Type buttonType() const { return type_; }

    // The action for touch-up-inside (the target is whatever it captures).
    void addTargetForTouchUpInside(std::function<void(Button&)> action);

    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

    // Touch handling as the window maps it: down inside, moves, up.
    void touchDown();
    void touchMoved(Point point);
    void touchUp(Point point);
    void touchCancelled();

    void renderContents(cairo_t* cr, double scale) override;

  private:
    explicit Button(Type type);

    Type type_;
    bool highlighted_ = false;
    bool tracking_ = false;
    std::vector<std::function<void(Button&)>> actions_;
};

}  // namespace ui
