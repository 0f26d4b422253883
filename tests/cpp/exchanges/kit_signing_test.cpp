// The venue kit's signing pieces: EC keys read from PEM, ES256 with RFC 6979
// nonces, and the JWS compact tokens built on them.
//
// Test keys were made for these tests with openssl (ecparam -genkey, pkcs8
// -topk8); expected signatures of keys other than RFC 6979's own come from an
// independent deterministic ECDSA (pyca/cryptography), tokens of the HMAC
// kinds from Python's hmac module.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/encoding.hpp"
#include "core/exchanges/kit/ec_key.hpp"
#include "core/exchanges/kit/es256.hpp"
#include "core/exchanges/kit/jwt.hpp"

namespace olvane::kit {

struct EcPrivateKeyProbe {
    static std::string scalar_hex(const EcPrivateKey& key) { return hex_encode(key.scalar()); }
};

namespace {

using Kind = ExchangeError::Kind;

// ---- fixtures ----

constexpr std::string_view kSec1PemA =
    "-----BEGIN EC PRIVATE KEY-----\n"
    "MHcCAQEEIGhTalMVRBLBnilED0mu09z+B0zR9dv7iNeL749UvOV6oAoGCCqGSM49\n"
    "AwEHoUQDQgAEQlgllhSQy8PInC1aoddyuoy6jM/HddZxqlj+DMF++4LBMXWSbJjN\n"
    "nZatfqJpFZeIUQo5QvEapzsPlKraJQodXw==\n"
    "-----END EC PRIVATE KEY-----\n";

constexpr std::string_view kPkcs8PemA =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgaFNqUxVEEsGeKUQP\n"
    "Sa7T3P4HTNH12/uI14vvj1S85XqhRANCAARCWCWWFJDLw8icLVqh13K6jLqMz8d1\n"
    "1nGqWP4MwX77gsExdZJsmM2dlq1+omkVl4hRCjlC8RqnOw+UqtolCh1f\n"
    "-----END PRIVATE KEY-----\n";

constexpr std::string_view kScalarA = "68536a53154412c19e29440f49aed3dcfe074cd1f5dbfb88d78bef8f54bce57a";
constexpr std::string_view kPublicA =
    "04425825961490cbc3c89c2d5aa1d772ba8cba8ccfc775d671aa58fe0cc17efb82"
    "c13175926c98cd9d96ad7ea269159788510a3942f11aa73b0f94aada250a1d5f";

constexpr std::string_view kP384Pkcs8Pem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIG2AgEAMBAGByqGSM49AgEGBSuBBAAiBIGeMIGbAgEBBDCranfvWppbz+MHi2l/\n"
    "oWW0UG+wFwSrOGR0KxqQhI7LCbYWFcgVst7M6hMlJuWpi2ihZANiAAQ7so5EIx55\n"
    "IVbSU1tCZ5GC3OlKof/Y+KoEKCyFI/0XAIvAP6nID9KLIHsdRHwVQhA3taGc4dAd\n"
    "tmXLV92DxmZF/+GFzX7IKlJDqVky1/qLBvwWDaRXoht6eTpTLVhQBqM=\n"
    "-----END PRIVATE KEY-----\n";

constexpr std::string_view kK1Sec1Pem =
    "-----BEGIN EC PRIVATE KEY-----\n"
    "MHQCAQEEIO5X9zVSo4BJ0yCODou/NmGL6UXXUhVXsG4cq7IGlqwZoAcGBSuBBAAK\n"
    "oUQDQgAE4ITb2tluPWF2ZOT4ncvNioz7DBNP4yOfvC0tA/+4//kZcyUHhk0BNoQJ\n"
    "WlbUXNd1papCFE/xVSjteMSkrgFoBA==\n"
    "-----END EC PRIVATE KEY-----\n";

constexpr std::string_view kK1Pkcs8Pem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGEAgEAMBAGByqGSM49AgEGBSuBBAAKBG0wawIBAQQg7lf3NVKjgEnTII4Oi782\n"
    "YYvpRddSFVewbhyrsgaWrBmhRANCAATghNva2W49YXZk5Pidy82KjPsME0/jI5+8\n"
    "LS0D/7j/+RlzJQeGTQE2hAlaVtRc13WlqkIUT/FVKO14xKSuAWgE\n"
    "-----END PRIVATE KEY-----\n";

constexpr std::string_view kRsaPkcs8Pem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIIBVQIBADANBgkqhkiG9w0BAQEFAASCAT8wggE7AgEAAkEA0VvpiCxdBc0DgRbe\n"
    "rvd1BQmYgEzFvqfFyc7p81Q8PnQvbP5/o9m6bQSUAV1PsF1CHextlp9JbmnkhKFo\n"
    "IefX6wIDAQABAkEAjUcJ64OMbnqvb7BAKy///ptAFuw30PWkag/AHhzs3nMOFRFK\n"
    "B2kWxwHH5975QE04nY05OqELHa5l+E03plqKQQIhAPSZzSoB5ujgK13lERhFYUCj\n"
    "AD02GH3zBNsXU4jlF8sLAiEA2x2pIO3n1KtwGlJSwEaWvyH833iNqV2e+4fDQM57\n"
    "MqECIHzLn7aIA+TawqWEQqWMeGL/Bxcz62kPPXH+w7r7j5kjAiEAk0bCcUG3O3jn\n"
    "5qlCub44gMvFfic3gIlO3N4J3TtsD0ECIBVeH0m2PIWhHo461mez1KDj9EchQGAQ\n"
    "R6RRee63RW2b\n"
    "-----END PRIVATE KEY-----\n";

// RFC 6979 A.2.5.
constexpr std::string_view kRfcScalar = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
constexpr std::string_view kRfcPublic =
    "0460fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
    "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299";

constexpr std::string_view kOrder = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";

std::string unhex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    }
    return out;
}

