// Numbers that venues write as texts where a float or an integer is meant
// (candle rows, for one): strict readers whose failures say why.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace olvane::kit {

// A 64-bit float in the standard decimal syntax: an optional sign, a
// fraction and an exponent; "inf", "infinity" and "nan" (any case) are read,
// for the caller's checks to refuse. A magnitude beyond the range reads as
// infinity, one below it as zero. No white space. Failure reasons: "cannot
// parse float from empty string", "invalid float literal".
Result<double, std::string> parse_float_text(std::string_view text);

// A signed 64-bit integer: an optional "+" or "-", then decimal digits only.
// Failure reasons: "cannot parse integer from empty string", "invalid digit
// found in string", "number too large to fit in target type", "number too
// small to fit in target type".
Result<std::int64_t, std::string> parse_i64_text(std::string_view text);

}  // namespace olvane::kit
