/*
 * Runs the argument parser over a table of raw byte blocks: an argc, the executable path, NUL
 * padding, then NUL-terminated strings. Each block's whole result is compared, so an extra string
 * fails as surely as a missing one. Truncated input is expected to give a shorter or empty list,
 * not an error.
 */
#include "core/platform/process_arguments_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace dustlark {
namespace {

// argc in machine byte order followed by `rest`.
std::vector<unsigned char> buffer(std::int32_t argc, const std::string& rest) {
    std::string bytes(sizeof argc, '\0');
    std::memcpy(bytes.data(), &argc, sizeof argc);
    bytes += rest;
    return {bytes.begin(), bytes.end()};
}

TEST(ProcessArgumentsBufferTest, ParsesTheArgumentsAfterTheExecutablePath) {
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        std::vector<std::string> arguments;
    };
    // The s suffix keeps embedded NULs, where a plain literal would end at the first one. With
    // argc 2, the result stops after node and /tmp/x/run.js, so HOME=/Users/a is left out.
    const Case cases[] = {
        {"nothing", {}, {}},
        {"only argc", buffer(2, ""), {}},
        {"path without its NUL", buffer(1, "/usr/bin/node"), {}},
        {"arguments, then the environment",
         buffer(2, "/usr/bin/node\0\0\0\0node\0/tmp/x/run.js\0HOME=/Users/a\0"s),
         {"node", "/tmp/x/run.js"}},
        {"fewer strings than argc", buffer(3, "/bin/tool\0tool\0-v\0"s), {"tool", "-v"}},
        {"empty strings kept", buffer(4, "/bin/tool\0tool\0\0--\0\0"s), {"tool", "", "--", ""}},
        {"last string without its NUL", buffer(2, "/bin/tool\0tool\0--cache=/x"s), {"tool", "--cache=/x"}},
        {"argc zero", buffer(0, "/bin/tool\0tool\0"s), {}},
        {"argc negative", buffer(-1, "/bin/tool\0tool\0"s), {}},
        {"invalid UTF-8 replaced", buffer(1, "/bin/tool\0caf\xe9\0"s), {"caf\uFFFD"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseProcessArgumentsBuffer(c.bytes), c.arguments) << c.what;
    }
}

}  // namespace
}  // namespace dustlark
