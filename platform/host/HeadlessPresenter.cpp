#include "HeadlessPresenter.h"

#include <span>

#include "PresenterSupport.h"
#include "foundation/TemporaryFile.h"
#include "ui/ActionSheet.h"
#include "ui/Button.h"
#include "ui/ScrollView.h"
#include "ui/TouchDispatcher.h"
#include "ui/ViewDump.h"
#include "ui/ViewRenderer.h"
#include "ui/ViewSearch.h"

namespace host {

namespace {

constexpr double kScreenHeight = 480;

void collectPrintLines(const ui::View& view, std::string& out) {
    if (const std::string line = view.printLine(); !line.empty())
        out += line + "\n";
    for (const auto& child : view.subviews())
        collectPrintLines(*child, out);
}

}  // namespace

HeadlessPresenter::HeadlessPresenter(const HostOptions& options,
                                     std::shared_ptr<BBWeeAppController> controller,
                                     std::FILE* out)
    : options_(options), controller_(std::move(controller)), out_(out) {}

void HeadlessPresenter::show() {
    loadViews(*controller_);
}

bool HeadlessPresenter::afterTick(long long tick) {
    const auto root = controller_->view();
    if (root)
        root->displayIfNeeded();
    const bool written = writeOutputs(tick);
    // The cards have their figures from the second tick on (the first runs
    // before the views exist).
    if (options_.action && !actionDone_ && tick >= 2) {
        actionDone_ = true;
        runAction();
    }
    return written;
}

bool HeadlessPresenter::writeOutputs(long long tick) {
    const auto root = controller_->view();
    bool ok = true;
    if (options_.print) {
        std::string lines = "tick " + std::to_string(tick) + "\n";
        if (root)
            collectPrintLines(*root, lines);
        std::fputs(lines.c_str(), out_);
        std::fflush(out_);
    }
    // A widget without a view (its views could not be loaded) writes no
    // picture and no dump: asked for one, that is a failure.
    if (!root)
        return !options_.snapshot && !options_.dumpViews;
    ok = writeDump() && ok;
    if (options_.snapshot) {
        graphics::SurfacePtr picture;
        if (const auto pages = ui::findView<ui::ScrollView>(root)) {
            const ui::Size content = pages->contentSize();
            const double pageWidth = pages->bounds().width;
            const ui::Rect region = options_.page ? ui::Rect{(*options_.page - 1) * pageWidth, 0,
                                                             pageWidth, content.height}
                                                  : ui::Rect{0, 0, content.width, content.height};
            picture = ui::ViewRenderer::renderContent(*pages, region, options_.scale, kPanelColor);
        } else {
            picture = ui::ViewRenderer::renderScreen(*root, root->frame().size(), options_.scale,
                                                     kPanelColor);
        }
        ok = ui::ViewRenderer::writePngAtomically(picture.get(), *options_.snapshot) && ok;
    }
    return ok;
}

bool HeadlessPresenter::writeDump() {
    const auto root = controller_->view();
    if (!options_.dumpViews || !root)
        return true;
    const std::string dump = ui::dumpViewTree(*root) + "\n";
    // Rewritten at every change (each frame of the window's animations):
    // its readers must never see half of one, but none needs it after a
    // crash, and two syncs a frame stall the window on a busy disk.
    return platform::writeFileAtomically(*options_.dumpViews,
                                         std::span<const char>(dump.data(), dump.size()),
                                         platform::Durability::kWholeForReaders);
}

void HeadlessPresenter::runAction() {
    const auto root = controller_->view();
    const auto button = ui::findView<ui::Button>(root, [](const ui::Button& b) {
        return b.buttonType() == ui::Button::Type::InfoLight && !b.isHidden();
    });
    if (!button)
        return;
    // A finger on the button, as on the screen (its page need not be the
    // one in sight).
    ui::TouchDispatcher().tap(root, button);
    const auto sheet = ui::TouchDispatcher::visibleSheet(root);
    if (!sheet)
        return;
    if (options_.sheetSnapshot) {
        auto picture = ui::ViewRenderer::renderScreen(*root, {root->frame().width, kScreenHeight},
                                                      options_.scale, kPanelColor);
        ui::ViewRenderer::writePngAtomically(picture.get(), *options_.sheetSnapshot);
    }
    sheet->dismissWithClickedButtonIndex(*options_.action);
}

}  // namespace host
