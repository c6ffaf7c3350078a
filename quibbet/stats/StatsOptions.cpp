#include "stats/StatsOptions.h"

#include <glib.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "stats/StatsCalendar.h"

namespace quibbet::stats {

namespace {

constexpr const char* kProgram = "quibbet-stats";

struct ContextDeleter {
    void operator()(GOptionContext* context) const { g_option_context_free(context); }
};
struct StringsDeleter {
    void operator()(gchar* text) const { g_free(text); }
};
using OwnedString = std::unique_ptr<gchar, StringsDeleter>;

// What the optional-count options leave behind: GLib calls back with the
// option's name and its value when one was given.
struct Views {
    std::vector<std::pair<std::string, std::string>> asked;
};

gboolean noteView(const gchar* name, const gchar* value, gpointer data, GError**) {
    static_cast<Views*>(data)->asked.emplace_back(name, value ? value : "");
    return TRUE;
}

bool parseCount(const std::string& text, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 1 &&
           value <= 100000;
}

bool parsePercent(const char* text, double& value) {
    const std::string_view view(text);
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    return error == std::errc() && end == view.data() + view.size() && std::isfinite(value) &&
           value > 0;
}

bool isCount(const char* text) {
    return *text != '\0' && std::strspn(text, "0123456789") == std::strlen(text);
}

ParsedStatsOptions usageError(const std::string& message) {
    return {std::nullopt, 2,
            std::string(kProgram) + ": " + message + "\nTry '" + kProgram +
                " --help' for more information.\n"};
}

}  // namespace

ParsedStatsOptions parseStatsOptions(int argc, char** argv, const char* version) {
    gchar* root = nullptr;
    gchar* begin = nullptr;
    gchar* end = nullptr;
    gchar* alert = nullptr;
    gchar* image = nullptr;
    gchar* scale = nullptr;
    gboolean json = FALSE, csv = FALSE, oneline = FALSE, waybar = FALSE, prometheus = FALSE;
    gboolean estimate = FALSE, showVersion = FALSE;
    Views views;
    const GOptionEntry entries[] = {
        {"root", 0, 0, G_OPTION_ARG_FILENAME, &root,
         "Device root (default: $QUIBBET_ROOT, else the user's own)", "DIR"},
        {"days", 'd', G_OPTION_FLAG_OPTIONAL_ARG, G_OPTION_ARG_CALLBACK,
         reinterpret_cast<gpointer>(noteView), "One row per day, the last N (default 30)", "N"},
        {"months", 'm', G_OPTION_FLAG_OPTIONAL_ARG, G_OPTION_ARG_CALLBACK,
         reinterpret_cast<gpointer>(noteView),
         "One row per calendar month, the last N (default 12)", "N"},
        {"cycles", 'c', G_OPTION_FLAG_OPTIONAL_ARG, G_OPTION_ARG_CALLBACK,
         reinterpret_cast<gpointer>(noteView),
         "One row per billing month (\"MonthStart\"), the last N (default 12)", "N"},
        {"begin", 'b', 0, G_OPTION_ARG_STRING, &begin, "Days from DATE on (YYYY-MM-DD)", "DATE"},
        {"end", 'e', 0, G_OPTION_ARG_STRING, &end, "Days up to DATE (YYYY-MM-DD)", "DATE"},
        {"json", 0, 0, G_OPTION_ARG_NONE, &json, "JSON (one schema for every view)", nullptr},
        {"csv", 0, 0, G_OPTION_ARG_NONE, &csv, "Comma-separated values (RFC 4180)", nullptr},
        {"oneline", 0, 0, G_OPTION_ARG_NONE, &oneline, "One line, fields separated by ';'",
         nullptr},
        {"waybar", 0, 0, G_OPTION_ARG_NONE, &waybar, "One JSON object for a waybar module",
         nullptr},
        {"prometheus", 0, 0, G_OPTION_ARG_NONE, &prometheus,
         "Metrics in the Prometheus text format", nullptr},
        {"alert", 0, 0, G_OPTION_ARG_STRING, &alert,
         "Exit 1 when the billing month has used PERCENT of the limit, else 0", "PERCENT"},
        {"estimate", 0, 0, G_OPTION_ARG_NONE, &estimate,
         "With --alert: compare the estimate for the cycle's end", nullptr},
        {"image", 'o', 0, G_OPTION_ARG_FILENAME, &image,
         "Draw the days (or --cycles, --months) into FILE.png", "FILE.png"},
        {"scale", 0, 0, G_OPTION_ARG_STRING, &scale, "Pixels per point of --image: 1 or 2", "1|2"},
        {"version", 'V', 0, G_OPTION_ARG_NONE, &showVersion, "Print the version", nullptr},
        {}};

    std::unique_ptr<GOptionContext, ContextDeleter> context(
        g_option_context_new("- the widget's usage history and status"));
    g_option_context_set_summary(
        context.get(),
        "Reads the quibbet statistics database without changing it. Without a view option it "
        "shows the widget's three cards and the billing cycle.");
    g_option_context_set_description(
        context.get(),
        "Exit status: 0 done (with --alert: below PERCENT), 1 database missing or unreadable "
        "(with --alert: PERCENT reached), 2 bad options (with --alert: also no database).\n");
    GOptionGroup* group = g_option_group_new(nullptr, nullptr, nullptr, &views, nullptr);
    g_option_group_add_entries(group, entries);
    g_option_context_set_main_group(context.get(), group);
    g_option_context_set_help_enabled(context.get(), FALSE);

    // GLib takes an optional value only as --days=N; "--days 7" is what
    // people type, so a bare count after such an option is joined to it.
    std::vector<std::string> words;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--")
            break;
        if (arg == "--help" || arg == "-h" || arg == "-?") {
            OwnedString help(g_option_context_get_help(context.get(), TRUE, nullptr));
            std::string text = help.get();
            if (auto at = text.find("Usage:\n  "); at != std::string::npos)
                text.replace(at + 9, text.find(' ', at + 9) - (at + 9), kProgram);
            return {std::nullopt, 0, text};
        }
        const bool countOption = arg == "--days" || arg == "--months" || arg == "--cycles" ||
                                 arg == "-d" || arg == "-m" || arg == "-c";
        if (countOption && i + 1 < argc && isCount(argv[i + 1])) {
            words.push_back(std::string(arg) + "=" + argv[++i]);
            if (arg.size() == 2)
                words.back() = std::string(arg) + argv[i];
            continue;
        }
        words.emplace_back(arg);
    }
    std::vector<char*> vector;
    for (std::string& word : words)
        vector.push_back(word.data());
    vector.push_back(nullptr);
    int count = static_cast<int>(words.size());
    char** args = vector.data();
    GError* error = nullptr;
    const bool parsed = g_option_context_parse(context.get(), &count, &args, &error);
    OwnedString ownedRoot(root), ownedBegin(begin), ownedEnd(end), ownedAlert(alert),
        ownedImage(image), ownedScale(scale);
    if (!parsed) {
        const std::string message = error ? error->message : "bad options";
        g_clear_error(&error);
        return usageError(message);
    }
    if (showVersion)
        return {std::nullopt, 0, std::string(kProgram) + " " + version + "\n"};
    if (count > 1)
        return usageError(std::string("unexpected argument '") + args[1] + "'");

