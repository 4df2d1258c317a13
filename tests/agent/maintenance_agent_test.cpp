// The agent's flow driven in process. The scan and the cleanup engine are
// stand-ins here that hand back prepared results, so that each gate and each
// exit status can be reached on purpose; the tests that run the built program
// (agent_program_test.cpp) use the real ones.
#include "agent/maintenance_agent.h"

#include "core/maintenance/maintenance.h"
#include "core/records/iso8601_date_text.h"
#include "tests/support/permission_obeying_thread.h"
#include "tests/support/scratch_home.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace dustlark {
namespace {

namespace fs = std::filesystem;
using testing::readWholeFile;
using testing::ScratchHome;

// The 64-bit operand matters: 100 * gibibyte is 107374182400, which would overflow a 32-bit int.
constexpr std::int64_t gibibyte = std::int64_t{1} << 30;
// The text begins at the closing bracket of the line's prefix, so a search for it does not depend
// on what the brackets hold.
constexpr const char* skipLogLine = "] Scheduled run skipped: disk thresholds were not crossed.\n";

Date at(const std::string& text) { return ISO8601DateText::date(text).value(); }

// With the defaults the candidate passes the scheduled selection: safe, enabled by default and,
// through the last nullopt, not blocked. A test that wants it left out changes one of these.
CleanupCandidate candidate(std::string id, std::string name, SafetyLevel safety = SafetyLevel::safe,
                           bool defaultEnabled = true) {
    return CleanupCandidate{std::move(id),
                            std::move(name),
                            "Developer",
                            safety,
                            "Re-created on demand.",
                            "~/x",
                            1000,
                            std::nullopt,
                            CleanupAction::removeDirectory("/home/u/x"),
                            defaultEnabled,
                            std::nullopt,
                            std::nullopt};
}

// GoogleTest builds a new fixture for each test, so counters and records start empty there. Within
// one test they add up over several calls of run; output is the exception, as run clears it.
class MaintenanceAgentTest : public ::testing::Test {
protected:
    ScratchHome home;
    std::ostringstream output;

    // A Wednesday; with the default schedule (Sunday 10:00) in a calendar
    // whose weeks start on Monday, the Sunday before is the due slot.
    Date now = at("2025-06-04T12:00:00Z");
    // The slot is 10:00 UTC because run hands the agent a UTC calendar. It stays fixed while a
    // test may move now forward.
    const Date dueSlot = at("2025-06-01T10:00:00Z");

    // Must stay declared after now, which its initializer reads. Of the four candidates, pip-cache
    // and npm-cache pass the selection; the second is marked for review and the third is not
    // enabled by default. With 100 GiB free the default thresholds are not crossed.
    ScanSnapshot snapshot{
        now,
        {candidate("pip-cache", "pip cache"), candidate("adobe-media-cache", "Adobe media cache", SafetyLevel::review),
         candidate("npx-package:opt-in", "npx package", SafetyLevel::safe, false), candidate("npm-cache", "npm cache")},
        100 * gibibyte,
        40};
    std::function<void()> duringScan;
    int scans = 0;

    // What the stand-in engine was asked and answers.
    std::vector<std::vector<std::string>> engineCandidateIDs;
    // Gains one element per engine call, so an empty vector means that the engine never ran and
    // {false} means exactly one real cleanup.
    std::vector<bool> engineDryRuns;
    // Overrides the status the engine reports for an id; an id without an entry gets planned or
    // cleaned, depending on the mode.
    std::map<std::string, MaintenanceEntryStatus> statusByID;

    void crossThresholds() { snapshot.freeBytes = 10 * gibibyte; }

    // Removes the stored preferences (with their lock file) and the log.
    void forgetStoredState() {
        // The path is not const because the lock file's name is made by appending to it in place.
        // The store itself therefore has to be removed first. Files that do not exist are no error
        // here.
        fs::path store = home.path("Library/Preferences/com.orvel.Dustlark.json");
        fs::remove(store);
        fs::remove(store += ".lock");
        fs::remove_all(home.path("Library/Logs/Dustlark"));
    }

