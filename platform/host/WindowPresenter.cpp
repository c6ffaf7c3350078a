/*
 * Shows the widget in a GTK window by way of an off-screen picture. Input, ticks, animation steps
 * and settings changes alter the views and then call refresh(), which repaints the changed parts
 * of the picture and asks GTK for a frame; draw() merely copies the picture. A single timer,
 * animationSource_, drives both the page glide and the rising sheet. The callbacks get the
 * presenter as a plain pointer and work on the main loop, which waits inside GLib while the
 * presenter exists.
 */
#include "WindowPresenter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <type_traits>

#include "PresenterSupport.h"
#include "GlibRunLoopWaiter.h"
#include "foundation/DeviceRoot.h"
#include "ui/DirtyRegion.h"
#include "ui/ViewRenderer.h"
#include "ui/ViewSearch.h"

namespace host {

namespace {

// In portrait the width comes from the options, so only the height is fixed here.
constexpr double kPortraitHeight = 480;
constexpr double kLandscapeWidth = 480;
constexpr double kLandscapeHeight = 320;
constexpr const char* kPreferencesFolder = "/var/mobile/Library/Preferences";

WindowPresenter* self(gpointer pointer) {
    return static_cast<WindowPresenter*>(pointer);
}

}  // namespace

// gtk_init_check reports a missing display instead of ending the process. It must succeed before
// any widget is made, which is why the factory below calls it before the constructor.
bool WindowPresenter::displayAvailable() {
    return gtk_init_check();
}

WindowPresenter::WindowPresenter(const HostOptions& options,
                                 std::shared_ptr<BBWeeAppController> controller,
                                 std::shared_ptr<platform::RunLoop> runLoop)
    : options_(options),
      controller_(std::move(controller)),
      runLoop_(std::move(runLoop)),
      outputs_(options, controller_, stdout),
      orientation_(options.orientation) {
    // GTK needs GLib's loop: the host's loop waits inside it while a window is open.
    runLoop_->setWaiter(std::make_shared<GlibRunLoopWaiter>());
}

// The run loop is shared and may outlive the presenter, so it gets its own waiting back. The timer
// holds a plain pointer to this object and has to be removed before it dies.
WindowPresenter::~WindowPresenter() {
    runLoop_->setWaiter(nullptr);
    if (animationSource_)
        g_source_remove(animationSource_);
    if (window_)
        gtk_window_destroy(GTK_WINDOW(window_));
}

// Orientations 3 and 4 give 480 by 320 points; 1 and 2 give the content width by 480, which is 320
// by 480 by default.
ui::Size WindowPresenter::screenSize() const {
    const bool landscape = orientation_ == 3 || orientation_ == 4;
    return landscape ? ui::Size{kLandscapeWidth, kLandscapeHeight}
                     : ui::Size{options_.contentWidth, kPortraitHeight};
}

// Needs area_, so show() creates the drawing area first. The window is not resizable by the user
// and takes its size from the area's content size, which is how a rotation changes it.
void WindowPresenter::showViews() {
    loadViews(*controller_);
    const ui::Size size = screenSize();
    gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(area_), static_cast<int>(size.width));
    gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(area_), static_cast<int>(size.height));
}

// Monotonic microseconds as seconds, 2500000 giving 2.5; a change of the wall clock cannot disturb
// the speeds worked out from touches.
double WindowPresenter::nowSecs() {
    return static_cast<double>(g_get_monotonic_time()) / 1e6;
}

void WindowPresenter::show() {
    window_ = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window_), "Quibbet");
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    area_ = gtk_drawing_area_new();
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area_), &WindowPresenter::draw, this, nullptr);
    gtk_window_set_child(GTK_WINDOW(window_), area_);
    gtk_widget_set_focusable(area_, TRUE);

    GtkGesture* drag = gtk_gesture_drag_new();
    g_signal_connect(drag, "drag-begin", G_CALLBACK(&WindowPresenter::dragBegin), this);
    g_signal_connect(drag, "drag-update", G_CALLBACK(&WindowPresenter::dragUpdate), this);
    g_signal_connect(drag, "drag-end", G_CALLBACK(&WindowPresenter::dragEnd), this);
    gtk_widget_add_controller(area_, GTK_EVENT_CONTROLLER(drag));
    // Discrete scrolling delivers whole wheel steps, which suits scrolled(), where one event turns
    // one page.
    GtkEventController* wheel =
        gtk_event_controller_scroll_new(static_cast<GtkEventControllerScrollFlags>(
            GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES | GTK_EVENT_CONTROLLER_SCROLL_DISCRETE));
    g_signal_connect(wheel, "scroll", G_CALLBACK(&WindowPresenter::scrolled), this);
    gtk_widget_add_controller(area_, wheel);
    // The key controller sits on the window, not on the drawing area, so keys arrive whichever
    // child has the focus.
    GtkEventController* keys = gtk_event_controller_key_new();
    g_signal_connect(keys, "key-pressed", G_CALLBACK(&WindowPresenter::keyPressed), this);
    gtk_widget_add_controller(window_, keys);
    g_signal_connect(window_, "close-request", G_CALLBACK(&WindowPresenter::closeRequested), this);

    showViews();
    gtk_window_present(GTK_WINDOW(window_));
    refresh(true, "first");

    // The same device the host runs on, by the same rules.
    const auto device = platform::DeviceRoot::select(options_.root);
    // The host's own defaults file is left out; otherwise the host's writes to it would reopen the
    // panel.
    preferences_ = std::make_unique<PreferencesWatcher>(device.resolve(kPreferencesFolder),
                                                        std::string(kHostDefaultsDomain) + ".plist",
                                                        [this] { reopenPanel(); });
}

