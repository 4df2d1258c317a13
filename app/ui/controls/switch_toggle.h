// A switch-style on/off toggle: a rounded track with a sliding knob, checked
// when on. Space and clicks flip it like any checkable button.
#pragma once

#include <QAbstractButton>
#include <QColor>

namespace dustlark {

class SwitchToggle : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchToggle(QWidget* parent = nullptr);

    // The track's colour while on (the palette's highlight colour by default).
    void setOnColor(const QColor& colour);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    QColor onColor_;
};

}  // namespace dustlark
