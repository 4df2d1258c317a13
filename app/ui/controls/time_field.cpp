/*
 * Calls past QDateTimeEdit, whose own handling would step through the sections first.
 */
#include "app/ui/controls/time_field.h"

namespace dustlark {

TimeField::TimeField(QWidget* parent) : QTimeEdit(parent) {}

bool TimeField::focusNextPrevChild(bool next) { return QAbstractSpinBox::focusNextPrevChild(next); }

}  // namespace dustlark
