// A walk below one folder shared by a few threads: the measurements, the
// aged-file count and the cleanup previews read a tree this way. The caller's
// thread walks first; more walkers start (as threads of the caller's, with its
// credentials) only once there is a folder to hand them, within a limit for
// the whole process. The call returns when the whole tree has been seen and
// every walker has ended, so callers stay synchronous.
#pragma once

#include "core/platform/folder_items.h"
#include "core/platform/unique_file_descriptor.h"

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace dustlark {

namespace FolderWalkWorkers {

// How many threads walk one tree, the caller's included: the number set by
// setCount, else DUSTLARK_WALK_WORKERS from the environment (1 to 8), else
// the machine's cores, at most 8.
unsigned count();

// Fixes the number of walking threads (clamped to 1…8); 0 returns to the
// automatic choice. Meant for comparing one worker with several.
void setCount(unsigned workers);

}  // namespace FolderWalkWorkers

// Every folder is opened relative to its parent without following a link, so
// no walker ever leaves the tree through a symbolic link. Each walker goes
// depth first through the part of the tree it holds; when another walker
// stands idle, it hands over a folder it has not entered yet (the shallowest
// one it can), so one large tree is split across the walkers.
//
// Items are shown to the visitor as their folder is listed; a folder's
// subfolders are entered afterwards when the visitor asks for it. Sockets,
// pipes and devices are passed over unseen; symbolic links too unless the
// walk is asked to show them. Items that vanish or cannot be read are passed
// over, as is the rest of a folder that cannot be listed further. A walk asked
// to stay on its file system neither enters nor shows anything mounted below
// the walked folder.
//
// Each walker keeps at most 64 folder descriptors of its own open (a deeper
// walk closes the outermost ones and reaches them again through "..",
// checking device and inode; see FolderFrameStack); folders and batches of a
// large folder's listing handed over wait with one descriptor each, at most
// two per walker. All walks of the process together stay within one
// DescriptorBudget: a walker short of a descriptor closes its outermost
// folders sooner, or waits for one, and never passes a folder over for want
// of one. A walker that gets none in the time DescriptorBudget::longestWait
// allows, or cannot climb back to a folder it left, ends the whole walk with
// the error (`movedDuringWalk` when the folder ".." leads to is no longer the
// one it left): what it saw then is not the whole tree.
//
// A visitor that throws ends the walk too: every walker stops, and once all
// have, the exception goes on from run on the caller's thread.
//
// The visitor is called from several threads at once, each call with the
// index of the walker that makes it (0 … workers() − 1): state kept per walker
// index needs no lock. Whatever the number of walkers, an item's `order`
// places it where a depth-first walk in listing order would meet it, so
// results can be made independent of how the tree was split.
class ParallelFolderWalk {
public:
    enum class Links { passedOver, shown };
    enum class Mounts { crossed, stayedOn };

    // What run returns when part of the tree moved away during the walk, so
    // that a walker could not climb back to a folder it had left. No error
    // number has this value: a real one (ESTALE from a network file system
    // whose server lost a folder) keeps its own meaning.
    static constexpr int movedDuringWalk = -1;

    struct Item {
        // Never `other`: sockets, pipes and devices are passed over.
        ItemKind kind;
        // The item's own status, read without following a link; null for a
        // folder (its listing type suffices).
        const struct stat* status;
        // The item's path below each of the walk's root texts, in their order.
        const std::vector<std::string>& paths;
        // The item's place in depth-first listing order: compare with
        // orderBefore.
        const std::vector<std::uint32_t>& order;
    };

    // True when the item at `left` comes before the one at `right` in
    // depth-first listing order (a folder's own items before those of its
    // subfolders).
    static bool orderBefore(const std::vector<std::uint32_t>& left, const std::vector<std::uint32_t>& right);

    using Visit = std::function<Descent(unsigned worker, const Item& item)>;

    // `rootTexts` are the spellings of the walked folder that each item's
    // relative path extends ("/" counts as the empty text); none when the
    // visitor needs no paths.
    explicit ParallelFolderWalk(Links links = Links::passedOver, std::vector<std::string> rootTexts = {},
                                Mounts mounts = Mounts::crossed, unsigned workers = FolderWalkWorkers::count());

    unsigned workers() const { return workers_; }

    // Walks the open folder `root`, closes it, and returns once every walker
    // has finished: 0 when the whole tree was walked, else the error that
    // ended the walk early (EMFILE or ENFILE without descriptors, the error of
    // a folder that could not be reached again, `movedDuringWalk`); EBADF at
    // once, with nothing visited, when `root` is not open. `visit`
    // answers whether a folder is entered; its answer for other items is
    // ignored.
    [[nodiscard]] int run(UniqueFileDescriptor root, const Visit& visit) const;

private:
    Links links_;
    Mounts mounts_;
    std::vector<std::string> rootTexts_;
    unsigned workers_;
};

}  // namespace dustlark