// DER with minimal lengths.
std::string tlv(std::uint8_t tag, std::string_view contents) {
    std::string out(1, static_cast<char>(tag));
    const std::size_t n = contents.size();
    if (n < 0x80) {
        out += static_cast<char>(n);
    } else if (n < 0x100) {
        out += '\x81';
        out += static_cast<char>(n);
    } else {
        out += '\x82';
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xFF);
    }
    out += contents;
    return out;
}

const std::string kOidEcPublicKey = unhex("06072a8648ce3d0201");
const std::string kOidP256 = unhex("06082a8648ce3d030107");
const std::string kOidP384 = unhex("06052b81040022");

std::string bit_string(std::string_view point) { return tlv(0x03, std::string(1, '\0') + std::string(point)); }

// ECPrivateKey with the optional parts given as ready elements ("" = absent).
std::string sec1(std::string_view scalar, std::string_view curve = "", std::string_view pub = "",
                 std::string_view version = "\x02\x01\x01") {
    std::string body = std::string(version) + tlv(0x04, scalar);
    if (!curve.empty()) body += tlv(0xA0, curve);
    if (!pub.empty()) body += tlv(0xA1, pub);
    return tlv(0x30, body);
}

std::string pkcs8(std::string_view inner, std::string_view algorithm = "") {
    const std::string alg = algorithm.empty() ? tlv(0x30, kOidEcPublicKey + kOidP256) : std::string(algorithm);
    return tlv(0x30, std::string("\x02\x01\x00", 3) + alg + tlv(0x04, inner));
}

std::string pem(std::string_view label, std::string_view der, std::string_view eol = "\n", std::size_t width = 64) {
    const std::string body = base64_encode(der);
    std::string out = "-----BEGIN " + std::string(label) + "-----" + std::string(eol);
    for (std::size_t i = 0; i < body.size(); i += width) out += body.substr(i, width) + std::string(eol);
    out += "-----END " + std::string(label) + "-----" + std::string(eol);
    return out;
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
    return s;
}

std::string hex(const Es256Signature& sig) { return hex_encode(sig); }
std::string hex(const std::array<std::uint8_t, 65>& point) { return hex_encode(point); }

// The same point in the SEC1 compressed form.
std::string compressed(std::string_view uncompressed_hex, bool flip_parity = false) {
    const std::string raw = unhex(uncompressed_hex);
    const bool odd = (static_cast<unsigned char>(raw[64]) & 1) != flip_parity;
    return std::string(1, odd ? '\x03' : '\x02') + raw.substr(1, 32);
}

