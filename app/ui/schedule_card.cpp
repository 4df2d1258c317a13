/*
 * Builds the card and keeps its widgets in step with the model, which holds the values. An edit
 * goes from the widget's signal to a model setter, and the switch, day and threshold handlers then
 * call refresh() to read everything back. refresh() also runs at the end of the constructor, so
 * the first display takes the same path as later ones. Because it sets the widgets that report
 * edits, it blocks their signals while doing so; otherwise showing a value would count as a user's
 * edit. The card keeps a reference to the model, which must outlive it.
 */
#include "app/ui/schedule_card.h"

#include "app/model/app_model.h"
#include "app/model/registration/maintenance_scheduler.h"
#include "app/model/shown_time_text.h"
#include "app/ui/controls/plain_label.h"
#include "app/ui/controls/symbol_label.h"
#include "app/ui/controls/time_field.h"
#include "app/ui/style/brand_style.h"
#include "app/ui/style/text_styles.h"
#include "core/maintenance/maintenance_weekday.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace dustlark {
namespace {

constexpr int kDayPickerWidth = 180;
constexpr int kTimePickerWidth = 190;
// The first number is the lowest value offered and the second the highest. Only showStepperValue()
// applies them, and it widens them for a stored value that lies outside.
constexpr qint64 kFreeSpaceRange[] = {1, 2000};
constexpr qint64 kDiskUseRange[] = {1, 100};

// A picker with its title in front, at a fixed overall width.
QWidget* titledPicker(const QString& title, QWidget* picker, int width) {
    // The box starts without a parent; the layout it is added to gives it one, and it then owns
    // the label and the picker.
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new PlainLabel(title);
    // The buddy makes the ampersand in the title work as a shortcut: the one in "Da&y" moves the
    // focus to the day picker.
    label->setBuddy(picker);
    row->addWidget(label);
    row->addWidget(picker, 1);
    // The width covers title and picker together, so a longer translated title leaves less room
    // for the picker.
    box->setFixedWidth(width);
    return box;
}

// A stepper bound to a whole number: its text is the label with the value in
// place. The range takes in a stored value outside the offered one, so the
// value is shown as it stands and a step only moves it into the range.
void showStepperValue(QSpinBox* stepper, qint64 value, const qint64 (&range)[2]) {
    // Both setRange() and setValue() can emit valueChanged, whose handler writes to the model and
    // calls refresh(), which leads back here.
    const QSignalBlocker blocker(stepper);
    // Clamping comes before the cast, since a 64-bit value may not fit in an int. The limits also
    // bound the number displayed.
    const auto shown = static_cast<int>(std::clamp<qint64>(value, -999'999, 999'999));
    // With the range 1 to 2000, a stored 0 gives 0 to 2000 and a stored 2500 gives 1 to 2500. One
    // step down from 2500 stores 2499, and the next refresh lowers the maximum to 2499, so the
    // values already left behind are no longer offered.
    const int minimum = std::min(static_cast<int>(range[0]), shown);
    const int maximum = std::max(static_cast<int>(range[1]), shown);
    // The range is set before the value, because a spin box forces a value into the range it has
    // at that moment.
    if (stepper->minimum() != minimum || stepper->maximum() != maximum) stepper->setRange(minimum, maximum);
    if (stepper->value() != shown) stepper->setValue(shown);
    // Screen readers get the whole phrase, such as "Free space is below 20 GiB". It contains the
    // number, so it has to be rebuilt whenever the value changes.
    stepper->setAccessibleName(stepper->prefix() + QString::number(shown) + stepper->suffix());
}

// No range is set here, so a new stepper has Qt's default of 0 to 99 until the first
// showStepperValue() call.
QSpinBox* makeStepper(const QString& prefix, const QString& suffix) {
    auto* stepper = new QSpinBox;
    stepper->setPrefix(prefix);
    stepper->setSuffix(suffix);
    stepper->setSingleStep(1);
    stepper->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return stepper;
}

QLabel* secondaryText(const QString& text) {
    auto* label = new PlainLabel(text);
    TextStyles::setTone(label, TextTone::secondary);
    return label;
}

}  // namespace

