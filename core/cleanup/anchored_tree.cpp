#include "core/cleanup/anchored_tree.h"

#include "core/safety/path_forms.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>

namespace dustlark {
namespace fs = std::filesystem;

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

FileIdentity identityOf(const struct stat& status) { return {status.st_dev, status.st_ino}; }

TreeItemKind kindOf(const struct stat& status) {
    if (S_ISREG(status.st_mode)) return TreeItemKind::regularFile;
    if (S_ISDIR(status.st_mode)) return TreeItemKind::directory;
    if (S_ISLNK(status.st_mode)) return TreeItemKind::symbolicLink;
    return TreeItemKind::other;
}

std::int64_t allocatedBytesOf(const struct stat& status) {
    const std::int64_t blocks = status.st_blocks;
    if (blocks <= 0) return 0;
    if (blocks > std::numeric_limits<std::int64_t>::max() / 512) return std::numeric_limits<std::int64_t>::max();
    return blocks * 512;
}

// Opening a folder with O_NOFOLLOW fails with one of these when a link (or
// something else that is not a folder) sits at its name.
bool meansReplaced(int error) { return error == ELOOP || error == ENOTDIR; }

std::vector<std::string> splitRelative(const std::string& relative) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        if (end > start) parts.push_back(relative.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};
using DirectoryStream = std::unique_ptr<DIR, DirectoryCloser>;

// Takes ownership of `descriptor`.
DirectoryStream streamFor(int descriptor) {
    DIR* directory = ::fdopendir(descriptor);
    if (directory == nullptr) {
        int error = errno;
        ::close(descriptor);
        errno = error;
    }
    return DirectoryStream(directory);
}

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

std::optional<AnchoredTree> AnchoredTree::open(const fs::path& home, const fs::path& root, int& error) {
    const fs::path standardHome = standardized(home);
    const fs::path standardRoot = standardized(root);
    auto homePart = standardHome.begin();
    auto rootPart = standardRoot.begin();
    for (; homePart != standardHome.end(); ++homePart, ++rootPart) {
        if (rootPart == standardRoot.end() || *rootPart != *homePart) {
            error = EXDEV;
            return std::nullopt;
        }
    }

    AnchoredTree tree;
    tree.home_ = standardHome;
    tree.rootLocation_ = root;
    int descriptor = ::open(standardHome.c_str(), kFolderFlags);
    if (descriptor < 0) {
        error = errno;
        return std::nullopt;
    }
    struct stat status {};
    ::fstat(descriptor, &status);
    tree.chain_.push_back({standardHome.native(), identityOf(status), descriptor});
    for (; rootPart != standardRoot.end(); ++rootPart) {
        descriptor = ::openat(tree.chain_.back().descriptor, rootPart->c_str(), kFolderFlags);
        if (descriptor < 0) {
            error = errno;
            return std::nullopt;
        }
        ::fstat(descriptor, &status);
        tree.chain_.push_back({rootPart->native(), identityOf(status), descriptor});
    }
    tree.rootIndex_ = tree.chain_.size() - 1;
    return tree;
}

AnchoredTree::AnchoredTree(AnchoredTree&& other) noexcept
    : home_(std::move(other.home_)),
      rootLocation_(std::move(other.rootLocation_)),
      chain_(std::move(other.chain_)),
      rootIndex_(other.rootIndex_),
      walkedFolders_(std::move(other.walkedFolders_)) {
    other.chain_.clear();
}

AnchoredTree::~AnchoredTree() { closeFrom(0); }

void AnchoredTree::closeFrom(std::size_t index) {
    verifiedFolder_.reset();
    while (chain_.size() > index) {
        ::close(chain_.back().descriptor);
        chain_.pop_back();
    }
}

bool AnchoredTree::walk(const WalkHandlers& handlers, int& error) {
    struct Frame {
        DirectoryStream stream;
        std::string relative;
        fs::path location;
    };
    // A fresh open of the root, so that its read position is our own.
    int rootDescriptor = ::openat(chain_[rootIndex_].descriptor, ".", kFolderFlags);
    if (rootDescriptor < 0) {
        error = errno;
        return false;
    }
    DirectoryStream rootStream = streamFor(rootDescriptor);
    if (!rootStream) {
        error = errno;
        return false;
    }

    std::vector<Frame> frames;
    frames.push_back({std::move(rootStream), std::string(), rootLocation_});
    while (!frames.empty()) {
        Frame& frame = frames.back();
        errno = 0;
        const dirent* entry = ::readdir(frame.stream.get());
        if (entry == nullptr) {
            if (errno != 0) {
                if (frames.size() == 1) {
                    error = errno;
                    return false;
                }
                handlers.failed(frame.location, errno);
            }
            frames.pop_back();
            continue;
        }
        if (isDotOrDotDot(entry->d_name)) continue;

        const int folder = ::dirfd(frame.stream.get());
        TreeItem item;
        item.location = frame.location / entry->d_name;
        item.relative = frame.relative.empty() ? std::string(entry->d_name) : frame.relative + "/" + entry->d_name;
        struct stat status {};
        if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            handlers.unreadable(item.location);
            continue;
        }
        item.kind = kindOf(status);
        item.identity = identityOf(status);
        item.allocatedBytes = allocatedBytesOf(status);
        item.modifiedAt = status.st_mtim;

        if (handlers.visit(item) != TreeDescent::descend || item.kind != TreeItemKind::directory) continue;
        int descriptor = ::openat(folder, entry->d_name, kFolderFlags);
        if (descriptor < 0) {
            handlers.failed(item.location, errno);
            continue;
        }
        struct stat opened {};
        ::fstat(descriptor, &opened);
        DirectoryStream stream = streamFor(descriptor);
        if (!stream) {
            handlers.failed(item.location, errno);
            continue;
        }
        // What was opened is what is walked; later removals compare with it.
        walkedFolders_[item.relative] = identityOf(opened);
        frames.push_back({std::move(stream), std::move(item.relative), std::move(item.location)});
    }
    return true;
}

