// The two kinds of developer child: a folder below a developer cache that has
// its own catalogue row and is removed whole (an npx package, a Playwright
// browser). A row's identifier is the rule's prefix followed by the folder name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace dustlark {

class DeveloperChildRule {
public:
    enum class Kind { npx, playwright };

    // The two rules, in this order.
    static const DeveloperChildRule npx;
    static const DeveloperChildRule playwright;

    constexpr explicit DeveloperChildRule(Kind kind) : kind_(kind) {}

    // `npx` for an identifier beginning with "npx-package:", `playwright` for
    // one beginning with "playwright-browser:", otherwise nothing.
    static std::optional<DeveloperChildRule> fromCandidateID(const std::string& candidateID);

    constexpr Kind kind() const { return kind_; }

    // "npx-package:" or "playwright-browser:".
    std::string idPrefix() const;
    // Sixteen lower-case hexadecimal digits for npx, a browser folder name
    // (family "-" build number) for Playwright.
    bool isValidChildName(const std::string& name) const;
    // ".npm/_npx" or "Library/Caches/ms-playwright" below `home`, placed by
    // PlatformFolders.
    std::filesystem::path root(const std::filesystem::path& home) const;

    constexpr bool operator==(const DeveloperChildRule&) const = default;

private:
    Kind kind_;
};

inline constexpr DeveloperChildRule DeveloperChildRule::npx{DeveloperChildRule::Kind::npx};
inline constexpr DeveloperChildRule DeveloperChildRule::playwright{DeveloperChildRule::Kind::playwright};

}  // namespace dustlark
