// The report export's save dialog on this system: a Qt file dialog over the
// window, window-modal, proposing the file name in the home folder,
// offering only the requested kind of file and giving a typed name without an
// ending the requested one.
#pragma once

#include "app/model/desktop/save_location_dialog.h"

#include <QPointer>
#include <QWidget>

namespace dustlark {

class FileSaveDialog : public SaveLocationDialog {
public:
    // The dialog's parent window; it may be set after the model is made.
    void setParentWindow(QWidget* window) { parent_ = window; }

    std::optional<std::filesystem::path> chooseSaveLocation(const SaveLocationRequest& request) override;

private:
    QPointer<QWidget> parent_;
};

}  // namespace dustlark
