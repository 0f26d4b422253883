// libFuzzer target for the EC private key reader and the ES256 signer behind it.
//
// The first input byte picks how the rest is used. Bit 0 clear: the rest is the
// PEM text itself. Bit 0 set: the rest is DER, which the harness wraps in PEM
// (label "PRIVATE KEY" when bit 1 is set, else "EC PRIVATE KEY"; CRLF line ends
// when bit 2 is set), so that the fuzzer reaches the DER reader without first
// having to find valid Base64.
//
// Beyond not crashing, every input must keep the reader's contract:
// - a refusal is InvalidCredentials "invalid EC private key", nothing else;
// - an accepted key has a 32-byte scalar in 1 .. n-1 whose public point, worked
//   out here with libcrypto directly, is the one the key reports;
// - it signs, the signature verifies under that point, and signing again gives
//   the same bytes;
// - reading the same text again, or the canonical SEC1 and PKCS#8 encodings of
//   the scalar, gives the same key and the same signatures;
// - where libcrypto's own (laxer) PEM reader also takes the text, it finds a
//   P-256 key with the same scalar;
// - an accepted key is never taken for an Ed25519 key.
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "core/encoding.hpp"
#include "core/exchanges/kit/ec_key.hpp"
#include "core/exchanges/kit/es256.hpp"

namespace olvane::kit {

struct EcPrivateKeyProbe {
    static std::span<const std::uint8_t> scalar(const EcPrivateKey& key) { return key.scalar(); }
};

}  // namespace olvane::kit

namespace {

using olvane::ExchangeError;
using olvane::kit::EcPrivateKey;
using olvane::kit::EcPrivateKeyProbe;
using olvane::kit::Es256Signature;
using olvane::kit::is_ed25519_key;

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "contract broken: %s\n", what);
    std::abort();
}

void require(bool ok, const char* what) {
    if (!ok) broken(what);
}

constexpr std::uint8_t kOrder[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17,
                                     0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};

std::string tlv(std::uint8_t tag, std::string_view contents) {
    std::string out(1, static_cast<char>(tag));
    if (contents.size() < 0x80) {
        out += static_cast<char>(contents.size());
    } else {
        out += '\x81';
        out += static_cast<char>(contents.size());
    }
    out += contents;
    return out;
}

std::string to_pem(std::string_view label, std::string_view der, std::string_view eol) {
    const std::string body = olvane::base64_encode(der);
    std::string out = "-----BEGIN " + std::string(label) + "-----" + std::string(eol);
    for (std::size_t i = 0; i < body.size(); i += 64) out += body.substr(i, 64) + std::string(eol);
    return out + "-----END " + std::string(label) + "-----" + std::string(eol);
}

// d·G by libcrypto, independently of the reader's own derivation.
std::array<std::uint8_t, 65> public_point(std::span<const std::uint8_t> scalar) {
    std::array<std::uint8_t, 65> out{};
    EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
    EC_POINT* point = group ? EC_POINT_new(group) : nullptr;
    BIGNUM* d = BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), nullptr);
    require(group && point && d, "out of memory");
    require(EC_POINT_mul(group, point, d, nullptr, nullptr, nullptr) == 1, "point multiplication failed");
    require(EC_POINT_point2oct(group, point, POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(), nullptr) ==
                out.size(),
            "public point is not a finite point");
    BN_clear_free(d);
    EC_POINT_free(point);
    EC_GROUP_free(group);
    return out;
}

Es256Signature sign(const EcPrivateKey& key, std::string_view message) {
    const olvane::Result<Es256Signature> sig = olvane::kit::es256_sign(key, message);
    require(sig.ok(), "an accepted key does not sign");
    return *sig;
}

void same_key(const EcPrivateKey& a, const EcPrivateKey& b, const char* what) {
    const auto sa = EcPrivateKeyProbe::scalar(a);
    const auto sb = EcPrivateKeyProbe::scalar(b);
    require(sa.size() == sb.size() && std::memcmp(sa.data(), sb.data(), sa.size()) == 0, what);
    require(a.public_key_uncompressed() == b.public_key_uncompressed(), what);
}

