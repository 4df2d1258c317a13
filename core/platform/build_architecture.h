// The processor architecture this program was built for, as the diagnostic
// report names it.
#pragma once

#include <string_view>

namespace dustlark {

// "Intel (x86_64)" for an x86-64 build, "ARM (arm64)" for a 64-bit ARM
// build, "Other" for any other processor.
constexpr std::string_view buildArchitectureText() {
#if defined(__x86_64__) || defined(_M_X64)
    return "Intel (x86_64)";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "ARM (arm64)";
#else
    return "Other";
#endif
}

}  // namespace dustlark
