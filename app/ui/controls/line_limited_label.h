// A text that wraps at word boundaries and shows at most a given number of
// lines: what does not fit is cut at the end of the last line, marked by an
// ellipsis. Its accessible name is always the whole text.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

namespace dustlark {

class LineLimitedLabel : public QWidget {
    Q_OBJECT
public:
    explicit LineLimitedLabel(int maximumLines, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }

    // The lines as drawn at the current width.
    QStringList visibleLines() const;
    QStringList visibleLines(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int maximumLines_;
    QString text_;
};

}  // namespace dustlark
