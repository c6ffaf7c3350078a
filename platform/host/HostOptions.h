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
