// The feedback sheet: the user writes feedback, chooses whether the recent
// maintenance log goes into the diagnostic report, reads what the report holds
// and never holds, then copies, exports or submits it. A new sheet is made for
// every presentation; it keeps only the text being written and the log choice.
// Every edit resets the model's submission state, so a "sent" or "failed" line
// goes away as soon as the user changes anything.
#pragma once

#include "app/ui/controls/busy_indicator.h"
#include "app/ui/controls/symbol_label.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace dustlark {

class AppModel;

class FeedbackReportView : public QDialog {
    Q_OBJECT
public:
    explicit FeedbackReportView(AppModel& model, QWidget* parent = nullptr);

    // Re-reads the submission state into the status line and the submit button.
    void refresh();

    // The sentence naming where "Submit Feedback" sends the report.
    QString privacySentence() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void submit();
    // The outcome of "Copy Report" or "Export Report…" as a line in the sheet;
    // an empty text hides the line.
    void showReportOutcome(const QString& outcome);

    AppModel& model_;
    QPlainTextEdit* feedback_;
    QCheckBox* includeRecentLog_;
    QLabel* privacy_;
    QLabel* reportOutcome_;
    SymbolLabel* status_;
    QPushButton* copy_;
    QPushButton* export_;
    QPushButton* done_;
    QPushButton* submit_;
    QWidget* submitting_;
};

}  // namespace dustlark
