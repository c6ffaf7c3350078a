#include "HeadlessPresenter.h"

#include <functional>
#include <span>

#include "foundation/TemporaryFile.h"
#include "ui/ActionSheet.h"
#include "ui/Button.h"
#include "ui/ScrollView.h"
#include "ui/ViewDump.h"
#include "ui/ViewRenderer.h"

namespace host {

namespace {

// The notification panel's dark backdrop behind the widget.
constexpr ui::Color kPanelColor{0.09, 0.10, 0.12, 1};
constexpr double kScreenHeight = 480;

// The first view below `root` (depth first, back to front) that `match` takes.
template <typename T>
std::shared_ptr<T> findView(const std::shared_ptr<ui::View>& root,
                            const std::function<bool(const T&)>& match = nullptr) {
    if (!root)
        return nullptr;
    if (auto typed = std::dynamic_pointer_cast<T>(root); typed && (!match || match(*typed)))
        return typed;
    for (const auto& child : root->subviews())
        if (auto found = findView<T>(child, match))
            return found;
    return nullptr;
}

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

void HeadlessPresenter::loadViews() {
    controller_->loadPlaceholderView();
    controller_->loadFullView();
    if (auto root = controller_->view())
        root->displayIfNeeded();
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
    if (options_.dumpViews) {
        const std::string dump = ui::dumpViewTree(*root) + "\n";
        ok = platform::writeFileAtomically(*options_.dumpViews,
                                           std::span<const char>(dump.data(), dump.size())) &&
             ok;
    }
    if (options_.snapshot) {
        graphics::SurfacePtr picture;
        if (const auto pages = findView<ui::ScrollView>(root)) {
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
    return platform::writeFileAtomically(*options_.dumpViews,
                                         std::span<const char>(dump.data(), dump.size()));
}

void HeadlessPresenter::runAction() {
    const auto root = controller_->view();
    const auto button = findView<ui::Button>(root, [](const ui::Button& b) {
        return b.buttonType() == ui::Button::Type::InfoLight && !b.isHidden();
    });
    if (!button)
        return;
    button->touchDown();
    button->touchUp({button->bounds().midX(), button->bounds().midY()});
    const auto sheet = findView<ui::ActionSheet>(root);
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
