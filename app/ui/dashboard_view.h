// The body of the window once a scan has produced a snapshot: the four summary
// figures, the weekly maintenance card, the verified-safe and review lists,
// the protected locations and, while the model holds a report, the results.
#pragma once

#include "app/ui/candidate_section.h"
#include "app/ui/controls/labeled_group_box.h"
#include "app/ui/protected_section.h"
#include "app/ui/results_section.h"
#include "app/ui/schedule_card.h"
#include "app/ui/summary_card.h"

#include <QWidget>

namespace dustlark {

class AppModel;

class DashboardView : public QWidget {
    Q_OBJECT
public:
    explicit DashboardView(AppModel& model, QWidget* parent = nullptr);

    // Re-reads the snapshot and the model; does nothing without a snapshot.
    void refresh();

    SummaryCard* selectedCard() const { return selected_; }
    SummaryCard* freeSpaceCard() const { return freeSpace_; }
    SummaryCard* diskUsedCard() const { return diskUsed_; }
    SummaryCard* protectedCard() const { return protected_; }
    ScheduleCard* scheduleCard() const { return schedule_; }
    CandidateSection* verifiedSafeSection() const { return verifiedSafe_; }
    CandidateSection* reviewSection() const { return review_; }
    ProtectedSection* protectedSection() const { return protectedList_; }
    ResultsSection* resultsSection() const { return results_; }

private:
    AppModel& model_;
    SummaryCard* selected_;
    SummaryCard* freeSpace_;
    SummaryCard* diskUsed_;
    SummaryCard* protected_;
    ScheduleCard* schedule_;
    CandidateSection* verifiedSafe_;
    CandidateSection* review_;
    LabeledGroupBox* neverClean_;
    ProtectedSection* protectedList_;
    ResultsSection* results_;
};

}  // namespace dustlark
