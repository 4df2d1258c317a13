#include "core/platform/child_process.h"

#include "core/platform/child_process_groups.h"
#include "core/platform/command_environment.h"
#include "tests/support/scratch_home.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <pty.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace dustlark {
namespace {

namespace fs = std::filesystem;
using testing::ScratchHome;

// The system's own python3 (not a version-manager shim that needs its own
// environment), or nothing.
std::optional<fs::path> systemPython() {
    for (const char* candidate : {"/usr/bin/python3", "/usr/local/bin/python3"}) {
        if (::access(candidate, X_OK) == 0) return fs::path(candidate);
    }
    return std::nullopt;
}

fs::path writeScript(const ScratchHome& home, const std::string& name, const std::string& body) {
    const fs::path script = home.writeText(name, "#!/bin/sh\n" + body);
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

ChildProcessRequest shell(const std::string& script, const fs::path& workingDirectory = {}) {
    return {"/bin/sh", {"-c", script}, {{"PATH", "/usr/bin:/bin"}}, workingDirectory};
}

TEST(ChildProcessTest, CollectsBothStreamsAndTheExitStatusAndReapsTheChild) {
    ScratchHome home;
    const auto result =
        ChildProcess::run(shell("printf 'to out\\n'; printf 'to err\\n' >&2; printf 'out again'; exit 3"));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->termination, ChildTermination::exit);
    EXPECT_EQ(result->status, 3);
    EXPECT_FALSE(result->succeeded());
    EXPECT_EQ(result->output, "to out\nto err\nout again");
    // Nothing is left to reap.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(ChildProcessTest, CanKeepStandardErrorOutOfTheOutput) {
    ChildProcessRequest request = shell("printf 'warning\\n' >&2; printf 'answer\\n'; printf 'more\\n' >&2");
    request.discardStandardError = true;
    const auto result = ChildProcess::run(request);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->succeeded());
    EXPECT_EQ(result->output, "answer\n");
}

TEST(ChildProcessTest, ReportsTheSignalThatEndedTheChildEvenWhenThisProcessIgnoresIt) {
    struct sigaction previous {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGTERM, &ignore, &previous);
    const auto result = ChildProcess::run(shell("kill -TERM $$; sleep 5"));
    ::sigaction(SIGTERM, &previous, nullptr);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->termination, ChildTermination::uncaughtSignal);
    EXPECT_EQ(result->status, SIGTERM);
}

TEST(ChildProcessTest, NeverStallsOnMegabytesOfInterleavedOutput) {
    const auto python = systemPython();
    if (!python) GTEST_SKIP() << "python3 is not installed";
    ScratchHome home;
    // 8 MiB, all that is kept, in alternating 64 KiB blocks on standard
    // output and standard error.
    const std::string program =
        "import os\n"
        "for i in range(64):\n"
        "    os.write(1, b'o' * 65535 + b'\\n')\n"
        "    os.write(2, b'e' * 65535 + b'\\n')\n";
    const auto result =
        ChildProcess::run({*python, {"-c", program}, CommandEnvironment::currentProcessEnvironment(), {}});
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->succeeded());
    ASSERT_EQ(result->output.size(), ChildProcess::keptOutputBytes);
    EXPECT_EQ(result->outputLength, ChildProcess::keptOutputBytes);
    for (std::size_t block = 0; block < 128; ++block) {
        const char expected = block % 2 == 0 ? 'o' : 'e';
        EXPECT_EQ(result->output[block * 65536], expected) << "block " << block;
        EXPECT_EQ(result->output[block * 65536 + 65535], '\n');
    }
}

