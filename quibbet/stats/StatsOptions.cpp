#include "stats/StatsOptions.h"

#include <glib.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "stats/DateArguments.h"

namespace quibbet::stats {

namespace {

constexpr const char* kProgram = "quibbet-stats";

// The history views: each takes an optional count, as --days 7, --days=7,
// -d 7 or -d7.
struct ViewOption {
    const char* name;
    char shortName;
    ReportView view;
    int defaultCount;
    int mostCount;
    const char* help;
};
constexpr std::array<ViewOption, 6> kViews{{
    {"days", 'd', ReportView::Days, 30, 100000, "One row per day, the last N (default 30)"},
    {"months", 'm', ReportView::Months, 12, 1200,
     "One row per calendar month, the last N (default 12)"},
    {"cycles", 'c', ReportView::Cycles, 12, 1200,
     "One row per billing month (\"MonthStart\"), the last N (default 12)"},
    {"hours", 'h', ReportView::Hours, 24, 100000,
     "One row per hour, the last N (default 24; hours are kept 62 days)"},
    {"five-minutes", '5', ReportView::FiveMinutes, 12, 100000,
     "One row per five minutes, the last N (default 12; kept 48 hours)"},
    {"top", 't', ReportView::Top, 10, 100000, "The N busiest days, busiest first (default 10)"},
}};

// The options whose value is the next word, which is never read as an
// option of its own.
constexpr std::array<std::string_view, 11> kValueOptions{
    "--root", "--begin", "-b", "--end", "-e", "--alert", "--image", "-o", "--scale", "--sim", "-s"};

bool isCount(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool isRangeOption(std::string_view word) {
    return word == "--begin" || word == "--end" || word == "-b" || word == "-e";
}

// A view option as GLib reads it ("--days", "--days=7"): the count joined
// to the long name, from "-d7", "-d 7" or "--days 7" (GLib takes an
// optional value only in the same word). Empty for any other word.
std::optional<std::string> viewWord(std::string_view arg, const char* next, bool& tookNext) {
    for (const ViewOption& view : kViews) {
        const std::string longName = std::string("--") + view.name;
        std::string_view count;
        if (arg != longName) {
            if (arg.size() < 2 || arg[0] != '-' || arg[1] != view.shortName ||
                (arg.size() > 2 && !isCount(arg.substr(2))))
                continue;
            count = arg.substr(2);
        }
        if (count.empty() && next && isCount(next)) {
            count = next;
            tookNext = true;
        }
        return count.empty() ? longName : longName + "=" + std::string(count);
    }
    return std::nullopt;
}

struct WordsRead {
    std::vector<std::string> words;
    bool help = false;
};

// The words as GLib reads them: views with their counts joined, and a
// time typed after a day without quotes ("--begin 2026-12-19 10:00")
// joined to the day. A value option's value is never read as an option.
WordsRead normalisedWords(int argc, char** argv) {
    WordsRead read;
    read.words.emplace_back(argc > 0 ? argv[0] : kProgram);
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--") {
            read.words.insert(read.words.end(), argv + i, argv + argc);
            break;
        }
        read.help = read.help || arg == "--help" || arg == "-?";
        const bool takesValue =
            std::find(kValueOptions.begin(), kValueOptions.end(), arg) != kValueOptions.end();
        const bool rangeWithValue = arg.rfind("--begin=", 0) == 0 || arg.rfind("--end=", 0) == 0;
        bool tookNext = false;
        if (takesValue && next) {
            read.words.emplace_back(arg);
            read.words.emplace_back(argv[++i]);
        } else if (auto view = viewWord(arg, next, tookNext)) {
            read.words.push_back(*view);
            i += tookNext ? 1 : 0;
            continue;
        } else {
            read.words.emplace_back(arg);
        }
        if ((rangeWithValue || (takesValue && isRangeOption(arg))) && i + 1 < argc &&
            DateArguments::isTimeOfDay(argv[i + 1]))
            read.words.back() += std::string(" ") + argv[++i];
    }
    return read;
}

// What GLib fills in, freed with it.
struct Parsed {
    gchar* root = nullptr;
    gchar* begin = nullptr;
    gchar* end = nullptr;
    gchar* alert = nullptr;
    gchar* image = nullptr;
    gchar* scale = nullptr;
    gchar* sim = nullptr;
    gboolean json = FALSE, csv = FALSE, oneline = FALSE, waybar = FALSE, prometheus = FALSE;
    gboolean estimate = FALSE, version = FALSE, links = FALSE, sims = FALSE;
    std::vector<std::pair<std::string, std::string>> views;  // name and count as given

