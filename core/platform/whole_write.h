// Writing all of a text to a descriptor: write(2) may land only part of it
// (a signal, a pipe, a file system that fills up) and must then be called
// again for the rest; every writer of the programs goes through this one
// loop.
#pragma once

#include <cstddef>
#include <string_view>

namespace dustlark {

struct WholeWrite {
    std::size_t written = 0;  // the bytes that landed
    int error = 0;            // the errno of the write that failed, or 0 when all landed

    bool landed() const { return error == 0; }
};

// Writes every byte of `bytes`, going on after interruptions and partial
// writes, and stops at the first write that fails. A write that lands
// nothing without an error counts as EIO, so the loop always ends.
WholeWrite writeWhole(int descriptor, std::string_view bytes);

}  // namespace dustlark
