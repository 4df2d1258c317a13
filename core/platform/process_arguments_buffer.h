// The argument strings held in a macOS KERN_PROCARGS2 buffer, parsed as plain
// bytes so that the parsing can be checked on any system. Layout: argc as a
// 32-bit signed integer in machine byte order, the executable path ended by a
// NUL, one or more NUL bytes, then argc NUL-ended argument strings (argument 0
// first) followed by the environment, which is not read.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace dustlark {

// The argument strings in order, each decoded as UTF-8 with invalid sequences
// replaced; empty strings are kept. A buffer of 4 bytes or less, or argc of 0
// or less, gives none; a buffer that ends early gives the strings it holds
// (the last one running to the end of the buffer when its NUL is missing).
std::vector<std::string> parseProcessArgumentsBuffer(std::span<const unsigned char> buffer);

}  // namespace dustlark
