// Timing for the benchmarks: a steady clock, elapsed times and medians.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace dustlark::bench {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration duration);
double microseconds(Clock::duration duration);

// Milliseconds `work` took.
double timed(const std::function<void()>& work);

// Milliseconds that `ours` and then `reference` took, each run once: `ours`
// first in even rounds and second in odd ones, so that neither always meets
// a file system the other has just stirred.
struct PairedTimes {
    double ours;
    double reference;
};
PairedTimes timedInTurn(int round, const std::function<void()>& ours, const std::function<void()>& reference);

// The peak resident size (VmHWM) in KiB of the process `process` ("self"
// for this one, or a process number) so far, or -1.
long peakResidentKiB(const std::string& process = "self");

// The median of `values`; the mean of the middle two for an even count.
double median(std::vector<double> values);

}  // namespace dustlark::bench
