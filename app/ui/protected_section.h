// The collapsible list of the locations Dustlark never cleans: each with a
// lock, its name, its reason and its location (selectable). No check box, size
// or button. The list starts collapsed and only the user expands it.
#pragma once

#include "app/ui/controls/disclosure_row.h"
#include "core/records/models.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <string>
#include <vector>

namespace dustlark {

class ProtectedSection : public QWidget {
    Q_OBJECT
public:
    explicit ProtectedSection(QWidget* parent = nullptr);

    void refresh(const std::vector<CleanupCandidate>& candidates);

    DisclosureRow* disclosure() const { return disclosure_; }
    QString title() const { return title_->text(); }

private:
    QLabel* title_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    DisclosureRow* disclosure_;
    std::vector<CleanupCandidate> shown_;
};

}  // namespace dustlark
