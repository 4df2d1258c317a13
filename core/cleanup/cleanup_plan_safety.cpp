/*
 * Decides whether two dry runs plan the same by reducing every entry to a fingerprint and
 * comparing the sorted lists. Reviewed entries have the user's exclusions taken out first, while
 * verified entries are taken as they stand, because their run already left those files out. Texts
 * pass through canonicalText before they are matched, sorted or compared.
 */
#include "core/cleanup/cleanup_plan_safety.h"

#include "core/records/byte_counts.h"
#include "core/records/canonical_text.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace dustlark::CleanupPlanSafety {

namespace {

// Equality is defaulted here and in PlanFingerprint, so a field added to either one becomes part
// of the comparison.
struct DetailFingerprint {
    std::string path;
    std::int64_t bytes;
    std::optional<Date> modifiedAt;

    bool operator==(const DetailFingerprint&) const = default;
};

struct PlanFingerprint {
    std::string candidateID;
    std::string status;
    std::string location;
    std::string plannedAction;
    std::optional<std::int64_t> estimatedBytes;
    std::optional<std::int64_t> fileCount;
    std::vector<DetailFingerprint> details;
    bool detailsTruncated;
    bool supportsItemExclusions;
    std::vector<std::string> protectedPaths;

    bool operator==(const PlanFingerprint&) const = default;
};

// `exclusions` holds canonical texts; it is empty when the entry is not
// normalised.
PlanFingerprint fingerprint(const MaintenanceEntry& entry, const std::set<std::string>& exclusions, bool normalise) {
    const bool excluding = normalise && !exclusions.empty();

    std::int64_t excludedBytes = 0;
    std::int64_t excludedCount = 0;
    std::vector<DetailFingerprint> kept;
    for (const auto& detail : entry.details) {
        std::string path = canonicalText(detail.path);
        // Only listed files can be subtracted. With files of 100, 200 and 300 bytes and the second
        // excluded, an estimate of 600 becomes 400 and a count of 3 becomes 2.
        if (excluding && exclusions.contains(path)) {
            excludedBytes = cappedSum(excludedBytes, detail.bytes);
            excludedCount = cappedSum(excludedCount, 1);
            continue;
        }
        kept.push_back(DetailFingerprint{std::move(path), detail.bytes, detail.modifiedAt});
    }

    PlanFingerprint result{
        .candidateID = canonicalText(entry.candidateID),
        .status = std::string(textForm(entry.status)),
        .location = canonicalText(entry.location),
        .plannedAction = canonicalText(entry.plannedAction),
        .estimatedBytes = std::nullopt,
        .fileCount = std::nullopt,
        .details = {},
        .detailsTruncated = entry.detailsTruncated,
        .supportsItemExclusions = entry.supportsItemExclusions,
        .protectedPaths = {},
    };

    // A list that was cut short may hold different files in each run, so it stays out of the
    // fingerprint; the flag, the size and the count still have to agree.
    if (!entry.detailsTruncated) {
        // Details compare by position, so sorting by path makes the order in which files were
        // found irrelevant.
        std::stable_sort(kept.begin(), kept.end(),
                         [](const DetailFingerprint& a, const DetailFingerprint& b) { return a.path < b.path; });
        result.details = std::move(kept);
    }
    // An absent estimate stays absent and does not equal 0; the same holds for the file count.
    if (entry.estimatedBytes)
        result.estimatedBytes = std::max<std::int64_t>(0, cappedDifference(*entry.estimatedBytes, excludedBytes));
    if (entry.fileCount)
        result.fileCount = std::max<std::int64_t>(0, cappedDifference(*entry.fileCount, excludedCount));

    // A reviewed entry takes the current exclusions in place of the protected paths it recorded
    // itself, even when there are none. A verified entry must show those same paths as its own.
    if (normalise) {
        result.protectedPaths.assign(exclusions.begin(), exclusions.end());  // already sorted
    } else {
        for (const auto& path : entry.protectedPaths) result.protectedPaths.push_back(canonicalText(path));
        std::sort(result.protectedPaths.begin(), result.protectedPaths.end());
    }
    return result;
}

// Entries also compare by position, so both lists need this order first; entries with equal
// identifiers keep their report order.
void sortByCandidate(std::vector<PlanFingerprint>& fingerprints) {
    std::stable_sort(fingerprints.begin(), fingerprints.end(),
                     [](const PlanFingerprint& a, const PlanFingerprint& b) { return a.candidateID < b.candidateID; });
}

}  // namespace

bool isEquivalent(const MaintenanceReport& expected, const MaintenanceReport& current,
                  const std::map<std::string, std::set<std::string>>& excludedPathsByCandidate) {
    if (!expected.dryRun || !current.dryRun) return false;

    // The exclusions keyed and spelled canonically; two spellings of one
    // identifier share their paths.
    std::map<std::string, std::set<std::string>> exclusionsByCandidate;
    for (const auto& [candidateID, paths] : excludedPathsByCandidate) {
        // Exclusions under an identifier that no reviewed entry has are collected here but never
        // looked up.
        auto& canonicalPaths = exclusionsByCandidate[canonicalText(candidateID)];
        for (const auto& path : paths) canonicalPaths.insert(canonicalText(path));
    }
    const std::set<std::string> noExclusions;

    std::vector<PlanFingerprint> reviewed;
    reviewed.reserve(expected.entries.size());
    for (const auto& entry : expected.entries) {
        auto found = exclusionsByCandidate.find(canonicalText(entry.candidateID));
        reviewed.push_back(
            fingerprint(entry, found == exclusionsByCandidate.end() ? noExclusions : found->second, true));
    }

    std::vector<PlanFingerprint> verified;
    verified.reserve(current.entries.size());
    for (const auto& entry : current.entries) verified.push_back(fingerprint(entry, noExclusions, false));

    sortByCandidate(reviewed);
    sortByCandidate(verified);
    // Lists of different length are unequal, so a candidate that was added, dropped or repeated in
    // one run fails the check. Two dry runs without entries are equal.
    return reviewed == verified;
}

}  // namespace dustlark::CleanupPlanSafety
