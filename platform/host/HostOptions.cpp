/*
 * Turns argv into checked settings, or into a message and an exit status. Help and version
 * requests are answered first by a plain scan. Then getopt_long splits the words by a table built
 * from the same rows that produce the help text, and the values are kept as raw strings. Number
 * checks, ranges and the rules between options come last, once the whole line has been read. An
 * error from either stage ends as a usage error with status 2.
 */
#include "HostOptions.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <vector>

namespace host {

namespace {

// The options in the order --help lists them. The C library's getopt_long
// reads them, so that the host without views maps no option library.
enum OptionId {
    // The ids start above the range of a char, because optopt may hold either an id or the
    // character of an unknown short option, and findOption must not mistake one for the other.
    kRoot = 256,
    kTicks,
    kContentWidth,
    kOrientation,
    kNoView,
    kHeadless,
    kRedrawStats,
    kSnapshot,
    kPage,
    kPrint,
    kDumpViews,
    kScale,
    kAction,
    kSheetSnapshot,
    kVersion,
};

// A row gives getopt_long the name and argument rule, the help text its line and the error
// messages their spelling. A new option also needs a field in RawOptions and a case in
// storeOption, whose default drops ids it does not know.
struct HostOption {
    const char* name;
    OptionId id;
    const char* valueName;  // nullptr: a switch without value
    const char* help;
};

constexpr HostOption kOptions[] = {
    {"root", kRoot, "DIR",
     "Device root (default: $QUIBBET_ROOT, else System/ from beside the program and the rest in "
     "$XDG_DATA_HOME/quibbet)"},
    {"ticks", kTicks, "N",
     "Stop after N ticks; the one at start counts as the first (default: run until interrupted)"},
    {"content-width", kContentWidth, "W",
     "Width of the host's content view in points (default 320)"},
    {"orientation", kOrientation, "N",
     "Interface orientation: 1 portrait, 3 or 4 landscape (default 1)"},
    {"no-view", kNoView, nullptr, "Keep the widget's views unloaded"},
    {"headless", kHeadless, nullptr,
     "No window even with a display: load the views and draw them off screen"},
    {"redraw-stats", kRedrawStats, nullptr,
     "In the window, print the pixels and the time of every redraw to stderr"},
    {"snapshot", kSnapshot, "FILE.png",
     "After every tick write the widget (all pages side by side) to FILE.png"},
    {"page", kPage, "N", "Only page N (1-4) in the snapshot"},
    {"print", kPrint, nullptr, "After every tick print the cards' texts and bar fractions"},
    {"dump-views", kDumpViews, "FILE.json",
     "After every tick write the view tree as JSON to FILE.json"},
    {"scale", kScale, "1|2", "Pixels per point of snapshots: 1 or 2 (default 1)"},
    {"action", kAction, "N",
     "After the first refresh press the info button and choose sheet button N"},
    {"sheet-snapshot", kSheetSnapshot, "FILE.png",
     "With --action: write the screen with the sheet up to FILE.png first"},
    // Answered before parsing; listed here for --help.
    {"version", kVersion, nullptr, "Print the version and exit"},
};

// Builds the left column of the help, such as "  --ticks=N", or "  --print" for a switch.
std::string optionLabel(const HostOption& option) {
    std::string label = std::string("  --") + option.name;
    if (option.valueName)
        label += std::string("=") + option.valueName;
    return label;
}

// Goes over the rows twice: the first pass finds the widest label, the second pads each label to
// that width so that the help texts line up.
std::string helpText() {
    std::size_t labelWidth = 0;
    for (const HostOption& option : kOptions)
        labelWidth = std::max(labelWidth, optionLabel(option).size());
    // The longest label, "  --sheet-snapshot=FILE.png", has 27 characters, so labels are padded to
    // 31 and, with the space added below, the help texts start after 32.
    labelWidth += 4;
    std::string help =
        "Usage:\n"
        "  widget-host [OPTION\u2026] - run the quibbet widget\n"
        "\n"
        "Loads the widget from the device root and runs its 5-second accounting tick on the "
        "main loop.\n"
        "\n"
        "Options:\n";
    for (const HostOption& option : kOptions) {
        std::string label = optionLabel(option);
        label.resize(labelWidth, ' ');
        help += label + " " + option.help + "\n";
    }
    help += "\n";
    return help;
}

// Null means that no row has this id; readOptions uses that to tell an unknown option from a known
// one used wrongly.
const HostOption* findOption(int id) {
    for (const HostOption& option : kOptions) {
        if (option.id == id)
            return &option;
    }
    return nullptr;
}

// For the name "ticks" this accepts "--ticks" and "--ticks=5" but refuses "--tick=5" and
// "--ticksy": after the full name the word must end or go on with '='.
bool spellsWholeName(std::string_view given, std::string_view name) {
    if (!given.starts_with("--"))
        return false;
    given.remove_prefix(2);
    // The size test comes before the index, so the character after the name is read just when the
    // word is longer than the name.
    return given.starts_with(name) && (given.size() == name.size() || given[name.size()] == '=');
}

// Succeeds when the whole text is one number that fits the type. An empty text, "5x", " 5", "+5"
// and an overflowing value all fail, since from_chars skips no blanks, takes no plus sign and must
// stop exactly at the end. The text must not be null.
template <typename Number>
bool parseNumber(const char* text, Number& value) {
    const std::string_view view(text);
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    return error == std::errc() && end == view.data() + view.size();
}

// One line saying what is wrong and a hint; the whole usage is for --help.
ParsedHostOptions usageError(const std::string& message) {
    return {std::nullopt, 2,
            "widget-host: " + message + "\nTry 'widget-host --help' for more information.\n"};
}

// What getopt_long found, before the values are checked.
struct RawOptions {
    // A null pointer means the option was not given, which keeps the defaults in HostOptions. The
    // pointers lead into argv's own strings, and a repeated option overwrites the earlier value,
    // so the last one counts.
    const char* root = nullptr;
    const char* ticks = nullptr;
    const char* width = nullptr;
    const char* orientation = nullptr;
    bool noView = false;
    bool headless = false;
    bool print = false;
    bool redrawStats = false;
    const char* snapshot = nullptr;
    const char* page = nullptr;
    const char* dumpViews = nullptr;
    const char* scale = nullptr;
    const char* action = nullptr;
    const char* sheetSnapshot = nullptr;
};

// Keeps the value of the option `id` in `raw`.
void storeOption(int id, const char* value, RawOptions& raw) {
    switch (id) {
        case kRoot:
            raw.root = value;
            break;
        case kTicks:
            raw.ticks = value;
            break;
        case kContentWidth:
            raw.width = value;
            break;
        case kOrientation:
            raw.orientation = value;
            break;
        case kNoView:
            raw.noView = true;
            break;
        case kHeadless:
            raw.headless = true;
            break;
        case kRedrawStats:
            raw.redrawStats = true;
            break;
        case kSnapshot:
            raw.snapshot = value;
            break;
        case kPage:
            raw.page = value;
            break;
        case kPrint:
            raw.print = true;
            break;
        case kDumpViews:
            raw.dumpViews = value;
            break;
        case kScale:
            raw.scale = value;
            break;
        case kAction:
            raw.action = value;
            break;
        case kSheetSnapshot:
            raw.sheetSnapshot = value;
            break;
        default:
            break;  // --version, answered before
    }
}

// Reads argv with getopt_long: an empty string, or what is wrong.
std::string readOptions(int argc, char** argv, RawOptions& raw) {
    std::vector<option> table;
    // With a null flag pointer getopt_long returns the row's id itself, which the loop below hands
    // to findOption and storeOption.
    for (const HostOption& row : kOptions)
        table.push_back(
            {row.name, row.valueName ? required_argument : no_argument, nullptr, row.id});
    // getopt_long finds the end of the table by this all-zero row.
    table.push_back({});

    // getopt_long keeps its place in the C library's globals: start afresh
    // (0 also resets its scan state), quietly, since the messages are ours.
    // It may reorder argv's pointers, so it reads a copy.
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    optind = 0;
    opterr = 0;
    // "+": stop at the first argument that is no option (it is refused below);
    // ":": a missing value is told apart from an unknown option.
    int id = 0;
    while ((id = getopt_long(argc, args.data(), "+:", table.data(), nullptr)) != -1) {
        // On ':' and '?' the option at fault is in optopt: the id of a known long option, the
        // character of an unknown short one, or 0 for an unknown long one.
        const HostOption* known = findOption(id == ':' || id == '?' ? optopt : id);
        if (id == ':')
            return std::string("Missing argument for --") + (known ? known->name : "?");
        if (id == '?') {
            // A known option reported with '?' is a switch that was given a value, as in
            // "--print=yes".
            if (known)
                return std::string("Option --") + known->name + " takes no value";
            if (optopt > 0)
                return std::string("Unknown option -") + static_cast<char>(optopt);
            // optind has already moved past the unknown long option, so the word itself is one
            // back.
            return std::string("Unknown option ") + args[optind - 1];
        }
        // getopt_long takes any unambiguous prefix; the host answers only
        // to the whole names, so that what a script spells stays valid when
        // an option is added.
        const char* given = optarg == args[optind - 1] ? args[optind - 2] : args[optind - 1];
        // With "--ticks 5" optarg is the whole last word and the name stands two back; with
        // "--ticks=5" optarg points inside the last word, which also holds the name. The prefix
        // "--tick 5" is matched by getopt_long and refused here.
        if (!known || !spellsWholeName(given, known->name))
            return std::string("Unknown option ") + given;
        storeOption(id, optarg, raw);
    }
    // Words are left over when the scan stopped at one that is no option, or when something
    // follows "--".
    if (optind < argc)
        return std::string("unexpected argument '") + args[optind] + "'";
    return {};
}

}  // namespace

ParsedHostOptions parseHostOptions(int argc, char** argv) {
    // The first match decides, and it does so before getopt_long runs, so a help request wins even
    // over a bad option earlier on the line. Words after "--" are not looked at.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--version")
            return {std::nullopt, 0, "widget-host " QUIBBET_VERSION "\n"};
        if (arg == "--help" || arg == "-h" || arg == "-?")
            return {std::nullopt, 0, helpText()};
        if (arg == "--")
            break;
    }

