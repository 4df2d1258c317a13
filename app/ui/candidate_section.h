// A framed list of candidate rows under a title and symbol: the
// "Verified-safe caches" list, with its count line and the "Select All" and
// "Deselect All" buttons, and the "Needs review" list without them. Rows keep
// their identity across refreshes through the candidate identifier.
#pragma once

#include "app/ui/candidate_row.h"
#include "app/ui/controls/labeled_group_box.h"
#include "core/records/models.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

namespace dustlark {

class AppModel;

class CandidateSection : public LabeledGroupBox {
    Q_OBJECT
public:
    CandidateSection(AppModel& model, const QString& title, const QString& icon, bool showsSelectionControls,
                     QWidget* parent = nullptr);

    // Shows these candidates, in this order, as the model has them now.
    void refresh(const std::vector<CleanupCandidate>& candidates);

    CandidateRow* row(const std::string& candidateID) const;

private:
    void arrangeRows(const std::vector<CleanupCandidate>& candidates);

    AppModel& model_;
    bool showsSelectionControls_;
    QWidget* header_;
    QLabel* countLine_;
    QWidget* rows_;
    QVBoxLayout* rowsLayout_;
    QLabel* empty_;
    std::vector<std::string> shownIDs_;
    std::map<std::string, CandidateRow*> rowsByID_;
};

}  // namespace dustlark
