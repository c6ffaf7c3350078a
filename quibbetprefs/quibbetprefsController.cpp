#include "quibbetprefsController.h"

namespace quibbetprefs {

std::shared_ptr<preferences::SpecifierList> quibbetprefsController::specifiers() {
    // A list that failed to load leaves the field empty: the next call tries again.
    if (!_specifiers)
        _specifiers = loadSpecifiersFromPlistName("quibbetprefs", this);
    return _specifiers;
}

}  // namespace quibbetprefs
