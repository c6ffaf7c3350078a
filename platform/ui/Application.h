#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ui {

// The application object's openURL: web addresses go to the desktop's
// opener, "prefs:" addresses to the settings program at that pane. Programs
// are started with an argument vector, never through a shell.
class Application {
  public:
    // Starts a program (argv[0] looked up on PATH); false when it cannot.
    using Launcher = std::function<bool(const std::vector<std::string>& argv)>;

    // Launches for real, in the background, with the folder of the running
    // program first on the search path (where settings-app lies beside it).
    static Launcher spawnLauncher();

    explicit Application(Launcher launcher = spawnLauncher());

    // True when a program was started for the address; other schemes, and
    // addresses with control characters, are not opened.
    bool openURL(const std::string& url);

  private:
    Launcher launcher_;
};

}  // namespace ui
