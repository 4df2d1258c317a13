// A depth-first walk below one folder through folder descriptors, the one way
// the measurements, the aged-file count and the cleanup previews read a tree.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

namespace dustlark {

// Opens the folder `name` below the open folder `parent` (AT_FDCWD: the
// working folder) for listing, never through a symbolic link, trying again
// when a signal interrupts the call. -1 when it cannot be opened.
int openFolderAt(int parent, const char* name);

// Every folder is opened relative to its parent without following a link, so
// the walk never leaves the tree through a symbolic link and no item's path
// needs resolving. Each folder is listed once: its items are shown to the
// visitor as they are read, its subfolders are shown too and entered
// afterwards, in listing order, when the visitor asks for it. Sockets, pipes
// and devices are passed over unseen; symbolic links too unless the walk is
// asked to show them. Items that vanish or cannot be read are passed over, as
// is the rest of a folder that cannot be listed further.
//
// A walk asked to stay on its file system neither enters nor shows anything
// mounted below the walked folder (bind mounts included).
//
// At most 64 folder descriptors stay open: a deeper walk closes the outermost
// ones and reaches them again through "..", checking device and inode. When
// such a folder cannot be reached again as the same folder (the tree was moved
// or removed meanwhile), the walk ends with what it saw. errno is left as the
// visitor and the walk's last system call set it; closing never changes it.
class FolderTreeWalk {
public:
    enum class ItemKind { regularFile, directory, symbolicLink };
    enum class Descent { enter, skip };
    enum class Links { passedOver, shown };
    enum class Mounts { crossed, stayedOn };

    struct Item {
        ItemKind kind;
        // The item's own status, read without following a link; null for a
        // folder (its listing type suffices).
        const struct stat* status;
        // The item's path below each of the walk's root texts, in their order.
        const std::vector<std::string>& paths;
    };

    // `rootTexts` are the spellings of the walked folder whose extension by
    // each item's relative path the visitor sees ("/" counts as the empty
    // text, so that its items read "/name"); none when the visitor needs no
    // paths.
    explicit FolderTreeWalk(Links links = Links::passedOver, std::vector<std::string> rootTexts = {},
                            Mounts mounts = Mounts::crossed);
    ~FolderTreeWalk();
    FolderTreeWalk(const FolderTreeWalk&) = delete;
    FolderTreeWalk& operator=(const FolderTreeWalk&) = delete;

    // Walks the open folder `root` and closes it. `visit(const Item&)` returns
    // whether a folder is entered; its answer for other items is ignored.
    template <typename Visit>
    void run(int root, Visit&& visit) {
        start(root);
        list(visit);
        while (!frames_.empty()) {
            if (frames_.back().next < frames_.back().subfolders.size()) {
                if (descend()) list(visit);
            } else if (!ascend()) {
                break;
            }
        }
        closeAll();
    }

private:
    // One folder of the walk: its descriptor (closed while the walk is deep
    // below it), its identity for checking a reopened descriptor, the length
    // of its path below the root, and the subfolders still to visit.
    struct Frame {
        int descriptor;
        std::size_t relativeLength;
        dev_t device = 0;
        ino_t inode = 0;
        std::vector<std::string> subfolders = {};
        std::size_t next = 0;
    };

    void start(int root);
    // Opens the top frame's next subfolder as a new frame; false when it
    // cannot be opened (removed meanwhile, replaced by a link, not readable).
    bool descend();
    void closeOutermostOpenFolder();
    // Leaves the innermost folder; false when the walk must end.
    bool ascend();
    void closeAll();

    void placeName(std::size_t relativeLength, const char* name) {
        for (std::size_t index = 0; index < paths_.size(); ++index) {
            std::string& path = paths_[index];
            path.resize(rootLengths_[index] + relativeLength);
            path += '/';
            path += name;
        }
    }

    template <typename Visit>
    void list(Visit& visit) {
        const std::size_t index = frames_.size() - 1;
        const int folder = frames_[index].descriptor;
        for (;;) {
            const ssize_t length = ::getdents64(folder, buffer_.data(), buffer_.size());
            if (length == 0) return;
            if (length < 0) {
                if (errno == EINTR) continue;
                return;  // the rest of an unreadable folder is passed over
            }
            for (ssize_t offset = 0; offset < length;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer_.data() + offset);
                offset += entry->d_reclen;
                const char* name = entry->d_name;
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
                struct stat status;
                ItemKind kind;
                switch (entry->d_type) {
                    case DT_DIR:
                        kind = ItemKind::directory;
                        break;
                    case DT_LNK:
                        if (links_ == Links::passedOver) continue;
                        [[fallthrough]];
                    case DT_REG:
                    case DT_UNKNOWN:
                        if (!readStatus(folder, name, status)) continue;
                        if (S_ISREG(status.st_mode)) {
                            kind = ItemKind::regularFile;
                        } else if (S_ISDIR(status.st_mode)) {
                            kind = ItemKind::directory;
                        } else if (S_ISLNK(status.st_mode) && links_ == Links::shown) {
                            kind = ItemKind::symbolicLink;
                        } else {
                            continue;
                        }
                        break;
                    default:
                        continue;
                }
                placeName(frames_[index].relativeLength, name);
                if (kind == ItemKind::directory) {
                    if (visit(Item{kind, nullptr, paths_}) == Descent::enter) {
                        frames_[index].subfolders.emplace_back(name);
                    }
                } else {
                    visit(Item{kind, &status, paths_});
                }
            }
        }
    }

    // The item's own status; false when it cannot be read or, on a walk that
    // stays on its file system, something is mounted there.
    bool readStatus(int folder, const char* name, struct stat& status) const;

    Links links_;
    Mounts mounts_;
    std::vector<std::string> paths_;
    std::vector<std::size_t> rootLengths_;
    std::vector<Frame> frames_;
    // Frames before this index have their descriptors closed; all from it on are open.
    std::size_t outermostOpen_ = 0;
    std::vector<char> buffer_ = std::vector<char>(64 * 1024);
};

}  // namespace dustlark
