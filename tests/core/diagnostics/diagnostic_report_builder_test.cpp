/*
 * Compares diagnostic reports, built from fixed inputs, with their expected text down to the line
 * break. The helpers at the top make contexts, candidates and entries with just the varying values
 * as parameters, and the header and application texts are shared by the tests that compare whole
 * reports. Other tests cut one section out of a report, or call the path shortening and the log
 * summary directly. The time of the report and the home folder are passed in, so the outcome does
 * not hang on the clock or on the user's account.
 */
#include "core/diagnostics/diagnostic_report_builder.h"

#include "core/platform/build_architecture.h"
#include "core/platform/operating_system_version.h"
#include "core/records/iso8601_date_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dustlark {
namespace {

using DiagnosticReportBuilder::build;
using DiagnosticReportBuilder::sanitize;
using DiagnosticReportBuilder::summarizeLog;

const std::filesystem::path home = "/home/al";
const std::string noEvents = "No candidate-level events were available in the recent log.";

// Precondition: the text parses as a date, because the optional is dereferenced without a look at
// whether it holds one.
Date at(const char* text) { return *ISO8601DateText::date(text); }

// An absent log and an empty log are different inputs: nullopt gives "Not included by the user.",
// while "" gives the noEvents sentence. The values 50 and 80 come out as the free-space and
// used-space thresholds.
DiagnosticReportContext context(std::string feedback = "", std::optional<std::string> recentLog = std::nullopt) {
    return DiagnosticReportContext{"1.4", "27", std::move(feedback), false, "Sunday at 10:00", 50,
                                   80,    {},   std::move(recentLog)};
}

// An empty bytes value stands for a size not yet measured, and a blockedReason turns the row's
// "available" into "blocked: " and the reason.
CleanupCandidate candidate(const std::string& id, const std::string& name, SafetyLevel safety,
                           std::optional<std::int64_t> bytes, std::optional<std::string> blockedReason = {}) {
    return CleanupCandidate{id,     name,         "",
                            safety, "",           "",
                            bytes,  std::nullopt, CleanupAction::none(),
                            false,  std::nullopt, std::move(blockedReason)};
}

MaintenanceEntry entry(const std::string& name, MaintenanceEntryStatus status, std::int64_t reclaimed) {
    return MaintenanceEntry(name, name, status, "", reclaimed, "", "", std::nullopt, std::nullopt, {}, false, false,
                            {});
}

// The Generated line is part of this constant, so a test that compares a whole report has to pass
// 2025-03-02T10:00:04Z to build.
const std::string header =
    "Dustlark Feedback & Diagnostic Report\n"
    "Generated: 2025-03-02T10:00:04Z\n"
    "\n"
    "Privacy\n"
    "This report contains diagnostic metadata and summaries only. It does not include cache contents, file "
    "contents, routine per-file cache paths, credentials, project data, or locations marked Never clean. "
    "Home-folder paths in retained warnings and errors are shortened to ~.\n\n";

// The system version and architecture are asked for at run time, so the expected text fits the
// machine that runs the test; just the version line is given in fixed words.
std::string applicationSection(const std::string& version = "1.4 (27)") {
    return "Application\nVersion: " + version + "\nmacOS: " + OperatingSystemVersion::text() +
           "\nArchitecture: " + std::string(buildArchitectureText()) + "\n\n";
}

// The text between a section's title line and the blank line after it.
std::string sectionBody(const std::string& report, const std::string& title) {
    const std::size_t start = report.find("\n\n" + title + "\n");
    if (start == std::string::npos) return "<missing " + title + ">";
    // The 3 counts the two line breaks before the title and the one after it: for "Current Scan",
    // 12 characters long, the body starts 15 characters after the match.
    const std::size_t bodyStart = start + title.size() + 3;
    // The last section has no blank line after it; its body then runs to the end of the report,
    // final line break included.
    const std::size_t end = report.find("\n\n", bodyStart);
    return report.substr(bodyStart, end == std::string::npos ? std::string::npos : end - bodyStart);
}

TEST(DiagnosticReportBuilderTest, AnEmptyContextGivesTheSevenFixedSections) {
    // Feedback of nothing but white space, the line separator U+2028 included, counts as no
    // feedback.
    const std::string report =
        build(context(" \n\t\xE2\x80\xA8 "), std::nullopt, std::nullopt, home, at("2025-03-02T10:00:04Z"));
    EXPECT_EQ(report, header + "User Feedback\nNo written feedback was provided.\n\n" + applicationSection() +
                          "Maintenance Settings\n"
                          "Weekly maintenance: Off\n"
                          "Schedule: Sunday at 10:00\n"
                          "Thresholds: below 50 GiB free OR at least 80% used\n\n"
                          "Current Scan\nNo scan is available yet.\n\n"
                          "Latest Maintenance Result\n"
                          "No dry run or cleanup has been performed in this app session.\n\n"
                          "Recent Maintenance Log Summary\nNot included by the user.\n");
}

TEST(DiagnosticReportBuilderTest, AFullReportListsOnlySafeRowsByNameAndEveryEntryOfTheResult) {
    // The feedback's outer white space goes and its home path becomes ~. Of the five log lines
    // three remain: the registration line and the bare file line are dropped.
    DiagnosticReportContext filled = context("  My cache at /home/al/Library/Caches is full.\n",
                                             "[2025-03-02T10:00:00Z] Maintenance started — dry run\n"
                                             "[2025-03-02T10:00:01Z] Registered weekly maintenance.\n"
                                             "[2025-03-02T10:00:02Z] PLANNED: npm cache — 1 file in /home/al/.npm\n"
                                             "/home/al/.npm/a 12 B\n"
                                             "[2025-03-02T10:00:03Z] Maintenance finished — 0 B\n");
    filled.scheduleEnabled = true;
    filled.scheduleDescription = "Monday at 09:30";
    filled.minimumFreeGiB = 0;
    filled.maximumUsedPercent = 100;
    // The ID "gone" matches no candidate of the snapshot and leaves no trace in the report, while
    // "npm" and "pip" mark their rows as selected.
    filled.selectedCandidateIDs = {"npm", "pip", "gone"};
    // Six candidates in no order of name: the four safe ones are counted and listed by name, while
    // those marked review and protected_ appear in neither the count nor the rows.
    const ScanSnapshot snapshot{at("2025-03-02T09:59:00Z"),
                                {
                                    candidate("pip", "pip cache", SafetyLevel::safe, 2'500'000),
                                    candidate("claude", "Claude cache", SafetyLevel::safe, std::nullopt,
                                              "Quit Claude before cleaning this cache."),
                                    candidate("npm", "npm cache", SafetyLevel::safe, 0),
                                    candidate("brew", "Homebrew cache", SafetyLevel::safe, 12'000),
                                    candidate("adobe-media", "Adobe media cache", SafetyLevel::review, 5),
                                    candidate("protected:docs", "Documents", SafetyLevel::protected_, 7),
                                },
                                123'400'000'000,
                                87};
    // Unlike the candidates, entries keep the order given here: npm, Claude, pip.
    std::vector<MaintenanceEntry> entries;
    entries.push_back(entry("npm cache", MaintenanceEntryStatus::cleaned, 1'500));
    entries.push_back(entry("Claude cache", MaintenanceEntryStatus::skipped, 0));
    entries.push_back(entry("pip cache", MaintenanceEntryStatus::partial, 2'000'000));
    const MaintenanceReport result{at("2025-03-02T09:58:00Z"), at("2025-03-02T09:58:30Z"), false, std::move(entries),
                                   2'001'500};

    // Sizes use decimal units: 2'500'000 bytes read 2.5 MB, 1'500 round to 2 KB and the total of
    // 2'001'500 to 2 MB. The blocked reason keeps its own full stop, which is why "cache.," stands
    // before the words for the missing size.
    EXPECT_EQ(build(filled, snapshot, result, home, at("2025-03-02T10:00:04Z")),
              header + "User Feedback\nMy cache at ~/Library/Caches is full.\n\n" + applicationSection() +
                  "Maintenance Settings\n"
                  "Weekly maintenance: Enabled\n"
                  "Schedule: Monday at 09:30\n"
                  "Thresholds: below 0 GiB free OR at least 100% used\n\n"
                  "Current Scan\n"
                  "Scanned: 2025-03-02T09:59:00Z\n"
                  "Free space: 123.4 GB\n"
                  "Disk used: 87%\n"
                  "Verified-safe candidates: 4\n"
                  "- Claude cache: not selected, blocked: Quit Claude before cleaning this cache., "
                  "Size calculated during cleanup\n"
                  "- Homebrew cache: not selected, available, 12 KB\n"
                  "- npm cache: selected, available, 0 B\n"
                  "- pip cache: selected, available, 2.5 MB\n\n"
                  "Latest Maintenance Result\n"
                  "Mode: Cleanup\n"
                  "Started: 2025-03-02T09:58:00Z\n"
                  "Finished: 2025-03-02T09:58:30Z\n"
                  "Result: Completed with warnings\n"
                  "Measured reclaimed space: 2 MB\n"
                  "- npm cache: cleaned, 2 KB reclaimed\n"
                  "- Claude cache: skipped, 0 B reclaimed\n"
                  "- pip cache: partial, 2 MB reclaimed\n\n"
                  "Recent Maintenance Log Summary\n"
                  "[2025-03-02T10:00:00Z] Maintenance started — dry run\n"
                  "[2025-03-02T10:00:02Z] PLANNED: npm cache — 1 file in ~/.npm\n"
                  "[2025-03-02T10:00:03Z] Maintenance finished — 0 B\n");
}

TEST(DiagnosticReportBuilderTest, ShowsMissingMeasurementsAndADryRunInTheirFixedWords) {
    // Both disk measurements are empty. The scan order b, a2, a1 tells a sort that keeps equal
    // names in place from one that settles them by ID, which would put a1 first.
    const ScanSnapshot unmeasured{
        at("2025-03-02T09:59:00Z"),
        {candidate("b", "beta", SafetyLevel::safe, 1), candidate("a2", "Alpha", SafetyLevel::safe, 2),
         candidate("a1", "alpha", SafetyLevel::safe, 3)},
        std::nullopt,
        std::nullopt};
    std::vector<MaintenanceEntry> entries;
    // A skipped entry does not count as a warning in this dry run: the result still reads
    // Succeeded.
    entries.push_back(entry("npm cache", MaintenanceEntryStatus::planned, 0));
    entries.push_back(entry("pip cache", MaintenanceEntryStatus::skipped, 0));
    const MaintenanceReport dryRun{at("2025-03-02T09:58:00Z"), at("2025-03-02T09:58:01Z"), true, std::move(entries), 0};

    const std::string report = build(context(), unmeasured, dryRun, home, at("2025-03-02T10:00:04Z"));
    // Equal names ignoring case keep the scan's order.
    EXPECT_EQ(sectionBody(report, "Current Scan"),
              "Scanned: 2025-03-02T09:59:00Z\n"
              "Free space: Size calculated during cleanup\n"
              "Disk used: Unknown\n"
              "Verified-safe candidates: 3\n"
              "- Alpha: not selected, available, 2 bytes\n"
              "- alpha: not selected, available, 3 bytes\n"
              "- beta: not selected, available, 1 byte");
    EXPECT_EQ(sectionBody(report, "Latest Maintenance Result"),
              "Mode: Dry run\n"
              "Started: 2025-03-02T09:58:00Z\n"
              "Finished: 2025-03-02T09:58:01Z\n"
              "Result: Succeeded\n"
              "Measured reclaimed space: 0 B\n"
              "- npm cache: planned, 0 B reclaimed\n"
              "- pip cache: skipped, 0 B reclaimed");

    // Zero used percent is a measured value and prints 0%, unlike an empty one, which prints
    // Unknown; a scan without candidates still gets its count line.
    const std::string emptyScan = build(context(), ScanSnapshot{at("2025-03-02T09:59:00Z"), {}, 1, 0}, std::nullopt,
                                        home, at("2025-03-02T10:00:04Z"));
    EXPECT_EQ(sectionBody(emptyScan, "Current Scan"),
              "Scanned: 2025-03-02T09:59:00Z\nFree space: 1 byte\nDisk used: 0%\nVerified-safe candidates: 0");
}

TEST(DiagnosticReportBuilderTest, NamesAndVersionTextsAreNotSanitized) {
    DiagnosticReportContext named = context("", "");
    // Paths put into these fields come out unchanged, although the same paths in the feedback or
    // the log are shortened to ~.
    named.appVersion = "/home/al";
    named.appBuild = "Local";
    named.scheduleDescription = "/Users/bob";
    const ScanSnapshot snapshot{
        at("2025-03-02T09:59:00Z"), {candidate("x", "/home/al/x", SafetyLevel::safe, 1, "/Users/bob is busy")}, 1, 1};
    const std::string report = build(named, snapshot, std::nullopt, home, at("2025-03-02T10:00:04Z"));
    EXPECT_NE(report.find(applicationSection("/home/al (Local)")), std::string::npos) << report;
    EXPECT_NE(report.find("\nSchedule: /Users/bob\n"), std::string::npos);
    EXPECT_NE(report.find("\n- /home/al/x: not selected, blocked: /Users/bob is busy, 1 byte\n"), std::string::npos);
    // The log summary is the last section, and the added blank line gives sectionBody an end to
    // find, so the report's own final line break stays out of the body.
    EXPECT_EQ(sectionBody(report + "\n\n", "Recent Maintenance Log Summary"), noEvents);
}

// Two steps work together: the given home folder becomes ~, and a folder name directly under
// /Users or /home becomes ~ together with its parent, whoever it belongs to. A name runs to the
// next slash or white space, so "at /home/al." loses its full stop with the name. An empty name,
// as in /Users//bob, changes nothing.
TEST(DiagnosticReportBuilderTest, SanitizeShortensTheHomeFolderAndUsersFolderComponents) {
    struct Case {
        std::filesystem::path home;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"/home/al", "see /home/al/Library/Logs and /home/al", "see ~/Library/Logs and ~"},
        {"/home/al/", "/home/al\t/home/al\n", "~\t~\n"},
        {"/home/x/../al", "/home/al/a", "~/a"},
        // Another user's folder, on this system or quoted from a Mac.
        {"/home/al", "/Users/bob/Documents/x /home/carol", "~/Documents/x ~"},
        {"/home/al", "/Users/ bob", "/Users/ bob"},
        {"/home/al", "/Users//bob", "/Users//bob"},
        // A home path that is the start of a longer name is left to the
        // users-folder step, which shortens the whole component.
        {"/home/al", "/home/alice/notes /home/al/notes", "~/notes ~/notes"},
        {"/home/al", "at /home/al.", "at ~"},
        {"/Users/al", "/Users/alice/x /Users/al", "~/x ~"},
        // A home folder outside the users folders is replaced wherever it occurs.
        {"/srv/homes/al", "/srv/homes/al/x /srv/homes/alice", "~/x ~ice"},
        {"/srv/homes/al", "/home/al", "~"},
        // Case-sensitive, and a root home folder is not replaced.
        {"/home/al", "/HOME/AL/x", "/HOME/AL/x"},
        {"/", "/etc/hosts", "/etc/hosts"},
        {"/home/al", "caf\xC3\xA9 /home/d\xC3\xA9j\xC3\xA0 \xE2\x80\x94 ok", "caf\xC3\xA9 ~ \xE2\x80\x94 ok"},
        {"/home/al", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(sanitize(c.text, c.home), c.expected) << c.home << " | " << c.text;
}

std::string logLines(int count, const char* message) {
    std::string log;
    for (int index = 1; index <= count; ++index)
        log += "[2025-03-02T10:00:00Z] " + std::string(message) + " " + std::to_string(index) + "\n";
    return log;
}

// A line is kept when a status word in capitals follows its "] ", or when it holds a marker such
// as "Maintenance started". Kept lines are joined by line breaks with none at the end, and when no
// line is left the noEvents sentence stands in.
TEST(DiagnosticReportBuilderTest, SummarizeLogKeepsTheLastEventLines) {
    struct Case {
        std::string log;
        // A limit below one counts as one: of sixty lines, both 0 and -3 keep number 60.
        std::int64_t maximumLines;
        std::string expected;
    };
    const std::string sixty = logLines(60, "PLANNED: x —");
    const std::string lastFifty = logLines(60, "PLANNED: x —").substr(logLines(10, "PLANNED: x —").size());
    const Case cases[] = {
        {sixty, 50, lastFifty.substr(0, lastFifty.size() - 1)},
        {sixty, 0, "[2025-03-02T10:00:00Z] PLANNED: x — 60"},
        {sixty, -3, "[2025-03-02T10:00:00Z] PLANNED: x — 60"},
        {logLines(2, "FAILED: x —"), 50, "[2025-03-02T10:00:00Z] FAILED: x — 1\n[2025-03-02T10:00:00Z] FAILED: x — 2"},
        // Registration and threshold lines alone give the fixed sentence.
        {"[2025-03-02T10:00:00Z] Registered weekly maintenance.\n"
         "[2025-03-02T10:00:01Z] Skipped: free space above the threshold.\n",
         50, noEvents},
        {"", 50, noEvents},
        {"No maintenance runs yet.", 50, noEvents},
        // A message that merely contains a marker stays; continuation lines,
        // file lines and lower-case statuses go.
        {"[t] Note: Maintenance started late\n"
         "[t] FAILED: npm cache — 2 items failed:\n"
         "/home/al/.npm/a: Permission denied\n"
         "  PARTIAL: not at the start\n"
         "[t] skipped: lower case\n"
         "] CLEANED: a tail cut inside its time stamp\n",
         50,
         "[t] Note: Maintenance started late\n[t] FAILED: npm cache — 2 items failed:\n"
         "] CLEANED: a tail cut inside its time stamp"},
        // Every kind of line break splits; empty lines vanish.
        {"[a] CLEANED: 1\r\n\r\n[b] CLEANED: 2\r[c] CLEANED: 3\v[d] CLEANED: 4\f[e] CLEANED: 5"
         "\xC2\x85[f] CLEANED: 6\xE2\x80\xA8[g] CLEANED: 7\xE2\x80\xA9[h] SKIPPED: 8\n\n",
         50,
         "[a] CLEANED: 1\n[b] CLEANED: 2\n[c] CLEANED: 3\n[d] CLEANED: 4\n[e] CLEANED: 5\n[f] CLEANED: 6\n"
         "[g] CLEANED: 7\n[h] SKIPPED: 8"},
        // Paths are shortened before lines are picked.
        {"[t] SKIPPED: /home/al/.npm and /Users/bob/.npm\n", 50, "[t] SKIPPED: ~/.npm and ~/.npm"},
    };
    for (const Case& c : cases) EXPECT_EQ(summarizeLog(c.log, home, c.maximumLines), c.expected) << c.log;
}

}  // namespace
}  // namespace dustlark
