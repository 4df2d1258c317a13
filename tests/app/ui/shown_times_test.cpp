// Every time of day in the window reads alike: the status line after a scan,
// the schedule summary, the time field and the files' modification dates all
// use the locale's short format, without seconds even where the locale's own
// short format has them (the C locale).
#include "app/model/shown_time_text.h"
#include "app/ui/modification_date_text.h"
#include "tests/app/ui/window_test_support.h"
#include "tests/support/time_zone_override.h"

#include <QTest>
#include <QTimeEdit>
#include <unicode/locid.h>

using namespace dustlark;
using namespace dustlark::testing;

class ShownTimesTest : public QObject {
    Q_OBJECT

private slots:
    void everyShownTimeReadsAlike_data();
    void everyShownTimeReadsAlike();
    void aModificationDateIsTheDayOnTheSystemsClock();
};

void ShownTimesTest::everyShownTimeReadsAlike_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("tenPastSeven");
    QTest::newRow("C") << QLocale::c() << "19:10";
    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << "7:10 PM";
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << "19:10";
}

void ShownTimesTest::everyShownTimeReadsAlike() {
    QFETCH(QLocale, locale);
    QFETCH(QString, tenPastSeven);
    QLocale::setDefault(locale);
    // Any space the locale puts before AM or PM counts as a space.
    const auto spaced = [](QString text) { return text.replace(QChar(0x202F), QLatin1Char(' ')); };
    QCOMPARE(spaced(shortTimeText(QTime(19, 10, 42))), tenPastSeven);

    WindowFixture fixture;
    fixture.model().setScheduleTime(QDateTime(QDate(2026, 3, 1), QTime(19, 10)));
    fixture.showWindow();
    QVERIFY(QTest::qWaitFor([&] { return !fixture.model().isWorking(); }, 60'000));

    QCOMPARE(spaced(child<QLabel>(fixture.view(), "scheduleSummary")->text()),
             "Sunday at " + tenPastSeven + "; runs only when a disk-space threshold is crossed.");
    QCOMPARE(spaced(child<QTimeEdit>(fixture.view(), "timePicker")->text()), tenPastSeven);

    const QDateTime modified(QDate(2026, 1, 5), QTime(19, 10, 42));
    const QString date = modificationDateText(Date(std::chrono::milliseconds(modified.toMSecsSinceEpoch())));
    QVERIFY2(spaced(date).endsWith(", " + tenPastSeven), qPrintable(date));

    // The scan's own moment, in the same style.
    const QString status = fixture.view().statusLine()->text();
    QVERIFY2(status.startsWith(QStringLiteral("Scan updated at ")), qPrintable(status));
    const QTime now = QTime::currentTime();
    QStringList expected;
    for (const int minutesAgo : {0, 1, 2}) {
        expected << "Scan updated at " + shortTimeText(now.addSecs(-60 * minutesAgo)) +
                        ". Review every selected item before cleaning.";
    }
    QVERIFY2(expected.contains(status), qPrintable(status));
    QLocale::setDefault(QLocale::system());
}

// TZ as a POSIX rule, which the C library and Qt read: the date and the time
// of a modification both come from that clock, also when the day in UTC is
// another one.
void ShownTimesTest::aModificationDateIsTheDayOnTheSystemsClock() {
    const TimeZoneOverride zone(std::string("NZST-12NZDT,M9.5.0,M4.1.0/3"));
    const icu::Locale previous = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale::getUS(), status);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime modified(QDate(2026, 1, 5), QTime(9, 30));  // 20:30 on 4 January in UTC
    const QString text = modificationDateText(Date(std::chrono::milliseconds(modified.toMSecsSinceEpoch())))
                             .replace(QChar(0x202F), QLatin1Char(' '));
    icu::Locale::setDefault(previous, status);
    QLocale::setDefault(QLocale::system());
    QCOMPARE(text, QStringLiteral("Jan 5, 2026, 9:30 AM"));
}

QTEST_MAIN(ShownTimesTest)
#include "shown_times_test.moc"