    // The authorization of 30 May lies before the due slot of 1 June, so that slot is covered by
    // it. The schedule is left alone and keeps its default.
    void enableWeeklyMaintenance() {
        MaintenancePreferences preferences;
        preferences.setWeeklyMaintenanceEnabled(true);
        preferences.setScheduleAuthorizedAt(at("2025-05-30T12:00:00Z"));
    }

    // Returns one entry per candidate in the order received, and records the call so that tests
    // can check both the selection and the mode.
    MaintenanceReport engine(const std::vector<CleanupCandidate>& candidates, bool dryRun) {
        std::vector<std::string> ids;
        std::vector<MaintenanceEntry> entries;
        std::int64_t total = 0;
        for (const auto& c : candidates) {
            ids.push_back(c.id);
            auto status = dryRun ? MaintenanceEntryStatus::planned : MaintenanceEntryStatus::cleaned;
            // The override replaces the status alone. A candidate reported as failed still adds
            // its reclaimed bytes to the total.
            if (auto found = statusByID.find(c.id); found != statusByID.end()) status = found->second;
            // Two candidates cleaned for real give 1500000000 bytes, printed as 1.5 GB in decimal
            // units; a dry run gives 0 B.
            const std::int64_t reclaimed = dryRun ? 0 : 750'000'000;
            total += reclaimed;
            entries.emplace_back(c.id, c.name, status, "Done with " + c.id + ".", reclaimed, c.location, "Empty it.",
                                 c.estimatedBytes, std::nullopt, std::vector<MaintenanceDetail>{}, false, true,
                                 std::vector<std::string>{});
        }
        engineCandidateIDs.push_back(ids);
        engineDryRuns.push_back(dryRun);
        return MaintenanceReport{now, now, dryRun, std::move(entries), total};
    }

    // Runs the agent once and returns its exit status. The callbacks read the fixture when they
    // are called, so changes a test makes to now, snapshot or duringScan between runs take effect
    // in the next one.
    int run(const std::vector<std::string>& arguments) {
        output.str("");
        const MaintenanceAgentServices services{
            .now = [this] { return now; },
            .calendar = [] { return MaintenanceCalendar("en_GB", "UTC"); },
            .scan =
                [this] {
                    ++scans;
                    // Calling an empty std::function throws, hence the check for tests that set no
                    // hook.
                    if (duringScan) duringScan();
                    return snapshot;
                },
            .runEngine = [this](const std::vector<CleanupCandidate>& candidates,
                                bool dryRun) { return engine(candidates, dryRun); },
        };
        return runMaintenanceAgent(arguments, output, services);
    }

    std::string log() const { return readWholeFile(MaintenanceLog::file(home.root())); }
};

TEST_F(MaintenanceAgentTest, WithoutAWorkingModeItPrintsOneLineAndTouchesNothing) {
    struct Case {
        std::vector<std::string> arguments;
        const char* line;
        int status;
    };
    // No argument at all is a harmless status 0, while an empty string counts as a wrong argument
    // and gives 2. --scheduled is refused alone because it merely qualifies --apply.
    const Case cases[] = {
        {{}, "No maintenance performed. Use --dry-run to preview or --apply for an authorized scheduled cleanup.\n", 0},
        {{"--scheduled"}, "Usage: DustlarkAgent --dry-run | --apply [--scheduled]\n", 2},
        {{"--apply", "--dry-run"}, "Usage: DustlarkAgent --dry-run | --apply [--scheduled]\n", 2},
        {{""}, "Usage: DustlarkAgent --dry-run | --apply [--scheduled]\n", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.arguments), c.status);
        EXPECT_EQ(output.str(), c.line);
    }
    EXPECT_EQ(scans, 0);
    // Checked on the home directory itself, so even an empty folder or a lock file left by one of
    // the four runs would fail the test.
    EXPECT_TRUE(fs::is_empty(home.root())) << "no preferences or log written";
}

// The snapshot still has 100 GiB free, which would make --apply skip; the preview reaches the
// engine all the same, and leaves the log empty.
TEST_F(MaintenanceAgentTest, DryRunPlansTheSelectionWhateverTheThresholds) {
    EXPECT_EQ(run({"--dry-run"}), 0);
    EXPECT_EQ(engineDryRuns, std::vector<bool>{true});
    EXPECT_EQ(engineCandidateIDs, (std::vector<std::vector<std::string>>{{"pip-cache", "npm-cache"}}));
    EXPECT_EQ(output.str(),
              "PLANNED: pip cache \u2014 Done with pip-cache.\n"
              "PLANNED: npm cache \u2014 Done with npm-cache.\n"
              "Measured reclaimed space: 0 B\n");
    EXPECT_EQ(log(), "");
}

