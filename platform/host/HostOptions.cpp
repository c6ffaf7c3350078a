#include "HostOptions.h"

#include <glib.h>

#include <charconv>
#include <memory>
#include <vector>

namespace host {

namespace {

struct ContextDeleter {
    void operator()(GOptionContext* context) const { g_option_context_free(context); }
};

template <typename Number>
bool parseNumber(const char* text, Number& value) {
    const std::string_view view(text);
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    return error == std::errc() && end == view.data() + view.size();
}

// One line saying what is wrong and a hint; the whole usage is for --help.
ParsedHostOptions usageError(const std::string& message, GOptionContext*) {
    return {std::nullopt, 2,
            "widget-host: " + message + "\nTry 'widget-host --help' for more information.\n"};
}

}  // namespace

ParsedHostOptions parseHostOptions(int argc, char** argv) {
    // The help's usage line names the program by it.
    if (!g_get_prgname())
        g_set_prgname("widget-host");
    gchar* root = nullptr;
    gchar* ticks = nullptr;
    gchar* width = nullptr;
    gchar* orientation = nullptr;
    gboolean noView = FALSE;
    gboolean headless = FALSE;
    gboolean print = FALSE;
    gboolean redrawStats = FALSE;
    gchar* snapshot = nullptr;
    gchar* page = nullptr;
    gchar* dumpViews = nullptr;
    gchar* scale = nullptr;
    gchar* action = nullptr;
    gchar* sheetSnapshot = nullptr;
    gboolean version = FALSE;
    const GOptionEntry entries[] = {
        {"root", 0, 0, G_OPTION_ARG_FILENAME, &root,
         "Device root (default: $QUIBBET_ROOT, else System/ from beside the program and the rest "
         "in $XDG_DATA_HOME/quibbet)",
         "DIR"},
        {"ticks", 0, 0, G_OPTION_ARG_STRING, &ticks,
         "Stop after N ticks; the one at start counts as the first (default: run until "
         "interrupted)",
         "N"},
        {"content-width", 0, 0, G_OPTION_ARG_STRING, &width,
         "Width of the host's content view in points (default 320)", "W"},
        {"orientation", 0, 0, G_OPTION_ARG_STRING, &orientation,
         "Interface orientation: 1 portrait, 3 or 4 landscape (default 1)", "N"},
        {"no-view", 0, 0, G_OPTION_ARG_NONE, &noView, "Keep the widget's views unloaded", nullptr},
        {"headless", 0, 0, G_OPTION_ARG_NONE, &headless,
         "No window even with a display: load the views and draw them off screen", nullptr},
        {"redraw-stats", 0, 0, G_OPTION_ARG_NONE, &redrawStats,
         "In the window, print the pixels and the time of every redraw to stderr", nullptr},
        {"snapshot", 0, 0, G_OPTION_ARG_FILENAME, &snapshot,
         "After every tick write the widget (all pages side by side) to FILE.png", "FILE.png"},
        {"page", 0, 0, G_OPTION_ARG_STRING, &page, "Only page N (1-4) in the snapshot", "N"},
        {"print", 0, 0, G_OPTION_ARG_NONE, &print,
         "After every tick print the cards' texts and bar fractions", nullptr},
        {"dump-views", 0, 0, G_OPTION_ARG_FILENAME, &dumpViews,
         "After every tick write the view tree as JSON to FILE.json", "FILE.json"},
        {"scale", 0, 0, G_OPTION_ARG_STRING, &scale,
         "Pixels per point of snapshots: 1 or 2 (default 1)", "1|2"},
        {"action", 0, 0, G_OPTION_ARG_STRING, &action,
         "After the first refresh press the info button and choose sheet button N", "N"},
        {"sheet-snapshot", 0, 0, G_OPTION_ARG_FILENAME, &sheetSnapshot,
         "With --action: write the screen with the sheet up to FILE.png first", "FILE.png"},
        // Answered before parsing; listed here for --help.
        {"version", 0, 0, G_OPTION_ARG_NONE, &version, "Print the version and exit", nullptr},
        {}};

    std::unique_ptr<GOptionContext, ContextDeleter> context(
        g_option_context_new("- run the quibbet widget"));
    g_option_context_set_summary(context.get(),
                                 "Loads the widget from the device root and runs its 5-second "
                                 "accounting tick on the main loop.");
    g_option_context_add_main_entries(context.get(), entries, nullptr);
    g_option_context_set_help_enabled(context.get(), FALSE);

    // GLib's own --help exits the process; we answer it ourselves.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--version")
            return {std::nullopt, 0, "widget-host " QUIBBET_VERSION "\n"};
        if (arg == "--help" || arg == "-h" || arg == "-?") {
            std::unique_ptr<gchar, decltype(&g_free)> help(
                g_option_context_get_help(context.get(), TRUE, nullptr), &g_free);
            return {std::nullopt, 0, help.get()};
        }
        if (arg == "--")
            break;
    }

