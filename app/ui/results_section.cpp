/*
 * Shows a report's entries as rows with dividers between them. refresh() compares entry
 * identifiers to choose between rebuilding the rows and letting the existing ones re-read the
 * model.
 */
#include "app/ui/results_section.h"

#include "app/ui/controls/divider.h"

namespace dustlark {

ResultsSection::ResultsSection(AppModel& model, QWidget* parent)
    : LabeledGroupBox(QStringLiteral("list.bullet.clipboard.fill"), QString(), parent),
      model_(model),
      entries_(contentLayout()) {
    setObjectName(QStringLiteral("resultsSection"));
}

// The map is keyed by entry identifier, so a candidate is found through the object name that
// ResultsEntryRow gives itself.
ResultsEntryRow* ResultsSection::entryRow(const std::string& candidateID) const {
    for (const auto& [id, row] : rowsByEntryID_) {
        if (row->objectName() == QStringLiteral("entryRow:") + QString::fromStdString(candidateID)) return row;
    }
    return nullptr;
}

int ResultsSection::dividerCount() const {
    int count = 0;
    for (int index = 0; index < entries_->count(); ++index) {
        if (qobject_cast<Divider*>(entries_->itemAt(index)->widget()) != nullptr) ++count;
    }
    return count;
}

void ResultsSection::refresh(const MaintenanceReport& report) {
    setTitle(report.dryRun ? tr("Dry-run results") : tr("Cleanup results"));

    std::vector<std::string> ids;
    ids.reserve(report.entries.size());
    for (const MaintenanceEntry& entry : report.entries) ids.push_back(entry.id);
    // The same identifiers in the same order keep the rows. Each row holds its own copy of the
    // entry, so changed entry data appears only when it comes with a new identifier.
    if (ids != shownIDs_) {
        while (QLayoutItem* item = entries_->takeAt(0)) {
            if (QWidget* widget = item->widget()) {
                widget->hide();
                widget->deleteLater();
            }
            delete item;
        }
        // The old rows are about to be deleted, so their pointers must go first.
        rowsByEntryID_.clear();
        for (const MaintenanceEntry& entry : report.entries) {
            // The map is empty only before the first row, so three entries get two dividers.
            if (!rowsByEntryID_.empty()) entries_->addWidget(new Divider);
            auto* row = new ResultsEntryRow(model_, entry, report.dryRun);
            rowsByEntryID_.emplace(entry.id, row);
            entries_->addWidget(row);
        }
        shownIDs_ = std::move(ids);
        return;
    }
    for (auto& [id, row] : rowsByEntryID_) row->refresh();
}

}  // namespace dustlark
