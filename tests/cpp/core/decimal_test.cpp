/*
 * Checks Decimal, a signed number of at most 96 bits with 0 to 28 fractional digits, mostly by
 * running tables of texts through one operation and comparing the printed result. Comparing text
 * rather than value matters, since equality ignores scale while printing shows it. The same rule
 * returns in parsing, arithmetic and conversion from double: results that need too many digits are
 * rounded half to even, and only what still exceeds the range is an error or an empty result.
 * Conversions to double, and the short-text parser, are also compared with a second reader over
 * many generated texts.
 */
#include "core/decimal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <limits>
#include <string>
#include <vector>

#include "model_helpers.hpp"

namespace olvane {
namespace {

using olvane::testing::dec;

// Folds success and failure into one string, so a table can list expected errors beside expected
// values. The ERR prefix keeps an error from matching a number.
std::string parse_text(std::string_view text) {
    auto r = Decimal::parse(text);
    return r.ok() ? r->to_string() : "ERR " + r.error().text;
}

std::string sci_text(std::string_view text) {
    auto r = Decimal::parse_scientific(text);
    return r.ok() ? r->to_string() : "ERR " + r.error().text;
}

using olvane::testing::kMax;

// The input is a C string and so ends at its first NUL; a text with a NUL inside cannot stand in a
// table and is checked on its own.
struct TextCase {
    const char* in;
    std::string out;
};

// Takes a plain function pointer, which a lambda without captures converts to. EXPECT lets the
// remaining rows run after a failure and prints the input that failed.
void expect_table(std::string (*fn)(std::string_view), const std::vector<TextCase>& cases) {
    for (const auto& c : cases) EXPECT_EQ(fn(c.in), c.out) << c.in;
}

TEST(DecimalParse, KeepsScaleAndSign) {
    // Fractional zeros are part of the value's scale and survive, while leading zeros do not:
    // 00012.3400 gives 12.3400. A negative zero loses its sign but keeps its places, so -0.000
    // gives 0.000.
    expect_table(parse_text, {
        {"0.50", "0.50"},
        {"1.5", "1.5"},
        {"+1.5", "1.5"},
        {"-1.250", "-1.250"},
        {".5", "0.5"},
        {"5.", "5"},
        {"-0", "0"},
        {"-0.000", "0.000"},
        {"00012.3400", "12.3400"},
        {"43250.12000000", "43250.12000000"},
        {"0.00012345", "0.00012345"},
        {kMax, kMax},
        {"-79228162514264337593543950335", "-79228162514264337593543950335"},
        {"7.9228162514264337593543950335", "7.9228162514264337593543950335"},
        {"0.0000000000000000000000000001", "0.0000000000000000000000000001"},
        // 20+ digits leave the 64-bit fast path
        {"12345678901234567890.123", "12345678901234567890.123"},
    });
}

// Short plain texts take a one-pass reading; without an exponent mark the
// scientific reader goes the general way, so both must give the same bits
// or the same error for every text.
TEST(DecimalParse, ShortTextsReadTheSameByEitherPath) {
    // A failed ASSERT in this lambda leaves only the current call, so the loops go on to the next
    // text. identical() is used because == would accept 1.0 for 1.00 and miss a difference in
    // scale.
    const auto same = [](std::string_view text) {
        auto plain = Decimal::parse(text);
        auto general = Decimal::parse_scientific(text);
        ASSERT_EQ(plain.ok(), general.ok()) << '"' << text << '"';
        if (plain.ok()) {
            EXPECT_TRUE(plain->identical(*general)) << '"' << text << "\": " << plain->to_string();
        } else {
            EXPECT_EQ(plain.error().text, general.error().text) << '"' << text << '"';
        }
    };
    // Signs and points without digits, then mantissas around the 64-bit limit: nineteen nines fit,
    // 18446744073709551615 is the largest that does, and twenty nines do not.
    for (const char* text : {"0", "-0", "-0.000", "5.", ".5", "-.5", "-", ".", "-.", "1.2.3", "--1",
                             "9999999999999999999", "-9999999999999999999", "99999999999999999999",
                             "1844674407370955161.5", "18446744073709551615", "0.0000000000000000001",
                             "-999999999.9999999999", "00000000000000000000001", "1234567890123456789.",
                             ".1234567890123456789", "-1234567890123456789.0"})
        same(text);
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    // Four of the 17 characters are nines, which pushes long texts towards the 64-bit limit. There
    // must be no e or E here: an exponent is valid for one reader and an error for the other, so
    // the comparison would fail.
    const std::string alphabet = "0123456789999.-+ ";
    for (int n = 0; n < 200000; ++n) {
        // Lengths run from 0 to 22, covering the empty text and more digits than 64 bits can hold.
        std::string text(rng() % 23, '0');
        for (char& c : text) c = alphabet[rng() % alphabet.size()];
        same(text);
    }
}

TEST(DecimalParse, RoundsHalfEvenBeyondTheRange) {
    // The rounding has to see every digit at once: a nonzero digit far behind a 5 turns a tie into
    // a round up. In 7922816251426433759354395033.56, keeping one place would need the mantissa
    // 79228162514264337593543950336, one past the maximum, so the text is rounded to a whole
    // number ending in 034 instead.
    expect_table(parse_text, {
        // 29 fractional digits: the 29th decides, ties go to even
        {"0.00000000000000000000000000005", "0.0000000000000000000000000000"},
        {"0.00000000000000000000000000015", "0.0000000000000000000000000002"},
        {"0.000000000000000000000000000051", "0.0000000000000000000000000001"},
        {"0.000000000000000000000000000049999", "0.0000000000000000000000000000"},
        {"1.00000000000000000000000000005000000000001", "1.0000000000000000000000000001"},
        // too many digits for 96 bits at their own scale: fewer fractional digits
        {"79228162514264337593543950334.4", "79228162514264337593543950334"},
        {"7922816251426433759354395033.56", "7922816251426433759354395034"},
        {"79228162514264337593543950334.5", "79228162514264337593543950334"},
    });
}

TEST(DecimalParse, Errors) {
    // Blank text counts as empty, but spaces around a number are not trimmed and are an error. The
    // maximum plus .5 is a tie between an odd and an even neighbour; it goes up to the even one,
    // which is 2^96 and no longer fits.
    expect_table(parse_text, {
        {"", "ERR Invalid decimal: empty"},
        {"   ", "ERR Invalid decimal: empty"},
        {"\t\n", "ERR Invalid decimal: empty"},
        {" 1", "ERR Invalid decimal: unknown character"},
        {"1 ", "ERR Invalid decimal: unknown character"},
        {"abc", "ERR Invalid decimal: unknown character"},
        {"1e5", "ERR Invalid decimal: unknown character"},
        {"1_000", "ERR Invalid decimal: unknown character"},
        {"--1", "ERR Invalid decimal: unknown character"},
        {"1-", "ERR Invalid decimal: unknown character"},
        {"NaN", "ERR Invalid decimal: unknown character"},
        {"1.2.3", "ERR Invalid decimal: two decimal points"},
        {"1..", "ERR Invalid decimal: two decimal points"},
        {"-", "ERR Invalid decimal: no digits"},
        {".", "ERR Invalid decimal: no digits"},
        {"+.", "ERR Invalid decimal: no digits"},
        {"79228162514264337593543950336", "ERR Invalid decimal: overflow"},
        {"79228162514264337593543950335.5", "ERR Invalid decimal: overflow"},
        {"100000000000000000000000000000000000000000", "ERR Invalid decimal: overflow"},
    });
    // An embedded NUL is a character like any other, not the end of the text.
    EXPECT_EQ(parse_text(std::string_view("1\0" "5", 3)), "ERR Invalid decimal: unknown character");
}

TEST(DecimalParse, Scientific) {
    // The exponent moves the scale before any rounding: -1.50e1 has two places less one and gives
    // -15.0. The 30-digit mantissa with e-30 would overflow by itself, yet fits once scaled and
    // rounded to 28 places. Exponents too long for an integer still have to act as very large or
    // very small ones: zero stays zero, 1 overflows or rounds to zero.
    expect_table(sci_text, {
        {"2.5E2", "250"},
        {"1e-3", "0.001"},
        {"1E+2", "100"},
        {"-1.50e1", "-15.0"},
        {"1.5", "1.5"},
        {"0e999999999999999999999", "0"},
        {"1e-29", "0.0000000000000000000000000000"},
        {"1.5e-28", "0.0000000000000000000000000002"},
        {"7.9228162514264337593543950335e28", kMax},
        {"123456789012345678901234567890e-30", "0.1234567890123456789012345679"},
        {"1e-999999999999999999999", "0.0000000000000000000000000000"},
        {"e5", "ERR Invalid decimal: no digits"},
        {"1e", "ERR Invalid decimal: invalid exponent"},
        {"1e+", "ERR Invalid decimal: invalid exponent"},
        {"1e5e3", "ERR Invalid decimal: invalid exponent"},
        {"1e5.0", "ERR Invalid decimal: unknown character"},
        {"1e29", "ERR Invalid decimal: overflow"},
        {"8e28", "ERR Invalid decimal: overflow"},
        {"1e999999999999999999999", "ERR Invalid decimal: overflow"},
        {"", "ERR Invalid decimal: empty"},
    });
}

TEST(DecimalFormat, PlainStringDropsTrailingZeros) {
    // Only zeros behind the point are dropped; 10 and 30000 keep theirs, which carry value.
    expect_table([](std::string_view t) { return dec(t).to_plain_string(); }, {
        {"0.50", "0.5"},      {"30000", "30000"}, {"30000.000", "30000"},
        {"0.000", "0"},       {"-0.0", "0"},      {"-1.2500", "-1.25"},
        {"0.0000000000000000000000000001", "0.0000000000000000000000000001"},
        {"10", "10"},
    });
    // Equality would hold even without normalizing, so only identical() shows that the scale went
    // from 4 to 2.
    EXPECT_TRUE(dec("1.2500").normalized().identical(dec("1.25")));
}

TEST(DecimalConstruct, FromIntegersAndParts) {
    // The magnitude of the smallest int64 is one more than the largest int64, so negating it as a
    // signed number would overflow.
    EXPECT_EQ(Decimal::from_i64(std::numeric_limits<std::int64_t>::min()).to_string(),
              "-9223372036854775808");
    EXPECT_EQ(Decimal::from_u64(std::numeric_limits<std::uint64_t>::max()).to_string(),
              "18446744073709551615");
    EXPECT_EQ(Decimal::from_i64_scaled(-12345, 3)->to_string(), "-12.345");
    // 28 is the largest scale; 29 is refused here rather than rounded, unlike in the parsers.
    EXPECT_FALSE(Decimal::from_i64_scaled(1, 29).has_value());
    EXPECT_FALSE(Decimal::from_parts(1, 0, 0, false, 29).has_value());
    // Three words of 32 one-bits make 2^96 - 1, the largest magnitude.
    auto max = Decimal::from_parts(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, true, 0);
    ASSERT_TRUE(max.has_value());
    EXPECT_EQ(max->to_string(), std::string("-") + kMax);
    // A zero built with the sign set is still not negative.
    auto z = Decimal::from_parts(0, 0, 0, true, 2);
    EXPECT_FALSE(z->is_negative());
    EXPECT_EQ(z->to_string(), "0.00");
    EXPECT_TRUE(z->identical(dec("0.00")));
    EXPECT_FALSE((-Decimal{}).is_negative());
}

// The checked operations return nothing both on overflow and on division by zero, so OVERFLOW in
// the table stands for either.
std::string op_text(std::optional<Decimal> r) { return r ? r->to_string() : "OVERFLOW"; }

TEST(DecimalArithmetic, Table) {
    struct Case {
        char op;
        const char* a;
        const char* b;
        const char* out;
    };
    // Sums keep the larger scale (1.50 - 1.5 gives 0.00) and products add the scales (two places
    // and eight give the ten of 5.3392273140), as long as the digits fit. Otherwise places are
    // given up: the maximum plus 0.4 is rounded back to the maximum. Quotients run to 28 places at
    // most, fewer when the whole part takes up digits: 100 / 3 has 27.
    const std::vector<Case> cases = {
        {'+', "1.5", "2.25", "3.75"},
        {'+', "0.1", "0.2", "0.3"},
        {'+', "1.50", "-1.5", "0.00"},
        {'+', "-1", "-2", "-3"},
        {'+', kMax, "1", "OVERFLOW"},
        {'+', kMax, "0.4", kMax},
        {'+', kMax, "0.5", "OVERFLOW"},  // ...335.5 ties to the even ...336
        {'+', "79228162514264337593543950334", "0.5", "79228162514264337593543950334"},
        {'+', "7922816251426433759354395033.5", "0.01", "7922816251426433759354395033.5"},
        {'-', "1", "3", "-2"},
        {'-', "-1", "-3", "2"},
        {'-', "0.3", "0.30", "0.00"},
        {'-', "-79228162514264337593543950335", "1", "OVERFLOW"},
        {'*', "1.5", "2", "3.0"},
        {'*', "-0.5", "0.5", "-0.25"},
        {'*', "0.00", "-5", "0.00"},
        {'*', "43250.12", "0.00012345", "5.3392273140"},
        {'*', "0.0000000000000001", "0.0000000000000001", "0.0000000000000000000000000000"},
        {'*', "0.00000000000001", "0.000000000000015", "0.0000000000000000000000000002"},
        {'*', "0.00000000000001", "0.000000000000025", "0.0000000000000000000000000002"},
        {'*', "4294967296", "4294967296", "18446744073709551616"},
        {'*', "18446744073709551616", "4294967296", "OVERFLOW"},  // exactly 2^96
        {'*', "281474976710655.5", "281474976710655.5", "79228162514264056118567239680"},
        {'/', "1", "2", "0.5"},
        {'/', "1.00", "2", "0.50"},
        {'/', "10", "2", "5"},
        {'/', "10", "0.2", "50"},
        {'/', "1", "3", "0.3333333333333333333333333333"},
        {'/', "2", "3", "0.6666666666666666666666666667"},
        {'/', "-2", "3", "-0.6666666666666666666666666667"},
        {'/', "100", "3", "33.333333333333333333333333333"},
        {'/', "1", "8", "0.125"},
        {'/', "0.0000000000000000000000000001", "2", "0.0000000000000000000000000000"},
        {'/', "0.0000000000000000000000000003", "2", "0.0000000000000000000000000002"},
        // the long division's rare add-back step
        {'/', "3.9614081275578912872629010431", "18446.744082299486209",
         "0.0002147483648000000000000000"},
        {'/', kMax, "0.1", "OVERFLOW"},
        {'/', kMax, "1", kMax},
        {'/', "0.00", "5", "0.00"},
        {'/', "0", "0.5", "0"},
        {'/', "1", "0", "OVERFLOW"},
        {'/', "0", "0.000", "OVERFLOW"},
    };
    for (const auto& c : cases) {
        Decimal a = dec(c.a), b = dec(c.b);
        std::optional<Decimal> r;
        switch (c.op) {
            case '+': r = a.checked_add(b); break;
            case '-': r = a.checked_sub(b); break;
            case '*': r = a.checked_mul(b); break;
            default: r = a.checked_div(b); break;
        }
        EXPECT_EQ(op_text(r), c.out) << c.a << ' ' << c.op << ' ' << c.b;
    }
}

TEST(DecimalArithmetic, ZeroResultIsNeverNegative) {
    auto r = dec("-1.5").checked_add(dec("1.5"));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->is_negative());
    EXPECT_TRUE(r->identical(dec("0.0")));
    // The exact product is -1e-32, not zero; it becomes zero only through rounding to 28 places,
    // so the sign has to be cleared after the rounding.
    auto m = dec("-0.0000000000000001").checked_mul(dec("0.0000000000000001"));
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->is_negative());
    EXPECT_EQ(m->to_string(), "0.0000000000000000000000000000");
}

