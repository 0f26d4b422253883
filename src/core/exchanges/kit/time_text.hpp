// Reading the UTC time texts venues stamp their messages with.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace olvane::kit {

// Milliseconds since the Unix epoch of an RFC 3339 date-time:
// "2023-09-25T07:48:36.925533Z", "2023-09-25T09:48:36+02:00". Any number of
// fractional digits, cut (not rounded) to the millisecond; the zone is "Z" or
// an offset. None for any other text (a missing zone, a date that does not
// exist, a leap second, blanks).
std::optional<std::int64_t> parse_utc_iso8601_ms(std::string_view text) noexcept;

}  // namespace olvane::kit
