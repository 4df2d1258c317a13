// One figure at the top of the dashboard: a framed box with a tinted symbol,
// a caption above and the figure itself below.
#pragma once

#include "app/ui/controls/symbol_label.h"

#include <QColor>
#include <QGroupBox>
#include <QLabel>
#include <QString>

namespace dustlark {

class SummaryCard : public QGroupBox {
    Q_OBJECT
public:
    SummaryCard(const QString& title, const QString& value, const QString& icon, const QColor& tint,
                QWidget* parent = nullptr);

    void setValue(const QString& value);
    QString value() const { return value_->text(); }
    QString cardTitle() const { return title_->text(); }
    const QColor& tint() const { return symbol_->tint(); }

private:
    SymbolImage* symbol_;
    QLabel* title_;
    QLabel* value_;
};

}  // namespace dustlark
