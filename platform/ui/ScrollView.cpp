/*
 * Keeps a horizontal scroll position in the origin of the view's bounds and works out pages, drag
 * resistance and resting places from it. Drags and page snaps both go through setContentOffset,
 * which moves the bounds and then tells the delegate. The resting place is only computed here; the
 * caller has to move the content there.
 */
#include "ScrollView.h"

#include <algorithm>
#include <cmath>

#include "ViewDump.h"

namespace ui {

namespace {

// A flick faster than this turns the page even when released before halfway.
constexpr double kFlickPointsPerSec = 300;

}  // namespace

ScrollView::ScrollView(const Rect& frame) : View(frame) {
    setClipsToBounds(true);
}

void ScrollView::setContentOffset(Point offset) {
    const Rect b = bounds();
    // An unchanged offset sends no message to the delegate.
    if (b.x == offset.x && b.y == offset.y)
        return;
    View::setBounds({offset.x, offset.y, b.width, b.height});
    if (delegate_)
        delegate_->scrollViewDidScroll(*this);
}

double ScrollView::maxOffsetX() const {
    return std::max(0.0, contentSize_.width - bounds().width);
}

int ScrollView::pageCount() const {
    const double width = bounds().width;
    if (width <= 0)
        return 1;
    // A partly filled last page counts: at width 320, content of 960 gives 3 pages and 961 gives
    // 4. The small tolerance keeps rounding noise in the division from adding a page, and empty
    // content still has one.
    return std::max(1, static_cast<int>(std::ceil(contentSize_.width / width - 1e-9)));
}

int ScrollView::currentPage() const {
    const double width = bounds().width;
    if (width <= 0)
        return 0;
    // Clamped because a bouncing drag can leave the offset outside the pages.
    return std::clamp(static_cast<int>(std::lround(contentOffset().x / width)), 0, pageCount() - 1);
}

double ScrollView::restingOffsetX(double velocity) const {
    const double width = bounds().width;
    const double x = contentOffset().x;
    if (!pagingEnabled_ || width <= 0)
        return std::clamp(x, 0.0, maxOffsetX());
    int page = static_cast<int>(std::lround(x / width));
    // The page at the left edge is the base for flicks. At width 320 and offset 400, a velocity of
    // 500 goes to page 2, while -500 goes back to page 1, as does a slow release.
    const int dragged = static_cast<int>(std::floor(x / width));
    if (velocity > kFlickPointsPerSec)
        page = dragged + 1;
    else if (velocity < -kFlickPointsPerSec)
        page = dragged;
    page = std::clamp(page, 0, pageCount() - 1);
    return std::min(page * width, maxOffsetX());
}

void ScrollView::dragBy(double dx) {
    if (!scrollEnabled_)
        return;
    const double now = contentOffset().x;
    const double limit = maxOffsetX();
    double x = now + dx;
    if (!bounces_) {
        x = std::clamp(x, 0.0, limit);
    } else if (x < 0) {
        // Past an end the content follows at half the finger's pace.
        const double edge = std::min(now, 0.0);
        // Only the travel beyond the edge is halved: from 10, a drag of -30 would reach -20 and
        // stops at -10. When already past the end, the current offset is the edge, so earlier
        // resistance is not applied twice.
        x = edge + (x - edge) * 0.5;
    } else if (x > limit) {
        const double edge = std::max(now, limit);
        x = edge + (x - edge) * 0.5;
    }
    setContentOffset({x, contentOffset().y});
}

void ScrollView::scrollToPage(int page) {
    const double width = bounds().width;
    page = std::clamp(page, 0, pageCount() - 1);
    setContentOffset({std::min(page * width, maxOffsetX()), contentOffset().y});
    // Sent even if the offset was already there and no scroll message went out.
    if (delegate_)
        delegate_->scrollViewDidEndDecelerating(*this);
}

void ScrollView::dumpProperties(DumpWriter& writer) const {
    writer.addNumbers("contentSize", {contentSize_.width, contentSize_.height});
    writer.addNumbers("contentOffset", {contentOffset().x, contentOffset().y});
    writer.addNumber("pagingEnabled", pagingEnabled_ ? 1 : 0);
}

}  // namespace ui
