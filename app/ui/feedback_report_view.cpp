/*
 * Lays out the feedback sheet and keeps it in step with the model. The constructor builds the
 * blocks from top to bottom, connects the controls and registers refresh() as the model's
 * observer. Edits and the log choice clear the outcome line, reset the submission state and
 * refresh; the copy, export and submit buttons hand the current text and log choice to the model.
 * What the user sees of a submission comes back through refresh(), which derives the status line
 * and the submit button from the model's state and the text, and so can be called at any time.
 */
#include "app/ui/feedback_report_view.h"

#include "app/model/app_model.h"
#include "app/ui/controls/labeled_group_box.h"
#include "app/ui/controls/plain_label.h"
#include "app/ui/controls/prominent_button.h"
#include "app/ui/model_observer.h"
#include "app/ui/style/brand_style.h"
#include "app/ui/style/symbols.h"
#include "app/ui/style/system_colors.h"
#include "app/ui/style/text_styles.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace dustlark {
namespace {

// The editor is fixed to this width; with the column's margins of 24 on either side the sheet is
// at least 668 wide.
constexpr int kSheetContentWidth = 620;
constexpr int kEditorHeight = 160;
constexpr int kHeaderSymbolSize = 34;

// Also used with an empty text for lines that are filled in later, such as the privacy sentence
// and the report outcome.
QLabel* captionText(const QString& text) {
    auto* label = new PlainLabel(text);
    TextStyles::apply(label, TextStyle::caption, TextTone::secondary);
    label->setWordWrap(true);
    return label;
}

// The outline is the secondary text colour at a quarter of full opacity. HexArgb is needed to
// carry that into the style sheet: an alpha of 0.25 becomes the leading "40" in "#40rrggbb", while
// the plain colour name would drop it.
QString editorStyle() {
    QColor outline = TextStyles::toneColor(QPalette(), TextTone::secondary);
    outline.setAlphaF(0.25F);
    return QStringLiteral(
               "QPlainTextEdit { border: 1px solid %1; border-radius: 8px; padding: 6px;"
               " background: palette(base); }")
        .arg(outline.name(QColor::HexArgb));
}

}  // namespace

