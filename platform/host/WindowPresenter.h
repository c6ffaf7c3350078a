#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "BBWeeAppController.h"
#include "HeadlessPresenter.h"
#include "HostOptions.h"
#include "PreferencesWatcher.h"
#include "Presenter.h"
#include "foundation/RunLoop.h"
#include "graphics/CairoHandles.h"
#include "ui/ActionSheet.h"
#include "ui/ScrollView.h"
#include "ui/TouchDispatcher.h"

namespace host {

// The widget on screen: a GTK window the size of the notification panel
// with the widget at its top. It keeps a picture of the window and paints
// again only the rectangles that changed; it maps drags, clicks, the wheel
// and keys onto the view toolkit (paging, buttons, the action sheet), and
// rebuilds the views on a rotation ("r"). Which view a touch goes to is the
// toolkit's business (ui::TouchDispatcher); the window feeds it GTK's
// events and animates what they leave: pages gliding to rest, the sheet
// rising. When a settings file changes it does what the phone's host does each time the panel is pulled down:
// unloads the views and loads a placeholder and the full view again, so a
// layout change shows at once.
class WindowPresenter : public Presenter {
  public:
    // False when no display can be opened.
    static bool displayAvailable();

    WindowPresenter(const HostOptions& options,
                    std::shared_ptr<BBWeeAppController> controller,
                    std::shared_ptr<platform::RunLoop> runLoop);
    ~WindowPresenter();
    WindowPresenter(const WindowPresenter&) = delete;
    WindowPresenter& operator=(const WindowPresenter&) = delete;

    void show() override;
    // After a tick: outputs as in the headless mode, then the changed parts.
    bool afterTick(long long tick) override;

  private:
    static void draw(GtkDrawingArea* area, cairo_t* cr, int width, int height, gpointer self);
    static void dragBegin(GtkGestureDrag* gesture, double x, double y, gpointer self);
    static void dragUpdate(GtkGestureDrag* gesture, double dx, double dy, gpointer self);
    static void dragEnd(GtkGestureDrag* gesture, double dx, double dy, gpointer self);
    static gboolean scrolled(GtkEventControllerScroll* controller,
                             double dx,
                             double dy,
                             gpointer self);
    static gboolean keyPressed(GtkEventControllerKey* controller,
                               guint keyval,
                               guint keycode,
                               GdkModifierType state,
                               gpointer self);
    static gboolean closeRequested(GtkWindow* window, gpointer self);
    static gboolean animate(gpointer self);

    ui::Size screenSize() const;
    // Loads the widget's views and sizes the window to the screen.
    void showViews();
    // Paints the changed rectangles (everything when `all`) into the picture
    // of the window and asks GTK to show it.
    void refresh(bool all = false, const char* reason = "input");
    std::shared_ptr<ui::ActionSheet> visibleSheet() const;
    void pageBy(int pages);
    void glideTo(std::shared_ptr<ui::ScrollView> pages, double offsetX);
    void rotate();
    static double nowSecs();
    // The panel closed and opened again: unload, placeholder, full view.
    void reopenPanel();

    const HostOptions& options_;
    std::shared_ptr<BBWeeAppController> controller_;
    std::shared_ptr<platform::RunLoop> runLoop_;
    HeadlessPresenter outputs_;
    int orientation_;

    GtkWidget* window_ = nullptr;
    GtkWidget* area_ = nullptr;
    graphics::SurfacePtr picture_;
    int pictureScale_ = 1;

    ui::TouchDispatcher touches_;
    ui::Point pressAt_;  // GTK reports a drag as offsets from here

    // Animations: pages gliding to rest, the sheet rising.
    std::shared_ptr<ui::ScrollView> glidingPages_;
    double glideTarget_ = 0;
    bool gliding_ = false;
    std::weak_ptr<ui::ActionSheet> risingSheet_;
    guint animationSource_ = 0;
    bool sheetWasVisible_ = false;

    std::unique_ptr<PreferencesWatcher> preferences_;
};

}  // namespace host