TEST_F(MaintenanceAgentTest, ApplyBelowTheThresholdsOnlyLogsTheSkip) {
    EXPECT_EQ(run({"--apply"}), 0);
    // The scan takes place even when the run is skipped, since the free space to be judged comes
    // from its snapshot.
    EXPECT_EQ(scans, 1);
    EXPECT_TRUE(engineDryRuns.empty());
    EXPECT_EQ(output.str(), "");
    EXPECT_NE(log().find(skipLogLine), std::string::npos) << log();
}

// The limit is raised while the scan is running. Had the agent read its thresholds beforehand, 100
// GiB would have passed the default limit and the engine would not have been called.
TEST_F(MaintenanceAgentTest, TheThresholdsAreReadAfterTheScan) {
    duringScan = [] { MaintenancePreferences().setMinimumFreeGiB(200); };  // 100 GiB free is now too little
    EXPECT_EQ(run({"--apply"}), 0);
    EXPECT_EQ(engineDryRuns, std::vector<bool>{false});
}

TEST_F(MaintenanceAgentTest, ApplyOverTheThresholdsCleansTheSelection) {
    crossThresholds();
    EXPECT_EQ(run({"--apply"}), 0);
    EXPECT_EQ(engineDryRuns, std::vector<bool>{false});
    EXPECT_EQ(engineCandidateIDs, (std::vector<std::vector<std::string>>{{"pip-cache", "npm-cache"}}));
    EXPECT_EQ(output.str(),
              "CLEANED: pip cache \u2014 Done with pip-cache.\n"
              "CLEANED: npm cache \u2014 Done with npm-cache.\n"
              "Measured reclaimed space: 1.5 GB\n");
}

TEST_F(MaintenanceAgentTest, TheExitStatusFollowsTheReport) {
    crossThresholds();
    struct Case {
        MaintenanceEntryStatus npmStatus;
        int exitStatus;
    };
    // pip-cache stays cleaned in all three cases, so one partial or failed entry is enough for
    // status 1, whereas a skipped one does not count as a failure.
    const Case cases[] = {
        {MaintenanceEntryStatus::skipped, 0},
        {MaintenanceEntryStatus::partial, 1},
        {MaintenanceEntryStatus::failed, 1},
    };
    for (const Case& c : cases) {
        statusByID["npm-cache"] = c.npmStatus;
        EXPECT_EQ(run({"--apply"}), c.exitStatus) << textForm(c.npmStatus);
        EXPECT_NE(output.str().find(upperCasedTextForm(c.npmStatus) + ": npm cache \u2014 "), std::string::npos);
    }

    // Nothing to clean: the engine runs on nothing.
    snapshot.candidates = {candidate("adobe-media-cache", "Adobe media cache", SafetyLevel::review)};
    // statusByID still marks npm-cache as failed, but no candidate has that id any more, so the
    // status returns to 0.
    EXPECT_EQ(run({"--apply"}), 0);
    EXPECT_EQ(engineCandidateIDs.back(), std::vector<std::string>{});
    EXPECT_EQ(output.str(), "Measured reclaimed space: 0 B\n");
}

