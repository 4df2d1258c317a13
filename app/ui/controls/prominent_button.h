// The bordered prominent button: filled flat with one colour (exactly that
// colour, no gradient) and labelled in bold white. Disabled, it loses the
// fill and its label greys out like any disabled button, so the two states
// cannot be mistaken for one another.
#pragma once

#include <QColor>
#include <QPushButton>

namespace dustlark {

class ProminentButton : public QPushButton {
    Q_OBJECT
public:
    ProminentButton(const QString& text, const QColor& fill, QWidget* parent = nullptr);

    const QColor& fill() const { return fill_; }
    // The colour the button is filled with in its current state.
    QColor shownFill() const;
    // The label's colour in its current state.
    QColor labelColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
};

}  // namespace dustlark
