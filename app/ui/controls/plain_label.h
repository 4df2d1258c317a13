// The window's label: it shows its text as the text it is, never as markup.
// A plain QLabel guesses, and takes a text that starts like HTML ("<h1>",
// "<img src=…>") for rich text, so a folder or package name could restyle
// the window, forge rows or pull in local images. Every label of the window
// is one of these, whatever its text; what shows a pixmap is one too, so
// that no label of the window interprets markup.
#pragma once

#include <QLabel>
#include <QString>

namespace dustlark {

class PlainLabel : public QLabel {
    Q_OBJECT
public:
    explicit PlainLabel(const QString& text = QString(), QWidget* parent = nullptr);
};

}  // namespace dustlark
