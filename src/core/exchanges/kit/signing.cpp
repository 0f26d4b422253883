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
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

Civil civil(std::int64_t ms) {
    // Floor division, so that an instant before the epoch falls on the day it belongs to.
    std::int64_t days = ms / 86400000;
    std::int64_t rem = ms % 86400000;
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

}  // namespace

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
        const std::int64_t candidate = (last != INT64_MIN && now <= last) ? last + 1 : now;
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