    RawOptions raw;
    if (const std::string wrong = readOptions(argc, argv, raw); !wrong.empty())
        return usageError(wrong);

    HostOptions options;
    // Each later check may overwrite this, so with several bad values the message names the last
    // one checked. A refused value may still be stored in the options, but they are dropped when a
    // problem is set.
    std::string problem;
    if (raw.root)
        options.root = raw.root;
    if (raw.ticks) {
        long long value = 0;
        if (!parseNumber(raw.ticks, value) || value < 1)
            problem =
                std::string("--ticks takes a whole number of 1 or more, not '") + raw.ticks + "'";
        options.ticks = value;
    }
    if (raw.width) {
        float value = 0;
        // Written as !(value > 0) so that "nan", which from_chars accepts, is refused too; the
        // upper bound also catches infinity. Fractions and exponents pass: "1e3" is 1000 points.
        if (!parseNumber(raw.width, value) || !(value > 0.0f) || value > 100000.0f)
            problem = std::string("--content-width takes a positive number of points, not '") +
                      raw.width + "'";
        options.contentWidth = value;
    }
    if (raw.orientation) {
        int value = 0;
        if (!parseNumber(raw.orientation, value) || value < 1 || value > 4)
            problem =
                std::string("--orientation takes 1, 2, 3 or 4, not '") + raw.orientation + "'";
        options.orientation = value;
    }
    options.noView = raw.noView;
    options.headless = raw.headless;
    options.redrawStats = raw.redrawStats;
    options.print = raw.print;
    if (raw.snapshot)
        options.snapshot = raw.snapshot;
    if (raw.dumpViews)
        options.dumpViews = raw.dumpViews;
    if (raw.sheetSnapshot)
        options.sheetSnapshot = raw.sheetSnapshot;
    if (raw.page) {
        int value = 0;
        if (!parseNumber(raw.page, value) || value < 1 || value > 4)
            problem = std::string("--page takes 1, 2, 3 or 4, not '") + raw.page + "'";
        options.page = value;
    }
    if (raw.scale) {
        int value = 0;
        if (!parseNumber(raw.scale, value) || (value != 1 && value != 2))
            problem = std::string("--scale takes 1 or 2, not '") + raw.scale + "'";
        options.scale = value;
    }
    if (raw.action) {
        int value = 0;
        // Any int passes, even a negative one, because the sheet and its buttons do not exist yet
        // at this point.
        if (!parseNumber(raw.action, value))
            problem = std::string("--action takes a button index, not '") + raw.action + "'";
        options.action = value;
    }
    // --sheet-snapshot needs no mention here: with --action this check refuses it, and without
    // --action the next one does.
    if (options.noView &&
        (options.snapshot || options.print || options.dumpViews || options.action))
        problem =
            "--no-view shows nothing: it goes with none of --snapshot, --print, --dump-views, "
            "--action";
    if (options.sheetSnapshot && !options.action)
        problem = "--sheet-snapshot goes with --action";
    if (!problem.empty())
        return usageError(problem);
    return {options, 0, {}};
}

}  // namespace host
