/*
 * Shows one entry of a maintenance report as a row that expands. The constructor builds the label,
 * and the first expansion builds the body through buildBody(), which hands the file list to
 * addFilePart() and, after a cleanup, the kept paths to addKeptPaths(). The entry is a copy that
 * stays fixed for the life of the row; what changes is the protection state, which refresh() reads
 * from the model. The hint and the file rows exist only once the body is built, so refresh() has
 * to work without them.
 */
#include "app/ui/results_entry_row.h"

#include "app/model/app_model.h"
#include "app/ui/controls/divider.h"
#include "app/ui/controls/path_text.h"
#include "app/ui/controls/plain_label.h"
#include "app/ui/controls/tab_order.h"
#include "app/ui/display_text.h"
#include "app/ui/style/brand_style.h"
#include "app/ui/style/system_colors.h"
#include "app/ui/style/text_styles.h"
#include "core/records/byte_formatting.h"

#include <QFontMetrics>
#include <QHBoxLayout>

namespace dustlark {
namespace {

constexpr int kStatusSymbolWidth = 18;

struct StatusLook {
    const char* symbol;
    QColor tint;
};

// Gives each status its symbol and tint. The switch has no default, so a compiler can warn when a
// new status is not handled; the return after it covers a value outside the enumeration.
StatusLook statusLook(MaintenanceEntryStatus status) {
    switch (status) {
        case MaintenanceEntryStatus::planned: return {"checkmark.circle", BrandStyle::verified()};
        case MaintenanceEntryStatus::cleaned: return {"checkmark.circle.fill", BrandStyle::verified()};
        case MaintenanceEntryStatus::partial: return {"exclamationmark.circle.fill", BrandStyle::warning()};
        case MaintenanceEntryStatus::skipped: return {"arrow.right.circle", BrandStyle::warning()};
        case MaintenanceEntryStatus::failed: return {"xmark.octagon.fill", SystemColors::red()};
    }
    return {"checkmark.circle", BrandStyle::verified()};
}

QString bytesText(std::int64_t bytes) { return QString::fromStdString(ByteFormatting::string(bytes)); }

QLabel* captionText(const QString& text, TextTone tone = TextTone::secondary) {
    auto* label = new PlainLabel(text);
    TextStyles::apply(label, TextStyle::caption, tone);
    label->setWordWrap(true);
    return label;
}

// A caption heading above its value, 3 points apart.
QVBoxLayout* headedBlock(const QString& heading, QWidget* value) {
    auto* block = new QVBoxLayout;
    block->setSpacing(3);
    auto* title = new PlainLabel(heading);
    TextStyles::apply(title, TextStyle::caption, TextTone::secondary, QFont::Bold);
    block->addWidget(title);
    block->addWidget(value);
    return block;
}

}  // namespace

// Builds the part that is visible while the row is collapsed. The disclosure row is created in the
// constructor's body because it needs the finished label widget, while body_ is handed to it still
// empty.
ResultsEntryRow::ResultsEntryRow(AppModel& model, MaintenanceEntry entry, bool dryRun, QWidget* parent)
    : QWidget(parent),
      model_(model),
      entry_(std::move(entry)),
      dryRun_(dryRun),
      status_(new SymbolImage),
      figure_(new PlainLabel),
      noProtectionNote_(new SymbolLabel(QStringLiteral("info.circle"),
                                        tr("No file-by-file protection — uncheck this cache above to keep it"),
                                        TextStyle::caption2)),
      body_(new QWidget) {
    const QString name = displayLine(entry_.name);
    setObjectName(QStringLiteral("entryRow:") + QString::fromStdString(entry_.candidateID));

    const StatusLook look = statusLook(entry_.status);
    status_->setSymbol(QString::fromLatin1(look.symbol));
    status_->setTint(look.tint);
    status_->setObjectName(QStringLiteral("status"));
    // The fixed width makes the names of all entries start at the same place, whatever the width
    // of their status symbol.
    auto* statusBox = new QWidget;
    statusBox->setFixedWidth(kStatusSymbolWidth);
    auto* statusLayout = new QHBoxLayout(statusBox);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->addWidget(status_, 0, Qt::AlignHCenter | Qt::AlignTop);

    auto* nameLabel = new PlainLabel(name);
    nameLabel->setFont(TextStyles::withWeight(TextStyles::font(TextStyle::body), QFont::Medium));
    auto* message = captionText(displayLines(entry_.message));
    message->setObjectName(QStringLiteral("message"));
    noProtectionNote_->setObjectName(QStringLiteral("noProtectionNote"));
    noProtectionNote_->setTone(TextTone::secondary);
    // The note warns before a cleanup, so it needs a dry run, an entry that is still planned and a
    // lack of single-file exclusions. A skipped or failed entry does not get it.
    noProtectionNote_->setVisible(dryRun_ && entry_.status == MaintenanceEntryStatus::planned &&
                                  !entry_.supportsItemExclusions);
    figure_->setObjectName(QStringLiteral("figure"));
    figure_->setFont(TextStyles::monospacedDigits(TextStyles::font(TextStyle::caption)));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(nameLabel);
    texts->addWidget(message);
    texts->addWidget(noProtectionNote_);

    auto* label = new QWidget;
    auto* labelRow = new QHBoxLayout(label);
    labelRow->setContentsMargins(0, 0, 0, 0);
    labelRow->addWidget(statusBox, 0, Qt::AlignTop);
    labelRow->addLayout(texts, 1);
    labelRow->addWidget(figure_, 0, Qt::AlignTop);

    disclosure_ = new DisclosureRow(label, body_);
    disclosure_->toggleButton()->setObjectName(QStringLiteral("disclosure"));
    disclosure_->toggleButton()->setAccessibleName(name);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->addWidget(disclosure_);

    // The body is built once, on the first expansion, so a long file list costs nothing while the
    // row stays collapsed. The flag keeps a later expansion from adding a second body and
    // replacing hint_.
    connect(disclosure_, &DisclosureRow::expandedChanged, this, [this](bool expanded) {
        if (expanded && !bodyBuilt_) {
            bodyBuilt_ = true;
            auto* content = buildBody();
            auto* bodyLayout = new QVBoxLayout(body_);
            bodyLayout->setContentsMargins(0, 0, 0, 0);
            bodyLayout->addWidget(content);
            // The protection hint is created without text, and this call fills it in.
            refresh();
            // The body has just added controls to the window, so the tab order is arranged again,
            // after they have their place in it.
            TabOrder::arrange(window());
        }
    });
    refresh();
}

// Finds the row by the file's exact path. The result is null for an unlisted path, and for any
// path before the first expansion, since the map is filled with the body.
ResultsFileRow* ResultsEntryRow::fileRow(const std::string& path) const {
    const auto found = fileRows_.find(path);
    return found == fileRows_.end() ? nullptr : found->second;
}

// Brings the figure, the hint and the file rows in line with the model. It is safe to call before
// the body exists: hint_ is then null and fileRows_ is empty, so only the figure is updated.
void ResultsEntryRow::refresh() {
    // A dry run shows what the model says remains for this entry; a cleanup shows the bytes
    // reclaimed. A cleanup that reclaimed 0 bytes leaves the figure unset, which hides the label
    // instead of showing a zero.
    std::optional<std::int64_t> figure;
    if (dryRun_) {
        figure = model_.remainingBytes(entry_);
    } else if (entry_.reclaimedBytes > 0) {
        figure = entry_.reclaimedBytes;
    }
    figure_->setVisible(figure.has_value());
    figure_->setText(figure ? bytesText(*figure) : QString());

    if (hint_ != nullptr) {
        // The count is asked for by candidate, not by report entry. With 2 protected files the
        // hint reads "2 protected for this cleanup"; with none it goes back to the instruction in
        // the secondary tone.
        const int protectedFiles = model_.protectedCount(entry_.candidateID);
        if (protectedFiles > 0) {
            hint_->setText(tr("%1 protected for this cleanup").arg(protectedFiles));
            TextStyles::setTextColor(hint_, BrandStyle::verified());
        } else {
            hint_->setText(tr("Choose Protect to skip a file"));
            TextStyles::setTone(hint_, TextTone::secondary);
        }
    }
    for (auto& [path, row] : fileRows_) row->refresh();
}

// Builds the body from top to bottom and returns it without a parent; the expansion handler puts
// it into body_'s layout, which adopts it. The left margin of 30 sets the content in from the
// row's edge.
QWidget* ResultsEntryRow::buildBody() {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("entryBody"));
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(30, 8, 0, 10);
    body->setSpacing(10);

