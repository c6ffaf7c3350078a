/*
 * Draws one statistics card and passes texts and a fraction on to its subviews. A draw pass clears
 * the old subviews, builds labels, icon and bar for the wide layout, then moves or hides them if
 * the compact option is on. The setters write to the objects of the latest pass, so values have to
 * be set again after each redraw of the card.
 */
#include "views/DataTrackerView.h"

#include <cmath>
#include <cstdio>

#include "store/QuibbetSettings.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "views/PagePanel.h"
#include "views/WidgetResources.h"

namespace quibbet {

using ui::Color;
using ui::Rect;
using ui::TextAlignment;

DataTrackerView::DataTrackerView(const Rect& frame, platform::DeviceRoot root)
    : View(frame), root_(std::move(root)) {
    setBackgroundColor(Color::clearColor());
}

void DataTrackerView::drawRect(graphics::GraphicsContext&, const Rect& rect) {
    const double W = rect.width;
    setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    // Read in every pass, so a changed setting takes effect at the card's next redraw.
    smallVersion_ = QuibbetSettings::flagForKey(root_, QuibbetSettings::kSpaceSavingKey);

    startPageWithPanel(*this, root_, rect);

    titleLabel_ = makePageLabel({10, 5, 300, 20}, 14, "title", TextAlignment::Left,
                                ui::ViewAutoresizingFlexibleWidth);
    // Placed from the right edge with a flexible left margin, so text and icon stay there when the
    // card widens. On a card 316 wide the text starts at 226 and the icon at 281.
    signalLabel_ = makePageLabel({W - 90, 5, 50, 20}, 12, "signal", TextAlignment::Right,
                                 ui::ViewAutoresizingFlexibleLeftMargin);
    downLabel_ = makePageLabel({10, 60, 75, 20}, 12, "download", TextAlignment::Left,
                               ui::ViewAutoresizingFlexibleRightMargin);
    upLabel_ = makePageLabel({90, 60, 70, 20}, 12, "upload", TextAlignment::Left,
                             ui::ViewAutoresizingFlexibleRightMargin);
    allLabel_ = makePageLabel({155, 60, 150, 20}, 12, "total", TextAlignment::Left,
                              ui::ViewAutoresizingFlexibleRightMargin);
    for (const auto& label : {titleLabel_, signalLabel_, downLabel_, upLabel_, allLabel_})
        addSubview(label);

    auto signalIcon = std::make_shared<ui::ImageView>(Rect{W - 35, 5, 25, 20});
    signalIcon->setName("signalIcon");
    signalIcon->setImage(WidgetResources::signalImage(root_));
    signalIcon->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
    addSubview(signalIcon);

    progressView_ =
        std::make_shared<PillGaugeView>(Rect{10, 30, W - 20, PillGaugeView::kBarHeight});
    progressView_->setName("bar");
    // The gauge's colour setters don't ask for a redraw, so the colours are set before it is first
    // drawn.
    progressView_->setOuterColor(Color::whiteColor());
    progressView_->setInnerColor(Color::whiteColor());
    progressView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    addSubview(progressView_);

    // Only frames and visibility change here; the resizing masks stay those of the wide layout. At
    // a width of 316 the bar takes 148 points on the left, and upload at 168 now comes before
    // download at 233.
    if (smallVersion_) {
        signalIcon->setHidden(true);
        signalLabel_->setHidden(true);
        // The height of 15 holds because the gauge's setFrame keeps the given height, whereas its
        // setBounds would force 22.
        progressView_->setFrame({10, 25, W / 2 - 10, 15});
        titleLabel_->setFrame({10, 2, 300, 20});
        upLabel_->setFrame({W / 2 + 10, 3, 65, 20});
        downLabel_->setFrame({W / 2 + 75, 3, 80, 20});
        allLabel_->setFrame({W / 2 + 10, 22, 150, 20});
    }
}

std::string DataTrackerView::printLine() const {
    auto text = [](const std::shared_ptr<ui::Label>& label) {
        return label ? label->text() : std::string();
    };
    std::string fraction = "nan";
    // Before the first pass there is no bar and the fraction reads as 0, printed "0.0000"; "nan"
    // appears only for a bar that holds a NaN.
    const float progress = progressView_ ? progressView_->progress() : 0.0f;
    if (!std::isnan(progress)) {
        char digits[32];
        std::snprintf(digits, sizeof digits, "%.4f", static_cast<double>(progress));
        fraction = digits;
    }
    return text(titleLabel_) + '\t' + text(downLabel_) + '\t' + text(upLabel_) + '\t' +
           text(allLabel_) + '\t' + text(signalLabel_) + '\t' + fraction;
}

// Before the first pass the labels are empty references, and the setters
// do nothing, as a message to nobody does.
void DataTrackerView::setTitle(const std::string& text) {
    if (titleLabel_)
        titleLabel_->setText(text);
}

void DataTrackerView::setDownloadText(const std::string& text) {
    if (downLabel_)
        downLabel_->setText(text);
}

void DataTrackerView::setUploadText(const std::string& text) {
    if (upLabel_)
        upLabel_->setText(text);
}

void DataTrackerView::setAllTransferText(const std::string& text) {
    if (allLabel_)
        allLabel_->setText(text);
}

// The gauge clamps the value, so 1.4 shows as a full bar, and redraws itself at each call.
void DataTrackerView::setProgress(float progress) {
    if (progressView_)
        progressView_->setProgress(progress);
}

// The compact layout hides this label, but it still takes the text and printLine still reports it.
void DataTrackerView::setSignalStrength(const std::string& text) {
    if (signalLabel_)
        signalLabel_->setText(text);
}

}  // namespace quibbet