bool AnchoredTree::verifyAnchor(TreeChange& change) {
    struct stat status {};
    if (::lstat(home_.c_str(), &status) != 0) {
        change = {TreeChange::Status::failed, errno};
        return false;
    }
    if (!S_ISDIR(status.st_mode) || identityOf(status) != chain_[0].identity) {
        change = {TreeChange::Status::changed};
        return false;
    }
    for (std::size_t index = 1; index <= rootIndex_; ++index) {
        if (::fstatat(chain_[index - 1].descriptor, chain_[index].name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            change = {TreeChange::Status::failed, errno};
            return false;
        }
        if (!S_ISDIR(status.st_mode) || identityOf(status) != chain_[index].identity) {
            change = {TreeChange::Status::changed};
            return false;
        }
    }
    return true;
}

int AnchoredTree::parentDescriptor(const std::string& relative, TreeChange& change) {
    const std::size_t slash = relative.rfind('/');
    const std::string_view folder =
        slash == std::string::npos ? std::string_view() : std::string_view(relative).substr(0, slash);
    // The folder was verified for an earlier change and is still held open.
    // Whatever happens to the names on its way meanwhile, a change made
    // through its descriptor acts on that very folder, which was reached
    // from the home folder without following a link: checking the way down
    // to it again for each of its entries would guard against nothing more.
    if (verifiedFolder_ && *verifiedFolder_ == folder) return chain_.back().descriptor;
    verifiedFolder_.reset();

    if (!verifyAnchor(change)) return -1;
    const std::vector<std::string> parts = splitRelative(std::string(folder));
    std::string prefix;
    for (std::size_t depth = 0; depth < parts.size(); ++depth) {
        const std::string& name = parts[depth];
        prefix = prefix.empty() ? name : prefix + "/" + name;
        auto walked = walkedFolders_.find(prefix);
        if (walked == walkedFolders_.end()) {
            change = {TreeChange::Status::changed};
            return -1;
        }
        const std::size_t index = rootIndex_ + 1 + depth;
        const int parent = chain_[index - 1].descriptor;
        if (index < chain_.size() && chain_[index].name == name && chain_[index].identity == walked->second) {
            // Held open from an earlier removal: is it still the folder at this name?
            struct stat status {};
            if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode) &&
                identityOf(status) == walked->second) {
                continue;
            }
        }
        closeFrom(index);
        int descriptor = ::openat(parent, name.c_str(), kFolderFlags);
        if (descriptor < 0) {
            change = meansReplaced(errno) ? TreeChange{TreeChange::Status::changed}
                                          : TreeChange{TreeChange::Status::failed, errno};
            return -1;
        }
        struct stat status {};
        ::fstat(descriptor, &status);
        if (identityOf(status) != walked->second) {
            ::close(descriptor);
            change = {TreeChange::Status::changed};
            return -1;
        }
        chain_.push_back({name, walked->second, descriptor});
    }
    closeFrom(rootIndex_ + 1 + parts.size());
    verifiedFolder_ = std::string(folder);
    return chain_.back().descriptor;
}

