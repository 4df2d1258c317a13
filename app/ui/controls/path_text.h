// A path as the window shows it: escaped onto one line of text (see
// displayLine), wrapped anywhere, and, when it needs more than the given
// number of lines (0: as many as it takes), cut in the middle of the last
// line with "…", so that its end, the file or folder name, always shows. The
// whole escaped path is the tooltip and the accessible name. The text can be
// selected, and copying any of it gives the real whole path. It takes focus
// only by a click, so it stays out of the tab order.
#pragma once

#include <QStringList>
#include <QTextEdit>

#include <string>

namespace dustlark {

class PathText : public QTextEdit {
    Q_OBJECT
public:
    explicit PathText(int maximumLines = 0, QWidget* parent = nullptr);

    void setPath(const std::string& path);
    const std::string& path() const { return path_; }
    // The whole path as shown when nothing is cut.
    const QString& wholeText() const { return whole_; }
    // The lines as drawn at the current width.
    QStringList shownLines() const { return shownLines(lineWidth(width())); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static int lineWidth(int widgetWidth);
    QStringList shownLines(int width) const;
    void showLines();

    int maximumLines_;
    std::string path_;
    QString whole_;
};

}  // namespace dustlark
