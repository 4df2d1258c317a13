/*
 * Tests the weekly maintenance schedule from its parts up to the decision built on them: weekday
 * numbers, the clamped wall time, display text, calendar arithmetic, and finally which slot is
 * due. Moments are written as ISO 8601 texts in UTC and parsed by at(), while the calendar works
 * in the locale and zone it is given, so expected values differ from the wall time by the zone's
 * offset. Most due-slot tests are tables run by expectDueSlots, which stores each row in
 * preferences and asks dueScheduledSlot with an explicit now and calendar. Those answers therefore
 * do not hang on when or where the tests run.
 */
#include "core/maintenance/weekly_schedule.h"

#include "core/maintenance/maintenance.h"
#include "core/records/iso8601_date_text.h"
#include "tests/support/scratch_home.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace dustlark {
namespace {

using testing::ScratchHome;

// Takes the parsed value without checking that there is one, so a text passed here has to be a
// valid date.
Date at(const std::string& text) { return ISO8601DateText::date(text).value(); }

// Lets a table column of plain C strings express a missing moment: a null pointer becomes nullopt,
// which is both "no attempt stored" and "nothing is due".
std::optional<Date> maybeAt(const char* text) {
    if (text == nullptr) return std::nullopt;
    return at(text);
}

TEST(MaintenanceWeekdayTest, RawValuesTitlesAndCalendarNumbers) {
    struct Case {
        MaintenanceWeekday weekday;
        int rawValue;
        const char* title;
        int calendarWeekday;
    };
    // Two numberings meet here. The raw value counts from Monday as 1, the calendar number from
    // Sunday as 1, so the calendar number is the raw value modulo 7, plus 1: Monday 1 gives 2,
    // Sunday 7 gives 1.
    const Case cases[] = {
        {MaintenanceWeekday::monday, 1, "Monday", 2},       {MaintenanceWeekday::tuesday, 2, "Tuesday", 3},
        {MaintenanceWeekday::wednesday, 3, "Wednesday", 4}, {MaintenanceWeekday::thursday, 4, "Thursday", 5},
        {MaintenanceWeekday::friday, 5, "Friday", 6},       {MaintenanceWeekday::saturday, 6, "Saturday", 7},
        {MaintenanceWeekday::sunday, 7, "Sunday", 1},
    };
    // Stops the test on a mismatch, because the loop below indexes allMaintenanceWeekdays by
    // positions taken from the table.
    ASSERT_EQ(allMaintenanceWeekdays.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(allMaintenanceWeekdays[i], c.weekday) << "all weekdays run Monday first";
        EXPECT_EQ(rawValue(c.weekday), c.rawValue);
        EXPECT_EQ(title(c.weekday), c.title);
        EXPECT_EQ(calendarWeekday(c.weekday), c.calendarWeekday) << c.title;
        EXPECT_EQ(maintenanceWeekday(c.rawValue), c.weekday);
    }
    // The conversion must refuse these, not wrap them: modulo 7, the values 0, -7 and 14 would all
    // land on Sunday's 7, and 8 on Monday's 1.
    for (std::int64_t outside : {0, 8, -1, -7, 14}) EXPECT_FALSE(maintenanceWeekday(outside)) << outside;
}

TEST(WeeklyScheduleTest, InitializerDefaultsAndClampsButAssignmentDoesNot) {
    const WeeklySchedule standard;
    EXPECT_EQ(standard, WeeklySchedule(MaintenanceWeekday::sunday, 10, 0));

    // Each part is clamped by itself with no carry: hour 25 becomes 23, not 1 o'clock on Saturday,
    // and minute -3 becomes 0 without touching the hour.
    const WeeklySchedule clamped(MaintenanceWeekday::friday, 25, -3);
    EXPECT_EQ(clamped.weekday, MaintenanceWeekday::friday);
    EXPECT_EQ(clamped.hour, 23);
    EXPECT_EQ(clamped.minute, 0);
    EXPECT_EQ(WeeklySchedule(MaintenanceWeekday::monday, -1, 60), WeeklySchedule(MaintenanceWeekday::monday, 0, 59));

    // The fields are plain data, and only the constructor clamps. Code that reads a schedule
    // cannot assume 0 to 23 and 0 to 59 once someone has assigned to the fields.
    WeeklySchedule assigned;
    assigned.hour = 30;
    assigned.minute = -5;
    EXPECT_EQ(assigned.hour, 30);
    EXPECT_EQ(assigned.minute, -5);
    EXPECT_NE(assigned, standard);
}

TEST(WeeklyScheduleTest, DisplayTextUsesTheLocalesShortTime) {
    // ICU writes a narrow no-break space before the day period in English.
    const std::string narrowSpace = "\u202F";
    EXPECT_EQ(WeeklySchedule().displayText("en_US"), "Sunday at 10:00" + narrowSpace + "AM");
    EXPECT_EQ(WeeklySchedule(MaintenanceWeekday::friday, 13, 5).displayText("en_US"),
              "Friday at 1:05" + narrowSpace + "PM");
    // Only the time follows the locale. The weekday title and the word "at" stay English, and
    // German uses the 24-hour clock without a day period.
    EXPECT_EQ(WeeklySchedule().displayText("de_DE"), "Sunday at 10:00");
    EXPECT_EQ(WeeklySchedule(MaintenanceWeekday::monday, 0, 0).displayText("de_DE"), "Monday at 00:00");

    // The user's own locale: the title and the hour come through whatever it is.
    const std::string own = WeeklySchedule().displayText();
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(own.rfind("Sunday at ", 0), 0u) << own;
    EXPECT_NE(own.find("10"), std::string::npos) << own;
}

TEST(MaintenanceCalendarTest, WeeksStartOnTheLocalesFirstWeekday) {
    const Date wednesday = at("2025-06-04T12:00:00Z");
    // The locale alone moves the result here: 4 June 2025 is a Wednesday, and its week begins on
    // Sunday 1 June for en_US but on Monday 2 June for de_DE.
    EXPECT_EQ(MaintenanceCalendar("en_US", "UTC").startOfWeek(wednesday), at("2025-06-01T00:00:00Z"));
    EXPECT_EQ(MaintenanceCalendar("de_DE", "UTC").startOfWeek(wednesday), at("2025-06-02T00:00:00Z"));
    // Midnight is local. Monday 2 June 00:00 in Berlin is two hours ahead of UTC, hence 22:00 on
    // the evening before.
    EXPECT_EQ(MaintenanceCalendar("de_DE", "Europe/Berlin").startOfWeek(wednesday), at("2025-06-01T22:00:00Z"));
    // A moment at the week start belongs to that week.
    EXPECT_EQ(MaintenanceCalendar("de_DE", "UTC").startOfWeek(at("2025-06-02T00:00:00Z")), at("2025-06-02T00:00:00Z"));

    // A week back across the change to summer time keeps midnight.
    const MaintenanceCalendar berlin("de_DE", "Europe/Berlin");
    // Starts at Monday 31 March 00:00 summer time and must reach Monday 24 March 00:00 winter
    // time, which is 167 hours earlier. Subtracting a fixed 168 hours would land on Sunday at
    // 23:00.
    EXPECT_EQ(berlin.addingWeeks(-1, at("2025-03-30T22:00:00Z")), at("2025-03-23T23:00:00Z"));
}

TEST(MaintenanceCalendarTest, AWallTimeOnADayMovesOutOfTheSpringGap) {
    const MaintenanceCalendar berlin("de_DE", "Europe/Berlin");
    // The day column may hold any moment of the wanted day, and the day is read in Berlin time.
    // The hour and minute are wall time there, so 10:00 on 29 March, already summer time, is 08:00
    // UTC.
    const struct {
        const char* day;
        int hour, minute;
        const char* expected;
    } cases[] = {
        {"2026-03-29T09:17:00Z", 2, 30, "2026-03-29T01:00:00Z"},  // skipped: 03:00 summer time
        {"2026-03-29T09:17:00Z", 10, 0, "2026-03-29T08:00:00Z"},
        {"2026-10-25T09:17:00Z", 2, 30, "2026-10-25T00:30:00Z"},  // repeated: the first, in summer time
        {"2026-03-28T23:30:00Z", 2, 30, "2026-03-29T01:00:00Z"},  // already the 29th in Berlin
    };
    for (const auto& c : cases) {
        EXPECT_EQ(berlin.onSameDay(at(c.day), c.hour, c.minute, 0), at(c.expected)) << c.day << " " << c.hour;
    }
}

// One row for expectDueSlots. Weekday, hour and minute are wall time in the row's zone, and the
// locale decides on which day a week starts. The rows expect the newest slot not later than now,
// withheld if it lies before the authorization or if an attempt was recorded at or after it,
// unless that attempt is later than now.
struct DueSlotCase {
    const char* name;
    const char* locale;
    const char* zone;
    MaintenanceWeekday weekday;
    int hour;
    int minute;
    // Like now, this goes straight to at(), so it needs a text in every row; only lastAttempt and
    // due may be null.
    const char* authorizedAt;
    const char* lastAttempt;  // nullptr: none stored
    const char* now;
    const char* due;  // nullptr: nothing is due
};

void expectDueSlots(const DueSlotCase* begin, const DueSlotCase* end) {
    for (const DueSlotCase* c = begin; c != end; ++c) {
        // Home and preferences are made anew for each row, and every setting is written before the
        // question, a missing last attempt included, so that rows can be reordered or removed
        // freely.
        ScratchHome home;
        MaintenancePreferences preferences;
        preferences.setWeeklyMaintenanceEnabled(true);
        // The values pass through the clamping constructor, so a row with an hour of 25 would
        // silently test 23.
        preferences.setWeeklySchedule(WeeklySchedule(c->weekday, c->hour, c->minute));
        preferences.setScheduleAuthorizedAt(at(c->authorizedAt));
        preferences.setLastScheduledAttempt(maybeAt(c->lastAttempt));
        const MaintenanceCalendar calendar(c->locale, c->zone);
        // Compares optionals, so an unexpected slot fails just as a missing one does. A mismatch
        // names its row and lets the remaining rows run.
        EXPECT_EQ(preferences.dueScheduledSlot(at(c->now), calendar), maybeAt(c->due)) << c->name;
    }
}

TEST(DueScheduledSlotTest, WeeksStartingOnMonday) {
    const auto sunday = MaintenanceWeekday::sunday;
    const auto monday = MaintenanceWeekday::monday;
    // With weeks from Monday, a Sunday slot closes its week. On Wednesday 4 June this week's slot
    // is 8 June, still ahead, so the answer must come from the week before: 1 June. In the local
    // weekday row, 23:00 UTC on Saturday is already Sunday 01:00 in Berlin, and the 00:30 slot has
    // passed.
    const DueSlotCase cases[] = {
        {"last Sunday's slot, three days back", "en_GB", "UTC", sunday, 10, 0, "2025-05-30T12:00:00Z", nullptr,
         "2025-06-04T12:00:00Z", "2025-06-01T10:00:00Z"},
        {"that slot already attempted", "en_GB", "UTC", sunday, 10, 0, "2025-05-30T12:00:00Z", "2025-06-01T10:00:00Z",
         "2025-06-04T12:00:00Z", nullptr},
        {"attempted, a second before the next slot", "en_GB", "UTC", sunday, 10, 0, "2025-05-30T12:00:00Z",
         "2025-06-01T10:00:00Z", "2025-06-08T09:59:59Z", nullptr},
        {"attempted, the next slot has come", "en_GB", "UTC", sunday, 10, 0, "2025-05-30T12:00:00Z",
         "2025-06-01T10:00:00Z", "2025-06-08T10:00:00Z", "2025-06-08T10:00:00Z"},
        {"last attempt a second before the slot", "en_GB", "UTC", sunday, 10, 0, "2025-05-30T12:00:00Z",
         "2025-06-01T09:59:59Z", "2025-06-04T12:00:00Z", "2025-06-01T10:00:00Z"},
        {"slot at the very week start", "en_GB", "UTC", monday, 0, 0, "2025-05-30T12:00:00Z", nullptr,
         "2025-06-02T00:00:00Z", "2025-06-02T00:00:00Z"},
        {"week-start slot, later that day", "en_GB", "UTC", monday, 0, 0, "2025-05-30T12:00:00Z", nullptr,
         "2025-06-02T08:00:00Z", "2025-06-02T00:00:00Z"},
        {"slot before the authorization", "en_GB", "UTC", sunday, 10, 0, "2025-06-03T08:00:00Z", nullptr,
         "2025-06-04T12:00:00Z", nullptr},
        {"local weekday, not the UTC one", "de_DE", "Europe/Berlin", sunday, 0, 30, "2025-05-30T12:00:00Z", nullptr,
         "2025-06-07T23:00:00Z", "2025-06-07T22:30:00Z"},
        {"local wall time in summer", "de_DE", "Europe/Berlin", sunday, 10, 0, "2025-05-30T12:00:00Z", nullptr,
         "2025-06-04T12:00:00Z", "2025-06-01T08:00:00Z"},
    };
    expectDueSlots(std::begin(cases), std::end(cases));
}

TEST(DueScheduledSlotTest, WeeksStartingOnSunday) {
    const auto sunday = MaintenanceWeekday::sunday;
    // With weeks from Sunday, the slot opens its week. At 09:00 on 8 June the new week has begun
    // but its 10:00 slot has not come, so 1 June is still the one due. A slot older than the
    // authorization is not made up for: authorized on 1 June at 11:00, the first one due is 8
    // June.
    const DueSlotCase cases[] = {
        {"this week's slot still ahead: last week's", "en_US", "UTC", sunday, 10, 0, "2025-05-30T12:00:00Z", nullptr,
         "2025-06-08T09:00:00Z", "2025-06-01T10:00:00Z"},
        {"due at the very second", "en_US", "UTC", sunday, 10, 0, "2025-05-30T12:00:00Z", nullptr,
         "2025-06-08T10:00:00Z", "2025-06-08T10:00:00Z"},
        {"authorized after that day's slot", "en_US", "UTC", sunday, 10, 0, "2025-06-01T11:00:00Z", nullptr,
         "2025-06-01T12:00:00Z", nullptr},
        {"authorized after last slot, next one comes", "en_US", "UTC", sunday, 10, 0, "2025-06-01T11:00:00Z", nullptr,
         "2025-06-08T10:00:00Z", "2025-06-08T10:00:00Z"},
        {"clock set back before the authorization", "en_US", "UTC", sunday, 10, 0, "2025-06-05T00:00:00Z", nullptr,
         "2025-06-04T12:00:00Z", nullptr},
        {"slot at the very week start", "en_US", "UTC", sunday, 0, 0, "2025-05-30T12:00:00Z", nullptr,
         "2025-06-08T00:00:00Z", "2025-06-08T00:00:00Z"},
    };
    expectDueSlots(std::begin(cases), std::end(cases));
}

// Europe/Berlin: on 30 March 2025 the clock jumps from 02:00 to 03:00, on
// 26 October 2025 it goes back from 03:00 to 02:00.
TEST(DueScheduledSlotTest, DaylightSavingChangesInBerlin) {
    const auto sunday = MaintenanceWeekday::sunday;
    // Both changes fall on a Sunday, the last day of the week for de_DE and the first for en_US,
    // so the slot is reached from either side. On 26 October 02:30 occurs at 00:30 and at 01:30
    // UTC; an attempt at the first must still cover 01:45.
    const DueSlotCase cases[] = {
        {"skipped 02:30 moves to 03:00 summer time", "de_DE", "Europe/Berlin", sunday, 2, 30, "2025-03-01T00:00:00Z",
         nullptr, "2025-03-30T10:00:00Z", "2025-03-30T01:00:00Z"},
        {"skipped 02:30, week starting Sunday", "en_US", "Europe/Berlin", sunday, 2, 30, "2025-03-01T00:00:00Z",
         nullptr, "2025-03-30T10:00:00Z", "2025-03-30T01:00:00Z"},
        {"skipped slot not yet reached", "de_DE", "Europe/Berlin", sunday, 2, 30, "2025-03-01T00:00:00Z",
         "2025-03-23T01:30:00Z", "2025-03-30T00:59:59Z", nullptr},
        {"repeated 02:30 takes the first, summer-time one", "de_DE", "Europe/Berlin", sunday, 2, 30,
         "2025-10-01T00:00:00Z", nullptr, "2025-10-26T01:00:00Z", "2025-10-26T00:30:00Z"},
        {"the second 02:30 is not due again", "de_DE", "Europe/Berlin", sunday, 2, 30, "2025-10-01T00:00:00Z",
         "2025-10-26T00:30:00Z", "2025-10-26T01:45:00Z", nullptr},
        {"the second 02:30 is not due again, week starting Sunday", "en_US", "Europe/Berlin", sunday, 2, 30,
         "2025-10-01T00:00:00Z", "2025-10-26T00:30:00Z", "2025-10-26T01:45:00Z", nullptr},
    };
    expectDueSlots(std::begin(cases), std::end(cases));
}

// A last attempt later than now was recorded while the clock ran ahead; the
// slot that is due now runs all the same, and all the other rules still hold.
TEST(DueScheduledSlotTest, AnAttemptRecordedLaterThanNowBlocksNoSlot) {
    const auto sunday = MaintenanceWeekday::sunday;
    // Lies well before the slots in these rows, so the last attempt alone decides, except in the
    // row that brings its own, later authorization.
    const char* authorized = "2026-01-01T00:00:00Z";
    // An attempt is ignored only when strictly later than now. Recorded at 10:30:01 and asked at
    // 10:30:00, it does not block the 10:00 slot; recorded at exactly now, it does.
    const DueSlotCase cases[] = {
        {"a week ahead, before this Sunday's slot", "en_GB", "UTC", sunday, 10, 0, authorized, "2026-03-15T10:00:00Z",
         "2026-03-15T09:59:00Z", "2026-03-08T10:00:00Z"},
        {"a week ahead, after this Sunday's slot", "en_GB", "UTC", sunday, 10, 0, authorized, "2026-03-22T10:00:00Z",
         "2026-03-15T10:30:00Z", "2026-03-15T10:00:00Z"},
        {"a second ahead", "en_GB", "UTC", sunday, 10, 0, authorized, "2026-03-15T10:30:01Z", "2026-03-15T10:30:00Z",
         "2026-03-15T10:00:00Z"},
        {"years ahead, before the slot", "en_GB", "UTC", sunday, 10, 0, authorized, "2040-05-06T10:00:00Z",
         "2026-03-15T09:00:00Z", "2026-03-08T10:00:00Z"},
        {"years ahead, after the slot", "en_GB", "UTC", sunday, 10, 0, authorized, "2040-05-06T10:00:00Z",
         "2026-03-15T10:00:00Z", "2026-03-15T10:00:00Z"},
        {"years ahead, weeks starting Sunday", "en_US", "UTC", sunday, 10, 0, authorized, "2040-05-06T10:00:00Z",
         "2026-03-18T12:00:00Z", "2026-03-15T10:00:00Z"},
        {"the year 2200, before the slot", "en_GB", "UTC", sunday, 10, 0, authorized, "2200-01-01T00:00:00Z",
         "2026-03-15T09:00:00Z", "2026-03-08T10:00:00Z"},
        {"the year 2200, after the slot", "en_GB", "UTC", sunday, 10, 0, authorized, "2200-01-01T00:00:00Z",
         "2026-03-15T11:00:00Z", "2026-03-15T10:00:00Z"},
        {"ahead, but the slot precedes the authorization", "en_GB", "UTC", sunday, 10, 0, "2026-03-10T00:00:00Z",
         "2040-05-06T10:00:00Z", "2026-03-12T12:00:00Z", nullptr},
        {"recorded at this very moment", "en_GB", "UTC", sunday, 10, 0, authorized, "2026-03-15T10:00:00Z",
         "2026-03-15T10:00:00Z", nullptr},
    };
    expectDueSlots(std::begin(cases), std::end(cases));
}

TEST(DueScheduledSlotTest, NothingIsDueUnlessEnabledAndAuthorized) {
    ScratchHome home;
    MaintenancePreferences preferences;
    const MaintenanceCalendar calendar("en_US", "UTC");
    const Date now = at("2025-06-04T12:00:00Z");
    preferences.setScheduleAuthorizedAt(at("2025-05-01T00:00:00Z"));
    EXPECT_EQ(preferences.dueScheduledSlot(now, calendar), std::nullopt) << "never enabled";

    preferences.setWeeklyMaintenanceEnabled(true);
    // No schedule was set, so the default of Sunday 10:00 applies, and the latest such moment
    // before Wednesday 4 June is 1 June.
    EXPECT_EQ(preferences.dueScheduledSlot(now, calendar), at("2025-06-01T10:00:00Z"));

    preferences.setWeeklyMaintenanceEnabled(false);
    EXPECT_EQ(preferences.dueScheduledSlot(now, calendar), std::nullopt) << "disabled";

    // Enabled again before the authorization is removed, so that the empty answer can only come
    // from the missing authorization.
    preferences.setWeeklyMaintenanceEnabled(true);
    preferences.setScheduleAuthorizedAt(std::nullopt);
    EXPECT_EQ(preferences.dueScheduledSlot(now, calendar), std::nullopt) << "not authorized";
}

}  // namespace
}  // namespace dustlark
