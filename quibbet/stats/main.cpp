// quibbet-stats: the widget's figures, history and status for people,
// scripts, status bars and monitoring, read from its database without
// changing it.

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "foundation/DeviceRoot.h"
#include "foundation/NativeLibrary.h"
#include "foundation/ProgramModule.h"
#include "ledger/LedgerPaths.h"
#include "stats/ReportBuilder.h"
#include "stats/ReportFormats.h"
#include "stats/StatsDatabase.h"
#include "stats/StatsOptions.h"
#include "stats/StatusFormats.h"
#include "stats/UsageChart.h"

namespace {

using namespace quibbet::stats;

constexpr int kAlertBelow = 0, kAlertReached = 1, kBadInput = 2, kNoDatabase = 1;

// A run that cannot read the figures ends with 1, except under --alert,
// where 1 means "reached": there it is 2, so no script takes a missing
// database for a full month or for a quiet one.
int failureStatus(const StatsOptions& options) {
    return options.format == OutputFormat::Alert ? kBadInput : kNoDatabase;
}

int drawChart(const StatsReport& report, const StatsOptions& options) {
    const auto path = platform::programModulePath(kChartModuleName);
    // Kept mapped to the end, as the fonts and caches it leaves are.
    platform::NativeLibrary module(
        path, {platform::NativeLibrary::kPlugin, platform::NativeLibrary::kNow});
    auto* draw = module.isLoaded() ? module.function<DrawChartFunction>(kDrawChartSymbol) : nullptr;
    if (!draw) {
        std::fprintf(stderr, "quibbet-stats: cannot load the chart module %s: %s\n", path.c_str(),
                     module.errorText().c_str());
        return kNoDatabase;
    }
    char error[512] = "";
    if (!draw(report, options.imageFile.c_str(), options.scale, error, sizeof error)) {
        std::fprintf(stderr, "quibbet-stats: %s\n", error);
        return kNoDatabase;
    }
    return 0;
}

int emit(const std::string& text) {
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        std::perror("quibbet-stats: writing the output");
        return kNoDatabase;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Without $TZ the C library looks at /etc/localtime again on every
    // local-time call (a stat each); naming the same file once makes a
    // history of thousands of days cost microseconds instead of a syscall
    // per day. The zone is the one the widget gets from the same file.
    setenv("TZ", ":/etc/localtime", 0);
    const ParsedStatsOptions parsed = parseStatsOptions(argc, argv, QUIBBET_VERSION);
    if (!parsed.options) {
        std::fputs(parsed.output.c_str(), parsed.exitStatus == 0 ? stdout : stderr);
        return parsed.exitStatus;
    }
    const StatsOptions& options = *parsed.options;
    const platform::DeviceRoot root = platform::DeviceRoot::select(options.root);
    const std::filesystem::path databaseFile = quibbet::LedgerPaths::databaseFile(root);

    StatsDatabase db(databaseFile);
    if (db.status() == StatsDatabase::OpenStatus::Missing) {
        std::fprintf(stderr,
                     "quibbet-stats: no statistics database at %s (the widget makes it when it "
                     "first runs; is --root or QUIBBET_ROOT right?)\n",
                     databaseFile.c_str());
        return failureStatus(options);
    }
    std::string error;
    std::optional<StatsReport> report;
    if (db.isOpen() && db.beginRead())
        report = buildReport(db, root, options.request,
                             platform::Date(static_cast<double>(std::time(nullptr))), error);
    else
        error = db.errorText();
    // The shared lock goes before anything is formatted or drawn.
    db.endRead();
    if (!report) {
        std::fprintf(stderr, "quibbet-stats: cannot read the statistics database %s: %s\n",
                     databaseFile.c_str(), error.c_str());
        return failureStatus(options);
    }

    switch (options.format) {
        case OutputFormat::Text:
            return emit(ReportFormats::text(*report));
        case OutputFormat::Json:
            return emit(ReportFormats::json(*report, QUIBBET_VERSION));
        case OutputFormat::Csv:
            return emit(ReportFormats::csv(*report));
        case OutputFormat::Oneline:
            return emit(StatusFormats::oneline(*report));
        case OutputFormat::Waybar:
            return emit(StatusFormats::waybar(*report));
        case OutputFormat::Prometheus:
            return emit(StatusFormats::prometheus(*report));
        case OutputFormat::Image:
            return drawChart(*report, options);
        case OutputFormat::Alert: {
            if (!(report->limitMb > 0)) {
                std::fputs("quibbet-stats: no monthly limit is set, so none is reached\n", stderr);
                return kAlertBelow;
            }
            const double usedMb =
                options.estimate ? report->cycle.estimateMb : report->cycle.usedMb;
            return usedMb * 100.0 >= options.alertPercent * report->limitMb ? kAlertReached
                                                                            : kAlertBelow;
        }
    }
    return 0;
}
