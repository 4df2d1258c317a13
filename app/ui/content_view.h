// The root view of the window: the header, the welcome placeholder or the
// scrolling dashboard, and the footer with the status line and every action of
// the cleanup workflow. "Clean Now" only opens the confirmation; only that
// question's destructive answer starts the verified cleanup. The view also
// presents the feedback sheet and starts the first scan when it is first shown.
//
// Its only state is presentation: whether the confirmation and the sheet are
// open. Everything else is read from the model on each of its changes.
#pragma once

#include "app/ui/controls/busy_indicator.h"
#include "app/ui/controls/line_limited_label.h"
#include "app/ui/dashboard_view.h"
#include "app/ui/dialogs/message_box.h"
#include "app/ui/feedback_report_view.h"

#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QWidget>

class QScrollArea;

namespace dustlark {

class AppModel;

class ContentView : public QWidget {
    Q_OBJECT
public:
    explicit ContentView(AppModel& model, QWidget* parent = nullptr);

    // Re-reads the model into every control.
    void refresh();

    // The confirmation question as the model stands now.
    ConfirmationRequest cleanupConfirmation() const;

    bool showingCleanupConfirmation() const { return showingCleanupConfirmation_; }
    bool showingFeedback() const { return showingFeedback_; }
    FeedbackReportView* feedbackSheet() const { return feedbackSheet_; }

    DashboardView* dashboard() const { return dashboard_; }
    LineLimitedLabel* statusLine() const { return statusLine_; }

public slots:
    // "Clean Now": asks for confirmation, then cleans on the destructive answer.
    void requestCleanup();
    // "Feedback": presents a new feedback sheet over the window.
    void presentFeedback();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildWelcome();
    QWidget* buildFooter();
    // Scrolls a dashboard control that takes keyboard focus into view.
    void revealFocusedWidget(QWidget* previous, QWidget* focused);

    AppModel& model_;
    bool showingCleanupConfirmation_ = false;
    bool showingFeedback_ = false;
    QPointer<FeedbackReportView> feedbackSheet_;

    QPushButton* scanButton_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* welcome_ = nullptr;
    QScrollArea* scrollArea_ = nullptr;
    DashboardView* dashboard_ = nullptr;
    BusyIndicator* busy_ = nullptr;
    LineLimitedLabel* statusLine_ = nullptr;
    QPushButton* feedbackButton_ = nullptr;
    QPushButton* reportsButton_ = nullptr;
    QPushButton* dryRunButton_ = nullptr;
    QPushButton* cleanButton_ = nullptr;
    QPushButton* quitButton_ = nullptr;
};

}  // namespace dustlark
