// SystemScanner: construction, the scan with its fixed pass order, and the
// final sort.
#include "core/scanning/system_scanner.h"

#include "core/safety/app_activity.h"
#include "core/scanning/system_facts.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <system_error>
#include <utility>

namespace dustlark {
namespace fs = std::filesystem;

namespace {

// A case-insensitive name comparison: an ICU collator at secondary strength
// (letter case ignored, accents not). The POSIX locale's collation orders
// letters by code point, case included, so it gives way to the root one.
class NameComparison {
public:
    NameComparison() {
        icu::Locale locale = icu::Locale::getDefault();
        if (locale.isBogus() || std::string_view(locale.getName()) == "en_US_POSIX" ||
            std::string_view(locale.getLanguage()).empty()) {
            locale = icu::Locale::getRoot();
        }
        collator_ = makeCollator(locale);
        if (!collator_) collator_ = makeCollator(icu::Locale::getRoot());
    }

    // True when `left` comes strictly before `right`.
    bool before(const std::string& left, const std::string& right) const {
        if (collator_ && left.size() <= INT32_MAX && right.size() <= INT32_MAX) {
            UErrorCode status = U_ZERO_ERROR;
            const UCollationResult result =
                collator_->compareUTF8(icu::StringPiece(left.data(), static_cast<int32_t>(left.size())),
                                       icu::StringPiece(right.data(), static_cast<int32_t>(right.size())), status);
            if (U_SUCCESS(status)) return result == UCOL_LESS;
        }
        // Without collation data: case-folded code-point order.
        return folded(left) < folded(right);
    }

private:
    static std::unique_ptr<icu::Collator> makeCollator(const icu::Locale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !collator) return nullptr;
        collator->setStrength(icu::Collator::SECONDARY);
        return collator;
    }

    static icu::UnicodeString folded(const std::string& text) {
        icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
        unicode.foldCase();
        return unicode;
    }

    std::unique_ptr<icu::Collator> collator_;
};

}  // namespace

SystemScanner::SystemScanner(SafetyPolicy policy, std::shared_ptr<const RunningProcessProvider> processes,
                             std::function<Date()> now, std::shared_ptr<const RunningApplicationList> applications)
    : policy_(std::move(policy)),
      processes_(processes ? std::move(processes) : std::make_shared<ProcfsProcessProvider>()),
      now_(now ? std::move(now) : [] { return std::chrono::system_clock::now(); }),
      applications_(applications ? std::move(applications) : std::make_shared<ProcfsRunningApplicationList>()) {}

ScanSnapshot SystemScanner::scan() const {
    std::vector<CleanupCandidate> candidates;
    addKnownAppCaches(candidates);
    addAdobeCaches(candidates);
    addHomebrewCache(candidates);
    addPackageManagerCaches(candidates);
    addNpxPackages(candidates);
    addPlaywrightBrowsers(candidates);
    addDockerBuildCache(candidates);
    addUpdaterCaches(candidates);
    addProtectedLocations(candidates);

    const VolumeStats volume = SystemFacts::volumeStats(policy_.home());
    const Date date = std::chrono::system_clock::now();
    sortCandidates(candidates);
    return ScanSnapshot{date, std::move(candidates), volume.free, volume.usedPercent};
}

void SystemScanner::sortCandidates(std::vector<CleanupCandidate>& candidates) {
    const NameComparison names;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&names](const CleanupCandidate& left, const CleanupCandidate& right) {
                         if (left.safety != right.safety) return left.safety < right.safety;
                         return names.before(left.name, right.name);
                     });
}

bool SystemScanner::somethingExists(const fs::path& location) {
    std::error_code error;
    return fs::exists(location, error);
}

bool SystemScanner::isApplicationRunning(AppFamily family) const {
    return AppActivity::isRunning(family, *applications_);
}

}  // namespace dustlark
