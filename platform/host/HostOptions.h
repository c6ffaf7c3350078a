#pragma once

#include <optional>
#include <string>

namespace host {

// The command line of widget-host.
struct HostOptions {
    std::optional<std::string> root;
    std::optional<long long> ticks;  // stop after this many ticks
    float contentWidth = 320.0f;
    int orientation = 1;
    bool noView = false;
    bool headless = false;
    std::optional<std::string> snapshot;   // PNG of the widget after every tick
    std::optional<int> page;               // 1…4: only that page in the snapshot
    bool print = false;                    // the cards' texts after every tick
    std::optional<std::string> dumpViews;  // JSON view tree after every tick
    double scale = 1;
    std::optional<int> action;                 // sheet index chosen after the first refresh
    std::optional<std::string> sheetSnapshot;  // PNG of the screen with the sheet up
    bool redrawStats = false;                  // window: print pixels and time of each redraw
};

struct ParsedHostOptions {
    std::optional<HostOptions> options;  // empty: exit with `exitStatus`
    int exitStatus = 0;
    std::string message;  // for stdout (help) or stderr (errors)
};

// Parses argv; --help gives the help text and status 0, a bad option or
// value a message and status 2.
ParsedHostOptions parseHostOptions(int argc, char** argv);

}  // namespace host
