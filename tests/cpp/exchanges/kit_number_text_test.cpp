// The kit's readers of numbers that venues write as texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "core/exchanges/kit/number_text.hpp"

namespace olvane {
namespace {

TEST(KitNumberText, FloatsAndIntegers) {
    EXPECT_EQ(kit::parse_float_text("17055.5").value(), 17055.5);
    EXPECT_EQ(kit::parse_float_text("+1e2").value(), 100.0);
    EXPECT_TRUE(std::isinf(kit::parse_float_text("1e400").value()));
    EXPECT_TRUE(std::isinf(kit::parse_float_text("-inf").value()));
    EXPECT_TRUE(std::isnan(kit::parse_float_text("NaN").value()));
    EXPECT_EQ(kit::parse_float_text("1e-400").value(), 0.0);
    EXPECT_EQ(kit::parse_float_text("0." + std::string(400, '0') + "1").value(), 0.0);
    EXPECT_TRUE(std::isinf(kit::parse_float_text("1" + std::string(400, '0')).value()));
    EXPECT_EQ(kit::parse_float_text("").error(), "cannot parse float from empty string");
    for (const char* bad : {" 1", "1 ", "+-1", "1,5", "0x10", "e5", "+"})
        EXPECT_EQ(kit::parse_float_text(bad).error(), "invalid float literal") << bad;

    EXPECT_EQ(kit::parse_i64_text("+17").value(), 17);
    EXPECT_EQ(kit::parse_i64_text("-9223372036854775808").value(), INT64_MIN);
    EXPECT_EQ(kit::parse_i64_text("9223372036854775807").value(), INT64_MAX);
    EXPECT_EQ(kit::parse_i64_text("9223372036854775808").error(), "number too large to fit in target type");
    EXPECT_EQ(kit::parse_i64_text("-9223372036854775809").error(), "number too small to fit in target type");
    EXPECT_EQ(kit::parse_i64_text("99999999999999999999999").error(), "number too large to fit in target type");
    EXPECT_EQ(kit::parse_i64_text("").error(), "cannot parse integer from empty string");
    for (const char* bad : {"-", "1.0", " 1", "1e3", "--1"})
        EXPECT_EQ(kit::parse_i64_text(bad).error(), "invalid digit found in string") << bad;
}

}  // namespace
}  // namespace olvane
