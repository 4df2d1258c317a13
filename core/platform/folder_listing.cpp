/*
 * Opens folders by descriptor and reads their listings in raw getdents64 blocks. A walk's root
 * comes from openWalkRoot, folders below from openFolderAt; readListing then fills the caller's
 * buffer, and the iterator steps through it in place by record length, copying no names.
 */
#include "core/platform/folder_listing.h"

#include "core/platform/descriptor_budget.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <thread>

namespace dustlark {

namespace {

// O_DIRECTORY makes the open fail on anything but a folder, so a pipe put in its place cannot
// block the walk; O_CLOEXEC keeps the descriptor out of programs started later.
constexpr int folderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

const dirent64& entryAt(const char* data, std::size_t offset) {
    return *reinterpret_cast<const dirent64*>(data + offset);
}

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

int openFolderAt(int parent, const char* name) {
    int descriptor;
    do {
        descriptor = ::openat(parent, name, folderOpenFlags);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

UniqueFileDescriptor openWalkRoot(const char* path) {
    const auto giveUpAt = DescriptorBudget::Clock::now() + DescriptorBudget::longestWait;
    for (auto pause = std::chrono::microseconds(100);;) {
        const int descriptor = openFolderAt(AT_FDCWD, path);
        if (descriptor >= 0 || (errno != EMFILE && errno != ENFILE)) return UniqueFileDescriptor(descriptor);
        // Checked after a failed attempt, so at least one open is tried, and one more follows the
        // last sleep.
        if (DescriptorBudget::Clock::now() >= giveUpAt) return UniqueFileDescriptor();
        const int error = errno;
        std::this_thread::sleep_for(pause);
        errno = error;
        // Doubles from 100 to 200, 400 and so on up to 25,600 microseconds, then stays at 50,000.
        pause = std::min(pause * 2, std::chrono::microseconds(50'000));
    }
}

ListingRead::Iterator::Iterator(const char* data, std::size_t length, std::size_t offset)
    : data_(data), length_(length), offset_(offset) {
    skipDotEntries();
}

ListedEntry ListingRead::Iterator::operator*() const {
    const dirent64& entry = entryAt(data_, offset_);
    return {entry.d_name, entry.d_type};
}

ListingRead::Iterator& ListingRead::Iterator::operator++() {
    offset_ += entryAt(data_, offset_).d_reclen;
    skipDotEntries();
    return *this;
}

// Runs at construction and after each step, so a read holding just "." and ".." iterates over
// nothing though its length() is above zero; the listing's end shows in length(), not in an empty
// range.
void ListingRead::Iterator::skipDotEntries() {
    while (offset_ < length_ && isDotOrDotDot(entryAt(data_, offset_).d_name)) {
        offset_ += entryAt(data_, offset_).d_reclen;
    }
}

std::optional<ListingRead> readListing(int folder, std::span<char> buffer) {
    for (;;) {
        const ssize_t length = ::getdents64(folder, buffer.data(), buffer.size());
        if (length >= 0) return ListingRead(buffer.data(), static_cast<std::size_t>(length));
        if (errno != EINTR) return std::nullopt;
    }
}

}  // namespace dustlark
