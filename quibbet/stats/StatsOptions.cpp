/*
 * Turns the command line into a request for the report, or into a text and an exit status.
 * normalisedWords first rewrites the words so that getopt_long can read optional counts and
 * unquoted times, readWords then collects them unjudged in Parsed, and interpret decides what they
 * mean together. The choose functions each return an empty string or an error text, and the first
 * error ends the run with status 2. One set of tables feeds the option parser, the messages and
 * the help, so an option is described in one place.
 */
#include "stats/StatsOptions.h"

#include <getopt.h>

#include <algorithm>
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
    // The long name without its dashes; viewWord, keep and chooseView put them in front.
    const char* name;
    char shortName;
    ReportView view;
    // Used when the view is named without a count.
    int defaultCount;
    // The highest count parseCount accepts for this view; the lowest is 1.
    int mostCount;
    const char* help;
};
// A view's place here gives its option id, kFirstViewId plus the index, and its row in the help.
// Short names must differ from those in kPlainOptions, since idOfShort looks here first.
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

// Digits only, so "-7" is no count and stays a word of its own. "0" passes here and is refused
// later by parseCount.
bool isCount(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Knows only the bare words; normalisedWords tests the "--begin=" and "--end=" forms itself.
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
            // "-d7" passes with "7" as its count, while "-dx" does not match and goes to
            // getopt_long as typed. "--days=7" doesn't match either, as its second character is a
            // dash, and needs no rewriting.
            if (arg.size() < 2 || arg[0] != '-' || arg[1] != view.shortName ||
                (arg.size() > 2 && !isCount(arg.substr(2))))
                continue;
            count = arg.substr(2);
        }
        // The next word is taken only when it is all digits and no count was joined: "--days
        // --json" leaves --json alone, and "-d7 8" leaves the 8 to be refused as an unexpected
        // argument.
        if (count.empty() && next && isCount(next)) {
            count = next;
            tookNext = true;
        }
        return count.empty() ? longName : longName + "=" + std::string(count);
    }
    return std::nullopt;
}

struct WordsRead {
    // Owned copies, because some words are joined from two and getopt_long wants writable char
    // pointers.
    std::vector<std::string> words;
    bool help = false;
};

// The words as GLib reads them: views with their counts joined, and a
// time typed after a day without quotes ("--begin 2026-12-19 10:00")
// joined to the day. A value option's value is never read as an option.
WordsRead normalisedWords(int argc, char** argv) {
    WordsRead read;
    // getopt_long skips the first word as the program's name, so there must be one even when argc
    // is 0.
    read.words.emplace_back(argc > 0 ? argv[0] : kProgram);
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        // From "--" on nothing is rewritten; readWords refuses any words that follow it.
        if (arg == "--") {
            read.words.insert(read.words.end(), argv + i, argv + argc);
            break;
        }
        // Counts only where an option may stand: in "--root --help" the second word is the value
        // of --root and is stepped over below.
        read.help = read.help || arg == "--help" || arg == "-?";
        const bool takesValue =
            std::find(kValueOptions.begin(), kValueOptions.end(), arg) != kValueOptions.end();
        const bool rangeWithValue = arg.rfind("--begin=", 0) == 0 || arg.rfind("--end=", 0) == 0;
        bool tookNext = false;
        // A value option that is the last word has no `next`; it is passed on alone, so that
        // getopt_long reports the missing argument.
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
        // By now `i` stands on the day, if that was a word of its own. For "--begin 2026-12-19
        // 10:00" the last word kept is "2026-12-19", and it becomes "2026-12-19 10:00".
        if ((rangeWithValue || (takesValue && isRangeOption(arg))) && i + 1 < argc &&
            DateArguments::isTimeOfDay(argv[i + 1]))
            read.words.back() += std::string(" ") + argv[++i];
    }
    return read;
}

// What the command line gave, as given.
struct Parsed {
    // The optionals tell an option that was not given from one given an empty value, which the
    // choose functions may refuse.
    std::optional<std::string> root, begin, end, alert, image, scale, sim;
    bool json = false, csv = false, oneline = false, waybar = false, prometheus = false;
    bool estimate = false, version = false, links = false, sims = false;
    // A list rather than one value, so that chooseView can refuse a second view, even the same one
    // given twice.
    std::vector<std::pair<std::string, std::string>> views;  // name and count as given
};

