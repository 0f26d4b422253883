// The kit's strict readers of integers and floats written as texts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/exchanges/kit/number_text.hpp"

namespace olvane::kit {
namespace {

TEST(KitNumberText, SignedIntegers) {
    EXPECT_EQ(parse_i64_text("1700000000000").value(), 1700000000000);
    EXPECT_EQ(parse_i64_text("+123").value(), 123);
    EXPECT_EQ(parse_i64_text("-5").value(), -5);
    EXPECT_EQ(parse_i64_text("-9223372036854775808").value(), INT64_MIN);
    for (const std::string bad : {"", "+", "-", "+-1", "1.0", " 1", "1e3", "0x1", "--1"})
        EXPECT_FALSE(parse_i64_text(bad).ok()) << bad;
    EXPECT_EQ(parse_i64_text("").error().text(), "cannot parse integer from empty string");
    EXPECT_EQ(parse_i64_text("9223372036854775808").error().text(), "number too large to fit in target type");
    EXPECT_EQ(parse_i64_text("1.7e12").error().text(), "invalid digit found in string");
}

TEST(KitNumberText, UnsignedIntegers) {
    EXPECT_EQ(parse_u64_text("18446744073709551615").value(), UINT64_MAX);
    EXPECT_EQ(parse_u64_text("+7").value(), 7u);
    for (const std::string bad : {"", "-5", "-0", "+", "18446744073709551616", "7 "})
        EXPECT_FALSE(parse_u64_text(bad).ok()) << bad;
}

TEST(KitNumberText, Floats) {
    EXPECT_EQ(parse_f64_text("1.5").value(), 1.5);
    EXPECT_EQ(parse_f64_text("+2e3").value(), 2000.0);
    EXPECT_EQ(parse_f64_text("-0.25").value(), -0.25);
    EXPECT_TRUE(std::isinf(parse_f64_text("1e400").value()));
    EXPECT_TRUE(std::isinf(parse_f64_text("-" + std::string(400, '9')).value()));
    EXPECT_EQ(parse_f64_text("1e-400").value(), 0.0);
    EXPECT_EQ(parse_f64_text("0." + std::string(400, '0') + "1").value(), 0.0);
    EXPECT_EQ(parse_f64_text("").error().text(), "cannot parse float from empty string");
    for (const std::string bad : {"x", "1.5x", "++1", "+-1", " 1", "1,5"})
        EXPECT_EQ(parse_f64_text(bad).error().text(), "invalid float literal") << bad;
}

}  // namespace
}  // namespace olvane::kit