TEST(DecimalCompare, NumericAcrossScales) {
    EXPECT_EQ(dec("1.0"), dec("1.00"));
    EXPECT_FALSE(dec("1.0").identical(dec("1.00")));
    EXPECT_EQ(dec("0"), dec("-0.000"));
    EXPECT_LT(dec("-2"), dec("-1.99"));
    EXPECT_LT(dec("-0.0001"), dec("0"));
    EXPECT_LT(dec("1.99"), dec("2"));
    // Giving the maximum the other side's one decimal place would multiply it by ten, past 96
    // bits, so the comparison must work wider than the stored number.
    EXPECT_GT(dec(kMax), dec("7922816251426433759354395033.5"));
    // Both mantissas are 1 and only the scales differ, 28 against 27, so comparing mantissas alone
    // would call them equal.
    EXPECT_LT(dec("0.0000000000000000000000000001"), dec("0.000000000000000000000000001"));
    EXPECT_NE(dec("1"), dec("-1"));
}

TEST(DecimalFloat, FromF64UsesShortestDigits) {
    struct Case {
        double in;
        const char* out;
    };
    // The decimal is taken from the shortest text that reads back as the same double, so 0.1 gives
    // 0.1 and not the long binary expansion. Digits past 28 places are rounded away, which turns
    // 1e-30 into a zero and not an error.
    const std::vector<Case> cases = {
        {0.1, "0.1"},
        {2.5, "2.5"},
        {100.5, "100.5"},
        {0.25, "0.25"},
        {3.0, "3"},
        {-0.0, "0"},
        {1e16, "10000000000000000"},
        {1e-7, "0.0000001"},
        {1.2345678901234567e-20, "0.0000000000000000000123456789"},
        {1e-30, "0.0000000000000000000000000000"},
        {7.9e28, "79000000000000000000000000000"},
    };
    for (const auto& c : cases) {
        auto r = Decimal::from_f64(c.in);
        ASSERT_TRUE(r.ok()) << c.in;
        EXPECT_EQ(r->to_string(), c.out) << c.in;
    }
    // 7.923e28 lies just above the maximum of about 7.9228e28, while 7.9e28 in the table above
    // lies just under it.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity(), 7.923e28, -1e29, 1e300}) {
        EXPECT_FALSE(Decimal::from_f64(bad).ok()) << bad;
    }
    EXPECT_EQ(Decimal::from_f64(std::nan("")).error().text, "Invalid decimal: not a finite number");
    EXPECT_EQ(Decimal::from_f64(1e29).error().text, "Invalid decimal: overflow");
}

