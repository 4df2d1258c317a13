// The comparison behind "is some running process using this folder?": a
// process refers to a location when one of its references (current folder,
// executable path, argument string) is the location or names something
// inside it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace dustlark::ProcessReferences {

// True when some reference equals a form of `url`, or contains a form followed
// by "/" anywhere in it. The forms are the literal path, the resolved path and,
// when it succeeds, realpath(3) of the path; equal forms count once. The
// comparison is case-sensitive and the references themselves are never
// resolved. An empty list answers false.
bool matches(const std::vector<std::string>& references, const std::filesystem::path& url);

}  // namespace dustlark::ProcessReferences
