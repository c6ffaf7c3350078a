// settings-app: the stand-in for the phone's Settings app. It opens the
// pane behind a "prefs://" address, shows its rows (in a window when there
// is a display) and changes their values.
//
//   settings-app [--root DIR] open prefs://PANE
//   settings-app [--root DIR] get prefs://PANE KEY
//   settings-app [--root DIR] set prefs://PANE KEY VALUE
//   settings-app [--root DIR] --help   (lists every pane's keys)

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SettingsPane.h"
#include "SettingsWindowModule.h"
#include "foundation/NativeLibrary.h"
#include "foundation/ProgramModule.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"

namespace {

constexpr const char* kProgram = "settings-app";

constexpr const char* kUsage =
    "Usage: settings-app [--root DIR] COMMAND prefs://PANE [KEY [VALUE]]\n"
    "\n"
    "Shows and changes the rows of a settings pane.\n"
    "\n"
    "Commands:\n"
    "  open prefs://PANE           show the pane (a window when there is a display)\n"
    "  get prefs://PANE KEY        print the value of a row\n"
    "  set prefs://PANE KEY VALUE  change a row (numbers, on/off, or one of a list's days)\n"
    "\n"
    "Options (before the command):\n"
    "  --root DIR   device root (default: $QUIBBET_ROOT, else System/ from beside the\n"
    "               program and the rest in $XDG_DATA_HOME/quibbet)\n"
    "  -h, --help   show this help\n"
    "  --version    print the version\n"
    "\n"
    "Everything after the command is a value, even when it starts with '-'\n"
    "(set prefs://PANE MoreData -30); a '--' ends the options.\n";

// One line saying what is wrong and where to look; the whole usage is for --help.
int badUsage(const std::string& problem) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
                 problem.c_str(), kProgram);
    return 2;
}

struct CommandLine {
    bool help = false;
    bool version = false;
    std::optional<std::string> root;
    std::vector<std::string> args;  // the command and its arguments
};

// Options come before the command; from the command on, every word is an
// argument, so that a value may start with '-' ("-30", "--root=/etc") and is
// never taken for an option. The first "--" ends the options wherever it
// stands and is no argument itself.
std::optional<CommandLine> parseCommandLine(int argc, char** argv, std::string& problem) {
    CommandLine line;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--" && !optionsEnded) {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || !line.args.empty() || arg.size() < 2 || arg[0] != '-') {
            line.args.push_back(arg);
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            line.help = true;
        } else if (arg == "--version") {
            line.version = true;
        } else if (arg == "--root") {
            if (i + 1 >= argc) {
                problem = "option '--root' takes a folder";
                return std::nullopt;
            }
            line.root = argv[++i];
        } else if (arg.starts_with("--root=")) {
            line.root = arg.substr(7);
        } else {
            problem = "unknown option '" + arg + "'";
            return std::nullopt;
        }
    }
    if (line.root && line.root->empty()) {
        problem = "option '--root' takes a folder";
        return std::nullopt;
    }
    return line;
}

// The panes a device offers, with every key and what it takes.
void printPaneKeys(const platform::ProcessEnvironment& environment) {
    const auto folder = environment.root.resolve("/System/Library/Settings/Panes");
    std::error_code error;
    std::vector<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".plist")
            ids.push_back(entry.path().stem().string());
    std::sort(ids.begin(), ids.end());
    for (const auto& id : ids) {
        std::string problem;
        const auto pane = settings::SettingsPane::open(environment, "prefs://" + id, problem);
        if (!pane)
            continue;
        std::printf("\nKeys of prefs://%s (%s):\n", id.c_str(), pane->title().c_str());
        for (const auto& row : pane->rows())
            if (row->holdsValue())
                std::printf("  %-18s %s: %s\n", row->key.c_str(), row->label.c_str(),
                            row->rangeText().c_str());
    }
}

void printPane(const settings::SettingsPane& pane) {
    std::printf("%s\n", pane.title().c_str());
    std::string footer;
    auto flushFooter = [&] {
        if (!footer.empty())
            std::printf("  (%s)\n", footer.c_str());
        footer.clear();
    };
    for (const auto& row : pane.rows()) {
        if (row->kind == preferences::PSSpecifier::Kind::Group) {
            flushFooter();
            std::printf("\n%s\n", row->label.c_str());
            footer = row->footerText;
            continue;
        }
        const auto value = pane.currentValue(*row);
        std::printf("  %s [%s]: %s\n", row->label.c_str(), row->key.c_str(),
                    value ? row->textOf(*value).c_str() : "");
    }
    flushFooter();
}

