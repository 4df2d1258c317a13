/*
 * Builds a plain-text report from values handed in by the caller. `build` makes the section
 * strings one by one and joins them; each section function writes its own title, and those with
 * optional input write a fixed sentence when it is absent. The written feedback and the log pass
 * through `sanitize`, which runs two replacements whose order matters. `summarizeLog` sanitises
 * the whole log first, then splits, filters and cuts it, so the kept lines are already shortened.
 */
#include "core/diagnostics/diagnostic_report_builder.h"

#include "core/paths/path_forms.h"
#include "core/platform/build_architecture.h"
#include "core/platform/operating_system_version.h"
#include "core/records/byte_formatting.h"
#include "core/records/iso8601_date_text.h"
#include "core/records/name_order.h"
#include "core/records/white_space.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace dustlark::DiagnosticReportBuilder {
namespace {

// A users-folder path component: the users folder of a Mac or of this system
// followed by one name.
constexpr const char* usersFolderPattern = R"(/(?:Users|home)/[^/\s]+)";

// Compared as plain substrings, case included, so they must match the log's wording exactly. The
// leading "] " ties a state word to a closing bracket just before it; the word alone elsewhere in
// a message does not count.
constexpr std::array<std::string_view, 7> logEventMarkers{
    "Maintenance started", "Maintenance finished", "] PLANNED:", "] CLEANED:", "] PARTIAL:", "] SKIPPED:", "] FAILED:",
};

// True for "/" and white space, which end a path component for the
// users-folder pattern; a byte that is not well-formed UTF-8 does not.
bool endsComponent(UChar32 character) {
    // `U8_NEXT` reports ill-formed bytes as a negative value, which must be ruled out before the
    // cast to an unsigned character type.
    return character == '/' || (character >= 0 && isWhiteSpaceOrLineBreak(static_cast<char32_t>(character)));
}

// True when the text at `offset` goes on with the same path component.
bool continuesComponent(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return false;
    const auto* units = reinterpret_cast<const std::uint8_t*>(text.data() + offset);
    // Four bytes are the longest UTF-8 sequence, enough to decode the one character that matters.
    const auto available = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - offset, 4));
    std::int32_t index = 0;
    UChar32 character;
    U8_NEXT(units, index, available, character);
    return !endsComponent(character);
}

// True when the path is a users folder followed by exactly one name.
bool isUsersFolderComponent(std::string_view path) {
    for (std::string_view folder : {std::string_view("/Users/"), std::string_view("/home/")}) {
        // A bare "/Users/" has no name after it and does not count.
        if (!path.starts_with(folder) || path.size() == folder.size()) continue;
        const std::string_view name = path.substr(folder.size());
        const auto* units = reinterpret_cast<const std::uint8_t*>(name.data());
        const auto length = static_cast<std::int32_t>(name.size());
        bool oneName = true;
        for (std::int32_t index = 0; index < length && oneName;) {
            UChar32 character;
            U8_NEXT(units, index, length, character);
            // A "/" or white space ends the search: "/Users/al" qualifies, "/Users/al/work" does
            // not.
            oneName = !endsComponent(character);
        }
        if (oneName) return true;
    }
    return false;
}

// Copies the text from left to right, with `copied` marking the end of what is already dealt with.
// For home "/Users/al", "/Users/al/x" becomes "~/x", while "/Users/alice" is left whole for
// `replacingUsersFolders`.
std::string replacingHomePath(std::string_view text, const std::string& home) {
    // An empty home would match at every position, and "/" would turn each slash into "~".
    if (!home.starts_with('/') || home == "/") return std::string(text);
    // Only homes of the users-folder form can leave longer names to the second step. For a home
    // such as "/srv/al" that step has no match, so every occurrence is replaced here.
    const bool leaveLongerNames = isUsersFolderComponent(home);
    std::string result;
    result.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t found = text.find(home); found != std::string_view::npos; found = text.find(home, found)) {
        const std::size_t end = found + home.size();
        if (leaveLongerNames && continuesComponent(text, end)) {
            // `copied` stays where it is, so the skipped occurrence is output with the next
            // stretch of text.
            ++found;
            continue;
        }
        result.append(text.substr(copied, found - copied));
        result += '~';
        copied = found = end;
    }
    result.append(text.substr(copied));
    return result;
}

