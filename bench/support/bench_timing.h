// Timing for the benchmarks: a steady clock, elapsed times and medians.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

namespace dustlark::bench {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration duration);
double microseconds(Clock::duration duration);

// Milliseconds `work` took.
double timed(const std::function<void()>& work);

// The median of `values`; the mean of the middle two for an even count.
double median(std::vector<double> values);

}  // namespace dustlark::bench
