/*
 * Checks the SHA-256, SHA-512 and HMAC functions against published vectors and against each other.
 * One constant table of RFC 4231 rows drives the raw, hex and Base64 forms, so an encoder that
 * disagrees with the raw digest shows up at once. Later tests pin the points where HMAC changes
 * path, such as the key length around the block size and empty input. The last two cover signing
 * with a Base64 secret, which trims, decodes and then signs, and returns an error value if
 * decoding fails.
 */
#include "core/digest.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/encoding.hpp"

namespace olvane {
namespace {

// One row gives a key, a message and the digests expected from both hash sizes. Key and data are
// std::string because some rows hold raw bytes above 0x7f, not text.
struct HmacCase {
    const char* name;
    std::string key;
    std::string data;
    const char* sha256_hex;
    const char* sha512_hex;
    const char* sha256_b64;
};

std::string bytes_1_to_25() {
    std::string s;
    for (int i = 1; i <= 25; ++i) s += static_cast<char>(i);
    return s;
}

// RFC 4231, test cases 1-4, 6 and 7 (case 5 truncates; checked below).
const HmacCase kRfc4231[] = {
    {"case1", std::string(20, '\x0b'), "Hi There",
     "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
     "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4"
     "be9d914eeb61f1702e696c203a126854",
     "sDRMYdjbOFNcqK/OrwvxK4gdwgDJgz2nJuk3bC4yz/c="},
    {"case2", "Jefe", "what do ya want for nothing?",
     "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
     "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fd"
     "caeab1a34d4a6b4b636e070a38bce737",
     "W9zBRr9gdU5qBCQmCJV1x1oAPwidJzmDnexYuWTsOEM="},
    {"case3", std::string(20, '\xaa'), std::string(50, '\xdd'),
     "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe",
     "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e67c807"
     "b946a337bee8942674278859e13292fb",
     "dz6pHjaADkaFTbjr0JGBpylZCYs++MEi2WNVFM7VZf4="},
    {"case4", bytes_1_to_25(), std::string(50, '\xcd'),
     "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b",
     "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc5788063"
     "a5f19741120c4f2de2adebeb10a298dd",
     "glWKOJpEPA6kzIGYmfIIOoXw+qPlePgHei4/9GcpZls="},
    {"case6", std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
     "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
     "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e52"
     "95e64f73f63f0aec8b915a985d786598",
     "YOQxWR7gtn8Niiaqy/W3f44LxiE3KMUUBUYEDw7jf1Q="},
    {"case7", std::string(131, '\xaa'),
     "This is a test using a larger than block-size key and a larger than block-size data. The key "
     "needs to be hashed before being used by the HMAC algorithm.",
     "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
     "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15"
     "134676fb6de0446065c97440fa8c6a58",
     "mwn/pxuUL8snY1+81bDpRL/cY2RPBxOTin9RU1w6NeI="},
};

TEST(Digest, Rfc4231HmacVectorsInEveryForm) {
    for (const HmacCase& c : kRfc4231) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hex_encode(hmac_sha256(c.key, c.data)), c.sha256_hex);
        EXPECT_EQ(hmac_sha256_hex(c.key, c.data), c.sha256_hex);
        EXPECT_EQ(hmac_sha256_base64(c.key, c.data), c.sha256_b64);
        EXPECT_EQ(hex_encode(hmac_sha512(c.key, c.data)), c.sha512_hex);
        EXPECT_EQ(hmac_sha512_hex(c.key, c.data), c.sha512_hex);
        // The Base64 form is the same 64 bytes written in the other alphabet.
        const auto raw512 = hmac_sha512(c.key, c.data);
        EXPECT_EQ(base64_decode(base64_encode(raw512)).value(),
                  std::vector<std::uint8_t>(raw512.begin(), raw512.end()));
    }
}

// The vector gives the first 128 bits of each digest. The functions still return the full length,
// so the hex text is cut to 32 characters, which is 16 bytes at two digits each.
TEST(Digest, Rfc4231TruncatedCaseMatchesOnItsPrefix) {
    const std::string key(20, '\x0c');
    EXPECT_EQ(hmac_sha256_hex(key, "Test With Truncation").substr(0, 32), "a3b6167473100ee06e0c796c2955552b");
    EXPECT_EQ(hmac_sha512_hex(key, "Test With Truncation").substr(0, 32), "415fad6271580a531d4179bc891d87a6");
}

