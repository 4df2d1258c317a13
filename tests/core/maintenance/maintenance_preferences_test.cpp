/*
 * Checks how maintenance settings are read from and written to a JSON store under a scratch home
 * folder. A test sets up its ScratchHome first, because a default-constructed
 * MaintenancePreferences finds its store file inside that home. From there a test either calls
 * setters and inspects the raw file, or places text in the file and inspects what the getters make
 * of it. The later tests cover what surrounds the file: the lock between processes, temporary and
 * set-aside copies, the recording of a due slot, and the comparison of a scan with the thresholds.
 */
#include "core/maintenance/maintenance_preferences.h"

#include "core/maintenance/preferences_lock.h"
#include "core/maintenance/preferences_store.h"
#include "core/platform/descriptor_budget.h"
#include "core/records/iso8601_date_text.h"
#include "tests/support/lock_holding_process.h"
#include "tests/support/process_counts.h"
#include "tests/support/scratch_home.h"
#include "tests/support/watchdog.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace dustlark {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::readWholeFile;
using testing::ScratchHome;

// Relative to the scratch home. Tests append suffixes to this name to reach the files beside the
// store, such as the set-aside copies and the leftovers of a write.
constexpr const char* storeFile = "Library/Preferences/com.orvel.Dustlark.json";
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

// A text that is not a valid date throws at value(), so a mistyped date stops the test instead of
// being compared as an absent one.
Date at(const std::string& text) { return ISO8601DateText::date(text).value(); }

// Parses the raw file without going through the preferences, so a mistake made alike in writing
// and reading cannot hide. A store that is missing or malformed makes the parse throw, which fails
// the calling test. Comparing two json objects ignores the order of their members.
json storedObject(const ScratchHome& home) { return json::parse(readWholeFile(home.path(storeFile))); }

TEST(MaintenancePreferencesTest, NothingStoredReadsTheRegisteredDefaultsWithoutWritingThem) {
    ScratchHome home;
    const MaintenancePreferences preferences;
    EXPECT_EQ(preferences.defaults().file(), home.path(storeFile));
    EXPECT_EQ(preferences.minimumFreeGiB(), 50);
    EXPECT_EQ(preferences.maximumUsedPercent(), 80);
    EXPECT_EQ(preferences.weeklySchedule(), WeeklySchedule(MaintenanceWeekday::sunday, 10, 0));
    EXPECT_FALSE(preferences.weeklyMaintenanceEnabled());
    EXPECT_EQ(preferences.scheduleAuthorizedAt(), std::nullopt);
    EXPECT_EQ(preferences.lastScheduledAttempt(), std::nullopt);
    // Checks the folder and not just the file: constructing the preferences and reading them must
    // leave no trace on disk.
    EXPECT_FALSE(fs::exists(home.path("Library/Preferences")));
}

TEST(MaintenancePreferencesTest, WritesTypedJSONMembersThatTheOtherProgramReads) {
    ScratchHome home;
    MaintenancePreferences application;
    application.setMinimumFreeGiB(120);
    application.setMaximumUsedPercent(95);
    application.setWeeklySchedule(WeeklySchedule(MaintenanceWeekday::wednesday, 7, 45));
    application.setWeeklyMaintenanceEnabled(true);
    application.setScheduleAuthorizedAt(at("2026-12-17T10:00:00.250Z"));

    // Compares the whole object, so an extra member or a number written as text would fail. The
    // schedule is spread over three members, with Wednesday stored as 3, and the date keeps its
    // milliseconds.
    EXPECT_EQ(storedObject(home), json::parse(R"({
        "minimumFreeGiB": 120, "maximumUsedPercent": 95,
        "scheduleWeekday": 3, "scheduleHour": 7, "scheduleMinute": 45,
        "weeklyMaintenanceEnabled": true, "scheduleAuthorizedAt": "2026-12-17T10:00:00.250Z"})"));

    // A second instance stands for the other program. It shares nothing with the first but the
    // file.
    const MaintenancePreferences agent;
    EXPECT_EQ(agent.minimumFreeGiB(), 120);
    EXPECT_EQ(agent.maximumUsedPercent(), 95);
    EXPECT_EQ(agent.weeklySchedule(), WeeklySchedule(MaintenanceWeekday::wednesday, 7, 45));
    EXPECT_TRUE(agent.weeklyMaintenanceEnabled());
    EXPECT_EQ(agent.scheduleAuthorizedAt(), at("2026-12-17T10:00:00.250Z"));

    // Assigned fields are written unchanged and repaired only on reading.
    WeeklySchedule outOfRange;
    outOfRange.hour = 99;
    outOfRange.minute = -1;
    application.setWeeklySchedule(outOfRange);
    EXPECT_EQ(storedObject(home)["scheduleHour"], 99);
    EXPECT_EQ(storedObject(home)["scheduleMinute"], -1);
    // The agent was constructed before this write and still sees it, so getters go back to the
    // file instead of keeping earlier values. Hour 99 is read as 23 and minute -1 as 0, each
    // pulled to the nearest end of its range.
    EXPECT_EQ(agent.weeklySchedule(), WeeklySchedule(MaintenanceWeekday::sunday, 23, 0));
}

