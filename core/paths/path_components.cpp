/*
 * Splits a path's text at its last separator into name and parent, working on the text alone.
 */
#include "core/paths/path_components.h"

namespace dustlark {
namespace {

std::string withoutTrailingSeparators(const std::filesystem::path& location) {
    // Slashes alone shrink to "/", which both callers then answer as the root.
    std::string text = location.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

std::string lastPathComponent(const std::filesystem::path& location) {
    const std::string text = withoutTrailingSeparators(location);
    if (text == "/") return "";
    const std::size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::filesystem::path deletingLastPathComponent(const std::filesystem::path& location) {
    const std::string text = withoutTrailingSeparators(location);
    if (text == "/") return std::filesystem::path("/");
    const std::size_t slash = text.rfind('/');
    if (slash == std::string::npos) return std::filesystem::path();
    // Repeated separators before the name go too: for "/a//b" end drops from 3 to 2, giving "/a";
    // for "//b" it reaches 0, giving "/".
    std::size_t end = slash;
    while (end > 0 && text[end - 1] == '/') --end;
    return std::filesystem::path(end == 0 ? std::string("/") : text.substr(0, end));
}

}  // namespace dustlark
