/*
 * Turns a list of cleanup candidates into one report, with an entry for each candidate in the
 * order given. A candidate first passes its checks, then gets a plan, and only a real run goes on
 * to delete files or start a tool. A dry run stops at the plan, so its candidates can be worked on
 * side by side. A refusal or a tool's failure becomes an entry with its own message, and the run
 * goes on to the next candidate. Entries are logged from the calling thread, in candidate order.
 */
#include "core/cleanup/cleanup_engine.h"

#include "core/cleanup/cache_deletion.h"
#include "core/cleanup/cleanup_command.h"
#include "core/developer_rules/developer_cache_rules.h"
#include "core/developer_rules/developer_child_rule.h"
#include "core/maintenance/maintenance_log.h"
#include "core/paths/path_components.h"
#include "core/platform/work_sharing.h"
#include "core/records/byte_counts.h"
#include "core/records/byte_formatting.h"
#include "core/safety/app_activity.h"
#include "core/scanning/human_byte_parser.h"
#include "core/scanning/system_facts.h"

#include <exception>
#include <optional>
#include <utility>

namespace dustlark {

namespace {

// "" for exactly one, "s" otherwise.
const char* pluralSuffix(std::int64_t count) { return count == 1 ? "" : "s"; }

// An entry that ends before a plan is made.
MaintenanceEntry entryWithoutPlan(const CleanupCandidate& candidate, MaintenanceEntryStatus status,
                                  std::string message) {
    // Location and estimate come from the candidate itself, as there is no plan to take them from.
    // The file count stays absent rather than 0, which makes logEntry print an estimate line
    // instead of a count.
    return MaintenanceEntry(candidate.id, candidate.name, status, std::move(message), 0, candidate.location,
                            CleanupPlanning::actionDescription(candidate.action), candidate.estimatedBytes,
                            std::nullopt, {}, false, false, {});
}

// Size, count and file list are the plan's, after a real run too, so they tell what was expected;
// only the message, the status and `reclaimedBytes` tell what happened.
MaintenanceEntry entryWithPlan(const CleanupCandidate& candidate, MaintenanceEntryStatus status, std::string message,
                               std::int64_t reclaimedBytes, const CandidatePlan& plan) {
    return MaintenanceEntry(candidate.id, candidate.name, status, std::move(message), reclaimedBytes, plan.location,
                            plan.action, plan.estimatedBytes, plan.fileCount, plan.details, plan.detailsTruncated,
                            plan.supportsItemExclusions, plan.protectedPaths);
}

std::string dryRunMessage(const CandidatePlan& plan) {
    // The test is whether a count exists, not whether it is positive: a plan that counted nothing
    // reads "Would remove 0 file(s)", while a plan without a count falls through to the action
    // sentence.
    if (plan.fileCount) {
        return "Would remove " + std::to_string(*plan.fileCount) + " file(s) totaling about " +
               ByteFormatting::string(plan.estimatedBytes) + ". No files changed.";
    }
    std::string message =
        plan.action + " Estimated reclaimable space: " + ByteFormatting::string(plan.estimatedBytes) + ".";
    if (plan.toolSelectsItems) message += " The utility determines the exact unused records when cleanup runs.";
    return message + " No files changed.";
}

}  // namespace

// An option left empty falls back to the live source: the system's process table, its clock or its
// list of running applications.
CleanupEngine::CleanupEngine(SafetyPolicy policy, CleanupEngineOptions options)
    : policy_(std::move(policy)),
      logEnabled_(options.logEnabled),
      processes_(options.processes ? std::move(options.processes) : std::make_shared<ProcfsProcessProvider>()),
      now_(options.now ? std::move(options.now) : [] { return std::chrono::system_clock::now(); }),
      applications_(options.applications ? std::move(options.applications)
                                         : std::make_shared<ProcfsRunningApplicationList>()) {}

MaintenanceReport CleanupEngine::run(
    const std::vector<CleanupCandidate>& candidates, bool dryRun,
    const std::map<std::string, std::set<std::string>>& excludedPathsByCandidate) const {
    const Date startedAt = std::chrono::system_clock::now();
    log("Maintenance started (dryRun=" + std::string(dryRun ? "true" : "false") +
        ", candidates=" + std::to_string(candidates.size()) + ").");

    // Static because the lambda below returns a reference: a temporary empty set would be gone
    // before process() reads it.
    static const std::set<std::string> noExcludedPaths;
    const auto excludedFor = [&](const CleanupCandidate& candidate) -> const std::set<std::string>& {
        const auto excluded = excludedPathsByCandidate.find(candidate.id);
        return excluded == excludedPathsByCandidate.end() ? noExcludedPaths : excluded->second;
    };
    // The re-check's clock is read in candidate order, on this thread.
    const auto recheckTime = [this](const CleanupCandidate& candidate) -> std::optional<Date> {
        // The same test as `isDeveloperChild` in process(). The two must stay alike, so that a
        // candidate that reaches the re-check there brings its time along.
        if (!candidate.action.asRemoveDirectory() || !DeveloperChildRule::fromCandidateID(candidate.id)) {
            return std::nullopt;
        }
        return now_();
    };

    std::vector<MaintenanceEntry> entries;
    entries.reserve(candidates.size());
    if (dryRun) {
        // Planning only reads, and each plan waits on the disk or the process
        // table: the candidates are planned side by side, then reported and
        // logged in their order.
        std::vector<std::optional<Date>> times;
        times.reserve(candidates.size());
        for (const CleanupCandidate& candidate : candidates) times.push_back(recheckTime(candidate));
        // One slot for each candidate, made before the work is shared out. A task writes only the
        // slot of its own index, so no two tasks touch the same element and the results keep the
        // candidates' order whichever finishes first.
        std::vector<std::optional<MaintenanceEntry>> planned(candidates.size());
        WorkSharing::forEachIndex(candidates.size(), [&](std::size_t index) {
            planned[index] = process(candidates[index], true, excludedFor(candidates[index]), times[index]);
        });
        for (std::optional<MaintenanceEntry>& entry : planned) {
            // Reads the slot without a test, which relies on forEachIndex having finished every
            // index before it returned.
            entries.push_back(std::move(*entry));
            logEntry(entries.back());
        }
    } else {
        // Removals and tool commands run one at a time, in order.
        for (const CleanupCandidate& candidate : candidates) {
            entries.push_back(process(candidate, false, excludedFor(candidate), recheckTime(candidate)));
            logEntry(entries.back());
        }
    }

    std::int64_t total = 0;
    // A dry run reports a total of 0, in line with its entries, which carry 0 reclaimed bytes as
    // well.
    if (!dryRun) {
        for (const MaintenanceEntry& entry : entries) {
            total = cappedSum(total, entry.reclaimedBytes);
        }
    }
    log("Maintenance finished; measured reclaimed space " + ByteFormatting::string(total) + ".");

    return MaintenanceReport{startedAt, std::chrono::system_clock::now(), dryRun, std::move(entries), total};
}

// Steps run from check to plan to action, and any of them may end the candidate with an entry. No
// removal or tool command starts before the checks have passed and the plan is whole. "Skipped"
// means that an open app, the item's present state or a protected file stood in the way; "failed"
// means that the policy refused, the folder could not be counted or the work itself went wrong.
MaintenanceEntry CleanupEngine::process(const CleanupCandidate& candidate, bool dryRun,
                                        const std::set<std::string>& excludedPaths,
                                        std::optional<Date> recheckTime) const {
    // Comes before the policy check, so a candidate whose app is open is reported as skipped even
    // if the policy would refuse it too.
    if (candidate.requiresClosedApp && AppActivity::isRunning(*candidate.requiresClosedApp, *applications_)) {
        return entryWithoutPlan(candidate, MaintenanceEntryStatus::skipped,
                                "Skipped because " + capitalizedName(*candidate.requiresClosedApp) + " is open.");
    }
    if (const std::optional<SafetyError> refusal = policy_.validate(candidate)) {
        return entryWithoutPlan(candidate, MaintenanceEntryStatus::failed, refusal->description());
    }

    const auto* removeDirectory = candidate.action.asRemoveDirectory();
    // Both conditions count: the action removes a folder and the id is one the developer rules
    // recognise. Such an item is re-checked here and later removed whole, while other folders are
    // only emptied.
    const bool isDeveloperChild =
        removeDirectory != nullptr && DeveloperChildRule::fromCandidateID(candidate.id).has_value();
    if (isDeveloperChild) {
        // removeDeveloperChild takes no set of protected paths, so going on would delete those
        // files along with the folder.
        if (!excludedPaths.empty()) {
            return entryWithoutPlan(candidate, MaintenanceEntryStatus::skipped,
                                    "Skipped because this item is cleaned whole and cannot honor individual "
                                    "protected files. Unselect it instead.");
        }
        const std::optional<DeveloperCacheDecision> decision = DeveloperCacheRules::recheck(
            candidate.id, removeDirectory->directory, recheckTime.value_or(now_()), *processes_);
        // Only two verdicts can stop the item. Without a decision, or with one that is neither
        // blocked nor opt-in, it goes on to the plan.
        if (decision) {
            if (const auto* blocked = decision->asBlocked()) {
                return entryWithoutPlan(candidate, MaintenanceEntryStatus::skipped, "Skipped: " + blocked->text);
            }
            // An opt-in verdict stops only a candidate that was enabled by default, because that
            // default no longer fits what the re-check found. One that was already off by default
            // goes on.
            if (const auto* optIn = decision->asOptIn(); optIn != nullptr && candidate.defaultEnabled) {
                return entryWithoutPlan(candidate, MaintenanceEntryStatus::skipped,
                                        "Skipped because this item changed since the scan. " + optIn->text);
            }
        }
    }

    // Made for a real run too: its fields fill the entry, and its file count is what deletionEntry
    // holds the removals against.
    const CandidatePlan plan = CleanupPlanning::detailedPlan(policy_, candidate, excludedPaths);
    // What could not be counted whole is neither promised nor removed.
    if (plan.walkError != 0) {
        return entryWithoutPlan(candidate, MaintenanceEntryStatus::failed,
                                CacheDeletion::enumerationFailure(plan.location, plan.walkError));
    }
    // The last exit of a dry run. Everything below deletes files or starts a tool, so new steps
    // that change the disk belong after this line.
    if (dryRun) return entryWithPlan(candidate, MaintenanceEntryStatus::planned, dryRunMessage(plan), 0, plan);

    if (const auto* aged = candidate.action.asRemoveFilesOlderThan()) {
        // The age is measured from the moment of this call, since `now` is left at its default;
        // the candidate's re-check time plays no part.
        return deletionEntry(candidate,
                             CacheDeletion::removeAgedFiles(policy_, aged->directory, aged->days, excludedPaths), plan);
    }
    if (removeDirectory != nullptr) {
        const DeletionOutcome outcome =
            isDeveloperChild
                ? CacheDeletion::removeDeveloperChild(policy_, removeDirectory->directory)
                : CacheDeletion::removeDirectoryContents(policy_, removeDirectory->directory, excludedPaths);
        return deletionEntry(candidate, outcome, plan);
    }
    if (const auto* command = candidate.action.asRunCommand()) {
        return runCommand(candidate, command->command, plan, excludedPaths);
    }
    // Validation refuses a candidate without an action; this only keeps the
    // engine whole should that ever change.
    return entryWithoutPlan(candidate, MaintenanceEntryStatus::failed, SafetyError::noAction().description());
}

MaintenanceEntry CleanupEngine::runCommand(const CleanupCandidate& candidate, const CommandSpec& command,
                                           const CandidatePlan& plan,
                                           const std::set<std::string>& excludedPaths) const {
    if (!excludedPaths.empty()) {
        return entryWithPlan(candidate, MaintenanceEntryStatus::skipped,
                             "Skipped because this utility cannot honor individual protected files. Unselect the "
                             "entire cache instead.",
                             0, plan);
    }
    std::optional<std::int64_t> before;
    // Measured before the tool starts, as the old size cannot be learned afterwards.
    if (candidate.measurementURL) before = SystemFacts::directorySize(*candidate.measurementURL);

    std::string output;
    // A refused working folder, a tool that does not start and a non-zero exit status all arrive
    // here as exceptions. Catching them by their common base turns each into a failed entry with 0
    // bytes, so the remaining candidates still run.
    try {
        output = CleanupCommand::execute(command, policy_.home());
    } catch (const std::exception& error) {
        return entryWithPlan(candidate, MaintenanceEntryStatus::failed, error.what(), 0, plan);
    }

    std::int64_t reclaimed = 0;
    if (candidate.measurementURL) {
        // A folder that grew frees nothing; one that could not be measured
        // whole, before or after, is not said to have freed anything.
        const std::optional<std::int64_t> after =
            before ? SystemFacts::directorySize(*candidate.measurementURL) : std::nullopt;
        // For example, 900 bytes before and 250 after give 650, while 250 before and 900 after
        // leave 0, so the figure is never negative.
        if (before && after && *before > *after) reclaimed = *before - *after;
    } else if (lastPathComponent(command.executable) == "docker") {
        // Reached only without a folder to measure: the amount then comes from the tool's own
        // output, or is 0 when no size can be read there. Other tools without a measured folder
        // report 0.
        reclaimed = HumanByteParser::lastValue(output).value_or(0);
    }
    // Success of the command alone makes the entry cleaned, even when the reclaimed amount is 0.
    return entryWithPlan(candidate, MaintenanceEntryStatus::cleaned,
                         CleanupCommand::commandDisplayName(command) + " cleanup completed.", reclaimed, plan);
}

MaintenanceEntry CleanupEngine::deletionEntry(const CleanupCandidate& candidate, const DeletionOutcome& outcome,
                                              const CandidatePlan& plan) const {
    // Nothing was removed and nothing went on: the reason is the whole message.
    if (outcome.endedAtTheFolder && !outcome.failures.empty()) {
        // front() needs the non-empty test above. An outcome that ended at the folder without
        // giving a reason takes the general message below instead.
        return entryWithPlan(candidate, MaintenanceEntryStatus::failed, outcome.failures.front(), 0, plan);
    }
    const std::int64_t removed = outcome.removedCount;
    const auto failureCount = static_cast<std::int64_t>(outcome.failures.size());

    // The message grows in a fixed order: removed, protected, failures, discrepancy. With 12
    // removed, 1 protected and no failures it starts "Removed 12 files. Protected 1 item from this
    // cleanup."
    std::string message = "Removed " + std::to_string(removed) + " file" + pluralSuffix(removed) + ".";
    if (outcome.protectedCount > 0) {
        message += " Protected " + std::to_string(outcome.protectedCount) + " item" +
                   pluralSuffix(outcome.protectedCount) + " from this cleanup.";
    }
    if (failureCount > 0) {
        message += " Could not remove " + std::to_string(failureCount) + " item" + pluralSuffix(failureCount) +
                   "; the rest of the cleanup continued. ";
        // Lists at most three reasons, one per line, while the sentence before them gives the full
        // number: 5 failures read "Could not remove 5 items" followed by the first 3.
        for (std::size_t index = 0; index < outcome.failures.size() && index < 3; ++index) {
            if (index > 0) message += '\n';
            message += outcome.failures[index];
        }
    }
    if (const auto discrepancy = CleanupOutcomeAssessment::discrepancyMessage(plan.fileCount, removed)) {
        message += ' ';
        message += *discrepancy;
    }
    // The status is judged from the same planned and removed counts as the discrepancy sentence,
    // with the failures added, so a change to one of these figures reaches both.
    return entryWithPlan(candidate, CleanupOutcomeAssessment::status(plan.fileCount, removed, failureCount),
                         std::move(message), outcome.reclaimedBytes, plan);
}

void CleanupEngine::log(const std::string& line) const {
    if (logEnabled_) MaintenanceLog::append(line, policy_.home());
}

void CleanupEngine::logEntry(const MaintenanceEntry& entry) const {
    // Leaves before any line is built, so a disabled log costs no formatting of long file lists.
    if (!logEnabled_) return;
    std::vector<std::string> lines;
    // Five covers the status, location, action and size lines plus the possible note on a
    // shortened list; the rest is one line for each listed file and each protected path.
    lines.reserve(5 + entry.details.size() + entry.protectedPaths.size());
    lines.push_back(statusLine(entry));
    lines.push_back("  Location: " + entry.location);
    lines.push_back("  Planned action: " + entry.plannedAction);
    if (entry.fileCount) {
        lines.push_back("  Files: " + std::to_string(*entry.fileCount) +
                        "; estimated size: " + ByteFormatting::string(entry.estimatedBytes));
    } else {
        lines.push_back("  Estimated reclaimable size: " + ByteFormatting::string(entry.estimatedBytes));
    }
    for (const MaintenanceDetail& detail : entry.details) {
        lines.push_back("  File: " + ByteFormatting::string(detail.bytes) + " — " + detail.path);
    }
    // With 1,350 counted files and 200 listed, the line ends "200 largest of 1350 files."
    if (entry.fileCount && entry.detailsTruncated) {
        lines.push_back("  File list limited to the " + std::to_string(entry.details.size()) + " largest of " +
                        std::to_string(*entry.fileCount) + " files.");
    }
    for (const std::string& path : entry.protectedPaths) lines.push_back("  Protected for this cleanup: " + path);
    // The entry goes to the log in one write, so it stays whole.
    MaintenanceLog::appendEntry(lines, policy_.home());
}

}  // namespace dustlark
