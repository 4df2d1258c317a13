#include "core/platform/child_process.h"

#include "core/platform/child_process_groups.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

    // Standard input from /dev/null, standard output and error into the pipe
    // (error into /dev/null when it is discarded), every other descriptor
    // closed, then the working folder. Signal dispositions and the mask start
    // from their defaults, and the child leads a session of its own (and so a
    // process group of its own, whose id is its process id): it has no
    // controlling terminal, so a tool that would ask on the terminal (ssh's
    // password or host-key question) cannot open one and fails at once,
    // instead of stopping in the background of the user's terminal or taking
    // the user's answer.
    int prepare(int pipeWrite, const std::filesystem::path& workingDirectory, bool discardStandardError) {
        if (!actionsReady_ || !attributesReady_) return ENOMEM;
        if (int error = ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0))
            return error;
        if (int error = ::posix_spawn_file_actions_adddup2(&actions_, pipeWrite, STDOUT_FILENO)) return error;
        if (int error = discardStandardError
                            ? ::posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0)
                            : ::posix_spawn_file_actions_adddup2(&actions_, pipeWrite, STDERR_FILENO))
            return error;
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
        return ::posix_spawnattr_setflags(&attributes_,
                                          POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    }

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
    bool actionsReady_ = false;
    bool attributesReady_ = false;
};

// Keeps the beginning and the end of a child's output, at most
// ChildProcess::keptOutputBytes in all, and counts the rest.
class OutputCollector {
public:
    void add(const char* bytes, std::size_t count) {
        length_ += count;
        const std::size_t toHead = std::min(count, half - std::min(head_.size(), half));
        head_.append(bytes, toHead);
        if (toHead == count) return;
        tail_.append(bytes + toHead, count - toHead);
        // The tail grows to twice its share before its front is dropped, so
        // each byte is moved at most once.
        if (tail_.size() >= 2 * half) tail_.erase(0, tail_.size() - half);
    }

    std::uint64_t length() const { return length_; }

    // The whole output when it fits; otherwise its first and its last part,
    // each cut at a character's edge, joined by a line feed so that the two
    // cut lines are not read as one.
    std::string take() {
        if (length_ <= ChildProcess::keptOutputBytes) return std::move(head_) + tail_;
        tail_.erase(0, tail_.size() - half);
        head_.resize(completeCharactersLength(head_));
        std::size_t start = 0;
        while (start < 3 && start < tail_.size() && isContinuationByte(tail_[start])) ++start;
        head_ += '\n';
        head_.append(tail_, start);
        return std::move(head_);
    }

private:
    static constexpr std::size_t half = ChildProcess::keptOutputBytes / 2;

    static bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

    // The length of `text` without a UTF-8 sequence that its end cuts short.
    static std::size_t completeCharactersLength(const std::string& text) {
        std::size_t lead = text.size();
        while (lead > 0 && text.size() - lead < 3 && isContinuationByte(text[lead - 1])) --lead;
        if (lead == 0) return text.size();
        --lead;
        const auto byte = static_cast<unsigned char>(text[lead]);
        const std::size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return text.size() - lead < needed ? lead : text.size();
    }

    std::string head_;
    std::string tail_;
    std::uint64_t length_ = 0;
};

// How long the pipe is still read once the child has ended: anything the
// child started may hold the pipe open for as long as it runs.
constexpr std::chrono::seconds pipeGraceAfterExit{10};

// How often, while the child runs and writes nothing, it is checked whether
// it has ended (its end does not end the pipe when it started others).
constexpr int exitCheckMilliseconds = 100;

struct ChildEnd {
    bool known = false;  // the child was waited for
    bool lost = false;   // someone else reaped it: its status is unknown
    int status = 0;
    int stoppedBy = 0;  // the signal that stopped it, when it was stopped and so ended
};