// Each failure returns the text as it came in, so the report can still be built.
std::string replacingUsersFolders(std::string text) {
    // ICU strings hold their length in a 32-bit signed integer.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return text;
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(usersFolderPattern), 0, status));
    if (U_FAILURE(status) || !pattern) return text;
    // The matcher refers to this string instead of copying it, so it must outlive the matcher.
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    const std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher) return text;
    // Without a match the original bytes are returned, which avoids the round trip through UTF-16,
    // where ill-formed bytes would become U+FFFD.
    if (!matcher->find(status) || U_FAILURE(status)) return text;
    matcher->reset();
    // The match covers the folder and one name, so "/home/al/notes" becomes "~/notes".
    const icu::UnicodeString replaced = matcher->replaceAll(icu::UnicodeString(u"~"), status);
    if (U_FAILURE(status)) return text;
    std::string result;
    replaced.toUTF8String(result);
    return result;
}

// The length of the line break at `offset` in bytes, 0 when there is none:
// LF, VT, FF, CR, CR LF, NEL (U+0085), LS (U+2028), PS (U+2029).
std::size_t lineBreakLength(std::string_view text, std::size_t offset) {
    const auto byte = static_cast<unsigned char>(text[offset]);
    // CR LF counts as one break of two bytes. `offset` must lie inside the text.
    if (byte == '\r') return offset + 1 < text.size() && text[offset + 1] == '\n' ? 2 : 1;
    if (byte == '\n' || byte == '\v' || byte == '\f') return 1;
    const std::string_view rest = text.substr(offset);
    if (rest.starts_with("\xC2\x85")) return 2;
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;
    return 0;
}

// The views point into `text`, which must outlive them. Breaks in a row give no lines: "a\r\n\nb"
// yields "a" and "b".
std::vector<std::string_view> nonEmptyLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t offset = 0; offset < text.size();) {
        const std::size_t length = lineBreakLength(text, offset);
        if (length == 0) {
            ++offset;
            continue;
        }
        if (offset > start) lines.push_back(text.substr(start, offset - start));
        offset += length;
        start = offset;
    }
    // The last line may lack a closing break.
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

bool isLogEvent(std::string_view line) {
    return std::any_of(logEventMarkers.begin(), logEventMarkers.end(),
                       [line](std::string_view marker) { return line.find(marker) != std::string_view::npos; });
}

std::string joined(const std::vector<std::string>& lines, std::string_view separator) {
    std::string result;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (index > 0) result += separator;
        result += lines[index];
    }
    return result;
}

// The privacy note is fixed text, so a change to what the other sections print has to be checked
// against its wording.
std::string headerSection(Date generatedAt) {
    return "Dustlark Feedback & Diagnostic Report\nGenerated: " + ISO8601DateText::string(generatedAt) +
           "\n\nPrivacy\nThis report contains diagnostic metadata and summaries only. It does not include cache "
           "contents, file contents, routine per-file cache paths, credentials, project data, or locations marked "
           "Never clean. Home-folder paths in retained warnings and errors are shortened to ~.";
}

std::string feedbackSection(const std::string& feedback, const std::filesystem::path& home) {
    // Trimming comes first so that feedback of nothing but white space counts as none.
    const std::string trimmed = trimmingWhiteSpaceAndLineBreaks(feedback);
    return "User Feedback\n" +
           (trimmed.empty() ? std::string("No written feedback was provided.") : sanitize(trimmed, home));
}

std::string applicationSection(const DiagnosticReportContext& context) {
    return "Application\nVersion: " + context.appVersion + " (" + context.appBuild +
           ")\nmacOS: " + OperatingSystemVersion::text() + "\nArchitecture: " + std::string(buildArchitectureText());
}

std::string settingsSection(const DiagnosticReportContext& context) {
    return std::string("Maintenance Settings\nWeekly maintenance: ") + (context.scheduleEnabled ? "Enabled" : "Off") +
           "\nSchedule: " + context.scheduleDescription + "\nThresholds: below " +
           std::to_string(context.minimumFreeGiB) + " GiB free OR at least " +
           std::to_string(context.maximumUsedPercent) + "% used";
}