// The pane in a window when there is a display and the window's module
// (package quibbet-gtk) is there: the exit status once it closes. Empty
// when no window was shown, so that the pane is listed instead.
std::optional<int> showInWindow(const settings::SettingsPane& pane) {
    // An empty name is no display, as for the toolkit.
    auto named = [](const char* variable) {
        const char* value = std::getenv(variable);
        return value && *value ? value : nullptr;
    };
    const char* display = named("DISPLAY");
    if (!display)
        display = named("WAYLAND_DISPLAY");
    if (!display)
        return std::nullopt;
    // Kept mapped to the end, as the toolkit's own threads and caches are.
    platform::NativeLibrary module(platform::programModulePath(QUIBBET_SETTINGS_WINDOW_MODULE),
                                   {platform::NativeLibrary::kPlugin, platform::NativeLibrary::kNow});
    auto* run = module.isLoaded()
                    ? module.function<settings::RunSettingsWindowFunction>(
                          settings::kRunSettingsWindowSymbol)
                    : nullptr;
    if (!run) {
        std::fprintf(stderr, "%s: no window (%s); listing the pane\n", kProgram,
                     module.errorText().c_str());
        return std::nullopt;
    }
    const int status = run(pane);
    if (status < 0) {
        std::fprintf(stderr, "%s: no window (the display %s cannot be opened); listing the pane\n",
                     kProgram, display);
        return std::nullopt;
    }
    return status;
}

platform::ProcessEnvironment environmentFor(const platform::DeviceRoot& deviceRoot) {
    return platform::ProcessEnvironment{
        deviceRoot,
        std::make_shared<platform::UserDefaults>(
            platform::UserDefaults::fileForDomain(deviceRoot, "org.quibbet.settings-app")),
        std::make_shared<platform::RunLoop>()};
}

}  // namespace

int main(int argc, char** argv) {
    std::string problem;
    const auto line = parseCommandLine(argc, argv, problem);
    if (!line)
        return badUsage(problem);
    if (line->version) {
        std::puts("settings-app " QUIBBET_VERSION);
        return 0;
    }
    if (line->help) {
        std::fputs(kUsage, stdout);
        printPaneKeys(environmentFor(platform::DeviceRoot::select(line->root)));
        return 0;
    }
    const std::vector<std::string>& args = line->args;

    if (args.empty())
        return badUsage("no command");
    const std::string& command = args[0];
    const std::size_t wanted = command == "open"  ? 2
                               : command == "get" ? 3
                               : command == "set" ? 4
                                                  : 0;
    if (wanted == 0)
        return badUsage("unknown command '" + command + "'");
    if (args.size() != wanted)
        return badUsage("'" + command + "' takes " + std::to_string(wanted - 1) + " argument(s)");

    const auto environment = environmentFor(platform::DeviceRoot::select(line->root));
    const auto pane = settings::SettingsPane::open(environment, args[1], problem);
    if (!pane) {
        std::fprintf(stderr, "settings-app: %s\n", problem.c_str());
        return 2;
    }

    if (command == "open") {
        if (const auto status = showInWindow(*pane))
            return *status;
        printPane(*pane);
        return 0;
    }
    const auto row = pane->rowForKey(args[2]);
    if (!row) {
        std::fprintf(stderr, "settings-app: the pane has no row for '%s'\n", args[2].c_str());
        return 2;
    }
    if (command == "get") {
        const auto value = pane->currentValue(*row);
        std::printf("%s\n", value ? row->textOf(*value).c_str() : "");
        return 0;
    }
    std::string why;
    const auto value = row->valueFromText(args[3], why);
    if (!value) {
        std::fprintf(stderr, "settings-app: %s: %s\n", row->label.c_str(), why.c_str());
        return 2;
    }
    if (!pane->setValue(*row, *value)) {
        std::fprintf(stderr, "settings-app: cannot write the settings of %s\n", args[1].c_str());
        return 1;
    }
    return 0;
}
