// Which candidates the user may select for a cleanup, which of a reviewed
// selection survive a new scan, and whether a selection is exactly the set
// that was dry-run. Identifiers compare by canonical equivalence
// (core/canonical_text.h). Pure functions; none fails.
#pragma once

#include "core/records/models.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace dustlark::CleanupSelectionSafety {

// The identifiers of the candidates that are safe and carry no blocked
// reason, as the candidates spell them.
std::set<std::string> selectableIDs(const std::vector<CleanupCandidate>& candidates);

// The planned identifiers that are still selectable among the candidates of
// a new scan; never an identifier that was not planned.
std::set<std::string> preservedIDs(const std::set<std::string>& planned,
                                   const std::vector<CleanupCandidate>& availableCandidates);

// False when nothing was planned (absent or empty); otherwise whether the
// identifiers of the current candidates are exactly the planned ones.
bool isExactMatch(const std::optional<std::set<std::string>>& planned,
                  const std::vector<CleanupCandidate>& currentCandidates);

}  // namespace dustlark::CleanupSelectionSafety
