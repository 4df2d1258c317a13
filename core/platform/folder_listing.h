// Opening folders for a walk and reading their listings, all through folder
// descriptors and never through a symbolic link.
#pragma once

#include "core/platform/unique_file_descriptor.h"

#include <cstddef>
#include <iterator>
#include <optional>
#include <span>

namespace dustlark {

// Opens the folder `name` below the open folder `parent` (AT_FDCWD: the
// working folder) for listing, never through a symbolic link, trying again
// when a signal interrupts the call. -1 when it cannot be opened.
int openFolderAt(int parent, const char* name);

// Opens the folder at `path` as the root of a walk, as openFolderAt does,
// waiting while the process has no descriptor to spare (EMFILE, ENFILE), for
// DescriptorBudget::longestWait at most. Not open, with errno set, when it
// cannot be opened (EMFILE or ENFILE when no descriptor came in time).
UniqueFileDescriptor openWalkRoot(const char* path);

// One entry of a folder's listing: its name and its type as the listing
// tells it (DT_REG, DT_DIR, DT_LNK, … or DT_UNKNOWN).
struct ListedEntry {
    const char* name;
    unsigned char type;
};

// The entries of one read of a folder's listing, in the folder's order, "."
// and ".." left out. Refers to the bytes read; valid as long as they are.
class ListingRead {
public:
    ListingRead(const char* data, std::size_t length) : data_(data), length_(length) {}

    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = ListedEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = ListedEntry;

        Iterator() = default;
        Iterator(const char* data, std::size_t length, std::size_t offset);
        ListedEntry operator*() const;
        Iterator& operator++();
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const { return offset_ == other.offset_; }

    private:
        void skipDotEntries();

        const char* data_ = nullptr;
        std::size_t length_ = 0;
        std::size_t offset_ = 0;
    };

    Iterator begin() const { return {data_, length_, 0}; }
    Iterator end() const { return {data_, length_, length_}; }
    const char* data() const { return data_; }
    std::size_t length() const { return length_; }

private:
    const char* data_;
    std::size_t length_;
};

// Reads the next part of the open folder `folder`'s listing into `buffer`,
// trying again when a signal interrupts the read. An empty read at the end of
// the listing; absent, with errno set, when it cannot be read further.
std::optional<ListingRead> readListing(int folder, std::span<char> buffer);

}  // namespace dustlark