TEST(MaintenancePreferencesTest, WritingNoDateRemovesTheKey) {
    ScratchHome home;
    MaintenancePreferences preferences;
    preferences.setLastScheduledAttempt(at("2025-06-01T10:00:00Z"));
    preferences.setScheduleAuthorizedAt(at("2025-05-30T12:00:00Z"));
    // The text always carries three decimals for the seconds: 10:00:00Z goes in and 10:00:00.000Z
    // is stored. Both name the same moment, so the getter compares equal to the original date.
    EXPECT_EQ(storedObject(home)["lastScheduledAttempt"], "2025-06-01T10:00:00.000Z");
    EXPECT_EQ(preferences.lastScheduledAttempt(), at("2025-06-01T10:00:00Z"));

    preferences.setScheduleAuthorizedAt(std::nullopt);
    EXPECT_EQ(preferences.scheduleAuthorizedAt(), std::nullopt);
    // The member has to be gone, not stored as null, while the other date stays as it was.
    EXPECT_FALSE(storedObject(home).contains("scheduleAuthorizedAt"));
    EXPECT_TRUE(storedObject(home).contains("lastScheduledAttempt"));
}

// Values written by hand or by an older version: a wrong type never fails.
TEST(MaintenancePreferencesTest, StoredValuesOfAnyTypeReadWithoutFailing) {
    struct Case {
        const char* stored;  // the store file's content
        std::int64_t minimumFreeGiB;
        WeeklySchedule schedule;
        bool enabled;
        std::optional<Date> authorizedAt;
    };
    // Equal to Sunday 10:00, the schedule read when nothing is stored. A schedule built from a
    // weekday alone has the same 10:00, which is why a store holding just scheduleWeekday 1
    // matches WeeklySchedule(monday).
    const WeeklySchedule standard;
    const auto sunday = MaintenanceWeekday::sunday;
    // Numbers in text are read from their leading part, so " -7 GiB" gives -7 and "plenty" gives
    // 0; fractions are cut, 4.9 to 4, and oversized values stop at int64Max. A null counts as
    // absent and gives the default 50, whereas an array gives 0. The schedule differs by field:
    // weekday 8 falls back to Sunday, but hour 99 is clamped to 23 and minute 75 to 59. A date has
    // to be text, so a number gives none. Content that is not a JSON object gives the defaults
    // throughout.
    const Case cases[] = {
        {R"({"minimumFreeGiB": "42"})", 42, standard, false, std::nullopt},
        {R"({"minimumFreeGiB": " -7 GiB"})", -7, standard, false, std::nullopt},
        {R"({"minimumFreeGiB": "plenty"})", 0, standard, false, std::nullopt},
        {R"({"minimumFreeGiB": 4.9})", 4, standard, false, std::nullopt},
        {R"({"minimumFreeGiB": true})", 1, standard, false, std::nullopt},
        {R"({"minimumFreeGiB": [1]})", 0, standard, false, std::nullopt},
        {R"({"minimumFreeGiB": null})", 50, standard, false, std::nullopt},
        {R"({"minimumFreeGiB": 1e30})", int64Max, standard, false, std::nullopt},
        {R"({"minimumFreeGiB": "99999999999999999999"})", int64Max, standard, false, std::nullopt},
        {R"({"scheduleWeekday": 0})", 50, standard, false, std::nullopt},
        {R"({"scheduleWeekday": 8})", 50, standard, false, std::nullopt},
        {R"({"scheduleWeekday": -1})", 50, standard, false, std::nullopt},
        {R"({"scheduleWeekday": "x"})", 50, standard, false, std::nullopt},
        {R"({"scheduleWeekday": 1})", 50, WeeklySchedule(MaintenanceWeekday::monday), false, std::nullopt},
        {R"({"scheduleWeekday": "3"})", 50, WeeklySchedule(MaintenanceWeekday::wednesday), false, std::nullopt},
        {R"({"scheduleHour": 99, "scheduleMinute": 75})", 50, WeeklySchedule(sunday, 23, 59), false, std::nullopt},
        {R"({"scheduleHour": -4, "scheduleMinute": "x"})", 50, WeeklySchedule(sunday, 0, 0), false, std::nullopt},
        {R"({"scheduleHour": 1e300})", 50, WeeklySchedule(sunday, 23, 0), false, std::nullopt},
        {R"({"weeklyMaintenanceEnabled": 1})", 50, standard, true, std::nullopt},
        {R"({"weeklyMaintenanceEnabled": 0})", 50, standard, false, std::nullopt},
        {R"({"weeklyMaintenanceEnabled": "YES"})", 50, standard, true, std::nullopt},
        {R"({"weeklyMaintenanceEnabled": "true"})", 50, standard, true, std::nullopt},
        {R"({"weeklyMaintenanceEnabled": "no"})", 50, standard, false, std::nullopt},
        {R"({"weeklyMaintenanceEnabled": {}})", 50, standard, false, std::nullopt},
        {R"({"scheduleAuthorizedAt": "2026-12-17T10:00:00Z"})", 50, standard, false, at("2026-12-17T10:00:00Z")},
        {R"({"scheduleAuthorizedAt": 1765965600})", 50, standard, false, std::nullopt},
        {R"({"scheduleAuthorizedAt": "yesterday"})", 50, standard, false, std::nullopt},
        {R"({"scheduleAuthorizedAt": true})", 50, standard, false, std::nullopt},
        {R"([50, 80])", 50, standard, false, std::nullopt},
        {R"({"minimumFreeGiB": 10,)", 50, standard, false, std::nullopt},
        {"", 50, standard, false, std::nullopt},
    };
    for (const Case& c : cases) {
        // A new home for each case, so no store or set-aside copy carries over from the case
        // before.
        ScratchHome home;
        home.writeText(storeFile, c.stored);
        const MaintenancePreferences preferences;
        EXPECT_EQ(preferences.minimumFreeGiB(), c.minimumFreeGiB) << c.stored;
        EXPECT_EQ(preferences.weeklySchedule(), c.schedule) << c.stored;
        EXPECT_EQ(preferences.weeklyMaintenanceEnabled(), c.enabled) << c.stored;
        EXPECT_EQ(preferences.scheduleAuthorizedAt(), c.authorizedAt) << c.stored;
    }
}

