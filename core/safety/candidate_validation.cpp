// SafetyPolicy::validate: the allow-list of candidates, folders and commands.
#include "core/paths/path_components.h"
#include "core/paths/path_forms.h"
#include "core/platform/platform_folders.h"
#include "core/safety/safety_policy.h"

#include <string_view>
#include <vector>

namespace dustlark {
namespace fs = std::filesystem;

namespace {

// Ties one candidate ID to the one folder, relative to the home folder, that it may remove.
struct ApprovedFolder {
    const char* candidateID;
    const char* relativePath;
};

// IDs must be unique: approvedDirectoryRules() fills a map with emplace, which would drop a second
// row with the same ID.
constexpr ApprovedFolder kApprovedFolders[] = {
    {"claude-cache", "Library/Application Support/Claude/Cache"},
    {"claude-code-cache", "Library/Application Support/Claude/Code Cache"},
    {"claude-gpu-cache", "Library/Application Support/Claude/GPUCache"},
    {"codex-cache", "Library/Caches/Codex"},
    {"codex-bundle-cache", "Library/Caches/com.openai.codex"},
    {"adobe-camera-raw-cache-v2", "Library/Caches/Adobe Camera Raw 2"},
    {"adobe-camera-raw-cache-legacy", "Library/Caches/Adobe Camera Raw"},
};

constexpr const char* kAgedFilesCandidateID = "homebrew-cache";
constexpr const char* kAgedFilesFolder = "Library/Caches/Homebrew";
// Inclusive lower bound: 30 days passes, 29 is refused.
constexpr std::int64_t kMinimumAgedFileDays = 30;

struct AllowedCommand {
    const char* name;
    std::vector<std::string> arguments;
};

// Built on the first call and shared from then on. Arguments are part of each entry, so a new
// variant of a command needs its own row.
const std::vector<AllowedCommand>& allowedCommands() {
    static const std::vector<AllowedCommand> commands = {
        {"npm", {"cache", "clean", "--force"}},
        {"pnpm", {"store", "prune"}},
        {"python3", {"-m", "pip", "cache", "purge"}},
        {"docker", {"builder", "prune", "--force"}},
    };
    return commands;
}

}  // namespace

std::map<std::string, std::string> SafetyPolicy::approvedDirectoryRules() const {
    std::map<std::string, std::string> rules;
    for (const ApprovedFolder& folder : kApprovedFolders) {
        // Literal form on both sides lets validate() compare plain strings, without following
        // links.
        rules.emplace(folder.candidateID, literalPath(PlatformFolders::location(home_, folder.relativePath)));
    }
    return rules;
}

// Returns nothing when the candidate passes, otherwise the first refusal met, so the order of the
// tests decides which error the user sees. Each kind of action has its own branch, and every
// branch returns before the next one is tried.
std::optional<SafetyError> SafetyPolicy::validate(const CleanupCandidate& candidate) const {
    if (candidate.safety != SafetyLevel::safe) return SafetyError::notSafe();

    if (const auto* remove = candidate.action.asRemoveDirectory()) {
        const fs::path& folder = remove->directory;
        // Protection comes before any allow-list lookup, so a protected folder is refused as such
        // even when its ID is approved.
        if (isProtected(folder)) return SafetyError::protectedPath(folder.native());
        // IDs that belong to a developer rule leave here and never reach the fixed table below.
        if (const auto rule = DeveloperChildRule::fromCandidateID(candidate.id)) {
            return validateDeveloperChild(candidate, folder, *rule);
        }
        const auto rules = approvedDirectoryRules();
        const auto approved = rules.find(candidate.id);
        // ID and folder must match as a pair: an approved folder under another candidate's ID is
        // refused.
        if (approved == rules.end() || approved->second != literalPath(folder)) {
            return SafetyError::unapprovedPath(folder.native());
        }
        // Runs last, since it reads the file system at each level. A folder that doesn't exist
        // shows no link and passes, so acceptance doesn't prove that it is there.
        if (const auto link = firstSymbolicLinkInPath(folder)) return SafetyError::symbolicLink(link->native());
        return std::nullopt;
    }

    if (const auto* aged = candidate.action.asRemoveFilesOlderThan()) {
        const fs::path& folder = aged->directory;
        if (candidate.id != kAgedFilesCandidateID) return SafetyError::unapprovedPath(folder.native());
        // A wrong folder and too short an age give the same error, which carries the folder in
        // both cases.
        if (literalPath(folder) != literalPath(PlatformFolders::location(home_, kAgedFilesFolder)) ||
            aged->days < kMinimumAgedFileDays) {
            return SafetyError::unapprovedPath(folder.native());
        }
        if (isProtected(folder)) return SafetyError::protectedPath(folder.native());
        if (const auto link = firstSymbolicLinkInPath(folder)) return SafetyError::symbolicLink(link->native());
        return std::nullopt;
    }

    if (const auto* run = candidate.action.asRunCommand()) {
        // With a measurement folder, that folder must not be protected; without one, only docker
        // may go on. Either way the command itself is still checked below.
        if (!candidate.measurementURL) {
            // Docker keeps its build cache inside its own virtual machine:
            // there is no folder to check, only the command.
            if (lastPathComponent(run->command.executable) != "docker") {
                return SafetyError::unapprovedPath(candidate.location);
            }
        } else if (isProtected(*candidate.measurementURL)) {
            return SafetyError::protectedPath(candidate.measurementURL->native());
        }
        return validateCommand(run->command);
    }

    return SafetyError::noAction();
}

// A command needs both an allowed name with its exact arguments and an allowed folder. "/tmp/npm"
// passes the first test and fails the second.
std::optional<SafetyError> SafetyPolicy::validateCommand(const CommandSpec& command) const {
    const std::string name = lastPathComponent(command.executable);
    bool allowed = false;
    for (const AllowedCommand& entry : allowedCommands()) {
        // The whole argument list must be equal, in order: docker with "builder", "prune" but no
        // "--force" is refused.
        if (name == entry.name && command.arguments == entry.arguments) allowed = true;
    }
    if (!allowed) return SafetyError::unapprovedCommand(name);

    // Judged on the path as written: a link in an allowed folder passes
    // whatever it points to.
    const std::string executable = literalPath(command.executable);
    // The closing slash makes each prefix end at a folder boundary, so "/usr/bin/" doesn't match
    // "/usr/binary/npm". Deeper subfolders do match, which the node folder needs for its
    // per-version directories.
    const std::string allowedFolders[] = {
        "/usr/bin/",
        "/usr/local/bin/",
        "/opt/homebrew/bin/",
        literalPath(PlatformFolders::location(home_, ".nvm/versions/node")) + "/",
    };
    for (const std::string& folder : allowedFolders) {
        if (executable.starts_with(folder)) return std::nullopt;
    }
    return SafetyError::unapprovedCommand(executable);
}

// Called by validate() after the protection test, which isn't repeated here.
std::optional<SafetyError> SafetyPolicy::validateDeveloperChild(const CleanupCandidate& candidate, const fs::path& url,
                                                                const DeveloperChildRule& rule) const {
    const std::string childName = lastPathComponent(url);
    // The ID must name the very folder to be removed: with a prefix "x-", a folder ending in "foo"
    // needs the ID "x-foo".
    if (candidate.id != rule.idPrefix() + childName) return SafetyError::unapprovedPath(url.native());
    if (!rule.isValidChildName(childName)) return SafetyError::unapprovedPath(url.native());
    // A child sits directly in its root.
    if (literalPath(deletingLastPathComponent(url)) != literalPath(rule.root(home_))) {
        return SafetyError::unapprovedPath(url.native());
    }
    // The walk starts at the home folder and also reports a path outside it, so such a path is
    // refused as a symbolic link.
    if (const auto link = firstSymbolicLinkInPath(url)) return SafetyError::symbolicLink(link->native());
    return std::nullopt;
}

}  // namespace dustlark
