/*
 * Accepts exactly sixteen characters, each a digit or a lowercase "a" to "f"; uppercase letters
 * and the empty name fail.
 */
#include "core/npx_package_rule.h"

namespace dustlark::NpxPackageRule {

bool isPackageName(std::string_view name) {
    static constexpr std::string_view nameCharacters = "0123456789abcdef";
    if (name.size() != 16) return false;
    for (char character : name) {
        if (nameCharacters.find(character) == std::string_view::npos) return false;
    }
    return true;
}

}  // namespace dustlark::NpxPackageRule
