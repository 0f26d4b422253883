/*
 * Converts between epoch milliseconds and UTC calendar text in both directions, and hands out
 * nonces and prefixed ids. Formatting splits the instant into a day count and a time of day, then
 * turns the day count into a date. Parsing checks the columns and ranges first, so the date
 * arithmetic sees only dates that exist. Both directions count years from March, which puts the
 * leap day at the end of the year.
 */
#include "core/exchanges/kit/signing.hpp"

#include <cstdio>

namespace olvane::kit {

namespace {

struct Civil {
    std::int64_t year;
    unsigned month, day, hour, minute, second, millis;
};

// Days since 1970-01-01 to a calendar date (Howard Hinnant's algorithm).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    // Moves day 0 to 0000-03-01, the start of a 400-year era of 146097 days.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. The last term keeps day 146096, the era's
    // closing leap day, in year 399 instead of 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months run from March = 0, and five of them from March make 153 days. Day 306 gives mp 10
    // and d 1, which is 1 January; the year is then raised by one below.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

Civil civil(std::int64_t ms) {
    // Floor division, so that an instant before the epoch falls on the day it belongs to.
    std::int64_t days = ms / 86400000;
    std::int64_t rem = ms % 86400000;
    // Division truncates toward zero: -1 ms gives day 0 and remainder -1, corrected here to day -1
    // and 86399999, the last millisecond of 1969-12-31.
    if (rem < 0) {
        rem += 86400000;
        --days;
    }
    Civil c{};
    civil_from_days(days, c.year, c.month, c.day);
    const auto r = static_cast<std::uint64_t>(rem);
    c.hour = static_cast<unsigned>(r / 3600000);
    c.minute = static_cast<unsigned>(r / 60000 % 60);
    c.second = static_cast<unsigned>(r / 1000 % 60);
    c.millis = static_cast<unsigned>(r % 1000);
    return c;
}

std::string seconds_text(const Civil& c) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02u:%02u:%02u", static_cast<long long>(c.year), c.month, c.day,
                  c.hour, c.minute, c.second);
    return buf;
}

// Days since 1970-01-01 of a proleptic Gregorian date of the years 0 to 9999
// (the inverse of the above), reckoned from 400 years earlier: every figure is
// then unsigned and each division one by a constant, with no divide instruction.
std::int64_t days_from_civil(unsigned year, unsigned m, unsigned d) noexcept {
    // January of year 0 gives 399 here, where an unshifted count would wrap below zero; the return
    // takes the added era off again.
    const unsigned y = year + 400 - (m <= 2 ? 1 : 0);
    const unsigned era = y / 400;
    const unsigned yoe = y - era * 400;
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return (static_cast<std::int64_t>(era) - 1) * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// `count` digits at `at` as a number; false when any is not a digit.
bool digits(std::string_view s, std::size_t at, std::size_t count, unsigned& out) noexcept {
    if (at + count > s.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return true;
}

unsigned days_in_month(unsigned year, unsigned month) noexcept {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<std::int64_t> parse_utc_time_ms(std::string_view s, MissingZone missing) noexcept {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The size test must stay ahead of s[4]: once it has passed, each fixed index up to 18 is in
    // range.
    if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
        !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, hour) || s[13] != ':' ||
        !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) [[unlikely]]
        return std::nullopt;
    // The month is checked before days_in_month, which uses it as a table index.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
        second > 59) [[unlikely]]
        return std::nullopt;
    std::size_t at = 19;
    unsigned millis = 0;
    if (at < s.size() && s[at] == '.') {
        ++at;
        const std::size_t first = at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
            // Digits past the third are read but dropped, so .1239 gives 123; the loop below pads
            // short fractions, so .5 gives 500.
            if (at - first < 3) millis = millis * 10 + static_cast<unsigned>(s[at] - '0');
            ++at;
        }
        if (at == first) return std::nullopt;
        for (std::size_t n = at - first; n < 3; ++n) millis *= 10;
    }
    std::int64_t offset_minutes = 0;
    if (at < s.size()) {
        if (s[at] == 'Z' || s[at] == 'z') {
            ++at;
        } else if (s[at] == '+' || s[at] == '-') {
            unsigned oh = 0, om = 0;
            if (!digits(s, at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' || !digits(s, at + 4, 2, om) ||
                oh > 23 || om > 59)
                return std::nullopt;
            // Positive when local time is ahead of UTC, hence subtracted below: 12:00+02:00 is
            // 10:00Z.
            offset_minutes = static_cast<std::int64_t>(oh * 60 + om) * (s[at] == '-' ? -1 : 1);
            at += 6;
        } else {
            return std::nullopt;
        }
    } else if (missing == MissingZone::Refused) {
        return std::nullopt;
    }
    // A time read, as from a venue's stream, is what the checks are for: the
    // reckoning after them is the likely path, kept free of divide instructions.
    if (at != s.size()) [[unlikely]]
        return std::nullopt;
    const std::int64_t days = days_from_civil(year, month, day);
    const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset_minutes * 60;
    return seconds * 1000 + millis;
}

std::string utc_iso8601_millis(std::int64_t ms) {
    const Civil c = civil(ms);
    char frac[8];
    std::snprintf(frac, sizeof frac, ".%03uZ", c.millis);
    return seconds_text(c) + frac;
}

std::string utc_iso8601_seconds(std::int64_t ms) { return seconds_text(civil(ms)); }

std::int64_t MonotonicNonce::next(std::int64_t now) noexcept {
    std::int64_t last = last_.load();
    for (;;) {
        // INT64_MIN marks that no nonce has been given out, so the first call takes now as it is.
        // Later, a clock that stands still or steps back is overridden: after 100, a now of 90
        // gives 101.
        const std::int64_t candidate = (last != INT64_MIN && now <= last) ? last + 1 : now;
        // A failed exchange loads the current value into last, so the next turn works out a new
        // candidate from it.
        if (last_.compare_exchange_weak(last, candidate)) return candidate;
    }
}

std::string IdCounter::next_id(std::string_view prefix) {
    std::string id(prefix);
    id += '-';
    id += std::to_string(next());
    return id;
}

}  // namespace olvane::kit
