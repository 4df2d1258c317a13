// The boundary every cleanup is checked against: the fixed protected
// locations, the symbolic-link walk from the home folder down to a location,
// and the item checks that the cleanup engine asks before it measures, lists
// or removes anything.
//
// A policy is an immutable value built for one home folder. The protected
// locations are resolved once, at construction; every other check reads the
// file system at the moment it is called, so an item is judged afresh each
// time it is asked about. No operation fails or throws.
#pragma once

#include "core/developer_rules/developer_child_rule.h"
#include "core/records/models.h"
#include "core/safety/directory_safety_context.h"
#include "core/safety/home_folder.h"
#include "core/safety/safety_error.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dustlark {

// A location that is never cleaned.
struct ProtectedLocation {
    std::string name;
    std::filesystem::path url;
    std::string reason;

    bool operator==(const ProtectedLocation&) const = default;
};

// Every folder directly inside `parent` whose name begins with `prefix`, and
// everything below such a folder, is protected; the parent itself and its
// other children are not.
struct ProtectedChildPattern {
    std::string name;
    std::filesystem::path parent;
    std::string prefix;
    std::string reason;

    bool operator==(const ProtectedChildPattern&) const = default;
};

class SafetyPolicy {
public:
    explicit SafetyPolicy(std::filesystem::path home = currentHomeFolder());

    // The standardised home folder.
    const std::filesystem::path& home() const { return home_; }

    // The protected locations, in their fixed order.
    const std::vector<ProtectedLocation>& protectedLocations() const { return protectedLocationCache_; }
    // The protected child patterns, their parents built from the home folder.
    std::vector<ProtectedChildPattern> protectedChildPatterns() const;

    // True when the location is a protected location, lies below one, or
    // matches a protected child pattern, by its literal or its resolved path.
    bool isProtected(const std::filesystem::path& location) const;

    // A context for the root folder, or nothing when a symbolic link lies on
    // its way from the home folder, it lies outside the home folder, or it is
    // protected.
    std::optional<DirectorySafetyContext> directorySafetyContext(const std::filesystem::path& root) const;

    // True when the item may be removed: inside the context's root by both of
    // its paths, no symbolic link on its way, not protected.
    bool isAllowedDirectoryItem(const std::filesystem::path& item, const DirectorySafetyContext& context) const;

    // The checks below judge an item that a walk reached from the context's
    // root through folder descriptors, never through a link and never onto
    // another mount: `literal` and `resolved` are the root's two paths each
    // followed by the item's path below the root. No link can lie on such an
    // item's way, so the link walk is left out; the file system is not read.

    // True when the item may be measured or listed in a plan: both of its
    // paths lie inside the root and it is not protected.
    bool isAllowedPreviewItem(const std::string& literal, const std::string& resolved,
                              const DirectorySafetyContext& context) const;

    // True when the item may be removed. With the link walk left out, this is
    // the preview check.
    bool isAllowedWalkedItem(const std::string& literal, const std::string& resolved,
                             const DirectorySafetyContext& context) const;

    // True when the item, which the walk met as a symbolic link, lies strictly
    // inside the root and its folder may be removed; unlinking it removes only
    // the link, wherever it points.
    bool isAllowedSymbolicLinkRemoval(const std::string& literal, const std::string& resolved,
                                      const DirectorySafetyContext& context) const;

    // True when the item may be removed and is not the root itself.
    bool isAllowedAgedFile(const std::string& literal, const std::string& resolved,
                           const DirectorySafetyContext& context) const;

    // Whether the candidate may be cleaned at all: nothing when it may, the
    // first refusal otherwise. Only a safe candidate passes, only on the
    // folder approved for its identifier (or a developer child directly in
    // its root), only the Homebrew cache may lose aged files, and only the
    // allow-listed commands run, from the allowed tool folders. Reads the file
    // system (link resolution, the link walk) but changes nothing.
    std::optional<SafetyError> validate(const CleanupCandidate& candidate) const;

    // Building blocks of the checks above, also used by candidate validation.

    // The protection test on two ready paths of one location.
    bool isProtected(const std::string& literalPath, const std::string& resolvedPath) const;
    // The first symbolic link from the home folder down to `to`, its last
    // component included, reading each location itself (never following a
    // link). A location outside the home folder yields itself. Nothing when
    // no link lies on the way.
    std::optional<std::filesystem::path> firstSymbolicLinkInPath(const std::filesystem::path& to) const;
    // The same walk with the home folder itself not counted: a home folder
    // that is a link (/home/user standing for /var/home/user) holds what lies
    // below it, and only a link below it leads elsewhere.
    std::optional<std::filesystem::path> firstSymbolicLinkBelowHome(const std::filesystem::path& to) const;

private:
    // Candidate identifier -> literal path of the one folder it may empty.
    std::map<std::string, std::string> approvedDirectoryRules() const;
    std::optional<SafetyError> validateCommand(const CommandSpec& command) const;
    std::optional<SafetyError> validateDeveloperChild(const CleanupCandidate& candidate,
                                                      const std::filesystem::path& url,
                                                      const DeveloperChildRule& rule) const;

    // What the link walk from the home folder down to a location met.
    struct LinkWalk {
        // The first symbolic link on the way (or the location itself when
        // it lies outside the home folder).
        std::optional<std::filesystem::path> firstLink;
        // Every location on the way could be read, none is a link, and all
        // but the last are folders.
        bool reachedExistingTarget = false;
    };
    enum class HomeLink { counts, ignored };
    // `target` must be a literal path.
    LinkWalk walkFromHome(const std::string& target, HomeLink homeLink = HomeLink::counts) const;
    // The resolved path of an item whose literal path is `literal`, reusing
    // what the link walk to it has just seen.
    std::string resolvedPathAfterWalk(const std::filesystem::path& item, const std::string& literal,
                                      const LinkWalk& walk) const;
    bool isAllowedDirectoryItem(const std::filesystem::path& item, const std::string& literal,
                                const DirectorySafetyContext& context) const;

    struct PatternRoots {
        std::string parentLiteral;   // the parent's literal path + "/"
        std::string parentResolved;  // the parent's resolved path + "/"
        std::string prefix;
    };

    std::filesystem::path home_;
    std::vector<ProtectedLocation> protectedLocationCache_;
    std::vector<std::string> protectedLiteralRoots_;
    std::vector<std::string> protectedResolvedRoots_;
    std::vector<PatternRoots> protectedPatterns_;
};

}  // namespace dustlark
