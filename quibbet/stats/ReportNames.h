#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ledger/UsageSlots.h"
#include "stats/StatsReport.h"

namespace quibbet::stats {

// How the outputs name sizes, SIMs and the parts of a split.
namespace ReportNames {

// Kilobytes (KiB) as "12.3 MiB" below a gibibyte, else "1.23 GiB": the
// binary units, named as such (the widget's own texts keep their "MB").
std::string sizeText(double kb);

// Megabytes (MiB, as the cards' 32-bit figures hold them) in whole bytes,
// rounded, at most the 64-bit range; empty for a value that is no number.
std::optional<std::int64_t> bytesOfMb(double mb);

// A SIM as people know it: "Operator …1234" (its ICCID's last four
// digits; the ICCID itself is never stored), its key when the file has no
// record of it, "unknown SIM" for traffic recorded without one.
std::string simName(const StatsReport& report, const std::string& key);
// The record of the SIM with `key`; empty when the file has none.
const SimRecord* simRecord(const StatsReport& report, const std::string& key);

// A part of a split: its link ("no link recorded" for day rows from
// before the per-link records), its SIM, or both.
std::string partName(const StatsReport& report, const UsageKey& key);

// When the host last committed a tick: "2026-12-19 10:00:05 (4 s ago)",
// with ": the host is not counting" once it is stale; a question when the
// file holds no tick.
std::string lastTickText(const StatsReport& report);

// As the widget host prints a bar: four decimals, or "nan".
std::string fractionText(float fraction);

}  // namespace ReportNames

}  // namespace quibbet::stats
