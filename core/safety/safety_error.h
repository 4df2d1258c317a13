// Why the safety policy refuses a candidate. The description is the sentence
// that the user and the maintenance log see.
#pragma once

#include <string>
#include <utility>

namespace dustlark {

class SafetyError {
public:
    // The cases, in this order.
    enum class Kind { protectedPath, symbolicLink, unapprovedPath, unapprovedCommand, notSafe, noAction };

    // "Protected path refused: " + the path.
    static SafetyError protectedPath(std::string path) { return SafetyError(Kind::protectedPath, std::move(path)); }
    // "Symbolic link refused: " + the path.
    static SafetyError symbolicLink(std::string path) { return SafetyError(Kind::symbolicLink, std::move(path)); }
    // "Path is not on the cleanup allow-list: " + a path or a location text.
    static SafetyError unapprovedPath(std::string path) { return SafetyError(Kind::unapprovedPath, std::move(path)); }
    // "Command is not on the cleanup allow-list: " + a command name or an executable path.
    static SafetyError unapprovedCommand(std::string command) {
        return SafetyError(Kind::unapprovedCommand, std::move(command));
    }
    // "Only verified-safe candidates may be cleaned."
    static SafetyError notSafe() { return SafetyError(Kind::notSafe, {}); }
    // "This item has no cleanup action."
    static SafetyError noAction() { return SafetyError(Kind::noAction, {}); }

    Kind kind() const { return kind_; }
    // The carried path, location text or command; "" for the cases without one.
    const std::string& carried() const { return carried_; }

    // The sentence shown for the refusal.
    std::string description() const;

    // Equal when the case and the carried text are equal.
    bool operator==(const SafetyError&) const = default;

private:
    SafetyError(Kind kind, std::string carried) : kind_(kind), carried_(std::move(carried)) {}
    Kind kind_;
    std::string carried_;
};

}  // namespace dustlark