    auto* action = new PlainLabel(QString::fromStdString(entry_.plannedAction));
    action->setObjectName(QStringLiteral("plannedAction"));
    action->setFont(TextStyles::font(TextStyle::callout));
    action->setWordWrap(true);
    body->addLayout(headedBlock(tr("Planned action"), action));

    auto* location = new PathText;
    location->setObjectName(QStringLiteral("location"));
    location->setFont(TextStyles::monospaced(TextStyles::font(TextStyle::caption)));
    location->setPath(entry_.location);
    body->addLayout(headedBlock(tr("Location"), location));

    auto* figures = new QHBoxLayout;
    figures->setSpacing(24);
    SymbolLabel* count = nullptr;
    // This tests whether a count is known, not whether it is above zero: a known count of 0 reads
    // "0 files", 1 reads "1 file", and an unknown one gets the text about the cleanup utility.
    if (entry_.fileCount) {
        count =
            new SymbolLabel(QStringLiteral("doc.on.doc"),
                            QString::number(*entry_.fileCount) + (*entry_.fileCount == 1 ? tr(" file") : tr(" files")),
                            TextStyle::caption);
    } else {
        count = new SymbolLabel(QStringLiteral("gearshape.2"), tr("Final items selected by the cleanup utility"),
                                TextStyle::caption);
    }
    count->setObjectName(QStringLiteral("fileCount"));
    count->setTone(TextTone::secondary);
    figures->addWidget(count);
    // An unknown estimate adds no label, while a known estimate of 0 is still shown.
    if (entry_.estimatedBytes) {
        auto* estimate = new SymbolLabel(QStringLiteral("internaldrive"),
                                         tr("About ") + bytesText(*entry_.estimatedBytes), TextStyle::caption);
        estimate->setObjectName(QStringLiteral("estimate"));
        estimate->setTone(TextTone::secondary);
        figures->addWidget(estimate);
    }
    figures->addStretch(1);
    body->addLayout(figures);

