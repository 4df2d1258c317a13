// A folder chain far deeper than any path the system accepts, built and
// removed through folder descriptors only, for tests of walks that must not
// hold one descriptor per level or work from full paths.
#pragma once

#include <cstdint>
#include <filesystem>

namespace dustlark::testing {

// Builds a chain of `depth` nested folders named "d" below `root` with
// descriptors only (the full path is far longer than PATH_MAX). Every level
// holds a small file "f"; every 97th level also a folder "side" with a file
// "f", so that a walk must come back up through the chain to find it.
// Returns the allocated bytes of all files.
std::int64_t buildDeepChain(const std::filesystem::path& root, int depth);

// The number of files buildDeepChain puts into a chain of `depth` levels.
int deepChainFileCount(int depth);

// Removes what buildDeepChain made, bottom up, holding one descriptor.
void removeDeepChain(const std::filesystem::path& root);

}  // namespace dustlark::testing
