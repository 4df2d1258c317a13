#include "core/paths/path_forms.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string_view>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

namespace dustlark {

namespace {

// True when standardising would give the text back unchanged: no empty, "."
// or ".." component and no trailing separator ("/" and "" stand as they are).
bool isAlreadyStandard(std::string_view text) {
    if (text.size() <= 1) return text != ".";
    if (text.back() == '/') return false;
    std::size_t start = text.front() == '/' ? 1 : 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view component = text.substr(start, end - start);
        if (component.empty() || component == "." || component == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::filesystem::path standardized(const std::filesystem::path& location) {
    return std::filesystem::path(literalPath(location));
}

std::string literalPath(const std::filesystem::path& location) {
    // Most paths that reach here are standard already; parsing them into
    // components and back would give the same text.
    if (isAlreadyStandard(location.native())) return location.native();
    std::string text = location.lexically_normal().native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::optional<std::string> realPath(const std::filesystem::path& location) {
    const std::string& text = location.native();
    // A longer text is refused by the system anyway; realpath alone could
    // still shorten one full of ".." and answer where the system would not.
    if (text.empty() || text.size() >= PATH_MAX) return std::nullopt;
    char buffer[PATH_MAX];
    if (::realpath(text.c_str(), buffer) == nullptr) return std::nullopt;
    return std::string(buffer);
}

bool isLinkFreeExistingPath(const std::string& path) {
    if (path.empty() || path.front() != '/' || !isAlreadyStandard(path)) return false;
    // The system walks the whole path and refuses it (ELOOP) at the first
    // symbolic link, the last component included; nothing is opened for
    // reading or writing.
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long descriptor = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (descriptor < 0) return false;
    ::close(static_cast<int>(descriptor));
    return true;
}

std::string resolvedPath(const std::filesystem::path& location) {
    // Nothing to resolve on a path without links that is standard already.
    if (isLinkFreeExistingPath(location.native())) return location.native();
    // For a location that exists, weakly_canonical checks that it does and
    // then answers with realpath(3)'s result, which is already standard.
    // Asking realpath alone saves the extra status call and the component
    // walk; anything it cannot resolve takes the general way below.
    if (std::optional<std::string> real = realPath(location)) return std::move(*real);
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(location, error);
    if (error) return literalPath(location);
    return literalPath(resolved);
}

bool isPathInside(const std::string& path, const std::string& root) {
    if (path.size() < root.size() || path.compare(0, root.size(), root) != 0) return false;
    if (path.size() == root.size()) return true;
    // The root "/" already ends with the separator.
    return root.back() == '/' || path[root.size()] == '/';
}

bool isPathStrictlyInside(const std::string& path, const std::string& root) {
    return path != root && isPathInside(path, root);
}

}  // namespace dustlark
