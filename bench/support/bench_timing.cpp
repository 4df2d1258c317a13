/*
 * Measures work with a steady clock, converts durations to fractional milliseconds or
 * microseconds, reduces repeated runs to a median, and reads a process's peak memory from /proc.
 */
#include "bench/support/bench_timing.h"

#include <algorithm>
#include <cstdio>

namespace dustlark::bench {

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

double microseconds(Clock::duration duration) { return std::chrono::duration<double, std::micro>(duration).count(); }

double timed(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return milliseconds(Clock::now() - start);
}

PairedTimes timedInTurn(int round, const std::function<void()>& ours, const std::function<void()>& reference) {
    PairedTimes times{};
    if (round % 2 == 0) {
        times.ours = timed(ours);
        times.reference = timed(reference);
    } else {
        times.reference = timed(reference);
        times.ours = timed(ours);
    }
    return times;
}

// Taking the list by value lets the sort leave the caller's order alone. At least one value is
// required. For example, 3, 1, 10, 2 sorts to 1, 2, 3, 10 and gives 2.5.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

long peakResidentKiB(const std::string& process) {
    std::FILE* status = std::fopen(("/proc/" + process + "/status").c_str(), "r");
    if (status == nullptr) return -1;
    long peak = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        // A line that does not match leaves `peak` at -1, which is therefore also the answer when
        // no VmHWM line turns up.
        if (std::sscanf(line, "VmHWM: %ld kB", &peak) == 1) break;
    }
    std::fclose(status);
    return peak;
}

}  // namespace dustlark::bench
