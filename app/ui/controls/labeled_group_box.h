// A framed group of controls under a label made of a symbol and a title in
// the headline style: the label sits above the frame, the frame is a plain
// QGroupBox named after the title for assistive technologies.
#pragma once

#include "app/ui/controls/symbol_label.h"

#include <QGroupBox>
#include <QVBoxLayout>
#include <QWidget>

namespace dustlark {

class LabeledGroupBox : public QWidget {
    Q_OBJECT
public:
    LabeledGroupBox(const QString& symbol, const QString& title, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return label_->text(); }
    SymbolLabel* label() const { return label_; }
    QGroupBox* frame() const { return frame_; }
    // The frame's own layout; its margins are the content's padding.
    QVBoxLayout* contentLayout() const { return content_; }

private:
    SymbolLabel* label_;
    QGroupBox* frame_;
    QVBoxLayout* content_;
};

}  // namespace dustlark
