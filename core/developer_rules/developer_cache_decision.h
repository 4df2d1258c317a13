// The verdict on one developer child (an npx package or a Playwright browser
// folder): may it be cleaned, and is it selected by default?
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace dustlark {

class DeveloperCacheDecision {
public:
    // May be cleaned, but only when the user selects it; the text says why it
    // is not selected by default.
    struct OptIn {
        std::string text;
        bool operator==(const OptIn&) const = default;
    };
    // May not be cleaned now; the text says why.
    struct Blocked {
        std::string text;
        bool operator==(const Blocked&) const = default;
    };
    // May be cleaned and is selected by default.
    struct Eligible {
        bool operator==(const Eligible&) const = default;
    };
    using Value = std::variant<OptIn, Blocked, Eligible>;

    static DeveloperCacheDecision optIn(std::string text) { return DeveloperCacheDecision(OptIn{std::move(text)}); }
    static DeveloperCacheDecision blocked(std::string text) { return DeveloperCacheDecision(Blocked{std::move(text)}); }
    static DeveloperCacheDecision eligible() { return DeveloperCacheDecision(Eligible{}); }

    // The payload of each case, or nullptr when the decision is another case.
    const OptIn* asOptIn() const { return std::get_if<OptIn>(&value_); }
    const Blocked* asBlocked() const { return std::get_if<Blocked>(&value_); }
    bool isEligible() const { return std::holds_alternative<Eligible>(value_); }

    const Value& value() const { return value_; }

    // Equal when the case and the carried text are equal.
    bool operator==(const DeveloperCacheDecision&) const = default;

private:
    explicit DeveloperCacheDecision(Value value) : value_(std::move(value)) {}
    Value value_;
};

}  // namespace dustlark
