/*
 * Shows one listed file and, where allowed, a button that switches its protection. A click goes to
 * the model, and refresh() reads the state back, so the row keeps no protection flag of its own.
 * The candidate identifier and the path together name the file to the model.
 */
#include "app/ui/results_file_row.h"

#include "app/model/app_model.h"
#include "app/ui/controls/plain_label.h"
#include "app/ui/modification_date_text.h"
#include "app/ui/style/brand_style.h"
#include "app/ui/style/text_styles.h"
#include "core/records/byte_formatting.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace dustlark {

// The path and the other texts are copied out of the detail, so the row does not depend on it
// after construction.
ResultsFileRow::ResultsFileRow(AppModel& model, std::string candidateID, const MaintenanceDetail& detail,
                               bool protectable, QWidget* parent)
    : QWidget(parent),
      model_(model),
      candidateID_(std::move(candidateID)),
      path_(detail.path),
      size_(new PlainLabel(QString::fromStdString(ByteFormatting::string(detail.bytes)))) {
    const QString path = QString::fromStdString(detail.path);
    setObjectName(QStringLiteral("fileRow:") + path);

    auto* pathText = new PathText(2);
    pathText->setObjectName(QStringLiteral("path"));
    pathText->setFont(TextStyles::monospaced(TextStyles::font(TextStyle::caption2)));
    pathText->setPath(detail.path);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(1);
    texts->addWidget(pathText);
    // A file without a known modification date gets no date line.
    if (detail.modifiedAt) {
        auto* modified = new PlainLabel(tr("Modified ") + modificationDateText(*detail.modifiedAt));
        modified->setObjectName(QStringLiteral("modified"));
        TextStyles::apply(modified, TextStyle::caption2, TextTone::tertiary);
        texts->addWidget(modified);
    }

    size_->setObjectName(QStringLiteral("size"));
    size_->setFont(TextStyles::monospacedDigits(TextStyles::font(TextStyle::caption2)));
    TextStyles::setTone(size_, TextTone::secondary);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addLayout(texts, 1);
    row->addWidget(size_, 0, Qt::AlignTop);
    // Otherwise protect_ stays null, which refresh() and callers of protectButton() must expect.
    if (protectable) {
        protect_ = new SmallButton(tr("Protect"));
        protect_->setObjectName(QStringLiteral("protectButton"));
        // The buttons in a list carry the same text, so the description tells assistive technology
        // which file each one belongs to.
        protect_->setAccessibleDescription(pathText->wholeText());
        row->addWidget(protect_, 0, Qt::AlignTop);
        // The click changes the model alone; the button's look follows at the next refresh().
        connect(protect_, &QPushButton::clicked, this, [this] { model_.toggleProtection(candidateID_, path_); });
    }
    refresh();
}

void ResultsFileRow::refresh() {
    if (protect_ == nullptr) return;
    // The state is read once, so text, symbol and color agree.
    const bool isProtected = model_.isProtected(candidateID_, path_);
    protect_->setText(isProtected ? tr("Protected") : tr("Protect"));
    protect_->setSymbol(isProtected ? QStringLiteral("lock.fill") : QStringLiteral("lock.open"),
                        isProtected ? BrandStyle::verified() : QColor());
    TextStyles::setTextColor(protect_, isProtected ? BrandStyle::verified() : QColor());
}

}  // namespace dustlark