// The process id written into a file by a stand-in, once it is there.
pid_t pidFrom(const fs::path& file) {
    for (int attempt = 0; attempt < 12000 && testing::readWholeFile(file).empty(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string text = testing::readWholeFile(file);
    return text.empty() ? -1 : static_cast<pid_t>(std::stol(text));
}

// True while the process exists and has not ended (an ended one that its
// new parent has not reaped yet counts as gone).
bool isRunning(pid_t process) {
    const std::string stat = testing::readWholeFile("/proc/" + std::to_string(process) + "/stat");
    const std::size_t afterName = stat.rfind(") ");
    return afterName != std::string::npos && stat.size() > afterName + 2 && stat[afterName + 2] != 'Z';
}

// Calls `onTimeOut` unless stopped within the time; for tests that would
// otherwise wait for good on a fault.
class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, std::function<void()> onTimeOut)
        : thread_([this, limit, onTimeOut = std::move(onTimeOut)] {
              std::unique_lock lock(mutex_);
              if (!stopped_.wait_for(lock, limit, [this] { return done_; })) {
                  fired_ = true;
                  onTimeOut();
              }
          }) {}
    ~Watchdog() { stop(); }
    bool stop() {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        stopped_.notify_all();
        if (thread_.joinable()) thread_.join();
        return fired_;
    }

private:
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool done_ = false;
    bool fired_ = false;
    std::thread thread_;
};

// A tool that ends while something it started still holds its output open
// (here a sleep in the background): the pipe is read for a while after the
// tool's end, not for as long as that runs.
TEST(ChildProcessTest, DoesNotWaitForWhatTheChildLeftHoldingThePipe) {
    ScratchHome home;
    const fs::path pidFile = home.path("left-behind.pid");
    Watchdog watchdog(std::chrono::seconds(120), [&] { ::kill(pidFrom(pidFile), SIGKILL); });
    const auto result =
        ChildProcess::run(shell("sleep 600 & echo $! > '" + pidFile.string() + "'; printf done; exit 5"));
    const bool timedOut = watchdog.stop();
    const pid_t leftBehind = pidFrom(pidFile);
    EXPECT_FALSE(timedOut) << "still reading after two minutes";
    EXPECT_TRUE(isRunning(leftBehind));
    ::kill(leftBehind, SIGKILL);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->status, 5);
    EXPECT_EQ(result->output, "done");
}

// A tool that writes a gigabyte: all of it is read (the tool ends normally),
// and only its beginning and its end are kept.
TEST(ChildProcessTest, KeepsOnlyTheBeginningAndTheEndOfHugeOutput) {
    constexpr std::uint64_t gigabyte = 1024ull * 1024 * 1024;
    const std::string first = "Deleted build cache objects: \n";
    const std::string last = "\nTotal reclaimed space: 1.5GB\n";
    // Lines of one three-byte dash: both cuts fall inside a dash.
    const auto result =
        ChildProcess::run(shell("printf '" + first + "'; yes \"$(printf '\\342\\200\\224')\" | head -c " +
                                std::to_string(gigabyte) + "; printf '" + last + "'"));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->succeeded());
    EXPECT_EQ(result->outputLength, first.size() + gigabyte + last.size());
    EXPECT_LE(result->output.size(), ChildProcess::keptOutputBytes + 1);
    EXPECT_GE(result->output.size(), ChildProcess::keptOutputBytes - 8);
    EXPECT_TRUE(result->output.starts_with(first));
    EXPECT_TRUE(result->output.ends_with(last));
    const std::optional<std::string> text = ChildProcess::outputText(result->output);
    ASSERT_TRUE(text.has_value()) << "cut inside a character";
    EXPECT_TRUE(text->ends_with("Total reclaimed space: 1.5GB"));
}

