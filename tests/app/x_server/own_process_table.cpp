// The process table of their own that the C++ tests give the programs under
// test (tests/support/own_process_table.h), for the tests written in Python:
// prints the launcher's words, one to a line (none where this system allows
// no namespace and no program it would matter for runs), or says why the
// programs under test cannot run here and exits 77.
#include "tests/support/own_process_table.h"

#include <iostream>
#include <string>

int main() {
    const dustlark::testing::OwnProcessTable& table = dustlark::testing::ownProcessTable();
    if (!table.unavailable.empty()) {
        std::cout << table.unavailable << '\n';
        return 77;
    }
    for (const std::string& word : table.launcher) std::cout << word << '\n';
    return 0;
}
