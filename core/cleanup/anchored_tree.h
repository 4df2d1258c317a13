// A folder tree below the home folder that is walked and changed only through
// directory descriptors, so that no symbolic link is ever followed.
//
// The root is opened one component at a time from the home folder with
// O_NOFOLLOW | O_DIRECTORY; every folder below it is opened the same way
// relative to its parent's descriptor. Before the first change in a folder
// (and again whenever changes move on to another folder), the folders from
// the home folder down to it are checked again, name by name, against the
// device and inode numbers recorded when they were first opened or walked,
// and the verified folder is held open. Before each removal the item itself
// must still be the one that was walked; the removal then unlinks a name
// inside the held folder. A symbolic link swapped in after a check therefore
// cannot redirect a removal to anything outside the tree.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace dustlark {

// Which file an entry is, as (device, inode).
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;

    bool operator==(const FileIdentity&) const = default;
};

enum class TreeItemKind { regularFile, directory, symbolicLink, other };

// One entry met while walking, read without following it.
struct TreeItem {
    // The root's location as given, with the entry's relative path appended.
    std::filesystem::path location;
    // "/"-separated path below the root.
    std::string relative;
    TreeItemKind kind;
    FileIdentity identity;
    // Allocated bytes (st_blocks × 512).
    std::int64_t allocatedBytes;
    timespec modifiedAt;
};

enum class TreeDescent { descend, skipDescendants };

// The result of one change or listing made through the tree.
struct TreeChange {
    enum class Status {
        done,
        // The entry, or a folder on its way, is no longer the one that was
        // walked (a symbolic link or another item took its place): untouched.
        changed,
        failed,  // `error` holds the error number
    };
    Status status;
    int error = 0;
};

enum class FolderListing { empty, notEmpty, changed, failed };

class AnchoredTree {
public:
    // Opens `root`, which must lie inside `home` (or be it), without following
    // a link in the home folder's last component or anywhere below it. Absent
    // when it cannot be opened; `error` then holds the error number (ELOOP or
    // ENOTDIR when a symbolic link lies on the way).
    static std::optional<AnchoredTree> open(const std::filesystem::path& home, const std::filesystem::path& root,
                                            int& error);

    AnchoredTree(AnchoredTree&& other) noexcept;
    AnchoredTree& operator=(AnchoredTree&&) = delete;
    AnchoredTree(const AnchoredTree&) = delete;
    AnchoredTree& operator=(const AnchoredTree&) = delete;
    ~AnchoredTree();

    struct WalkHandlers {
        // Called for every entry, parents before their contents. Folders are
        // entered unless this answers skipDescendants; links are never entered.
        std::function<TreeDescent(const TreeItem&)> visit;
        // An entry whose own status cannot be read.
        std::function<void(const std::filesystem::path& location)> unreadable;
        // A folder below the root that cannot be opened or read to its end.
        std::function<void(const std::filesystem::path& location, int error)> failed;
    };
    // Walks the tree depth first. False when the root itself cannot be
    // listed (`error` holds the error number).
    bool walk(const WalkHandlers& handlers, int& error);

    // Unlinks a walked entry that is not a folder (a file or a link: the link
    // itself, never its target).
    TreeChange removeFile(const TreeItem& item);
    // Removes a walked folder, which must be empty.
    TreeChange removeFolder(const TreeItem& item);
    // Lists a walked folder.
    FolderListing listFolder(const TreeItem& item, int& error);
    // Removes the root folder itself, which must be empty.
    TreeChange removeRoot();

private:
    struct OpenFolder {
        std::string name;
        FileIdentity identity;
        int descriptor;
    };

    AnchoredTree() = default;
    void closeFrom(std::size_t index);
    // The descriptor of the folder holding `relative`, every folder on the
    // way verified; -1 with `change` set otherwise.
    int parentDescriptor(const std::string& relative, TreeChange& change);
    // Unlinks the walked item (a folder with AT_REMOVEDIR) when it is still the
    // one that was walked, in its verified parent folder.
    TreeChange removeEntry(const TreeItem& item, bool isFolder);
    bool verifyAnchor(TreeChange& change);

    std::filesystem::path home_;
    // The root as the caller named it; walked locations begin with it.
    std::filesystem::path rootLocation_;
    // From the home folder (index 0) down to the root (index rootIndex_),
    // then the folders below the root used by the last removal.
    std::vector<OpenFolder> chain_;
    std::size_t rootIndex_ = 0;
    // Identities of the walked folders below the root, by relative path.
    std::unordered_map<std::string, FileIdentity> walkedFolders_;
    // The relative path ("" for the root) of the folder at the end of the
    // chain once it has been verified; nothing after the chain changed.
    std::optional<std::string> verifiedFolder_;
};

}  // namespace dustlark
