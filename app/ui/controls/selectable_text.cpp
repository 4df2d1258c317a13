/*
 * Shows read-only text at a height computed from its width. lineCount wraps each paragraph through
 * TextWrapping in the same mode as the editor, heightForWidth turns the count into pixels, and
 * resizeEvent fixes the widget at that height, so a new width leads to a new height. The setup
 * that does not depend on wrapping is a free function that works on any QTextEdit.
 */
#include "app/ui/controls/selectable_text.h"

#include "app/ui/controls/text_wrapping.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

namespace dustlark {
namespace {

constexpr int kMinimumWidth = 60;

}  // namespace

SelectableText::SelectableText(int maximumLines, QWidget* parent)
    : QTextEdit(parent), maximumLines_(std::max(0, maximumLines)) {
    showAsSelectableText(*this);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void showAsSelectableText(QTextEdit& edit) {
    edit.setReadOnly(true);
    edit.setAcceptRichText(false);
    edit.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    edit.setFocusPolicy(Qt::ClickFocus);
    edit.setFrameShape(QFrame::NoFrame);
    edit.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // heightForWidth adds only 2 pixels to the text lines, so the document's default margin would
    // push the last line partly out of view.
    edit.document()->setDocumentMargin(0);
    edit.viewport()->setAutoFillBackground(false);
    QPalette colours = edit.palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    edit.setPalette(colours);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    edit.setSizePolicy(policy);
}

void SelectableText::setContent(const QString& text) {
    if (text == toPlainText()) return;
    setPlainText(text);
    setAccessibleName(text);
    updateGeometry();
}

int SelectableText::lineCount(int width) const {
    const QString text = toPlainText();
    if (text.isEmpty() || width <= 0) return 1;
    int lines = 0;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        // An empty paragraph still takes a line: "a", a blank line and "b" count as 3 in a wide
        // field, and as 2 when maximumLines_ is 2.
        lines += std::max<int>(1, static_cast<int>(TextWrapping::lines(paragraph, font(), width).size()));
    }
    return maximumLines_ > 0 ? std::min(lines, maximumLines_) : lines;
}

int SelectableText::heightForWidth(int width) const {
    return lineCount(width) * QFontMetrics(font()).lineSpacing() + 2;
}

QSize SelectableText::sizeHint() const {
    const int natural = QFontMetrics(font()).horizontalAdvance(toPlainText()) + 4;
    return {std::max(kMinimumWidth, natural), heightForWidth(std::max(kMinimumWidth, width()))};
}

QSize SelectableText::minimumSizeHint() const { return {kMinimumWidth, QFontMetrics(font()).lineSpacing() + 2}; }

void SelectableText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    const int wanted = heightForWidth(width());
    // A new fixed height can bring another resize event; with the width unchanged the height then
    // matches, and the exchange ends.
    if (height() != wanted) setFixedHeight(wanted);
}

void SelectableText::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) updateGeometry();
}

}  // namespace dustlark