// Every option but the views (kViews), in the order --help lists them
// after the views' rows; `value` names the value of one that takes one.
enum OptionId : int {
    // Ids start at 256, above any character code, so that getopt_long's result tells a long option
    // from a short letter. The views' ids begin at 512 and must stay above all of these.
    kRootId = 256, kBeginId, kEndId, kLinksId, kSimsId, kSimId, kJsonId, kCsvId, kOnelineId,
    kWaybarId, kPrometheusId, kAlertId, kEstimateId, kImageId, kScaleId, kVersionId,
    kFirstViewId = 512,
};
struct PlainOption {
    OptionId id;
    const char* name;
    // 0 when the option has no short form.
    char shortName;
    // Null for an option without a value; readWords declares the argument required or absent by
    // this field.
    const char* value;
    const char* help;
};
// Stands apart from kPlainOptions because the help lists it before the views.
constexpr PlainOption kRootOption{kRootId, "root", 0, "DIR",
                                  "Device root (default: $QUIBBET_ROOT, else the user's own)"};
constexpr std::array<PlainOption, 15> kPlainOptions{{
    {kBeginId, "begin", 'b', "TIME",
     "Rows from TIME on (YYYY-MM-DD, \"YYYY-MM-DD HH:MM\", YYYY-MM)"},
    {kEndId, "end", 'e', "TIME", "Rows up to TIME, itself included (the same forms)"},
    {kLinksId, "links", 0, nullptr, "Each row split by link (which links count)"},
    {kSimsId, "sims", 0, nullptr, "Each row split by SIM (operator and last 4 digits)"},
    {kSimId, "sim", 's', "ID", "Only the traffic of one SIM: its key, last digits or 'unknown'"},
    {kJsonId, "json", 0, nullptr, "JSON (one schema for every view)"},
    {kCsvId, "csv", 0, nullptr, "Comma-separated values (RFC 4180: quoted fields, CRLF line ends)"},
    {kOnelineId, "oneline", 0, nullptr, "One line, fields separated by ';'"},
    {kWaybarId, "waybar", 0, nullptr, "One JSON object for a waybar module"},
    {kPrometheusId, "prometheus", 0, nullptr, "Metrics in the Prometheus text format"},
    {kAlertId, "alert", 0, "PERCENT",
     "Exit 1 when the billing month has used PERCENT of the limit, else 0"},
    {kEstimateId, "estimate", 0, nullptr, "With --alert: compare the estimate for the cycle's end"},
    {kImageId, "image", 'o', "FILE",
     "Draw the rows (default: the cycle's days) as PNG into FILE ('-': standard output)"},
    {kScaleId, "scale", 0, "1|2", "Pixels per point of --image: 1 or 2"},
    {kVersionId, "version", 'V', nullptr, "Print the version"},
}};

constexpr const char* kSummary =
    "Reads the quibbet statistics database without changing it. Without a view option it "
    "shows the widget's three cards and the billing cycle. Sizes are binary: KiB, MiB and GiB "
    "of 1024.";
constexpr const char* kDescription =
    "A count is given as -d 7, -d7, --days 7 or --days=7. A view and --begin/--end together "
    "give that view's rows in the range; --begin/--end alone give days. A range covers at most "
    "the history the file holds, from its first row to its last or today.\n"
    "Help: --help or -?.\n\n"
    "Exit status: 0 done (with --alert: below PERCENT), 1 database missing or unreadable "
    "(with --alert: PERCENT reached), 2 bad options (with --alert: also no database).\n";

std::string helpRow(char shortName, const char* name, const char* value, const char* help) {
    std::string row = "  ";
    if (shortName)
        row += std::string("-") + shortName + ", ";
    row += std::string("--") + name;
    if (value)
        row += std::string("=") + value;
    // Pads the row so that the help texts begin in one column: "  -d, --days=N" has 14 characters
    // and grows to 27. A row of 27 or more still gets one space.
    row.resize(std::max<std::size_t>(row.size() + 1, 27), ' ');
    return row + help + "\n";
}

