#include "core/platform/parallel_folder_walk.h"

#include "core/platform/mount_boundary.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace dustlark {

namespace {

constexpr int folderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

constexpr unsigned mostWorkers = 8;

// Each walker keeps at most this many folder descriptors open; deeper trees
// close the outermost ones and reach them again through "..".
constexpr std::size_t openFolderBudget = 64;

// Folders handed over and not yet taken, per walker.
constexpr std::size_t handedOverPerWorker = 2;

// In an order, a subfolder's listing index carries this mark, so that the
// items of a folder come before everything inside its subfolders.
constexpr std::uint32_t subfolderMark = 0x8000'0000u;

std::atomic<unsigned> fixedWorkerCount{0};

// Walks started from other walks (the dry run plans several candidates at
// once) share this many extra threads in the whole process.
constexpr int mostHelpers = static_cast<int>(mostWorkers) - 1;
std::atomic<int> helpersRunning{0};

unsigned automaticWorkerCount() {
    if (const char* text = std::getenv("DUSTLARK_WALK_WORKERS")) {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && value >= 1 && value <= static_cast<long>(mostWorkers)) {
            return static_cast<unsigned>(value);
        }
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, mostWorkers);
}

void closeKeepingErrno(int descriptor) {
    const int saved = errno;
    ::close(descriptor);
    errno = saved;
}

// The folder descriptors that all walks of the process may hold together:
// the soft RLIMIT_NOFILE less a quarter (at least 32) left to the rest of the
// program. Every descriptor a walker holds, open frame or handed-over folder,
// takes one; a walker short of one closes its outermost open folder (to reach
// it again through "..") or, holding only the folder it lists, waits until
// another walker gives one back. No folder is passed over for want of one.
class DescriptorBudget {
public:
    // Reads the limit again; called as each walk starts.
    void refresh() {
        rlimit limit{};
        std::size_t total = 4096;
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            total = static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, 1u << 20));
        }
        const std::size_t reserve = std::max<std::size_t>(32, total / 4);
        const std::lock_guard lock(mutex_);
        // Two per walker at least, so that every walker can always go on.
        limit_ = std::max<std::size_t>(total > reserve ? total - reserve : 0, 2 * (mostWorkers + mostWorkers));
    }

    // Takes one when more than `keepFree` are free.
    bool tryTake(std::size_t keepFree = 0) {
        const std::lock_guard lock(mutex_);
        if (inUse_ + keepFree >= limit_) return false;
        ++inUse_;
        return true;
    }

    // Takes one, waiting for it when none is free.
    void take() {
        std::unique_lock lock(mutex_);
        returned_.wait(lock, [this] { return inUse_ < limit_; });
        ++inUse_;
    }

    // Takes one even beyond the limit: the root a caller opened.
    void takeAnyway() {
        const std::lock_guard lock(mutex_);
        ++inUse_;
    }

    void give() {
        {
            const std::lock_guard lock(mutex_);
            --inUse_;
        }
        returned_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable returned_;
    std::size_t limit_ = 0;
    std::size_t inUse_ = 0;
};

DescriptorBudget& descriptorBudget() {
    static DescriptorBudget budget;
    return budget;
}

// Closes a descriptor held within the budget.
void closeCounted(int descriptor) {
    closeKeepingErrno(descriptor);
    descriptorBudget().give();
}

// A walker hands a folder over only while this many descriptors stay free
// for the walkers already under way.
constexpr std::size_t freeForWalkers = 2 * (mostWorkers + mostWorkers);

// A folder whose entries several walkers visit: its descriptor goes back to
// the budget when the last of them lets go of it.
class SharedFolder {
public:
    explicit SharedFolder(int descriptor) : descriptor_(descriptor) {}
    ~SharedFolder() { closeCounted(descriptor_); }
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;

    int descriptor() const { return descriptor_; }

private:
    int descriptor_;
};

