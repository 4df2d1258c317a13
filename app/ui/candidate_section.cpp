/*
 * Keeps a list of candidate rows in step with the model. refresh has arrangeRows reuse, create or
 * drop rows by candidate id, then gives each row its current values and selection. Clicks go
 * straight to the model, and their outcome shows at the next refresh. shownIDs_ holds the order on
 * screen and rowsByID_ finds a row by its id; arrangeRows replaces both together at its end.
 */
#include "app/ui/candidate_section.h"

#include "app/model/app_model.h"
#include "app/ui/controls/divider.h"
#include "app/ui/controls/plain_label.h"
#include "app/ui/controls/small_button.h"
#include "app/ui/style/text_styles.h"

#include <QHBoxLayout>

namespace dustlark {
namespace {

constexpr int kButtonSpacing = 8;

}  // namespace

CandidateSection::CandidateSection(AppModel& model, const QString& title, const QString& icon,
                                   bool showsSelectionControls, QWidget* parent)
    : LabeledGroupBox(icon, title, parent),
      model_(model),
      showsSelectionControls_(showsSelectionControls),
      header_(new QWidget),
      countLine_(new PlainLabel),
      rows_(new QWidget),
      rowsLayout_(new QVBoxLayout(rows_)),
      empty_(new PlainLabel(tr("No items found."))) {
    countLine_->setObjectName(QStringLiteral("countLine"));
    TextStyles::apply(countLine_, TextStyle::caption, TextTone::secondary);
    auto* selectAll = new SmallButton(tr("Select All"));
    auto* deselectAll = new SmallButton(tr("Deselect All"));
    selectAll->setObjectName(QStringLiteral("selectAllButton"));
    deselectAll->setObjectName(QStringLiteral("deselectAllButton"));

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(6, 8, 6, 8);
    // Set here: a nested layout would take the spacing of the column (none).
    controls->setSpacing(kButtonSpacing);
    controls->addWidget(countLine_);
    controls->addStretch(1);
    controls->addWidget(selectAll);
    controls->addWidget(deselectAll);
    auto* headerColumn = new QVBoxLayout(header_);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(0);
    headerColumn->addLayout(controls);
    // Part of the header, so the line disappears with the buttons when refresh hides it.
    headerColumn->addWidget(new Divider);

    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    empty_->setObjectName(QStringLiteral("emptyText"));
    empty_->setContentsMargins(8, 8, 8, 8);
    TextStyles::setTone(empty_, TextTone::secondary);

    contentLayout()->addWidget(header_);
    contentLayout()->addWidget(rows_);
    contentLayout()->addWidget(empty_);

    connect(selectAll, &QPushButton::clicked, this, [this] { model_.selectAllVerifiedSafe(); });
    connect(deselectAll, &QPushButton::clicked, this, [this] { model_.deselectAllVerifiedSafe(); });
}

// Null for an id that is not shown; otherwise the pointer is good only until a refresh drops that
// candidate, as arrangeRows then deletes the row.
CandidateRow* CandidateSection::row(const std::string& candidateID) const {
    const auto found = rowsByID_.find(candidateID);
    return found == rowsByID_.end() ? nullptr : found->second;
}

void CandidateSection::refresh(const std::vector<CleanupCandidate>& candidates) {
    header_->setVisible(showsSelectionControls_ && !candidates.empty());
    countLine_->setText(tr("%1 of %2 available selected")
                            .arg(model_.selectedVerifiedSafeCount())
                            .arg(model_.selectableVerifiedSafeCount()));
    rows_->setVisible(!candidates.empty());
    empty_->setVisible(candidates.empty());
    // Must come before the loop below: at() throws for an id that has no row yet.
    arrangeRows(candidates);

    const CandidateIDSet& selected = model_.selectedIDs();
    for (const CleanupCandidate& candidate : candidates) {
        CandidateRow::ReviewAction review;
        if (candidate.safety == SafetyLevel::review) {
            // Captures the candidate by value, as the click comes after this call, when the
            // caller's list may be gone.
            review = [this, candidate] { model_.reviewInFinder(candidate); };
        }
        rowsByID_.at(candidate.id)->setInputs(candidate, selected.contains(candidate.id), std::move(review));
    }
}

void CandidateSection::arrangeRows(const std::vector<CleanupCandidate>& candidates) {
    std::vector<std::string> ids;
    ids.reserve(candidates.size());
    for (const CleanupCandidate& candidate : candidates) ids.push_back(candidate.id);
    // Order counts: a, b against b, a rebuilds the layout. With the same ids in the same order the
    // rows stay in place and refresh only updates their values.
    if (ids == shownIDs_) return;

    // Take every row and divider out, keep the rows that stay, drop the rest.
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget(); widget != nullptr && qobject_cast<CandidateRow*>(widget) == nullptr) {
            widget->hide();
            widget->deleteLater();
        }
        // Deletes the layout item only; a row lives on as a child of rows_ and can be added again
        // below.
        delete item;
    }
    std::map<std::string, CandidateRow*> kept;
    for (const CleanupCandidate& candidate : candidates) {
        CandidateRow* row = nullptr;
        // A reused row leaves rowsByID_, so what remains there afterwards has to go. With rows a,
        // b, c and candidates a, c, d, row d is new and b is left over.
        if (const auto found = rowsByID_.find(candidate.id); found != rowsByID_.end()) {
            row = found->second;
            rowsByID_.erase(found);
        } else {
            const std::string id = candidate.id;
            // Unselected and without a review action for now; refresh sets both right after.
            row = new CandidateRow(candidate, false,
                                   [this, id](bool selected) { model_.setCandidateSelected(id, selected); }, {});
        }
        if (!kept.empty()) rowsLayout_->addWidget(new Divider);
        rowsLayout_->addWidget(row);
        kept.emplace(candidate.id, row);
    }
    for (auto& [id, row] : rowsByID_) {
        row->hide();
        // Deferred, since the click that led to this refresh may still be running inside the row.
        row->deleteLater();
    }
    rowsByID_ = std::move(kept);
    shownIDs_ = std::move(ids);
}

}  // namespace dustlark
