/*
 * Checks the Base64 and hex encoders against fixed texts, then the decoders against the encoders.
 * The plain decoder and the secret decoder get the same inputs in the vector and refusal tests, so
 * they must accept and refuse alike. Decoding is strict: one text stands for one byte sequence,
 * and trimming is left to the caller.
 */
#include "core/encoding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace olvane {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Encoding, Rfc4648Base64VectorsRoundTrip) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},         {"f", "Zg=="},        {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(base64_encode(std::string_view(plain)), encoded);
        const auto decoded = base64_decode(encoded);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, bytes(plain));
        const auto secret = base64_decode_secret(encoded);
        ASSERT_TRUE(secret.has_value());
        EXPECT_EQ(secret->view(), plain);
    }
}

TEST(Encoding, UrlSafeAlphabetAndUnpaddedForm) {
    // The bits 11111011 11111111 split into 62, 63 and 60, the last filled up with two zero bits.
    // Values 62 and 63 are the two places where the alphabets differ: + and / against - and _.
    const std::string raw = "\xfb\xff";
    EXPECT_EQ(base64_encode(raw), "+/8=");
    EXPECT_EQ(base64url_encode(raw), "-_8=");
    EXPECT_EQ(base64url_encode_unpadded(raw), "-_8");
    EXPECT_EQ(base64url_encode_unpadded(std::string_view("foob")), "Zm9vYg");
    EXPECT_EQ(base64url_encode_unpadded(std::string_view("foo")), "Zm9v");
}

TEST(Encoding, StrictDecodingRefusesEveryDeviation) {
    const char* refused[] = {
        "Zg",         // padding missing
        "Zg=",        // padding short
        "Zm9v=",      // padding where none is needed
        "Zm9v====",   // padding alone
        "Zh==",       // unused low bits not zero
        "Zm9=",       // unused low bits not zero (two-byte tail)
        "Zm-v",       // URL-safe letter
        "Zm_v",
        " Zm9v",      // blanks are the caller's to trim
        "Zm9v\n",
        "Zm=v",       // padding inside
        "=Zm9",
        "Zm9vYg==Zm9v",  // data after padding
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(base64_decode(text).has_value());
        EXPECT_FALSE(base64_decode_secret(text).has_value());
    }
}

TEST(Encoding, HexIsLowerCaseHighNibbleFirst) {
    // The length is given because the first byte is zero, and a view built from the pointer alone
    // would be empty.
    EXPECT_EQ(hex_encode(std::string_view("\x00\x0f\xa5\xff", 4)), "000fa5ff");
    const std::uint8_t raw[] = {0xde, 0xad, 0xbe, 0xef};
    EXPECT_EQ(hex_encode(std::span<const std::uint8_t>(raw)), "deadbeef");
    EXPECT_EQ(hex_encode(std::string_view()), "");
}

TEST(Encoding, EveryByteValueRoundTripsThroughBase64) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    // 37 leaves remainder 1 when divided by 3, so successive lengths 0, 37 and 74 end in no tail,
    // a one-byte tail and a two-byte tail.
    for (std::size_t len = 0; len <= all.size(); len += 37) {
        const std::string_view part(all.data(), len);
        const auto decoded = base64_decode(base64_encode(part));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, bytes(part));
    }
}

}  // namespace
}  // namespace olvane
