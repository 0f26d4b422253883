/*
 * Checks white-space trimming and single-character decoding on UTF-8 text, where both have to tell
 * real characters from malformed bytes. Trimming removes only blanks that decode properly, and
 * decoding returns the sequence length, or 0 for a malformed one.
 */
#include "core/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace olvane {
namespace {

TEST(Utf8, TrimRemovesEveryWhiteSpaceCharacterAtBothEnds) {
    const char* spaces[] = {"\t", "\n", "\v", "\f", "\r", " ", "\xc2\x85", "\xc2\xa0", "\xe1\x9a\x80",
                            "\xe2\x80\x80", "\xe2\x80\x85", "\xe2\x80\x8a", "\xe2\x80\xa8", "\xe2\x80\xa9",
                            "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};
    for (const char* sp : spaces) {
        SCOPED_TRACE(::testing::PrintToString(std::string(sp)));
        // Two blanks in front show that trimming repeats, and the ones between the letters have to
        // survive.
        const std::string text = std::string(sp) + sp + "a " + sp + "b" + sp;
        EXPECT_EQ(trim_white_space(text), std::string("a ") + sp + "b");
        EXPECT_EQ(trim_white_space(std::string(sp) + sp), "");
    }
    EXPECT_EQ(trim_white_space(""), "");
}

TEST(Utf8, TrimLeavesOtherCharactersAndMalformedBytesAlone) {
    const char* kept[] = {
        "\xe2\x80\x8b" "x",   // U+200B ZERO WIDTH SPACE is not White_Space
        "\xef\xbb\xbf" "x",   // U+FEFF byte-order mark
        "\xa0" "x",           // a stray continuation byte, not U+00A0
        "\xc0\xa0" "x",       // overlong form of a blank
        "x\xc2",              // truncated sequence at the end
        "x\xa0",
        "\xed\xa0\x80" "x",   // surrogate
    };
    for (const char* text : kept) {
        SCOPED_TRACE(::testing::PrintToString(std::string(text)));
        EXPECT_EQ(trim_white_space(text), text);
    }
    // The blanks go, but the stray byte between them stays.
    EXPECT_EQ(trim_white_space(" \xa0 "), "\xa0");
}

TEST(Utf8, DecodesWellFormedSequencesOnly) {
    char32_t cp = 0;
    EXPECT_EQ(decode_utf8_at("a", 0, cp), 1u);
    EXPECT_EQ(cp, U'a');
    EXPECT_EQ(decode_utf8_at("\xc3\xa9", 0, cp), 2u);
    EXPECT_EQ(cp, U'\u00e9');
    EXPECT_EQ(decode_utf8_at("\xe2\x82\xac", 0, cp), 3u);
    EXPECT_EQ(cp, U'\u20ac');
    EXPECT_EQ(decode_utf8_at("\xf0\x9f\x98\x80", 0, cp), 4u);
    EXPECT_EQ(cp, U'\U0001F600');
    // In order: a lone continuation byte, a truncated pair, a wrong second byte, an overlong form,
    // a value above U+10FFFF and a five-byte form.
    for (const char* bad : {"\x80", "\xc3", "\xc3(", "\xe0\x80\x80", "\xf4\x90\x80\x80", "\xf8\x88\x80\x80\x80"}) {
        EXPECT_EQ(decode_utf8_at(bad, 0, cp), 0u) << ::testing::PrintToString(std::string(bad));
    }
}

}  // namespace
}  // namespace olvane
