#include "core/platform/parallel_folder_walk.h"

#include "core/platform/descriptor_budget.h"
#include "core/platform/folder_frame_stack.h"
#include "core/platform/folder_listing.h"
#include "core/platform/mount_boundary.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace dustlark {

namespace {

constexpr unsigned mostWorkers = 8;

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

// A walker hands work over only while this many descriptors stay free for
// the walkers already under way.
constexpr std::size_t freeForWalkers = 2 * (mostWorkers + mostWorkers);

// Work a walker hands over: a folder, open, with its path below the root and
// its place in the order. A batch of a large folder's entries carries the
// entries as getdents64 returned them and the listing index of the first of
// them, with a descriptor of that folder of its own.
struct Task {
    BudgetedDescriptor folder;
    std::string relative;
    std::vector<std::uint32_t> order;
    std::vector<char> entries = {};
    std::uint32_t firstIndex = 0;
};

// A listing read of at least this many bytes (about a thousand entries) may
// be handed to other walkers as a batch.
constexpr std::size_t smallestBatchBytes = 32 * 1024;

// What the walkers of one run share: the work handed over, and how many
// walkers are busy or waiting for some.
class SharedWalk {
public:
    SharedWalk(ParallelFolderWalk::Links linkHandling, ParallelFolderWalk::Mounts mountHandling,
               const std::vector<std::string>& roots, unsigned workerCount, const ParallelFolderWalk::Visit& visitor)
        : links(linkHandling), mounts(mountHandling), rootTexts(roots), workers(workerCount), visit(visitor) {}

    // Walks the work handed over until none is left and no walker is busy.
    // `worker` is this walker's index.
    void work(unsigned worker);

    void start(BudgetedDescriptor root) { tasks_.push_back(Task{std::move(root), {}, {}}); }

    // True when a walker waits, or another one could start, and fewer folders
    // are waiting than two per walker.
    bool wantsFolder() const {
        if (queued_.load(std::memory_order_relaxed) >= handedOverPerWorker * workers) return false;
        return waiting_.load(std::memory_order_relaxed) > 0 || started_.load(std::memory_order_relaxed) < workers;
    }

    // True when a batch of entries would find a walker: fewer batches and
    // folders wait than there are walkers.
    bool wantsBatch() const { return workers > 1 && queued_.load(std::memory_order_relaxed) < workers; }

    // Queues work for another walker; when none waits, starts one, if the run
    // and the process have a thread to spare.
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

    // Ends the walk with `error`: every walker stops, and work not yet taken
    // is dropped. The first error is the one told.
    void fail(int error) {
        int none = 0;
        failure_.compare_exchange_strong(none, error, std::memory_order_relaxed);
        stopped_.store(true, std::memory_order_relaxed);
    }
    // Ends the walk with the exception being handled.
    void failWithCurrentException() {
        {
            const std::lock_guard lock(mutex_);
            if (!thrown_) thrown_ = std::current_exception();
        }
        stopped_.store(true, std::memory_order_relaxed);
    }
    bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

    // After the walkers have ended: the exception a visitor threw goes on;
    // otherwise the error that ended the walk, or 0.
    int outcome() const {
        if (thrown_) std::rethrow_exception(thrown_);
        return failure_.load(std::memory_order_relaxed);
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
                try {
                    work(index);
                } catch (...) {
                    failWithCurrentException();
                }
                helpersRunning.fetch_sub(1, std::memory_order_relaxed);
            });
            started_.store(index + 1, std::memory_order_relaxed);
        } catch (const std::system_error&) {
            // No thread to spare: the walkers there are take the work.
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
    std::atomic<bool> stopped_{false};
    std::atomic<int> failure_{0};
    std::exception_ptr thrown_;
};

// One walker's depth-first walk through the work it takes.
class Walker {
public:
    Walker(SharedWalk& shared, unsigned worker) : shared_(shared), worker_(worker), paths_(shared.rootTexts) {
        for (std::string& path : paths_) {
            if (path == "/") path.clear();
            rootLengths_.push_back(path.size());
        }
    }

    Walker(const Walker&) = delete;
    Walker& operator=(const Walker&) = delete;

