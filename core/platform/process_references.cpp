/*
 * Gathers the spellings of one location, then tests each reference against them and stops at the
 * first hit; nothing is kept between calls.
 */
#include "core/platform/process_references.h"

#include "core/paths/path_forms.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace dustlark::ProcessReferences {

namespace {

std::vector<std::string> formsOf(const std::filesystem::path& url) {
    std::vector<std::string> forms;
    auto add = [&forms](std::string form) {
        if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(std::move(form));
    };
    add(literalPath(url));
    add(resolvedPath(url));
    // realpath gives null when the path cannot be resolved, for instance because it does not
    // exist; the other forms then stand alone. Its result is allocated with malloc, so it is
    // copied and freed here.
    if (char* real = ::realpath(url.c_str(), nullptr)) {
        add(real);
        std::free(real);
    }
    return forms;
}

}  // namespace

bool matches(const std::vector<std::string>& references, const std::filesystem::path& url) {
    if (references.empty()) return false;
    std::vector<std::string> forms = formsOf(url);
    std::vector<std::string> inside;
    inside.reserve(forms.size());
    for (const std::string& form : forms) inside.push_back(form + "/");
    for (const std::string& reference : references) {
        for (std::size_t index = 0; index < forms.size(); ++index) {
            // The added slash keeps /a/bc from matching /a/b, while --dir=/a/b/c matches because
            // the search may start anywhere.
            if (reference == forms[index] || reference.find(inside[index]) != std::string::npos) return true;
        }
    }
    return false;
}

}  // namespace dustlark::ProcessReferences
