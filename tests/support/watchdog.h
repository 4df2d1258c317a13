// A generous bound on work that must end by itself, without a timed
// assertion: work that is still held up after the bound is freed (say, by
// ending the process that holds it up), so that the test ends and fails
// instead of hanging.
#pragma once

#include <chrono>
#include <functional>

namespace dustlark::testing {

// Runs `work` on the calling thread. Should it still run after `limit`,
// `rescue` is called on another thread to free what holds it up, and `work`
// is awaited to its end. True when `work` ended without the rescue.
bool endsWithin(std::chrono::seconds limit, const std::function<void()>& work, const std::function<void()>& rescue);

}  // namespace dustlark::testing