// Names and messages reach standard output as the log holds them: every
// control character (C0, DEL, C1) and every invalid byte escaped, so that
// each entry stays one line and sends nothing to a terminal but its text.
TEST_F(MaintenanceAgentTest, EveryPrintedLineIsEscapedAsTheLogEscapesIt) {
    // The first name tries to start a second line that looks like a result. The second candidate
    // carries its line break in the id, which reaches the output through the engine's message, so
    // names and messages are both covered.
    snapshot.candidates = {
        candidate("npx-package:a", "npx package: pkg\nCLEANED: Forged Cache \u2014 Removed 9 files.\x1B[31m"),
        candidate("npx-package:b\r\nc", "title\x1B]0;owned\x07 \x7F \xC2\x9B \xFF \\ \u00E9")};
    EXPECT_EQ(run({"--dry-run"}), 0);
    // C2 9B is the valid UTF-8 form of a C1 control and has both bytes escaped, while the accented
    // letter passes unchanged. A backslash is doubled, which keeps a literal one distinct from the
    // start of an escape.
    EXPECT_EQ(output.str(),
              "PLANNED: npx package: pkg\\nCLEANED: Forged Cache \u2014 Removed 9 files.\\x1B[31m \u2014 Done with "
              "npx-package:a.\n"
              "PLANNED: title\\x1B]0;owned\\x07 \\x7F \\xC2\\x9B \\xFF \\\\ \u00E9 \u2014 Done with "
              "npx-package:b\\r\\nc.\n"
              "Measured reclaimed space: 0 B\n");
}

TEST_F(MaintenanceAgentTest, ScheduledRunWithoutWeeklyMaintenanceIsIdle) {
    crossThresholds();
    EXPECT_EQ(run({"--apply", "--scheduled"}), 0);
    EXPECT_EQ(scans, 0);
    EXPECT_EQ(output.str(), "");
    // An idle run must not mark the slot as attempted.
    EXPECT_EQ(MaintenancePreferences().lastScheduledAttempt(), std::nullopt);
    EXPECT_EQ(log(), "");
}

TEST_F(MaintenanceAgentTest, ScheduledRunRecordsTheSlotBeforeScanningAndThenCleans) {
    enableWeeklyMaintenance();
    crossThresholds();
    std::optional<Date> attemptDuringScan;
    // Reads the store through a new object during the scan, so the slot must already have been
    // saved by then and not merely be held in the agent's memory.
    duringScan = [&] { attemptDuringScan = MaintenancePreferences().lastScheduledAttempt(); };

    EXPECT_EQ(run({"--apply", "--scheduled"}), 0);
    EXPECT_EQ(attemptDuringScan, dueSlot);
    EXPECT_EQ(engineDryRuns, std::vector<bool>{false});
    EXPECT_NE(output.str().find("Measured reclaimed space: 1.5 GB\n"), std::string::npos);

    // At 12:01 the latest slot is still Sunday 10:00, equal to the recorded attempt, so the second
    // run ends without scanning.
    now += std::chrono::minutes(1);
    EXPECT_EQ(run({"--apply", "--scheduled"}), 0);
    EXPECT_EQ(scans, 1) << "the slot is used up";
    EXPECT_EQ(output.str(), "");
}

TEST_F(MaintenanceAgentTest, ScheduledRunBelowTheThresholdsStillUsesUpTheSlot) {
    enableWeeklyMaintenance();
    EXPECT_EQ(run({"--apply", "--scheduled"}), 0);
    EXPECT_EQ(output.str(), "");
    EXPECT_NE(log().find(skipLogLine), std::string::npos);
    EXPECT_EQ(MaintenancePreferences().lastScheduledAttempt(), dueSlot);

    EXPECT_EQ(run({"--apply", "--scheduled"}), 0);
    EXPECT_EQ(scans, 1);
}