std::string scanSection(const std::optional<ScanSnapshot>& snapshot, const std::set<std::string>& selected) {
    if (!snapshot) return "Current Scan\nNo scan is available yet.";
    // Pointers into the snapshot avoid copying candidates; they hold because the snapshot is not
    // changed while the section is built.
    std::vector<const CleanupCandidate*> safe;
    for (const CleanupCandidate& candidate : snapshot->candidates)
        if (candidate.safety == SafetyLevel::safe) safe.push_back(&candidate);
    const CaseInsensitiveNameOrder names;
    // The stable sort keeps the snapshot's order among candidates whose names compare as equal.
    std::stable_sort(safe.begin(), safe.end(), [&names](const CleanupCandidate* left, const CleanupCandidate* right) {
        return names.before(left->name, right->name);
    });

    std::vector<std::string> lines{
        "Current Scan",
        "Scanned: " + ISO8601DateText::string(snapshot->date),
        "Free space: " + ByteFormatting::string(snapshot->freeBytes),
        "Disk used: " + (snapshot->usedPercent ? std::to_string(*snapshot->usedPercent) + "%" : "Unknown"),
        "Verified-safe candidates: " + std::to_string(safe.size()),
    };
    for (const CleanupCandidate* candidate : safe) {
        // Selection and availability are looked up separately, so a row may read "selected,
        // blocked: …".
        const std::string selection = selected.contains(candidate->id) ? "selected" : "not selected";
        const std::string availability =
            candidate->blockedReason ? "blocked: " + *candidate->blockedReason : "available";
        lines.push_back("- " + candidate->name + ": " + selection + ", " + availability + ", " +
                        ByteFormatting::string(candidate->estimatedBytes));
    }
    return joined(lines, "\n");
}

std::string resultSection(const std::optional<MaintenanceReport>& report) {
    if (!report) return "Latest Maintenance Result\nNo dry run or cleanup has been performed in this app session.";
    std::vector<std::string> lines{
        "Latest Maintenance Result",
        std::string("Mode: ") + (report->dryRun ? "Dry run" : "Cleanup"),
        "Started: " + ISO8601DateText::string(report->startedAt),
        "Finished: " + ISO8601DateText::string(report->finishedAt),
        std::string("Result: ") + (report->succeeded() ? "Succeeded" : "Completed with warnings"),
        "Measured reclaimed space: " + ByteFormatting::string(report->filesystemDeltaBytes),
    };
    // The rows print each entry's own byte count, the summary above a separate field; nothing here
    // makes them add up.
    for (const MaintenanceEntry& entry : report->entries) {
        lines.push_back("- " + entry.name + ": " + std::string(textForm(entry.status)) + ", " +
                        ByteFormatting::string(entry.reclaimedBytes) + " reclaimed");
    }
    return joined(lines, "\n");
}

std::string logSection(const std::optional<std::string>& recentLog, const std::filesystem::path& home) {
    // An absent log and a log without events read differently: the first gets the sentence here,
    // the second the one from `summarizeLog`.
    return "Recent Maintenance Log Summary\n" +
           (recentLog ? summarizeLog(*recentLog, home, 50) : std::string("Not included by the user."));
}

}  // namespace

std::string sanitize(std::string_view text, const std::filesystem::path& home) {
    // The home path must go first. With home "/Users/al/sub", "/Users/al/sub/x" becomes "~/x"; the
    // general pattern run first would leave "~/sub/x".
    return replacingUsersFolders(replacingHomePath(text, literalPath(home)));
}

std::string summarizeLog(std::string_view log, const std::filesystem::path& home, std::int64_t maximumLines) {
    // Kept in a named variable because the line views below point into it.
    const std::string sanitized = sanitize(log, home);
    std::vector<std::string> kept;
    for (std::string_view line : nonEmptyLines(sanitized))
        if (isLogEvent(line)) kept.emplace_back(line);
    // Besides giving the fixed sentence, this return guards the clamp below, whose upper bound may
    // not be less than 1.
    if (kept.empty()) return "No candidate-level events were available in the recent log.";
    // With 120 kept lines, a limit of 50 gives 50 and a limit of 0 or less gives 1; with 3 kept
    // lines, 50 gives 3.
    const auto keep =
        static_cast<std::size_t>(std::clamp<std::int64_t>(maximumLines, 1, static_cast<std::int64_t>(kept.size())));
    // Lines are dropped from the front, so the last ones in the log remain: 50 of 120 drops the
    // first 70.
    kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(keep));
    return joined(kept, "\n");
}

std::string build(const DiagnosticReportContext& context, const std::optional<ScanSnapshot>& snapshot,
                  const std::optional<MaintenanceReport>& latestReport, const std::filesystem::path& home,
                  Date generatedAt) {
    // The order of this list is the order of the report.
    const std::vector<std::string> sections{
        headerSection(generatedAt),
        feedbackSection(context.feedback, home),
        applicationSection(context),
        settingsSection(context),
        scanSection(snapshot, context.selectedCandidateIDs),
        resultSection(latestReport),
        logSection(context.recentLog, home),
    };
    return joined(sections, "\n\n") + "\n";
}

}  // namespace dustlark::DiagnosticReportBuilder