    addFilePart(body);
    if (!dryRun_) addKeptPaths(body);
    return content;
}

// Adds the file list, or the reason why there is none. It also fills hint_ and fileRows_, which
// refresh() and fileRow() use later.
void ResultsEntryRow::addFilePart(QVBoxLayout* body) {
    if (entry_.details.empty()) {
        // With no files listed, the note appears only if the count is unknown too. A known count
        // is already shown above and needs no explanation.
        if (!entry_.fileCount) {
            auto* note =
                captionText(tr("This utility does not expose a reliable non-destructive file manifest. "
                               "The action above describes its exact allowed scope."));
            note->setObjectName(QStringLiteral("noManifestNote"));
            body->addWidget(note);
        }
        return;
    }
    // Files can be protected only before a cleanup, and only where the entry supports leaving out
    // single files. This decides both the hint and the buttons in the file rows.
    const bool protectable = dryRun_ && entry_.supportsItemExclusions;
    body->addWidget(new Divider);

    const auto listed = static_cast<std::int64_t>(entry_.details.size());
    // A shortened list names both numbers: 200 listed files of 1500 give "Largest 200 files (of
    // 1500)". If the total is unknown, the listed number stands in for it.
    auto* title = new PlainLabel(entry_.detailsTruncated
                                     ? tr("Largest %1 files (of %2)").arg(listed).arg(entry_.fileCount.value_or(listed))
                                     : tr("Files included in this plan"));
    title->setObjectName(QStringLiteral("fileListTitle"));
    TextStyles::apply(title, TextStyle::caption, TextTone::primary, QFont::Bold);
    auto* header = new QHBoxLayout;
    header->addWidget(title);
    header->addStretch(1);
    if (protectable) {
        hint_ = new PlainLabel;
        hint_->setObjectName(QStringLiteral("protectionHint"));
        hint_->setFont(TextStyles::font(TextStyle::caption));
        header->addWidget(hint_);
    }
    body->addLayout(header);

    auto* files = new QVBoxLayout;
    files->setSpacing(6);
    for (const MaintenanceDetail& detail : entry_.details) {
        auto* row = new ResultsFileRow(model_, entry_.candidateID, detail, protectable);
        // The map only refers to the row; the widget is owned by its Qt parent once the layouts
        // are installed.
        fileRows_.emplace(detail.path, row);
        files->addWidget(row);
    }
    body->addLayout(files);

    // The files are listed here without buttons, so the note says why and points to unchecking the
    // whole cache.
    if (dryRun_ && !entry_.supportsItemExclusions) {
        auto* note =
            captionText(tr("This cache is managed by its own cleanup utility, so individual exclusions "
                           "cannot be guaranteed. Uncheck the entire cache above if you want to keep it."));
        note->setObjectName(QStringLiteral("managedCacheNote"));
        body->addWidget(note);
    }
}

// Lists the paths a cleanup left alone, each with a lock. With no such paths it adds nothing, not
// even the divider or heading.
void ResultsEntryRow::addKeptPaths(QVBoxLayout* body) {
    if (entry_.protectedPaths.empty()) return;
    body->addWidget(new Divider);
    auto* heading = new PlainLabel(tr("Protected from this cleanup"));
    heading->setObjectName(QStringLiteral("keptHeading"));
    TextStyles::apply(heading, TextStyle::caption, TextTone::primary, QFont::Bold);
    body->addWidget(heading);
    for (const std::string& path : entry_.protectedPaths) {
        auto* text = new PathText;
        text->setObjectName(QStringLiteral("keptPath"));
        text->setFont(TextStyles::monospaced(TextStyles::font(TextStyle::caption2)));
        TextStyles::setTextColor(text, BrandStyle::verified());
        text->setPath(path);
        // The lock follows the height of the path's font, so it is measured after the font is set.
        const int lockSize = QFontMetrics(text->font()).height();
        auto* line = new QHBoxLayout;
        line->addWidget(new SymbolImage(QStringLiteral("lock.fill"), lockSize, BrandStyle::verified()), 0,
                        Qt::AlignTop);
        line->addWidget(text, 1);
        body->addLayout(line);
    }
}

}  // namespace dustlark
