#include "core/system_facts.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace dustlark::SystemFacts {

namespace {

constexpr std::int64_t largestByteCount = std::numeric_limits<std::int64_t>::max();

std::optional<std::int64_t> byteProduct(unsigned long long count, unsigned long long unit) {
    unsigned long long product = 0;
    if (__builtin_mul_overflow(count, unit, &product) || product > static_cast<unsigned long long>(largestByteCount)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(product);
}

void addSaturating(std::int64_t& total, std::int64_t amount) {
    if (__builtin_add_overflow(total, amount, &total)) total = largestByteCount;
}

int closeKeepingErrno(int descriptor) {
    const int saved = errno;
    const int result = ::close(descriptor);
    errno = saved;
    return result;
}

// One folder of the walk: its descriptor (closed while the walk is deep
// below it, to keep few descriptors open), its identity for checking a
// reopened descriptor, and the subfolders still to visit.
struct Frame {
    explicit Frame(int folder) : descriptor(folder) {}

    int descriptor;
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<std::string> subfolders;
    std::size_t next = 0;
};

// The walk keeps at most this many folder descriptors open; deeper trees
// close the outermost ones and reach them again through "..".
constexpr std::size_t openFolderBudget = 64;

constexpr int folderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

class TreeMeasurement {
public:
    std::int64_t measure(int rootDescriptor) {
        frames_.push_back(Frame(rootDescriptor));
        list(frames_.back());
        while (!frames_.empty()) {
            Frame& top = frames_.back();
            if (top.next < top.subfolders.size()) {
                descend(top, top.subfolders[top.next++]);
            } else if (!ascend()) {
                break;
            }
        }
        for (Frame& frame : frames_) {
            if (frame.descriptor >= 0) closeKeepingErrno(frame.descriptor);
        }
        return total_;
    }

private:
    // Reads every entry of the frame's folder: regular files are counted at
    // once, subfolders remembered. Links and special files are passed over.
    void list(Frame& frame) {
        const int folder = frame.descriptor;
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
                switch (entry->d_type) {
                    case DT_DIR:
                        frame.subfolders.emplace_back(name);
                        break;
                    case DT_REG:
                    case DT_UNKNOWN:
                        inspect(frame, folder, name);
                        break;
                    default:
                        break;
                }
            }
        }
    }

    void inspect(Frame& frame, int folder, const char* name) {
        struct stat status;
        if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) return;
        if (S_ISREG(status.st_mode)) {
            if (status.st_blocks > 0) {
                const auto bytes = byteProduct(static_cast<unsigned long long>(status.st_blocks), 512);
                addSaturating(total_, bytes.value_or(largestByteCount));
            }
        } else if (S_ISDIR(status.st_mode)) {
            frame.subfolders.emplace_back(name);
        }
    }

    void descend(Frame& parent, const std::string& name) {
        int child;
        do {
            child = ::openat(parent.descriptor, name.c_str(), folderOpenFlags);
        } while (child < 0 && errno == EINTR);
        if (child < 0) return;  // removed meanwhile, replaced by a link, or not readable
        if (frames_.size() - outermostOpen_ >= openFolderBudget) closeOutermostOpenFolder();
        frames_.push_back(Frame(child));
        list(frames_.back());
    }

    void closeOutermostOpenFolder() {
        Frame& frame = frames_[outermostOpen_];
        struct stat status;
        if (::fstat(frame.descriptor, &status) == 0) {
            frame.device = status.st_dev;
            frame.inode = status.st_ino;
        }
        closeKeepingErrno(frame.descriptor);
        frame.descriptor = -1;
        ++outermostOpen_;
    }

    // Leaves the innermost folder. False when its parent had been closed and
    // cannot be reached again as the same folder (the tree was moved or
    // removed meanwhile); the measurement then ends with what it counted.
    bool ascend() {
        const int finished = frames_.back().descriptor;
        frames_.pop_back();
        bool reached = true;
        if (!frames_.empty() && frames_.back().descriptor < 0) {
            Frame& parent = frames_.back();
            int reopened;
            do {
                reopened = ::openat(finished, "..", folderOpenFlags);
            } while (reopened < 0 && errno == EINTR);
            struct stat status;
            if (reopened >= 0 && ::fstat(reopened, &status) == 0 && status.st_dev == parent.device &&
                status.st_ino == parent.inode) {
                parent.descriptor = reopened;
                --outermostOpen_;
            } else {
                if (reopened >= 0) closeKeepingErrno(reopened);
                reached = false;
            }
        }
        closeKeepingErrno(finished);
        if (!reached) {
            frames_.clear();  // every remaining frame is closed
            return false;
        }
        return true;
    }

    std::vector<Frame> frames_;
    // Frames before this index have their descriptors closed; all from it on are open.
    std::size_t outermostOpen_ = 0;
    std::vector<char> buffer_ = std::vector<char>(64 * 1024);
    std::int64_t total_ = 0;
};

}  // namespace

VolumeStats volumeStatsFromCapacities(std::optional<std::int64_t> availableCapacity,
                                      std::optional<std::int64_t> totalCapacity) {
    if (!totalCapacity || *totalCapacity < 1 || !availableCapacity) return {};
    VolumeStats stats;
    stats.free = *availableCapacity;
    std::int64_t used = 0;
    if (__builtin_sub_overflow(*totalCapacity, *availableCapacity, &used)) return stats;
    const double percent =
        std::trunc(static_cast<double>(used) / static_cast<double>(*totalCapacity) * 100.0);
    if (percent >= static_cast<double>(INT_MIN) && percent <= static_cast<double>(INT_MAX)) {
        stats.usedPercent = static_cast<int>(percent);
    }
    return stats;
}

VolumeStats volumeStats(const std::filesystem::path& location) {
    struct statvfs volume;
    int result;
    do {
        result = ::statvfs(location.c_str(), &volume);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return {};
    return volumeStatsFromCapacities(byteProduct(volume.f_bavail, volume.f_frsize),
                                     byteProduct(volume.f_blocks, volume.f_frsize));
}

std::int64_t directorySize(const std::filesystem::path& folder) {
    int root;
    do {
        root = ::open(folder.c_str(), folderOpenFlags);
    } while (root < 0 && errno == EINTR);
    if (root < 0) return 0;
    return TreeMeasurement().measure(root);
}

}  // namespace dustlark::SystemFacts
