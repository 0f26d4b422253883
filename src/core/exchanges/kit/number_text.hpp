// Numbers that venues send as texts: integers (millisecond times, ids,
// sequence numbers) and floats (candle fields), read strictly. The failure
// texts name the reason, for messages such as "kline ts not an integer: ...".
#pragma once

#include <cstdint>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"

namespace olvane::kit {

// An optional "+" or "-", then decimal digits only (no blanks); within the
// signed 64-bit range. Deserialization "cannot parse integer from empty
// string", "invalid digit found in string", "number too large to fit in
// target type" or "number too small to fit in target type".
Result<std::int64_t> parse_i64_text(std::string_view text);
// An optional "+", then decimal digits only; 0 to 2^64-1. The same texts.
Result<std::uint64_t> parse_u64_text(std::string_view text);
// For a venue time or id that may be empty or absent and counts as 0 then:
// the integer of the text as above, or 0 when it does not read as one.
std::int64_t i64_or_zero(std::string_view text);
std::uint64_t u64_or_zero(std::string_view text);
// A float in decimal text: optional sign, digits with an optional fraction and
// exponent, or inf / infinity / nan in any case. A magnitude beyond the range
// reads as infinity, one below it as zero. Deserialization "cannot parse float
// from empty string" or "invalid float literal".
Result<double> parse_f64_text(std::string_view text);

}  // namespace olvane::kit
