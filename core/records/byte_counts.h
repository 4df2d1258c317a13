// Byte counts and tallies: 64-bit, and held at the largest (or smallest)
// value a count can take instead of wrapping around.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace dustlark {

inline constexpr std::int64_t largestByteCount = std::numeric_limits<std::int64_t>::max();

// left + right, held at the largest or smallest count instead of wrapping.
std::int64_t cappedSum(std::int64_t left, std::int64_t right);

// left − right, held at the largest or smallest count instead of wrapping.
std::int64_t cappedDifference(std::int64_t left, std::int64_t right);

// count × unit bytes; absent when that exceeds the largest byte count.
std::optional<std::int64_t> byteProduct(unsigned long long count, unsigned long long unit);

// The bytes a file takes on disk from its allocated 512-byte blocks (a
// status's st_blocks): none for none, the largest count beyond it.
std::int64_t allocatedBytes(std::int64_t blocks);

}  // namespace dustlark
