// Decimals that a venue writes as JSON numbers, read by the frame scanner
// (json_scan.hpp) from the number's own text, as the document reader reads
// them (kit::as_decimal with the frame's document).
#pragma once

#include <string_view>

#include "core/decimal.hpp"
#include "core/exchanges/kit/json_scan.hpp"

namespace olvane::kit {

// The text of a JSON number as it stands in the frame (the grammar of
// Scanner::skip_number: no exponent, a bounded integer part).
bool scan_number_text(Scanner& in, std::string_view& out) noexcept;
// A decimal written as a JSON number or as a plain string, through
// parse_decimal; false (the frame is declined) when it does not read.
bool decimal_value(Scanner& in, Decimal& out) noexcept;

}  // namespace olvane::kit
