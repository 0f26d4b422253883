// Venue number texts read as 64-bit floats, for the few figures a venue sends
// as floating point (candle prices and volumes).
#pragma once

#include <optional>
#include <string_view>

namespace olvane::kit {

// The whole text as a float: an optional '+' or '-', then decimal notation
// with an optional exponent, or "inf", "infinity" or "nan" in any letter case.
// No blanks, nothing trimmed. A magnitude beyond the double's range reads as
// infinity, one below it as zero (a finiteness check refuses the first).
// None when the text is no such number.
std::optional<double> parse_float_text(std::string_view text) noexcept;

// The reason of a refusal, as shown after a caller's prefix: "cannot parse
// float from empty string" or "invalid float literal".
std::string_view float_refusal(std::string_view text) noexcept;

}  // namespace olvane::kit
