// One line of text that the user can select and copy but not edit, drawn
// like a label: a frameless, read-only line field on the window's background.
// A text longer than the line stays on that line and scrolls with the
// selection. It takes focus only by a click, so it stays out of the tab order.
#pragma once

#include <QLineEdit>

namespace dustlark {

class SelectableLine : public QLineEdit {
    Q_OBJECT
public:
    explicit SelectableLine(QWidget* parent = nullptr);

    // Sets the text and shows its beginning.
    void setLine(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

}  // namespace dustlark