    void walk(Task task) {
        relative_ = std::move(task.relative);
        order_ = std::move(task.order);
        for (std::size_t index = 0; index < paths_.size(); ++index) {
            paths_[index].resize(rootLengths_[index]);
            paths_[index] += relative_;
        }
        Frame first;
        first.descriptor = std::move(task.folder);
        first.relativeLength = relative_.size();
        first.orderLength = order_.size();
        frames_.push(std::move(first));
        if (!task.entries.empty()) {
            std::uint32_t index = task.firstIndex;
            visitEntries(ListingRead(task.entries.data(), task.entries.size()), index);
        } else {
            list();
        }
        while (!frames_.empty() && !shared_.stopped()) {
            if (frames_.top().next < frames_.top().subfolders.size()) {
                if (shared_.wantsFolder()) handOverShallowest();
                if (frames_.top().next < frames_.top().subfolders.size()) descend();
            } else if (int error = 0; !frames_.leaveTop(error)) {
                // What was still to be seen above cannot be reached from here.
                shared_.fail(error != 0 ? error : ParallelFolderWalk::movedDuringWalk);
                break;
            }
        }
        frames_.clear();
    }

    // Lets go of the folders of a walk a visitor's exception cut short.
    void abandon() { frames_.clear(); }

private:
    struct Subfolder {
        std::string name;
        std::uint32_t index;
    };

    // One folder of the walk: besides what every frame holds, the length of
    // its order and the subfolders still to visit.
    struct Frame : FolderFrame {
        std::size_t orderLength = 0;
        std::vector<Subfolder> subfolders = {};
        std::size_t next = 0;
    };

