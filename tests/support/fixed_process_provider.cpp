/*
 * Keeps the listed paths as strings in the form literalPath gives and compares each question with
 * them in that same form.
 */
#include "tests/support/fixed_process_provider.h"

#include "core/paths/path_forms.h"

namespace dustlark::testing {

FixedProcessProvider::FixedProcessProvider(std::vector<std::filesystem::path> pathsInUse) {
    for (const auto& path : pathsInUse) pathsInUse_.push_back(literalPath(path));
}

FixedProcessProvider FixedProcessProvider::cannotTell() {
    FixedProcessProvider provider;
    provider.cannotTell_ = true;
    return provider;
}

bool FixedProcessProvider::isInUse(const std::filesystem::path& location) const {
    // Comes before the list, which is empty here and would answer "not in use".
    if (cannotTell_) return true;
    const std::string folder = literalPath(location);
    for (const std::string& path : pathsInUse_) {
        // The order of arguments matters: a listed /a/b puts /a in use, but not /a/b/c.
        if (isPathInside(path, folder)) return true;
    }
    return false;
}

}  // namespace dustlark::testing
