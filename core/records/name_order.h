// The order in which lists show names: case-insensitive and by the collation
// of the environment's locale (the root collation when the locale is POSIX,
// whose own table puts every capital letter before every small one). The
// scanner's rows and the diagnostic report's lists follow it.
#pragma once

#include <memory>
#include <string>

namespace dustlark {

class CaseInsensitiveNameOrder {
public:
    CaseInsensitiveNameOrder();
    ~CaseInsensitiveNameOrder();
    CaseInsensitiveNameOrder(const CaseInsensitiveNameOrder&) = delete;
    CaseInsensitiveNameOrder& operator=(const CaseInsensitiveNameOrder&) = delete;

    // True when `left` comes strictly before `right`: letter case ignored,
    // accents not. Without collation data, case-folded code-point order.
    bool before(const std::string& left, const std::string& right) const;

private:
    struct Collation;
    std::unique_ptr<Collation> collation_;
};

}  // namespace dustlark
