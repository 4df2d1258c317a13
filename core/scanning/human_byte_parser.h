// Reads sizes such as "1.5 GB" out of the text that tools print. Units are
// decimal: 1 kB = 1000 bytes, up to 1 TB = 10^12 bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace dustlark::HumanByteParser {

// The byte count of the first size in `text` (a number, optional white space,
// then b, kb, mb, gb or tb in any letter case); absent when there is none or
// when it does not fit a signed 64-bit integer.
std::optional<std::int64_t> parse(std::string_view text);

// The byte count of the last size in `text`, read as `parse` reads it.
std::optional<std::int64_t> lastValue(std::string_view text);

}  // namespace dustlark::HumanByteParser
