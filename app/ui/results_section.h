// The results of the model's last report: "Dry-run results" or "Cleanup
// results", one expandable row per entry in report order. Entry rows keep
// their identity (and whether they are expanded) across refreshes through the
// entry identifier, so a new report starts with every row collapsed.
#pragma once

#include "app/ui/controls/labeled_group_box.h"
#include "app/ui/results_entry_row.h"
#include "core/records/models.h"

#include <QVBoxLayout>

#include <map>
#include <string>
#include <vector>

namespace dustlark {

class AppModel;

class ResultsSection : public LabeledGroupBox {
    Q_OBJECT
public:
    explicit ResultsSection(AppModel& model, QWidget* parent = nullptr);

    void refresh(const MaintenanceReport& report);

    // The row of the entry for a candidate identifier, or null.
    ResultsEntryRow* entryRow(const std::string& candidateID) const;
    int dividerCount() const;

private:
    AppModel& model_;
    QVBoxLayout* entries_;
    std::vector<std::string> shownIDs_;
    std::map<std::string, ResultsEntryRow*> rowsByEntryID_;
};

}  // namespace dustlark