// A refusal fails the test; the known-good key stands in so that the rest of
// the test still runs.
EcPrivateKey must_read(std::string_view pem_text) {
    Result<EcPrivateKey> key = EcPrivateKey::from_pem(pem_text);
    if (key.ok()) return std::move(key).value();
    ADD_FAILURE() << "refused: " << key.error().to_string();
    return std::move(EcPrivateKey::from_pem(kPkcs8PemA)).value();
}

Es256Signature must_sign(const EcPrivateKey& key, std::string_view message) {
    Result<Es256Signature> sig = es256_sign(key, message);
    if (!sig.ok()) ADD_FAILURE() << sig.error().to_string();
    return sig.ok() ? *sig : Es256Signature{};
}

std::string base64url_to_bytes(std::string_view text) {
    std::string s = replace_all(replace_all(std::string(text), "-", "+"), "_", "/");
    while (s.size() % 4 != 0) s += '=';
    const auto bytes = base64_decode(s);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<not base64>");
}

// ---- reading keys ----

struct PemCase {
    std::string name;
    std::string pem;
};

TEST(EcPrivateKey, OpensslKeyReadsTheSameInEitherEncoding) {
    for (const std::string_view text : {kSec1PemA, kPkcs8PemA}) {
        const EcPrivateKey key = must_read(text);
        EXPECT_EQ(EcPrivateKeyProbe::scalar_hex(key), kScalarA);
        EXPECT_EQ(hex(key.public_key_uncompressed()), kPublicA);
    }
    EXPECT_EQ(hex(must_sign(must_read(kSec1PemA), "sample")), hex(must_sign(must_read(kPkcs8PemA), "sample")));
}

std::vector<PemCase> accepted_forms_of_key_a() {
    const std::string scalar = unhex(kScalarA);
    const std::string point = unhex(kPublicA);
    std::string trailing_blanks = replace_all(std::string(kPkcs8PemA), "\n", " \t\n");
    std::string inner_blank_lines = std::string(kSec1PemA);
    inner_blank_lines.insert(inner_blank_lines.find('\n') + 1 + 65, "\n  \n");
    std::string no_final_eol(kPkcs8PemA);
    no_final_eol.pop_back();
    return {
        {"CRLF line ends", replace_all(std::string(kPkcs8PemA), "\n", "\r\n")},
        {"lone CR line ends", replace_all(std::string(kSec1PemA), "\n", "\r")},
        {"white space lines around the block", "\n \t\r\n\n" + std::string(kSec1PemA) + "\n\n \t \n"},
        {"blanks at the ends of lines", trailing_blanks},
        {"blank lines among the Base64 lines", inner_blank_lines},
        {"no line end after END", no_final_eol},
        {"body on one line", pem("PRIVATE KEY", pkcs8(sec1(scalar, "", bit_string(point))), "\n", 1000)},
        {"body in 4-character lines", pem("EC PRIVATE KEY", sec1(scalar, kOidP256, bit_string(point)), "\n", 4)},
        {"padding split over two lines", pem("EC PRIVATE KEY", sec1(scalar, kOidP256, bit_string(point)), "\n", 163)},
        {"SEC1 without curve or public key", pem("EC PRIVATE KEY", sec1(scalar))},
        {"SEC1 with a compressed public key",
         pem("EC PRIVATE KEY", sec1(scalar, "", bit_string(compressed(kPublicA))))},
        {"PKCS#8 whose ECPrivateKey names P-256", pem("PRIVATE KEY", pkcs8(sec1(scalar, kOidP256, bit_string(point))))},
        {"PKCS#8 without a public key", pem("PRIVATE KEY", pkcs8(sec1(scalar)))},
    };
}

TEST(EcPrivateKey, AcceptsEveryLaxButSoundFormOfTheSameKey) {
    const Es256Signature reference = must_sign(must_read(kPkcs8PemA), "sample");
    for (const PemCase& c : accepted_forms_of_key_a()) {
        SCOPED_TRACE(c.name);
        const Result<EcPrivateKey> key = EcPrivateKey::from_pem(c.pem);
        ASSERT_TRUE(key.ok());
        EXPECT_EQ(EcPrivateKeyProbe::scalar_hex(*key), kScalarA);
        EXPECT_EQ(hex(key->public_key_uncompressed()), kPublicA);
        EXPECT_EQ(hex(must_sign(*key, "sample")), hex(reference));
    }
}