// Everything that refers to the old views is dropped before new ones load. A timer still running
// is left alone: animate() then finds nothing to move and ends it.
void WindowPresenter::reopenPanel() {
    controller_->unloadView();
    touches_.cancel();
    glidingPages_.reset();
    risingSheet_.reset();
    gliding_ = false;
    sheetWasVisible_ = false;
    showViews();
    refresh(true, "settings");
}

// The outputs go first, so that the refresh also paints what they changed in the views, such as a
// sheet brought up by the scripted action.
bool WindowPresenter::afterTick(long long tick) {
    const bool written = outputs_.afterTick(tick);
    refresh(false, "tick");
    return written;
}

std::shared_ptr<ui::ActionSheet> WindowPresenter::visibleSheet() const {
    return ui::TouchDispatcher::visibleSheet(controller_->view());
}

// Brings the picture up to date and returns early when nothing is dirty. The whole screen is
// repainted when asked for, when the picture had to be made anew, when a sheet came or went, or
// when there is no root view.
void WindowPresenter::refresh(bool all, const char* reason) {
    const auto root = controller_->view();
    const ui::Size size = screenSize();
    const int scale = area_ ? std::max(1, gtk_widget_get_scale_factor(area_)) : 1;
    // The picture is kept in device pixels: 320 by 480 points at scale 2 need 640 by 960. A
    // rotation or a move to a screen of another scale makes it anew, and a new picture is empty,
    // so it must be painted in full.
    if (!picture_ || scale != pictureScale_ ||
        cairo_image_surface_get_width(picture_.get()) != static_cast<int>(size.width * scale) ||
        cairo_image_surface_get_height(picture_.get()) != static_cast<int>(size.height * scale)) {
        picture_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32,
                                                  static_cast<int>(size.width * scale),
                                                  static_cast<int>(size.height * scale)));
        pictureScale_ = scale;
        all = true;
    }
    // A sheet coming or going changes the whole screen.
    const auto sheet = visibleSheet();
    // Acts on the change, not on the state, so a sheet that stays up is not sent back to the
    // bottom by each refresh. The timer is started only if none is running, because the glide uses
    // the same one.
    if (static_cast<bool>(sheet) != sheetWasVisible_) {
        all = true;
        sheetWasVisible_ = static_cast<bool>(sheet);
        if (sheet && !risingSheet_.lock()) {
            sheet->setRisen(0);
            risingSheet_ = sheet;
            if (!animationSource_)
                animationSource_ = g_timeout_add(16, &WindowPresenter::animate, this);
        }
    }

    // The clock starts before the draw passes, so the printed time covers them as well as the
    // painting below.
    const auto started = std::chrono::steady_clock::now();
    if (root)
        root->displayIfNeeded();
    std::vector<ui::Rect> dirty;
    if (all || !root)
        dirty.push_back({0, 0, size.width, size.height});
    else
        dirty = ui::collectDirtyRects(*root);
    if (dirty.empty())
        return;

    graphics::CairoPtr cr(cairo_create(picture_.get()));
    cairo_scale(cr.get(), scale, scale);
    for (const auto& r : dirty) {
        // Whole pixels, so that no seam of half-painted pixels is left.
        const double x0 = std::floor(r.x), y0 = std::floor(r.y);
        // A part from x 10.4 to 20.2 becomes 10 to 21. Rounding is in points, and since the scale
        // is a whole number the edges fall on whole pixels too.
        cairo_rectangle(cr.get(), x0, y0, std::ceil(r.maxX()) - x0, std::ceil(r.maxY()) - y0);
    }
    // From here on painting is confined to the dirty parts. The opaque panel colour wipes their
    // old content first, so that translucent views do not build up over earlier frames.
    cairo_clip(cr.get());
    cairo_set_source_rgba(cr.get(), kPanelColor.red, kPanelColor.green, kPanelColor.blue, 1);
    cairo_paint(cr.get());
    if (root)
        ui::ViewRenderer::renderInto(*root, cr.get(), scale);
    // The context is finished and the surface flushed before draw() uses the picture as a source.
    cr.reset();
    cairo_surface_flush(picture_.get());

    if (options_.redrawStats) {
        const double us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started)
                .count();
        // The area is in square points, so it takes the scale twice: a full 320 by 480 at scale 2
        // is 614400 pixels.
        std::fprintf(stderr, "redraw (%s) %.0f pixels in %.3f ms\n", reason,
                     ui::areaOf(dirty) * scale * scale, us / 1000);
    }
    // This only schedules a frame; GTK calls draw() later from the main loop.
    if (area_)
        gtk_widget_queue_draw(area_);
    // Those who watch the window through its view dump see every change.
    outputs_.writeDump();
}

