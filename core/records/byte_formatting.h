// The one way a byte count becomes text anywhere in Dustlark.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dustlark::ByteFormatting {

// Absent: "Size calculated during cleanup"; zero: "0 B"; anything else the
// file-style byte count: decimal units, "N bytes" below 1000, KB without a
// fraction, MB with at most one fraction digit, GB and larger with at most
// two, trailing zeros dropped, rounded to nearest, the sign kept.
std::string string(std::optional<std::int64_t> bytes);

}  // namespace dustlark::ByteFormatting