TEST(EcPrivateKey, ShortScalarsAreLeftPaddedAndTheRangeEndsAreKeys) {
    struct Case {
        const char* name;
        std::string_view scalar;  // as encoded
        std::string_view padded;
        std::string_view public_key;
        std::string_view sample_signature;
    };
    const Case cases[] = {
        {"31 bytes", "536a53154412c19e29440f49aed3dcfe074cd1f5dbfb88d78bef8f54bce57a",
         "00536a53154412c19e29440f49aed3dcfe074cd1f5dbfb88d78bef8f54bce57a",
         "0441581ed9c5b7acc6cabad9043c179ddbdac5899d631d15cc3bba7ea6b011c374"
         "7ef45b8432ba4087270cbd730edfa99fe21822f4bc651f357209f56e25decb9a",
         "3906e0aeb5f6c0877a61b2859ff0a163c2d5d64d222f00e882826f72a5d89315"
         "cdd6c75007c24ec11a4ace10e4f6740a87a9c2f3ff6eb08142860e90bc43bcab"},
        {"24 bytes", "9e29440f49aed3dcfe074cd1f5dbfb88d78bef8f54bce57a",
         "00000000000000009e29440f49aed3dcfe074cd1f5dbfb88d78bef8f54bce57a",
         "047290320ba2eac80357b043eb517f3287620b841c2854b4d738f93c5d2bd3e3fb"
         "95b733eb974c2f4682088c8b1e77e5d5fe05e9a04845c7d08f2f074d8c5581c9",
         "ac9989e441bf3c3643a6e50d13661b0c7f1107bf3a3990968528b75a01047b13"
         "d97fa3adbf89862763aaaf825cbef2cb73bf072a3885a58628408e2be43575cd"},
        {"n - 1", "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632550",
         "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632550",
         "046b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
         "b01cbd1c01e58065711814b583f061e9d431cca994cea1313449bf97c840ae0a",
         "a2e09df104aafc802a50c6684f6db83355a0a2588585a778b311e7e6c7c600ce"
         "b783aa569666ddbb05d0a5b9ce18b2757b27e2f6a4b4b1a3e4b4ced21f4174b2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The short encoding and the full one, the latter with its public key checked.
        for (const std::string& text :
             {pem("EC PRIVATE KEY", sec1(unhex(c.scalar))),
              pem("PRIVATE KEY", pkcs8(sec1(unhex(c.padded), kOidP256, bit_string(unhex(c.public_key)))))}) {
            const EcPrivateKey key = must_read(text);
            EXPECT_EQ(EcPrivateKeyProbe::scalar_hex(key), c.padded);
            EXPECT_EQ(hex(key.public_key_uncompressed()), c.public_key);
            EXPECT_EQ(hex(must_sign(key, "sample")), c.sample_signature);
        }
    }
}

std::vector<PemCase> refused_pems() {
    const std::string scalar = unhex(kScalarA);
    const std::string point = unhex(kPublicA);
    const std::string sec1_a = sec1(scalar, kOidP256, bit_string(point));
    const std::string pkcs8_a = pkcs8(sec1(scalar, "", bit_string(point)));
    const std::string order = unhex(kOrder);

    std::string body_on_begin_line = replace_all(std::string(kPkcs8PemA), "-----\nMIG", "-----MIG");
    std::string blank_in_line = std::string(kSec1PemA);
    blank_in_line.insert(blank_in_line.find("MHcC") + 10, " ");
    std::string bad_char = replace_all(std::string(kSec1PemA), "MHcC", "MH*C");
    std::string in_middle = replace_all(std::string(kSec1PemA), "MHcC", "MH==");
    std::string set_pad_bits = replace_all(std::string(kSec1PemA), "Xw==", "Xx==");
    std::string no_pad = replace_all(std::string(kSec1PemA), "Xw==", "Xw");
    std::string mismatched = replace_all(std::string(kPkcs8PemA), "END PRIVATE", "END EC PRIVATE");
    std::string no_end = std::string(kPkcs8PemA).substr(0, kPkcs8PemA.find("-----END"));
    std::string six_dashes = replace_all(std::string(kPkcs8PemA), "BEGIN PRIVATE KEY-----", "BEGIN PRIVATE KEY------");
    std::string curve_after_pub = tlv(
        0x30, std::string("\x02\x01\x01", 3) + tlv(0x04, scalar) + tlv(0xA1, bit_string(point)) + tlv(0xA0, kOidP256));
    std::string long_form_length = sec1_a;
    long_form_length.replace(0, 2, "\x30\x81\x77");
    std::string indefinite = sec1_a;
    indefinite.replace(0, 2, "\x30\x80");
    indefinite += std::string(2, '\0');
    std::string length_past_end = sec1_a;
    length_past_end[1] = static_cast<char>(sec1_a.size());

    return {
        // PEM
        {"label of an encrypted PKCS#8 key", pem("ENCRYPTED PRIVATE KEY", pkcs8_a)},
        {"RSA label over an EC key", pem("RSA PRIVATE KEY", sec1_a)},
        {"label in lower case", pem("private key", pkcs8_a)},
        {"label with a trailing blank", pem("PRIVATE KEY ", pkcs8_a)},
        {"PKCS#8 body under the SEC1 label", pem("EC PRIVATE KEY", pkcs8_a)},
        {"SEC1 body under the PKCS#8 label", pem("PRIVATE KEY", sec1_a)},
        {"BEGIN and END labels differ", mismatched},
        {"no END line", no_end},
        {"six dashes after the label", six_dashes},
        {"text before the block", "Private key:\n" + std::string(kPkcs8PemA)},
        {"a second block after the first", std::string(kPkcs8PemA) + std::string(kPkcs8PemA)},
        {"text after the block", std::string(kPkcs8PemA) + "x"},
        {"line ends written as JSON escapes", replace_all(std::string(kPkcs8PemA), "\n", "\\n")},
        {"body on the BEGIN line", body_on_begin_line},
        {"blank inside a Base64 line", blank_in_line},
        {"character outside the alphabet", bad_char},
        {"URL-safe alphabet", replace_all(replace_all(std::string(kPkcs8PemA), "+", "-"), "/", "_")},
        {"padding missing", no_pad},
        {"padding in the middle", in_middle},
        {"non-zero bits under the padding", set_pad_bits},
        {"empty body", "-----BEGIN PRIVATE KEY-----\n-----END PRIVATE KEY-----\n"},
        {"empty text", ""},
        // other keys
        {"P-384 key in PKCS#8", std::string(kP384Pkcs8Pem)},
        {"secp256k1 key in PKCS#8", std::string(kK1Pkcs8Pem)},
        {"secp256k1 key in SEC1", std::string(kK1Sec1Pem)},
        {"RSA key in PKCS#8", std::string(kRsaPkcs8Pem)},
        {"P-256 scalar inside a P-384 PKCS#8",
         pem("PRIVATE KEY", pkcs8(sec1(scalar), tlv(0x30, kOidEcPublicKey + kOidP384)))},
        {"PKCS#8 whose ECPrivateKey names P-384", pem("PRIVATE KEY", pkcs8(sec1(scalar, kOidP384)))},
        {"SEC1 naming P-384", pem("EC PRIVATE KEY", sec1(scalar, kOidP384))},
        {"SEC1 with implicit curve parameters", pem("EC PRIVATE KEY", sec1(scalar, std::string("\x05\x00", 2)))},
        {"ECDH-only algorithm on P-256",
         pem("PRIVATE KEY", pkcs8(sec1(scalar), tlv(0x30, unhex("06052b8104010c") + kOidP256)))},
        {"PKCS#8 algorithm without a curve", pem("PRIVATE KEY", pkcs8(sec1(scalar), tlv(0x30, kOidEcPublicKey)))},
        {"PKCS#8 algorithm with NULL parameters",
         pem("PRIVATE KEY", pkcs8(sec1(scalar), tlv(0x30, kOidEcPublicKey + std::string("\x05\x00", 2))))},
        // scalar
        {"scalar 0", pem("EC PRIVATE KEY", sec1(std::string(32, '\0')))},
        {"scalar n", pem("EC PRIVATE KEY", sec1(order))},
        {"scalar n as PKCS#8", pem("PRIVATE KEY", pkcs8(sec1(order)))},
        {"scalar 2^256 - 1", pem("EC PRIVATE KEY", sec1(std::string(32, '\xff')))},
        {"scalar of 23 bytes", pem("EC PRIVATE KEY", sec1(scalar.substr(9)))},
        {"scalar of 33 bytes with a leading zero", pem("EC PRIVATE KEY", sec1(std::string(1, '\0') + scalar))},
        {"empty scalar", pem("EC PRIVATE KEY", sec1(""))},
        // embedded public key
        {"public key of another key", pem("EC PRIVATE KEY", sec1(unhex(kRfcScalar), kOidP256, bit_string(point)))},
        {"public key of another key, in PKCS#8",
         pem("PRIVATE KEY", pkcs8(sec1(unhex(kRfcScalar), "", bit_string(point))))},
        {"compressed public key of the other parity",
         pem("EC PRIVATE KEY", sec1(scalar, "", bit_string(compressed(kPublicA, true))))},
        {"public key in the hybrid form",
         pem("EC PRIVATE KEY", sec1(scalar, "", bit_string(std::string(1, '\x06') + point.substr(1))))},
        {"public key cut short", pem("EC PRIVATE KEY", sec1(scalar, "", bit_string(point.substr(0, 64))))},
        {"public key with unused bits",
         pem("EC PRIVATE KEY", sec1(scalar, "", tlv(0x03, std::string(1, '\x01') + point)))},
        {"public key not under [1]",
         pem("EC PRIVATE KEY", tlv(0x30, std::string("\x02\x01\x01", 3) + tlv(0x04, scalar) + bit_string(point)))},
        {"curve after the public key", pem("EC PRIVATE KEY", curve_after_pub)},
        // DER framing
        {"byte after the key", pem("EC PRIVATE KEY", sec1_a + std::string(1, '\0'))},
        {"byte after the key, in PKCS#8", pem("PRIVATE KEY", pkcs8_a + std::string(1, '\0'))},
        {"byte after the ECPrivateKey inside PKCS#8", pem("PRIVATE KEY", pkcs8(sec1(scalar) + std::string(1, '\0')))},
        {"element after the key octets of PKCS#8",
         pem("PRIVATE KEY", tlv(0x30, std::string("\x02\x01\x00", 3) + tlv(0x30, kOidEcPublicKey + kOidP256) +
                                          tlv(0x04, sec1(scalar)) + tlv(0xA0, "")))},
        {"length in the long form where the short one fits", pem("EC PRIVATE KEY", long_form_length)},
        {"indefinite length", pem("EC PRIVATE KEY", indefinite)},
        {"length past the end", pem("EC PRIVATE KEY", length_past_end)},
        {"SEC1 version 0", pem("EC PRIVATE KEY", sec1(scalar, "", "", std::string("\x02\x01\x00", 3)))},
        {"SEC1 version 2", pem("EC PRIVATE KEY", sec1(scalar, "", "", std::string("\x02\x01\x02", 3)))},
        {"SEC1 version in two bytes", pem("EC PRIVATE KEY", sec1(scalar, "", "", std::string("\x02\x02\x00\x01", 4)))},
        {"PKCS#8 version 1",
         pem("PRIVATE KEY", tlv(0x30, std::string("\x02\x01\x01", 3) + tlv(0x30, kOidEcPublicKey + kOidP256) +
                                          tlv(0x04, sec1(scalar))))},
        {"not DER at all", pem("PRIVATE KEY", "not a key")},
    };
}

TEST(EcPrivateKey, RefusesEverythingElseWithOneFixedError) {
    for (const PemCase& c : refused_pems()) {
        SCOPED_TRACE(c.name);
        const Result<EcPrivateKey> key = EcPrivateKey::from_pem(c.pem);
        ASSERT_FALSE(key.ok());
        EXPECT_EQ(key.error().kind(), Kind::InvalidCredentials);
        EXPECT_EQ(key.error().text(), "invalid EC private key");
    }
}

// ---- ES256 ----

TEST(Es256, Rfc6979VectorsForP256WithSha256) {
    // The "sample" s lies in the upper half of the order: it also shows that s
    // is left as computed.
    const struct {
        const char* message;
        const char* signature;
    } vectors[] = {
        {"sample",
         "efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716"
         "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8"},
        {"test",
         "f1abb023518351cd71d881567b1ea663ed3efcf6c5132b354f28d3b0b7d38367"
         "019f4113742a2b14bd25926b49c649155f267e60d3814b4c0cc84250e46f0083"},
    };
    for (const std::string& text : {pem("EC PRIVATE KEY", sec1(unhex(kRfcScalar))),
                                    pem("PRIVATE KEY", pkcs8(sec1(unhex(kRfcScalar))))}) {
        const EcPrivateKey key = must_read(text);
        EXPECT_EQ(hex(key.public_key_uncompressed()), kRfcPublic);
        for (const auto& v : vectors) {
            SCOPED_TRACE(v.message);
            const Es256Signature sig = must_sign(key, v.message);
            EXPECT_EQ(hex(sig), v.signature);
            EXPECT_TRUE(es256_verify(key.public_key_uncompressed(), v.message, sig));
        }
    }
}

TEST(Es256, SignaturesVerifyOnlyForTheirKeyAndMessage) {
    const EcPrivateKey key = must_read(kPkcs8PemA);
    const EcPrivateKey other = must_read(pem("EC PRIVATE KEY", sec1(unhex(kRfcScalar))));
    const std::string large(1 << 20, 'x');
    for (const std::string_view message : {std::string_view(), std::string_view("a.b"), std::string_view(large)}) {
        const Es256Signature sig = must_sign(key, message);
        EXPECT_EQ(sig, must_sign(key, message));
        EXPECT_TRUE(es256_verify(key.public_key_uncompressed(), message, sig));
        EXPECT_FALSE(es256_verify(other.public_key_uncompressed(), message, sig));
        EXPECT_FALSE(es256_verify(key.public_key_uncompressed(), std::string(message) + ".", sig));
        EXPECT_NE(sig, must_sign(other, message));
        for (const std::size_t byte : {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{63}}) {
            Es256Signature flipped = sig;
            flipped[byte] ^= 0x01;
            EXPECT_FALSE(es256_verify(key.public_key_uncompressed(), message, flipped));
        }
    }
    EXPECT_NE(must_sign(key, "sample"), must_sign(key, "samplf"));
}

TEST(Es256, VerifyRefusesMalformedInputsWithoutFailing) {
    const EcPrivateKey key = must_read(kPkcs8PemA);
    const Es256Signature sig = must_sign(key, "m");
    Es256Signature zero_r = sig;
    std::fill(zero_r.begin(), zero_r.begin() + 32, 0);
    Es256Signature zero_s = sig;
    std::fill(zero_s.begin() + 32, zero_s.end(), 0);
    EXPECT_FALSE(es256_verify(key.public_key_uncompressed(), "m", zero_r));
    EXPECT_FALSE(es256_verify(key.public_key_uncompressed(), "m", zero_s));
    std::array<std::uint8_t, 65> off_curve = key.public_key_uncompressed();
    off_curve[64] ^= 0x01;
    EXPECT_FALSE(es256_verify(off_curve, "m", sig));
    EXPECT_FALSE(es256_verify(std::array<std::uint8_t, 65>{}, "m", sig));
}

TEST(Es256, KeyMovedFromNoLongerSigns) {
    EcPrivateKey key = must_read(kPkcs8PemA);
    const EcPrivateKey taken = std::move(key);
    EXPECT_TRUE(es256_sign(taken, "m").ok());
    EXPECT_TRUE(jwt_es256("{}", "{}", taken).ok());
    // `key` is used after the move on purpose.
    const Result<Es256Signature> sig = es256_sign(key, "m");
    ASSERT_FALSE(sig.ok());
    EXPECT_EQ(sig.error().kind(), Kind::InvalidCredentials);
    EXPECT_EQ(sig.error().text(), "invalid EC private key");
    const Result<std::string> token = jwt_es256("{}", "{}", key);
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(token.error().kind(), Kind::InvalidCredentials);
    EXPECT_EQ(token.error().text(), "invalid EC private key");
}

// ---- JWS compact tokens ----

TEST(Jwt, HmacTokensMatchAnIndependentComputation) {
    const std::string upbit_claims =
        R"({"access_key":"AK-olvane-test","nonce":"olex-18bcfe56be7","query_hash":"51dac1cfb5f1ed10ac209b2fb0769d527bf5)"
        R"(35453f816e702e8715f2926e48d2a2eb212e36f1ccebbd886d108ba48f8840eb80021275e7bd0a996a0326768678",)"
        R"("query_hash_alg":"SHA512"})";
    EXPECT_EQ(jwt_hs256(R"({"alg":"HS256","typ":"JWT"})", R"({"sub":"1234567890","name":"John Doe","iat":1516239022})",
                        "your-256-bit-secret"),
              "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvaG4gRG9lIiwiaWF0IjoxNTE2M"
              "jM5MDIyfQ.SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c");
    EXPECT_EQ(jwt_hs512(R"({"alg":"HS512","typ":"JWT"})", upbit_claims, "s3cr3t/with+base64=chars"),
              "eyJhbGciOiJIUzUxMiIsInR5cCI6IkpXVCJ9.eyJhY2Nlc3Nfa2V5IjoiQUstb2x2YW5lLXRlc3QiLCJub25jZSI6Im9sZXgtMThiY2Z"
              "lNTZiZTciLCJxdWVyeV9oYXNoIjoiNTFkYWMxY2ZiNWYxZWQxMGFjMjA5YjJmYjA3NjlkNTI3YmY1MzU0NTNmODE2ZTcwMmU4NzE1ZjI5"
              "MjZlNDhkMmEyZWIyMTJlMzZmMWNjZWJiZDg4NmQxMDhiYTQ4Zjg4NDBlYjgwMDIxMjc1ZTdiZDBhOTk2YTAzMjY3Njg2NzgiLCJxdWVyeV"
              "9oYXNoX2FsZyI6IlNIQTUxMiJ9.-mFcV5wfFVLWrVvqjWDiywerhFs1r0yb5lRhxl8wfaEpRm_zgV2UIJInXhKmLHgqbDFy54TZTMBtLZI"
              "tHtI9Ig");
}

