// quibbet-usage: one accounting step against this machine's cellular
// interfaces, then today's, the week's and all-time figures.
//
//   quibbet-usage [--root DIR]

#include <glib.h>

#include <cstdio>
#include <memory>

#include "DataController.h"
#include "NSDate+String.h"

namespace {

constexpr const char* kHostDefaultsDomain = "org.quibbet.widget-host";
constexpr const char* kBaselineStoredKey = "asdasds";

struct OptionContextDeleter {
    void operator()(GOptionContext* context) const { g_option_context_free(context); }
};

}  // namespace

int main(int argc, char** argv) {
    gchar* rootOption = nullptr;
    // GLib is given no count of entries, so the empty one at the end marks where the list stops.
    const GOptionEntry entries[] = {
        {"root", 0, 0, G_OPTION_ARG_FILENAME, &rootOption,
         "Device root (default: $QUIBBET_ROOT, else the build's staged tree)", "DIR"},
        {}};
    std::unique_ptr<GOptionContext, OptionContextDeleter> context(
        g_option_context_new("- record cellular usage once and print the figures"));
    g_option_context_add_main_entries(context.get(), entries, nullptr);
    GError* error = nullptr;
    // Parsing takes the options it knows out of argv and lowers argc, so whatever is left beyond
    // the program name is an unexpected argument.
    if (!g_option_context_parse(context.get(), &argc, &argv, &error)) {
        std::fprintf(stderr, "quibbet-usage: %s\nTry 'quibbet-usage --help'.\n", error->message);
        g_error_free(error);
        return 2;
    }
    if (argc > 1) {
        std::fprintf(stderr, "quibbet-usage: unexpected argument '%s'\n", argv[1]);
        return 2;
    }
    std::optional<std::string> root;
    if (rootOption)
        root = rootOption;
    // GLib allocated the text for the caller to free, and `root` has its own copy by now.
    g_free(rootOption);

    const auto deviceRoot = platform::DeviceRoot::select(root);
    auto defaults = std::make_shared<platform::UserDefaults>(
        platform::UserDefaults::fileForDomain(deviceRoot, kHostDefaultsDomain));
    auto clock = std::make_shared<platform::SystemClock>();
    quibbet::DataController data(deviceRoot, defaults,
                                 std::make_shared<quibbet::IfaddrsInterfaceSource>(), clock);

    // On the first run the present reading becomes the baseline, so traffic from before it is not
    // counted as growth.
    if (!defaults->boolForKey(kBaselineStoredKey)) {
        const auto first = data.getDataCounters();
        data.storeDownloadCounter(first[0], first[1]);
        defaults->setBool(true, kBaselineStoredKey);
        defaults->synchronize();
    }
    const auto now = data.getDataCounters();
    const auto baseDown = data.readDownloadCounter();
    const auto baseUp = data.readUploadCounter();
    // Without both baselines there is nothing to subtract from, so the step records nothing and
    // only the figures are printed.
    if (baseDown.ok() && baseUp.ok()) {
        auto growDown = now[0] - baseDown.value;
        auto growUp = now[1] - baseUp.value;
        // A fall in either direction is taken as a restart of the counters, and both readings then
        // count whole: with a baseline of 5000 KB and a reading of 1200, growDown goes from -3800
        // to 1200.
        if (growDown < 0 || growUp < 0) {
            growDown = now[0];
            growUp = now[1];
        }
        // The baseline moves only once the growth is recorded; after a failed update the old one
        // stays, and the next run measures the same growth again.
        if (data.updateStatisticForDate(clock->now(), growDown, growUp))
            data.storeDownloadCounter(now[0], now[1]);
    }

    const auto today = clock->now();
    std::printf("device root: %s\n", deviceRoot.root().c_str());
    std::printf("today:      %d KB down, %d KB up\n", data.getDownloadStatisticForData(today),
                data.getUploadStatisticForData(today));
    std::printf("seven days: %d KB down, %d KB up\n", data.getDownloadStatisticsForLastSevenDays(),
                data.getUploadStatisticsForLastSevenDays());
    return 0;
}
