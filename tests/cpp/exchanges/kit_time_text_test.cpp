// RFC 3339 time texts read into milliseconds, against values computed with
// Python's datetime.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/exchanges/kit/signing.hpp"

namespace olvane::kit {
namespace {

TEST(TimeText, ReadsUtcAndOffsetTimesToTheMillisecond) {
    const std::pair<const char*, std::int64_t> cases[] = {
        {"2023-09-25T07:48:36.925533Z", 1695628116925},  // cut, not rounded
        {"2023-09-25T07:48:36.9259999999Z", 1695628116925},
        {"2023-09-25T07:48:36.9Z", 1695628116900},
        {"2023-09-25T07:48:36Z", 1695628116000},
        {"1970-01-01T00:00:00Z", 0},
        {"1969-12-31T23:59:59.999Z", -1},
        {"2024-02-29T12:00:00+02:00", 1709200800000},
        {"2000-03-01T00:00:00-00:30", 951870600000},
        {"0001-01-01T00:00:00Z", -62135596800000},
        // Year 0 (a leap year, before datetime's range): year 1 less 366 days.
        {"0000-01-01T00:00:00Z", -62167219200000},
        {"0000-02-29T00:00:00Z", -62162121600000},
        {"2023-09-25t07:48:36z", 1695628116000},  // the letters may be lower case
        {"9999-12-31T23:59:59.999Z", 253402300799999},
    };
    for (const auto& [text, ms] : cases) EXPECT_EQ(parse_utc_time_ms(text, MissingZone::Refused), std::optional<std::int64_t>(ms)) << text;
}

TEST(TimeText, ReadsBackWhatTheKitWrites) {
    for (const std::int64_t ms : {std::int64_t{0}, std::int64_t{1700000000123}, std::int64_t{-86400001}})
        EXPECT_EQ(parse_utc_time_ms(utc_iso8601_millis(ms), MissingZone::Refused), ms);
}

TEST(TimeText, RefusesEverythingElse) {
    for (const char* text : {"", "2023-09-25", "2023-09-25T07:48:36", "2023-09-25 07:48:36Z",
                             "2023-9-25T07:48:36Z", "2023-09-25T7:48:36Z", "2023-02-29T00:00:00Z",
                             "2023-04-31T00:00:00Z", "2023-13-01T00:00:00Z", "2023-00-01T00:00:00Z",
                             "2023-09-25T24:00:00Z", "2023-09-25T07:60:00Z", "2023-09-25T07:48:60Z",
                             "2023-09-25T07:48:36.Z", "2023-09-25T07:48:36.5", "2023-09-25T07:48:36+0200",
                             "2023-09-25T07:48:36+02", "2023-09-25T07:48:36+24:00", "2023-09-25T07:48:36Zx",
                             " 2023-09-25T07:48:36Z", "2023-09-25T07:48:36Z ", "+023-09-25T07:48:36Z",
                             "2023-09-25T07:48:36.-5Z", "1700000000000"})
        EXPECT_EQ(parse_utc_time_ms(text, MissingZone::Refused), std::nullopt) << text;
}

TEST(TimeText, ATextWithoutZoneIsUtcUnlessAZoneIsRequired) {
    EXPECT_EQ(parse_utc_time_ms("2018-04-18T10:16:00"), std::optional<std::int64_t>(1524046560000));
    EXPECT_EQ(parse_utc_time_ms("2018-04-18T10:16:00", MissingZone::Refused), std::nullopt);
}

}  // namespace
}  // namespace olvane::kit
