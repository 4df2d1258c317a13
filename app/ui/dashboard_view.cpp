/*
 * Builds the dashboard once and refills it from the model. The constructor creates the cards and
 * sections, stacks them in one centred column and ends with a refresh. A refresh reads the model's
 * current snapshot, splits its candidates by safety level and hands each list to the section that
 * shows it. Until there is a snapshot, only the schedule card is refreshed.
 */
#include "app/ui/dashboard_view.h"

#include "app/model/app_model.h"
#include "app/ui/style/brand_style.h"
#include "app/ui/style/system_colors.h"
#include "core/records/byte_formatting.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace dustlark {
namespace {

constexpr int kContentMaximumWidth = 1100;
constexpr int kInset = 20;

QString bytesText(std::optional<std::int64_t> bytes) { return QString::fromStdString(ByteFormatting::string(bytes)); }

// The result holds copies, in the order of the input, and is empty when no candidate has the
// level.
std::vector<CleanupCandidate> withSafety(const std::vector<CleanupCandidate>& candidates, SafetyLevel safety) {
    std::vector<CleanupCandidate> chosen;
    std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(chosen),
                 [safety](const CleanupCandidate& candidate) { return candidate.safety == safety; });
    return chosen;
}

}  // namespace

// The cards and sections start without a parent; the layouts they are added to below bring them
// into this view's widget tree, which then owns them. The model is kept by reference and not
// owned, so it must outlive the view.
DashboardView::DashboardView(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      selected_(
          new SummaryCard(tr("Selected"), QString(), QStringLiteral("checkmark.circle.fill"), BrandStyle::accent())),
      freeSpace_(
          new SummaryCard(tr("Free space"), QString(), QStringLiteral("internaldrive.fill"), SystemColors::blue())),
      diskUsed_(new SummaryCard(tr("Disk used"), QString(), QStringLiteral("chart.donut"),
                                SystemColors::orange(QApplication::palette()))),
      protected_(new SummaryCard(tr("Protected"), QString(), QStringLiteral("lock.shield.fill"),
                                 SystemColors::green(QApplication::palette()))),
      schedule_(new ScheduleCard(model)),
      verifiedSafe_(
          new CandidateSection(model, tr("Verified-safe caches"), QStringLiteral("checkmark.shield.fill"), true)),
      review_(new CandidateSection(model, tr("Needs review"), QStringLiteral("exclamationmark.triangle.fill"), false)),
      neverClean_(new LabeledGroupBox(QStringLiteral("lock.shield.fill"), tr("Never clean"))),
      protectedList_(new ProtectedSection),
      results_(new ResultsSection(model)) {
    setObjectName(QStringLiteral("dashboard"));
    selected_->setObjectName(QStringLiteral("selectedCard"));
    freeSpace_->setObjectName(QStringLiteral("freeSpaceCard"));
    diskUsed_->setObjectName(QStringLiteral("diskUsedCard"));
    protected_->setObjectName(QStringLiteral("protectedCard"));
    verifiedSafe_->setObjectName(QStringLiteral("verifiedSafeSection"));
    review_->setObjectName(QStringLiteral("reviewSection"));
    neverClean_->setObjectName(QStringLiteral("neverCleanSection"));
    neverClean_->contentLayout()->setContentsMargins(0, 0, 0, 0);
    neverClean_->contentLayout()->addWidget(protectedList_);

    auto* figures = new QHBoxLayout;
    figures->setSpacing(12);
    for (SummaryCard* card : {selected_, freeSpace_, diskUsed_, protected_}) figures->addWidget(card);

    // In a wide window the sections keep a readable width and stay centred.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("dashboardContent"));
    // The insets lie inside the content widget, so they are added to its maximum: 1100 + 2 * 20 =
    // 1140 pixels leave 1100 for the sections.
    content->setMaximumWidth(kContentMaximumWidth + 2 * kInset);
    auto* centring = new QHBoxLayout(this);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->setSpacing(0);
    // The content takes all the width up to its maximum; the two stretches
    // share only what is left beyond it.
    centring->addStretch(0);
    centring->addWidget(content, 1);
    centring->addStretch(0);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kInset, kInset, kInset, kInset);
    column->setSpacing(18);
    column->addLayout(figures);
    column->addWidget(schedule_);
    column->addWidget(verifiedSafe_);
    column->addWidget(review_);
    column->addWidget(neverClean_);
    column->addWidget(results_);
    // Takes the spare height, so that the sections stay together at the top.
    column->addStretch(1);

    // Comes last, because it writes to widgets that must all exist by then.
    refresh();
}

void DashboardView::refresh() {
    schedule_->refresh();
    // The schedule needs no snapshot, but everything below does. Returning here leaves the figures
    // and sections as they last were.
    if (!model_.snapshot()) return;
    const ScanSnapshot& snapshot = *model_.snapshot();

    // Used twice below, for the card's count and for the list, so the two agree.
    const auto protectedCandidates = withSafety(snapshot.candidates, SafetyLevel::protected_);
    // The selection comes from the model itself, while the other three figures come from the
    // snapshot.
    selected_->setValue(bytesText(model_.selectedBytes()));
    freeSpace_->setValue(bytesText(snapshot.freeBytes));
    // The test is for a missing value, not for zero: a disk at 0 shows "0%".
    diskUsed_->setValue(snapshot.usedPercent ? QString::number(*snapshot.usedPercent) + QStringLiteral("%")
                                             : tr("Unknown"));
    protected_->setValue(QString::number(protectedCandidates.size()) + tr(" areas"));

    verifiedSafe_->refresh(withSafety(snapshot.candidates, SafetyLevel::safe));
    review_->refresh(withSafety(snapshot.candidates, SafetyLevel::review));
    protectedList_->refresh(protectedCandidates);

    // Without a report the section is hidden and not refreshed, so whatever it held before stays
    // out of sight.
    results_->setVisible(model_.lastReport().has_value());
    if (model_.lastReport()) results_->refresh(*model_.lastReport());
}

}  // namespace dustlark
