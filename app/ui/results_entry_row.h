// One entry of the results section: a disclosure row whose label shows the
// entry's status, name, message and byte figure, and whose body shows the
// planned action, the location, the file count and estimate, the listed files
// and, after a cleanup, the paths that were kept. The body is built when the
// row is first expanded.
#pragma once

#include "app/ui/controls/disclosure_row.h"
#include "app/ui/controls/symbol_label.h"
#include "app/ui/results_file_row.h"
#include "core/records/models.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <map>
#include <string>

namespace dustlark {

class AppModel;

class ResultsEntryRow : public QWidget {
    Q_OBJECT
public:
    ResultsEntryRow(AppModel& model, MaintenanceEntry entry, bool dryRun, QWidget* parent = nullptr);

    // Re-reads the protection state: the byte figure, the hint and the buttons.
    void refresh();

    DisclosureRow* disclosure() const { return disclosure_; }
    SymbolImage* statusSymbol() const { return status_; }
    QLabel* figure() const { return figure_; }
    SymbolLabel* noProtectionNote() const { return noProtectionNote_; }
    // Null until the body is built.
    QLabel* protectionHint() const { return hint_; }
    ResultsFileRow* fileRow(const std::string& path) const;

private:
    QWidget* buildBody();
    void addFilePart(QVBoxLayout* body);
    void addKeptPaths(QVBoxLayout* body);

    AppModel& model_;
    MaintenanceEntry entry_;
    bool dryRun_;
    SymbolImage* status_;
    QLabel* figure_;
    SymbolLabel* noProtectionNote_;
    QWidget* body_;
    DisclosureRow* disclosure_;
    bool bodyBuilt_ = false;
    QLabel* hint_ = nullptr;
    std::map<std::string, ResultsFileRow*> fileRows_;
};

}  // namespace dustlark
