/*
 * Decides which of two UTF-8 names comes first, using an ICU collator picked once at construction
 * from the default locale, with the root collation as fallback. Each comparison asks that collator
 * first and falls back to plain case-folded text when there is no collator, a name is too long for
 * it, or the comparison fails.
 */
#include "core/records/name_order.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include <climits>
#include <string_view>

namespace dustlark {

namespace {

std::unique_ptr<icu::Collator> makeCollator(const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) return nullptr;
    // Secondary strength weighs base letters and accents but not case: "abc" and "ABC" tie, so
    // before() is false both ways, while "e" and "é" still differ.
    collator->setStrength(icu::Collator::SECONDARY);
    return collator;
}

icu::UnicodeString folded(const std::string& text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    unicode.foldCase();
    return unicode;
}

}  // namespace

struct CaseInsensitiveNameOrder::Collation {
    std::unique_ptr<icu::Collator> collator;
};

CaseInsensitiveNameOrder::CaseInsensitiveNameOrder() : collation_(std::make_unique<Collation>()) {
    icu::Locale locale = icu::Locale::getDefault();
    if (locale.isBogus() || std::string_view(locale.getName()) == "en_US_POSIX" ||
        std::string_view(locale.getLanguage()).empty()) {
        locale = icu::Locale::getRoot();
    }
    collation_->collator = makeCollator(locale);
    // A second failure leaves the collator null, which before() accepts.
    if (!collation_->collator) collation_->collator = makeCollator(icu::Locale::getRoot());
}

CaseInsensitiveNameOrder::~CaseInsensitiveNameOrder() = default;

bool CaseInsensitiveNameOrder::before(const std::string& left, const std::string& right) const {
    const icu::Collator* collator = collation_->collator.get();
    // ICU takes 32-bit lengths, so a longer name must not reach the casts below.
    if (collator && left.size() <= INT32_MAX && right.size() <= INT32_MAX) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult result =
            collator->compareUTF8(icu::StringPiece(left.data(), static_cast<int32_t>(left.size())),
                                  icu::StringPiece(right.data(), static_cast<int32_t>(right.size())), status);
        if (U_SUCCESS(status)) return result == UCOL_LESS;
    }
    return folded(left) < folded(right);
}

}  // namespace dustlark
