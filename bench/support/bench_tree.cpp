/*
 * Builds the disk content that the benchmarks measure and takes it down again. File sizes come
 * from a FileSizes object passed by reference, so the order of the building calls decides which
 * file gets which size. Folders are filled before they are dated, because adding an entry renews a
 * folder's modification time. A failed file write ends the process with 2, so that nothing is
 * timed on a half-built tree.
 */
#include "bench/support/bench_tree.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dustlark::bench {

namespace fs = std::filesystem;

fs::path makeScratchFolder(const char* prefix) {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X characters in place, so the
    // pattern has to be a writable string.
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    return fs::canonical(pattern);
}

std::string numbered(const char* prefix, int number) {
    std::string text(prefix);
    text += std::to_string(number);
    return text;
}

void writeFile(const fs::path& path, std::size_t size) {
    static const std::string fill(64 * 1024, 'x');
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) {
        std::perror(path.c_str());
        std::exit(2);
    }
    // A write may accept fewer bytes than asked, so the loop advances by what was taken. 150,000
    // bytes need at least three rounds (65,536 twice, then 18,928); size 0 leaves an empty file.
    for (std::size_t written = 0; written < size;) {
        const ssize_t count = ::write(file, fill.data(), std::min(fill.size(), size - written));
        if (count <= 0) std::exit(2);
        written += static_cast<std::size_t>(count);
    }
    ::close(file);
}

// One step of the sequence supplies both the choice of size class and the size itself, so the two
// are linked: with upTo64KiB, a state that leaves 1 modulo 8 gives 1, 9, 17 and so on up to 505.
// Changing the shifts, the seed or the number of calls changes every later size.
std::size_t FileSizes::next() {
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 7;
    seed_ ^= seed_ << 17;
    switch (spread_) {
        case Spread::upTo64KiB:
            switch (seed_ % 8) {
                case 0: return 0;
                case 1:
                case 2:
                case 3: return seed_ % 512;
                case 4:
                case 5: return seed_ % 8192;
                case 6: return seed_ % 16384;
                default: return seed_ % 65536;
            }
        case Spread::upTo16KiB:
            switch (seed_ % 8) {
                case 0: return 0;
                case 1:
                case 2:
                case 3:
                case 4: return seed_ % 512;
                case 5:
                case 6: return seed_ % 4096;
                default: return seed_ % 16384;
            }
        // The added 1 keeps the chosen one in sixteen from coming out empty when the state is a
        // multiple of 200.
        case Spread::mostlyEmpty: return seed_ % 16 == 0 ? 1 + seed_ % 200 : 0;
    }
    return 0;
}

void buildGroupedTree(const fs::path& root, int groups, FileSizes& sizes) {
    fs::create_directories(root);
    std::vector<fs::path> locations(foldersPerGroup);
    for (int group = 0; group < groups; ++group) {
        for (int folder = 0; folder < foldersPerGroup; ++folder) {
            fs::path& location = locations[static_cast<std::size_t>(folder)];
            // Folder 0 is the group itself, and folder n goes into folder (n - 1) / 4: 1 to 4 into
            // 0, 5 to 8 into 1, 199 into 49. The parent's number is always lower, so it has
            // already been created.
            location = folder == 0 ? root / numbered("group ", group)
                                   : locations[static_cast<std::size_t>((folder - 1) / 4)] / numbered("n", folder);
            fs::create_directory(location);
            for (int file = 0; file < filesPerFolder; ++file) {
                std::string name = numbered(file == 0 ? ".hidden" : "file", file);
                name += ".bin";
                writeFile(location / name, sizes.next());
            }
        }
    }
}

void syncFileSystem(const fs::path& location) {
    if (const int descriptor = ::open(location.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); descriptor >= 0) {
        ::syncfs(descriptor);
        ::close(descriptor);
    }
}

