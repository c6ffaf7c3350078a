#pragma once

#include <optional>
#include <string>

#include "stats/ReportBuilder.h"

namespace quibbet::stats {

enum class OutputFormat { Text, Json, Csv, Oneline, Waybar, Prometheus, Alert, Image };

struct StatsOptions {
    std::optional<std::string> root;
    ReportRequest request;
    OutputFormat format = OutputFormat::Text;
    double alertPercent = 0;
    bool estimate = false;
    std::string imageFile;  // "-": standard output
    int scale = 1;
};

// The command line, or what to print and the status to end with.
struct ParsedStatsOptions {
    std::optional<StatsOptions> options;
    int exitStatus = 0;
    std::string output;  // help or version (stdout), or the error (stderr)
};

ParsedStatsOptions parseStatsOptions(int argc, char** argv, const char* version);

}  // namespace quibbet::stats