// A folder a walker handed over: open, with its path below the root and its
// place in the order. A batch of a large folder's entries instead holds the
// folder shared, the entries as getdents64 returned them, and the listing
// index of the first of them.
struct Task {
    int descriptor;
    std::string relative;
    std::vector<std::uint32_t> order;
    std::shared_ptr<SharedFolder> folder = nullptr;
    std::vector<char> entries = {};
    std::uint32_t firstIndex = 0;
};

// A listing read of at least this many bytes (about a thousand entries) may
// be handed to other walkers as a batch.
constexpr std::size_t smallestBatchBytes = 32 * 1024;

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// What the walkers of one run share: the folders handed over, and how many
// walkers are busy or waiting for one.
class SharedWalk {
public:
    SharedWalk(ParallelFolderWalk::Links linkHandling, ParallelFolderWalk::Mounts mountHandling,
               const std::vector<std::string>& roots, unsigned workerCount, const ParallelFolderWalk::Visit& visitor)
        : links(linkHandling), mounts(mountHandling), rootTexts(roots), workers(workerCount), visit(visitor) {}

    ~SharedWalk() {
        for (const Task& task : tasks_) {
            if (!task.folder) closeCounted(task.descriptor);
        }
    }

    // Walks the handed-over folders until none is left and no walker is
    // busy. `worker` is this walker's index.
    void work(unsigned worker);

    void start(int root) { tasks_.push_back(Task{root, {}, {}}); }

    // True when a walker waits, or another one could start, and fewer folders
    // are waiting than two per walker.
    bool wantsFolder() const {
        if (queued_.load(std::memory_order_relaxed) >= handedOverPerWorker * workers) return false;
        return waiting_.load(std::memory_order_relaxed) > 0 || started_.load(std::memory_order_relaxed) < workers;
    }

    // True when a batch of entries would find a walker: fewer batches and
    // folders wait than there are walkers.
    bool wantsBatch() const { return workers > 1 && queued_.load(std::memory_order_relaxed) < workers; }

    // Queues a folder for another walker; when none waits, starts one, if
    // the run and the process have a thread to spare.
    void handOver(Task task) {
        {
            const std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
            queued_.store(tasks_.size(), std::memory_order_relaxed);
            if (waiting_.load(std::memory_order_relaxed) == 0) startWalker();
        }
        changed_.notify_one();
    }

    // Waits for the walkers this run started.
    void joinWalkers() {
        for (std::thread& thread : threads_) thread.join();
    }

