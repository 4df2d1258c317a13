#include "app/ui/controls/path_text.h"

#include "app/ui/controls/selectable_text.h"
#include "app/ui/controls/text_wrapping.h"
#include "app/ui/display_text.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMimeData>

#include <algorithm>

namespace dustlark {
namespace {

constexpr int kMinimumWidth = 60;
// Room for the text cursor at the end of a full line.
constexpr int kCursorRoom = 2;

}  // namespace

PathText::PathText(int maximumLines, QWidget* parent) : QTextEdit(parent), maximumLines_(std::max(0, maximumLines)) {
    showAsSelectableText(*this);
    // The lines are laid out here, so that the cut can keep the end.
    setLineWrapMode(QTextEdit::NoWrap);
}

void PathText::setPath(const std::string& path) {
    if (path == path_ && !whole_.isEmpty()) return;
    path_ = path;
    whole_ = displayLine(path);
    setToolTip(whole_);
    setAccessibleName(whole_);
    showLines();
    updateGeometry();
}

int PathText::lineWidth(int widgetWidth) { return widgetWidth - kCursorRoom; }

QStringList PathText::shownLines(int width) const {
    if (whole_.isEmpty() || width <= 0) return {whole_};
    const QList<TextWrapping::LineRange> ranges = TextWrapping::lines(whole_, font(), width);
    QStringList lines;
    const qsizetype kept = maximumLines_ == 0 ? ranges.size() : std::min<qsizetype>(ranges.size(), maximumLines_);
    for (qsizetype index = 0; index < kept; ++index) {
        const TextWrapping::LineRange& range = ranges.at(index);
        lines << whole_.mid(range.start, range.length);
    }
    if (kept < ranges.size()) {
        // The last line takes the rest, cut in its middle.
        lines.last() = QFontMetrics(font()).elidedText(whole_.mid(ranges.at(kept - 1).start), Qt::ElideMiddle, width);
    }
    return lines;
}

void PathText::showLines() {
    const QString shown = shownLines().join(QLatin1Char('\n'));
    if (shown != toPlainText()) setPlainText(shown);
}

int PathText::heightForWidth(int width) const {
    return static_cast<int>(shownLines(lineWidth(width)).size()) * QFontMetrics(font()).lineSpacing() + 2;
}

QSize PathText::sizeHint() const {
    const int natural = QFontMetrics(font()).horizontalAdvance(whole_) + kCursorRoom + 2;
    return {std::max(kMinimumWidth, natural), heightForWidth(std::max(kMinimumWidth, width()))};
}

QSize PathText::minimumSizeHint() const { return {kMinimumWidth, QFontMetrics(font()).lineSpacing() + 2}; }

QMimeData* PathText::createMimeDataFromSelection() const {
    // A path is copied whole and as it is, whatever part of the shown text,
    // escapes and cut included, was selected.
    auto* copied = new QMimeData;
    copied->setText(QString::fromStdString(path_));
    return copied;
}

void PathText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    showLines();
    const int wanted = heightForWidth(width());
    if (height() != wanted) setFixedHeight(wanted);
}

void PathText::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        showLines();
        updateGeometry();
    }
}

}  // namespace dustlark