// submitting_ is made as a child of submit_, so it is drawn on top of the button. This relies on
// submit_ being declared before submitting_ in the class, since members are initialized in that
// order.
FeedbackReportView::FeedbackReportView(AppModel& model, QWidget* parent)
    : QDialog(parent),
      model_(model),
      feedback_(new QPlainTextEdit),
      includeRecentLog_(new QCheckBox(tr("Include the recent maintenance &log"))),
      privacy_(captionText(QString())),
      reportOutcome_(captionText(QString())),
      status_(new SymbolLabel(QString(), QString(), TextStyle::caption)),
      copy_(new QPushButton(tr("&Copy Report"))),
      export_(new QPushButton(tr("&Export Report…"))),
      done_(new QPushButton(tr("Done"))),
      submit_(new ProminentButton(QString(), BrandStyle::accent())),
      submitting_(new QWidget(submit_)) {
    setObjectName(QStringLiteral("feedbackSheet"));
    setWindowTitle(tr("Feedback & Diagnostic Report"));
    setWindowModality(Qt::WindowModal);
    // The sheet deletes itself when it closes, so it has to be created with new, and a plain
    // pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);

    // 1. Header.
    auto* symbol = new SymbolImage(QStringLiteral("bubble.left.and.exclamationmark.bubble.right.fill"),
                                   kHeaderSymbolSize, BrandStyle::accent());
    auto* title = new PlainLabel(tr("Feedback & Diagnostic Report"));
    title->setFont(TextStyles::withWeight(TextStyles::font(TextStyle::title2), QFont::Bold));
    auto* subtitle =
        new PlainLabel(tr("Describe what happened, then save the report or submit it securely to the beta team."));
    TextStyles::setTone(subtitle, TextTone::secondary);
    subtitle->setWordWrap(true);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    header->addWidget(symbol, 0, Qt::AlignTop);
    header->addLayout(titles, 1);

    // 2. Feedback text.
    auto* feedbackTitle = new PlainLabel(tr("Your &feedback"));
    feedbackTitle->setFont(TextStyles::font(TextStyle::headline));
    // With the editor as its buddy, the label's mnemonic moves the focus there.
    feedbackTitle->setBuddy(feedback_);
    feedback_->setObjectName(QStringLiteral("feedbackEditor"));
    feedback_->setAccessibleName(tr("Feedback details"));
    // Tab moves on to the next control instead of putting a tab character into the text, so the
    // keyboard can leave the editor.
    feedback_->setTabChangesFocus(true);
    feedback_->setStyleSheet(editorStyle());
    auto* feedbackBlock = new QVBoxLayout;
    feedbackBlock->setSpacing(7);
    feedbackBlock->addWidget(feedbackTitle);
    feedbackBlock->addWidget(feedback_);

    // 3. What the report contains.
    auto* contents = new LabeledGroupBox(QStringLiteral("lock.shield.fill"), tr("What the report contains"));
    contents->setObjectName(QStringLiteral("reportContents"));
    includeRecentLog_->setObjectName(QStringLiteral("includeRecentLog"));
    includeRecentLog_->setChecked(true);
    auto* never = new SymbolLabel(
        QStringLiteral("hand.raised.fill"),
        tr("Never included: cache or file contents, credentials, project data, or locations marked Never clean."),
        TextStyle::caption);
    never->setObjectName(QStringLiteral("neverIncluded"));
    never->setColor(BrandStyle::verified());
    never->textLabel()->setWordWrap(true);
    contents->contentLayout()->setSpacing(10);
    contents->contentLayout()->setContentsMargins(12, 12, 12, 12);
    contents->contentLayout()->addWidget(includeRecentLog_);
    contents->contentLayout()->addWidget(
        captionText(tr("Included: app and macOS versions, maintenance settings, selected cache names and sizes, the "
                       "latest result summary, and—if enabled—a concise maintenance-log summary. Routine file paths "
                       "are omitted.")));
    contents->contentLayout()->addWidget(never);

    // 4. Privacy and progress.
    privacy_->setObjectName(QStringLiteral("privacySentence"));
    privacy_->setText(privacySentence());
    status_->setObjectName(QStringLiteral("submissionStatus"));
    status_->textLabel()->setWordWrap(true);
    // The line keeps its place while empty, so a result appearing in it moves
    // nothing; a result longer than one line makes the sheet taller.
    status_->setMinimumHeight(
        std::max(QFontMetrics(TextStyles::withWeight(TextStyles::font(TextStyle::callout), QFont::Bold)).height(),
                 QFontMetrics(TextStyles::font(TextStyle::caption)).height()));
    // A hidden widget normally gives up its place in the layout. refresh() hides this line while
    // the state is idle, so the place has to be kept explicitly. The minimum height above takes
    // the taller of two fonts because the "sent" text is set in bold callout and the others in
    // caption.
    QSizePolicy keepsPlace = status_->sizePolicy();
    keepsPlace.setRetainSizeWhenHidden(true);
    status_->setSizePolicy(keepsPlace);
    reportOutcome_->setObjectName(QStringLiteral("reportOutcome"));
    // Unlike the status line, this one keeps no place while hidden, so the sheet grows when an
    // outcome appears.
    reportOutcome_->hide();
    auto* privacyBlock = new QVBoxLayout;
    privacyBlock->setSpacing(8);
    privacyBlock->addWidget(privacy_);
    privacyBlock->addWidget(status_);
    privacyBlock->addWidget(reportOutcome_);

    // 5. Buttons.
    copy_->setObjectName(QStringLiteral("copyReportButton"));
    export_->setObjectName(QStringLiteral("exportReportButton"));
    done_->setObjectName(QStringLiteral("doneButton"));
    submit_->setObjectName(QStringLiteral("submitButton"));
    submit_->setIcon(Symbols::icon(QStringLiteral("paperplane.fill"), Qt::white));
    // This row lies inside the overlay, not in a layout of the button, which is why refresh() has
    // to size the overlay itself.
    auto* spinnerRow = new QHBoxLayout(submitting_);
    spinnerRow->setContentsMargins(8, 0, 8, 0);
    spinnerRow->setSpacing(7);
    spinnerRow->addStretch(1);
    spinnerRow->addWidget(new BusyIndicator(BusyIndicator::ControlSize::small));
    auto* submittingText = new PlainLabel(tr("Submitting…"));
    submittingText->setObjectName(QStringLiteral("submittingText"));
    spinnerRow->addWidget(submittingText);
    spinnerRow->addStretch(1);
    submitting_->setObjectName(QStringLiteral("submittingLabel"));
    submitting_->hide();
    // Push buttons in a dialog are auto-default unless told otherwise, and Return pressed in the
    // check box, for example, could then trigger one of them.
    for (QPushButton* button : {copy_, export_, done_, submit_}) button->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(copy_);
    buttons->addWidget(export_);
    buttons->addStretch(1);
    buttons->addWidget(done_);
    buttons->addWidget(submit_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    column->addLayout(header);
    column->addLayout(feedbackBlock);
    column->addWidget(contents);
    column->addLayout(privacyBlock);
    column->addLayout(buttons);
    // The sheet takes the size its content asks for: a line appearing in it
    // makes it taller and never takes height from the editor.
    feedback_->setFixedSize(kSheetContentWidth, kEditorHeight);
    column->setSizeConstraint(QLayout::SetFixedSize);

    // The state is reset first so that refresh() reads the new one. The explicit refresh is needed
    // as well because the submit button depends on the text, which lives in this sheet and not in
    // the model.
    connect(feedback_, &QPlainTextEdit::textChanged, this, [this] {
        showReportOutcome(QString());
        model_.resetFeedbackSubmissionState();
        refresh();
    });
    connect(includeRecentLog_, &QCheckBox::toggled, this, [this] {
        showReportOutcome(QString());
        model_.resetFeedbackSubmissionState();
        refresh();
    });
    // The outcome is read from the model's status message right after the call, so it shows what
    // the message says at that moment.
    connect(copy_, &QPushButton::clicked, this, [this] {
        model_.copyDiagnosticReport(feedback_->toPlainText(), includeRecentLog_->isChecked());
        showReportOutcome(model_.statusMessage());
    });
    connect(export_, &QPushButton::clicked, this, [this] {
        // A copy taken before the call, to be compared with the message afterwards.
        const QString before = model_.statusMessage();
        model_.exportDiagnosticReport(feedback_->toPlainText(), includeRecentLog_->isChecked());
        // A cancelled save dialog says nothing.
        if (model_.statusMessage() != before) showReportOutcome(model_.statusMessage());
    });
    connect(done_, &QPushButton::clicked, this, &QDialog::reject);
    connect(submit_, &QPushButton::clicked, this, &FeedbackReportView::submit);

    // The observer covers later changes; the direct call below gives the sheet its first state.
    ModelObserver::observe(model_, this, [this] { refresh(); });
    refresh();
}

// Names only the endpoint's host, not its full address. Without an endpoint a phrase saying that
// none is configured takes its place. The constructor puts the result into the label once, and
// refresh() doesn't update it.
QString FeedbackReportView::privacySentence() const {
    const std::optional<QUrl> endpoint = model_.feedbackEndpoint();
    const QString host = endpoint ? endpoint->host() : tr("the feedback service (none is configured in this build)");
    return tr("Submit Feedback sends your text and the diagnostic report described above securely to ") + host +
           tr(". Nothing is sent until you press Submit Feedback.");
}

// The submission state lives in the model and can outlast a sheet, so it is reset on showing;
// otherwise the result of an earlier submission could appear here.
void FeedbackReportView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    model_.resetFeedbackSubmissionState();
    refresh();
}

