// The file manager, as the application uses it: show one file selected in a
// file-manager window, or open a folder. One narrow seam so that tests record
// the calls instead of opening windows, and so that another system's file
// manager can slot in beside the freedesktop one.
#pragma once

#include <QObject>

#include <filesystem>
#include <functional>

namespace dustlark {

class DesktopActions {
public:
    virtual ~DesktopActions() = default;

    // Called once on the main thread: whether anything took the request.
    using Finished = std::function<void(bool opened)>;

    // Shows a file-manager window with the file selected. Returns at once and
    // tells `finished` (which may be empty) later; what the file manager
    // shows for a file that does not exist is its own.
    virtual void revealFile(const std::filesystem::path& file, Finished finished) = 0;
    // Opens the folder in the file manager; false when nothing could open it.
    virtual bool openFolder(const std::filesystem::path& folder) = 0;
};

// The freedesktop file manager: the session bus's FileManager1 ShowItems
// call, falling back to opening the file's folder through the desktop's URL
// handler when no file manager answers on the bus. Call from the main thread.
class FreedesktopDesktopActions : public QObject, public DesktopActions {
    Q_OBJECT
public:
    explicit FreedesktopDesktopActions(QObject* parent = nullptr);

    void revealFile(const std::filesystem::path& file, Finished finished) override;
    bool openFolder(const std::filesystem::path& folder) override;
};

}  // namespace dustlark