TEST(MaintenancePreferencesTest, WritesKeepKeysTheyDoNotKnow) {
    ScratchHome home;
    home.writeText(storeFile, R"({"somethingElse": {"kept": [1, 2]}, "minimumFreeGiB": 10})");
    MaintenancePreferences preferences;
    preferences.setMaximumUsedPercent(90);
    // A setter rewrites the whole file, so it has to start from the object already stored.
    // Starting from the known settings alone would drop the unknown member, nested content
    // included.
    EXPECT_EQ(storedObject(home),
              json::parse(R"({"somethingElse": {"kept": [1, 2]}, "minimumFreeGiB": 10, "maximumUsedPercent": 90})"));
}

TEST(MaintenancePreferencesTest, AFileThatDoesNotParseIsKeptAsideBeforeItIsReplaced) {
    ScratchHome home;
    home.writeText(storeFile, "{\"minimumFreeGiB\": 10,");
    MaintenancePreferences preferences;
    EXPECT_EQ(preferences.minimumFreeGiB(), 50);
    EXPECT_EQ(readWholeFile(home.path(storeFile)), "{\"minimumFreeGiB\": 10,") << "reading changes nothing";

    preferences.setMaximumUsedPercent(90);
    // The new store starts from an empty object. The 10 that can still be made out in the broken
    // text is not salvaged; it survives only in the copy kept aside.
    EXPECT_EQ(storedObject(home), json::parse(R"({"maximumUsedPercent": 90})"));
    EXPECT_EQ(readWholeFile(home.path(std::string(storeFile) + ".unreadable")), "{\"minimumFreeGiB\": 10,");

    // A second broken file does not replace the first one kept.
    home.writeText(storeFile, "[1, 2]");
    // The array is valid JSON but cannot hold named members, so the write treats it like text that
    // does not parse. The name ending in .unreadable is taken by now, and the copy goes to
    // .unreadable-2.
    preferences.setWeeklyMaintenanceEnabled(true);
    EXPECT_EQ(storedObject(home), json::parse(R"({"weeklyMaintenanceEnabled": true})"));
    EXPECT_EQ(readWholeFile(home.path(std::string(storeFile) + ".unreadable")), "{\"minimumFreeGiB\": 10,");
    EXPECT_EQ(readWholeFile(home.path(std::string(storeFile) + ".unreadable-2")), "[1, 2]");
}

