#pragma once

#include "preferences/PSListController.h"

namespace quibbetprefs {

// The widget's page in the settings program: its rows come from the
// bundle's row list "quibbetprefs", read once and kept.
class quibbetprefsController : public preferences::PSListController {
  public:
    static constexpr const char* kClassName = "quibbetprefsController";

    using PSListController::PSListController;

    std::shared_ptr<preferences::SpecifierList> specifiers() override;
};

}  // namespace quibbetprefs
