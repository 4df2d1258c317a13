/*
 * Reads a time with lstat, which does not follow a final symbolic link, and fits it into a Date.
 */
#include "core/developer_rules/developer_file_times.h"

#include <chrono>
#include <cstdint>
#include <sys/stat.h>

namespace dustlark::DeveloperFileTimes {

std::optional<Date> modified(const std::filesystem::path& item) {
    struct stat status {};
    if (::lstat(item.c_str(), &status) != 0) return std::nullopt;

    using Nanoseconds = std::chrono::nanoseconds;
    using Seconds = std::chrono::seconds;
    // A Date counts nanoseconds in 64 bits (about 292 years either side of
    // 1970); some file systems store times beyond that.
    constexpr auto largest = std::chrono::duration_cast<Seconds>(Date::duration::max()) - Seconds(1);
    constexpr auto smallest = std::chrono::duration_cast<Seconds>(Date::duration::min()) + Seconds(1);
    const Seconds seconds(static_cast<std::int64_t>(status.st_mtim.tv_sec));
    // Compared in whole seconds, before any conversion to nanoseconds could overflow. The
    // one-second margin leaves room for the fraction: the limit 9,223,372,035 plus 0.999999999
    // still fits, while 9,223,372,036 is already clamped.
    if (seconds > largest) return Date::max();
    if (seconds < smallest) return Date::min();
    const auto sinceEpoch = seconds + Nanoseconds(static_cast<std::int64_t>(status.st_mtim.tv_nsec));
    return Date(std::chrono::duration_cast<Date::duration>(sinceEpoch));
}

}  // namespace dustlark::DeveloperFileTimes