    Parsed() = default;
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;
    ~Parsed() {
        for (gchar* text : {root, begin, end, alert, image, scale, sim})
            g_free(text);
    }
};

gboolean noteView(const gchar* name, const gchar* value, gpointer data, GError**) {
    static_cast<Parsed*>(data)->views.emplace_back(name, value ? value : "");
    return TRUE;
}

struct ContextDeleter {
    void operator()(GOptionContext* context) const { g_option_context_free(context); }
};
using Context = std::unique_ptr<GOptionContext, ContextDeleter>;

std::vector<GOptionEntry> entriesFor(Parsed& p) {
    std::vector<GOptionEntry> entries;
    const auto flag = [&](const char* name, char shortName, gboolean* value, const char* help) {
        entries.push_back({name, shortName, 0, G_OPTION_ARG_NONE, value, help, nullptr});
    };
    const auto text = [&](const char* name, char shortName, gchar** value, const char* help,
                          const char* what, GOptionArg kind = G_OPTION_ARG_STRING) {
        entries.push_back({name, shortName, 0, kind, value, help, what});
    };
    text("root", 0, &p.root, "Device root (default: $QUIBBET_ROOT, else the user's own)", "DIR",
         G_OPTION_ARG_FILENAME);
    for (const ViewOption& view : kViews)
        entries.push_back({view.name, view.shortName, G_OPTION_FLAG_OPTIONAL_ARG,
                           G_OPTION_ARG_CALLBACK, reinterpret_cast<gpointer>(noteView), view.help,
                           "N"});
    text("begin", 'b', &p.begin, "Rows from TIME on (YYYY-MM-DD, \"YYYY-MM-DD HH:MM\", YYYY-MM)",
         "TIME");
    text("end", 'e', &p.end, "Rows up to TIME, itself included (the same forms)", "TIME");
    flag("links", 0, &p.links, "Each row split by link (which links count)");
    flag("sims", 0, &p.sims, "Each row split by SIM (operator and last 4 digits)");
    text("sim", 's', &p.sim, "Only the traffic of one SIM: its key, last digits or 'unknown'", "ID");
    flag("json", 0, &p.json, "JSON (one schema for every view)");
    flag("csv", 0, &p.csv, "Comma-separated values (RFC 4180: quoted fields, CRLF line ends)");
    flag("oneline", 0, &p.oneline, "One line, fields separated by ';'");
    flag("waybar", 0, &p.waybar, "One JSON object for a waybar module");
    flag("prometheus", 0, &p.prometheus, "Metrics in the Prometheus text format");
    text("alert", 0, &p.alert,
         "Exit 1 when the billing month has used PERCENT of the limit, else 0", "PERCENT");
    flag("estimate", 0, &p.estimate, "With --alert: compare the estimate for the cycle's end");
    text("image", 'o', &p.image, "Draw the rows (default: the cycle's days) as PNG into FILE ('-': standard output)",
         "FILE", G_OPTION_ARG_FILENAME);
    text("scale", 0, &p.scale, "Pixels per point of --image: 1 or 2", "1|2");
    flag("version", 'V', &p.version, "Print the version");
    entries.push_back({});
    return entries;
}

Context contextFor(Parsed& parsed, const std::vector<GOptionEntry>& entries) {
    Context context(g_option_context_new("- the widget's usage history and status"));
    g_option_context_set_summary(
        context.get(),
        "Reads the quibbet statistics database without changing it. Without a view option it "
        "shows the widget's three cards and the billing cycle. Sizes are binary: KiB, MiB "
        "and GiB of 1024.");
    g_option_context_set_description(
        context.get(),
        "A count is given as -d 7, -d7, --days 7 or --days=7. A view and --begin/--end "
        "together give that view's rows in the range; --begin/--end alone give days. A range "
        "covers at most the history the file holds, from its first row to its last or today.\n"
        "Help: --help or -?.\n\n"
        "Exit status: 0 done (with --alert: below PERCENT), 1 database missing or unreadable "
        "(with --alert: PERCENT reached), 2 bad options (with --alert: also no database).\n");
    GOptionGroup* group = g_option_group_new(nullptr, nullptr, nullptr, &parsed, nullptr);
    g_option_group_add_entries(group, entries.data());
    g_option_context_set_main_group(context.get(), group);
    g_option_context_set_help_enabled(context.get(), FALSE);
    return context;
}

std::string helpText(GOptionContext* context) {
    gchar* help = g_option_context_get_help(context, TRUE, nullptr);
    std::string text = help;
    g_free(help);
    if (auto at = text.find("Usage:\n  "); at != std::string::npos)
        text.replace(at + 9, text.find(' ', at + 9) - (at + 9), kProgram);
    return text;
}

ParsedStatsOptions usageError(const std::string& message) {
    return {std::nullopt, 2,
            std::string(kProgram) + ": " + message + "\nTry '" + kProgram +
                " --help' for more information.\n"};
}

bool parseCount(const std::string& text, int most, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 1 && value <= most;
}

bool parsePercent(const char* text, double& value) {
    const std::string_view view(text);
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    return error == std::errc() && end == view.data() + view.size() && std::isfinite(value) &&
           value > 0;
}

// --- what the options mean -------------------------------------------------

// The view and its count; an error text when the options do not fit.
std::string chooseView(const Parsed& p, ReportRequest& request) {
    if (p.views.size() > 1)
        return "choose one of --days, --months, --cycles, --hours, --five-minutes and --top";
    if (p.views.empty())
        return {};
    const auto& [name, value] = p.views.front();
    const ViewOption* view = nullptr;
    for (const ViewOption& each : kViews)
        if (name == std::string("--") + each.name)
            view = &each;
    if (!view)
        return "unknown view " + name;
    request.view = view->view;
    request.count = view->defaultCount;
    if (!value.empty() && !parseCount(value, view->mostCount, request.count))
        return "'" + value + "' is no count for " + name + " (1 to " +
               std::to_string(view->mostCount) + ")";
    if (!value.empty() && (p.begin || p.end))
        return "a count goes without --begin and --end";
    return {};
}

std::string chooseRange(const Parsed& p, ReportRequest& request) {
    if (!p.begin && !p.end)
        return {};
    if (request.view == ReportView::Top)
        return "--top goes without --begin and --end";
    if (request.view == ReportView::Summary)
        request.view = ReportView::Range;
    const char* forms = " is no time (YYYY-MM-DD, \"YYYY-MM-DD HH:MM\" or YYYY-MM)";
    if (p.begin) {
        const auto begin = DateArguments::parse(p.begin);
        if (!begin)
            return std::string("'") + p.begin + "'" + forms;
        request.from = begin->start;
    }
    if (p.end) {
        const auto end = DateArguments::parse(p.end);
        if (!end)
            return std::string("'") + p.end + "'" + forms;
        request.until = end->end;
    }
    if (request.from && request.until &&
        request.from->timeIntervalSince1970() >= request.until->timeIntervalSince1970())
        return "--begin lies after --end";
    return {};
}

std::string chooseFormat(const Parsed& p, StatsOptions& options) {
    const std::pair<bool, OutputFormat> formats[] = {
        {p.json, OutputFormat::Json},       {p.csv, OutputFormat::Csv},
        {p.oneline, OutputFormat::Oneline}, {p.waybar, OutputFormat::Waybar},
        {p.prometheus, OutputFormat::Prometheus}, {p.alert != nullptr, OutputFormat::Alert},
        {p.image != nullptr, OutputFormat::Image}};
    int chosen = 0;
    for (const auto& [asked, format] : formats)
        if (asked) {
            options.format = format;
            ++chosen;
        }
    if (chosen > 1)
        return "choose one of --json, --csv, --oneline, --waybar, --prometheus, --alert and --image";
    if (p.alert && !parsePercent(p.alert, options.alertPercent))
        return std::string("'") + p.alert + "' is no percentage (a number above 0)";
    if (p.estimate && !p.alert)
        return "--estimate goes with --alert";
    options.estimate = p.estimate;
    const bool statusLine = options.format == OutputFormat::Oneline ||
                            options.format == OutputFormat::Waybar ||
                            options.format == OutputFormat::Alert ||
                            options.format == OutputFormat::Prometheus;
    if (statusLine && options.request.view != ReportView::Summary)
        return "--oneline, --waybar, --prometheus and --alert show the present cycle: they go "
               "without a view, --begin and --end";
    if (statusLine && (p.links || p.sims || p.sim))
        return "--links, --sims and --sim go with the text, --json, --csv and --image outputs";
    return {};
}

std::string chooseImage(const Parsed& p, StatsOptions& options) {
    if (p.scale && !p.image)
        return "--scale goes with --image";
    if (p.scale) {
        if (std::string_view(p.scale) == "1" || std::string_view(p.scale) == "2")
            options.scale = p.scale[0] - '0';
        else
            return std::string("'") + p.scale + "' is no scale (1 or 2)";
    }
    if (!p.image)
        return {};
    options.imageFile = p.image;
    if (options.imageFile.empty())
        return "--image needs a file (or '-' for standard output)";
    ReportRequest& request = options.request;
    if (request.view == ReportView::Summary) {
        // The chart's default: the days of the present billing cycle.
        request.view = ReportView::Days;
        request.count = 0;
    }
    return {};
}

// What each output reads beyond the cards: the status lines stay lean.
void chooseReads(StatsOptions& options) {
    ReportRequest& request = options.request;
    const OutputFormat format = options.format;
    const bool summary = request.view == ReportView::Summary;
    request.allTime = format == OutputFormat::Json || format == OutputFormat::Prometheus;
    request.lastTick = format == OutputFormat::Json || format == OutputFormat::Waybar ||
                       format == OutputFormat::Prometheus ||
                       (format == OutputFormat::Text && summary);
    // The text's cycle view says what the month card adds to its last row.
    request.cycleBreakdown =
        format == OutputFormat::Json ||
        (format == OutputFormat::Text && (summary || request.view == ReportView::Cycles)) ||
        (summary && format == OutputFormat::Csv && request.split.any());
    request.sims = format == OutputFormat::Json || format == OutputFormat::Prometheus ||
                   request.split.bySim || request.sim.has_value();
    request.keyTotals = format == OutputFormat::Prometheus;
}

ParsedStatsOptions interpret(const Parsed& p) {
    StatsOptions options;
    if (p.root)
        options.root = p.root;
    ReportRequest& request = options.request;
    request.split = {p.links != FALSE, p.sims != FALSE};
    if (p.sim)
        request.sim = p.sim;
    for (const auto& choose : {chooseView, chooseRange}) {
        if (std::string problem = choose(p, request); !problem.empty())
            return usageError(problem);
    }
    for (const auto& choose : {chooseFormat, chooseImage}) {
        if (std::string problem = choose(p, options); !problem.empty())
            return usageError(problem);
    }
    chooseReads(options);
    return {options, 0, {}};
}

}  // namespace

ParsedStatsOptions parseStatsOptions(int argc, char** argv, const char* version) {
    Parsed parsed;
    const std::vector<GOptionEntry> entries = entriesFor(parsed);
    const Context context = contextFor(parsed, entries);
    WordsRead read = normalisedWords(argc, argv);
    if (read.help)
        return {std::nullopt, 0, helpText(context.get())};
    std::vector<char*> vector;
    for (std::string& word : read.words)
        vector.push_back(word.data());
    vector.push_back(nullptr);
    int count = static_cast<int>(read.words.size());
    char** args = vector.data();
    GError* error = nullptr;
    if (!g_option_context_parse(context.get(), &count, &args, &error)) {
        const std::string message = error ? error->message : "bad options";
        g_clear_error(&error);
        return usageError(message);
    }
    if (parsed.version)
        return {std::nullopt, 0, std::string(kProgram) + " " + version + "\n"};
    for (int i = 1; i < count; ++i)
        if (std::string_view(args[i]) != "--")
            return usageError(std::string("unexpected argument '") + args[i] + "'");
    return interpret(parsed);
}

}  // namespace quibbet::stats
