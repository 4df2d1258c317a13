#include "core/platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace dustlark::ChildProcess {

namespace {

std::error_code systemError(int number) { return std::error_code(number, std::system_category()); }

void closeDescriptor(int descriptor) {
    if (descriptor >= 0) ::close(descriptor);
}

// Moves a descriptor above the standard streams, so that wiring the child's
// streams can never overwrite it.
bool moveAboveStandardStreams(int& descriptor) {
    if (descriptor > STDERR_FILENO) return true;
    const int moved = ::fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) return false;
    ::close(descriptor);
    descriptor = moved;
    return true;
}

// Owns the spawn attributes and file actions for one start.
class SpawnSetup {
public:
    SpawnSetup() {
        actionsReady_ = ::posix_spawn_file_actions_init(&actions_) == 0;
        attributesReady_ = ::posix_spawnattr_init(&attributes_) == 0;
    }
    ~SpawnSetup() {
        if (actionsReady_) ::posix_spawn_file_actions_destroy(&actions_);
        if (attributesReady_) ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Standard input from /dev/null, standard output and error into the pipe,
    // every other descriptor closed, then the working folder. Signal
    // dispositions and the mask start from their defaults.
    int prepare(int pipeWrite, const std::filesystem::path& workingDirectory) {
        if (!actionsReady_ || !attributesReady_) return ENOMEM;
        if (int error = ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0)) return error;
        if (int error = ::posix_spawn_file_actions_adddup2(&actions_, pipeWrite, STDOUT_FILENO)) return error;
        if (int error = ::posix_spawn_file_actions_adddup2(&actions_, pipeWrite, STDERR_FILENO)) return error;
        if (int error = ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1)) return error;
        if (!workingDirectory.empty()) {
            if (int error = ::posix_spawn_file_actions_addchdir_np(&actions_, workingDirectory.c_str())) return error;
        }
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        if (int error = ::posix_spawnattr_setsigmask(&attributes_, &none)) return error;
        if (int error = ::posix_spawnattr_setsigdefault(&attributes_, &all)) return error;
        return ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
    bool actionsReady_ = false;
    bool attributesReady_ = false;
};

std::string readToEnd(int descriptor) {
    std::string output;
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer.data(), buffer.size());
        if (count > 0) {
            output.append(buffer.data(), static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            return output;
        }
    }
}

// Foundation-style white space and line breaks: general categories Zs, Zl and
// Zp, the controls U+0009 to U+000D, and U+0085.
bool isWhitespaceOrNewline(UChar32 character) {
    if ((character >= 0x09 && character <= 0x0D) || character == 0x85) return true;
    const auto type = static_cast<UCharCategory>(u_charType(character));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

}  // namespace

PreparedWorkingDirectory prepareWorkingDirectory(const std::filesystem::path& home) {
    PreparedWorkingDirectory prepared{CommandEnvironment::workingDirectory(home),
                                      PreparedWorkingDirectory::State::ready, {}};
    // A folder that cannot be read (it does not exist yet) passes and is made.
    struct stat status {};
    if (::lstat(prepared.location.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        prepared.state = PreparedWorkingDirectory::State::symbolicLink;
        return prepared;
    }
    std::filesystem::create_directories(prepared.location, prepared.error);
    if (prepared.error) prepared.state = PreparedWorkingDirectory::State::notCreated;
    return prepared;
}

std::optional<ChildProcessResult> run(const ChildProcessRequest& request, std::error_code& startError) {
    startError.clear();

    // A relative executable is taken from the caller's folder, not the child's.
    const std::filesystem::path executable = std::filesystem::absolute(request.executable, startError);
    if (startError) return std::nullopt;

    std::vector<std::string> environmentEntries;
    environmentEntries.reserve(request.environment.size());
    for (const auto& [name, value] : request.environment) {
        if (name.empty() || name.find('=') != std::string::npos) continue;
        environmentEntries.push_back(name + "=" + value);
    }
    std::vector<char*> environment;
    environment.reserve(environmentEntries.size() + 1);
    for (std::string& entry : environmentEntries) environment.push_back(entry.data());
    environment.push_back(nullptr);

    std::string programName = executable.native();
    std::vector<std::string> argumentTexts = request.arguments;
    std::vector<char*> arguments;
    arguments.reserve(argumentTexts.size() + 2);
    arguments.push_back(programName.data());
    for (std::string& argument : argumentTexts) arguments.push_back(argument.data());
    arguments.push_back(nullptr);

    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        startError = systemError(errno);
        return std::nullopt;
    }
    if (!moveAboveStandardStreams(pipe[0]) || !moveAboveStandardStreams(pipe[1])) {
        startError = systemError(errno);
        closeDescriptor(pipe[0]);
        closeDescriptor(pipe[1]);
        return std::nullopt;
    }

    pid_t child = -1;
    int error;
    {
        SpawnSetup setup;
        error = setup.prepare(pipe[1], request.workingDirectory);
        if (error == 0) {
            error = ::posix_spawn(&child, executable.c_str(), setup.actions(), setup.attributes(), arguments.data(),
                                  environment.data());
        }
    }
    // The child holds its own copy of the write end; the pipe ends when it
    // (and anything it started that kept the copy) has finished.
    closeDescriptor(pipe[1]);
    if (error != 0) {
        closeDescriptor(pipe[0]);
        startError = systemError(error);
        return std::nullopt;
    }

    ChildProcessResult result{ChildTermination::exit, 0, {}};
    try {
        result.output = readToEnd(pipe[0]);
    } catch (...) {
        // Out of memory: let the child finish against a closed pipe and reap it.
        closeDescriptor(pipe[0]);
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw;
    }
    closeDescriptor(pipe[0]);

    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) {
        // Someone else reaped the child (SIGCHLD ignored): its end is unknown.
        startError = systemError(errno);
        return std::nullopt;
    }
    if (WIFSIGNALED(status)) {
        result.termination = ChildTermination::uncaughtSignal;
        result.status = WTERMSIG(status);
    } else {
        result.status = WEXITSTATUS(status);
    }
    return result;
}

std::optional<ChildProcessResult> run(const ChildProcessRequest& request) {
    std::error_code ignored;
    return run(request, ignored);
}

std::optional<std::string> outputText(const std::string& output) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(output.data());
    const auto length = static_cast<std::int64_t>(output.size());
    std::int64_t start = -1;
    std::int64_t end = 0;
    for (std::int64_t offset = 0; offset < length;) {
        const std::int64_t characterStart = offset;
        UChar32 character;
        U8_NEXT(bytes, offset, length, character);
        if (character < 0) return std::nullopt;
        if (!isWhitespaceOrNewline(character)) {
            if (start < 0) start = characterStart;
            end = offset;
        }
    }
    if (start < 0) return std::string();
    return output.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

}  // namespace dustlark::ChildProcess
