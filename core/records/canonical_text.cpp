/*
 * Composes text through ICU's shared NFC normaliser, and returns the input unchanged whenever ICU
 * is not needed or cannot do it.
 */
#include "core/records/canonical_text.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>

#include <algorithm>
#include <limits>

namespace dustlark {

std::string canonicalText(std::string_view text) {
    // Plain ASCII is already composed; most identifiers and paths are.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(text);
    // ICU takes lengths as int32_t, so a longer text would be cut or turn negative in the casts
    // below.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) return std::string(text);

    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || nfc == nullptr) return std::string(text);

    std::string composed;
    icu::StringByteSink<std::string> sink(&composed, static_cast<int32_t>(text.size()));
    nfc->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr, status);
    // The original is returned because `composed` may hold only part of the text after a failure.
    if (U_FAILURE(status)) return std::string(text);
    return composed;
}

}  // namespace dustlark