TEST(Jwt, Es256TokenMatchesAnIndependentSignerAndVerifies) {
    const std::string header =
        R"({"alg":"ES256","kid":"organizations/olvane/apiKeys/test","nonce":"0000018bcfe56be7","typ":"JWT"})";
    const std::string claims =
        R"({"exp":1700000120,"iss":"cdp","nbf":1700000000,"sub":"organizations/olvane/apiKeys/test",)"
        R"("uri":"GET api.example.com/api/v3/brokerage/accounts"})";
    const std::string expected =
        "eyJhbGciOiJFUzI1NiIsImtpZCI6Im9yZ2FuaXphdGlvbnMvb2x2YW5lL2FwaUtleXMvdGVzdCIsIm5vbmNlIjoiMDAwMDAxOGJjZmU1NmJl"
        "NyIsInR5cCI6IkpXVCJ9.eyJleHAiOjE3MDAwMDAxMjAsImlzcyI6ImNkcCIsIm5iZiI6MTcwMDAwMDAwMCwic3ViIjoib3JnYW5pemF0aW"
        "9ucy9vbHZhbmUvYXBpS2V5cy90ZXN0IiwidXJpIjoiR0VUIGFwaS5leGFtcGxlLmNvbS9hcGkvdjMvYnJva2VyYWdlL2FjY291bnRzIn0.X"
        "vozaJoyRSIvb_isK2mHj9HLIWE0tHYQ9tVZhBrb_B6qIkTBhEeBPy6H5QqqvsUyaNJVjbyINBDY2p24WqZBxw";
    for (const std::string_view text : {kSec1PemA, kPkcs8PemA}) {
        const EcPrivateKey key = must_read(text);
        const Result<std::string> token = jwt_es256(header, claims, key);
        ASSERT_TRUE(token.ok());
        EXPECT_EQ(*token, expected);

        const std::size_t dot = token->rfind('.');
        const std::string signing_input = token->substr(0, dot);
        EXPECT_EQ(base64url_to_bytes(signing_input.substr(0, signing_input.find('.'))), header);
        EXPECT_EQ(base64url_to_bytes(signing_input.substr(signing_input.find('.') + 1)), claims);
        const std::string raw = base64url_to_bytes(token->substr(dot + 1));
        ASSERT_EQ(raw.size(), 64u);
        Es256Signature sig{};
        std::copy(raw.begin(), raw.end(), sig.begin());
        EXPECT_TRUE(es256_verify(key.public_key_uncompressed(), signing_input, sig));
    }
}

}  // namespace
}  // namespace olvane::kit
