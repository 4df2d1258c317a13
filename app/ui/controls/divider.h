// A thin horizontal line between rows or sections.
#pragma once

#include <QFrame>

namespace dustlark {

class Divider : public QFrame {
    Q_OBJECT
public:
    explicit Divider(QWidget* parent = nullptr);
};

}  // namespace dustlark
