#pragma once

#include "View.h"

namespace ui {

class ScrollView;

// Told about scrolling; every message is optional.
class ScrollViewDelegate {
  public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
};

// A view whose content is larger than itself: the content offset is the
// origin of its bounds, so its subviews move under it. With paging on it
// comes to rest on whole pages (its own width); with bouncing on a drag may
// pull past the ends and springs back.
class ScrollView : public View {
  public:
    explicit ScrollView(const Rect& frame = {});

    std::string className() const override { return "UIScrollView"; }

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size) { contentSize_ = size; }
    Point contentOffset() const { return bounds().origin(); }
    void setContentOffset(Point offset);

    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool on) { scrollEnabled_ = on; }
    bool isPagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool on) { pagingEnabled_ = on; }
    bool bounces() const { return bounces_; }
    void setBounces(bool on) { bounces_ = on; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontalIndicator_; }
    void setShowsHorizontalScrollIndicator(bool on) { showsHorizontalIndicator_ = on; }
    // Not owned: the delegate outlives its scroll view or clears itself.
    ScrollViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ScrollViewDelegate* delegate) { delegate_ = delegate; }

    // Paging: the number of pages, the one nearest the offset, and where a
    // drag that ends with `velocityPointsPerSec` comes to rest (the nearest
    // page, or the next one in the direction of a quick flick).
    int pageCount() const;
    int currentPage() const;
    double restingOffsetX(double velocityPointsPerSec) const;
    // A drag by `dx` points (positive moves the content left), resisting
    // past the ends when bouncing, stopping there when not.
    void dragBy(double dx);
    // Snaps to `page` (clamped to the pages there are).
    void scrollToPage(int page);

    void dumpProperties(DumpWriter& writer) const override;

  private:
    double maxOffsetX() const;

    Size contentSize_;
    bool scrollEnabled_ = true;
    bool pagingEnabled_ = false;
    bool bounces_ = true;
    bool showsHorizontalIndicator_ = true;
    ScrollViewDelegate* delegate_ = nullptr;
};

}  // namespace ui
