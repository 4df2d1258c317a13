/*
 * Builds the errors of a tool's cleanup command through named factories and composes each sentence
 * once, in the constructor, so what() can return a pointer into stored text without building
 * anything.
 */
#include "core/cleanup/cleanup_error.h"

#include <utility>

namespace dustlark {

CleanupError CleanupError::commandFailed(std::string tool, int status, std::string output) {
    return CleanupError(std::move(tool), status, std::move(output));
}

CleanupError::CleanupError(std::string tool, int status, std::string output)
    : tool_(std::move(tool)), status_(status), output_(std::move(output)) {
    // Reads the members because the parameters were already moved from.
    description_ = tool_ + " cleanup failed with status " + std::to_string(status_) + ".";
    if (!output_.empty()) description_ += " Review the utility's configuration and permissions.";
}

CleanupExecutionError CleanupExecutionError::unsafeWorkingDirectory(std::string path) {
    return CleanupExecutionError(std::move(path));
}

// path_ is declared before description_, so it is filled when the sentence uses it.
CleanupExecutionError::CleanupExecutionError(std::string path)
    : path_(std::move(path)), description_("Refused symbolic-link command working directory: " + path_) {}

}  // namespace dustlark
