/*
 * One cursor moves forward through the bytes, past the count, the path and its padding, then takes
 * one string per turn.
 */
#include "core/platform/process_arguments_buffer.h"

#include "core/records/utf8_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace dustlark {

std::vector<std::string> parseProcessArgumentsBuffer(std::span<const unsigned char> buffer) {
    std::vector<std::string> arguments;
    if (buffer.size() <= sizeof(std::int32_t)) return arguments;

    std::int32_t argc = 0;
    std::memcpy(&argc, buffer.data(), sizeof argc);

    // Past the executable path and the NUL bytes that follow it.
    const auto end = buffer.end();
    auto position = std::find(buffer.begin() + sizeof(std::int32_t), end, 0);
    position = std::find_if(position, end, [](unsigned char byte) { return byte != 0; });

    // Both limits matter: argc stops the loop before the environment, and the end stops it when
    // argc claims more strings than are there. With argc 2, the bytes a, NUL, NUL, b, NUL give "a"
    // and an empty string.
    while (static_cast<std::int64_t>(arguments.size()) < argc && position < end) {
        auto stringEnd = std::find(position, end, 0);
        arguments.push_back(decodedUTF8(std::string_view(reinterpret_cast<const char*>(&*position),
                                                         static_cast<std::size_t>(stringEnd - position))));
        position = stringEnd == end ? end : stringEnd + 1;
    }
    return arguments;
}

}  // namespace dustlark
