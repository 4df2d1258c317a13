/*
 * Builds one candidate's widgets once and refills them on every update. The constructor lays them
 * out, wires the clicks and ends in setInputs, which decides from the candidate what is enabled,
 * visible and coloured. A click only calls a stored callback; the caller answers with another
 * setInputs. A row can turn from blocked to unblocked and back, so both branches there set the
 * same properties.
 */
#include "app/ui/candidate_row.h"

#include "app/ui/controls/plain_label.h"
#include "app/ui/display_text.h"
#include "app/ui/style/system_colors.h"
#include "app/ui/style/text_styles.h"
#include "core/records/byte_formatting.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace dustlark {
namespace {

constexpr int kTrailingColumnMaximumWidth = 280;
// A blocked row's reason wraps in a column of this width at any window width.
constexpr int kBlockedReasonWidth = 240;
constexpr int kTitleSpacing = 6;

// A disabled check box filled grey, where an enabled one is white: the two
// never look alike, checked or not.
void greyWhenDisabled(QCheckBox* checkBox) {
    // Changes a copy of the palette, which has no effect until it is set back at the end.
    // darker(118) divides the brightness by 1.18, so a window grey of 236 gives a fill of about
    // 200.
    QPalette colours = checkBox->palette();
    const QColor window = colours.color(QPalette::Active, QPalette::Window);
    colours.setColor(QPalette::Disabled, QPalette::Base, window.darker(118));
    colours.setColor(QPalette::Disabled, QPalette::Text, colours.color(QPalette::Disabled, QPalette::WindowText));
    checkBox->setPalette(colours);
}

}  // namespace

// onSelectedChange is kept for the row's whole life, while each setInputs replaces the review
// action; what the former captures must stay valid as long as the row.
CandidateRow::CandidateRow(const CleanupCandidate& candidate, bool isSelected, SelectionChange onSelectedChange,
                           ReviewAction onReview, QWidget* parent)
    : QWidget(parent),
      onSelectedChange_(std::move(onSelectedChange)),
      checkBox_(new QCheckBox),
      name_(new PlainLabel),
      category_(new PlainLabel),
      reason_(new PlainLabel),
      location_(new PathText(1)),
      size_(new PlainLabel),
      review_(new SmallButton(tr("Review in Finder"), QStringLiteral("folder"))),
      utilityNote_(new SymbolLabel(QStringLiteral("info.circle"), tr("Uncheck to keep"), TextStyle::caption2)) {
    checkBox_->setObjectName(QStringLiteral("selection"));
    greyWhenDisabled(checkBox_);
    size_->setObjectName(QStringLiteral("size"));
    review_->setObjectName(QStringLiteral("reviewButton"));
    utilityNote_->setObjectName(QStringLiteral("utilityNote"));
    location_->setObjectName(QStringLiteral("location"));

    name_->setFont(TextStyles::withWeight(TextStyles::font(TextStyle::body), QFont::DemiBold));
    TextStyles::apply(category_, TextStyle::caption2, TextTone::secondary, QFont::Bold);
    TextStyles::apply(reason_, TextStyle::caption, TextTone::secondary);
    reason_->setWordWrap(true);
    TextStyles::apply(location_, TextStyle::caption2, TextTone::tertiary);
    size_->setFont(TextStyles::monospacedDigits(TextStyles::font(TextStyle::callout)));
    size_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    size_->setWordWrap(true);
    size_->setMaximumWidth(kTrailingColumnMaximumWidth);
    utilityNote_->setTone(TextTone::secondary);
    review_->setToolTip(tr("Open this location in Finder. Dustlark will never delete a Needs Review item."));

    auto* title = new QHBoxLayout;
    title->setContentsMargins(0, 0, 0, 0);
    title->setSpacing(kTitleSpacing);
    title->addWidget(name_, 0, Qt::AlignVCenter);
    title->addWidget(category_, 0, Qt::AlignVCenter);
    title->addStretch(1);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(3);
    texts->addLayout(title);
    texts->addWidget(reason_);
    texts->addWidget(location_);
    // Extra height (a taller trailing column) goes below the texts, never
    // between them.
    texts->addStretch(1);

    auto* trailing = new QVBoxLayout;
    trailing->setContentsMargins(0, 0, 0, 0);
    trailing->setSpacing(4);
    trailing->addWidget(size_, 0, Qt::AlignRight);
    trailing->addWidget(review_, 0, Qt::AlignRight);
    trailing->addWidget(utilityNote_, 0, Qt::AlignRight);
    trailing->addStretch(1);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 10, 6, 10);
    row->setSpacing(12);
    row->addWidget(checkBox_, 0, Qt::AlignTop);
    // Only the texts have a stretch factor, so they take the width that the check box and the
    // trailing column leave.
    row->addLayout(texts, 1);
    row->addLayout(trailing);

    // clicked, not toggled: setChecked in setInputs can emit toggled too, and a refresh would then
    // come back as a choice of the user.
    connect(checkBox_, &QCheckBox::clicked, this, [this](bool checked) {
        if (onSelectedChange_) onSelectedChange_(checked);
    });
    connect(review_, &QPushButton::clicked, this, [this] {
        // The model's answer refreshes this row, which replaces the action;
        // the copy keeps the running one alive.
        const ReviewAction action = onReview_;
        if (action) action();
    });

    // Comes last: the layouts have made the widgets children of this row by now, so showing one
    // does not open it as a window of its own.
    setInputs(candidate, isSelected, std::move(onReview));
}

