// Generated trees for the benchmarks: scratch folders under $TMPDIR, files of
// reproducible pseudo-random sizes, nested folder groups, and their removal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace dustlark::bench {

// A fresh folder under $TMPDIR (else /tmp) named `prefix` and six random
// characters, canonical; the program exits with 2 when it cannot be made.
std::filesystem::path makeScratchFolder(const char* prefix);

// prefix followed by the number (built by appending: g++ 12 at -O3 warns
// wrongly about prepending to a temporary string).
std::string numbered(const char* prefix, int number);

// Writes a file of `size` bytes; the program exits with 2 when it cannot.
void writeFile(const std::filesystem::path& path, std::size_t size);

// File sizes from a fixed xorshift sequence: the same calls always give the
// same sizes.
class FileSizes {
public:
    enum class Spread {
        // Empty, a few bytes, up to 64 KiB.
        upTo64KiB,
        // Empty, a few bytes, up to four blocks.
        upTo16KiB,
        // One file in sixteen holds a few bytes, the rest are empty.
        mostlyEmpty,
    };

    explicit FileSizes(Spread spread) : spread_(spread) {}
    std::size_t next();

private:
    Spread spread_;
    std::uint64_t seed_ = 88172645463325252ull;
};

inline constexpr int foldersPerGroup = 200;  // the group folder itself and 199 below it
inline constexpr int filesPerFolder = 10;

// `groups` trees of 200 nested folders below `root` (made if missing), each
// folder holding up to four subfolders, four levels deep, and ten files, one
// in ten hidden. No hard links.
void buildGroupedTree(const std::filesystem::path& root, int groups, FileSizes& sizes);

// A chain of `depth` nested folders below `root` (made if missing), each
// named "d" and holding one small file. Built through folder descriptors, so
// the chain may run far past the longest path the system accepts.
void buildFolderChain(const std::filesystem::path& root, int depth);

// Dates the item at `path` (not what a link there points to) `age` back.
void setAge(const std::filesystem::path& path, std::chrono::hours age);

// `count` files below `root`, `perFolder` to a folder, the folders in
// groups of ten ("f<group>/g<folder>"), one file in ten hidden; every other
// file is dated `oldAge` back when given.
void fillFolder(const std::filesystem::path& root, int count, int perFolder, FileSizes& sizes,
                std::optional<std::chrono::hours> oldAge = std::nullopt);

// A sixteen-character hexadecimal folder name for `number`, as npx names
// its installs.
std::string hexName(int number);

// The npx install hexName(`number`) below `npxRoot`: a package.json naming one
// tool, a package-lock.json and `files` files in node_modules (`perFolder` to
// a folder); all of it dated 60 days back when `unused`.
void buildNpxInstall(const std::filesystem::path& npxRoot, int number, int files, int perFolder, FileSizes& sizes,
                     bool unused);

// Writes out what the file system holding `location` has pending, so that
// settling the allocation stays outside the timings.
void syncFileSystem(const std::filesystem::path& location);

// Removes `root` and everything below it, never following a link.
void removeTree(const std::filesystem::path& root);

}  // namespace dustlark::bench
