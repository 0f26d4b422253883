// Integers and floats that venues write as JSON strings ("1700000000000",
// "+123", "1.5e3"), read strictly: no white space, no other characters.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"

namespace olvane::kit {

// An optional "+" or "-", then decimal digits only, within the signed 64-bit
// range. Failure: Deserialization with the reason alone ("cannot parse integer
// from empty string", "invalid digit found in string", "number too large to
// fit in target type"), for the caller to say what was read.
Result<std::int64_t> parse_i64_text(std::string_view text);
// An optional "+", then decimal digits only, from 0 to 2^64-1 (a "-" is an
// invalid digit).
Result<std::uint64_t> parse_u64_text(std::string_view text);

// Decimal or scientific notation with an optional leading "+" ("inf" and
// "nan" as the float reader takes them). A magnitude beyond a double's range
// reads as infinity, one below it as zero: the value is well formed, and the
// caller's own check refuses what is not finite. Failure: Deserialization
// "cannot parse float from empty string" or "invalid float literal".
Result<double> parse_f64_text(std::string_view text);

}  // namespace olvane::kit
