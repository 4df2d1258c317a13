/*
 * Builds the collapsible list of protected locations and keeps it in step with the candidates
 * passed to refresh(). The title is rewritten on each refresh, while the rows are rebuilt when the
 * candidates differ from the copy kept of the last ones shown.
 */
#include "app/ui/protected_section.h"

#include "app/ui/controls/path_text.h"
#include "app/ui/controls/plain_label.h"
#include "app/ui/controls/symbol_label.h"
#include "app/ui/display_text.h"
#include "app/ui/style/brand_style.h"
#include "app/ui/style/text_styles.h"

#include <QFontMetrics>
#include <QHBoxLayout>

namespace dustlark {
namespace {

QWidget* protectedRow(const CleanupCandidate& candidate) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("protectedRow:") + QString::fromStdString(candidate.id));
    auto* name = new PlainLabel(displayLine(candidate.name));
    name->setFont(TextStyles::withWeight(TextStyles::font(TextStyle::body), QFont::Medium));
    auto* reason = new PlainLabel(QString::fromStdString(candidate.reason));
    TextStyles::apply(reason, TextStyle::caption, TextTone::secondary);
    reason->setWordWrap(true);
    auto* location = new PathText;
    location->setObjectName(QStringLiteral("location"));
    TextStyles::apply(location, TextStyle::caption2, TextTone::tertiary);
    location->setPath(candidate.location);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addWidget(name);
    texts->addWidget(reason);
    texts->addWidget(location);

    // The lock is as tall as a line of the name, so the name's font has to be set before this.
    const int lockSize = QFontMetrics(name->font()).height();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SymbolImage(QStringLiteral("lock.fill"), lockSize, BrandStyle::verified()), 0, Qt::AlignTop);
    layout->addLayout(texts, 1);
    return row;
}

}  // namespace

// The initializers build on one another: the layout needs list_, and the disclosure row needs both
// title_ and list_. They run in the order the header declares the members, so that order must
// stay.
ProtectedSection::ProtectedSection(QWidget* parent)
    : QWidget(parent),
      title_(new PlainLabel),
      list_(new QWidget),
      listLayout_(new QVBoxLayout(list_)),
      disclosure_(new DisclosureRow(title_, list_)) {
    setObjectName(QStringLiteral("protectedSection"));
    disclosure_->toggleButton()->setObjectName(QStringLiteral("protectedDisclosure"));
    listLayout_->setContentsMargins(0, 10, 0, 0);
    listLayout_->setSpacing(10);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(disclosure_);
}

void ProtectedSection::refresh(const std::vector<CleanupCandidate>& candidates) {
    title_->setText(tr("Show %1 protected locations").arg(candidates.size()));
    disclosure_->toggleButton()->setAccessibleName(title_->text());
    // Equal candidates keep their row widgets. A first call with no candidates also ends here,
    // since shown_ starts empty.
    if (candidates == shown_) return;
    // takeAt() hands over the layout item but not its widget, so both are disposed of. The widget
    // is hidden at once because deleteLater() acts only when control is back in the event loop.
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (const CleanupCandidate& candidate : candidates) listLayout_->addWidget(protectedRow(candidate));
    shown_ = candidates;
}

}  // namespace dustlark
