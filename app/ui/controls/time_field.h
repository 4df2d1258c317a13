// An hour-and-minute field that Tab passes in one step: Tab and Backtab leave
// it, as they leave every other control, instead of first moving between its
// hour and minute (the arrow keys and the mouse still choose those).
#pragma once

#include <QTimeEdit>

namespace dustlark {

class TimeField : public QTimeEdit {
    Q_OBJECT
public:
    explicit TimeField(QWidget* parent = nullptr);

protected:
    bool focusNextPrevChild(bool next) override;
};

}  // namespace dustlark