    std::vector<char*> args(argv, argv + argc);
    int count = argc;
    char** vector = args.data();
    GError* error = nullptr;
    const bool parsed = g_option_context_parse(context.get(), &count, &vector, &error);
    auto freeStrings = [&] {
        for (gchar* text : {root, ticks, width, orientation, snapshot, page, dumpViews, scale,
                            action, sheetSnapshot})
            g_free(text);
    };
    if (!parsed) {
        const std::string message = error ? error->message : "bad options";
        g_clear_error(&error);
        freeStrings();
        return usageError(message, context.get());
    }

    HostOptions options;
    std::string problem;
    if (count > 1)
        problem = std::string("unexpected argument '") + vector[1] + "'";
    if (root)
        options.root = root;
    if (ticks) {
        long long value = 0;
        if (!parseNumber(ticks, value) || value < 1)
            problem = std::string("--ticks takes a whole number of 1 or more, not '") + ticks + "'";
        options.ticks = value;
    }
    if (width) {
        float value = 0;
        if (!parseNumber(width, value) || !(value > 0.0f) || value > 100000.0f)
            problem = std::string("--content-width takes a positive number of points, not '") +
                      width + "'";
        options.contentWidth = value;
    }
    if (orientation) {
        int value = 0;
        if (!parseNumber(orientation, value) || value < 1 || value > 4)
            problem = std::string("--orientation takes 1, 2, 3 or 4, not '") + orientation + "'";
        options.orientation = value;
    }
    options.noView = noView;
    options.headless = headless;
    options.redrawStats = redrawStats;
    options.print = print;
    if (snapshot)
        options.snapshot = snapshot;
    if (dumpViews)
        options.dumpViews = dumpViews;
    if (sheetSnapshot)
        options.sheetSnapshot = sheetSnapshot;
    if (page) {
        int value = 0;
        if (!parseNumber(page, value) || value < 1 || value > 4)
            problem = std::string("--page takes 1, 2, 3 or 4, not '") + page + "'";
        options.page = value;
    }
    if (scale) {
        int value = 0;
        if (!parseNumber(scale, value) || (value != 1 && value != 2))
            problem = std::string("--scale takes 1 or 2, not '") + scale + "'";
        options.scale = value;
    }
    if (action) {
        int value = 0;
        if (!parseNumber(action, value))
            problem = std::string("--action takes a button index, not '") + action + "'";
        options.action = value;
    }
    if (options.noView &&
        (options.snapshot || options.print || options.dumpViews || options.action))
        problem =
            "--no-view shows nothing: it goes with none of --snapshot, --print, --dump-views, "
            "--action";
    if (options.sheetSnapshot && !options.action)
        problem = "--sheet-snapshot goes with --action";
    freeStrings();
    if (!problem.empty())
        return usageError(problem, context.get());
    return {options, 0, {}};
}

}  // namespace host
