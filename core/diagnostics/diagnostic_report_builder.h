// The plain-text feedback and diagnostic report: seven titled sections in a
// fixed order, separated by blank lines and ending in one line feed. The
// home folder's paths in the free texts (the written feedback and the log
// summary) are shortened to "~"; the candidate and result rows carry only
// names, states and sizes.
#pragma once

#include "core/diagnostics/diagnostic_report_context.h"
#include "core/records/models.h"
#include "core/safety/home_folder.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dustlark::DiagnosticReportBuilder {

// The report: header and privacy note, user feedback, application, maintenance
// settings, current scan, latest maintenance result, maintenance log summary.
// Time stamps are ISO 8601 in UTC without a fraction. Never fails.
std::string build(const DiagnosticReportContext& context, const std::optional<ScanSnapshot>& snapshot,
                  const std::optional<MaintenanceReport>& latestReport,
                  const std::filesystem::path& home = currentHomeFolder(),
                  Date generatedAt = std::chrono::system_clock::now());

// The text with home-folder paths shortened: first every occurrence of the
// standardised home path becomes "~", then every users-folder component
// ("/Users/name", "/home/name": the folder and one name that holds neither
// "/" nor white space) becomes "~". Where the home folder is itself such a
// component and an occurrence runs on into a longer name (home "/home/al"
// inside "/home/alice"), the first step leaves it to the second, which
// shortens the whole component. A home folder of "/" is not replaced.
std::string sanitize(std::string_view text, const std::filesystem::path& home);

// The sanitised log's start, finish and per-candidate entry lines, the last
// max(maximumLines, 1) of them joined by line feeds; a fixed sentence when
// there are none. Lines break at every Unicode line break; empty lines and
// all other lines are dropped.
std::string summarizeLog(std::string_view log, const std::filesystem::path& home, std::int64_t maximumLines);

}  // namespace dustlark::DiagnosticReportBuilder
