// The weekly maintenance card: the switch that turns weekly maintenance on or
// off, its badge and status sentence, the approval button, and the editors of
// the weekday, time and disk-space thresholds. The editors write straight into
// the model's published fields; nothing is stored before "Save Schedule" or
// the switch. No control here is ever disabled.
#pragma once

#include "app/ui/controls/switch_toggle.h"
#include "app/ui/controls/time_field.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

namespace dustlark {

class AppModel;

class ScheduleCard : public QGroupBox {
    Q_OBJECT
public:
    explicit ScheduleCard(AppModel& model, QWidget* parent = nullptr);

    // Re-reads every shown value from the model.
    void refresh();

private:
    AppModel& model_;
    QLabel* summary_;
    QLabel* badge_;
    SwitchToggle* switch_;
    QLabel* detail_;
    QPushButton* approval_;
    QComboBox* day_;
    TimeField* time_;
    QPushButton* save_;
    QSpinBox* freeSpace_;
    QSpinBox* diskUse_;
};

}  // namespace dustlark