void CandidateRow::setInputs(const CleanupCandidate& candidate, bool isSelected, ReviewAction onReview) {
    // Moved first; below, only the member may be tested, as the parameter's content is unspecified
    // after the move.
    onReview_ = std::move(onReview);
    const QString name = displayLine(candidate.name);
    setObjectName(QStringLiteral("candidateRow:") + QString::fromStdString(candidate.id));
    setAccessibleName(name);

    checkBox_->setChecked(isSelected);
    // The box shows the selection even while disabled; the user can change it only for a safe
    // candidate without a blocked reason.
    checkBox_->setEnabled(candidate.safety == SafetyLevel::safe && !candidate.blockedReason);
    checkBox_->setAccessibleName(name);

    name_->setText(name);
    category_->setText(QString::fromStdString(candidate.category).toUpper());
    reason_->setText(QString::fromStdString(candidate.reason));
    location_->setPath(candidate.location);

    if (candidate.blockedReason) {
        size_->setText(QString::fromStdString(*candidate.blockedReason));
        TextStyles::setTextColor(size_, SystemColors::orange(QApplication::palette()));
        size_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        size_->setFixedWidth(kBlockedReasonWidth);
    } else {
        size_->setText(QString::fromStdString(ByteFormatting::string(candidate.estimatedBytes)));
        TextStyles::setTone(size_, TextTone::secondary);
        size_->setAlignment(Qt::AlignRight | Qt::AlignTop);
        // setFixedWidth pins minimum and maximum alike, so a row that was blocked before needs
        // both reset: from 240 and 240 to 0 and 280.
        size_->setMinimumWidth(0);
        size_->setMaximumWidth(kTrailingColumnMaximumWidth);
    }

    review_->setVisible(static_cast<bool>(onReview_));
    // The button reads the same in each row; the description tells a screen reader which candidate
    // it belongs to.
    review_->setAccessibleDescription(name);

    // A blocked candidate's check box is disabled, so the note about unchecking it is left out
    // even when a utility does the cleanup.
    const bool showsUtilityNote = !candidate.blockedReason && candidate.action.usesCleanupUtility();
    utilityNote_->setVisible(showsUtilityNote);
    utilityNote_->setToolTip(name +
                             tr(" is managed by its own cleanup utility, so individual files cannot be protected. "
                                "Uncheck the whole cache to keep it."));
}

}  // namespace dustlark