TEST(DecimalFloat, ToF64IsCorrectlyRounded) {
    EXPECT_EQ(dec("0.1").to_f64(), 0.1);
    EXPECT_EQ(dec("-2.5").to_f64(), -2.5);
    EXPECT_EQ(dec("0").to_f64(), 0.0);
    // Needs signbit because == treats 0.0 and -0.0 as equal.
    EXPECT_FALSE(std::signbit(dec("-0.00").to_f64()));
    EXPECT_EQ(dec("43250.12000000").to_f64(), 43250.12);
    // A double cannot hold 2^96 - 1, so the literal itself rounds to 2^96, and the conversion must
    // round the same way.
    EXPECT_EQ(dec(kMax).to_f64(), 79228162514264337593543950335.0);
    // Halfway between two doubles after 2^53: ties to even, a hair above goes up.
    EXPECT_EQ(dec("9007199254740993").to_f64(), 9007199254740992.0);
    EXPECT_EQ(dec("9007199254740993.000000000001").to_f64(), 9007199254740994.0);
    EXPECT_EQ(dec("0.0000000000000000000000000001").to_f64(), 1e-28);
}

// The C library's text-to-double conversion rounds correctly: every mantissa
// width and scale, one word or three, and values built to sit on or beside a
// tie between two doubles, must give what it gives for the same text.
TEST(DecimalFloat, ToF64AgreesWithStrtodAcrossWidthsAndScales) {
    std::mt19937_64 rng(20261215);
    // Fixed cases that random ones would hardly hit: 2^53 + 1, which is halfway between two
    // doubles, the same a hair above the tie, the largest 64-bit mantissa and the largest 96-bit
    // one, each of the last two also with decimal places.
    std::vector<std::string> texts = {"9007199254740993", "9007199254740993.0000000001", "999999957.3360787",
                                      "18446744073709551615", "1844674407370955161.5", "0.18446744073709551615",
                                      "79228162514264337593543950335", "7.9228162514264337593543950335"};
    for (int i = 0; i < 20000; ++i) {
        // Choosing the width first, from 1 to 96 bits, gives small mantissas as many turns as
        // large ones; drawing plain 64-bit numbers would produce almost only long ones.
        const unsigned bits = 1 + static_cast<unsigned>(rng() % 96);
        std::string digits;
        if (bits <= 64) {
            // 64 bits is a case of its own because shifting a 64-bit value by 64 is undefined.
            const std::uint64_t m = bits == 64 ? rng() : rng() & ((std::uint64_t{1} << bits) - 1);
            digits = std::to_string(m);
        } else {
            // Three words: a 64-bit low part under a high part of the remaining bits.
            const std::uint64_t hi = rng() & ((std::uint64_t{1} << (bits - 64)) - 1);
            // The parts are joined as decimal text. The high part has at most 32 bits, so ten
            // digits, and the low one at most nineteen; the largest result, about 4.29e28, is
            // under Decimal's maximum, so dec() takes the digits without rounding.
            digits = std::to_string(hi) + std::to_string(rng() % 10000000000000000000ull);
            // A high part of zero leaves zeros in front, which are removed. Taking the smaller of
            // the two positions keeps one digit when all of them are zero, as the search then
            // finds nothing and returns a huge value.
            digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
            if (digits.size() > 29) digits.resize(28);
        }
        const std::size_t scale = rng() % 29;
        std::string text = digits;
        if (scale > 0) {
            // Pads so that one digit stands before the point: digits 5 with scale 3 get three
            // zeros, 0005, and the point then goes in at 4 - 3 = 1, giving 0.005.
            if (text.size() <= scale) text.insert(0, scale - text.size() + 1, '0');
            text.insert(text.size() - scale, ".");
        }
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        const Decimal d = dec(text);
        EXPECT_EQ(d.to_f64(), std::strtod(text.c_str(), nullptr)) << text;
        // For a zero the right side is -0.0 while Decimal has no negative zero; == accepts the
        // pair.
        EXPECT_EQ((-d).to_f64(), -std::strtod(text.c_str(), nullptr)) << text;
    }
}

}  // namespace
}  // namespace olvane
