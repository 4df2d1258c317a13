/*
 * Covers the record types and their text: byte counts formatted for people, the success rule of a
 * maintenance report, the random identifier of an entry, which actions count as using the cleanup
 * utility, and the status words for the log. Report and entry tests share one helper that varies
 * only the status.
 */
#include "core/records/models.h"

#include "core/records/byte_formatting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace dustlark {
namespace {

TEST(ByteFormattingTest, FormatsLikeTheFileStyleByteCount) {
    struct Case {
        std::optional<std::int64_t> bytes;
        const char* text;
    };
    // Units step by 1000, and precision grows with the unit: whole KB, one decimal for MB, two
    // from GB up, with trailing zeros dropped. Rounding comes before the final choice of unit, so
    // 999,999 gives 1 MB and not 1000 KB. The smallest 64-bit value is included because its
    // magnitude does not fit the signed type.
    const Case cases[] = {
        {std::nullopt, "Size calculated during cleanup"},
        {0, "0 B"},
        {1, "1 byte"},
        {-1, "-1 byte"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {12000, "12 KB"},
        {-12000, "-12 KB"},
        {999'499, "999 KB"},
        {999'999, "1 MB"},
        {1'234'567, "1.2 MB"},
        {1'000'000'000, "1 GB"},
        {1'500'000'000, "1.5 GB"},
        {1'234'567'890, "1.23 GB"},
        {1'005'000'000, "1.01 GB"},
        {2'000'000'000'000, "2 TB"},
        {std::numeric_limits<std::int64_t>::max(), "9.22 EB"},
        {std::numeric_limits<std::int64_t>::min(), "-9.22 EB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ByteFormatting::string(c.bytes), c.text) << (c.bytes ? std::to_string(*c.bytes) : "absent");
    }
}

MaintenanceEntry entryWithStatus(MaintenanceEntryStatus status) {
    return MaintenanceEntry("id", "Name", status, "message", 0, "~/x", "Nothing", std::nullopt, std::nullopt, {}, false,
                            false, {});
}

TEST(MaintenanceReportTest, SucceedsUnlessAnEntryFailedOrWasPartial) {
    const Date now = std::chrono::system_clock::now();
    // A report without entries succeeds. The extra parentheses keep the commas inside the braces
    // from splitting the macro's argument.
    EXPECT_TRUE((MaintenanceReport{now, now, false, {}, 0}.succeeded()));
    EXPECT_TRUE((MaintenanceReport{
        now,
        now,
        false,
        {entryWithStatus(MaintenanceEntryStatus::cleaned), entryWithStatus(MaintenanceEntryStatus::skipped),
         entryWithStatus(MaintenanceEntryStatus::planned)},
        0}
                     .succeeded()));
    // One bad entry is enough, even next to a cleaned one.
    for (auto bad : {MaintenanceEntryStatus::partial, MaintenanceEntryStatus::failed}) {
        EXPECT_FALSE((MaintenanceReport{
            now, now, false, {entryWithStatus(MaintenanceEntryStatus::cleaned), entryWithStatus(bad)}, 0}
                          .succeeded()));
    }
}

TEST(MaintenanceEntryTest, EveryConstructionHasAFreshVersionFourIdentifier) {
    const MaintenanceEntry first = entryWithStatus(MaintenanceEntryStatus::planned);
    const MaintenanceEntry second = entryWithStatus(MaintenanceEntryStatus::planned);
    EXPECT_NE(first.id, second.id);
    // The length is asserted, not just expected, because the next lines index into the string. In
    // the 8-4-4-4-12 layout, index 14 opens the third group and holds the version, and index 19
    // opens the fourth and holds the variant, here one of 8, 9, a or b in lower case.
    ASSERT_EQ(first.id.size(), 36u);
    EXPECT_EQ(first.id[14], '4');
    EXPECT_NE(std::string("89ab").find(first.id[19]), std::string::npos);
}

TEST(CleanupActionTest, OnlyToolCommandsUseTheCleanupUtility) {
    EXPECT_TRUE(
        CleanupAction::runCommand(CommandSpec{"/usr/bin/npm", {"cache", "clean", "--force"}}).usesCleanupUtility());
    EXPECT_FALSE(CleanupAction::removeDirectory("/h/Library/Caches/x").usesCleanupUtility());
    EXPECT_FALSE(CleanupAction::removeFilesOlderThan("/h/Library/Caches/Homebrew", 30).usesCleanupUtility());
    EXPECT_FALSE(CleanupAction::none().usesCleanupUtility());
}

TEST(StatusTextTest, UpperCasedFormsForTheLog) {
    EXPECT_EQ(upperCasedTextForm(MaintenanceEntryStatus::planned), "PLANNED");
    EXPECT_EQ(upperCasedTextForm(MaintenanceEntryStatus::failed), "FAILED");
    EXPECT_EQ(capitalizedName(AppFamily::codex), "Codex");
}

}  // namespace
}  // namespace dustlark