namespace {

std::string lastComponent(const std::string& relative) {
    std::size_t slash = relative.rfind('/');
    return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

}  // namespace

TreeChange AnchoredTree::removeFile(const TreeItem& item) { return removeEntry(item, false); }

TreeChange AnchoredTree::removeFolder(const TreeItem& item) { return removeEntry(item, true); }

TreeChange AnchoredTree::removeEntry(const TreeItem& item, bool isFolder) {
    TreeChange change{TreeChange::Status::done};
    const int parent = parentDescriptor(item.relative, change);
    if (parent < 0) return change;
    const std::string name = lastComponent(item.relative);
    struct stat status {};
    if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return {TreeChange::Status::failed, errno};
    if (S_ISDIR(status.st_mode) != isFolder || identityOf(status) != item.identity) return {TreeChange::Status::changed};
    if (::unlinkat(parent, name.c_str(), isFolder ? AT_REMOVEDIR : 0) != 0) return {TreeChange::Status::failed, errno};
    return change;
}

FolderListing AnchoredTree::listFolder(const TreeItem& item, int& error) {
    TreeChange change{TreeChange::Status::done};
    const int parent = parentDescriptor(item.relative, change);
    if (parent < 0) {
        error = change.error;
        return change.status == TreeChange::Status::changed ? FolderListing::changed : FolderListing::failed;
    }
    const std::string name = lastComponent(item.relative);
    int descriptor = ::openat(parent, name.c_str(), kFolderFlags);
    if (descriptor < 0) {
        error = errno;
        return meansReplaced(error) ? FolderListing::changed : FolderListing::failed;
    }
    struct stat status {};
    ::fstat(descriptor, &status);
    if (identityOf(status) != item.identity) {
        ::close(descriptor);
        return FolderListing::changed;
    }
    DirectoryStream stream = streamFor(descriptor);
    if (!stream) {
        error = errno;
        return FolderListing::failed;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream.get());
        if (entry == nullptr) {
            if (errno == 0) return FolderListing::empty;
            error = errno;
            return FolderListing::failed;
        }
        if (!isDotOrDotDot(entry->d_name)) return FolderListing::notEmpty;
    }
}

TreeChange AnchoredTree::removeRoot() {
    // The home folder itself is never removed through a tree.
    if (rootIndex_ == 0) return {TreeChange::Status::failed, EBUSY};
    TreeChange change{TreeChange::Status::done};
    if (!verifyAnchor(change)) return change;
    closeFrom(rootIndex_ + 1);
    if (::unlinkat(chain_[rootIndex_ - 1].descriptor, chain_[rootIndex_].name.c_str(), AT_REMOVEDIR) != 0) {
        return {TreeChange::Status::failed, errno};
    }
    return change;
}

}  // namespace dustlark
