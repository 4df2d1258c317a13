/*
 * Turns a candidate into a CandidatePlan according to the kind of its action. Folder deletions,
 * and npm or python3 commands with a measurement folder, are walked by a preview whose figures
 * fromPreview copies into the plan. Other commands and candidates without an action carry the
 * estimate they came with. The sentence builders at the end also serve callers that hold only an
 * action or a command.
 */
#include "core/cleanup/cleanup_plan.h"

#include "core/developer_rules/developer_child_rule.h"
#include "core/paths/path_components.h"

#include <chrono>
#include <optional>
#include <vector>

namespace dustlark::CleanupPlanning {

namespace {

constexpr const char* kRemoveDirectoryText =
    "Delete the re-creatable cache files inside this directory while preserving the cache folder.";
constexpr const char* kDeveloperChildText =
    "Delete this folder, including links inside it (links are removed, never followed).";
constexpr const char* kNoActionText = "No cleanup action is defined.";

std::string agedFilesText(std::int64_t days) {
    return "Delete only regular cache files last modified more than " + std::to_string(days) + " days ago.";
}

// The present moment minus `days` whole days, held within the clock's range.
Date cutoffBefore(Date now, std::int64_t days) {
    using namespace std::chrono;
    // Whole days that fit into the clock's range; checking against this first keeps both the
    // multiplication by 86400 and the cast below from overflowing. A 64-bit nanosecond clock
    // reaches 9223372036 seconds, which gives 106751 days.
    const std::int64_t secondsLimit = duration_cast<seconds>(Date::duration::max()).count();
    const std::int64_t dayLimit = secondsLimit / 86400;
    if (days > dayLimit) return Date::min();
    // A negative age puts the cutoff in the future, so it is held at the latest moment instead.
    if (days < -dayLimit) return Date::max();
    const auto span = duration_cast<Date::duration>(seconds(days * 86400));
    const auto since = now.time_since_epoch();
    // Subtracting could still leave the range although the span fits it. The test is rearranged so
    // that it adds the span to the limit, which cannot overflow, rather than trying the
    // subtraction itself.
    if (span > Date::duration::zero() && since < Date::duration::min() + span) return Date::min();
    if (span < Date::duration::zero() && since > Date::duration::max() + span) return Date::max();
    return now - span;
}

// Fills only what the walk found; callers set the protected paths and the exclusion flag
// themselves, because these depend on the action.
CandidatePlan fromPreview(std::string location, std::string action, FilePreview preview) {
    CandidatePlan plan;
    plan.location = std::move(location);
    plan.action = std::move(action);
    plan.estimatedBytes = preview.bytes;
    plan.fileCount = preview.count;
    plan.details = std::move(preview.details);
    plan.detailsTruncated = preview.truncated;
    plan.walkError = preview.walkError;
    return plan;
}

}  // namespace

CandidatePlan detailedPlan(const SafetyPolicy& policy, const CleanupCandidate& candidate,
                           const std::set<std::string>& excluding) {
    // A set is already in ascending order.
    const std::vector<std::string> protectedSorted(excluding.begin(), excluding.end());

    if (const auto* aged = candidate.action.asRemoveFilesOlderThan()) {
        // The cutoff follows the clock at each call, so a file can become old enough between two
        // plans of the same candidate.
        const Date cutoff = cutoffBefore(std::chrono::system_clock::now(), aged->days);
        CandidatePlan plan =
            fromPreview(aged->directory.native(), agedFilesText(aged->days),
                        previewFiles(policy, aged->directory, cutoff, excluding, FilePreview::Purpose::deletion));
        plan.supportsItemExclusions = true;
        plan.protectedPaths = protectedSorted;
        return plan;
    }

    if (const auto* remove = candidate.action.asRemoveDirectory()) {
        // The identifier decides here, not the path. Such a folder goes as a whole, so the
        // exclusions are neither passed to the preview nor recorded in the plan.
        if (DeveloperChildRule::fromCandidateID(candidate.id)) {
            return fromPreview(remove->directory.native(), kDeveloperChildText,
                               previewDeveloperChild(policy, remove->directory));
        }
        CandidatePlan plan = fromPreview(
            remove->directory.native(), kRemoveDirectoryText,
            previewFiles(policy, remove->directory, std::nullopt, excluding, FilePreview::Purpose::deletion));
        plan.supportsItemExclusions = true;
        plan.protectedPaths = protectedSorted;
        return plan;
    }

    if (const auto* run = candidate.action.asRunCommand()) {
        const std::string tool = lastPathComponent(run->command.executable);
        // Without a measurement folder these two tools fall through to the general command plan
        // below.
        if ((tool == "npm" || tool == "python3") && candidate.measurementURL) {
            // The walk only measures the folder: it gets no exclusions because the tool itself
            // chooses what to clear. The protected paths are still recorded, since plan comparison
            // looks at them.
            CandidatePlan plan = fromPreview(
                candidate.measurementURL->native(), commandDescription(run->command),
                previewFiles(policy, *candidate.measurementURL, std::nullopt, {}, FilePreview::Purpose::measurement));
            plan.protectedPaths = protectedSorted;
            return plan;
        }
        CandidatePlan plan;
        plan.location = candidate.location;
        plan.action = commandDescription(run->command);
        // Nothing is walked here, so the size is the candidate's own estimate and no file count is
        // set.
        plan.estimatedBytes = candidate.estimatedBytes;
        plan.toolSelectsItems = true;
        plan.protectedPaths = protectedSorted;
        return plan;
    }

    CandidatePlan plan;
    plan.location = candidate.location;
    plan.action = kNoActionText;
    plan.estimatedBytes = candidate.estimatedBytes;
    return plan;
}

// Sees only the action and not the candidate's identifier, so a developer folder gets the general
// directory sentence here, unlike in detailedPlan.
std::string actionDescription(const CleanupAction& action) {
    if (action.asRemoveDirectory()) return kRemoveDirectoryText;
    if (const auto* aged = action.asRemoveFilesOlderThan()) return agedFilesText(aged->days);
    if (const auto* run = action.asRunCommand()) return commandDescription(run->command);
    return kNoActionText;
}

std::string commandDescription(const CommandSpec& command) {
    // The whole file name must match: "/usr/bin/npm" gives "npm", while a name such as
    // "python3.11" ends in the general sentence.
    const std::string tool = lastPathComponent(command.executable);
    if (tool == "npm") return "Ask npm to clear its re-downloadable content cache.";
    if (tool == "python3") return "Ask pip to purge its download and wheel cache.";
    if (tool == "pnpm") {
        return "Ask pnpm to prune packages it determines are no longer referenced by projects; project files are "
               "not changed.";
    }
    if (tool == "docker") {
        return "Ask Docker to prune only reclaimable build cache; images, containers, and volumes are excluded.";
    }
    // Arguments are joined by single spaces without quoting, so the text is for reading and cannot
    // be split back into the command.
    std::string text = "Run the verified cleanup command: " + command.executable.native();
    for (const std::string& argument : command.arguments) {
        text += ' ';
        text += argument;
    }
    return text;
}

}  // namespace dustlark::CleanupPlanning