// Each level is reached relative to the descriptor of the one above, and that descriptor is closed
// once the next is open, so depth costs neither path length nor descriptors. `root` must not
// already hold a "d", since mkdirat fails on an existing name.
void buildFolderChain(const fs::path& root, int depth) {
    fs::create_directories(root);
    int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < depth; ++level) {
        // A failure in any step carries on as -1 to `next`, so the single check after the close
        // handles them all.
        const int file = folder < 0 ? -1 : ::openat(folder, "f", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool written = file >= 0 && ::write(file, "cache", 5) == 5;
        if (file >= 0) ::close(file);
        const int next = written && ::mkdirat(folder, "d", 0755) == 0
                             ? ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                             : -1;
        if (folder >= 0) ::close(folder);
        folder = next;
        if (folder < 0) {
            std::fprintf(stderr, "%s: could not build level %d of the chain\n", root.c_str(), level + 1);
            std::exit(2);
        }
    }
    if (folder >= 0) ::close(folder);
}

namespace {

// A nonzero return ends the walk, so removal stops at the first item that cannot be deleted.
int removeItem(const char* path, const struct stat*, int kind, FTW*) {
    return kind == FTW_DP ? ::rmdir(path) : ::unlink(path);
}

}  // namespace

// FTW_DEPTH delivers a folder after its contents, as rmdir needs it empty; FTW_PHYS reports links
// themselves, which are then unlinked. At most 64 descriptors are held during the walk.
void removeTree(const fs::path& root) { ::nftw(root.c_str(), removeItem, 64, FTW_DEPTH | FTW_PHYS); }

void setAge(const fs::path& path, std::chrono::hours age) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>((std::chrono::system_clock::now() - age).time_since_epoch());
    timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds.count());
    times[0].tv_nsec = 0;
    // Access and modification time get the same whole second.
    times[1] = times[0];
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void fillFolder(const fs::path& root, int count, int perFolder, FileSizes& sizes,
                std::optional<std::chrono::hours> oldAge) {
    // With 100 files per folder, index 1234 gives folder 12 in group 1, hence "f1/g12/entry1234".
    // The folder is created only at its first file, and the even indexes that are aged include
    // every hidden file, as those are multiples of ten.
    for (int index = 0; index < count; ++index) {
        const int folderNumber = index / perFolder;
        const fs::path folder = root / numbered("f", folderNumber / 10) / numbered("g", folderNumber);
        if (index % perFolder == 0) fs::create_directories(folder);
        const fs::path file = folder / numbered(index % 10 == 0 ? ".entry" : "entry", index);
        writeFile(file, sizes.next());
        if (oldAge && index % 2 == 0) setAge(file, *oldAge);
    }
}

std::string hexName(int number) {
    static const char digits[] = "0123456789abcdef";
    std::string name(16, '0');
    for (int position = 15; position >= 0 && number > 0; --position, number /= 16) {
        name[static_cast<std::size_t>(position)] = digits[number % 16];
    }
    // The first character is fixed, leaving fifteen for the digits, filled from the right: 100 is
    // 64 in hexadecimal and ends the name in "0064".
    name[0] = 'a';
    return name;
}

void buildNpxInstall(const fs::path& npxRoot, int number, int files, int perFolder, FileSizes& sizes, bool unused) {
    const fs::path install = npxRoot / hexName(number);
    fs::create_directories(install / "node_modules");
    writeFile(install / "package-lock.json", 2000);
    const int file = ::open((install / "package.json").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const std::string manifest = "{\"dependencies\":{\"" + numbered("tool-", number) + "\":\"1.0.0\"}}";
    if (file < 0 || ::write(file, manifest.data(), manifest.size()) < 0) std::exit(2);
    ::close(file);
    fillFolder(install / "node_modules", files, perFolder, sizes);
    if (unused) {
        // The empty entry stands for the install folder itself. Only these four items are dated;
        // the files inside node_modules keep their fresh times.
        for (const char* entry : {"package.json", "package-lock.json", "node_modules", ""}) {
            setAge(install / entry, std::chrono::hours(24 * 60));
        }
    }
}

}  // namespace dustlark::bench
