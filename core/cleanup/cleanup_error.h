// The errors of running a tool's cleanup command. Each one's description is
// the sentence shown to the user; what() gives the same text.
#pragma once

#include <exception>
#include <string>

namespace dustlark {

// The tool ran and ended with a status other than 0.
class CleanupError : public std::exception {
public:
    // `tool` is the executable's file name; `output` its trimmed output.
    static CleanupError commandFailed(std::string tool, int status, std::string output);

    const std::string& tool() const { return tool_; }
    int status() const { return status_; }
    const std::string& output() const { return output_; }

    // tool + " cleanup failed with status " + status + "." and, only when the
    // tool printed anything, " Review the utility's configuration and
    // permissions." The output itself is never shown.
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    CleanupError(std::string tool, int status, std::string output);

    std::string tool_;
    int status_;
    std::string output_;
    std::string description_;
};

// The command could not be started safely.
class CleanupExecutionError : public std::exception {
public:
    // The command working folder is a symbolic link.
    static CleanupExecutionError unsafeWorkingDirectory(std::string path);

    const std::string& path() const { return path_; }
    // "Refused symbolic-link command working directory: " + path
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    explicit CleanupExecutionError(std::string path);

    std::string path_;
    std::string description_;
};

}  // namespace dustlark
