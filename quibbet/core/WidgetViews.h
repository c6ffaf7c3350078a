#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/CardModel.h"
#include "foundation/Date.h"
#include "foundation/DeviceRoot.h"

namespace ui {
class Application;
class View;
}  // namespace ui

namespace quibbet {

// What the widget's views work from: the device (its bundle and files) and
// where the info page's addresses go. The figures come from the controller,
// so the views never read the store.
struct WidgetViewsContext {
    platform::DeviceRoot root;
    // Opens the info page's addresses; a real one when empty.
    std::shared_ptr<ui::Application> application;
};

// The view half of the widget: its root view, the cards and the info page.
// It lives in a module of its own, so that a host that never asks for a
// view never loads the drawing libraries.
class WidgetViews {
  public:
    virtual ~WidgetViews() = default;

    virtual std::shared_ptr<ui::View> view() = 0;
    // The root view and the background panel, `height` points high, the
    // page width from the host's content width and `orientation`.
    virtual void loadPlaceholderView(std::int32_t orientation, float height) = 0;
    virtual void loadFullView(std::int32_t orientation, float height) = 0;
    virtual void unloadView() = 0;
    // Sends the three cards' figures as texts and bar fractions.
    virtual void refreshCards(const CardModel& model) = 0;
};

// Makes the view half; empty where it cannot be had.
using WidgetViewsFactory =
    std::function<std::shared_ptr<WidgetViews>(const WidgetViewsContext& context)>;

}  // namespace quibbet
