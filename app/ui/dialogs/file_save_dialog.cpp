/*
 * Turns a save request into a modal file dialog and returns the chosen path, or no value when the
 * user cancels.
 */
#include "app/ui/dialogs/file_save_dialog.h"

#include <QDir>
#include <QFileDialog>

namespace dustlark {

std::optional<std::filesystem::path> FileSaveDialog::chooseSaveLocation(const SaveLocationRequest& request) {
    QFileDialog dialog(parent_, request.title, QDir::home().filePath(request.proposedName), request.nameFilter);
    dialog.setObjectName(QStringLiteral("saveDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(request.defaultSuffix);
    dialog.setWindowModality(Qt::WindowModal);
    // ReadOnly removes the dialog's folder creation, hence the negation.
    dialog.setOption(QFileDialog::ReadOnly, !request.allowsFolderCreation);
    dialog.selectFile(request.proposedName);
    // The second test keeps constFirst() below from running on an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().constFirst().toStdString());
}

}  // namespace dustlark