// Files past the limits are not parsed (a huge one would take long, a deeply
// nested one would overflow the stack when written back): like any
// unreadable file, they read as defaults and are kept aside by the next write.
TEST(MaintenancePreferencesTest, FilesTooLargeOrTooDeepAreKeptAsideLikeUnreadableOnes) {
    // The arrays sit inside the outer object, so the real nesting is one level more than the
    // argument.
    auto nested = [](int depth) {
        return "{\"minimumFreeGiB\": 10, \"deep\": " + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    // The argument counts the spaces alone; the file is a few dozen bytes larger.
    auto padded = [](std::size_t bytes) {
        return "{\"minimumFreeGiB\": 10, \"padding\": \"" + std::string(bytes, ' ') + "\"}";
    };
    struct Case {
        const char* name;
        std::string stored;
        bool readable;
    };
    // Each limit is tested from both sides: depth with 20 and 200,000 arrays, size with 1,048,576
    // and 5,242,880 bytes of padding. All four texts are well-formed JSON, so a refusal can come
    // only from a limit.
    const Case cases[] = {
        {"nested a little", nested(20), true},
        {"nested 200,000 levels", nested(200'000), false},
        {"a megabyte", padded(1 << 20), true},
        {"past four megabytes", padded(5 << 20), false},
    };
    for (const Case& c : cases) {
        ScratchHome home;
        home.writeText(storeFile, c.stored);
        MaintenancePreferences preferences;
        // Each text stores 10, so reading the default 50 shows that the content was not used.
        EXPECT_EQ(preferences.minimumFreeGiB(), c.readable ? 10 : 50) << c.name;

        preferences.setLastScheduledAttempt(at("2025-06-01T10:00:00Z"));
        EXPECT_EQ(preferences.lastScheduledAttempt(), at("2025-06-01T10:00:00Z")) << c.name;
        // Checked again after the write: a readable file has kept its 10 beside the new date,
        // while a refused one was replaced by a store without that member and still reads as 50.
        EXPECT_EQ(preferences.minimumFreeGiB(), c.readable ? 10 : 50) << c.name;
        EXPECT_EQ(fs::exists(home.path(std::string(storeFile) + ".unreadable")), !c.readable) << c.name;
    }
}

// Anything but a regular file at the store's name (a FIFO would block a
// plain open for good, a device would never end) reads as a missing store;
// a write puts the store in its place.
TEST(MaintenancePreferencesTest, AFIFOOrADeviceInPlaceOfTheStoreReadsAsMissing) {
    for (const bool fifo : {true, false}) {
        ScratchHome home;
        const fs::path store = home.makeFolder("Library/Preferences") / "com.orvel.Dustlark.json";
        // Both are placed under the store's exact name. The device is reached through a symbolic
        // link, so the check must look at what the link leads to, or not follow it at all.
        if (fifo) {
            ASSERT_EQ(::mkfifo(store.c_str(), 0600), 0);
        } else {
            ASSERT_EQ(::symlink("/dev/zero", store.c_str()), 0);
        }
        MaintenancePreferences preferences;
        EXPECT_EQ(preferences.minimumFreeGiB(), 50);
        EXPECT_FALSE(preferences.weeklyMaintenanceEnabled());

        // The write must replace the entry itself. Writing through it would send the JSON into the
        // pipe or the device, and the read on the next line would then block or never end.
        preferences.setMinimumFreeGiB(10);
        EXPECT_EQ(storedObject(home), json::parse(R"({"minimumFreeGiB": 10})"));
        // Unlike a regular file with unreadable content, a FIFO or a device link holds nothing
        // worth keeping, so no copy is set aside.
        EXPECT_FALSE(fs::exists(home.path(std::string(storeFile) + ".unreadable")));
    }
}

// A write killed between making its temporary file and renaming it leaves
// the file behind; the next write removes it, and none of the user's own
// files beside the store, whatever their names.
TEST(MaintenancePreferencesTest, TemporaryFilesOfAnInterruptedWriteGoWithTheNextWrite) {
    ScratchHome home;
    // A leftover is recognised by the store's full name, then .dustlark-write- and six characters.
    // Its half-written content must not find its way into the new store.
    const fs::path leftover =
        home.writeText(std::string(storeFile) + ".dustlark-write-Ab12Cd", "{\"minimumFreeGiB\": 1");
    // Near misses that have to survive: the lock file, a copy set aside earlier, and a temporary
    // file that belongs to a different store in the same folder.
    std::vector<fs::path> others = {
        home.writeText(std::string(storeFile) + ".lock", ""),
        home.writeText(std::string(storeFile) + ".unreadable", "[]"),
        home.writeText("Library/Preferences/com.example.other.json.dustlark-write-Ab12Cd", "{}"),
    };
    // These suffixes each break one part of the pattern. The .Ab12Cd one has six characters but no
    // marker, and the last has the marker with five characters. A looser match, such as any
    // six-character ending, would delete a user's .ORIG01 file.
    for (const char* suffix : {".backup", ".2025v1", ".ORIG01", ".Ab12Cd", ".Ab12C", ".dustlark-write-Ab12C"}) {
        others.push_back(home.writeText(std::string(storeFile) + suffix, "{\"minimumFreeGiB\": 7}"));
    }
    MaintenancePreferences preferences;
    preferences.setWeeklyMaintenanceEnabled(true);
    EXPECT_FALSE(fs::exists(leftover));
    for (const fs::path& other : others) EXPECT_TRUE(fs::exists(other)) << other;
    EXPECT_EQ(storedObject(home), json::parse(R"({"weeklyMaintenanceEnabled": true})"));
}

// Several settings read together come from one read of the store.
TEST(MaintenancePreferencesTest, SettingsAreReadAsTheyStoodAtOneMoment) {
    ScratchHome home;
    MaintenancePreferences preferences;
    preferences.setWeeklySchedule(WeeklySchedule(MaintenanceWeekday::monday, 8, 30));
    const MaintenanceSettings before = preferences.settings();
    // Replaces the store behind the preferences' back. The object returned by settings() must keep
    // the old values, while the getters on preferences read the new file.
    home.writeText(storeFile, R"({"scheduleWeekday": 5, "scheduleHour": 21, "weeklyMaintenanceEnabled": true})");

    EXPECT_EQ(before.weeklySchedule(), WeeklySchedule(MaintenanceWeekday::monday, 8, 30));
    EXPECT_FALSE(before.weeklyMaintenanceEnabled());
    // The new file has no scheduleMinute, so the minute is the default 0 and not the 30 written
    // before.
    EXPECT_EQ(preferences.weeklySchedule(), WeeklySchedule(MaintenanceWeekday::friday, 21, 0));
    EXPECT_TRUE(preferences.weeklyMaintenanceEnabled());
}

TEST(MaintenancePreferencesTest, AFolderThatCannotBeMadeFailsWritesSilently) {
    ScratchHome home;
    // A plain file takes the folder's name, so the store's folder can neither be found nor
    // created. The setters must return normally here; an exception would end the test. This
    // differs from a lock that cannot be taken, which they report with PreferencesLockError.
    home.writeText("Library/Preferences", "a plain file");
    MaintenancePreferences preferences;
    preferences.setMinimumFreeGiB(5);
    preferences.setWeeklyMaintenanceEnabled(true);
    preferences.setLastScheduledAttempt(at("2025-06-01T10:00:00Z"));
    EXPECT_EQ(preferences.minimumFreeGiB(), 50);
    EXPECT_FALSE(preferences.weeklyMaintenanceEnabled());
    EXPECT_EQ(preferences.lastScheduledAttempt(), std::nullopt);
    EXPECT_EQ(readWholeFile(home.path("Library/Preferences")), "a plain file");
}

// The application and the agent write the store without coordinating: every
// key that either of them wrote must survive, and a reader must never find a
// half-written file.
TEST(MaintenancePreferencesTest, TwoProcessesWritingAtOnceLoseNoKeys) {
    ScratchHome home;
    constexpr int writesPerProcess = 150;
    const char* writers[] = {"application", "agent"};

    std::vector<pid_t> children;
    for (const char* writer : writers) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child opens its own store after the fork and leaves through _exit. That runs no
        // destructors, so the scratch home is not torn down while the parent and the other child
        // still use it, and the child does not go on into the rest of the test.
        if (child == 0) {
            PreferencesStore store = PreferencesStore::suite(MaintenancePreferences::suiteName, home.root());
            for (int i = 0; i < writesPerProcess; ++i) {
                // A new key in each round exposes a lost update: if both processes read the same
                // object and then wrote in turn, the second write would erase the key the first
                // had just added.
                store.setInteger(std::string(writer) + "-" + std::to_string(i), i);
                // A shared kind of key that is overwritten again and again. It must end at 149,
                // the value of the last round.
                store.setInteger(std::string(writer) + "-latest", i);
            }
            ::_exit(0);
        }
        children.push_back(child);
    }

    // Read while they write: the file is either absent or a whole object.
    int whole = 0;
    // The count is rebuilt on each pass, and the loop ends once a pass finds both children
    // finished.
    for (std::size_t exited = 0; exited < children.size();) {
        const std::string text = readWholeFile(home.path(storeFile));
        if (!text.empty()) {
            // With exceptions turned off, a text that does not parse gives a discarded value,
            // which is not an object, so the assertion can print the text it found.
            const json parsed = json::parse(text, nullptr, false);
            ASSERT_TRUE(parsed.is_object()) << text;
            ++whole;
        }
        exited = 0;
        // Taken by reference because a reaped child is marked by setting its entry to 0. The mark
        // is tested before waitpid, for which a pid of 0 would mean any child in the process
        // group. WNOHANG returns at once for a child still running, so the reading goes on.
        for (pid_t& child : children) {
            int status = 0;
            if (child == 0) {
                ++exited;
            } else if (::waitpid(child, &status, WNOHANG) == child) {
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                child = 0;
                ++exited;
            }
        }
    }
    // Without this the test could pass having never found a store to look at.
    EXPECT_GT(whole, 0);

    const json stored = storedObject(home);
    for (const char* writer : writers) {
        for (int i = 0; i < writesPerProcess; ++i) {
            const std::string key = std::string(writer) + "-" + std::to_string(i);
            ASSERT_TRUE(stored.contains(key)) << key;
            EXPECT_EQ(stored[key], i) << key;
        }
        EXPECT_EQ(stored[std::string(writer) + "-latest"], writesPerProcess - 1);
    }
    // 2 × (150 + 1) = 302: the numbered keys of each writer plus its one "-latest" key, and
    // nothing else.
    EXPECT_EQ(stored.size(), 2u * (writesPerProcess + 1));
}

// Deciding that a slot is due and recording it are one step: the store is
// written only when a slot was due, keeps the other keys, and the slot is not
// due again.
TEST(MaintenancePreferencesTest, RecordsTheDueSlotInOneStepAndOnlyOnce) {
    ScratchHome home;
    MaintenancePreferences preferences;
    // With UTC as the time zone, the schedule's 10:00 is also 10:00 in the date texts.
    const MaintenanceCalendar calendar("en_GB", "UTC");
    const Date now = at("2025-06-04T12:00:00Z");  // a Wednesday; the Sunday before at 10:00 is due

    // Unreadable content reads as the defaults, and these have weekly maintenance switched off, so
    // no slot is due. Any write would have moved this text aside, which makes it a good witness
    // that none took place.
    home.writeText(storeFile, "not JSON");
    EXPECT_EQ(preferences.recordDueScheduledSlot(now, calendar), std::nullopt);
    EXPECT_EQ(readWholeFile(home.path(storeFile)), "not JSON") << "nothing due, nothing written";

    fs::remove(home.path(storeFile));
    preferences.setWeeklyMaintenanceEnabled(true);
    // Given on Friday, before the slot on Sunday 1 June, so that slot falls after the
    // authorization.
    preferences.setScheduleAuthorizedAt(at("2025-05-30T12:00:00Z"));
    // The attempt names the slot's own time, not the moment of asking. The flag says that it was
    // recorded.
    EXPECT_EQ(preferences.recordDueScheduledSlot(now, calendar),
              (ScheduledSlotAttempt{at("2025-06-01T10:00:00Z"), true}));
    EXPECT_EQ(storedObject(home), json::parse(R"({"weeklyMaintenanceEnabled": true,
        "scheduleAuthorizedAt": "2025-05-30T12:00:00.000Z", "lastScheduledAttempt": "2025-06-01T10:00:00.000Z"})"));
    // An hour later the latest slot is still the one of 1 June, which the store now holds as
    // attempted.
    EXPECT_EQ(preferences.recordDueScheduledSlot(now + std::chrono::hours(1), calendar), std::nullopt);
}

// An attempt recorded while the clock ran years ahead gives way to the slot
// that runs now, which is then due once, as any other slot.
TEST(MaintenancePreferencesTest, TheSlotThatRunsReplacesAnAttemptRecordedUnderAClockYearsAhead) {
    ScratchHome home;
    MaintenancePreferences preferences;
    const MaintenanceCalendar calendar("en_GB", "UTC");
    preferences.setWeeklyMaintenanceEnabled(true);
    preferences.setScheduleAuthorizedAt(at("2026-01-01T00:00:00Z"));
    // Sets the scene: the store now holds an attempt of 2040, which is later than any slot of
    // 2026.
    EXPECT_EQ(preferences.recordDueScheduledSlot(at("2040-05-06T10:30:00Z"), calendar),
              (ScheduledSlotAttempt{at("2040-05-06T10:00:00Z"), true}));

    const Date now = at("2026-03-15T10:30:00Z");
    // A plain check for a slot later than the last attempt would find nothing due until 2040. The
    // slot of 15 March has to be due all the same, and to overwrite the date from the future.
    EXPECT_EQ(preferences.recordDueScheduledSlot(now, calendar),
              (ScheduledSlotAttempt{at("2026-03-15T10:00:00Z"), true}));
    EXPECT_EQ(preferences.lastScheduledAttempt(), at("2026-03-15T10:00:00Z"));
    EXPECT_EQ(preferences.recordDueScheduledSlot(now + std::chrono::hours(1), calendar), std::nullopt);
    // Asked at the exact second the slot begins: a slot is due from its start time on, not just
    // after it.
    EXPECT_EQ(preferences.recordDueScheduledSlot(at("2026-03-22T10:00:00Z"), calendar),
              (ScheduledSlotAttempt{at("2026-03-22T10:00:00Z"), true}));
}

// Another process holds the lock for good (a stopped program, or any process
// of the user): a write waits for it a bounded time, then writes nothing and
// fails with a sentence that says why; deciding the due slot answers it as
// not recorded, with that sentence. The writes that gave up leave at most one
// thread waiting for the holder, with one open file.
TEST(MaintenancePreferencesTest, ALockHeldForGoodFailsWritesWithinABoundedTime) {
    ScratchHome home;
    MaintenancePreferences preferences;
    preferences.setWeeklyMaintenanceEnabled(true);
    preferences.setScheduleAuthorizedAt(at("2025-05-30T12:00:00Z"));
    const std::string stored = readWholeFile(home.path(storeFile));
    const fs::path lock = PreferencesLock::fileFor(home.path(storeFile));
    // Threads and descriptors are counted before the holder starts and before any write has to
    // wait, so the difference measured later includes what the abandoned waits leave behind.
    const std::size_t threads = testing::runningThreads();
    const std::size_t descriptors = openDescriptorCount();
    testing::LockHoldingProcess holder(lock);

    std::string failure;
    std::optional<ScheduledSlotAttempt> attempt;
    // Two operations run in turn and each may wait about 5 seconds, so 60 seconds leaves ample
    // room on a slow machine. Stopping the holder is the way out if a wait has no bound: it frees
    // the lock, and the test can fail instead of hanging.
    const bool ended = testing::endsWithin(
        std::chrono::seconds(60),
        [&] {
            try {
                preferences.setMinimumFreeGiB(5);
            } catch (const PreferencesLockError& error) {
                failure = error.what();
            }
            // The same failure is reported in another way here: the setter throws, while this call
            // returns the slot with the flag false and the sentence attached.
            attempt =
                preferences.recordDueScheduledSlot(at("2025-06-04T12:00:00Z"), MaintenanceCalendar("en_GB", "UTC"));
        },
        [&] { holder.stop(); });
    EXPECT_TRUE(ended) << "the writes waited for the lock until its holder was ended";
    // Two operations gave up, yet one extra thread and one extra descriptor are the most allowed.
    // A waiter left behind by each failed write would add up for as long as the lock stays held.
    EXPECT_LE(testing::runningThreads(), threads + 1);
    EXPECT_LE(openDescriptorCount(), descriptors + 1);

    const std::string sentence =
        "Could not lock the preferences: another program has held " + lock.string() + " for more than 5 seconds.";
    EXPECT_EQ(failure, sentence);
    EXPECT_EQ(attempt, (ScheduledSlotAttempt{at("2025-06-01T10:00:00Z"), false, sentence}));
    EXPECT_EQ(readWholeFile(home.path(storeFile)), stored);
}

// The lock file is opened only as a regular file at its own name: a link
// there is never followed (so no file is made or locked where it points),
// and anything else is refused. The write fails with the reason.
TEST(MaintenancePreferencesTest, TheLockFileIsNeverFollowedThroughALinkNorTakenForAnythingButAFile) {
    ScratchHome home;
    // Lies next to the scratch home, not in it, so the test deletes it itself at the end.
    const fs::path outside = home.root().string() + ".outside";
    fs::create_directories(outside);
    const fs::path lock = PreferencesLock::fileFor(home.path(storeFile));
    struct Case {
        const char* what;
        std::function<void()> place;
        // The end of the expected message, which follows the path of the lock file.
        std::string reason;
    };
    const Case cases[] = {
        {"a link to a file that does not exist", [&] { fs::create_symlink(outside / "x", lock); },
         " is a symbolic link."},
        {"a link to a file outside the home folder",
         [&] {
             std::ofstream(outside / "notes.txt") << "my notes\n";
             fs::create_symlink(outside / "notes.txt", lock);
         },
         " is a symbolic link."},
        {"a link to a folder", [&] { fs::create_symlink(outside, lock); }, " is a symbolic link."},
        {"a folder", [&] { fs::create_directory(lock); }, " is not a regular file."},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }, " is not a regular file."},
    };
    for (const Case& c : cases) {
        fs::remove_all(home.path("Library/Preferences"));
        home.makeFolder("Library/Preferences");
        c.place();

        // Starts empty in each case, so a write that does not throw fails the comparison below.
        std::string failure;
        try {
            MaintenancePreferences().setWeeklyMaintenanceEnabled(true);
        } catch (const PreferencesLockError& error) {
            failure = error.what();
        }
        EXPECT_EQ(failure, "Could not lock the preferences: " + lock.string() + c.reason) << c.what;
        EXPECT_FALSE(fs::exists(home.path(storeFile))) << c.what;
        // Opening the dangling link with permission to create would have made this file.
        EXPECT_FALSE(fs::exists(outside / "x")) << c.what;
    }
    EXPECT_EQ(readWholeFile(outside / "notes.txt"), "my notes\n");
    fs::remove_all(outside);
}

