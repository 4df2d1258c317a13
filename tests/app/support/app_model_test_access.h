// Seeds a model's published state directly, as earlier operations would have
// left it, so a test can start from a state that takes a long way to reach:
// `seed(model).setLastReport(report);`. Each write is announced as the
// model's own writes are.
#pragma once

#include "app/model/app_model.h"

#include <utility>

namespace dustlark::testing {

class AppModelTestAccess {
public:
    explicit AppModelTestAccess(AppModel& model) : model_(model) {}

    void setSnapshot(OptionalScanSnapshot value) { model_.setSnapshot(std::move(value)); }
    void setSelectedIDs(CandidateIDSet value) { model_.setSelectedIDs(std::move(value)); }
    void setIsWorking(bool value) { model_.setIsWorking(value); }
    void setStatusMessage(QString value) { model_.setStatusMessage(std::move(value)); }
    void setLastReport(OptionalMaintenanceReport value) { model_.setLastReport(std::move(value)); }
    void setScheduleEnabled(bool value) { model_.setScheduleEnabled(value); }
    void setScheduleNeedsApproval(bool value) { model_.setScheduleNeedsApproval(value); }
    void setScheduleDetail(QString value) { model_.setScheduleDetail(std::move(value)); }
    void setProtectedItems(ProtectedCleanupItemSet value) { model_.setProtectedItems(std::move(value)); }
    void setDryRunCandidateIDs(OptionalCandidateIDSet value) { model_.setDryRunCandidateIDs(std::move(value)); }
    void setFeedbackSubmissionState(FeedbackSubmissionState value) {
        model_.setFeedbackSubmissionState(std::move(value));
    }

private:
    AppModel& model_;
};

inline AppModelTestAccess seed(AppModel& model) { return AppModelTestAccess(model); }

}  // namespace dustlark::testing
