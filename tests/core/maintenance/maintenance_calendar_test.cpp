#include "core/maintenance/maintenance_calendar.h"

#include "core/maintenance/maintenance.h"
#include "core/records/iso8601_date_text.h"
#include "tests/support/scratch_home.h"
#include "tests/support/time_zone_override.h"

#include <gtest/gtest.h>
#include <unicode/basictz.h>
#include <unicode/locid.h>
#include <unicode/tztrans.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dustlark {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;
using std::chrono::minutes;
using testing::ScratchHome;
using testing::TimeZoneOverride;

Date at(const std::string& text) { return ISO8601DateText::date(text).value(); }

std::string text(std::optional<Date> moment) {
    return moment ? ISO8601DateText::string(*moment) : std::string("nothing");
}

// The moment of a local wall time as the C library reads it under the TZ in
// force (for a time that no zone change skips or repeats).
Date libcMoment(int year, int month, int day, int hour, int minute) {
    std::tm wall{};
    wall.tm_year = year - 1900;
    wall.tm_mon = month - 1;
    wall.tm_mday = day;
    wall.tm_hour = hour;
    wall.tm_min = minute;
    wall.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&wall));
}

// TZ in each form that the C library reads, "Sunday at 10:00" (or 02:30)
// authorized the Monday before: half an hour before the slot on the user's
// clock nothing is due, half an hour after it the slot is, at the moment
// that the clock shows that wall time.
TEST(MaintenanceCalendarSystemClockTest, TheCurrentCalendarKeepsTheWallClockOfEveryFormOfTZ) {
    ScratchHome home;
    // A zone file outside the zoneinfo folder, as a copied /etc/localtime is.
    const fs::path copiedZone = home.root() / "localtime";
    fs::copy_file("/usr/share/zoneinfo/Pacific/Auckland", copiedZone);
    struct Case {
        std::optional<std::string> tz;  // nothing: unset
        int hour;
        int minute;
        const char* authorizedAt;
        const char* slot;  // nullptr: the wall time that the C library gives on 2026-06-14
    };
    const std::string copied = ":" + copiedZone.string();
    const Case cases[] = {
        {std::nullopt, 10, 0, "2026-06-08T12:00:00Z", nullptr},
        {"Europe/Berlin", 10, 0, "2026-06-08T12:00:00Z", "2026-06-14T08:00:00Z"},
        {":Europe/Berlin", 10, 0, "2026-06-08T12:00:00Z", "2026-06-14T08:00:00Z"},
        {"/usr/share/zoneinfo/Europe/Berlin", 10, 0, "2026-06-08T12:00:00Z", "2026-06-14T08:00:00Z"},
        {":/usr/share/zoneinfo/America/New_York", 10, 0, "2026-06-08T12:00:00Z", "2026-06-14T14:00:00Z"},
        {copied, 10, 0, "2026-12-07T12:00:00Z", "2026-12-12T21:00:00Z"},
        {copied, 10, 0, "2026-06-08T12:00:00Z", "2026-06-13T22:00:00Z"},
        {"NZST-12NZDT,M9.5.0,M4.1.0/3", 10, 0, "2026-06-08T12:00:00Z", "2026-06-13T22:00:00Z"},
        {"NZST-12NZDT,M9.5.0,M4.1.0/3", 10, 0, "2026-12-07T12:00:00Z", "2026-12-12T21:00:00Z"},
        // The spring change of this rule skips 02:30 on 29 March 2026: the
        // slot moves to 03:00 summer time.
        {"CET-1CEST,M3.5.0,M10.5.0/3", 2, 30, "2026-03-23T12:00:00Z", "2026-03-29T01:00:00Z"},
    };
    for (const Case& c : cases) {
        const TimeZoneOverride zone(c.tz);
        MaintenancePreferences preferences;
        preferences.setWeeklyMaintenanceEnabled(true);
        preferences.setWeeklySchedule(WeeklySchedule(MaintenanceWeekday::sunday, c.hour, c.minute));
        preferences.setScheduleAuthorizedAt(at(c.authorizedAt));
        preferences.setLastScheduledAttempt(std::nullopt);
        const Date slot = c.slot ? at(c.slot) : libcMoment(2026, 6, 14, c.hour, c.minute);
        const std::string name = c.tz.value_or("unset");

        EXPECT_EQ(text(preferences.dueScheduledSlot(slot - minutes{30}, MaintenanceCalendar::current())), "nothing")
            << name << " " << text(slot);
        EXPECT_EQ(text(preferences.dueScheduledSlot(slot + minutes{30}, MaintenanceCalendar::current())), text(slot))
            << name;
    }
}

// For a zone name the calendar that follows the system's clock answers every
// question as the calendar made for that zone does, around each change of the
// zone's offset, skipped and repeated wall times included.
TEST(MaintenanceCalendarSystemClockTest, AZoneNameGivesTheAnswersOfThatZonesCalendarAroundEveryChange) {
    const std::string locale = icu::Locale::getDefault().getName();
    const char* zones[] = {"Europe/Berlin",  "America/New_York", "Pacific/Auckland", "Australia/Lord_Howe",
                           "America/Havana", "Europe/Dublin",    "America/Santiago"};
    const Date from = at("2024-01-01T00:00:00Z");
    const Date to = at("2028-01-01T00:00:00Z");
    for (const char* zoneName : zones) {
        const TimeZoneOverride zone(std::string{zoneName});
        const MaintenanceCalendar system = MaintenanceCalendar::current();
        const MaintenanceCalendar named(locale, zoneName);

        std::unique_ptr<icu::TimeZone> icuZone(icu::TimeZone::createTimeZone(zoneName));
        const auto* basic = dynamic_cast<const icu::BasicTimeZone*>(icuZone.get());
        ASSERT_NE(basic, nullptr) << zoneName;
        std::vector<Date> changes;
        icu::TimeZoneTransition transition;
        UDate cursor =
            static_cast<UDate>(std::chrono::floor<std::chrono::milliseconds>(from).time_since_epoch().count());
        while (basic->getNextTransition(cursor, false, transition)) {
            cursor = transition.getTime();
            const Date change = Date{} + std::chrono::milliseconds{static_cast<std::int64_t>(cursor)};
            if (change >= to) break;
            changes.push_back(change);
        }
        EXPECT_GE(changes.size(), 6u) << zoneName;

        for (const Date change : changes) {
            for (Date moment = change - hours{24}; moment <= change + hours{24}; moment += hours{3}) {
                const std::string where = std::string(zoneName) + " " + ISO8601DateText::string(moment);
                ASSERT_EQ(text(system.startOfWeek(moment)), text(named.startOfWeek(moment))) << where;
                ASSERT_EQ(text(system.addingWeeks(-1, moment)), text(named.addingWeeks(-1, moment))) << where;
                for (const int hour : {0, 1, 2, 3, 23}) {
                    for (const int minute : {0, 30}) {
                        for (const int weekday : {1, 7}) {
                            const WeekdayAndTime components{weekday, hour, minute, 0};
                            ASSERT_EQ(text(system.nextDate(moment, components)),
                                      text(named.nextDate(moment, components)))
                                << where << " weekday " << weekday << " " << hour << ":" << minute;
                        }
                        ASSERT_EQ(text(system.onSameDay(moment, hour, minute, 0)),
                                  text(named.onSameDay(moment, hour, minute, 0)))
                            << where << " " << hour << ":" << minute;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace dustlark
