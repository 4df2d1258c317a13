#include "core/safety/safety_policy.h"

#include "core/paths/path_components.h"
#include "core/paths/path_forms.h"
#include "core/platform/platform_folders.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <sys/stat.h>
#include <utility>

namespace dustlark {
namespace fs = std::filesystem;

namespace {

struct ProtectedRow {
    const char* name;
    const char* relativePath;
    const char* reason;
};

constexpr ProtectedRow kProtectedRows[] = {
    {"Projects", "Development", "Project source code is never cache."},
    {"Documents", "Documents", "User documents are never cache."},
    {"Desktop", "Desktop", "Desktop files are user-owned."},
    {"Pictures", "Pictures", "Photo libraries and images stored in the Pictures folder are protected."},
    {"Messages", "Library/Messages", "Messages and attachments are protected."},
    {"SSH keys", ".ssh", "Credentials are always protected."},
    {"Claude data", ".claude", "Claude configuration, credentials, and sessions are protected."},
    {"Codex data", ".codex", "Codex configuration, credentials, and runtimes are protected."},
    {"Gemini data", ".gemini", "Gemini configuration and credentials are protected."},
    {"Codex runtimes", ".cache/codex-runtimes", "Installed Codex runtimes are protected."},
    {"Claude VM bundles", "Library/Application Support/Claude/vm_bundles",
     "Claude virtual-machine bundles are not disposable cache."},
    {"Claude local sessions", "Library/Application Support/Claude/local-agent-mode-sessions",
     "Claude local-agent sessions are protected."},
    {"Claude Code sessions", "Library/Application Support/Claude/claude-code-sessions",
     "Claude Code sessions are protected."},
    {"Adobe application data", "Library/Application Support/Adobe",
     "Adobe presets, defaults, plugins, catalogs, and Creative Cloud data are protected."},
    {"Playwright MCP profiles", "Library/Caches/ms-playwright-mcp",
     "Playwright MCP browser profiles hold logins and sessions."},
    {"Docker Desktop data", "Library/Containers/com.docker.docker",
     "Docker Desktop application data is protected from direct deletion."},
    {"Docker Desktop shared data", "Library/Group Containers/group.com.docker",
     "Docker Desktop shared application data is protected from direct deletion."},
};

struct PatternRow {
    const char* name;
    const char* parent;
    const char* prefix;
    const char* reason;
};

constexpr PatternRow kPatternRows[] = {
    {"Playwright MCP browser profiles", "Library/Caches/ms-playwright", "mcp-",
     "Playwright MCP browser profiles hold logins and sessions."},
};

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The first non-empty "/"-separated piece of `rest`, or "".
std::string_view firstPiece(std::string_view rest) {
    std::size_t start = rest.find_first_not_of('/');
    if (start == std::string_view::npos) return {};
    std::size_t end = rest.find('/', start);
    return rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

enum class EntryKind { unreadable, symbolicLink, folder, other };

// The location itself, never what a link at it points to.
EntryKind entryKindAt(const std::string& location) {
    struct stat status {};
    if (::lstat(location.c_str(), &status) != 0) return EntryKind::unreadable;
    if (S_ISLNK(status.st_mode)) return EntryKind::symbolicLink;
    return S_ISDIR(status.st_mode) ? EntryKind::folder : EntryKind::other;
}

}  // namespace

SafetyPolicy::SafetyPolicy(fs::path home) : home_(standardized(home)) {
    for (const ProtectedRow& row : kProtectedRows) {
        ProtectedLocation location{row.name, PlatformFolders::location(home_, row.relativePath), row.reason};
        protectedLiteralRoots_.push_back(literalPath(location.url));
        protectedResolvedRoots_.push_back(resolvedPath(location.url));
        protectedLocationCache_.push_back(std::move(location));
    }
    for (const PatternRow& row : kPatternRows) {
        fs::path parent = PlatformFolders::location(home_, row.parent);
        protectedPatterns_.push_back({literalPath(parent) + "/", resolvedPath(parent) + "/", row.prefix});
    }
}

std::vector<ProtectedChildPattern> SafetyPolicy::protectedChildPatterns() const {
    std::vector<ProtectedChildPattern> patterns;
    for (const PatternRow& row : kPatternRows) {
        patterns.push_back({row.name, PlatformFolders::location(home_, row.parent), row.prefix, row.reason});
    }
    return patterns;
}

bool SafetyPolicy::isProtected(const fs::path& location) const {
    return isProtected(literalPath(location), resolvedPath(location));
}

bool SafetyPolicy::isProtected(const std::string& literal, const std::string& resolved) const {
    for (std::size_t i = 0; i < protectedLiteralRoots_.size(); ++i) {
        if (isPathInside(literal, protectedLiteralRoots_[i])) return true;
        if (isPathInside(resolved, protectedResolvedRoots_[i])) return true;
    }
    for (const PatternRoots& pattern : protectedPatterns_) {
        // Views, not copies: the rest of a path below a deep tree is long.
        if (startsWith(literal, pattern.parentLiteral) &&
            startsWith(firstPiece(std::string_view(literal).substr(pattern.parentLiteral.size())), pattern.prefix)) {
            return true;
        }
        if (startsWith(resolved, pattern.parentResolved) &&
            startsWith(firstPiece(std::string_view(resolved).substr(pattern.parentResolved.size())), pattern.prefix)) {
            return true;
        }
    }
    return false;
}

std::optional<fs::path> SafetyPolicy::firstSymbolicLinkInPath(const fs::path& to) const {
    return walkFromHome(literalPath(to)).firstLink;
}

std::optional<fs::path> SafetyPolicy::firstSymbolicLinkBelowHome(const fs::path& to) const {
    return walkFromHome(literalPath(to), HomeLink::ignored).firstLink;
}

SafetyPolicy::LinkWalk SafetyPolicy::walkFromHome(const std::string& target, HomeLink homeLink) const {
    const std::string& home = home_.native();
    LinkWalk walk;
    // Outside the home folder: refused as if it were a link. (An empty home
    // folder has no components, so everything lies inside it.)
    if (!home.empty() && !isPathInside(target, home)) {
        walk.firstLink = fs::path(target);
        return walk;
    }
    // The home folder first, then one more component of the target at a time.
    std::string current = home;
    std::size_t position = home.size();
    bool existing = true;
    for (bool atHome = true;; atHome = false) {
        const EntryKind kind = entryKindAt(current);
        if (kind == EntryKind::symbolicLink && !(atHome && homeLink == HomeLink::ignored)) {
            walk.firstLink = fs::path(current);
            return walk;
        }
        if (kind == EntryKind::unreadable) existing = false;

        std::size_t start;
        std::size_t end;
        if (current.empty() && position < target.size() && target[position] == '/') {
            // Below an empty home folder the root is the first component.
            start = position;
            end = position + 1;
        } else {
            start = target.find_first_not_of('/', position);
            if (start == std::string::npos) break;
            end = std::min(target.find('/', start), target.size());
        }
        if (kind != EntryKind::folder) existing = false;
        if (!current.empty() && current.back() != '/') current += '/';
        current.append(target, start, end - start);
        position = end;
    }
    walk.reachedExistingTarget = existing;
    return walk;
}

std::string SafetyPolicy::resolvedPathAfterWalk(const fs::path& item, const std::string& literal,
                                                const LinkWalk& walk) const {
    // The walk has just read every location from the home folder down to the
    // item: all there, none a link, each but the last a folder. Resolving the
    // item (named in its literal form, so no ".." can climb back over a link)
    // then changes only the part of its path up to the home folder, and its
    // resolved path is the home folder's resolved path followed by the rest of
    // the literal path; realpath(3) need not read every component again.
    if (walk.reachedExistingTarget && item.native() == literal) {
        if (std::optional<std::string> resolved = realPath(home_)) {
            std::size_t rest = home_.native().size();
            while (rest < literal.size() && literal[rest] == '/') ++rest;
            if (rest < literal.size()) {
                if (resolved->back() != '/') *resolved += '/';
                resolved->append(literal, rest, std::string::npos);
            }
            return std::move(*resolved);
        }
    }
    return resolvedPath(item);
}

std::optional<DirectorySafetyContext> SafetyPolicy::directorySafetyContext(const fs::path& root) const {
    std::string literal = literalPath(root);
    std::string resolved = resolvedPath(root);
    if (firstSymbolicLinkInPath(root)) return std::nullopt;
    if (isProtected(literal, resolved)) return std::nullopt;
    return DirectorySafetyContext{std::move(literal), std::move(resolved)};
}

bool SafetyPolicy::isAllowedDirectoryItem(const fs::path& item, const DirectorySafetyContext& context) const {
    return isAllowedDirectoryItem(item, literalPath(item), context);
}

bool SafetyPolicy::isAllowedDirectoryItem(const fs::path& item, const std::string& literal,
                                          const DirectorySafetyContext& context) const {
    if (!isPathInside(literal, context.literalRoot)) return false;
    // When the item lies in the home folder and not a single link lies on
    // its whole path, the link walk to it would yield nothing and its
    // resolved path is its literal path: one system call tells it. Otherwise
    // the walk finds the link, if any.
    const bool insideHome = !home_.empty() && isPathInside(literal, home_.native());
    if (insideHome && item.native() == literal && isLinkFreeExistingPath(literal)) {
        return isPathInside(literal, context.resolvedRoot) && !isProtected(literal, literal);
    }
    const LinkWalk walk = walkFromHome(literal);
    if (walk.firstLink) return false;
    const std::string resolved = resolvedPathAfterWalk(item, literal, walk);
    if (!isPathInside(resolved, context.resolvedRoot)) return false;
    return !isProtected(literal, resolved);
}

bool SafetyPolicy::isAllowedPreviewItem(const std::string& literal, const std::string& resolved,
                                        const DirectorySafetyContext& context) const {
    return isPathInside(literal, context.literalRoot) && isPathInside(resolved, context.resolvedRoot) &&
           !isProtected(literal, resolved);
}

bool SafetyPolicy::isAllowedWalkedItem(const std::string& literal, const std::string& resolved,
                                       const DirectorySafetyContext& context) const {
    return isAllowedPreviewItem(literal, resolved, context);
}

bool SafetyPolicy::isAllowedSymbolicLinkRemoval(const std::string& literal, const std::string& resolved,
                                                const DirectorySafetyContext& context) const {
    // The root itself is never unlinked.
    if (literal == context.literalRoot || !isPathInside(literal, context.literalRoot)) return false;
    return isAllowedWalkedItem(deletingLastPathComponent(literal).native(),
                               deletingLastPathComponent(resolved).native(), context);
}

bool SafetyPolicy::isAllowedAgedFile(const std::string& literal, const std::string& resolved,
                                     const DirectorySafetyContext& context) const {
    return isAllowedWalkedItem(literal, resolved, context) && literal != context.literalRoot;
}

}  // namespace dustlark
