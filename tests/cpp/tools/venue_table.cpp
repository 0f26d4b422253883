// Prints the venue table (kit::venues_json) on one line, for the scripts that
// need the list of venues and cannot load the module: scripts/fuzz_seeds.sh
// names its seed folders by it.
#include <iostream>
#include <optional>
#include <string>

#include "core/exchanges/registry.hpp"

int main() {
    const std::optional<std::string> text = olvane::kit::venues_json();
    if (!text) {
        std::cerr << "venue_table: the venue table holds a text that is not UTF-8\n";
        return 1;
    }
    std::cout << *text << '\n';
    return std::cout.good() ? 0 : 1;
}
