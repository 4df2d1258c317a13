// The save dialog, as the application uses it: asks where a new file goes.
// The window answers with a Qt file dialog; tests answer with a prepared
// location or a cancel, so nothing opens a window.
#pragma once

#include <QString>

#include <filesystem>
#include <optional>

namespace dustlark {

// What the dialog shows.
struct SaveLocationRequest {
    // The dialog's title.
    QString title;
    // The file name proposed in the name field.
    QString proposedName;
    // The only kind of file offered, as a Qt name filter ("Plain text (*.txt)").
    QString nameFilter;
    // The ending given to a typed name that has none ("txt").
    QString defaultSuffix;
    // Whether the user may create folders from the dialog.
    bool allowsFolderCreation = true;
};

class SaveLocationDialog {
public:
    virtual ~SaveLocationDialog() = default;

    // Shows the dialog modally; the chosen file's location, or nothing when
    // the user cancels.
    virtual std::optional<std::filesystem::path> chooseSaveLocation(const SaveLocationRequest& request) = 0;
};

}  // namespace dustlark
