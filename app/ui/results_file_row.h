// One file of a results entry: its path (at most two lines, cut in the middle), its
// modification date, its size and, in a dry run of an entry that allows
// single-file exclusions, the "Protect" / "Protected" button.
#pragma once

#include "app/ui/controls/path_text.h"
#include "app/ui/controls/small_button.h"
#include "core/records/models.h"

#include <QLabel>
#include <QWidget>

#include <string>

namespace dustlark {

class AppModel;

class ResultsFileRow : public QWidget {
    Q_OBJECT
public:
    ResultsFileRow(AppModel& model, std::string candidateID, const MaintenanceDetail& detail, bool protectable,
                   QWidget* parent = nullptr);

    // Re-reads whether the file is protected.
    void refresh();

    const std::string& path() const { return path_; }
    // Null when the file cannot be protected from here.
    SmallButton* protectButton() const { return protect_; }
    QLabel* sizeLabel() const { return size_; }

private:
    AppModel& model_;
    std::string candidateID_;
    std::string path_;
    QLabel* size_;
    SmallButton* protect_ = nullptr;
};

}  // namespace dustlark
