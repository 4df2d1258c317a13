#include "core/records/byte_formatting.h"

#include <array>
#include <string_view>

namespace dustlark::ByteFormatting {
namespace {

struct Unit {
    std::string_view name;
    std::uint64_t size;  // bytes in one unit
    int fractionDigits;  // at most this many digits after the point
};

constexpr std::array<Unit, 6> kUnits{{
    {"KB", 1'000ULL, 0},
    {"MB", 1'000'000ULL, 1},
    {"GB", 1'000'000'000ULL, 2},
    {"TB", 1'000'000'000'000ULL, 2},
    {"PB", 1'000'000'000'000'000ULL, 2},
    {"EB", 1'000'000'000'000'000'000ULL, 2},
}};

std::uint64_t powerOfTen(int exponent) {
    std::uint64_t result = 1;
    for (int i = 0; i < exponent; ++i) result *= 10;
    return result;
}

// The magnitude in one unit, rounded half up to the unit's fraction digits and
// scaled by 10^fractionDigits. Every unit size divides evenly by that power.
std::uint64_t scaledMagnitude(std::uint64_t magnitude, const Unit& unit) {
    const std::uint64_t step = unit.size / powerOfTen(unit.fractionDigits);
    return magnitude / step + (magnitude % step >= (step + 1) / 2 ? 1 : 0);
}

std::string formatScaled(std::uint64_t scaled, int fractionDigits) {
    const std::uint64_t divisor = powerOfTen(fractionDigits);
    std::string text = std::to_string(scaled / divisor);
    std::string fraction = fractionDigits > 0 ? std::to_string(scaled % divisor) : std::string();
    if (!fraction.empty()) {
        fraction.insert(0, static_cast<std::size_t>(fractionDigits) - fraction.size(), '0');
        while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
        if (!fraction.empty()) text += "." + fraction;
    }
    return text;
}

}  // namespace

std::string string(std::optional<std::int64_t> bytes) {
    if (!bytes) return "Size calculated during cleanup";
    if (*bytes == 0) return "0 B";

    const bool negative = *bytes < 0;
    // Two's complement: the magnitude of INT64_MIN still fits an unsigned value.
    const std::uint64_t magnitude =
        negative ? ~static_cast<std::uint64_t>(*bytes) + 1 : static_cast<std::uint64_t>(*bytes);
    const std::string sign = negative ? "-" : "";

    if (magnitude < kUnits.front().size) {
        return sign + std::to_string(magnitude) + (magnitude == 1 ? " byte" : " bytes");
    }

    std::size_t index = 0;
    while (index + 1 < kUnits.size() && magnitude >= kUnits[index + 1].size) ++index;
    std::uint64_t scaled = scaledMagnitude(magnitude, kUnits[index]);
    // Rounding may carry a value up to a whole next unit (999,999 bytes is 1 MB).
    if (index + 1 < kUnits.size() && scaled >= 1000 * powerOfTen(kUnits[index].fractionDigits)) {
        ++index;
        scaled = scaledMagnitude(magnitude, kUnits[index]);
    }
    return sign + formatScaled(scaled, kUnits[index].fractionDigits) + " " + std::string(kUnits[index].name);
}

}  // namespace dustlark::ByteFormatting
