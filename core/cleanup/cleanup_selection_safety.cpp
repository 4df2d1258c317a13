/*
 * Matches candidate identifiers by their canonical text but returns them in the spelling they came
 * in. The two filtering functions share one test of what may be selected, whereas isExactMatch
 * compares identifiers alone.
 */
#include "core/cleanup/cleanup_selection_safety.h"

#include "core/records/canonical_text.h"

namespace dustlark::CleanupSelectionSafety {

namespace {

bool isSelectable(const CleanupCandidate& candidate) {
    return candidate.safety == SafetyLevel::safe && !candidate.blockedReason.has_value();
}

}  // namespace

std::set<std::string> selectableIDs(const std::vector<CleanupCandidate>& candidates) {
    std::set<std::string> ids;
    std::set<std::string> canonicalIDs;
    for (const auto& candidate : candidates) {
        if (!isSelectable(candidate)) continue;
        // Two spellings of one identifier count once, in the first spelling.
        if (canonicalIDs.insert(canonicalText(candidate.id)).second) ids.insert(candidate.id);
    }
    return ids;
}

std::set<std::string> preservedIDs(const std::set<std::string>& planned,
                                   const std::vector<CleanupCandidate>& availableCandidates) {
    std::set<std::string> selectable;
    for (const auto& candidate : availableCandidates)
        if (isSelectable(candidate)) selectable.insert(canonicalText(candidate.id));

    std::set<std::string> preserved;
    // The planned spelling is kept, so the result is a subset of the planned set even if the new
    // scan spells an identifier differently.
    for (const auto& id : planned)
        if (selectable.contains(canonicalText(id))) preserved.insert(id);
    return preserved;
}

bool isExactMatch(const std::optional<std::set<std::string>>& planned,
                  const std::vector<CleanupCandidate>& currentCandidates) {
    // Without this, an empty plan would match an empty selection.
    if (!planned || planned->empty()) return false;
    std::set<std::string> plannedIDs;
    for (const auto& id : *planned) plannedIDs.insert(canonicalText(id));
    std::set<std::string> currentIDs;
    for (const auto& candidate : currentCandidates) currentIDs.insert(canonicalText(candidate.id));
    // Sets ignore order and repeats: planned a and b match current b, a, a, but not a alone or a,
    // b, c.
    return plannedIDs == currentIDs;
}

}  // namespace dustlark::CleanupSelectionSafety
