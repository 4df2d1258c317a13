#include "core/scanning/human_byte_parser.h"

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <memory>
#include <string>

namespace dustlark::HumanByteParser {

namespace {

// A number with an optional decimal part, optional white space, then an
// optional k, m, g or t and the letter b. The expression follows ICU's rules,
// so white space includes the non-breaking spaces some tools print.
std::unique_ptr<icu::RegexPattern> compileSizePattern() {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
        icu::UnicodeString(u"([0-9]+(?:\\.[0-9]+)?)\\s*([kmgt]?b)"), UREGEX_CASE_INSENSITIVE, parseError, status));
    if (U_FAILURE(status)) return nullptr;
    return pattern;
}

// ICU texts are limited to 2^31 UTF-16 units; longer input has no size.
std::optional<icu::UnicodeString> unicodeText(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

std::optional<std::int64_t> byteCount(const std::string& number, icu::UnicodeString unit) {
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;

    const std::string lowered = utf8(unit.toLower(icu::Locale::getRoot()));
    double multiplier = 1;
    if (lowered == "kb") {
        multiplier = 1e3;
    } else if (lowered == "mb") {
        multiplier = 1e6;
    } else if (lowered == "gb") {
        multiplier = 1e9;
    } else if (lowered == "tb") {
        multiplier = 1e12;
    }

    const double product = value * multiplier;
    // 2^63 is the first value past the signed 64-bit range; -2^63 is inside it.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(product) || product >= limit || product < -limit) return std::nullopt;
    return static_cast<std::int64_t>(product);
}

// Runs `search(matcher, status)` with a matcher for sizes over `text`;
// absent when the expression or the text cannot be used.
template <typename Search>
std::optional<std::int64_t> searchSizes(std::string_view text, Search search) {
    const auto pattern = compileSizePattern();
    if (!pattern) return std::nullopt;
    const auto input = unicodeText(text);
    if (!input) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(*input, status));
    if (U_FAILURE(status)) return std::nullopt;
    return search(*matcher, status);
}

}  // namespace

std::optional<std::int64_t> parse(std::string_view text) {
    return searchSizes(text, [](icu::RegexMatcher& matcher, UErrorCode& status) -> std::optional<std::int64_t> {
        if (!matcher.find(status) || U_FAILURE(status)) return std::nullopt;
        const icu::UnicodeString number = matcher.group(1, status);
        const icu::UnicodeString unit = matcher.group(2, status);
        if (U_FAILURE(status)) return std::nullopt;
        return byteCount(utf8(number), unit);
    });
}

std::optional<std::int64_t> lastValue(std::string_view text) {
    return searchSizes(text, [](icu::RegexMatcher& matcher, UErrorCode& status) -> std::optional<std::int64_t> {
        std::optional<icu::UnicodeString> last;
        while (matcher.find(status) && U_SUCCESS(status)) last = matcher.group(status);
        if (U_FAILURE(status) || !last) return std::nullopt;
        return parse(utf8(*last));
    });
}

}  // namespace dustlark::HumanByteParser
