/*
 * Checks the helpers that turn arbitrary text and numbers into something readable in a message.
 * quoted() wraps text in double quotes and escapes what a reader could not see or could misread,
 * while excerpt() limits length by counting characters, and quoted() applies the same limit to
 * long input. plain_float_text() writes doubles without an exponent, and the case helpers change
 * ASCII letters alone. Most checks are tables of input and exact expected output, with the
 * expected text streamed so that a failing row can be identified.
 */
#include "core/text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <type_traits>
#include <limits>
#include <string>
#include <vector>

namespace olvane {
namespace {

TEST(TextQuoted, EscapesWhatCannotBeSeen) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"", R"("")"},
        {"BTC-USDT", R"("BTC-USDT")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"it's", R"("it's")"},
        {"\t\r\n", R"("\t\r\n")"},
        {std::string("a\0b", 3), R"("a\0b")"},
        {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
        {"\u0085\u009f", R"("\u{85}\u{9f}")"},                   // C1 controls
        {"x\u200by\u200fz", R"("x\u{200b}y\u{200f}z")"},        // zero-width, RLM
        {"\u2028\u2029\u202a\u202e", R"("\u{2028}\u{2029}\u{202a}\u{202e}")"},
        {"\u2060\u206f\ufeff\u00ad", R"("\u{2060}\u{206f}\u{feff}\u{ad}")"},
        {"\u00a0\u3000 ", R"("\u{a0}\u{3000} ")"},               // spaces other than U+0020
        {"\ue000\U000f0000\U0010fffd", R"("\u{e000}\u{f0000}\u{10fffd}")"},  // private use
        {"\ufdd0\ufffe\uffff\U0001fffe", R"("\u{fdd0}\u{fffe}\u{ffff}\u{1fffe}")"},  // nonchars
        {"e\u0301", R"("e\u{301}")"},                            // combining acute
        {"\u0483\u0591\u1ab0\u1dc0\u20d0\ufe20", R"("\u{483}\u{591}\u{1ab0}\u{1dc0}\u{20d0}\u{fe20}")"},
        {"\u0378", R"("\u{378}")"},                              // unassigned
        {"\u00fc\u20ac\U0001f600\u4e2d", "\"\u00fc\u20ac\U0001f600\u4e2d\""},  // visible stays
    };
    for (const auto& c : cases) EXPECT_EQ(quoted(c.in), c.out) << c.out;
}

TEST(TextExcerpt, CutsLongTextsToAFixedLengthAndSaysSo) {
    const std::string fits(kExcerptChars, 'a');
    EXPECT_EQ(excerpt(fits), fits);
    EXPECT_EQ(excerpt(""), "");
    // One character over the limit is enough to cut. The marker counts towards the limit, so the
    // result is again kExcerptChars long and loses more than the one extra character.
    const std::string long_text = fits + "b";
    const std::string cut = excerpt(long_text);
    EXPECT_EQ(cut.size(), kExcerptChars);
    EXPECT_EQ(cut, std::string(kExcerptChars - kCutMarker.size(), 'a') + std::string(kCutMarker));
    // An excerpt is its own excerpt: cutting twice shows no second marker.
    EXPECT_EQ(excerpt(cut), cut);
    // Characters, not bytes: a two-byte character counts once and is never split.
    std::string wide;
    for (std::size_t i = 0; i < kExcerptChars + 1; ++i) wide += "é";
    const std::string wide_cut = excerpt(wide);
    // Kept characters take two bytes each and the marker one byte per character. With a limit of
    // 10 and a marker of 3, that would be 2 x 7 + 3 = 17 bytes.
    EXPECT_EQ(wide_cut.size(), 2 * (kExcerptChars - kCutMarker.size()) + kCutMarker.size());
    EXPECT_EQ(excerpt(wide.substr(0, 2 * kExcerptChars)), wide.substr(0, 2 * kExcerptChars));
    // A stray byte counts as one character.
    EXPECT_EQ(utf8_prefix_bytes("\xff\xfe" "ab", 3), 3u);
    // Asking for more characters than there are gives the full size, not the requested count, so
    // the result can be used directly as a prefix length.
    EXPECT_EQ(utf8_prefix_bytes("ab", 5), 2u);
}

TEST(TextQuoted, AHugeTextIsQuotedAsAnExcerpt) {
    const std::string huge(1'000'000, 'x');
    const std::string shown = quoted(huge);
    // The marker stands after the closing quote, which keeps it from being taken for part of the
    // quoted text.
    EXPECT_EQ(shown, '"' + std::string(kExcerptChars - kCutMarker.size(), 'x') + '"' + std::string(kCutMarker));
    EXPECT_EQ(quoted(std::string(kExcerptChars, 'x')), '"' + std::string(kExcerptChars, 'x') + '"');
    // The escapes of what is kept still apply.
    EXPECT_EQ(quoted(std::string(1000, '\\')).substr(0, 5), R"("\\\\)");
}

