// Bytes read from the kernel (paths, argument strings) are not promised to be
// UTF-8; this turns them into UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace dustlark {

// The bytes decoded as UTF-8, each invalid sequence replaced with U+FFFD.
// NUL bytes are kept.
std::string decodedUTF8(std::string_view bytes);

}  // namespace dustlark
