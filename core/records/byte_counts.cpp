/*
 * Does 64-bit arithmetic with the compiler's overflow checks, then caps the result or reports its
 * absence.
 */
#include "core/records/byte_counts.h"

namespace dustlark {

std::int64_t cappedSum(std::int64_t left, std::int64_t right) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(left, right, &sum)) {
        // A sum overflows only when both operands have the same sign, so the sign of `right` tells
        // the direction.
        return right > 0 ? largestByteCount : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

std::int64_t cappedDifference(std::int64_t left, std::int64_t right) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(left, right, &difference)) {
        // Subtracting a negative number can only overflow upwards, a positive one only downwards.
        return right < 0 ? largestByteCount : std::numeric_limits<std::int64_t>::min();
    }
    return difference;
}

std::optional<std::int64_t> byteProduct(unsigned long long count, unsigned long long unit) {
    unsigned long long product = 0;
    // The product may fit 64 unsigned bits and still be too large for the signed result.
    if (__builtin_mul_overflow(count, unit, &product) || product > static_cast<unsigned long long>(largestByteCount)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(product);
}

std::int64_t allocatedBytes(std::int64_t blocks) {
    if (blocks <= 0) return 0;
    return byteProduct(static_cast<unsigned long long>(blocks), 512).value_or(largestByteCount);
}

}  // namespace dustlark