TEST(MaintenancePreferencesTest, ThresholdsCrossedWhenSpaceIsLowOrUseIsHigh) {
    constexpr std::int64_t gib = std::int64_t{1} << 30;
    struct Case {
        const char* name;
        std::int64_t minimumFreeGiB;
        std::int64_t maximumUsedPercent;
        // No value means that this was not measured, and a missing measurement never crosses its
        // threshold.
        std::optional<std::int64_t> freeBytes;
        std::optional<int> usedPercent;
        bool crossed;
    };
    // Crossed when free space is below the minimum or use has reached the maximum. The limits
    // differ at equality: exactly 50 GiB free is still enough, but exactly 80 percent used is too
    // much. A minimum of 1,000,000,000,000 GiB is about 1.07e21 bytes, beyond the 9.22e18 an int64
    // can hold, so it stops at int64Max; int64Max - 1 free bytes are then still below it. The
    // negative minimum stops at the other end, and 0 free bytes are not below that.
    const Case cases[] = {
        {"free 40 GiB of a 50 GiB minimum", 50, 80, 40 * gib, 10, true},
        {"free exactly the minimum, low use", 50, 80, 50 * gib, 79, false},
        {"free exactly the minimum, use at the maximum", 50, 80, 50 * gib, 80, true},
        {"a byte below the minimum", 50, 80, 50 * gib - 1, std::nullopt, true},
        {"use at the maximum only", 50, 80, std::nullopt, 80, true},
        {"use below the maximum only", 50, 80, std::nullopt, 79, false},
        {"no measurements", 50, 80, std::nullopt, std::nullopt, false},
        {"a huge minimum saturates", 1'000'000'000'000, 80, int64Max - 1, 0, true},
        {"a huge minimum, no free-space measurement", 1'000'000'000'000, 80, std::nullopt, 0, false},
        {"a negative minimum saturates below", -1'000'000'000'000, 80, 0, 0, false},
    };
    for (const Case& c : cases) {
        ScratchHome home;
        MaintenancePreferences preferences;
        preferences.setMinimumFreeGiB(c.minimumFreeGiB);
        preferences.setMaximumUsedPercent(c.maximumUsedPercent);
        const ScanSnapshot snapshot{Date{}, {}, c.freeBytes, c.usedPercent};
        EXPECT_EQ(preferences.thresholdsCrossed(snapshot), c.crossed) << c.name;
    }
}

}  // namespace
}  // namespace dustlark
