// Times of day as the window shows them: the locale's short time format
// (QLocale::ShortFormat), always hours and minutes. Some locales, the C locale
// among them, put seconds into their short format; those are left out, so the
// status line, the schedule texts, the time field and the file dates all read
// alike ("10:00", "10:00 AM").
#pragma once

#include "core/maintenance/weekly_schedule.h"

#include <QString>
#include <QTime>

namespace dustlark {

// The locale's short time format without its seconds ("HH:mm", "h:mm AP").
QString shortTimeFormat();
QString shortTimeText(QTime time);
// The weekday's title, " at " and the short time ("Sunday at 10:00 AM").
QString weeklyScheduleText(const WeeklySchedule& schedule);

}  // namespace dustlark
