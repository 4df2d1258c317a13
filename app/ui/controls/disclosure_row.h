// A row whose label is always shown and whose body shows only while the row is
// expanded: an arrow button in front of the label expands or collapses it, as
// does a click on the label. Rows start collapsed.
#pragma once

#include <QToolButton>
#include <QWidget>

namespace dustlark {

class DisclosureRow : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of both widgets.
    DisclosureRow(QWidget* label, QWidget* body, QWidget* parent = nullptr);

    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);

    QToolButton* toggleButton() const { return toggle_; }
    QWidget* label() const { return label_; }
    QWidget* body() const { return body_; }

signals:
    void expandedChanged(bool expanded);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* toggle_;
    QWidget* label_;
    QWidget* body_;
    bool expanded_ = false;
};

}  // namespace dustlark
