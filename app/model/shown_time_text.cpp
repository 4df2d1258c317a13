/*
 * Derives every time text from the default locale at the moment of the call, with the seconds cut
 * out of its short format.
 */
#include "app/model/shown_time_text.h"

#include <QLocale>
#include <QRegularExpression>

namespace dustlark {

QString shortTimeFormat() {
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    // A seconds field with the separator before it (":ss", ".s").
    static const QRegularExpression seconds(QStringLiteral("[^hHmaApP]?s{1,2}"));
    // "h:mm:ss AP" loses ":ss" and becomes "h:mm AP"; a format letter right before the seconds
    // stays.
    format.remove(seconds);
    return format.trimmed();
}

QString shortTimeText(QTime time) { return QLocale().toString(time, shortTimeFormat()); }

QString weeklyScheduleText(const WeeklySchedule& schedule) {
    const std::string_view title = dustlark::title(schedule.weekday);
    return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())) + QStringLiteral(" at ") +
           shortTimeText(QTime(schedule.hour, schedule.minute));
}

}  // namespace dustlark
