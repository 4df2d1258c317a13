#include "tests/support/process_counts.h"

#include <dirent.h>
#include <thread>

namespace dustlark::testing {

namespace {

// The entries of a folder of /proc; 0 when it cannot be read.
std::size_t entriesOf(const char* folder) {
    DIR* listing = ::opendir(folder);
    if (listing == nullptr) return 0;
    std::size_t count = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(listing);
    return count;
}

}  // namespace

std::size_t runningThreads() {
    static const bool firstThreadMade = [] {
        std::thread([] {}).join();
        return true;
    }();
    return firstThreadMade ? entriesOf("/proc/self/task") : 0;
}

}  // namespace dustlark::testing