    int openSubfolder(int parent, const char* name) const {
        return shared_.mounts == ParallelFolderWalk::Mounts::crossed ? openFolderAt(parent, name)
                                                                     : openFolderOnSameMount(parent, name);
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

    // The order of the frame's folder.
    std::vector<std::uint32_t> orderBelow(const Frame& frame) const {
        return {order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(frame.orderLength)};
    }

    // Gives a waiting walker the first unvisited subfolder of the shallowest
    // open folder that has one: the largest piece of work this walker holds.
    // The walker keeps its next subfolder, so that a chain of single folders
    // is not passed back and forth.
    void handOverShallowest() {
        for (std::size_t level = frames_.outermostOpen(); level < frames_.size(); ++level) {
            Frame& frame = frames_[level];
            const std::size_t pending = frame.subfolders.size() - frame.next;
            if (pending == 0 || (level + 1 == frames_.size() && pending < 2)) continue;
            const Subfolder subfolder = frame.subfolders[frame.next];
            // Handing over waits for nothing: without a spare descriptor the
            // walker keeps the folder; one that cannot be opened is passed
            // over, as entering it would.
            BudgetedDescriptor folder = openWithinBudget(
                freeForWalkers, [&] { return openSubfolder(frame.descriptor.get(), subfolder.name.c_str()); });
            if (!folder.isOpen()) {
                if (errno != EMFILE && errno != ENFILE) ++frame.next;
                return;
            }
            ++frame.next;
            Task task{std::move(folder), relative_.substr(0, frame.relativeLength), orderBelow(frame)};
            task.relative += '/';
            task.relative += subfolder.name;
            task.order.push_back(subfolderMark | subfolder.index);
            shared_.handOver(std::move(task));
            return;
        }
    }

    // Lists the top frame's folder. A large listing is shared: while other
    // walkers could take them, whole reads of it go to them as batches, and
    // the rest is visited here.
    void list() {
        std::vector<char>& buffer = listingBuffer();
        std::uint32_t index = 0;
        // The rest of an unreadable folder is passed over.
        while (const std::optional<ListingRead> read = readListing(frames_.top().descriptor.get(), buffer)) {
            if (read->length() == 0 || shared_.stopped()) return;
            if (read->length() < smallestBatchBytes || !shared_.wantsBatch() || !handOverBatch(*read, index)) {
                visitEntries(*read, index);
            }
        }
    }

    // Hands the entries of `read` to another walker, with a descriptor of
    // their folder of its own, advancing `index` past them. False when no
    // descriptor is to spare.
    bool handOverBatch(const ListingRead& read, std::uint32_t& index) {
        const Frame& frame = frames_.top();
        BudgetedDescriptor folder =
            openWithinBudget(freeForWalkers, [&] { return ::fcntl(frame.descriptor.get(), F_DUPFD_CLOEXEC, 0); });
        if (!folder.isOpen()) return false;
        Task task{std::move(folder), relative_.substr(0, frame.relativeLength), orderBelow(frame),
                  std::vector<char>(read.data(), read.data() + read.length()), index};
        for ([[maybe_unused]] const ListedEntry entry : read) {
            if (index < ~subfolderMark) ++index;
        }
        shared_.handOver(std::move(task));
        return true;
    }

    // Visits the entries of `read` from the top frame's folder; the first of
    // them has the listing index `index`, which ends past the last.
    void visitEntries(const ListingRead& read, std::uint32_t& index) {
        Frame& frame = frames_.top();
        const int folder = frame.descriptor.get();
        for (const ListedEntry entry : read) {
            const char* name = entry.name;
            const std::uint32_t position = index < ~subfolderMark ? index++ : index;
            struct stat status;
            ItemKind kind;
            switch (entry.type) {
                case DT_DIR: kind = ItemKind::directory; break;
                case DT_LNK:
                    if (shared_.links == ParallelFolderWalk::Links::passedOver) continue;
                    [[fallthrough]];
                case DT_REG:
                case DT_UNKNOWN:
                    if (!readStatus(folder, name, status)) continue;
                    kind = itemKindOf(status);
                    if (kind == ItemKind::other) continue;
                    if (kind == ItemKind::symbolicLink && shared_.links == ParallelFolderWalk::Links::passedOver) {
                        continue;
                    }
                    break;
                default: continue;
            }
            placeName(frame.relativeLength, name);
            placeOrder(frame.orderLength, position);
            if (kind == ItemKind::directory) {
                const ParallelFolderWalk::Item item{kind, nullptr, paths_, order_};
                if (shared_.visit(worker_, item) == Descent::enter) {
                    frame.subfolders.push_back(Subfolder{name, position});
                }
            } else {
                shared_.visit(worker_, ParallelFolderWalk::Item{kind, &status, paths_, order_});
            }
        }
    }

    // Enters the top frame's next subfolder and lists it; passes it over when
    // it cannot be opened (removed meanwhile, replaced by a link, not
    // readable), and ends the walk when no descriptor is to be had.
    void descend() {
        Frame& parent = frames_.top();
        const Subfolder subfolder = parent.subfolders[parent.next++];
        const std::size_t parentLevel = frames_.size() - 1;
        BudgetedDescriptor child =
            frames_.open(parent.descriptor.get(), subfolder.name.c_str(),
                         [this](int folder, const char* name) { return openSubfolder(folder, name); });
        if (!child.isOpen()) {
            if (errno == EMFILE || errno == ENFILE) shared_.fail(errno);
            return;
        }
        // Opening may have closed outer frames, never the parent.
        const Frame& opened = frames_[parentLevel];
        placeName(opened.relativeLength, subfolder.name.c_str());
        placeOrder(opened.orderLength, subfolderMark | subfolder.index);
        Frame frame;
        frame.descriptor = std::move(child);
        frame.relativeLength = relative_.size();
        frame.orderLength = order_.size();
        frames_.push(std::move(frame));
        list();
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
    FolderFrameStack<Frame> frames_;
};

void SharedWalk::work(unsigned worker) {
    Walker walker(*this, worker);
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!tasks_.empty()) {
            Task task = std::move(tasks_.front());
            tasks_.pop_front();
            queued_.store(tasks_.size(), std::memory_order_relaxed);
            if (stopped()) {
                // Dropped, giving its descriptor back.
                lock.unlock();
                task = Task{};
                lock.lock();
                if (busy_ == 0 && tasks_.empty()) changed_.notify_all();
                continue;
            }
            ++busy_;
            lock.unlock();
            try {
                walker.walk(std::move(task));
            } catch (...) {
                walker.abandon();
                failWithCurrentException();
            }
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

int ParallelFolderWalk::run(UniqueFileDescriptor root, const Visit& visit) const {
    if (!root.isOpen()) return EBADF;
    DescriptorBudget& budget = DescriptorBudget::ofProcess();
    // The root was opened by the caller before the walk could ask; the budget
    // then counts it among the shares held.
    budget.takeAnyway();
    BudgetedDescriptor budgetedRoot(root.release());
    budget.refresh();
    SharedWalk shared(links_, mounts_, rootTexts_, workers_, visit);
    shared.start(std::move(budgetedRoot));
    try {
        shared.work(0);
    } catch (...) {
        // Only this walker's own bookkeeping could throw here; the others
        // are stopped and waited for all the same.
        shared.failWithCurrentException();
    }
    shared.joinWalkers();
    return shared.outcome();
}

}  // namespace dustlark
