// Tests of failing removals need file permissions to hold, and the test
// machines may run the tests as the superuser.
#pragma once

#include <functional>

namespace dustlark::testing {

// Runs `work` on a thread that obeys file permissions even under the
// superuser: capabilities belong to each thread, so that thread alone gives
// up the ones that override permissions. False when it cannot (then `work`
// did not run).
bool runObeyingPermissions(const std::function<void()>& work);

}  // namespace dustlark::testing
