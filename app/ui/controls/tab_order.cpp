#include "app/ui/controls/tab_order.h"

#include <QLayout>
#include <QScrollArea>

namespace dustlark::TabOrder {
namespace {

// A widget that Tab stops at, itself or through an inner widget that stands
// in for it (the line field of a spin box).
bool takesTabFocus(const QWidget* widget) {
    QWidget* proxy = widget->focusProxy();
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus || (proxy != nullptr && widget->isAncestorOf(proxy));
}

void collect(QWidget* widget, QList<QWidget*>& order);

void collectLayout(QLayout* layout, QList<QWidget*>& order) {
    for (int index = 0; index < layout->count(); ++index) {
        QLayoutItem* item = layout->itemAt(index);
        if (QWidget* child = item->widget()) {
            collect(child, order);
        } else if (QLayout* inner = item->layout()) {
            collectLayout(inner, order);
        }
    }
}

void collect(QWidget* widget, QList<QWidget*>& order) {
    if (widget->isWindow() && !order.isEmpty()) return;
    if (auto* scrollArea = qobject_cast<QScrollArea*>(widget); scrollArea != nullptr && scrollArea->widget()) {
        collect(scrollArea->widget(), order);
        return;
    }
    if (takesTabFocus(widget)) {
        order << widget;
        return;
    }
    if (QLayout* layout = widget->layout()) {
        collectLayout(layout, order);
        return;
    }
    // Containers without a layout of their own (scroll areas, stacks) show
    // their child widgets.
    for (QObject* child : widget->children()) {
        if (auto* childWidget = qobject_cast<QWidget*>(child)) collect(childWidget, order);
    }
}

// The widget that Tab reaches after `widget` and its own inner widgets.
QWidget* nextAfter(QWidget* widget) {
    QWidget* next = widget->nextInFocusChain();
    while (next != widget && widget->isAncestorOf(next)) next = next->nextInFocusChain();
    return next;
}

}  // namespace

QList<QWidget*> inReadingOrder(QWidget* root) {
    QList<QWidget*> order;
    collect(root, order);
    return order;
}

void arrange(QWidget* root) {
    const QList<QWidget*> order = inReadingOrder(root);
    bool inOrder = true;
    for (qsizetype index = 1; index < order.size() && inOrder; ++index) {
        inOrder = nextAfter(order.at(index - 1)) == order.at(index);
    }
    if (inOrder) return;
    for (qsizetype index = 1; index < order.size(); ++index) QWidget::setTabOrder(order.at(index - 1), order.at(index));
}

}  // namespace dustlark::TabOrder
