#include "app/ui/plain_tool_tips.h"

#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

namespace dustlark {

PlainToolTips::PlainToolTips(QObject* parent) : QObject(parent) {}

QString PlainToolTips::shownForm(const QString& text) {
    if (text.isEmpty()) return text;
    // Rich text is never guessed wrong: the escaped paragraph is always
    // taken as rich text and shows the characters it escapes.
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

bool PlainToolTips::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    const QString text = widget->toolTip();
    // A widget without a tooltip of its own (an item view's item, a menu's
    // action) answers the event as it would.
    if (text.isEmpty()) return false;
    const auto* help = static_cast<QHelpEvent*>(event);
    QToolTip::showText(help->globalPos(), shownForm(text), widget, QRect(), widget->toolTipDuration());
    return true;
}

}  // namespace dustlark