std::string helpText() {
    std::string text = std::string("Usage:\n  ") + kProgram +
                       " [OPTION\u2026] - the widget's usage history and status\n\n" + kSummary +
                       "\n\nOptions:\n";
    text += helpRow(kRootOption.shortName, kRootOption.name, kRootOption.value, kRootOption.help);
    for (const ViewOption& view : kViews)
        text += helpRow(view.shortName, view.name, "N", view.help);
    for (const PlainOption& option : kPlainOptions)
        text += helpRow(option.shortName, option.name, option.value, option.help);
    return text + "\n" + kDescription + "\n";
}

ParsedStatsOptions usageError(const std::string& message) {
    return {std::nullopt, 2,
            std::string(kProgram) + ": " + message + "\nTry '" + kProgram +
                " --help' for more information.\n"};
}

// The whole text must be a number from 1 to `most`; one too large for an int is an error in
// from_chars. `value` may already be overwritten when this returns false, so callers must not use
// it then.
bool parseCount(const std::string& text, int most, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 1 && value <= most;
}

// from_chars reads "inf" and "nan" as numbers, hence the check for a finite value. "80%" is
// refused for its trailing sign.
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
    // Without a view the request keeps the one it was made with.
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
    // An empty value, as from "--days" or "--days=", leaves the default count set above.
    if (!value.empty() && !parseCount(value, view->mostCount, request.count))
        return "'" + value + "' is no count for " + name + " (1 to " +
               std::to_string(view->mostCount) + ")";
    // The range alone decides how many rows there are, so a count beside it would have no clear
    // meaning.
    if (!value.empty() && (p.begin || p.end))
        return "a count goes without --begin and --end";
    return {};
}

std::string chooseRange(const Parsed& p, ReportRequest& request) {
    if (!p.begin && !p.end)
        return {};
    if (request.view == ReportView::Top)
        return "--top goes without --begin and --end";
    // A range without a view turns the summary into rows. chooseFormat and chooseReads see the
    // changed view, so this must come before them.
    if (request.view == ReportView::Summary)
        request.view = ReportView::Range;
    const char* forms = " is no time (YYYY-MM-DD, \"YYYY-MM-DD HH:MM\" or YYYY-MM)";
    if (p.begin) {
        const auto begin = DateArguments::parse(*p.begin);
        if (!begin)
            return "'" + *p.begin + "'" + forms;
        request.from = begin->start;
    }
    if (p.end) {
        const auto end = DateArguments::parse(*p.end);
        if (!end)
            return "'" + *p.end + "'" + forms;
        // --begin takes the start of the time it is given and --end takes its end, so a day named
        // in both covers that whole day.
        request.until = end->end;
    }
    // Equal bounds are refused too, as they would span no time.
    if (request.from && request.until &&
        request.from->timeIntervalSince1970() >= request.until->timeIntervalSince1970())
        return "--begin lies after --end";
    return {};
}

std::string chooseFormat(const Parsed& p, StatsOptions& options) {
    // --alert and --image choose an output just by being given, so they count here beside the
    // plain flags.
    const std::pair<bool, OutputFormat> formats[] = {
        {p.json, OutputFormat::Json},       {p.csv, OutputFormat::Csv},
        {p.oneline, OutputFormat::Oneline}, {p.waybar, OutputFormat::Waybar},
        {p.prometheus, OutputFormat::Prometheus}, {p.alert.has_value(), OutputFormat::Alert},
        {p.image.has_value(), OutputFormat::Image}};
    int chosen = 0;
    for (const auto& [asked, format] : formats)
        if (asked) {
            // With two outputs asked for, the later one in the list stands here for a moment, but
            // the count below refuses the pair. With none, the default format stays.
            options.format = format;
            ++chosen;
        }
    if (chosen > 1)
        return "choose one of --json, --csv, --oneline, --waybar, --prometheus, --alert and --image";
    if (p.alert && !parsePercent(p.alert->c_str(), options.alertPercent))
        return "'" + *p.alert + "' is no percentage (a number above 0)";
    if (p.estimate && !p.alert)
        return "--estimate goes with --alert";
    options.estimate = p.estimate;
    const bool statusLine = options.format == OutputFormat::Oneline ||
                            options.format == OutputFormat::Waybar ||
                            options.format == OutputFormat::Alert ||
                            options.format == OutputFormat::Prometheus;
    // Also catches --begin or --end without a view, since chooseRange has by then replaced the
    // summary.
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
        // Only the single characters 1 and 2 pass, so taking '0' away gives the number itself: '2'
        // becomes 2.
        if (*p.scale == "1" || *p.scale == "2")
            options.scale = (*p.scale)[0] - '0';
        else
            return "'" + *p.scale + "' is no scale (1 or 2)";
    }
    if (!p.image)
        return {};
    options.imageFile = *p.image;
    if (options.imageFile.empty())
        return "--image needs a file (or '-' for standard output)";
    ReportRequest& request = options.request;
    if (request.view == ReportView::Summary) {
        // The chart's default: the days of the present billing cycle.
        request.view = ReportView::Days;
        // parseCount never lets a 0 through, so this value can't be mistaken for a count that was
        // typed.
        request.count = 0;
    }
    return {};
}

