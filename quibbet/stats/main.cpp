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
#include "stats/CsvReport.h"
#include "stats/ImageFile.h"
#include "stats/JsonReport.h"
#include "stats/OutputSink.h"
#include "stats/ReportBuilder.h"
#include "stats/StatsDatabase.h"
#include "stats/StatsOptions.h"
#include "stats/StatusFormats.h"
#include "stats/TextReport.h"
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

// The rows a chart shows, held (a chart has a few hundred at most).
bool chartRows(const StatsReport& report, std::vector<HistoryRow>& rows) {
    bool fits = true;
    report.history.forEachRow([&](const HistoryRow& row) {
        fits = rows.size() < kMostChartRows;
        if (fits)
            rows.push_back(row);
        return fits;
    });
    return fits;
}

int drawChart(const StatsReport& report, const StatsOptions& options) {
    std::vector<HistoryRow> rows;
    if (!chartRows(report, rows)) {
        std::fprintf(stderr, "quibbet-stats: a chart shows at most %zu rows; ask for fewer\n",
                     kMostChartRows);
        return kBadInput;
    }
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
    std::vector<char> png;
    char error[512] = "";
    if (!draw(report, rows, options.scale, png, error, sizeof error)) {
        std::fprintf(stderr, "quibbet-stats: %s\n", error);
        return kNoDatabase;
    }
    std::string why;
    if (!ImageFile::write(options.imageFile, png, why)) {
        std::fprintf(stderr, "quibbet-stats: %s\n", why.c_str());
        return kNoDatabase;
    }
    return 0;
}

int finish(OutputSink& out) {
    if (!out.flush()) {
        std::perror("quibbet-stats: writing the output");
        return kNoDatabase;
    }
    return 0;
}

int emit(const std::string& text) {
    OutputSink out(stdout);
    out << text;
    return finish(out);
}

int alertStatus(const StatsReport& report, const StatsOptions& options) {
    if (!(report.limitMb > 0)) {
        std::fputs("quibbet-stats: no monthly limit is set, so none is reached\n", stderr);
        return kAlertBelow;
    }
    const double usedMb = options.estimate ? report.cycle.estimateMb : report.cycle.usedMb;
    return usedMb * 100.0 >= options.alertPercent * report.limitMb ? kAlertReached : kAlertBelow;
}

int show(const StatsReport& report, const StatsOptions& options) {
    OutputSink out(stdout);
    switch (options.format) {
        case OutputFormat::Text:
            TextReport::write(report, out);
            return finish(out);
        case OutputFormat::Json:
            JsonReport::write(report, QUIBBET_VERSION, out);
            return finish(out);
        case OutputFormat::Csv:
            CsvReport::write(report, out);
            return finish(out);
        case OutputFormat::Oneline:
            return emit(StatusFormats::oneline(report));
        case OutputFormat::Waybar:
            return emit(StatusFormats::waybar(report));
        case OutputFormat::Prometheus:
            return emit(StatusFormats::prometheus(report));
        case OutputFormat::Image:
            return drawChart(report, options);
        case OutputFormat::Alert:
            return alertStatus(report, options);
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
    ReportError error;
    std::optional<StatsReport> report;
    if (db.isOpen() && db.beginRead())
        report = buildReport(db, root, options.request,
                             platform::Date(static_cast<double>(std::time(nullptr))), error);
    else
        error.message = db.errorText();
    // The shared lock goes before anything is written or drawn: the
    // history's rows are held, and only made into the view's rows now.
    db.endRead();
    if (!report && error.badRequest) {
        std::fprintf(stderr, "quibbet-stats: %s\n", error.message.c_str());
        return kBadInput;
    }
    if (!report) {
        std::fprintf(stderr, "quibbet-stats: cannot read the statistics database %s: %s\n",
                     databaseFile.c_str(), error.message.c_str());
        return failureStatus(options);
    }
    return show(*report, options);
}
