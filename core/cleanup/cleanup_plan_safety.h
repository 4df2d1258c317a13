// Whether a fresh verification dry run, made just before a real cleanup,
// plans exactly what the user reviewed once the files the user protected are
// taken out of the reviewed plan. Texts compare by canonical equivalence and
// sort by Unicode scalar values (core/canonical_text.h). A pure function; it
// never fails.
#pragma once

#include "core/records/models.h"

#include <map>
#include <set>
#include <string>

namespace dustlark::CleanupPlanSafety {

// True only when both reports are dry runs and their entries, sorted by
// candidate identifier, plan the same: the same identifiers, statuses,
// locations, action texts, sizes, file counts, listed files (path, size and
// modification date; not compared when the list was cut short), flags and
// protected paths. Entry identifiers, names, messages, reclaimed bytes and
// the reports' times and totals are not compared.
//
// Each reviewed (`expected`) entry is first reduced by the paths that
// `excludedPathsByCandidate` holds under its candidate identifier: those
// files leave its list, their sizes and number leave its estimate and count
// (never below 0), and the exclusions become its protected paths, as the
// verification run records them.
bool isEquivalent(const MaintenanceReport& expected, const MaintenanceReport& current,
                  const std::map<std::string, std::set<std::string>>& excludedPathsByCandidate = {});

}  // namespace dustlark::CleanupPlanSafety