// What each output reads beyond the cards: the status lines stay lean.
void chooseReads(StatsOptions& options) {
    // Runs last, when view, format and split are settled. --waybar, for example, sets only
    // lastTick, while --json sets everything here but keyTotals.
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
    // The SIM records serve more than the outputs that list them: a split by SIM needs them for
    // its names, and --sim asks for them too.
    request.sims = format == OutputFormat::Json || format == OutputFormat::Prometheus ||
                   request.split.bySim || request.sim.has_value();
    request.keyTotals = format == OutputFormat::Prometheus;
}

ParsedStatsOptions interpret(const Parsed& p) {
    StatsOptions options;
    options.root = p.root;
    ReportRequest& request = options.request;
    request.split = {p.links, p.sims};
    request.sim = p.sim;
    // Two loops, because the first pair of functions fills the request and the second the whole
    // options. The order counts: the format checks depend on the view that chooseRange leaves.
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

// The long name of the option with `id`, for messages.
const char* nameOf(int id) {
    if (id == kRootId)
        return kRootOption.name;
    // The inverse of the numbering in readWords: id 513 is index 1 of kViews, so the name is
    // "months".
    if (id >= kFirstViewId && id < kFirstViewId + static_cast<int>(kViews.size()))
        return kViews[static_cast<std::size_t>(id - kFirstViewId)].name;
    for (const PlainOption& option : kPlainOptions)
        if (option.id == id)
            return option.name;
    return nullptr;
}

// Gives 0 for a letter no option has, which is free because real ids start at 256.
int idOfShort(int shortName) {
    for (std::size_t i = 0; i < kViews.size(); ++i)
        if (kViews[i].shortName == shortName)
            return kFirstViewId + static_cast<int>(i);
    // The first test keeps a `shortName` of 0 from matching the options that have no short form.
    for (const PlainOption& option : kPlainOptions)
        if (option.shortName && option.shortName == shortName)
            return option.id;
    return 0;
}

// getopt_long takes any unambiguous prefix of a long name; these options
// answer only to their whole names, so that what a script spells stays
// valid when an option is added.
bool spellsWholeName(std::string_view given, const char* name) {
    if (given.size() < 2 || given[1] != '-')
        return true;  // a short option
    given.remove_prefix(2);
    const std::string_view whole(name);
    // "--js" fails because "js" doesn't begin with "json"; "--days=7" passes because '=' follows
    // the whole name.
    return given.starts_with(whole) && (given.size() == whole.size() || given[whole.size()] == '=');
}

// Copies the value, so `p` doesn't depend on the words afterwards. An option given twice keeps its
// last value, while views add up for chooseView to judge.
void keep(int id, const char* value, Parsed& p) {
    if (id >= kFirstViewId) {
        p.views.emplace_back(std::string("--") + nameOf(id), value ? value : "");
        return;
    }
    switch (id) {
        // `value` is never null for the options that store it: the table in readWords marks them
        // as requiring an argument.
        case kRootId: p.root = value; break;
        case kBeginId: p.begin = value; break;
        case kEndId: p.end = value; break;
        case kLinksId: p.links = true; break;
        case kSimsId: p.sims = true; break;
        case kSimId: p.sim = value; break;
        case kJsonId: p.json = true; break;
        case kCsvId: p.csv = true; break;
        case kOnelineId: p.oneline = true; break;
        case kWaybarId: p.waybar = true; break;
        case kPrometheusId: p.prometheus = true; break;
        case kAlertId: p.alert = value; break;
        case kEstimateId: p.estimate = true; break;
        case kImageId: p.image = value; break;
        case kScaleId: p.scale = value; break;
        case kVersionId: p.version = true; break;
        default: break;
    }
}

// Reads `words` (argv as normalisedWords gives it) into `p`: an empty
// string, or what is wrong.
std::string readWords(std::vector<std::string>& words, Parsed& p) {
    std::vector<option> table;
    // The plus sign stops the scan at the first word that is no option, and the colon makes a
    // missing argument come back as ':' rather than '?'. Two colons after a letter mark an
    // optional value, one a required one.
    std::string shorts = "+:";
    table.push_back({kRootOption.name, required_argument, nullptr, kRootId});
    for (std::size_t i = 0; i < kViews.size(); ++i) {
        table.push_back({kViews[i].name, optional_argument, nullptr, kFirstViewId + static_cast<int>(i)});
        shorts += std::string(1, kViews[i].shortName) + "::";
    }
    for (const PlainOption& option : kPlainOptions) {
        // With a null flag pointer getopt_long returns the id itself.
        table.push_back({option.name, option.value ? required_argument : no_argument, nullptr, option.id});
        if (option.shortName)
            shorts += std::string(1, option.shortName) + (option.value ? ":" : "");
    }
    // getopt_long needs an entry of zeros to find the table's end.
    table.push_back({});

    // The pointers lead into `words`, which must not change while the scan runs; a resized string
    // could move its text.
    std::vector<char*> args;
    for (std::string& word : words)
        args.push_back(word.data());
    args.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    // getopt_long keeps its place in the C library's globals: start afresh
    // (0 also resets its scan state), quietly, since the messages are ours.
    optind = 0;
    opterr = 0;
    int id = 0;
    while ((id = getopt_long(argc, args.data(), shorts.c_str(), table.data(), nullptr)) != -1) {
        const bool failed = id == ':' || id == '?';
        // After a failure optopt holds a long option's id or a short letter; on success `id` does.
        // For "-o" without a file, optopt is 'o' and the message names --image.
        const int known = failed ? (optopt >= 256 ? optopt : idOfShort(optopt))
                                 : (id < 256 ? idOfShort(id) : id);
        const char* name = known ? nameOf(known) : nullptr;
        if (id == ':')
            return std::string("Missing argument for --") + (name ? name : "?");
        // A known name here means a value was given to an option that takes none, as in
        // "--json=1". Otherwise optopt holds the unknown short letter, or nothing usable for a
        // long word, which is then quoted as typed.
        if (id == '?') {
            if (name)
                return std::string("Option --") + name + " does not take an argument";
            if (optopt > 0 && optopt < 256)
                return std::string("Unknown option -") + static_cast<char>(optopt);
            return std::string("Unknown option ") + args[optind - 1];
        }
        // For "--root DIR", optarg is the very word at optind - 1, so the option stands at optind
        // - 2. For "--root=DIR" it points inside the word, and the option is at optind - 1.
        const char* given = optarg == args[optind - 1] ? args[optind - 2] : args[optind - 1];
        if (!name || !spellsWholeName(given, name))
            return std::string("Unknown option ") + given;
        keep(known, optarg, p);
    }
    // Whatever the scan left over is no option, and the command takes no plain arguments.
    for (int i = optind; i < argc; ++i)
        if (std::string_view(args[i]) != "--")
            return std::string("unexpected argument '") + args[i] + "'";
    return {};
}

}  // namespace

ParsedStatsOptions parseStatsOptions(int argc, char** argv, const char* version) {
    WordsRead read = normalisedWords(argc, argv);
    // Checked before the options are read, so help is given even beside a misspelt option.
    if (read.help)
        return {std::nullopt, 0, helpText()};
    Parsed parsed;
    if (std::string problem = readWords(read.words, parsed); !problem.empty())
        return usageError(problem);
    // Comes after the words are read but before they are weighed: --version beside two views
    // prints the version, beside an unknown option the error.
    if (parsed.version)
        return {std::nullopt, 0, std::string(kProgram) + " " + version + "\n"};
    return interpret(parsed);
}

}  // namespace quibbet::stats
