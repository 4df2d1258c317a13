// A throw-away home folder for tests: a fresh folder under the system's
// temporary folder, set as $HOME for the test's lifetime and removed after.
// The XDG base-folder variables of the test's environment lie outside it, so
// its folders take their usual places (".cache", ".config", …) unless a test
// sets them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace dustlark::testing {

class ScratchHome {
public:
    ScratchHome();
    ~ScratchHome();
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // Where `relative`, written as Dustlark names paths below the home folder
    // ("Library/Caches/pip", ".npm/_npx", …), lies in this home: placed by
    // PlatformFolders, as the code under test places it. Every builder below
    // goes through it.
    std::filesystem::path path(const std::filesystem::path& relative) const;

    // Creates the folder and its parents; returns its location.
    std::filesystem::path makeFolder(const std::filesystem::path& relative) const;
    // Creates the file (and its parents) holding `size` bytes; returns its location.
    std::filesystem::path makeFile(const std::filesystem::path& relative, std::size_t size = 0,
                                   const std::string& fill = "x") const;
    std::filesystem::path writeText(const std::filesystem::path& relative, const std::string& text) const;
    // Creates a symbolic link at `relative` pointing at `target` (taken as written).
    std::filesystem::path makeSymlink(const std::filesystem::path& relative, const std::filesystem::path& target) const;

private:
    std::filesystem::path root_;
    std::optional<std::string> previousHome_;
};

// Sets the item's own modification (and access) time, never following a link.
void setModificationTime(const std::filesystem::path& location, std::chrono::system_clock::time_point time);

// The bytes the item itself takes on disk (its blocks, a link not followed),
// or -1 when it cannot be read.
std::int64_t allocatedBytes(const std::filesystem::path& location);

// A file's contents, or "" when it cannot be read.
std::string readWholeFile(const std::filesystem::path& location);

}  // namespace dustlark::testing
