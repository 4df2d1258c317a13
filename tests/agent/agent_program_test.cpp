// The built DustlarkAgent run as a child process with HOME set to a scratch
// home that holds real caches, real tools and this machine's real volume.
// The thresholds are made crossed or not through the preferences.
#include "core/maintenance/maintenance.h"
#include "core/records/byte_formatting.h"
#include "core/records/iso8601_date_text.h"
#include "core/safety/app_activity.h"
#include "tests/support/deep_folder_chain.h"
#include "tests/support/lock_holding_process.h"
#include "tests/support/own_process_table.h"
#include "tests/support/scratch_home.h"
#include "tests/support/spawned_process.h"
#include "tests/support/stand_in_tools.h"
#include "tests/support/watchdog.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace dustlark {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::readWholeFile;
using testing::ScratchHome;
using testing::setModificationTime;

constexpr const char* agentProgram = DUSTLARK_AGENT_PROGRAM;
constexpr auto fortyDays = std::chrono::hours(24 * 40);

struct AgentRun {
    int status = -1;
    std::string output;
    std::string errors;

    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::istringstream stream(output);
        for (std::string line; std::getline(stream, line);) result.push_back(line);
        return result;
    }
};

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The AddressSanitizer build is also the UndefinedBehaviorSanitizer build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitizerNeedsDescriptors = true;
#else
constexpr bool sanitizerNeedsDescriptors = false;
#endif
constexpr const char* sanitizerNeedsDescriptorsReason =
    "UndefinedBehaviorSanitizer checks objects through a pipe of its own, which a process with eight descriptors "
    "cannot always open: it would report its own failure as a fault of the agent";

class AgentProgramTest : public ::testing::Test {
protected:
    ScratchHome home;
    const Date now = std::chrono::system_clock::now();
    // Whether agents start with a process table of their own, in which the
    // applications open on this machine are not seen.
    bool inOwnProcessTable = true;
    // Variables set for the agents over those the fixture sets (HOME, say).
    std::map<std::string, std::string> agentVariables;

    void SetUp() override {
        if (!testing::ownProcessTable().unavailable.empty()) GTEST_SKIP() << testing::ownProcessTable().unavailable;
    }

    // A started agent, its standard output and error going to files beside
    // the scratch home, or standard output to a given file that it does not own.
    struct StartedAgent {
        pid_t id;
        fs::path outputFile;
        fs::path errorFile;
        bool ownsOutputFile = true;
    };

    // Starts the agent in the scratch home; `name` tells apart the output
    // files of agents that run at the same time. Standard output goes to
    // `standardOutput` when given. A `launcher` (a program and its words) is
    // started in its place, with the agent's path and arguments after its own;
    // both in a process table of their own unless the test says otherwise.
    StartedAgent startAgent(const std::vector<std::string>& arguments, const std::string& name = "agent",
                            const char* standardOutput = nullptr, const std::vector<std::string>& launcher = {}) const {
        const fs::path outputFile = standardOutput != nullptr ? fs::path(standardOutput)
                                                              : fs::path(home.root().string() + "." + name + ".stdout");
        const fs::path errorFile = home.root().string() + "." + name + ".stderr";

        // The scratch home and UTC; the tools' own caches pinned inside the
        // scratch home and Docker pointed at no engine, so that nothing of
        // this machine outside the scratch home is ever reported or cleaned.
        std::map<std::string, std::string> variables;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const auto equals = text.find('=');
            if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
        variables["HOME"] = home.root();
        variables["TZ"] = "UTC";
        variables["NPM_CONFIG_CACHE"] = home.path(".npm");
        variables["PIP_CACHE_DIR"] = home.path(".cache/pip");
        variables["DOCKER_HOST"] = "unix://" + home.path("no-docker.sock").string();
        for (const auto& [variable, value] : agentVariables) variables[variable] = value;
        std::vector<std::string> environment;
        for (const auto& [variable, value] : variables) environment.push_back(variable + "=" + value);
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);

