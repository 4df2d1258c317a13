/*
 * Builds the sentence for a refusal, adding the carried text in the four cases that hold a path or
 * command.
 */
#include "core/safety/safety_error.h"

namespace dustlark {

std::string SafetyError::description() const {
    switch (kind_) {
        case Kind::protectedPath: return "Protected path refused: " + carried_;
        case Kind::symbolicLink: return "Symbolic link refused: " + carried_;
        case Kind::unapprovedPath: return "Path is not on the cleanup allow-list: " + carried_;
        case Kind::unapprovedCommand: return "Command is not on the cleanup allow-list: " + carried_;
        case Kind::notSafe: return "Only verified-safe candidates may be cleaned.";
        case Kind::noAction: return "This item has no cleanup action.";
    }
    // Reached only if kind_ holds a value outside the enumeration, as every case above returns.
    return {};
}

}  // namespace dustlark
