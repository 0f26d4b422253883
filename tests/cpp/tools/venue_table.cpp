// Prints the venue table (kit::venues_json) on one line, for what needs the
// list of venues and cannot read it from the loopback module: the Python tests
// of the built module (tests/python/venues.py), and scripts/fuzz_seeds.sh,
// which names its seed folders by it.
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
