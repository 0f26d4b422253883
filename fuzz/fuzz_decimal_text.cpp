// Decimal texts: whatever the plain reader accepts writes back to a text that
// reads to the identical value; the venue reader's failures are
// deserialization errors quoting the input; the request writer's text reads
// back to the same value without exponent.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/decimal.hpp"
#include "core/exchanges/kit/values.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto plain = olvane::Decimal::parse(text);
    if (plain) {
        const std::string written = plain.value().to_string();
        const auto again = olvane::Decimal::parse(written);
        FUZZ_CHECK(again.ok() && again.value().identical(plain.value()));
        const std::string request = olvane::kit::decimal_text(plain.value());
        FUZZ_CHECK(request.find_first_of("eE") == std::string::npos);
        FUZZ_CHECK(olvane::Decimal::parse(request).value() == plain.value());
    }
    const auto venue = olvane::kit::parse_decimal(text);
    if (!venue) {
        FUZZ_CHECK(venue.error().kind() == olvane::ExchangeError::Kind::Deserialization);
        FUZZ_CHECK(venue.error().text().rfind("invalid decimal \"", 0) == 0);
    } else if (plain) {
        FUZZ_CHECK(venue.value().identical(plain.value()));
    }
    const auto optional = olvane::kit::parse_optional_decimal(text);
    if (venue) FUZZ_CHECK(optional.identical(venue.value()));
    if (!venue) FUZZ_CHECK(optional.is_zero());
    return 0;
}