// A program asked to stop passes the signal on to the group of the tool it
// runs, which holds everything the tool started, and waits until it is gone.
TEST(ChildProcessTest, EachChildLeadsAGroupThatStopAllEnds) {
    EXPECT_FALSE(ChildProcessGroups::stopAll(SIGTERM)) << "no child, nothing to stop";

    // Adopting orphans as the agent does, so that the sleep the tool leaves
    // behind can be reaped once it has ended.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    ScratchHome home;
    const fs::path pids = home.path("pids");
    std::optional<ChildProcessResult> result;
    std::thread running([&] {
        result = ChildProcess::run(shell("sleep 600 & echo $$ $! $(cut -d' ' -f5,6 /proc/$$/stat) > '" + pids.string() +
                                         ".tmp'; mv '" + pids.string() + ".tmp' '" + pids.string() + "'; wait"));
    });
    pidFrom(pids);
    std::istringstream words(testing::readWholeFile(pids));
    pid_t tool = 0, started = 0, group = 0, session = 0;
    words >> tool >> started >> group >> session;
    EXPECT_EQ(group, tool);
    EXPECT_NE(group, ::getpgrp());
    // The tool leads a session of its own, away from any terminal of ours.
    EXPECT_EQ(session, tool);

    // The run notes the tool's group once posix_spawn returns, which on a
    // loaded machine can be after the tool has already written its file.
    bool stopped = false;
    for (int attempt = 0; attempt < 6000 && !(stopped = ChildProcessGroups::stopAll(SIGTERM)); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(isRunning(tool));
    EXPECT_FALSE(isRunning(started));
    running.join();
    // Its end is known unless stopAll reaped it first.
    if (result) {
        EXPECT_EQ(result->termination, ChildTermination::uncaughtSignal);
    }
    EXPECT_FALSE(ChildProcessGroups::stopAll(SIGTERM)) << "the group is forgotten once the run is over";
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// A program that ends while a thread of its own still starts tools: the tool
// that runs is stopped, and no later one starts, so that nothing is left
// running once the program is gone. There is no way back, so this runs in a
// child process of its own.
TEST(ChildProcessTest, OnceTheToolsAreStoppedForGoodNoneRuns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // What went wrong, or null.
    const auto stopForGood = []() -> const char* {
        const ScratchHome home;
        const fs::path pid = home.path("pid");
        const fs::path later = home.path("later-started");
        std::thread running([&] {
            ChildProcess::run(shell("echo $$ > '" + pid.string() + ".tmp'; mv '" + pid.string() + ".tmp' '" +
                                    pid.string() + "'; exec sleep 600"));
        });
        const pid_t tool = pidFrom(pid);
        // Noted once posix_spawn returns, which may be after the tool wrote its file.
        while (tool > 0 && !ChildProcessGroups::stopAllAndStartNoMore(SIGTERM)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        running.join();
        if (tool <= 0) return "the tool did not start";
        if (isRunning(tool)) return "the running tool was not stopped";
        if (!ChildProcessGroups::startsNoMore()) return "the stop was not for good";
        std::error_code error;
        const std::optional<ChildProcessResult> result =
            ChildProcess::run(shell(": > '" + later.string() + "'"), error);
        if (result || error != std::errc::operation_canceled) return "a later tool was not refused";
        if (fs::exists(later)) return "a later tool ran";
        return nullptr;
    };
    const auto exitWithOutcome = [&stopForGood] {
        const char* failure = stopForGood();
        if (failure != nullptr) std::fprintf(stderr, "%s\n", failure);
        std::_Exit(failure == nullptr ? 0 : 1);
    };
    EXPECT_EXIT(exitWithOutcome(), ::testing::ExitedWithCode(0), "");
}

// A tool that asks the user on the terminal, as ssh asks for a password or
// about an unknown host key, run by a program that has a controlling
// terminal (a pseudo-terminal here, as when the agent is started from a
// shell): the tool has no terminal to open, so it fails at once, and its
// question never reaches the user's terminal.
TEST(ChildProcessTest, AToolThatAsksOnTheTerminalFailsAtOnceWithoutReachingIt) {
    ScratchHome home;
    const fs::path tool = writeScript(home, "tools/ask",
                                      "printf 'Are you sure you want to continue connecting (yes/no)? ' >/dev/tty"
                                      " || exit 255\n"
                                      "read answer </dev/tty || exit 255\n"
                                      "[ \"$answer\" = yes ]\n");
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    int terminal = -1;
    const pid_t runner = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(runner, 0);
    if (runner == 0) {
        // A session leader whose controlling terminal is the pseudo-terminal.
        const auto result = ChildProcess::run({tool, {}, {{"PATH", "/usr/bin:/bin"}}, {}});
        const std::string text = !result ? "not run"
                                 : result->termination == ChildTermination::exit
                                     ? "exit " + std::to_string(result->status)
                                     : "signal " + std::to_string(result->status);
        const ssize_t written = ::write(report[1], text.data(), text.size());
        std::_Exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(report[1]);
    // Should the tool wait on the terminal, ending the runner (the session's
    // leader) hangs the terminal up, which ends the tool too.
    Watchdog watchdog(std::chrono::seconds(60), [runner] { ::kill(runner, SIGKILL); });
    std::string outcome;
    char buffer[256];
    for (ssize_t count; (count = ::read(report[0], buffer, sizeof buffer)) != 0;) {
        if (count > 0) outcome.append(buffer, static_cast<std::size_t>(count));
        if (count < 0 && errno != EINTR) break;
    }
    const bool timedOut = watchdog.stop();
    ::close(report[0]);
    int status = 0;
    ::waitpid(runner, &status, 0);
    // What reached the terminal; reading stops once nothing more is there.
    std::string shown;
    ::fcntl(terminal, F_SETFL, O_NONBLOCK);
    for (ssize_t count; (count = ::read(terminal, buffer, sizeof buffer)) > 0;) {
        shown.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(terminal);
    EXPECT_FALSE(timedOut) << "the run waited on the terminal";
    EXPECT_EQ(outcome, "exit 255");
    EXPECT_EQ(shown.find("Are you sure"), std::string::npos) << shown;
}

// A tool that stops (here it stops itself; a terminal's job control can do
// the same) would wait for good for someone to let it go on: it is ended at
// once with what it started, and its run counts as failed.
TEST(ChildProcessTest, AToolThatStopsIsEndedWithItsGroupAsFailed) {
    ScratchHome home;
    const fs::path pids = home.path("pids");
    Watchdog watchdog(std::chrono::seconds(60), [&] { ::kill(pidFrom(pids), SIGKILL); });
    const auto result =
        ChildProcess::run(shell("sleep 600 & echo $$ $! > '" + pids.string() + ".tmp'; mv '" + pids.string() +
                                ".tmp' '" + pids.string() + "'; printf asked; kill -STOP $$; printf ' went on'"));
    const bool timedOut = watchdog.stop();
    std::istringstream words(testing::readWholeFile(pids));
    pid_t tool = 0, started = 0;
    words >> tool >> started;
    EXPECT_FALSE(timedOut) << "the run waited on the stopped tool";
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->succeeded());
    EXPECT_EQ(result->termination, ChildTermination::uncaughtSignal);
    EXPECT_EQ(result->status, SIGSTOP);
    EXPECT_EQ(result->output, "asked");
    ASSERT_GT(started, 0);
    EXPECT_FALSE(isRunning(started)) << "what the tool started was left running";
    if (isRunning(started)) ::kill(started, SIGKILL);
}

TEST(ChildProcessTest, ReportsAChildThatCannotStart) {
    ScratchHome home;
    const fs::path notExecutable = home.writeText("plain.txt", "echo hi\n");
    const fs::path folder = home.makeFolder("work");
    struct Case {
        ChildProcessRequest request;
        int error;
    };
    const Case cases[] = {
        {{home.path("missing-tool"), {}, {}, folder}, ENOENT},
        {{notExecutable, {}, {}, folder}, EACCES},
        {{"/bin/sh", {"-c", "true"}, {}, home.path("no-such-folder")}, ENOENT},
    };
    for (const Case& c : cases) {
        std::error_code error;
        EXPECT_FALSE(ChildProcess::run(c.request, error).has_value()) << c.request.executable;
        EXPECT_EQ(error, std::error_code(c.error, std::system_category())) << c.request.executable;
    }
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(ChildProcessTest, PassesArgumentsEnvironmentAndWorkingFolderExactly) {
    ScratchHome home;
    const fs::path script = writeScript(home, "tools/show",
                                        "printf '[%s]\\n' \"$0\" \"$@\"\n"
                                        "pwd\n"
                                        "printf '%s|%s|%s\\n' \"$GREETING\" \"$HOME\" \"${PARENT_ONLY-unset}\"\n");
    const fs::path work = home.makeFolder("work folder");
    ::setenv("PARENT_ONLY", "leaked", 1);
    const auto result = ChildProcess::run(
        {script, {"a b", "", "$HOME", "*", "'q'"}, {{"GREETING", "hé llo"}, {"HOME", "/home/ada"}}, work});
    ::unsetenv("PARENT_ONLY");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->output, "[" + script.string() + "]\n[a b]\n[]\n[$HOME]\n[*]\n['q']\n" + work.string() +
                                  "\nhé llo|/home/ada|unset\n");
}

TEST(ChildProcessTest, GivesTheChildOnlyItsStandardStreams) {
    const auto python = systemPython();
    if (!python) GTEST_SKIP() << "python3 is not installed";
    // A descriptor this process opened without close-on-exec must not reach the child.
    const int open = ::open("/dev/null", O_RDONLY);
    const int high = ::fcntl(open, F_DUPFD, 100);
    ASSERT_GE(high, 100);
    const std::string program =
        "import os\n"
        "listed = os.listdir('/proc/self/fd')  # its own descriptor is closed again afterwards\n"
        "still = [int(fd) for fd in listed if os.path.lexists('/proc/self/fd/' + fd)]\n"
        "print(sorted(still), os.readlink('/proc/self/fd/0'))\n";
    const auto result = ChildProcess::run({*python, {"-c", program}, {}, {}});
    ::close(high);
    ::close(open);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->output, "[0, 1, 2] /dev/null\n");
}

void onAlarm(int) {}

TEST(ChildProcessTest, KeepsReadingAndWaitingWhenSignalsInterrupt) {
    struct sigaction previous {};
    struct sigaction alarm {};
    alarm.sa_handler = onAlarm;  // no SA_RESTART: blocking calls return EINTR
    ::sigaction(SIGALRM, &alarm, &previous);
    itimerval every{{0, 2000}, {0, 2000}};
    itimerval off{};
    ::setitimer(ITIMER_REAL, &every, nullptr);
    const auto result = ChildProcess::run(shell("printf first; sleep 0.2; printf ' second'; sleep 0.2; exit 4"));
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &previous, nullptr);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->output, "first second");
    EXPECT_EQ(result->status, 4);
}

TEST(ChildProcessTest, PreparesTheWorkingFolderAndRefusesALink) {
    ScratchHome home;
    const fs::path work = CommandEnvironment::workingDirectory(home.root());

    const PreparedWorkingDirectory created = ChildProcess::prepareWorkingDirectory(home.root());
    EXPECT_EQ(created.location, work);
    EXPECT_EQ(created.state, PreparedWorkingDirectory::State::ready);
    EXPECT_TRUE(fs::is_directory(work));
    EXPECT_EQ(ChildProcess::prepareWorkingDirectory(home.root()).state, PreparedWorkingDirectory::State::ready);

    fs::remove(work);
    const fs::path target = home.makeFolder("target");
    home.makeSymlink(work.lexically_relative(home.root()), target);
    EXPECT_EQ(ChildProcess::prepareWorkingDirectory(home.root()).state, PreparedWorkingDirectory::State::symbolicLink);

    fs::remove(work);
    home.makeSymlink(work.lexically_relative(home.root()), home.path("missing"));
    EXPECT_EQ(ChildProcess::prepareWorkingDirectory(home.root()).state, PreparedWorkingDirectory::State::symbolicLink);
    EXPECT_FALSE(fs::exists(home.path("missing")));

    // A link further up the way is followed: the folder is made behind it.
    fs::remove(work);
    fs::remove_all(home.path("Library/Caches"));
    const fs::path caches = home.makeFolder("caches");
    home.makeSymlink("Library/Caches", caches);
    EXPECT_EQ(ChildProcess::prepareWorkingDirectory(home.root()).state, PreparedWorkingDirectory::State::ready);
    EXPECT_TRUE(fs::is_directory(caches / "Dustlark/CommandWork"));
}

TEST(ChildProcessTest, ReportsAWorkingFolderThatCannotBeCreated) {
    ScratchHome home;
    home.writeText("Library/Caches", "a file where a folder belongs");
    const PreparedWorkingDirectory prepared = ChildProcess::prepareWorkingDirectory(home.root());
    EXPECT_EQ(prepared.state, PreparedWorkingDirectory::State::notCreated);
    EXPECT_TRUE(prepared.error);
}

TEST(ChildProcessTest, OutputTextIsTrimmedUtf8) {
    struct Case {
        std::string bytes;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {"  /home/ada/.npm\n", "/home/ada/.npm"},
        {"a  b\n\nc\n", "a  b\n\nc"},
        {"\u00a0\u2028 caf\u00e9 \u3000\x0b\xc2\x85", "caf\u00e9"},
        {"caf\xe9\n", std::nullopt},
        {"ok \xe2\x82", std::nullopt},
        {"\xed\xa0\x80", std::nullopt},  // an encoded surrogate
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChildProcess::outputText(c.bytes), c.text) << '"' << c.bytes << '"';
    }
}

}  // namespace
}  // namespace dustlark
