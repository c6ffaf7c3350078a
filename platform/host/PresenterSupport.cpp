/*
 * Loads the placeholder before the full view, then draws if a root view exists.
 */
#include "PresenterSupport.h"

#include "ui/View.h"

namespace host {

void loadViews(BBWeeAppController& controller) {
    controller.loadPlaceholderView();
    controller.loadFullView();
    if (auto root = controller.view())
        root->displayIfNeeded();
}

}  // namespace host
