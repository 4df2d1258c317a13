/*
 * Turns a file's modification moment into one line: an ICU medium date in the default locale, a
 * comma and the short local time.
 */
#include "app/ui/modification_date_text.h"

#include "app/model/shown_time_text.h"
#include "core/platform/system_time_zone.h"

#include <QDateTime>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <chrono>
#include <memory>

namespace dustlark {

QString modificationDateText(Date moment) {
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch());
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icu::Locale::getDefault()));
    // Without a formatter the whole text is empty, the time included.
    if (!formatter) return QString();
    // The date on the system's clock, which also gives the time below.
    readSystemTimeZone();
    // The formatter takes ownership of the zone, hence release(); with a null zone it keeps the
    // one it was created with.
    if (std::unique_ptr<icu::TimeZone> zone = systemTimeZone(moment, moment)) formatter->adoptTimeZone(zone.release());
    icu::UnicodeString date;
    formatter->format(static_cast<UDate>(milliseconds.count()), date);
    const QTime time = QDateTime::fromMSecsSinceEpoch(milliseconds.count()).toLocalTime().time();
    return QString(reinterpret_cast<const QChar*>(date.getBuffer()), date.length()) + QStringLiteral(", ") +
           shortTimeText(time);
}

}  // namespace dustlark
