#pragma once

#include <memory>

#include "TestDeviceRoot.h"
#include "core/quibbetController.h"
#include "foundation/RunLoop.h"
#include "views/CardViews.h"

namespace benchmarks {

// A started widget controller for measuring: on a main context of its own
// (its timer never fires on its own), with this machine's interface list
// unless another source is given, and no real program started for an address.
class StartedController {
  public:
    explicit StartedController(const testing_support::TestDeviceRoot& root,
                               std::shared_ptr<const quibbet::InterfaceSource> interfaces =
                                   std::make_shared<quibbet::NetlinkInterfaceSource>())
        : runLoop_(std::make_shared<platform::RunLoop>()) {
        controller_ = quibbet::quibbetController::init(
            {{root.device(),
              std::make_shared<platform::UserDefaults>(root.resolve("/defaults.plist")), runLoop_},
             std::move(interfaces),
             std::make_shared<platform::SystemClock>(),
             false,
             std::make_shared<ui::Application>([](const auto&) { return true; }),
             quibbet::makeCardViews});
    }
    ~StartedController() {
        controller_->timer()->invalidate();
        controller_.reset();
        runLoop_.reset();
    }
    StartedController(const StartedController&) = delete;
    StartedController& operator=(const StartedController&) = delete;

    quibbet::quibbetController* operator->() const { return controller_.get(); }

    // Loads the placeholder and the full view and runs their draw passes.
    void loadViews() const {
        controller_->loadPlaceholderView();
        controller_->loadFullView();
        controller_->view()->displayIfNeeded();
    }

  private:
    std::shared_ptr<platform::RunLoop> runLoop_;
    std::shared_ptr<quibbet::quibbetController> controller_;
};

}  // namespace benchmarks
