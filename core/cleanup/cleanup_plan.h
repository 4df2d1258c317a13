// The plan of one candidate's cleanup, made just before the engine acts on it
// and in every dry run, and the sentences that describe cleanup actions.
#pragma once

#include "core/cleanup/candidate_plan.h"
#include "core/cleanup/file_preview.h"
#include "core/records/models.h"
#include "core/safety/safety_policy.h"

#include <set>
#include <string>

namespace dustlark::CleanupPlanning {

// The plan for the candidate with the paths the user protected for this
// cleanup. Folder deletions are previewed with the same safety rules the
// deletion applies; npm and pip commands preview the folder the tool cleans;
// other commands plan the candidate's estimate and leave the choice to the
// tool. Reads the disk, changes nothing.
CandidatePlan detailedPlan(const SafetyPolicy& policy, const CleanupCandidate& candidate,
                           const std::set<std::string>& excluding);

// The generic planned-action sentence of an action's kind.
std::string actionDescription(const CleanupAction& action);

// The sentence for a tool's cleanup command, by the executable's file name.
std::string commandDescription(const CommandSpec& command);

}  // namespace dustlark::CleanupPlanning
