// Any bytes as the settings file while a card and the info page build
// their views and render: they build one of their two layouts, never crash.

#include <cmath>
#include <cstdlib>

#include "views/DataTrackerView.h"
#include "FuzzRoot.h"
#include "views/InfoView.h"
#include "ui/ViewDump.h"
#include "ui/ViewRenderer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& root = fuzzing::fuzzRoot();
    fuzzing::writeInput(root.resolve("/var/mobile/Library/Preferences/com.vorlanzi.quibbet.plist"),
                        data, size);
    auto card = std::make_shared<quibbet::DataTrackerView>(ui::Rect{0, 0, 316, 85}, root);
    auto info = std::make_shared<quibbet::InfoView>(
        ui::Rect{0, 0, 316, 85}, root,
        std::make_shared<ui::Application>([](const auto&) { return false; }));
    card->displayIfNeeded();
    info->displayIfNeeded();
    if (card->subviews().size() != 8 || info->subviews().size() != 4)
        std::abort();
    card->setProgress(size % 2 ? NAN : static_cast<float>(size) / 100.0f);
    ui::ViewRenderer::render(*card, 1);
    ui::dumpViewTree(*info);
    return 0;
}