    const ParallelFolderWalk::Links links;
    const ParallelFolderWalk::Mounts mounts;
    const std::vector<std::string>& rootTexts;
    const unsigned workers;
    const ParallelFolderWalk::Visit& visit;

private:
    // Called with the lock held. Threads are started by the walk itself, so
    // each walker has the credentials of the thread that asked for the walk.
    void startWalker() {
        const unsigned index = started_.load(std::memory_order_relaxed);
        if (index >= workers) return;
        if (helpersRunning.fetch_add(1, std::memory_order_relaxed) >= mostHelpers) {
            helpersRunning.fetch_sub(1, std::memory_order_relaxed);
            return;
        }
        try {
            threads_.emplace_back([this, index] {
                work(index);
                helpersRunning.fetch_sub(1, std::memory_order_relaxed);
            });
            started_.store(index + 1, std::memory_order_relaxed);
        } catch (const std::system_error&) {
            // No thread to spare: the walkers there are take the folder.
            helpersRunning.fetch_sub(1, std::memory_order_relaxed);
            started_.store(workers, std::memory_order_relaxed);
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Task> tasks_;
    std::vector<std::thread> threads_;
    unsigned busy_ = 0;
    std::atomic<unsigned> waiting_{0};
    std::atomic<std::size_t> queued_{0};
    // Walkers started, the caller included.
    std::atomic<unsigned> started_{1};
};

// One walker's depth-first walk through the folders it takes.
class Walker {
public:
    using ItemKind = ParallelFolderWalk::ItemKind;
    using Descent = ParallelFolderWalk::Descent;

    Walker(SharedWalk& shared, unsigned worker) : shared_(shared), worker_(worker), paths_(shared.rootTexts) {
        for (std::string& path : paths_) {
            if (path == "/") path.clear();
            rootLengths_.push_back(path.size());
        }
    }

    ~Walker() { closeAll(); }
    Walker(const Walker&) = delete;
    Walker& operator=(const Walker&) = delete;

    void walk(Task task) {
        relative_ = std::move(task.relative);
        order_ = std::move(task.order);
        for (std::size_t index = 0; index < paths_.size(); ++index) {
            paths_[index].resize(rootLengths_[index]);
            paths_[index] += relative_;
        }
        frames_.push_back(Frame{task.descriptor, relative_.size(), order_.size()});
        if (task.folder) {
            frames_.back().shared = std::move(task.folder);
            std::uint32_t index = task.firstIndex;
            visitEntries(task.entries.data(), static_cast<ssize_t>(task.entries.size()), index);
        } else {
            list();
        }
        while (!frames_.empty()) {
            if (frames_.back().next < frames_.back().subfolders.size()) {
                if (shared_.wantsFolder()) handOverShallowest();
                if (frames_.back().next < frames_.back().subfolders.size() && descend()) list();
            } else if (!ascend()) {
                break;
            }
        }
        closeAll();
    }

private:
    struct Subfolder {
        std::string name;
        std::uint32_t index;
    };

    // One folder of the walk: its descriptor (closed while the walk is deep
    // below it), its identity for checking a reopened descriptor, the lengths
    // of its path and order, and the subfolders still to visit.
    struct Frame {
        int descriptor;
        std::size_t relativeLength;
        std::size_t orderLength;
        dev_t device = 0;
        ino_t inode = 0;
        std::vector<Subfolder> subfolders = {};
        std::size_t next = 0;
        // Set while other walkers visit batches of this folder's entries:
        // the descriptor is theirs too.
        std::shared_ptr<SharedFolder> shared = nullptr;
    };

    // Lets go of a frame's descriptor, giving it back to the budget unless
    // `giveBack` is false (the walker keeps its place for its next open).
    static void releaseDescriptor(Frame& frame, bool giveBack) {
        if (frame.shared) {
            frame.shared.reset();
            if (!giveBack) descriptorBudget().takeAnyway();
        } else if (giveBack) {
            closeCounted(frame.descriptor);
        } else {
            closeKeepingErrno(frame.descriptor);
        }
        frame.descriptor = -1;
    }

    int openSubfolder(int parent, const char* name) const {
        return shared_.mounts == ParallelFolderWalk::Mounts::crossed ? openFolderAt(parent, name)
                                                                     : openFolderOnSameMount(parent, name);
    }

    std::size_t openFrames() const { return frames_.size() - outermostOpen_; }

    // Opens `name` below `parent` (".." included) with a descriptor from the
    // budget. Short of one, the walker closes its outermost open folder
    // (never `parent`) or waits; a process out of descriptors (EMFILE,
    // ENFILE) is waited out the same way. -1 with errno set when the folder
    // cannot be opened for another reason.
    int openCounted(int parent, const char* name, bool subfolder) {
        bool held = descriptorBudget().tryTake();
        for (auto pause = std::chrono::microseconds(100);;) {
            if (!held) {
                if (canCloseOutermost(parent)) {
                    closeOutermostOpenFolder(false);
                } else {
                    descriptorBudget().take();
                }
                held = true;
            }
            const int descriptor = subfolder ? openSubfolder(parent, name) : openFolderAt(parent, name);
            if (descriptor >= 0) return descriptor;
            if (errno != EMFILE && errno != ENFILE) {
                descriptorBudget().give();
                return -1;
            }
            if (canCloseOutermost(parent)) {
                closeOutermostOpenFolder(true);
            } else {
                std::this_thread::sleep_for(pause);
                pause = std::min(pause * 2, std::chrono::microseconds(50'000));
            }
        }
    }

    // True when an open folder other than `parent` can be closed.
    bool canCloseOutermost(int parent) const {
        return outermostOpen_ < frames_.size() && frames_[outermostOpen_].descriptor != parent &&
               outermostOpen_ + 1 < frames_.size();
    }

    bool readStatus(int folder, const char* name, struct stat& status) const {
        if (shared_.mounts == ParallelFolderWalk::Mounts::crossed) {
            return ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) == 0;
        }
        bool isMountPoint = false;
        return readEntryStatus(folder, name, status, isMountPoint) && !isMountPoint;
    }

    void placeName(std::size_t relativeLength, const char* name) {
        relative_.resize(relativeLength);
        relative_ += '/';
        relative_ += name;
        for (std::size_t index = 0; index < paths_.size(); ++index) {
            std::string& path = paths_[index];
            path.resize(rootLengths_[index] + relativeLength);
            path += '/';
            path += name;
        }
    }

    void placeOrder(std::size_t orderLength, std::uint32_t index) {
        order_.resize(orderLength);
        order_.push_back(index);
    }

    // Gives a waiting walker the first unvisited subfolder of the shallowest
    // open folder that has one: the largest piece of work this walker holds.
    // The walker keeps its next subfolder, so that a chain of single folders
    // is not passed back and forth.
    void handOverShallowest() {
        for (std::size_t level = outermostOpen_; level < frames_.size(); ++level) {
            Frame& frame = frames_[level];
            const std::size_t pending = frame.subfolders.size() - frame.next;
            if (pending == 0 || (level + 1 == frames_.size() && pending < 2)) continue;
            // Handing over waits for nothing: without a spare descriptor the
            // walker keeps the folder.
            if (!descriptorBudget().tryTake(freeForWalkers)) return;
            const Subfolder subfolder = frame.subfolders[frame.next++];
            const int descriptor = openSubfolder(frame.descriptor, subfolder.name.c_str());
            if (descriptor < 0) {
                descriptorBudget().give();
                if (errno == EMFILE || errno == ENFILE) --frame.next;  // walked by this walker after all
                return;
            }
            Task task{descriptor, relative_.substr(0, frame.relativeLength), {}};
            task.relative += '/';
            task.relative += subfolder.name;
            task.order.assign(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(frame.orderLength));
            task.order.push_back(subfolderMark | subfolder.index);
            shared_.handOver(std::move(task));
            return;
        }
    }

    // Lists the top frame's folder. A large listing is shared: while other
    // walkers could take them, whole reads of it go to them as batches, and
    // the rest is visited here.
    void list() {
        Frame& frame = frames_.back();
        const int folder = frame.descriptor;
        std::vector<char>& buffer = listingBuffer();
        std::uint32_t index = 0;
        for (;;) {
            const ssize_t length = ::getdents64(folder, buffer.data(), buffer.size());
            if (length == 0) return;
            if (length < 0) {
                if (errno == EINTR) continue;
                return;  // the rest of an unreadable folder is passed over
            }
            if (static_cast<std::size_t>(length) >= smallestBatchBytes && shared_.wantsBatch()) {
                handOverBatch(frames_.back(), buffer.data(), length, index);
            } else {
                visitEntries(buffer.data(), length, index);
            }
        }
    }

    // Hands the entries read into `data` to another walker, advancing `index`
    // past them.
    void handOverBatch(Frame& frame, const char* data, ssize_t length, std::uint32_t& index) {
        if (!frame.shared) frame.shared = std::make_shared<SharedFolder>(frame.descriptor);
        Task task{frame.descriptor, relative_.substr(0, frame.relativeLength), {},
                  frame.shared,     std::vector<char>(data, data + length),    index};
        task.order.assign(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(frame.orderLength));
        for (ssize_t offset = 0; offset < length;) {
            const auto* entry = reinterpret_cast<const dirent64*>(data + offset);
            offset += entry->d_reclen;
            if (!isDotOrDotDot(entry->d_name) && index < ~subfolderMark) ++index;
        }
        shared_.handOver(std::move(task));
    }

    // Visits the entries read into `data` from the top frame's folder; the
    // first of them has the listing index `index`, which ends past the last.
    void visitEntries(const char* data, ssize_t length, std::uint32_t& index) {
        const std::size_t level = frames_.size() - 1;
        const int folder = frames_[level].descriptor;
        const std::size_t relativeLength = frames_[level].relativeLength;
        const std::size_t orderLength = frames_[level].orderLength;
        for (ssize_t offset = 0; offset < length;) {
            const auto* entry = reinterpret_cast<const dirent64*>(data + offset);
            offset += entry->d_reclen;
            const char* name = entry->d_name;
            if (isDotOrDotDot(name)) continue;
            const std::uint32_t position = index < ~subfolderMark ? index++ : index;
            struct stat status;
            ItemKind kind;
            switch (entry->d_type) {
                case DT_DIR: kind = ItemKind::directory; break;
                case DT_LNK:
                    if (shared_.links == ParallelFolderWalk::Links::passedOver) continue;
                    [[fallthrough]];
                case DT_REG:
                case DT_UNKNOWN:
                    if (!readStatus(folder, name, status)) continue;
                    if (S_ISREG(status.st_mode)) {
                        kind = ItemKind::regularFile;
                    } else if (S_ISDIR(status.st_mode)) {
                        kind = ItemKind::directory;
                    } else if (S_ISLNK(status.st_mode) && shared_.links == ParallelFolderWalk::Links::shown) {
                        kind = ItemKind::symbolicLink;
                    } else {
                        continue;
                    }
                    break;
                default: continue;
            }
            placeName(relativeLength, name);
            placeOrder(orderLength, position);
            if (kind == ItemKind::directory) {
                const ParallelFolderWalk::Item item{kind, nullptr, paths_, order_};
                if (shared_.visit(worker_, item) == Descent::enter) {
                    frames_[level].subfolders.push_back(Subfolder{name, position});
                }
            } else {
                shared_.visit(worker_, ParallelFolderWalk::Item{kind, &status, paths_, order_});
            }
        }
    }

    // Opens the top frame's next subfolder as a new frame; false when it
    // cannot be opened (removed meanwhile, replaced by a link, not readable).
    bool descend() {
        Frame& parent = frames_.back();
        const Subfolder subfolder = parent.subfolders[parent.next++];
        const std::size_t parentLevel = frames_.size() - 1;
        const int child = openCounted(parent.descriptor, subfolder.name.c_str(), true);
        if (child < 0) return false;
        const Frame& opened = frames_[parentLevel];
        placeName(opened.relativeLength, subfolder.name.c_str());
        placeOrder(opened.orderLength, subfolderMark | subfolder.index);
        const std::size_t relativeLength = relative_.size();
        const std::size_t orderLength = order_.size();
        if (openFrames() >= openFolderBudget) closeOutermostOpenFolder(true);
        frames_.push_back(Frame{child, relativeLength, orderLength});
        return true;
    }

    // Closes the outermost open folder, giving its descriptor back to the
    // budget unless `giveBack` is false (the walker keeps it for its next open).
    void closeOutermostOpenFolder(bool giveBack) {
        Frame& frame = frames_[outermostOpen_];
        struct stat status;
        if (::fstat(frame.descriptor, &status) == 0) {
            frame.device = status.st_dev;
            frame.inode = status.st_ino;
        }
        releaseDescriptor(frame, giveBack);
        ++outermostOpen_;
    }

    // Leaves the innermost folder; false when the walk of this task must end.
    bool ascend() {
        Frame done = std::move(frames_.back());
        frames_.pop_back();
        const int finished = done.descriptor;
        bool reached = true;
        if (!frames_.empty() && frames_.back().descriptor < 0) {
            Frame& parent = frames_.back();
            // Every folder still open lies below the parent: the walker holds
            // only `finished`, and may wait for a descriptor.
            const int reopened = openCounted(finished, "..", false);
            struct stat status;
            if (reopened >= 0 && ::fstat(reopened, &status) == 0 && status.st_dev == parent.device &&
                status.st_ino == parent.inode) {
                parent.descriptor = reopened;
                --outermostOpen_;
            } else {
                if (reopened >= 0) closeCounted(reopened);
                reached = false;
            }
        }
        releaseDescriptor(done, true);
        if (!reached) {
            // Every frame still listed had its descriptor closed already.
            frames_.clear();
            outermostOpen_ = 0;
            return false;
        }
        return true;
    }

    void closeAll() {
        for (Frame& frame : frames_) {
            if (frame.descriptor >= 0) releaseDescriptor(frame, true);
        }
        frames_.clear();
        outermostOpen_ = 0;
    }

    // One listing buffer per thread, kept for the thread's life.
    static std::vector<char>& listingBuffer() {
        thread_local std::vector<char> buffer(64 * 1024);
        return buffer;
    }

    SharedWalk& shared_;
    unsigned worker_;
    std::vector<std::string> paths_;
    std::vector<std::size_t> rootLengths_;
    std::string relative_;
    std::vector<std::uint32_t> order_;
    std::vector<Frame> frames_;
    // Frames before this index have their descriptors closed; all from it on are open.
    std::size_t outermostOpen_ = 0;
};

void SharedWalk::work(unsigned worker) {
    Walker walker(*this, worker);
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!tasks_.empty()) {
            Task task = std::move(tasks_.front());
            tasks_.pop_front();
            queued_.store(tasks_.size(), std::memory_order_relaxed);
            ++busy_;
            lock.unlock();
            walker.walk(std::move(task));
            lock.lock();
            --busy_;
            if (busy_ == 0 && tasks_.empty()) changed_.notify_all();
            continue;
        }
        if (busy_ == 0) return;
        waiting_.fetch_add(1, std::memory_order_relaxed);
        changed_.wait(lock);
        waiting_.fetch_sub(1, std::memory_order_relaxed);
    }
}

}  // namespace