        std::vector<std::string> words;
        if (inOwnProcessTable) words = testing::ownProcessTable().launcher;
        words.insert(words.end(), launcher.begin(), launcher.end());
        words.push_back(agentProgram);
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(),
                                         standardOutput != nullptr ? O_WRONLY : O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t child = -1;
        const int error = ::posix_spawn(&child, words.front().c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) throw std::system_error(error, std::generic_category(), "posix_spawn");
        return StartedAgent{child, outputFile, errorFile, standardOutput == nullptr};
    }

    // Waits for a started agent and collects what it wrote. A run that has
    // not ended after `bound` is killed (status 128 + 9).
    static AgentRun finish(const StartedAgent& agent, std::chrono::seconds bound = std::chrono::minutes(2)) {
        int waitStatus = 0;
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (pid_t ended = 0; ended != agent.id;) {
            ended = ::waitpid(agent.id, &waitStatus, WNOHANG);
            if (ended == 0 && std::chrono::steady_clock::now() > deadline) ::kill(agent.id, SIGKILL);
            if (ended == 0) std::this_thread::sleep_for(10ms);
            if (ended < 0 && errno != EINTR) break;
        }
        AgentRun run;
        run.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
        if (agent.ownsOutputFile) {
            run.output = readWholeFile(agent.outputFile);
            fs::remove(agent.outputFile);
        }
        run.errors = readWholeFile(agent.errorFile);
        fs::remove(agent.errorFile);
        return run;
    }

    AgentRun runAgent(const std::vector<std::string>& arguments, const char* standardOutput = nullptr) const {
        return finish(startAgent(arguments, "agent", standardOutput));
    }

    // Runs the agent with a soft limit of `limit` descriptors, of which
    // `inherited` (beyond the standard three) are taken by descriptors it
    // inherits, as from a shell that holds files open. (bash: dash redirects
    // only descriptors below 10.)
    AgentRun runAgentWithFewDescriptors(const std::vector<std::string>& arguments, int limit, int inherited,
                                        std::chrono::seconds bound = std::chrono::minutes(2)) const {
        const std::string script = "i=3; while [ $i -lt " + std::to_string(3 + inherited) +
                                   " ]; do eval \"exec $i</dev/null\"; i=$((i + 1)); done; ulimit -n " +
                                   std::to_string(limit) + " && exec \"$0\" \"$@\"";
        return finish(startAgent(arguments, "agent", nullptr, {"/bin/bash", "-c", script}), bound);
    }

    void setThresholds(bool crossed) const {
        MaintenancePreferences preferences;
        // A minimum beyond any disk, or limits no disk reaches.
        preferences.setMinimumFreeGiB(crossed ? 1'000'000'000 : 0);
        preferences.setMaximumUsedPercent(crossed ? 100 : 101);
    }

    std::string log() const { return readWholeFile(MaintenanceLog::file(home.root())); }

    // An npx install of `dependency` whose folder, manifest and modules last
    // changed at `changed`.
    fs::path makeNpxPackage(const std::string& folderName, Date changed, bool installing,
                            const std::string& dependency = "cowsay") const {
        const fs::path folder = ".npm/_npx/" + folderName;
        home.writeText(folder / "package.json", nlohmann::json{{"dependencies", {{dependency, "^1.6.0"}}}}.dump());
        home.makeFile(folder / "node_modules/cowsay/index.js", 3000);
        if (installing) home.makeFile(folder / "concurrency.lock");
        for (const char* item : {"node_modules/cowsay", "node_modules", "package.json", ""})
            setModificationTime(home.path(folder / item), changed);
        return home.path(folder);
    }

    // The caches of a lived-in home folder.
    struct Caches {
        fs::path oldDownload, recentDownload;  // Homebrew: safe, enabled by default for old files
        fs::path stalePackage;                 // npx install unused for 40 days: safe, enabled by default
        fs::path busyPackage;                  // npx install in progress: blocked
        fs::path cameraRawPreview;             // Camera Raw: safe, but only when the user selects it
        fs::path updaterData;                  // updater data: review only
        fs::path document;                     // a protected location
    };

    Caches makeCaches() const {
        Caches caches;
        caches.oldDownload = home.makeFile("Library/Caches/Homebrew/downloads/abc--wget-1.24.tar.gz", 40000);
        setModificationTime(caches.oldDownload, now - fortyDays);
        caches.recentDownload = home.makeFile("Library/Caches/Homebrew/downloads/def--jq-1.7.tar.gz", 40000);
        caches.stalePackage = makeNpxPackage("0123456789abcdef", now - fortyDays, false);
        caches.busyPackage = makeNpxPackage("fedcba9876543210", now - fortyDays, true);
        caches.cameraRawPreview = home.makeFile("Library/Caches/Adobe Camera Raw 2/preview.dat", 40000);
        caches.updaterData = home.makeFile("Library/Caches/com.example.editor.ShipIt/update.zip", 40000);
        setModificationTime(home.path("Library/Caches/com.example.editor.ShipIt"), now - fortyDays);
        caches.document = home.writeText("Documents/thesis.txt", "draft");
        return caches;
    }

    static void expectUntouched(const Caches& caches) {
        for (const fs::path& item : {caches.oldDownload, caches.recentDownload, caches.stalePackage, caches.busyPackage,
                                     caches.cameraRawPreview, caches.updaterData, caches.document})
            EXPECT_TRUE(fs::exists(item)) << item;
    }

    static void expectOnlySafeDefaultsCleaned(const Caches& caches) {
        EXPECT_FALSE(fs::exists(caches.oldDownload));
        EXPECT_FALSE(fs::exists(caches.stalePackage));
        for (const fs::path& item :
             {caches.recentDownload, caches.busyPackage, caches.cameraRawPreview, caches.updaterData, caches.document})
            EXPECT_TRUE(fs::exists(item)) << item;
    }

    static void expectCleanedOutput(const AgentRun& run) {
        const auto lines = run.lines();
        ASSERT_EQ(lines.size(), 3u) << run.output;
        EXPECT_EQ(lines[0], "CLEANED: Homebrew Download Cache \u2014 Removed 1 file.");
        EXPECT_TRUE(startsWith(lines[1], "CLEANED: npx package: cowsay \u2014 Removed ")) << lines[1];
        EXPECT_TRUE(startsWith(lines[2], "Measured reclaimed space: ")) << lines[2];
        EXPECT_NE(lines[2], "Measured reclaimed space: 0 B");
    }

    // Runs a scheduled cleanup that is due and checks that it cleaned the safe
    // defaults; hands back the slot it recorded as attempted.
    std::optional<Date> expectAScheduledRunToClean(const Caches& caches) const {
        const AgentRun run = runAgent({"--apply", "--scheduled"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.errors, "");
        expectCleanedOutput(run);
        expectOnlySafeDefaultsCleaned(caches);
        return MaintenancePreferences().lastScheduledAttempt();
    }

    void enableWeeklyMaintenance() const {
        MaintenancePreferences preferences;
        preferences.setWeeklySchedule(WeeklySchedule(MaintenanceWeekday::sunday, 10, 0));
        preferences.setWeeklyMaintenanceEnabled(true);
        // Authorized more than a week ago, never attempted: this week's or
        // last week's Sunday 10:00 is due.
        preferences.setScheduleAuthorizedAt(now - std::chrono::hours(24 * 8));
    }
};

TEST_F(AgentProgramTest, WithoutAWorkingModeItAnswersOnStandardOutputOnly) {
    struct Case {
        std::vector<std::string> arguments;
        const char* output;
        int status;
    };
    const Case cases[] = {
        {{}, "No maintenance performed. Use --dry-run to preview or --apply for an authorized scheduled cleanup.\n", 0},
        {{"--scheduled"}, "Usage: DustlarkAgent --dry-run | --apply [--scheduled]\n", 2},
        {{"--apply", "--scheduled", "--dry-run"}, "Usage: DustlarkAgent --dry-run | --apply [--scheduled]\n", 2},
    };
    for (const Case& c : cases) {
        const AgentRun run = runAgent(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.errors, "");
    }
    EXPECT_TRUE(fs::is_empty(home.root()));
}

TEST_F(AgentProgramTest, DryRunPlansTheSafeDefaultsAndChangesNothing) {
    setThresholds(false);  // a dry run does not look at them
    const Caches caches = makeCaches();

    const AgentRun run = runAgent({"--dry-run"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    const auto lines = run.lines();
    ASSERT_EQ(lines.size(), 3u) << run.output;
    EXPECT_TRUE(startsWith(lines[0], "PLANNED: Homebrew Download Cache \u2014 Would remove 1 file(s) totaling about "))
        << lines[0];
    EXPECT_TRUE(startsWith(lines[1], "PLANNED: npx package: cowsay \u2014 Would remove ")) << lines[1];
    EXPECT_EQ(lines[2], "Measured reclaimed space: 0 B");
    expectUntouched(caches);
    EXPECT_NE(log().find("Maintenance started (dryRun=true, candidates=2)."), std::string::npos) << log();
}

// A program named like the Claude application runs as this user (a stand-in:
// a copy of sleep named claude). The agent, in a process table of its own,
// does not see it: Claude's cache is planned as on a machine where Claude is
// closed.
TEST_F(AgentProgramTest, AProgramNamedLikeAnApplicationElsewhereOnTheMachineBlocksNoCache) {
    if (testing::ownProcessTable().launcher.empty()) GTEST_SKIP() << "this system allows no PID namespace";
    const fs::path claude = home.path("programs/claude");
    fs::create_directories(claude.parent_path());
    fs::copy_file("/bin/sleep", claude);
    fs::permissions(claude, fs::perms::owner_all);
    testing::SpawnedProcess running(claude, {"claude", "600"});
    ASSERT_TRUE(AppActivity::isRunning(AppFamily::claude)) << "the stand-in does not count as Claude";
    home.makeFile("Library/Application Support/Claude/Cache/data_1", 40000);

    const AgentRun run = runAgent({"--dry-run"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(startsWith(run.output, "PLANNED: Claude Cache \u2014 Would remove 1 file(s) totaling about "))
        << run.output;
}

TEST_F(AgentProgramTest, ApplyBelowTheThresholdsLogsTheSkipAndRemovesNothing) {
    setThresholds(false);
    const Caches caches = makeCaches();

    const AgentRun run = runAgent({"--apply"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "");
    expectUntouched(caches);
    EXPECT_NE(log().find("] Scheduled run skipped: disk thresholds were not crossed.\n"), std::string::npos) << log();
    EXPECT_EQ(log().find("Maintenance started"), std::string::npos);
}

TEST_F(AgentProgramTest, ApplyOverTheThresholdsRemovesExactlyTheSafeDefaultCaches) {
    setThresholds(true);
    const Caches caches = makeCaches();

    const AgentRun run = runAgent({"--apply"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    expectCleanedOutput(run);
    expectOnlySafeDefaultsCleaned(caches);
    EXPECT_TRUE(fs::is_directory(home.path("Library/Caches/Homebrew/downloads")));
    EXPECT_TRUE(fs::is_directory(home.path(".npm/_npx")));
}

TEST_F(AgentProgramTest, ScheduledRunRecordsTheDueSlotCleansAndIsIdleRightAfter) {
    setThresholds(true);
    enableWeeklyMaintenance();
    const Caches caches = makeCaches();

    const auto attempt = expectAScheduledRunToClean(caches);
    ASSERT_TRUE(attempt.has_value());
    EXPECT_LE(*attempt, now);
    EXPECT_GT(*attempt, now - std::chrono::hours(24 * 8));

    // A new old download would be cleaned by a run; the slot is used up.
    const fs::path laterDownload = home.makeFile("Library/Caches/Homebrew/downloads/ghi--git-2.45.tar.gz", 40000);
    setModificationTime(laterDownload, now - fortyDays);
    const std::string logBefore = log();

    const AgentRun second = runAgent({"--apply", "--scheduled"});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.output, "");
    EXPECT_EQ(second.errors, "");
    EXPECT_TRUE(fs::exists(laterDownload));
    EXPECT_EQ(log(), logBefore);
    EXPECT_EQ(MaintenancePreferences().lastScheduledAttempt(), attempt);
}

TEST_F(AgentProgramTest, ScheduledRunWithWeeklyMaintenanceOffDoesNotScan) {
    setThresholds(true);
    const Caches caches = makeCaches();

    const AgentRun run = runAgent({"--apply", "--scheduled"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "");
    expectUntouched(caches);
    EXPECT_EQ(MaintenancePreferences().lastScheduledAttempt(), std::nullopt);
    EXPECT_FALSE(fs::exists(home.path("Library/Caches/Dustlark/CommandWork"))) << "no tool was asked anything";
}

TEST_F(AgentProgramTest, ScheduledRunEndsBeforeAnyRemovalWhenTheScheduleMovesDuringTheScan) {
    setThresholds(true);
    enableWeeklyMaintenance();
    const Caches caches = makeCaches();

    // A stand-in for npm, found first in the nvm folder: the scan asks it for
    // its cache folder, and while it answers, the user moves the weekly time
    // in the application (the stand-in edits the shared preferences file).
    testing::installStandInTool(home, "npm",
                                "if [ \"$*\" = \"config get cache\" ]; then\n"
                                "  sed -i 's/\"scheduleHour\": 10/\"scheduleHour\": 11/' '" +
                                    home.path("Library/Preferences/com.orvel.Dustlark.json").native() +
                                    "'\n"
                                    "  exit 0\n"
                                    "fi\n"
                                    "echo \"$*\" >> \"$HOME/npm-stand-in-calls\"\n");

    const AgentRun run = runAgent({"--apply", "--scheduled"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(MaintenancePreferences().weeklySchedule().hour, 11) << "the stand-in ran during the scan";
    expectUntouched(caches);
    EXPECT_TRUE(MaintenancePreferences().lastScheduledAttempt().has_value()) << "the slot stays used up";
    EXPECT_EQ(log().find("Maintenance started"), std::string::npos) << log();
    EXPECT_EQ(log().find("Scheduled run skipped"), std::string::npos) << log();
    EXPECT_FALSE(fs::exists(home.path("npm-stand-in-calls")));
}

TEST_F(AgentProgramTest, ARunWhoseLinesCannotBeWrittenDoesNotEndAsASuccess) {
    setThresholds(true);
    const Caches caches = makeCaches();
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    const Case cases[] = {
        {{}, 1},
        {{"--scheduled"}, 2},
        {{"--dry-run"}, 1},
        {{"--apply"}, 1},
        // Weekly maintenance is off: a quiet end has nothing to write.
        {{"--apply", "--scheduled"}, 0},
    };
    for (const Case& c : cases) {
        const AgentRun run = runAgent(c.arguments, "/dev/full");
        EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(run.errors, "");
    }
    // The cleanup itself was done; only its report was lost.
    expectOnlySafeDefaultsCleaned(caches);
}

TEST_F(AgentProgramTest, FIFOsInPlaceOfThePreferencesAndTheLogHoldNoRunUp) {
    const Caches caches = makeCaches();
    const fs::path preferences = home.makeFolder("Library/Preferences") / "com.orvel.Dustlark.json";
    const fs::path logFile = MaintenanceLog::file(home.root());
    home.makeFolder(logFile.parent_path().lexically_relative(home.root()));
    ASSERT_EQ(::mkfifo(preferences.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(logFile.c_str(), 0600), 0);

    // The defaults apply: weekly maintenance is off, and whether this
    // machine's disk crosses the default thresholds decides what --apply does.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--dry-run"}, {"--apply"}, {"--apply", "--scheduled"}}) {
        const AgentRun run = runAgent(arguments);
        EXPECT_LE(run.status, 1) << ::testing::PrintToString(arguments) << " ended";
        if (arguments.front() == "--dry-run") {
            EXPECT_EQ(run.status, 0);
            EXPECT_TRUE(startsWith(run.output, "PLANNED: Homebrew Download Cache \u2014 ")) << run.output;
        }
    }
    struct stat status {};
    ASSERT_EQ(::lstat(preferences.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    ASSERT_EQ(::lstat(logFile.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// A package whose name holds a line break and a download whose file name is
// not UTF-8 are logged escaped: every line of the log is one stamped entry
// line, and the tail decodes.
TEST_F(AgentProgramTest, HostileNamesStayOnTheirOwnLogLinesAndTheTailDecodes) {
    setThresholds(false);
    const std::string forged = "cowsay\n[2020-01-01T00:00:00Z] CLEANED: forged \u2014 Removed 1 file.";
    makeNpxPackage("0123456789abcdef", now - fortyDays, false, forged);
    const fs::path odd = home.makeFile("Library/Caches/Homebrew/downloads/caf\xE9.tar.gz", 40000);
    setModificationTime(odd, now - fortyDays);

    const AgentRun run = runAgent({"--dry-run"});
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string text = log();
    const std::regex stamped(R"(\[\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z\] .*)");
    std::istringstream lines(text);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_TRUE(std::regex_match(line, stamped)) << line;
        EXPECT_EQ(line.find("[2020-01-01T00:00:00Z]"), line.rfind("[2020-01-01T00:00:00Z]"));
    }
    EXPECT_GT(count, 0);
    EXPECT_NE(text.find("PLANNED: npx package: cowsay\\n[2020-01-01T00:00:00Z] CLEANED: forged"), std::string::npos)
        << text;
    EXPECT_NE(text.find("/caf\\xE9.tar.gz\n"), std::string::npos) << text;
    EXPECT_EQ(MaintenanceLog::recentText(512000, home.root()), text);
}

// True when the text holds a control character (C0, DEL, or C1 as UTF-8).
bool holdsControlCharacter(std::string_view text) {
    for (std::size_t index = 0; index < text.size(); ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        if (byte < 0x20 || byte == 0x7F) return true;
        if (byte == 0xC2 && index + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[index + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

// A package whose name holds a line break, a forged entry line and terminal
// control sequences (a colour, a window title, a bell, a C1 control) is
// printed as the log writes it: escaped, on its entry's one line, with
// nothing on standard error.
TEST_F(AgentProgramTest, HostileNamesArePrintedEscapedOnTheirEntrysLineAsTheLogHasThem) {
    setThresholds(true);
    const std::string hostile =
        "pkg\nCLEANED: Forged Cache \u2014 Removed 9 files.\x1B[31m\u2026\x1B]0;title\x07\xC2\x9B";
    const std::string shown =
        "npx package: pkg\\nCLEANED: Forged Cache \u2014 Removed 9 files.\\x1B[31m\u2026\\x1B]0;title\\x07\\xC2\\x9B "
        "\u2014 ";
    makeNpxPackage("0123456789abcdef", now - fortyDays, false, hostile);

    for (const std::string mode : {"--dry-run", "--apply"}) {
        SCOPED_TRACE(mode);
        const AgentRun run = runAgent({mode});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.errors, "");
        const auto lines = run.lines();
        ASSERT_EQ(lines.size(), 2u) << run.output;
        EXPECT_TRUE(startsWith(lines[0], (mode == "--dry-run" ? "PLANNED: " : "CLEANED: ") + shown)) << lines[0];
        EXPECT_NE(log().find("] " + lines[0] + "\n"), std::string::npos) << log();
        EXPECT_TRUE(startsWith(lines[1], "Measured reclaimed space: ")) << lines[1];
        for (const std::string& line : lines) EXPECT_FALSE(holdsControlCharacter(line)) << line;
    }
    EXPECT_FALSE(fs::exists(home.path(".npm/_npx/0123456789abcdef")));
}

// The log's text from `text` on, as a run of whole entries: every line
// stamped, no line left unfinished, and each entry's status line followed by
// its location, its planned action, its file count and a line for each file.
void expectWholeEntries(const std::string& text) {
    EXPECT_TRUE(text.empty() || text.ends_with("\n")) << text;
    const std::regex stamped(R"(\[\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z\] (.*))");
    const std::regex status(R"((PLANNED|CLEANED|PARTIAL|SKIPPED|FAILED): .*)");
    const std::regex files(R"(  Files: (\d+); estimated size: .*)");
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, stamped)) << line;
        lines.push_back(match[1].str());
    }
    for (std::size_t index = 0; index < lines.size();) {
        const std::string& line = lines[index++];
        ASSERT_FALSE(startsWith(line, "  ")) << "a detail line without its entry: " << line;
        if (!std::regex_match(line, status)) continue;  // an event of one line
        ASSERT_LT(index + 2, lines.size()) << "an entry cut short: " << line;
        EXPECT_TRUE(startsWith(lines[index++], "  Location: ")) << line;
        EXPECT_TRUE(startsWith(lines[index++], "  Planned action: ")) << line;
        std::smatch count;
        ASSERT_TRUE(std::regex_match(lines[index++], count, files)) << line;
        for (int file = 0; file < std::stoi(count[1].str()); ++file) {
            ASSERT_LT(index, lines.size()) << "an entry cut short: " << line;
            EXPECT_TRUE(startsWith(lines[index++], "  File: ")) << line;
        }
    }
}

// A file-size limit just above the log's size, as a shell or a service may
// set one, here 100 or 600 bytes above it (in the cleanup's first entry or in
// its second): the entries that do not fit are left out whole, and the run
// goes on, cleans every cache and prints every result.
TEST_F(AgentProgramTest, AFileSizeLimitCostsTheLogEntriesThatDoNotFitAndNothingElse) {
    const char* prlimit = "/usr/bin/prlimit";
    if (::access(prlimit, X_OK) != 0) GTEST_SKIP() << "prlimit (util-linux) is not installed";
    // The agent runs in this process table: as the first process of one of
    // its own, no signal that it does not handle would reach it, the one for
    // the limit neither. The caches cleaned here belong to no application,
    // so what else runs here cannot change the outcome.
    inOwnProcessTable = false;
    setThresholds(true);
    for (const std::size_t room : {100, 600}) {
        SCOPED_TRACE(room);
        const Caches caches = makeCaches();
        ASSERT_EQ(runAgent({"--dry-run"}).status, 0);
        const std::string before = log();
        const std::size_t limit = before.size() + room;

        const AgentRun run =
            finish(startAgent({"--apply"}, "agent", nullptr, {prlimit, "--fsize=" + std::to_string(limit) + ":"}));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.errors, "");
        expectCleanedOutput(run);
        expectOnlySafeDefaultsCleaned(caches);
        const std::string after = log();
        EXPECT_LE(after.size(), limit);
        ASSERT_TRUE(after.starts_with(before));
        EXPECT_TRUE(after.substr(before.size()).find("Maintenance started (dryRun=false") != std::string::npos)
            << after.substr(before.size());
        expectWholeEntries(after.substr(before.size()));
    }
}

TEST_F(AgentProgramTest, TwoScheduledStartsAtTheSameMomentRunTheDueSlotOnce) {
    setThresholds(true);
    enableWeeklyMaintenance();
    const Caches caches = makeCaches();

    const StartedAgent first = startAgent({"--apply", "--scheduled"}, "first");
    const StartedAgent second = startAgent({"--apply", "--scheduled"}, "second");
    const AgentRun runs[] = {finish(first), finish(second)};

    for (const AgentRun& run : runs) {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.errors, "");
    }
    EXPECT_NE(runs[0].output.empty(), runs[1].output.empty()) << "exactly one of them cleaned";
    expectCleanedOutput(runs[0].output.empty() ? runs[1] : runs[0]);
    expectOnlySafeDefaultsCleaned(caches);
    const std::string text = log();
    const std::size_t firstStart = text.find("Maintenance started");
    ASSERT_NE(firstStart, std::string::npos) << text;
    EXPECT_EQ(text.find("Maintenance started", firstStart + 1), std::string::npos) << text;
}

// Another process holds the maintenance log's lock for good (a stopped
// program, or the user's `flock -x maintenance.log sleep 600`): a dry run and
// a scheduled run each wait for it once, a bounded time, then take it only
// when it is free at once; they print their lines and log them all the same,
// without the lock. The two runs are bounded by three times the time a dry
// run takes here with the log free (the scheduled run also removes and
// measures), their two waits and three more waits to spare: a wait for every
// entry (at least three more in each run, six in all) breaks the bound.
TEST_F(AgentProgramTest, AHeldLogLockHoldsNoRunUpForGood) {
    setThresholds(true);
    enableWeeklyMaintenance();
    const Caches caches = makeCaches();
    home.makeFolder("Library/Logs/Dustlark");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(runAgent({"--dry-run"}).status, 0);
    const auto oneRun = std::chrono::ceil<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    const std::size_t loggedBefore = log().size();
    testing::LockHoldingProcess holder(MaintenanceLog::file(home.root()));

    const bool ended = testing::endsWithin(
        3 * oneRun + 5 * MaintenanceLog::lockWait,
        [&] {
            const AgentRun dryRun = runAgent({"--dry-run"});
            EXPECT_EQ(dryRun.status, 0);
            EXPECT_EQ(dryRun.errors, "");
            const auto lines = dryRun.lines();
            ASSERT_EQ(lines.size(), 3u) << dryRun.output;
            EXPECT_TRUE(startsWith(lines[0], "PLANNED: Homebrew Download Cache \u2014 ")) << lines[0];
            EXPECT_TRUE(startsWith(lines[1], "PLANNED: npx package: cowsay \u2014 ")) << lines[1];
            EXPECT_EQ(lines[2], "Measured reclaimed space: 0 B");
            expectUntouched(caches);

            EXPECT_TRUE(expectAScheduledRunToClean(caches).has_value());
        },
        [&] { holder.stop(); });
    EXPECT_TRUE(ended) << "the runs waited for the lock more than once each";

    const std::string text = log().substr(loggedBefore);
    EXPECT_NE(text.find("] Maintenance started (dryRun=true, candidates=2).\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] PLANNED: npx package: cowsay \u2014 "), std::string::npos) << text;
    EXPECT_NE(text.find("] Maintenance started (dryRun=false, candidates=2).\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] CLEANED: Homebrew Download Cache \u2014 Removed 1 file.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] Maintenance finished; measured reclaimed space 0 B.\n"), std::string::npos) << text;
}

// Another process holds the preferences' lock for good: a scheduled run
// cannot record its slot, so it ends after a bounded wait without scanning,
// says why in the log and fails. The slot is not lost: the first start after
// the holder let go runs it.
TEST_F(AgentProgramTest, AHeldPreferencesLockLeavesTheSlotUnrecordedAndStillDue) {
    setThresholds(true);
    enableWeeklyMaintenance();
    const Caches caches = makeCaches();
    const fs::path lock = PreferencesLock::fileFor(MaintenancePreferences().defaults().file());
    testing::LockHoldingProcess holder(lock);

    const AgentRun stopped = runAgent({"--apply", "--scheduled"});
    EXPECT_EQ(stopped.status, 1);
    EXPECT_EQ(stopped.output, "");
    EXPECT_EQ(stopped.errors, "");
    expectUntouched(caches);
    EXPECT_EQ(MaintenancePreferences().lastScheduledAttempt(), std::nullopt);
    EXPECT_EQ(log().substr(log().find(']') + 1),
              " Scheduled run stopped: the weekly slot could not be recorded as attempted, so nothing was scanned "
              "or cleaned. Could not lock the preferences: another program has held " +
                  lock.string() + " for more than 5 seconds.\n");

    holder.stop();
    EXPECT_TRUE(expectAScheduledRunToClean(caches).has_value());
}

// A link in place of the preferences' lock file (`ln -s /outside/x
// ~/.config/com.orvel.Dustlark.json.lock`) is never followed: no run makes a
// file where it points. A scheduled run cannot record its slot and says why.
TEST_F(AgentProgramTest, ALinkInPlaceOfThePreferencesLockFileIsNeverFollowed) {
    setThresholds(true);
    enableWeeklyMaintenance();
    const Caches caches = makeCaches();
    const fs::path outside = home.root().string() + ".outside";
    fs::create_directories(outside);
    const fs::path lock = PreferencesLock::fileFor(MaintenancePreferences().defaults().file());
    fs::remove(lock);
    fs::create_symlink(outside / "x", lock);

    const AgentRun dryRun = runAgent({"--dry-run"});
    const AgentRun scheduled = runAgent({"--apply", "--scheduled"});
    const bool madeOutside = fs::exists(outside / "x");
    fs::remove_all(outside);

    EXPECT_FALSE(madeOutside);
    EXPECT_TRUE(fs::is_symlink(lock));
    EXPECT_EQ(dryRun.status, 0);
    EXPECT_TRUE(startsWith(dryRun.output, "PLANNED: Homebrew Download Cache \u2014 ")) << dryRun.output;
    EXPECT_EQ(scheduled.status, 1);
    EXPECT_EQ(scheduled.output, "");
    EXPECT_EQ(scheduled.errors, "");
    expectUntouched(caches);
    EXPECT_EQ(MaintenancePreferences().lastScheduledAttempt(), std::nullopt);
    EXPECT_TRUE(
        log().ends_with("] Scheduled run stopped: the weekly slot could not be recorded as attempted, so "
                        "nothing was scanned or cleaned. Could not lock the preferences: " +
                        lock.string() + " is a symbolic link.\n"))
        << log();
}

// The five application caches of a dry run, each of 300 folders of two
// folders of five files and three chains 300 levels deep, planned side by
// side in a process with a handful of descriptors: a soft limit of 8, or of 16
// with eight taken by descriptors it inherits. The walks of the plans wait
// for each other's descriptors, but never for ever: every run ends, and each
// cache is either planned with every one of its files or fails naming why.
TEST_F(AgentProgramTest, ARunShortOfDescriptorsEndsAndPlansEachCacheWholeOrSaysWhy) {
    if (sanitizerNeedsDescriptors) GTEST_SKIP() << sanitizerNeedsDescriptorsReason;
    int files = 0;
    for (const char* cache :
         {"Library/Application Support/Claude/Cache", "Library/Application Support/Claude/Code Cache",
          "Library/Application Support/Claude/GPUCache", "Library/Caches/Codex", "Library/Caches/com.openai.codex"}) {
        files = 0;
        for (int folder = 0; folder < 300; ++folder) {
            for (int inner = 0; inner < 2; ++inner) {
                for (int file = 0; file < 5; ++file, ++files) {
                    home.makeFile(fs::path(cache) / ("a" + std::to_string(folder)) / ("b" + std::to_string(inner)) /
                                      ("f" + std::to_string(file)),
                                  1);
                }
            }
        }
        for (const char* chain : {"chain1", "chain2", "chain3"}) {
            testing::buildDeepChain(home.makeFolder(fs::path(cache) / chain), 300);
            files += testing::deepChainFileCount(300);
        }
    }
    const std::string names = "(Claude Cache|Claude Code Cache|Claude GPU Cache|Codex Cache|Codex Bundle Cache)";
    const std::regex planned("PLANNED: " + names + " \u2014 Would remove " + std::to_string(files) +
                             " file\\(s\\) totaling about .+\\. No files changed\\.");
    const std::regex failed("FAILED: " + names + " \u2014 Could not enumerate " + home.root().string() +
                            "/.+\\. Too many open files\\.");

    struct Shortage {
        int limit;
        int inherited;
    };
    for (const Shortage shortage : {Shortage{8, 0}, Shortage{16, 8}}) {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE("limit " + std::to_string(shortage.limit) + ", " + std::to_string(shortage.inherited) +
                         " inherited, round " + std::to_string(round));
            const AgentRun run = runAgentWithFewDescriptors({"--dry-run"}, shortage.limit, shortage.inherited);
            const auto lines = run.lines();
            ASSERT_EQ(lines.size(), 6u) << "status " << run.status << "\n" << run.output << run.errors;
            bool anyFailed = false;
            for (std::size_t index = 0; index < 5; ++index) {
                const bool failure = std::regex_match(lines[index], failed);
                anyFailed = anyFailed || failure;
                EXPECT_TRUE(failure || std::regex_match(lines[index], planned)) << lines[index];
            }
            EXPECT_EQ(lines[5], "Measured reclaimed space: 0 B");
            EXPECT_EQ(run.status, anyFailed ? 1 : 0) << run.errors;
        }
    }
}

// A cleanup short of descriptors, of five safe caches of 25 folders each: a
// removal that cannot open a folder reports it and goes on without waiting
// again for the rest of that cache, so the run ends long before a wait of two
// seconds for each folder would let it. Each cache is emptied, or says that
// descriptors ran out; nothing beside the caches is touched.
TEST_F(AgentProgramTest, ACleanupShortOfDescriptorsEndsInTimeAndSaysWhyACacheWasNotEmptied) {
    if (sanitizerNeedsDescriptors) GTEST_SKIP() << sanitizerNeedsDescriptorsReason;
    setThresholds(true);
    const std::vector<fs::path> caches = {
        "Library/Application Support/Claude/Cache", "Library/Application Support/Claude/Code Cache",
        "Library/Application Support/Claude/GPUCache", "Library/Caches/Codex", "Library/Caches/com.openai.codex"};
    std::vector<fs::path> kept;
    for (const fs::path& cache : caches) kept.push_back(home.makeFile(cache.parent_path() / "kept-beside", 1));
    kept.push_back(home.makeFile("Documents/kept", 1));
    const std::string names = "(Claude Cache|Claude Code Cache|Claude GPU Cache|Codex Cache|Codex Bundle Cache)";
    const std::regex emptied("CLEANED: " + names + " \u2014 Removed 150 files\\.");
    const std::regex cutShort("(PARTIAL|FAILED): " + names + " \u2014 [\\s\\S]*Too many open files[\\s\\S]*");

    struct Shortage {
        int limit;
        int inherited;
    };
    for (const Shortage shortage : {Shortage{9, 0}, Shortage{38, 30}}) {
        SCOPED_TRACE("limit " + std::to_string(shortage.limit) + ", " + std::to_string(shortage.inherited) +
                     " inherited");
        for (const fs::path& cache : caches) {
            for (int folder = 0; folder < 25; ++folder) {
                for (int inner = 0; inner < 2; ++inner) {
                    for (int file = 0; file < 3; ++file) {
                        home.makeFile(cache / ("a" + std::to_string(folder)) / ("b" + std::to_string(inner)) /
                                          ("f" + std::to_string(file)),
                                      1);
                    }
                }
            }
        }
        // Waiting two seconds for every folder it cannot open, the run would
        // still go on after this.
        const AgentRun run = runAgentWithFewDescriptors({"--apply"}, shortage.limit, shortage.inherited, 45s);
        ASSERT_NE(run.status, 128 + SIGKILL) << "still running after 45 s\n" << run.output;

        // An entry's message may go on over several lines.
        const std::regex entryStart("(PLANNED|CLEANED|PARTIAL|SKIPPED|FAILED): .*|Measured reclaimed space: .*");
        std::vector<std::string> entries;
        for (const std::string& line : run.lines()) {
            if (entries.empty() || std::regex_match(line, entryStart)) {
                entries.push_back(line);
            } else {
                entries.back() += "\n" + line;
            }
        }
        ASSERT_EQ(entries.size(), 6u) << run.output << run.errors;
        bool anyCutShort = false;
        for (std::size_t index = 0; index < 5; ++index) {
            const bool wasCutShort = std::regex_match(entries[index], cutShort);
            anyCutShort = anyCutShort || wasCutShort;
            EXPECT_TRUE(wasCutShort || std::regex_match(entries[index], emptied)) << entries[index];
        }
        EXPECT_TRUE(startsWith(entries[5], "Measured reclaimed space: ")) << entries[5];
        EXPECT_EQ(run.status, anyCutShort ? 1 : 0) << run.errors;
        for (const fs::path& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
    }
}

// A user who moved "Library/Caches" to another disk: the command working
// folder is made there through the link, and the tools' queries and cleanup
// commands run in it. A stand-in plays npm, whose real cache cleanup would
// not show which command ran.
TEST_F(AgentProgramTest, ApplyRunsToolCleanupsWithALinkedCachesFolder) {
    setThresholds(true);
    const fs::path disk = home.root().string() + ".disk";
    fs::create_directories(disk / "Caches");
    home.makeSymlink("Library/Caches", disk / "Caches");
    testing::installFailingStandInTools(home);
    testing::installStandInTool(home, "npm",
                                "echo \"$*\" >> \"$HOME/npm-stand-in-calls\"\n"
                                "if [ \"$*\" = 'cache clean --force' ]; then rm -r \"$HOME/.npm/_cacache\"; fi\n");
    const fs::path entry = home.makeFile(".npm/_cacache/content-v2/sha512/ab/entry", 40000);

    const AgentRun run = runAgent({"--apply"});
    const std::string calls = readWholeFile(home.path("npm-stand-in-calls"));
    const bool workingFolderMade = fs::is_directory(disk / "Caches/Dustlark/CommandWork");
    fs::remove_all(disk);

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    const auto lines = run.lines();
    ASSERT_EQ(lines.size(), 2u) << run.output;
    EXPECT_EQ(lines[0], "CLEANED: npm Cache \u2014 npm cleanup completed.");
    EXPECT_NE(lines[1], "Measured reclaimed space: 0 B");
    EXPECT_EQ(calls, "config get cache\ncache clean --force\n");
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_TRUE(workingFolderMade);
}

// pip keeps its cache where its configuration says (PIP_CACHE_DIR,
// XDG_CACHE_HOME); a stand-in plays it, reporting a folder of its own and
// purging that folder's files. Inside the home folder the dry run plans the
// files there and the cleanup measures what left them; outside the home
// folder nothing is planned or run.
TEST_F(AgentProgramTest, PipIsPlannedAndMeasuredWherePipKeepsItsCacheAndNeverOutsideTheHome) {
    setThresholds(true);
    for (const bool insideHome : {true, false}) {
        const fs::path folder = insideHome ? home.root() / "stores/pip" : fs::path(home.root().string() + ".elsewhere");
        const fs::path first = folder / "http/a/b/c/d/e/response";
        const fs::path second = folder / "wheels/aa/example-1.0-py3-none-any.whl";
        for (const auto& [file, size] : {std::pair{first, 150'000}, std::pair{second, 4'000}}) {
            fs::create_directories(file.parent_path());
            std::ofstream(file) << std::string(size, 'x');
        }
        const std::int64_t bytes = testing::allocatedBytes(first) + testing::allocatedBytes(second);
        testing::installFailingStandInTools(home);
        const std::string quoted = "'" + folder.native() + "'";
        std::string script = "echo \"$*\" >> \"$HOME/pip-stand-in-calls\"\n";
        script += "case \"$*\" in\n";
        script += "  '-m pip cache info')\n";
        script += "    echo 'Package index page cache size: 150 kB'\n";
        script += "    echo 'Locally built wheels size: 4.0 kB' ;;\n";
        script += "  '-m pip cache dir') echo " + quoted + " ;;\n";
        script += "  '-m pip cache purge') cd " + quoted + " && rm -r http wheels ;;\n";
        script += "  *) exit 9 ;;\n";
        script += "esac\n";
        testing::installStandInTool(home, "python3", script);

        const AgentRun dryRun = runAgent({"--dry-run"});
        const AgentRun apply = runAgent({"--apply"});
        const std::string calls = readWholeFile(home.path("pip-stand-in-calls"));
        fs::remove(home.path("pip-stand-in-calls"));
        const bool filesLeft = fs::exists(first) && fs::exists(second);
        fs::remove_all(folder);

        EXPECT_EQ(dryRun.status, 0) << insideHome;
        EXPECT_EQ(apply.status, 0) << insideHome;
        const std::string size = ByteFormatting::string(bytes);
        if (insideHome) {
            EXPECT_EQ(dryRun.output,
                      "PLANNED: pip Download and Wheel Cache \u2014 Would remove 2 file(s) totaling about " + size +
                          ". No files changed.\nMeasured reclaimed space: 0 B\n");
            EXPECT_EQ(apply.output,
                      "CLEANED: pip Download and Wheel Cache \u2014 pip cleanup completed.\n"
                      "Measured reclaimed space: " +
                          size + "\n");
            EXPECT_FALSE(filesLeft);
            EXPECT_NE(calls.find("-m pip cache purge\n"), std::string::npos) << calls;
        } else {
            EXPECT_EQ(dryRun.output, "Measured reclaimed space: 0 B\n");
            EXPECT_EQ(apply.output, "Measured reclaimed space: 0 B\n");
            EXPECT_TRUE(filesLeft);
            EXPECT_EQ(calls.find("purge"), std::string::npos) << calls;
        }
    }
}

// pip configured to keep its cache in a folder below a link in the home
// folder that leads out of it: a stand-in plays pip, naming that folder as
// given and purging it through the link. Neither run plans, measures, logs or
// purges anything there.
TEST_F(AgentProgramTest, PipsFolderThroughALinkOutOfTheHomeIsNeitherPlannedNorPurged) {
    setThresholds(true);
    const fs::path outside = home.root().string() + ".outside";
    const fs::path response = outside / "dir/http/a/b/response";
    const fs::path wheel = outside / "dir/wheels/example-1.0-py3-none-any.whl";
    for (const fs::path& file : {response, wheel}) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << std::string(4'000, 'x');
    }
    home.makeSymlink(".cache/piplink", outside);
    testing::installFailingStandInTools(home);
    testing::installStandInTool(home, "python3",
                                "echo \"$*\" >> \"$HOME/pip-stand-in-calls\"\n"
                                "case \"$*\" in\n"
                                "  '-m pip cache info') echo 'Locally built wheels size: 8 kB' ;;\n"
                                "  '-m pip cache dir') echo '~/.cache/piplink/dir' ;;\n"
                                "  '-m pip cache purge') rm -r \"$HOME/.cache/piplink/dir/http\" "
                                "\"$HOME/.cache/piplink/dir/wheels\" ;;\n"
                                "  *) exit 9 ;;\n"
                                "esac\n");

    const AgentRun dryRun = runAgent({"--dry-run"});
    const AgentRun apply = runAgent({"--apply"});
    const std::string calls = readWholeFile(home.path("pip-stand-in-calls"));
    const bool filesLeft = fs::exists(response) && fs::exists(wheel);
    fs::remove_all(outside);

    EXPECT_EQ(dryRun.status, 0);
    EXPECT_EQ(dryRun.output, "Measured reclaimed space: 0 B\n");
    EXPECT_EQ(apply.status, 0);
    EXPECT_EQ(apply.output, "Measured reclaimed space: 0 B\n");
    EXPECT_TRUE(filesLeft);
    EXPECT_EQ(calls.find("purge"), std::string::npos) << calls;
    EXPECT_EQ(log().find("piplink"), std::string::npos) << log();
    EXPECT_EQ(log().find(outside.native()), std::string::npos) << log();
}

// A home folder whose name is not UTF-8 (a Latin-1 "é", as older systems name
// users' folders), and a cache folder named so too (XDG_CACHE_HOME): a
// program working inside an npx package or a Playwright browser keeps it,
// while an unused package beside them is cleaned.
TEST_F(AgentProgramTest, ProgramsWorkingInCachesWhosePathsAreNotUtf8KeepThem) {
    // The agent must see the programs started here; no application's cache
    // is in this home, so what else runs here cannot change the outcome.
    inOwnProcessTable = false;
    const fs::path userHome = home.makeFolder("h\xe9");
    const fs::path cacheHome = home.makeFolder("h\xe9/cach\xe9");
    agentVariables = {{"HOME", userHome.native()}, {"XDG_CACHE_HOME", cacheHome.native()}};
    ::setenv("HOME", userHome.c_str(), 1);  // for the preferences written here
    setThresholds(true);
    for (const char* tool : {"npm", "pnpm", "python3", "docker"}) {
        const fs::path standIn = userHome / ".nvm/versions/node/99.0.0/bin" / tool;
        fs::create_directories(standIn.parent_path());
        std::ofstream(standIn) << "#!/bin/sh\nexit 1\n";
        fs::permissions(standIn, fs::perms::owner_all);
    }
    const auto makeOld = [this](const fs::path& folder, const std::vector<std::string>& files) {
        for (const std::string& file : files) {
            fs::create_directories((folder / file).parent_path());
            std::ofstream(folder / file) << "{}";
        }
        for (auto entry = fs::recursive_directory_iterator(folder); entry != fs::recursive_directory_iterator();
             ++entry)
            setModificationTime(entry->path(), now - fortyDays);
        setModificationTime(folder, now - fortyDays);
    };
    const fs::path npx = userHome / ".npm/_npx";
    makeOld(npx / "0123456789abcdef", {"package.json", "node_modules/foo/index.js"});
    makeOld(npx / "fedcba9876543210", {"package.json", "node_modules/bar/index.js"});
    const fs::path browsers = cacheHome / "ms-playwright";
    makeOld(browsers / "chromium-1140", {"INSTALLATION_COMPLETE", "chrome-linux/chrome"});
    fs::create_directories(browsers / ".links");

    const fs::path sleep = testing::programOnPath("sleep");
    ASSERT_FALSE(sleep.empty());
    testing::SpawnedProcess inPackage(sleep, {"sleep", "600"}, npx / "0123456789abcdef/node_modules");
    testing::SpawnedProcess inBrowser(sleep, {"sleep", "600"}, browsers / "chromium-1140/chrome-linux");

    const AgentRun run = runAgent({"--apply"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(fs::exists(npx / "0123456789abcdef/node_modules/foo/index.js"));
    EXPECT_TRUE(fs::exists(browsers / "chromium-1140/chrome-linux/chrome"));
    EXPECT_FALSE(fs::exists(npx / "fedcba9876543210")) << "the unused package was not cleaned: " << run.output;
    EXPECT_EQ(run.output.find("Playwright browser"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("CLEANED: npx package: fedcba9876543210"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("0123456789abcdef"), std::string::npos) << run.output;
}

// A tool's cleanup that does not end (a stand-in for npm that waits, with a
// sleep it started, for good): the service manager's stop at the end of the
// run's time limit (SIGTERM) or a terminal's Ctrl-C (SIGINT) reaches the
// agent, which ends the tool and what it started before it ends itself by
// that signal, and logs no outcome for the command it cut short.
TEST_F(AgentProgramTest, AStopSignalEndsTheRunningToolWithEverythingItStarted) {
    // The agent is signalled and its tool looked for in this process table;
    // no application's cache is in this home, so what else runs here cannot
    // change the outcome.
    inOwnProcessTable = false;
    setThresholds(true);
    testing::installFailingStandInTools(home);
    testing::installStandInTool(home, "npm",
                                "[ \"$*\" = 'cache clean --force' ] || exit 1\n"
                                "sleep 600 &\n"
                                "echo $$ $! > \"$HOME/npm-pids.tmp\"; mv \"$HOME/npm-pids.tmp\" \"$HOME/npm-pids\"\n"
                                "wait\n");
    home.makeFile(".npm/_cacache/content-v2/sha512/ab/entry", 40000);

    for (const int signal : {SIGTERM, SIGINT}) {
        fs::remove(home.path("npm-pids"));
        const StartedAgent agent = startAgent({"--apply"});
        for (int wait = 0; wait < 12000 && !fs::exists(home.path("npm-pids")); ++wait)
            std::this_thread::sleep_for(10ms);
        std::istringstream pids(readWholeFile(home.path("npm-pids")));
        pid_t tool = 0, started = 0;
        pids >> tool >> started;
        ASSERT_GT(started, 0) << "the stand-in never ran";

        ::kill(agent.id, signal);
        const AgentRun run = finish(agent);
        EXPECT_EQ(run.status, 128 + signal);
        EXPECT_EQ(run.errors, "");
        for (const pid_t process : {tool, started}) {
            const std::string stat = readWholeFile("/proc/" + std::to_string(process) + "/stat");
            EXPECT_TRUE(stat.empty() || stat.find(") Z ") != std::string::npos) << "still running: " << stat;
            if (!stat.empty()) ::kill(process, SIGKILL);
        }
        EXPECT_EQ(run.output.find("npm Cache"), std::string::npos) << run.output;
        EXPECT_EQ(log().find("npm Cache"), std::string::npos) << log();
    }
}

}  // namespace
}  // namespace dustlark