ScheduleCard::ScheduleCard(AppModel& model, QWidget* parent)
    : QGroupBox(parent),
      model_(model),
      summary_(secondaryText(QString())),
      badge_(new PlainLabel),
      switch_(new SwitchToggle),
      detail_(new PlainLabel),
      approval_(new QPushButton(tr("Open Login Items Settings"))),
      day_(new QComboBox),
      time_(new TimeField),
      save_(new QPushButton(tr("&Save Schedule"))),
      freeSpace_(makeStepper(tr("Free space is below "), tr(" GiB"))),
      diskUse_(makeStepper(tr("Disk use is at least "), tr("%"))) {
    setObjectName(QStringLiteral("scheduleCard"));
    setAccessibleName(tr("Weekly maintenance"));
    summary_->setObjectName(QStringLiteral("scheduleSummary"));
    summary_->setWordWrap(true);
    badge_->setObjectName(QStringLiteral("scheduleBadge"));
    badge_->setFont(TextStyles::withWeight(TextStyles::font(TextStyle::caption), QFont::Bold));
    switch_->setObjectName(QStringLiteral("scheduleSwitch"));
    switch_->setAccessibleName(tr("Enabled"));
    switch_->setOnColor(BrandStyle::accent());
    detail_->setObjectName(QStringLiteral("scheduleDetail"));
    TextStyles::apply(detail_, TextStyle::caption, TextTone::secondary);
    detail_->setWordWrap(true);
    approval_->setObjectName(QStringLiteral("approvalButton"));
    day_->setObjectName(QStringLiteral("dayPicker"));
    day_->setAccessibleName(tr("Day"));
    // Each entry carries the weekday's raw value as its data. The handler and refresh() both go by
    // that data, so neither depends on the order of the entries. The qualified dustlark::title is
    // needed because QGroupBox has a title() of its own that would hide it.
    for (const MaintenanceWeekday weekday : allMaintenanceWeekdays) {
        day_->addItem(
            QString::fromUtf8(dustlark::title(weekday).data(), static_cast<qsizetype>(dustlark::title(weekday).size())),
            rawValue(weekday));
    }
    time_->setObjectName(QStringLiteral("timePicker"));
    time_->setAccessibleName(tr("Time"));
    time_->setDisplayFormat(shortTimeFormat());
    save_->setObjectName(QStringLiteral("saveScheduleButton"));
    freeSpace_->setObjectName(QStringLiteral("freeSpaceStepper"));
    diskUse_->setObjectName(QStringLiteral("diskUseStepper"));

    auto* title =
        new SymbolLabel(QStringLiteral("calendar.badge.clock"), tr("Weekly maintenance"), TextStyle::headline);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(title);
    titles->addWidget(summary_);
    auto* header = new QHBoxLayout;
    header->addLayout(titles, 1);
    header->addWidget(badge_, 0, Qt::AlignVCenter);
    header->addWidget(switch_, 0, Qt::AlignVCenter);

    auto* schedule = new QHBoxLayout;
    schedule->setSpacing(16);
    schedule->addWidget(titledPicker(tr("Da&y"), day_, kDayPickerWidth));
    schedule->addWidget(titledPicker(tr("&Time"), time_, kTimePickerWidth));
    schedule->addStretch(1);
    schedule->addWidget(save_);

    auto* thresholds = new QHBoxLayout;
    thresholds->setSpacing(16);
    thresholds->addWidget(secondaryText(tr("Run only when")));
    thresholds->addWidget(freeSpace_);
    thresholds->addWidget(secondaryText(tr("or")));
    thresholds->addWidget(diskUse_);
    thresholds->addStretch(1);

    // Installing this layout on the card makes the card the parent of the widgets in it and in the
    // nested layouts, so they are deleted with the card.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);
    column->addLayout(header);
    column->addWidget(detail_);
    column->addWidget(approval_, 0, Qt::AlignLeft);
    column->addLayout(schedule);
    column->addLayout(thresholds);

    // The refresh shows what the model made of the click. If it reports neither enabled nor
    // waiting for approval, the switch goes back to off.
    connect(switch_, &SwitchToggle::clicked, this, [this](bool on) {
        model_.setSchedule(on);
        refresh();
    });
    connect(approval_, &QPushButton::clicked, this, [] { MaintenanceScheduler::openApprovalSettings(); });
    // The activated signal comes only from a user's choice, not from setCurrentIndex(). An entry
    // whose data is not a valid weekday changes nothing in the model, and the refresh restores the
    // stored day.
    connect(day_, &QComboBox::activated, this, [this](int index) {
        if (const auto weekday = maintenanceWeekday(day_->itemData(index).toInt())) model_.setScheduleWeekday(*weekday);
        refresh();
    });
    // Only the time of day is replaced: the date of the stored moment stays, and the seconds
    // become zero.
    connect(time_, &QTimeEdit::timeChanged, this, [this](QTime time) {
        QDateTime moment = model_.scheduleTime();
        moment.setTime(QTime(time.hour(), time.minute()));
        model_.setScheduleTime(moment);
    });
    connect(save_, &QPushButton::clicked, this, [this] { model_.saveScheduleSettings(); });
    connect(freeSpace_, &QSpinBox::valueChanged, this, [this](int value) {
        model_.setMinimumFreeGiB(value);
        refresh();
    });
    connect(diskUse_, &QSpinBox::valueChanged, this, [this](int value) {
        model_.setMaximumUsedPercent(value);
        refresh();
    });

    // The signals are already connected here, so it is the blockers in refresh() that keep this
    // first fill from writing to the model.
    refresh();
}

void ScheduleCard::refresh() {
    const bool enabled = model_.scheduleEnabled();
    const bool needsApproval = model_.scheduleNeedsApproval();

    summary_->setText(model_.scheduleSummary() + tr("; runs only when a disk-space threshold is crossed."));
    // A pending approval takes precedence over the enabled state in the badge's text.
    badge_->setText(needsApproval ? tr("Needs approval") : enabled ? tr("Enabled") : tr("Off"));
    if (enabled) {
        TextStyles::setTextColor(badge_, BrandStyle::verified());
    } else {
        TextStyles::setTone(badge_, TextTone::secondary);
    }
    {
        const QSignalBlocker blocker(switch_);
        // The switch also stands at on while approval is pending, so the user's request does not
        // look refused.
        switch_->setChecked(enabled || needsApproval);
    }
    detail_->setText(model_.scheduleDetail());
    approval_->setVisible(needsApproval);

    {
        const QSignalBlocker blocker(day_);
        // findData() gives -1 when no entry carries the stored weekday, and the picker then shows
        // no selection.
        day_->setCurrentIndex(day_->findData(rawValue(model_.scheduleWeekday())));
    }
    const QTime time = model_.scheduleTime().time();
    // Only hour and minute are compared, as the editor's handler stores nothing finer. When they
    // agree the field is left alone, so a refresh caused by another control does not disturb it.
    if (time_->time().hour() != time.hour() || time_->time().minute() != time.minute()) {
        const QSignalBlocker blocker(time_);
        time_->setTime(QTime(time.hour(), time.minute()));
    }
    showStepperValue(freeSpace_, model_.minimumFreeGiB(), kFreeSpaceRange);
    showStepperValue(diskUse_, model_.maximumUsedPercent(), kDiskUseRange);
}

}  // namespace dustlark