// The scalar libcrypto reads from the same text, when it reads one: its
// decoders cannot place a SEC1 key that names no curve, among other things.
void same_as_libcrypto(std::span<const std::uint8_t> scalar, std::string_view text) {
    BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    require(bio != nullptr, "out of memory");
    EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (pkey == nullptr) return;
    char group[32] = {};
    BIGNUM* d = nullptr;
    require(EVP_PKEY_is_a(pkey, "EC") == 1, "libcrypto reads a key of another type");
    require(EVP_PKEY_get_utf8_string_param(pkey, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, nullptr) == 1 &&
                std::string_view(group) == "prime256v1",
            "libcrypto reads a key on another curve");
    require(EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_PRIV_KEY, &d) == 1, "libcrypto has no scalar");
    std::uint8_t theirs[32] = {};
    require(BN_bn2binpad(d, theirs, 32) == 32 && std::memcmp(theirs, scalar.data(), 32) == 0,
            "libcrypto reads another scalar");
    BN_clear_free(d);
    EVP_PKEY_free(pkey);
}

void check_accepted(const EcPrivateKey& key, std::string_view text) {
    const auto scalar = EcPrivateKeyProbe::scalar(key);
    require(scalar.size() == 32, "scalar is not 32 bytes");
    static constexpr std::uint8_t kZero[32] = {};
    require(std::memcmp(scalar.data(), kZero, 32) != 0, "scalar 0 accepted");
    require(std::memcmp(scalar.data(), kOrder, 32) < 0, "scalar at or above the order accepted");
    require(public_point(scalar) == key.public_key_uncompressed(), "reported public key is not d*G");
    same_as_libcrypto(scalar, text);

    const std::string_view message = text.substr(0, 200);
    const Es256Signature sig = sign(key, message);
    require(olvane::kit::es256_verify(key.public_key_uncompressed(), message, sig), "signature does not verify");
    require(sign(key, message) == sig, "signing is not deterministic");

    const olvane::Result<EcPrivateKey> again = EcPrivateKey::from_pem(text);
    require(again.ok(), "the same text is refused the second time");
    same_key(key, *again, "the same text reads as another key");

    const std::string raw(reinterpret_cast<const char*>(scalar.data()), scalar.size());
    const std::string point(reinterpret_cast<const char*>(key.public_key_uncompressed().data()), 65);
    const std::string curve = tlv(0x06, "\x2A\x86\x48\xCE\x3D\x03\x01\x07");
    const std::string ec_private_key =
        tlv(0x30, std::string("\x02\x01\x01", 3) + tlv(0x04, raw) + tlv(0xA0, curve) +
                      tlv(0xA1, tlv(0x03, std::string(1, '\0') + point)));
    const std::string algorithm = tlv(0x30, tlv(0x06, "\x2A\x86\x48\xCE\x3D\x02\x01") + curve);
    const std::string private_key_info =
        tlv(0x30, std::string("\x02\x01\x00", 3) + algorithm + tlv(0x04, ec_private_key));
    for (const std::string& canonical :
         {to_pem("EC PRIVATE KEY", ec_private_key, "\n"), to_pem("PRIVATE KEY", private_key_info, "\n")}) {
        const olvane::Result<EcPrivateKey> other = EcPrivateKey::from_pem(canonical);
        require(other.ok(), "the canonical encoding of an accepted key is refused");
        same_key(key, *other, "the canonical encoding reads as another key");
        require(sign(*other, message) == sig, "the canonical encoding signs differently");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string text = (mode & 1) ? to_pem((mode & 2) ? "PRIVATE KEY" : "EC PRIVATE KEY", rest,
                                                 (mode & 4) ? "\r\n" : "\n")
                                        : std::string(rest);

    // The Ed25519 recogniser reads the same untrusted texts; a P-256 key is never one.
    const bool ed25519 = is_ed25519_key(text);
    const olvane::Result<EcPrivateKey> key = EcPrivateKey::from_pem(text);
    if (key.ok()) require(!ed25519, "a P-256 key taken for an Ed25519 key");
    if (!key.ok()) {
        require(key.error().kind() == ExchangeError::Kind::InvalidCredentials, "refusal of another kind");
        require(key.error().text() == "invalid EC private key", "refusal with another text");
        return 0;
    }
    check_accepted(*key, text);
    return 0;
}
