// One candidate in the "Verified-safe caches" and "Needs review" lists: a
// check box, the candidate's texts, its size or the reason it is blocked and,
// where they apply, the "Review in Finder" button and the note that a tool's
// own cleanup chooses what it removes.
//
// The row shows what it is given and keeps nothing: its check box asks
// through `onSelectedChange` and is set back to the given state on every
// update, so the selection stays the model's.
#pragma once

#include "app/ui/controls/path_text.h"
#include "app/ui/controls/small_button.h"
#include "app/ui/controls/symbol_label.h"
#include "core/records/models.h"

#include <QCheckBox>
#include <QLabel>
#include <QWidget>

#include <functional>

namespace dustlark {

class CandidateRow : public QWidget {
    Q_OBJECT
public:
    using SelectionChange = std::function<void(bool selected)>;
    using ReviewAction = std::function<void()>;

    CandidateRow(const CleanupCandidate& candidate, bool isSelected, SelectionChange onSelectedChange,
                 ReviewAction onReview, QWidget* parent = nullptr);

    // Shows the candidate anew; a null `onReview` hides the review button.
    void setInputs(const CleanupCandidate& candidate, bool isSelected, ReviewAction onReview);

    QCheckBox* checkBox() const { return checkBox_; }
    QLabel* sizeLabel() const { return size_; }
    SmallButton* reviewButton() const { return review_; }
    SymbolLabel* utilityNote() const { return utilityNote_; }
    PathText* locationLine() const { return location_; }

private:
    SelectionChange onSelectedChange_;
    ReviewAction onReview_;
    QCheckBox* checkBox_;
    QLabel* name_;
    QLabel* category_;
    QLabel* reason_;
    PathText* location_;
    QLabel* size_;
    SmallButton* review_;
    SymbolLabel* utilityNote_;
};

}  // namespace dustlark