int openFolderAt(int parent, const char* name) {
    int descriptor;
    do {
        descriptor = ::openat(parent, name, folderOpenFlags);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

int openWalkRoot(const char* path) {
    for (auto pause = std::chrono::microseconds(100);;) {
        const int descriptor = openFolderAt(AT_FDCWD, path);
        if (descriptor >= 0 || (errno != EMFILE && errno != ENFILE)) return descriptor;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(50'000));
    }
}

namespace FolderWalkWorkers {

unsigned count() {
    const unsigned fixed = fixedWorkerCount.load(std::memory_order_relaxed);
    return fixed != 0 ? fixed : automaticWorkerCount();
}

void setCount(unsigned workers) {
    fixedWorkerCount.store(workers == 0 ? 0 : std::clamp(workers, 1u, mostWorkers), std::memory_order_relaxed);
}

}  // namespace FolderWalkWorkers

bool ParallelFolderWalk::orderBefore(const std::vector<std::uint32_t>& left, const std::vector<std::uint32_t>& right) {
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

ParallelFolderWalk::ParallelFolderWalk(Links links, std::vector<std::string> rootTexts, Mounts mounts, unsigned workers)
    : links_(links),
      mounts_(mounts),
      rootTexts_(std::move(rootTexts)),
      workers_(std::clamp(workers, 1u, mostWorkers)) {}

void ParallelFolderWalk::run(int root, const Visit& visit) const {
    descriptorBudget().refresh();
    // The root was opened by the caller before the walk could ask.
    descriptorBudget().takeAnyway();
    SharedWalk shared(links_, mounts_, rootTexts_, workers_, visit);
    shared.start(root);
    shared.work(0);
    shared.joinWalkers();
}

}  // namespace dustlark
