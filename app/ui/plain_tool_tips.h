// Tooltips shown as the text they are. Qt guesses whether a tooltip is rich
// text (Qt::mightBeRichText), so a path or a name that starts like HTML would
// show as markup. Installed on the application, this shows every widget's
// tooltip in a form that reads exactly as its text, whoever set it: the
// widgets keep their tooltips as plain text, so toolTip() and what assistive
// technology reads stay the real text.
#pragma once

#include <QObject>
#include <QString>

namespace dustlark {

class PlainToolTips : public QObject {
    Q_OBJECT
public:
    explicit PlainToolTips(QObject* parent = nullptr);

    // The rich text that shows `text` character for character: markup
    // escaped, blanks and line breaks kept, no wrapping added. Empty for an
    // empty text.
    static QString shownForm(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace dustlark