// GTK's context counts in points while the picture is in pixels, so the scale is undone: 640
// pixels at scale 2 cover 320 points. Before the first refresh there is no picture and nothing is
// drawn.
void WindowPresenter::draw(GtkDrawingArea*, cairo_t* cr, int, int, gpointer pointer) {
    WindowPresenter* presenter = self(pointer);
    if (!presenter->picture_)
        return;
    cairo_save(cr);
    cairo_scale(cr, 1.0 / presenter->pictureScale_, 1.0 / presenter->pictureScale_);
    cairo_set_source_surface(cr, presenter->picture_.get(), 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}

void WindowPresenter::dragBegin(GtkGestureDrag*, double x, double y, gpointer pointer) {
    WindowPresenter* p = self(pointer);
    // Kept because the later drag signals give offsets from the press, not positions: a press at
    // (100, 50) and an offset of (-30, 0) mean a finger at (70, 50).
    p->pressAt_ = {x, y};
    // A finger on the pages stops their glide.
    if (p->touches_.touchDown(p->controller_->view(), p->pressAt_, nowSecs()) ==
        ui::TouchDispatcher::Target::Pages)
        p->gliding_ = false;
    p->refresh();
}

void WindowPresenter::dragUpdate(GtkGestureDrag*, double dx, double dy, gpointer pointer) {
    WindowPresenter* p = self(pointer);
    p->touches_.touchMoved({p->pressAt_.x + dx, p->pressAt_.y + dy}, nowSecs());
    p->refresh();
}

void WindowPresenter::dragEnd(GtkGestureDrag*, double dx, double dy, gpointer pointer) {
    WindowPresenter* p = self(pointer);
    // A result comes back only when the release leaves pages to be settled; the speed of the
    // finger then decides where they come to rest.
    if (auto released = p->touches_.touchUp({p->pressAt_.x + dx, p->pressAt_.y + dy}, nowSecs()))
        p->glideTo(released->pages, released->pages->restingOffsetX(released->velocity));
    p->refresh();
}

// Calling this during a glide just swaps the target, and the running timer carries on from the
// current offset. The shared pointer keeps the pages alive until the glide state is reset or
// replaced.
void WindowPresenter::glideTo(std::shared_ptr<ui::ScrollView> pages, double offsetX) {
    glidingPages_ = std::move(pages);
    glideTarget_ = offsetX;
    gliding_ = true;
    if (!animationSource_)
        animationSource_ = g_timeout_add(16, &WindowPresenter::animate, this);
}

// Does nothing while a sheet is up. With pages 320 wide and a glide under way to 640, one more
// step counts from page 2 and aims at page 3, offset 960; the clamp holds the target within the
// first and last page.
void WindowPresenter::pageBy(int pages) {
    auto scroll = ui::findView<ui::ScrollView>(controller_->view());
    if (!scroll || visibleSheet())
        return;
    const double width = scroll->bounds().width;
    // Presses that come while the pages still glide count from where they go.
    const int from = gliding_ && width > 0 ? static_cast<int>(std::lround(glideTarget_ / width))
                                           : scroll->currentPage();
    const int target = std::clamp(from + pages, 0, scroll->pageCount() - 1);
    glideTo(std::move(scroll), target * width);
}

// Runs about every 16 ms while something moves. Each step covers 30 percent of the way left, so a
// glide from 0 to 320 goes to 96, then 163.2, slowing as it nears the end.
gboolean WindowPresenter::animate(gpointer pointer) {
    WindowPresenter* p = self(pointer);
    bool more = false;
    if (p->gliding_ && p->glidingPages_) {
        const double x = p->glidingPages_->contentOffset().x;
        const double next = x + (p->glideTarget_ - x) * 0.3;
        // Such steps would never quite arrive, so the last half point is jumped. The offset is set
        // after the page, so the glide ends exactly on its target.
        if (std::fabs(p->glideTarget_ - next) < 0.5) {
            p->gliding_ = false;
            p->glidingPages_->scrollToPage(
                static_cast<int>(std::lround(p->glideTarget_ / p->glidingPages_->bounds().width)));
            p->glidingPages_->setContentOffset({p->glideTarget_, 0});
        } else {
            p->glidingPages_->setContentOffset({next, 0});
            more = true;
        }
    }
    // The weak pointer lets a sheet that has been released meanwhile simply drop out. At 0.12 a
    // step the rise takes nine steps, about 0.15 seconds.
    if (auto sheet = p->risingSheet_.lock()) {
        if (sheet->risen() < 1) {
            sheet->setRisen(sheet->risen() + 0.12);
            more = true;
        }
    }
    p->refresh();
    // The id is cleared as the source ends, so that the next glide or sheet starts a new timer and
    // the destructor does not remove a dead one.
    if (!more)
        p->animationSource_ = 0;
    return more ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

gboolean WindowPresenter::scrolled(GtkEventControllerScroll*,
                                   double dx,
                                   double dy,
                                   gpointer pointer) {
    // The axis with the larger movement decides, the vertical one on a tie. Down or right goes to
    // the next page, up or left to the previous, one page per event however large the step.
    const double step = std::fabs(dx) > std::fabs(dy) ? dx : dy;
    if (step != 0)
        self(pointer)->pageBy(step > 0 ? 1 : -1);
    return TRUE;
}

// Returning TRUE keeps a key from being handled further. Escape is taken even when no sheet is up,
// and it closes a sheet as its cancel button would.
gboolean WindowPresenter::keyPressed(GtkEventControllerKey*,
                                     guint keyval,
                                     guint,
                                     GdkModifierType state,
                                     gpointer pointer) {
    WindowPresenter* p = self(pointer);
    if ((state & GDK_CONTROL_MASK) && (keyval == GDK_KEY_w || keyval == GDK_KEY_q)) {
        closeRequested(nullptr, pointer);
        return TRUE;
    }
    if (keyval == GDK_KEY_Escape) {
        if (auto sheet = p->visibleSheet()) {
            sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex());
            p->refresh();
        }
        return TRUE;
    }
    if (keyval == GDK_KEY_Left || keyval == GDK_KEY_Page_Up) {
        p->pageBy(-1);
        return TRUE;
    }
    if (keyval == GDK_KEY_Right || keyval == GDK_KEY_Page_Down) {
        p->pageBy(1);
        return TRUE;
    }
    if (keyval == GDK_KEY_r || keyval == GDK_KEY_R) {
        p->rotate();
        return TRUE;
    }
    return FALSE;
}

// Switches between portrait 1 and landscape 3; a start in 4 goes to 1, and one in 2 goes to 3. The
// controller hears of the new orientation before showViews(), so the views load for it, and
// screenSize() already follows it.
void WindowPresenter::rotate() {
    orientation_ = (orientation_ == 3 || orientation_ == 4) ? 1 : 3;
    controller_->willAnimateRotationToInterfaceOrientation(orientation_);
    // As the platform does on a rotation: a new placeholder and full view.
    touches_.cancel();
    glidingPages_.reset();
    gliding_ = false;
    showViews();
    refresh(true);
}

gboolean WindowPresenter::closeRequested(GtkWindow*, gpointer pointer) {
    // TRUE stops GTK from destroying the window itself, so window_ stays valid until the
    // destructor. keyPressed() also comes here with a null window, which is why that argument is
    // not used.
    WindowPresenter* p = self(pointer);
    p->controller_->unloadView();
    p->runLoop_->stop();
    return TRUE;  // the host tears the window down as it ends
}

}  // namespace host

// The window lives in a module of its own, loaded only when a window is
// wanted, so that a host without one never maps GTK.
extern "C" __attribute__((visibility("default"))) host::Presenter* quibbetCreateWindowPresenter(
    const host::HostOptions& options,
    std::shared_ptr<host::BBWeeAppController> controller,
    std::shared_ptr<platform::RunLoop> runLoop) {
    if (!host::WindowPresenter::displayAvailable())
        return nullptr;
    return new host::WindowPresenter(options, std::move(controller), std::move(runLoop));
}

// The host finds the function by name at run time, where its type cannot be checked, so a mismatch
// with the declared type has to fail the build.
static_assert(
    std::is_same_v<decltype(quibbetCreateWindowPresenter), host::CreateWindowPresenterFunction>);
