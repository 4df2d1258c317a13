// Bytes read from the kernel (paths, argument strings) are not promised to be
// UTF-8; this turns them into UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace dustlark {

// The bytes decoded as UTF-8, each invalid sequence replaced with U+FFFD.
// NUL bytes are kept.
std::string decodedUTF8(std::string_view bytes);

// The bytes as one line of valid UTF-8 that still tells every byte: a
// backslash is written as "\\", a line feed, carriage return and tab as
// "\n", "\r" and "\t", and every other byte of a control character (U+0000
// to U+001F, U+007F, U+0080 to U+009F) and every byte that is not part of a
// valid UTF-8 sequence as "\x" and two upper-case hexadecimal digits. All
// other characters stay as they are.
std::string escapedSingleLine(std::string_view bytes);

// The same line for showing a path or name on screen, where the characters
// that reorder text (the bidirectional controls: U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069) are written as "\u" and four
// upper-case hexadecimal digits, so that "abc\u202Etxt.exe" cannot pass for
// "abcexe.txt".
std::string escapedDisplayLine(std::string_view bytes);

}  // namespace dustlark
