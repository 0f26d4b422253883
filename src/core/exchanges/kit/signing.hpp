// What venues sign with beyond the digests of the core (core/digest.hpp):
// UTC time texts, strictly increasing nonces and the ids a client makes up.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace olvane::kit {

// The UTC calendar time of `ms` (milliseconds since the Unix epoch; earlier
// instants floor into the proleptic Gregorian calendar):
// "2023-11-14T22:13:20.123Z".
std::string utc_iso8601_millis(std::int64_t ms);
// "2023-11-14T22:13:20" (seconds, no zone letter).
std::string utc_iso8601_seconds(std::int64_t ms);

// Milliseconds since the Unix epoch of an RFC 3339 time as venues write it:
// "2023-02-09T20:19:35.39625135Z", "2023-11-14T23:13:20+01:00". The fraction
// may have any number of digits and is cut to milliseconds (toward the past);
// a text without a zone is UTC ("2018-04-18T10:16:00"). None for anything
// else: another layout, a field out of range, a day the month does not have.
// Where a venue's texts always carry a zone, a text without one is refused.
enum class MissingZone { Utc, Refused };
std::optional<std::int64_t> parse_utc_time_ms(std::string_view text, MissingZone missing = MissingZone::Utc) noexcept;

// A value that only grows: each call gives the larger of `now` and the last
// value plus one, so that two calls in one millisecond still differ. Safe to
// share between threads.
class MonotonicNonce {
public:
    std::int64_t next(std::int64_t now) noexcept;
    std::int64_t last() const noexcept { return last_.load(); }

private:
    std::atomic<std::int64_t> last_{INT64_MIN};
};

// Ids a client makes up ("olex-1700000000000"): a fixed prefix, a dash and a
// number from a counter seeded with the client's creation time.
class IdCounter {
public:
    explicit IdCounter(std::uint64_t seed) noexcept : next_(seed) {}
    std::uint64_t next() noexcept { return next_.fetch_add(1); }
    std::string next_id(std::string_view prefix);

private:
    std::atomic<std::uint64_t> next_;
};

}  // namespace olvane::kit
