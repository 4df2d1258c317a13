// Texts are equal when they are canonically equivalent: "é" written as one
// code point and "e" followed by a combining acute accent are the same text.
// Comparing the canonical composed forms (Unicode normalisation form C) byte
// by byte gives that equality, and, because UTF-8 keeps the order of code
// points, an ordering by Unicode scalar values as well.
#pragma once

#include <string>
#include <string_view>

namespace dustlark {

// The text in normalisation form C. Byte sequences that are not valid UTF-8
// are kept as they are, so two different such sequences stay different.
std::string canonicalText(std::string_view text);

}  // namespace dustlark
