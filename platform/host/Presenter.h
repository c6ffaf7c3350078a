#pragma once

namespace host {

// The host's own user-defaults domain (its file in the preferences folder).
inline constexpr const char* kHostDefaultsDomain = "org.quibbet.widget-host";

// How the host shows the widget: off screen or in a window.
class Presenter {
  public:
    virtual ~Presenter() = default;
    // Loads the widget's views and shows them.
    virtual void show() = 0;
    // After a tick: the draw passes owed, the outputs asked for, the
    // changed parts on screen. False when an output could not be written.
    virtual bool afterTick(long long tick) = 0;
};

}  // namespace host
