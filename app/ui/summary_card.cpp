/*
 * Lays out a symbol beside a small title and a larger value. The title and symbol are given once,
 * at construction, while setValue() can replace the value later.
 */
#include "app/ui/summary_card.h"

#include "app/ui/controls/plain_label.h"
#include "app/ui/style/text_styles.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace dustlark {

SummaryCard::SummaryCard(const QString& title, const QString& value, const QString& icon, const QColor& tint,
                         QWidget* parent)
    : QGroupBox(parent),
      symbol_(new SymbolImage(icon, QFontMetrics(TextStyles::font(TextStyle::title2)).height() + 4, tint)),
      title_(new PlainLabel(title)),
      value_(new PlainLabel(value)) {
    TextStyles::apply(title_, TextStyle::caption, TextTone::secondary);
    // Digits of equal width keep the figure from shifting sideways as it changes. Weight and size
    // are set first, because monospacedDigits() measures the very font it is given.
    value_->setFont(
        TextStyles::monospacedDigits(TextStyles::withWeight(TextStyles::font(TextStyle::title3), QFont::Bold)));
    title_->setObjectName(QStringLiteral("title"));
    value_->setObjectName(QStringLiteral("value"));
    setAccessibleName(title);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(title_);
    texts->addWidget(value_);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(5 + 6, 5 + 6, 5 + 6, 5 + 6);
    row->setSpacing(8);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    row->addLayout(texts);
    // The stretch takes up the spare width, so symbol and texts stay together at the leading edge
    // when the card grows.
    row->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void SummaryCard::setValue(const QString& value) {
    // An unchanged value leaves the label alone and causes no needless update.
    if (value_->text() != value) value_->setText(value);
}

}  // namespace dustlark
