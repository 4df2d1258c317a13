// Text that the user can select and copy but not edit, wrapped at word
// boundaries or, for a path without blanks, anywhere, and shown in at most a
// given number of lines (0: as many as it takes). A longer text is cut at the
// last shown line; its whole text stays selectable by keyboard.
#pragma once

#include <QTextEdit>

namespace dustlark {

// Makes `edit` read-only text without a frame, scroll bars or background that
// the user can select by mouse and keyboard, taking the height its width
// gives it; the wrapping is the caller's.
void showAsSelectableText(QTextEdit& edit);

class SelectableText : public QTextEdit {
    Q_OBJECT
public:
    explicit SelectableText(int maximumLines = 0, QWidget* parent = nullptr);

    void setContent(const QString& text);
    QString content() const { return toPlainText(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int lineCount(int width) const;
    int maximumLines_;
};

}  // namespace dustlark