// An unqualified call with a std::string argument also finds std::quoted through
// argument-dependent lookup, since <iomanip> is included. That one returns a stream proxy and has
// an overload for a non-const string, which can be the better match. So mutable, const, temporary
// and literal arguments are each checked at compile time.
TEST(TextQuoted, NeverResolvesToStdQuoted) {
    std::string mutable_text = "a\"b";
    const std::string const_text = mutable_text;
    static_assert(std::is_same_v<decltype(quoted(mutable_text)), std::string>);
    static_assert(std::is_same_v<decltype(quoted(const_text)), std::string>);
    static_assert(std::is_same_v<decltype(quoted(std::string("x"))), std::string>);
    static_assert(std::is_same_v<decltype(quoted("x")), std::string>);
    EXPECT_EQ(quoted(mutable_text), R"("a\"b")");
}

TEST(TextQuoted, InvalidUtf8BytesAreWrittenOneByOne) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"\xff", R"("\x{ff}")"},
        {"a\x80z", R"("a\x{80}z")"},                        // stray continuation
        {"\xc3", R"("\x{c3}")"},                            // truncated at the end
        {"\xc3(", R"("\x{c3}(")"},                          // broken sequence
        {"\xe2\x82", R"("\x{e2}\x{82}")"},
        {"\xe2\x82\xac\xe2\x82", "\"\u20ac\\x{e2}\\x{82}\""},
        {"\xc0\xaf", R"("\x{c0}\x{af}")"},                  // overlong '/'
        {"\xe0\x80\xaf", R"("\x{e0}\x{80}\x{af}")"},        // overlong
        {"\xf0\x80\x80\xaf", R"("\x{f0}\x{80}\x{80}\x{af}")"},
        {"\xed\xa0\x80", R"("\x{ed}\x{a0}\x{80}")"},        // encoded surrogate
        {"\xf4\x90\x80\x80", R"("\x{f4}\x{90}\x{80}\x{80}")"},  // beyond U+10FFFF
        {"\xf5\x80", R"("\x{f5}\x{80}")"},
    };
    for (const auto& c : cases) EXPECT_EQ(quoted(c.in), c.out) << c.out;
    // The valid neighbours of a bad byte are decoded as usual.
    EXPECT_EQ(quoted("\xed\x9f\xbb"), "\"\xed\x9f\xbb\"");      // U+D7FB, just below the surrogates
    EXPECT_EQ(quoted("\xf4\x8f\xbf\xbf"), R"("\u{10ffff}")");   // noncharacter, valid UTF-8
}

TEST(TextPlainFloat, PositionalShortestDigits) {
    struct Case {
        double in;
        const char* out;
    };
    // The digits are the fewest that read back as the same double, padded with zeros to the right
    // magnitude: 2^100 keeps 17 digits and the rest are zeros. The sign survives on zero and
    // infinity but is dropped for NaN.
    const std::vector<Case> cases = {
        {1e30, "1000000000000000000000000000000"},
        {0.1, "0.1"},
        {1e-7, "0.0000001"},
        {-2.5, "-2.5"},
        {3.0, "3"},
        {0.0, "0"},
        {-0.0, "-0"},
        {123.456, "123.456"},
        {1e16, "10000000000000000"},
        {1.5e-5, "0.000015"},
        {0.30000000000000004, "0.30000000000000004"},
        {1267650600228229401496703205376.0, "1267650600228229400000000000000"},  // 2^100: shortest digits
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "NaN"},
        {-std::nan(""), "NaN"},
    };
    for (const auto& c : cases) EXPECT_EQ(plain_float_text(c.in), c.out) << c.out;
    // The extremes bound the output length: the largest double, about 1.8e308, has 309 digits
    // before the point, and the smallest has 323 zeros after it before its 5.
    EXPECT_EQ(plain_float_text(std::numeric_limits<double>::max()).size(), 309u);
    EXPECT_EQ(plain_float_text(5e-324), "0." + std::string(323, '0') + "5");
    EXPECT_EQ(plain_float_text(-std::numeric_limits<double>::denorm_min()),
              "-0." + std::string(323, '0') + "5");
}

TEST(TextCase, OnlyAsciiLettersChange) {
    // The bytes c3 9c encode a capital U with umlaut, which must stay as it is; a locale-aware
    // conversion could alter it.
    EXPECT_EQ(ascii_lower("BTC/Usdt-1_\xc3\x9c"), "btc/usdt-1_\xc3\x9c");
    EXPECT_EQ(ascii_upper("btc/Usdt-1_\xc3\xbc"), "BTC/USDT-1_\xc3\xbc");
    EXPECT_EQ(ascii_upper(std::string("a\0b", 3)), std::string("A\0B", 3));
    // These characters sit directly outside A-Z and a-z, so a range check that is off by one would
    // turn "@" into "`" or "[" into "{".
    EXPECT_EQ(ascii_lower("@[`{"), "@[`{");
}

}  // namespace
}  // namespace olvane
