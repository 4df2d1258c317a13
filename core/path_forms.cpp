/*
 * Turns locations into normalised path texts, links kept or resolved, for isPathInside to compare
 * as plain text; it normalises nothing itself.
 */
#include "core/path_forms.h"

#include <system_error>

namespace dustlark {

std::filesystem::path standardized(const std::filesystem::path& location) {
    std::filesystem::path normal = location.lexically_normal();
    // lexically_normal keeps a final separator ("/a/b/." becomes "/a/b/"), so it is cut off here.
    std::string text = normal.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return std::filesystem::path(text);
}

std::string literalPath(const std::filesystem::path& location) {
    return standardized(location).native();
}

std::string resolvedPath(const std::filesystem::path& location) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(location, error);
    if (error) return literalPath(location);
    return literalPath(resolved);
}

bool isPathInside(const std::string& path, const std::string& root) {
    // A common prefix is not enough: "/a/bc" begins with "/a/b", but "c" follows, so it lies
    // outside.
    if (path.size() < root.size() || path.compare(0, root.size(), root) != 0) return false;
    if (path.size() == root.size()) return true;
    // The root "/" already ends with the separator.
    return root.back() == '/' || path[root.size()] == '/';
}

}  // namespace dustlark
