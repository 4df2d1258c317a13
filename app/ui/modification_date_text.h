// "Modified " dates of the files in a plan: the date in the abbreviated style
// (Jan 5, 2026) and the time as every time in the window is shown
// (shortTimeText).
#pragma once

#include "core/records/models.h"

#include <QString>

namespace dustlark {

QString modificationDateText(Date moment);

}  // namespace dustlark