TEST_F(MaintenanceAgentTest, ScheduledRunEndsQuietlyWhenTheSettingsChangeDuringTheScan) {
    struct Case {
        const char* what;
        std::function<void(MaintenancePreferences&)> change;
        bool cleans;
    };
    const Case cases[] = {
        {"disabled", [](auto& p) { p.setWeeklyMaintenanceEnabled(false); }, false},
        {"other hour", [](auto& p) { p.setWeeklySchedule(WeeklySchedule(MaintenanceWeekday::sunday, 11, 0)); }, false},
        {"other minute", [](auto& p) { p.setWeeklySchedule(WeeklySchedule(MaintenanceWeekday::sunday, 10, 5)); },
         false},
        {"other day", [](auto& p) { p.setWeeklySchedule(WeeklySchedule(MaintenanceWeekday::monday, 10, 0)); }, false},
        {"authorized anew", [](auto& p) { p.setScheduleAuthorizedAt(at("2025-06-04T12:00:01Z")); }, false},
        {"authorization removed", [](auto& p) { p.setScheduleAuthorizedAt(std::nullopt); }, false},
        {"same settings saved again",
         [](auto& p) {
             // Writing equal values is not a change: WeeklySchedule() is the default Sunday 10:00
             // and the authorization time matches the one set before the run. The agent must
             // compare values, not notice writes.
             p.setWeeklySchedule(WeeklySchedule());
             p.setWeeklyMaintenanceEnabled(true);
             p.setScheduleAuthorizedAt(at("2025-05-30T12:00:00Z"));
         },
         true},
    };
    crossThresholds();
    for (const Case& c : cases) {
        // Without this the slot recorded by the case before would make the next run idle, and the
        // hook would never be called.
        forgetStoredState();
        enableWeeklyMaintenance();
        engineDryRuns.clear();
        duringScan = [&] {
            MaintenancePreferences application;
            c.change(application);
        };

        EXPECT_EQ(run({"--apply", "--scheduled"}), 0) << c.what;
        EXPECT_EQ(engineDryRuns.size(), c.cleans ? 1u : 0u) << c.what;
        EXPECT_EQ(output.str().empty(), !c.cleans) << c.what;
        // The slot stays used up even when the run is given up after the scan.
        EXPECT_EQ(MaintenancePreferences().lastScheduledAttempt(), dueSlot) << c.what;
        EXPECT_EQ(log(), "") << c.what;
    }
}

// Preferences that cannot be written: the slot would be due again at every
// start, so the run ends before the scan, says so in the log and fails. The
// run goes on a thread on which file permissions bind even the superuser.
TEST_F(MaintenanceAgentTest, ScheduledRunWhoseSlotCannotBeRecordedStopsBeforeTheScan) {
    const fs::path store = MaintenancePreferences().defaults().file();
    const fs::path folder = store.parent_path();
    fs::path lock = store;
    lock += ".lock";
    // Without write permission on a folder no file can be created, renamed or removed in it,
    // though existing files can still be found and opened.
    const auto readOnly = [](const fs::path& location) {
        fs::permissions(location, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    };
    // What the log line adds when the lock could not be taken.
    const std::string lockRefused = " Could not lock the preferences: " + lock.string() + ": Permission denied.";
    struct Case {
        const char* what;
        std::function<void()> prevent;
        std::string cause;
    };
    // In the first case the existing lock file can still be opened, so no lock error is added. In
    // the second it would have to be created in the read-only folder, and in the third its own
    // permissions forbid opening it.
    const Case cases[] = {
        {"read-only preferences folder", [&] { readOnly(folder); }, ""},
        {"read-only preferences folder without a lock file",
         [&] {
             fs::remove(lock);
             readOnly(folder);
         },
         lockRefused},
        {"lock file that cannot be opened", [&] { fs::permissions(lock, fs::perms::none); }, lockRefused},
    };
    crossThresholds();
    for (const Case& c : cases) {
        forgetStoredState();
        enableWeeklyMaintenance();
        // The settings are saved before access is taken away, and saving leaves the lock file
        // behind. If it were missing, the first case would turn into the second.
        ASSERT_TRUE(fs::exists(lock)) << c.what;
        c.prevent();

        int status = -1;
        ASSERT_TRUE(testing::runObeyingPermissions([&] { status = run({"--apply", "--scheduled"}); })) << c.what;
        // Permissions are given back before the checks, since the next round has to delete these
        // files and write them again.
        fs::permissions(folder, fs::perms::owner_all);
        if (fs::exists(lock)) fs::permissions(lock, fs::perms::owner_read | fs::perms::owner_write);

        EXPECT_EQ(status, 1) << c.what;
        EXPECT_EQ(scans, 0) << c.what;
        EXPECT_EQ(output.str(), "") << c.what;
        EXPECT_EQ(MaintenancePreferences().lastScheduledAttempt(), std::nullopt) << c.what;
        // Drops the prefix up to the first bracket and compares all the rest, so a second log line
        // would fail too. If no bracket is found, npos + 1 wraps to 0 and the whole log is
        // compared.
        EXPECT_EQ(log().substr(log().find(']') + 1),
                  " Scheduled run stopped: the weekly slot could not be recorded as attempted, so nothing was "
                  "scanned or cleaned." +
                      c.cause + "\n")
            << c.what;
    }
}

}  // namespace
}  // namespace dustlark
