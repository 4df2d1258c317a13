/*
 * Checks that 64-bit byte arithmetic stops at the type's ends for sums and differences, gives no
 * value for a product above the largest count, and charges 512 bytes per allocated block.
 */
#include "core/records/byte_counts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace dustlark {
namespace {

constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t smallest = std::numeric_limits<std::int64_t>::min();

TEST(ByteCountsTest, SumsAndDifferencesStopAtTheEndsInsteadOfWrapping) {
    struct Case {
        std::int64_t left, right, sum, difference;
    };
    // Row 0 and smallest needs care: smallest has no positive counterpart, so the true difference
    // is largest + 1 and is capped. By contrast -1 - largest lands exactly on smallest.
    const Case cases[] = {
        {2, 3, 5, -1},
        {largest, 1, largest, largest - 1},
        {largest - 1, 5, largest, largest - 6},
        {smallest, -1, smallest, smallest + 1},
        {smallest, 1, smallest + 1, smallest},
        {0, smallest, smallest, largest},
        {-1, largest, largest - 1, smallest},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(testing::Message() << item.left << ", " << item.right);
        EXPECT_EQ(cappedSum(item.left, item.right), item.sum);
        EXPECT_EQ(cappedDifference(item.left, item.right), item.difference);
    }
}

TEST(ByteCountsTest, ProductsAndAllocatedBlocksStayWithinTheLargestCount) {
    EXPECT_EQ(byteProduct(3, 4096), 12'288);
    EXPECT_EQ(byteProduct(static_cast<unsigned long long>(largest), 1), largest);
    EXPECT_EQ(byteProduct(static_cast<unsigned long long>(largest) + 1, 1), std::nullopt);
    // 2^62 * 4 is 2^64, which wraps to 0 in unsigned arithmetic, so the overflow can't be detected
    // from the product alone.
    EXPECT_EQ(byteProduct(1ull << 62, 4), std::nullopt);

    EXPECT_EQ(allocatedBytes(8), 4096);
    EXPECT_EQ(allocatedBytes(0), 0);
    EXPECT_EQ(allocatedBytes(-8), 0);
    EXPECT_EQ(allocatedBytes(largest / 512), largest / 512 * 512);
    EXPECT_EQ(allocatedBytes(largest / 512 + 1), largest);
}

}  // namespace
}  // namespace dustlark
