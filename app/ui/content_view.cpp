/*
 * Builds the window's root widget once, then keeps it in step with the model it was given. The
 * constructor creates header, body and footer; after that refresh() only updates texts, enabled
 * states, visibility, the tab order and which body page shows. Button clicks go to the model or
 * open a dialog and do not update the other controls themselves: those follow when the model
 * observer calls refresh(). Because refresh() uses the controls without null checks, all of them
 * must exist before it first runs.
 */
#include "app/ui/content_view.h"

#include "app/model/app_model.h"
#include "app/model/bundle/app_release.h"
#include "app/ui/controls/accessible_interfaces.h"
#include "app/ui/controls/divider.h"
#include "app/ui/controls/plain_label.h"
#include "app/ui/controls/prominent_button.h"
#include "app/ui/controls/tab_order.h"
#include "app/ui/display_text.h"
#include "app/ui/feedback_report_view.h"
#include "app/ui/model_observer.h"
#include "app/ui/style/brand_style.h"
#include "app/ui/style/symbols.h"
#include "app/ui/style/text_styles.h"
#include "core/records/byte_formatting.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dustlark {
namespace {

constexpr int kMinimumWidth = 900;
constexpr int kMinimumHeight = 650;
// At 560 of the 900 minimum width, the note keeps room on both sides even in the smallest window.
constexpr int kWelcomeTextWidth = 560;
constexpr int kHeaderIconSize = 40;

// The button is created without a parent; adding it to a layout hands it to that layout's widget.
// An empty symbol gives a text-only button, as for Dry Run.
QPushButton* symbolButton(const QString& text, const QString& symbol, const QString& objectName) {
    auto* button = new QPushButton(text);
    button->setObjectName(objectName);
    if (!symbol.isEmpty()) button->setIcon(Symbols::icon(symbol));
    return button;
}

// "1 reviewed location", "3 reviewed locations": plain digits, no grouping.
QString counted(int count, const QString& noun) {
    // Only exactly 1 is singular, so zero reads "0 protected files". The noun brings its own
    // leading space, because none is added here.
    return QString::number(count) + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace

ContentView::ContentView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    // Installed before any child exists: Qt keeps an accessible interface once it has made one for
    // a widget, so a factory added later would not replace it.
    AccessibleInterfaces::install();
    setObjectName(QStringLiteral("contentView"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    QWidget* header = buildHeader();
    body_ = new QStackedWidget;
    body_->setObjectName(QStringLiteral("windowBody"));
    welcome_ = buildWelcome();
    dashboard_ = new DashboardView(model_);
    scrollArea_ = new QScrollArea;
    scrollArea_->setObjectName(QStringLiteral("dashboardScrollArea"));
    // The dashboard is resized with the viewport. With the horizontal bar switched off, a
    // dashboard of fixed width could not be scrolled sideways to its hidden part.
    scrollArea_->setWidgetResizable(true);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always present keeps the viewport width from changing when the content grows
    // past the window height, which would wrap the dashboard's text anew.
    scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scrollArea_->setWidget(dashboard_);
    // Keyboard focus goes to the controls inside rather than to the scroll area;
    // revealFocusedWidget() does the scrolling for them.
    scrollArea_->setFocusPolicy(Qt::NoFocus);
    body_->addWidget(welcome_);
    body_->addWidget(scrollArea_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addWidget(new Divider);
    // The body alone has a stretch factor, so it takes the extra height when the window grows.
    column->addWidget(body_, 1);
    column->addWidget(new Divider);
    column->addWidget(buildFooter());

    // This signal covers the whole application, so the slot also hears of focus changes in the
    // header, the footer and other windows and has to filter them out.
    connect(qApp, &QApplication::focusChanged, this, &ContentView::revealFocusedWidget);
    // The observer covers later changes; the direct call after it fills the controls without
    // waiting for one.
    ModelObserver::observe(model_, this, [this] { refresh(); });
    refresh();
}

void ContentView::revealFocusedWidget(QWidget*, QWidget* focused) {
    // A click lands on what the user sees; scrolling under a held button
    // would move the release away from it.
    if (focused == nullptr || QGuiApplication::mouseButtons() != Qt::NoButton) return;
    // The ancestor test is false for widgets outside the dashboard and for those in another
    // window. ensureWidgetVisible() needs a descendant of the scrolled widget, so the test must
    // come first.
    if (dashboard_->isAncestorOf(focused)) scrollArea_->ensureWidgetVisible(focused);
}

QWidget* ContentView::buildHeader() {
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("header"));
    auto* icon = new PlainLabel;
    icon->setObjectName(QStringLiteral("applicationIcon"));
    // The size is in logical units and the ratio is passed separately: at a ratio of 2 this asks
    // for 80 by 80 device pixels, shown at 40 by 40, which keeps the icon sharp.
    icon->setPixmap(Symbols::applicationIcon().pixmap(QSize(kHeaderIconSize, kHeaderIconSize), devicePixelRatioF()));
    icon->setFixedSize(kHeaderIconSize, kHeaderIconSize);

    auto* title = new PlainLabel(AppRelease::displayTitle());
    title->setObjectName(QStringLiteral("windowTitle"));
    title->setFont(TextStyles::withWeight(TextStyles::font(TextStyle::title2), QFont::Bold));
    auto* subtitle = new PlainLabel(tr("Conservative cleanup for AI-heavy Macs"));
    TextStyles::setTone(subtitle, TextTone::secondary);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(title);
    titles->addWidget(subtitle);

    scanButton_ = symbolButton(tr("Scan &Again"), QStringLiteral("arrow.clockwise"), QStringLiteral("scanButton"));
    scanButton_->setToolTip(tr("Scan verified cache locations again"));
    connect(scanButton_, &QPushButton::clicked, this, [this] { model_.scan(); });

    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(14);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addLayout(titles);
    row->addStretch(1);
    row->addWidget(scanButton_, 0, Qt::AlignVCenter);
    return header;
}

QWidget* ContentView::buildWelcome() {
    auto* welcome = new QWidget;
    welcome->setObjectName(QStringLiteral("welcome"));
    auto* spinner = new BusyIndicator(BusyIndicator::ControlSize::large);
    auto* title = new PlainLabel(tr("Inspecting verified cache locations"));
    title->setFont(TextStyles::withWeight(TextStyles::font(TextStyle::title3), QFont::Bold));
    title->setAlignment(Qt::AlignCenter);
    auto* note =
        new PlainLabel(tr("Projects, credentials, sessions, Adobe working files, the Pictures folder, Messages, "
                          "Docker Desktop app data, and unknown folders are excluded. Docker cleanup is limited "
                          "to build cache."));
    note->setObjectName(QStringLiteral("welcomeNote"));
    TextStyles::setTone(note, TextTone::secondary);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    note->setFixedWidth(kWelcomeTextWidth);

    auto* column = new QVBoxLayout(welcome);
    column->setSpacing(18);
    column->addStretch(1);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addWidget(title, 0, Qt::AlignHCenter);
    // A centred row, so the wrapped text gets the height its lines need.
    auto* noteRow = new QHBoxLayout;
    noteRow->addStretch(1);
    noteRow->addWidget(note);
    noteRow->addStretch(1);
    column->addLayout(noteRow);
    column->addStretch(1);
    return welcome;
}

QWidget* ContentView::buildFooter() {
    auto* footer = new QWidget;
    footer->setObjectName(QStringLiteral("footer"));
    busy_ = new BusyIndicator(BusyIndicator::ControlSize::small);
    busy_->setObjectName(QStringLiteral("busyIndicator"));
    // Takes at most two lines, so a long message cannot push the footer higher; the part that is
    // cut stays available through the accessible name.
    statusLine_ = new LineLimitedLabel(2);
    statusLine_->setObjectName(QStringLiteral("statusLine"));
    TextStyles::apply(statusLine_, TextStyle::callout, TextTone::secondary);

    feedbackButton_ = symbolButton(tr("F&eedback"), QStringLiteral("bubble.left.and.exclamationmark.bubble.right"),
                                   QStringLiteral("feedbackButton"));
    feedbackButton_->setToolTip(tr("Write feedback, export diagnostics, or share a report"));
    connect(feedbackButton_, &QPushButton::clicked, this, &ContentView::presentFeedback);

    reportsButton_ =
        symbolButton(tr("&Reports"), QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("reportsButton"));
    // setMenu() does not take ownership, so the menu is given the button as its parent and is
    // destroyed with it.
    auto* reports = new QMenu(reportsButton_);
    reports->setObjectName(QStringLiteral("reportsMenu"));
    QAction* exportReport = reports->addAction(tr("Export Diagnostic Report…"));
    exportReport->setObjectName(QStringLiteral("exportDiagnosticReportAction"));
    QAction* showLog = reports->addAction(tr("Show Maintenance Log"));
    showLog->setObjectName(QStringLiteral("showMaintenanceLogAction"));
    reportsButton_->setMenu(reports);
    connect(exportReport, &QAction::triggered, this, [this] { model_.exportDiagnosticReport(QString(), true); });
    connect(showLog, &QAction::triggered, this, [this] { model_.revealLog(); });

    dryRunButton_ = symbolButton(tr("&Dry Run"), QString(), QStringLiteral("dryRunButton"));
    dryRunButton_->setToolTip(tr("Preview the selected cleanup plan"));
    connect(dryRunButton_, &QPushButton::clicked, this, [this] { model_.runCleanup(CleanupRun::dryRun); });

    cleanButton_ = new ProminentButton(tr("Clean &Now"), BrandStyle::accent());
    cleanButton_->setObjectName(QStringLiteral("cleanButton"));
    // Unlike the dry run, which calls the model directly, this click goes through the confirmation
    // first.
    connect(cleanButton_, &QPushButton::clicked, this, &ContentView::requestCleanup);

    quitButton_ = symbolButton(tr("&Quit App"), QStringLiteral("power"), QStringLiteral("quitButton"));
    quitButton_->setToolTip(tr("Quit Dustlark completely"));
    connect(quitButton_, &QPushButton::clicked, this, [this] { model_.requestQuit(); });

    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(16, 16, 16, 16);
    row->addWidget(busy_, 0, Qt::AlignVCenter);
    // The status line takes all spare width, which keeps the buttons together at the far end. They
    // appear in the order of the list below.
    row->addWidget(statusLine_, 1, Qt::AlignVCenter);
    for (QPushButton* button : {feedbackButton_, reportsButton_, dryRunButton_, cleanButton_, quitButton_}) {
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    return footer;
}

// Safe to repeat at any time, since each value is read afresh and nothing depends on the previous
// state except the status text comparison.
void ContentView::refresh() {
    const bool working = model_.isWorking();
    // Read once, so that the clean button's enabled state and its tooltip cannot disagree within
    // one refresh.
    const bool canClean = model_.canClean();

    // The welcome page stands in only while the model has no snapshot. A later scan leaves the
    // dashboard in view as long as the model keeps its snapshot.
    body_->setCurrentWidget(model_.snapshot() ? static_cast<QWidget*>(scrollArea_) : welcome_);
    dashboard_->refresh();

    scanButton_->setEnabled(!working);
    busy_->setVisible(working);
    const QString statusText = displayLine(model_.statusMessage());
    // Refreshes also come for changes that leave the status alone; without this comparison a
    // screen reader would be told of a new name each time. The text is set before the
    // announcement, so the new name is there when it is asked for.
    if (statusLine_->text() != statusText) {
        statusLine_->setText(statusText);
        AccessibleInterfaces::announceNameChange(statusLine_);
    }
    // A dry run needs an idle model and at least one selected candidate, whereas cleaning depends
    // on the model's canClean() alone.
    dryRunButton_->setEnabled(!working && !model_.selectedCandidates().empty());
    cleanButton_->setEnabled(canClean);
    cleanButton_->setToolTip(canClean ? tr("Recheck and clean the reviewed dry-run selection")
                                      : tr("Run Dry Run for the current selection before cleaning"));
    // Comes last, so the order is arranged over the controls as the dashboard refresh has left
    // them.
    TabOrder::arrange(window());
}

// Put together from the model's current figures on each call, so an earlier result must not be
// reused after the selection changes. With 3 locations and 1 protected file the text begins "This
// selection contains 3 reviewed locations and 1 protected file."
ConfirmationRequest ContentView::cleanupConfirmation() const {
    return ConfirmationRequest{
        tr("Clean the reviewed cache selection?"),
        tr("This selection contains ") + counted(model_.dryRunLocationCount(), tr(" reviewed location")) + tr(" and ") +
            counted(model_.protectedFileCount(), tr(" protected file")) +
            tr(". Dustlark rechecks the plan immediately before cleanup and stops if anything changed."),
        tr("Clean ") + QString::fromStdString(ByteFormatting::string(model_.selectedBytes())),
        tr("Cancel"),
    };
}

void ContentView::requestCleanup() {
    showingCleanupConfirmation_ = true;
    // The question is built before the dialog opens, so its figures stay as they were at that
    // moment. The flag is true for exactly as long as this call waits for the answer, and any
    // answer other than confirmed leaves the model untouched.
    const MessageBox::Answer answer = MessageBox::confirmDestructive(window(), cleanupConfirmation());
    showingCleanupConfirmation_ = false;
    if (answer == MessageBox::Answer::confirmed) model_.runCleanup(CleanupRun::deleteFiles);
}

void ContentView::presentFeedback() {
    // Tests whether the sheet object exists, not whether it is showing: the QPointer turns null by
    // itself when the sheet is destroyed, and only then can another be made.
    if (feedbackSheet_) return;
    auto* sheet = new FeedbackReportView(model_, window());
    feedbackSheet_ = sheet;
    showingFeedback_ = true;
    // open() returns at once, so the flag is cleared by this signal, which is emitted whether the
    // sheet is accepted or rejected. It is connected before opening so that no ending is missed.
    connect(sheet, &QDialog::finished, this, [this] { showingFeedback_ = false; });
    sheet->open();
}

void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Repeated here because window() may give a different widget now than it did in the
    // constructor, before the view was placed in its window.
    TabOrder::arrange(window());
    // Show events can come more than once, for example when a minimized window is restored; an
    // existing snapshot keeps those from starting another scan.
    if (!model_.snapshot()) model_.scan();
}

}  // namespace dustlark
