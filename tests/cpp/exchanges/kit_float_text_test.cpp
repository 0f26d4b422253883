// The kit's float-text reader: what it takes, what it refuses, and figures
// beyond a double's range.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "core/exchanges/kit/float_text.hpp"

namespace olvane::kit {
namespace {

TEST(KitFloatText, ReadsTheWholeTextOrNothing) {
    // The values are exact in binary, so EXPECT_EQ can compare them without a tolerance. "1e-400"
    // lies below the smallest double and reads as 0, not as a refusal. -0.0 == 0.0 holds, so the
    // "-0" row does not check the sign.
    const std::pair<std::string_view, double> taken[] = {
        {"1", 1},      {"-2.5", -2.5}, {"+3.25", 3.25}, {"1e3", 1000}, {"2.5E-1", 0.25},
        {".5", 0.5},   {"5.", 5},      {"0", 0},        {"1e-400", 0}, {"-0", -0.0},
    };
    for (const auto& [text, value] : taken) {
        const std::optional<double> v = parse_float_text(text);
        ASSERT_TRUE(v) << text;
        EXPECT_EQ(*v, value) << text;
    }
    // "1e400" is past the largest double, about 1.8e308, yet it is taken as an infinity just as
    // the written words are.
    for (const std::string_view text : {"inf", "Infinity", "-INF", "1e400"}) {
        const std::optional<double> v = parse_float_text(text);
        ASSERT_TRUE(v) << text;
        EXPECT_TRUE(std::isinf(*v)) << text;
    }
    EXPECT_TRUE(std::isnan(*parse_float_text("NaN")));
    // std::isinf ignores the sign, so the negative overflow is compared with zero.
    EXPECT_LT(*parse_float_text("-1e400"), 0);
    // Blanks are not trimmed here, and a sign needs digits after it.
    for (const std::string_view text : {"", " 1", "1 ", "+", "-", "+-1", "--1", "++1", "1x", "0x10", "1,5", "e5"}) {
        EXPECT_FALSE(parse_float_text(text)) << text;
    }
    EXPECT_EQ(float_refusal(""), "cannot parse float from empty string");
    EXPECT_EQ(float_refusal("x"), "invalid float literal");
}

}  // namespace
}  // namespace olvane::kit