    StatsOptions options;
    if (root)
        options.root = root;
    if (views.asked.size() > 1)
        return usageError("choose one of --days, --months and --cycles");
    ReportRequest& request = options.request;
    if (!views.asked.empty()) {
        const auto& [name, value] = views.asked.front();
        const bool days = name == "--days" || name == "-d";
        request.view = days                                   ? ReportView::Days
                       : (name == "--months" || name == "-m") ? ReportView::Months
                                                              : ReportView::Cycles;
        request.count = days ? 30 : 12;
        if (!value.empty() && !parseCount(value, request.count))
            return usageError("'" + value + "' is no count for " + name + " (1 or more)");
    }
    if (begin || end) {
        if (!views.asked.empty())
            return usageError("--begin and --end go without --days, --months and --cycles");
        request.view = ReportView::Range;
        if (begin && !(request.begin = StatsCalendar::parseIsoDay(begin)))
            return usageError(std::string("'") + begin + "' is no date (YYYY-MM-DD)");
        if (end && !(request.end = StatsCalendar::parseIsoDay(end)))
            return usageError(std::string("'") + end + "' is no date (YYYY-MM-DD)");
        if (request.begin && request.end &&
            request.begin->timeIntervalSince1970() > request.end->timeIntervalSince1970())
            return usageError("--begin lies after --end");
    }

    const int formats = (json ? 1 : 0) + (csv ? 1 : 0) + (oneline ? 1 : 0) + (waybar ? 1 : 0) +
                        (prometheus ? 1 : 0) + (alert ? 1 : 0) + (image ? 1 : 0);
    if (formats > 1)
        return usageError(
            "choose one of --json, --csv, --oneline, --waybar, --prometheus, --alert and --image");
    if (json)
        options.format = OutputFormat::Json;
    if (csv)
        options.format = OutputFormat::Csv;
    if (oneline)
        options.format = OutputFormat::Oneline;
    if (waybar)
        options.format = OutputFormat::Waybar;
    if (prometheus)
        options.format = OutputFormat::Prometheus;
    if (alert) {
        options.format = OutputFormat::Alert;
        if (!parsePercent(alert, options.alertPercent))
            return usageError(std::string("'") + alert + "' is no percentage (a number above 0)");
    }
    if (estimate && !alert)
        return usageError("--estimate goes with --alert");
    options.estimate = estimate;
    request.allTime =
        options.format == OutputFormat::Json || options.format == OutputFormat::Prometheus;
    if (image) {
        options.format = OutputFormat::Image;
        options.imageFile = image;
        if (request.view == ReportView::Summary) {
            // The chart's default: the days of the present billing cycle.
            request.view = ReportView::Days;
            request.count = 0;
        }
    }
    if (scale) {
        if (!image)
            return usageError("--scale goes with --image");
        if (std::string_view(scale) == "1")
            options.scale = 1;
        else if (std::string_view(scale) == "2")
            options.scale = 2;
        else
            return usageError(std::string("'") + scale + "' is no scale (1 or 2)");
    }
    return {options, 0, {}};
}

}  // namespace quibbet::stats
