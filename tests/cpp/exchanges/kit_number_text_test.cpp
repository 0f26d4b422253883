// Kit number texts and the JSON writer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/exchanges/kit/json_write.hpp"
#include "core/exchanges/kit/number_text.hpp"

namespace olvane::kit {
namespace {

TEST(KitNumberText, Integers) {
    EXPECT_EQ(parse_i64_text("1700000000123").value(), 1700000000123);
    EXPECT_EQ(parse_i64_text("+5").value(), 5);
    EXPECT_EQ(parse_i64_text("-5").value(), -5);
    // Both ends of the range are accepted. The minimum has no positive counterpart in 64 bits, so
    // reading the digits first and negating afterwards would overflow on it.
    EXPECT_EQ(parse_i64_text("9223372036854775807").value(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(parse_i64_text("-9223372036854775808").value(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(parse_u64_text("18446744073709551615").value(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(parse_u64_text("+0").value(), 0u);
    // The reason separates empty, malformed and out-of-range text, and the last two entries lie
    // one past either end of the range.
    const std::pair<const char*, const char*> refused[] = {
        {"", "cannot parse integer from empty string"},
        {"+", "invalid digit found in string"},
        {" 1", "invalid digit found in string"},
        {"1.5e12", "invalid digit found in string"},
        {"--1", "invalid digit found in string"},
        {"9223372036854775808", "number too large to fit in target type"},
        {"-9223372036854775809", "number too small to fit in target type"},
    };
    for (const auto& [text, reason] : refused) {
        const auto got = parse_i64_text(text);
        ASSERT_FALSE(got) << text;
        EXPECT_EQ(got.error().text(), reason) << text;
    }
    // A minus sign counts as a bad digit for an unsigned number, not as a value that is too small.
    EXPECT_EQ(parse_u64_text("-1").error().text(), "invalid digit found in string");
    EXPECT_EQ(parse_u64_text("18446744073709551616").error().text(), "number too large to fit in target type");
}

TEST(KitNumberText, IntegersOrZero) {
    EXPECT_EQ(i64_or_zero("-5"), -5);
    EXPECT_EQ(i64_or_zero(""), 0);
    // Refused text gives 0 and not its leading digits, so a caller cannot tell it from a real "0".
    EXPECT_EQ(i64_or_zero("1.5e12"), 0);
    EXPECT_EQ(u64_or_zero("18446744073709551615"), 18446744073709551615u);
    EXPECT_EQ(u64_or_zero("-5"), 0u);
}

TEST(KitNumberText, Floats) {
    EXPECT_EQ(parse_f64_text("1.5").value(), 1.5);
    EXPECT_EQ(parse_f64_text("+2").value(), 2.0);
    EXPECT_EQ(parse_f64_text("-2.5e1").value(), -25.0);
    EXPECT_EQ(parse_f64_text(".5").value(), 0.5);
    // Overflow is a success holding infinity and underflow a success holding zero, so an ok result
    // need not be finite.
    EXPECT_TRUE(std::isinf(parse_f64_text("1e400").value()));
    EXPECT_EQ(parse_f64_text("-1e-400").value(), 0.0);
    // Beyond the range either way, decided by where the digits stand and by
    // the exponent together.
    const std::string zeros(400, '0');
    // The digit stands at 1e-401, far below the smallest double. With e5 it is 1e-396 and still
    // zero, despite the positive exponent.
    EXPECT_EQ(parse_f64_text("0." + zeros + "1").value(), 0.0);
    EXPECT_EQ(parse_f64_text("-0." + zeros + "1").value(), 0.0);
    EXPECT_EQ(parse_f64_text("0." + zeros + "1e5").value(), 0.0);
    EXPECT_TRUE(std::isinf(parse_f64_text("1" + zeros).value()));
    EXPECT_TRUE(std::isinf(parse_f64_text("0.0001e+400").value()));
    // 1e-401 times 1e800 is 1e399, too large, while the next line's 1e400 times 1e-800 is 1e-400,
    // too small. Neither the digits nor the exponent alone decides.
    EXPECT_TRUE(std::isinf(parse_f64_text("0." + zeros + "1e800").value()));
    EXPECT_EQ(parse_f64_text("1" + zeros + "e-800").value(), 0.0);
    // This exponent does not fit a 64-bit integer itself, yet the text is still read as zero.
    EXPECT_EQ(parse_f64_text("1e-99999999999999999999").value(), 0.0);
    EXPECT_TRUE(std::isnan(parse_f64_text("NaN").value()));
    EXPECT_EQ(parse_f64_text("").error().text(), "cannot parse float from empty string");
    for (const char* bad : {"x", "+-1", "1,5", " 1", "1 ", "+"})
        EXPECT_EQ(parse_f64_text(bad).error().text(), "invalid float literal") << bad;
}

TEST(KitJsonWrite, SortedOrInOrderAndRefusesBrokenText) {
    // Keys come out sorted, not in the order given; the quote inside the string is escaped and the
    // brace is left as it is.
    EXPECT_EQ(write_json(nlohmann::json{{"b", "\"}"}, {"a", 1}}).value(), R"({"a":1,"b":"\"}"})");
    nlohmann::ordered_json ordered = nlohmann::ordered_json::object();
    ordered["op"] = "x";
    ordered["args"] = nlohmann::ordered_json::array();
    EXPECT_EQ(write_json(ordered).value(), R"({"op":"x","args":[]})");
    // The byte 0xff never occurs in valid UTF-8, so the writer returns an error instead of text.
    EXPECT_FALSE(write_json(nlohmann::json{{"id", "\xff"}}));
}

}  // namespace
}  // namespace olvane::kit
