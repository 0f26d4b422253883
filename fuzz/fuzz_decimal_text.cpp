// Decimal texts: whatever the plain reader accepts writes back to a text that
// reads to the identical value; the venue reader's failures are
// deserialization errors quoting the input, and no non-zero text reads as
// zero; the optional and quantity readers differ from it only as they say;
// the request writer's text reads back to the same value without exponent.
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
    // No text with a non-zero digit reads as zero.
    if (venue && venue.value().is_zero())
        FUZZ_CHECK(text.substr(0, text.find_first_of("eE")).find_first_of("123456789") == std::string_view::npos);
    // The optional reader differs only on a missing value, which is zero; any
    // other failure is the venue reader's, naming the field.
    const auto optional = olvane::kit::parse_optional_decimal(text, "f");
    if (venue) FUZZ_CHECK(optional.ok() && optional.value().identical(venue.value()));
    if (!venue) FUZZ_CHECK(optional ? optional.value().is_zero() : optional.error().text() == venue.error().text() + " in field `f`");
    // A quantity reads as the venue reader does, and never negative.
    const auto quantity = olvane::kit::parse_quantity(text, "f");
    FUZZ_CHECK(quantity.ok() == (venue.ok() && !venue.value().is_negative()));
    if (quantity) FUZZ_CHECK(quantity.value().identical(venue.value()));
    return 0;
}