TEST(Digest, Fips180ShaExamples) {
    const std::string abc = "abc";
    // These 56 bytes plus the 0x80 byte and the 8-byte length make 65, one more than a SHA-256
    // block, so the padding spills into a second block. The 112-byte message below does the same
    // to SHA-512: 112 + 1 + 16 = 129 against 128.
    const std::string m448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    const std::string m896 =
        "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
        "nopqrstu";
    EXPECT_EQ(hex_encode(sha256(abc)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex_encode(sha256(m448)), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(hex_encode(sha256(m896)), "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
    EXPECT_EQ(base64_encode(sha256(abc)), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
    EXPECT_EQ(sha512_hex(abc),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
              "454d4423643ce80e2a9ac94fa54ca49f");
    EXPECT_EQ(sha512_hex(m448),
              "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea57789ca0"
              "31ad85c7a71dd70354ec631238ca3445");
    EXPECT_EQ(sha512_hex(m896),
              "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433a"
              "c7d329eeb6dd26545e96e55b874be909");
    EXPECT_EQ(hex_encode(sha512(abc)), sha512_hex(abc));
    // The empty message (Upbit hashes an empty query this way).
    EXPECT_EQ(sha512_hex(""),
              "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f"
              "63b931bd47417a81a538327af927da3e");
}

TEST(Digest, BinanceSignatureExample) {
    // The 64 characters of the secret are the key bytes themselves, with no decoding. The payload
    // is signed exactly as written, so reordering its parameters would give another signature.
    const std::string secret = "NhqMdurVZNhDcYAxH3XZu3Mcz5G0HFvS2l1XCnSvHtJF41MWplbaD0D1H7pFTf7v";
    const std::string payload =
        "symbol=LTCBTC&side=BUY&type=LIMIT&timeInForce=GTC&quantity=1&price=0.1&recvWindow=5000&timestamp="
        "1499827319559";
    EXPECT_EQ(hex_encode(hmac_sha256(secret, payload)),
              "c8db56825ae71d6d79447849e617115f4a920fa2acdcab2b053c4b2838bd6b71");
}

// HMAC pads a short key with zeros and replaces a key longer than the block by its hash. A 65-byte
// key must therefore sign like its own 32-byte digest, while a 64-byte key must not. Testing the
// length with >= in place of > would fail the second check.
TEST(Digest, KeyOfExactlyTheBlockIsUsedAsIsOneLongerIsHashedFirst) {
    const std::string msg = "message";
    // SHA-256 block: 64 bytes.
    const std::string k64(64, 'k');
    const std::string k65(65, 'k');
    const auto h65 = sha256(k65);
    const std::string k65_hashed(reinterpret_cast<const char*>(h65.data()), h65.size());
    EXPECT_EQ(hmac_sha256(k65, msg), hmac_sha256(k65_hashed, msg));
    const auto h64 = sha256(k64);
    EXPECT_NE(hmac_sha256(k64, msg),
              hmac_sha256(std::string(reinterpret_cast<const char*>(h64.data()), h64.size()), msg));
    // SHA-512 block: 128 bytes.
    const std::string k128(128, 'k');
    const std::string k129(129, 'k');
    const auto h129 = sha512(k129);
    EXPECT_EQ(hmac_sha512(k129, msg),
              hmac_sha512(std::string(reinterpret_cast<const char*>(h129.data()), h129.size()), msg));
    const auto h128 = sha512(k128);
    EXPECT_NE(hmac_sha512(k128, msg),
              hmac_sha512(std::string(reinterpret_cast<const char*>(h128.data()), h128.size()), msg));
}

// An empty key is simply padded with zeros to a full block, so it is valid input and not an error.
TEST(Digest, EmptyKeyAndEmptyMessageAreAccepted) {
    EXPECT_EQ(hmac_sha256_hex("", ""), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
    EXPECT_EQ(hmac_sha512_hex("", "").size(), 128u);
}

TEST(Digest, HexOutputIsLowerCaseOnly) {
    // The key of 200 bytes 0xff is longer than both blocks, so it is hashed first, and its high
    // bytes would expose a sign extension. The joined text is 128 + 128 + 64 = 320 digits long.
    for (const std::string& key : {std::string("a"), std::string("Jefe"), std::string(200, '\xff')}) {
        const std::string hex = hmac_sha512_hex(key, "payload") + sha512_hex(key) + hmac_sha256_hex(key, "x");
        EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
    }
}

TEST(Digest, Base64SecretIsTrimmedDecodedAndUsedAsKey) {
    // "Jefe" in Base64, so the RFC 4231 case 2 digest must come out.
    const std::string expected =
        "Fkt6e/z4GeLjlfvnO1bgo4e9ZCIugx/WECcM1+olBVSXWL91wFqZSm0DT2X48Ob9yuqxo01Ka0tjbgcKOLznNw==";
    // Blanks at either end are dropped before decoding. The last spelling has a no-break space
    // (U+00A0) in front and an ideographic space (U+3000) behind, both in UTF-8.
    for (const char* secret : {"SmVmZQ==", " SmVmZQ==", "SmVmZQ==\n", "\t SmVmZQ==\r\n", "\xc2\xa0SmVmZQ==\xe3\x80\x80"}) {
        SCOPED_TRACE(secret);
        const auto signed_text = hmac_sha512_base64_secret(secret, "what do ya want for nothing?");
        ASSERT_TRUE(signed_text.ok());
        EXPECT_EQ(signed_text.value(), expected);
        // 64 digest bytes need 22 groups of three, the last one padded, and 22 * 4 = 88
        // characters.
        EXPECT_EQ(signed_text.value().size(), 88u);
    }
}

TEST(Digest, Base64SecretThatDoesNotDecodeIsRefused) {
    // Trimming touches the ends only, so the blank inside one spelling is refused. In "SmVmZR=="
    // the R has the value 17, binary 010001, and its low four bits belong to no byte and must be
    // zero; Q, value 16, is the valid letter there.
    for (const char* secret : {"SmVmZQ", "SmVmZQ=", "SmVm-Q==", "SmVm_Q==", "SmVmZR==", "SmV mZQ==", "SmVmZQ===",
                               "not base64!"}) {
        SCOPED_TRACE(secret);
        const auto signed_text = hmac_sha512_base64_secret(secret, "message");
        ASSERT_FALSE(signed_text.ok());
        EXPECT_EQ(signed_text.error().kind(), ExchangeError::Kind::InvalidCredentials);
        // The text is the same for each bad secret and never quotes it, so the error can be shown
        // without revealing the key.
        EXPECT_EQ(signed_text.error().text(), "api secret must be valid base64");
    }
}

}  // namespace
}  // namespace olvane