// Waits for the child (without blocking when `options` holds WNOHANG); true
// once it has ended. A child that stops (SIGSTOP, or a terminal's SIGTSTP,
// SIGTTIN or SIGTTOU) would wait for good for someone to let it go on: it
// ends here, with everything in its group, and counts as failed.
bool childHasEnded(pid_t child, ChildEnd& end, int options) {
    pid_t waited;
    for (;;) {
        do {
            waited = ::waitpid(child, &end.status, options | WUNTRACED);
        } while (waited < 0 && errno == EINTR);
        if (waited != child || !WIFSTOPPED(end.status)) break;
        if (end.stoppedBy == 0) end.stoppedBy = WSTOPSIG(end.status);
        ::kill(-child, SIGKILL);
        // Killed, its end is near: wait for it.
        options &= ~WNOHANG;
    }
    if (waited == child) {
        end.known = true;
        return true;
    }
    if (waited < 0) {
        // Someone else reaped the child (SIGCHLD ignored): it has ended, but
        // how is unknown.
        end.lost = true;
        return true;
    }
    return false;
}

// Reads the pipe while the child runs, and after its end until the pipe
// closes or for pipeGraceAfterExit at most; then waits for the child, if it
// closed its output without ending, for as long as it runs.
void collect(int pipe, pid_t child, OutputCollector& output, ChildEnd& end) {
    using Clock = std::chrono::steady_clock;
    std::array<char, 64 * 1024> buffer;
    bool ended = false;
    Clock::time_point deadline{};
    pollfd readable{pipe, POLLIN, 0};
    for (;;) {
        if (!ended && childHasEnded(child, end, WNOHANG)) {
            ended = true;
            deadline = Clock::now() + pipeGraceAfterExit;
        }
        int timeout = exitCheckMilliseconds;
        if (ended) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) break;
            timeout = static_cast<int>(std::min<decltype(left)>(left, exitCheckMilliseconds));
        }
        const int ready = ::poll(&readable, 1, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        const ssize_t count = ::read(pipe, buffer.data(), buffer.size());
        if (count > 0) {
            output.add(buffer.data(), static_cast<std::size_t>(count));
        } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
            break;
        }
    }
    if (!ended) childHasEnded(child, end, 0);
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
    PreparedWorkingDirectory prepared{
        CommandEnvironment::workingDirectory(home), PreparedWorkingDirectory::State::ready, {}};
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
    if (ChildProcessGroups::startsNoMore()) {
        startError = systemError(ECANCELED);
        return std::nullopt;
    }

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

    // Termination signals wait until the child's group is noted, so that a
    // handler that passes them on never misses it.
    sigset_t termination;
    sigset_t previousMask;
    sigemptyset(&termination);
    sigaddset(&termination, SIGTERM);
    sigaddset(&termination, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &termination, &previousMask);
    pid_t child = -1;
    int error;
    {
        SpawnSetup setup;
        error = setup.prepare(pipe[1], request.workingDirectory, request.discardStandardError);
        if (error == 0) {
            error = ::posix_spawn(&child, executable.c_str(), setup.actions(), setup.attributes(), arguments.data(),
                                  environment.data());
        }
    }
    const bool noted = error == 0 && ChildProcessGroups::add(child);
    // The program stopped its tools for good while this one was starting:
    // it ends unseen by that stop, before it does anything.
    if (error == 0 && ChildProcessGroups::startsNoMore()) ::kill(-child, SIGKILL);
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    // The child holds its own copy of the write end; the pipe ends when it
    // (and anything it started that kept the copy) has finished.
    closeDescriptor(pipe[1]);
    if (error != 0) {
        closeDescriptor(pipe[0]);
        startError = systemError(error);
        return std::nullopt;
    }

    ChildProcessResult result{ChildTermination::exit, 0, {}, 0};
    OutputCollector output;
    ChildEnd end;
    try {
        collect(pipe[0], child, output, end);
        result.output = output.take();
    } catch (...) {
        // Out of memory: let the child finish against a closed pipe and reap it.
        closeDescriptor(pipe[0]);
        if (!end.known && !end.lost) childHasEnded(child, end, 0);
        if (noted) ChildProcessGroups::remove(child);
        throw;
    }
    closeDescriptor(pipe[0]);
    if (noted) ChildProcessGroups::remove(child);
    result.outputLength = output.length();

    if (!end.known) {
        startError = systemError(ECHILD);
        return std::nullopt;
    }
    if (end.stoppedBy != 0) {
        result.termination = ChildTermination::uncaughtSignal;
        result.status = end.stoppedBy;
    } else if (WIFSIGNALED(end.status)) {
        result.termination = ChildTermination::uncaughtSignal;
        result.status = WTERMSIG(end.status);
    } else {
        result.status = WEXITSTATUS(end.status);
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