// Relies on refresh() having disabled the button for blank text, during a submission and after a
// sent one. The text is passed on as typed, without trimming.
void FeedbackReportView::submit() { model_.submitFeedback(feedback_->toPlainText(), includeRecentLog_->isChecked()); }

void FeedbackReportView::showReportOutcome(const QString& outcome) {
    reportOutcome_->setText(outcome);
    reportOutcome_->setVisible(!outcome.isEmpty());
}

void FeedbackReportView::refresh() {
    const FeedbackSubmissionState& state = model_.feedbackSubmissionState();
    using Kind = FeedbackSubmissionState::Kind;

    // In the idle state the line is only hidden: its old symbol and text stay set until another
    // state replaces them.
    status_->setVisible(state.kind() != Kind::idle);
    // One label serves all the states, so each visible case sets symbol, text, style and colour
    // anew; one left out would carry over from the state before.
    switch (state.kind()) {
        case Kind::idle: break;
        case Kind::submitting:
            status_->setSymbol(QStringLiteral("lock.fill"));
            status_->setText(tr("Submitting securely…"));
            status_->setTextStyle(TextStyle::caption);
            status_->setTone(TextTone::secondary);
            break;
        case Kind::sent:
            status_->setSymbol(QStringLiteral("checkmark.circle.fill"));
            status_->setText(tr("Feedback sent. Thank you!"));
            status_->setTextStyle(TextStyle::callout, QFont::Bold);
            status_->setColor(BrandStyle::verified());
            break;
        case Kind::failed:
            status_->setSymbol(QStringLiteral("exclamationmark.triangle.fill"));
            status_->setText(state.message());
            status_->setTextStyle(TextStyle::caption);
            status_->setColor(SystemColors::red(palette()));
            break;
    }

    const bool submitting = state.kind() == Kind::submitting;
    // Text and icon are emptied while submitting so that they don't show behind the overlay. The
    // accessible name is set separately, since the button then has no text to be announced by.
    submit_->setText(submitting ? QString() : tr("&Submit Feedback"));
    submit_->setIcon(submitting ? QIcon() : Symbols::icon(QStringLiteral("paperplane.fill"), Qt::white));
    submit_->setAccessibleName(submitting ? tr("Submitting…") : tr("Submit Feedback"));
    submitting_->setVisible(submitting);
    // With its text gone the button can't take its width from it, so the overlay's size hint sets
    // the minimum, and the overlay is stretched over the button by hand.
    if (submitting) {
        submit_->setMinimumWidth(submitting_->sizeHint().width());
        submitting_->setGeometry(submit_->rect());
    }
    // Text of nothing but spaces or line breaks counts as empty. After "sent" the button stays off
    // until an edit resets the state, so the same feedback isn't submitted twice; after "failed"
    // it stays on, so the user can try again without changing anything.
    submit_->setEnabled(!feedback_->toPlainText().trimmed().isEmpty() && !submitting && state.kind() != Kind::sent);
}

}  // namespace dustlark
