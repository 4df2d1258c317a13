// Keeps the Tab key moving through a window in reading order. Qt chains
// widgets in the order they were made, so rows that are built later (new
// candidate rows, result entries, the files of an expanded entry) would come
// after the footer; this walks the layouts top to bottom, left to right, and
// chains the focusable widgets in that order.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

namespace dustlark::TabOrder {

// The widgets that Tab reaches below `root`, in layout order. A widget that
// takes focus itself (or through a proxy, as spin boxes do) counts as one.
QList<QWidget*> inReadingOrder(QWidget* root);

// Chains them in that order; does nothing when the order is already so.
void arrange(QWidget* root);

}  // namespace dustlark::TabOrder
