// An indeterminate progress indicator: a ring of spokes that turns while the
// indicator is on screen. It says only that work is going on.
#pragma once

#include <QTimer>
#include <QWidget>

namespace dustlark {

class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    enum class ControlSize { small, large };

    explicit BusyIndicator(ControlSize size, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int diameter_;
    int step_ = 0;
    QTimer timer_;
};

}  // namespace dustlark
