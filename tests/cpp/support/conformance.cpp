/*
 * Keeps the venue entries in a function-local static, so a registration during static
 * initialisation finds the vector already built.
 */
#include "support/conformance.hpp"

namespace olvane::testing {

namespace {

std::vector<VenueUnderTest>& table() {
    static std::vector<VenueUnderTest> entries;
    return entries;
}

}  // namespace

bool register_venue_under_test(VenueUnderTest venue) {
    table().push_back(std::move(venue));
    return true;
}

const std::vector<VenueUnderTest>& venues_under_test() { return table(); }

}  // namespace olvane::testing
