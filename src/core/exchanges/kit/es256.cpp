#include "core/exchanges/kit/es256.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>

#include <cstring>
#include <initializer_list>
#include <span>

#include "core/exchanges/kit/p256.hpp"

namespace olvane::kit {

namespace {

using detail::Bn;
using detail::WipedBytes;
using Bytes = std::span<const std::uint8_t>;

// The order of P-256 and a SHA-256 digest are both 256 bits long, so qlen = hlen and
// rlen is 32 bytes: one HMAC block makes a whole candidate.
constexpr int kQlenBits = 256;
constexpr std::size_t kRlen = 32;
// Each candidate fails with a chance near 2^-32; running out means a fault.
constexpr int kMaxCandidates = 64;

ExchangeError signing_failed() { return ExchangeError::invalid_credentials("EC signature could not be made"); }

// HMAC-SHA256 under a 32-byte key of the concatenated parts, into `out` (which
// may be the key or one of the parts). Checked, unlike the request MACs: a MAC
// that silently came out wrong here could repeat a nonce.
bool hmac(const WipedBytes<32>& key, std::initializer_list<Bytes> parts, WipedBytes<32>& out) {
    WipedBytes<kRlen + 1 + kRlen + kRlen> input;
    std::size_t used = 0;
    for (const Bytes part : parts) {
        if (part.size() > input.size() - used) return false;
        std::memcpy(input.data() + used, part.data(), part.size());
        used += part.size();
    }
    WipedBytes<32> mac;
    unsigned int mac_len = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), input.data(), used, mac.data(), &mac_len) ==
            nullptr ||
        mac_len != mac.size()) {
        return false;
    }
    std::memcpy(out.data(), mac.data(), mac.size());
    return true;
}

Bytes bytes(const WipedBytes<32>& b) noexcept { return {b.data(), b.size()}; }

// bits2int: the leftmost qlen bits of the octets, as an integer.
bool bits2int(Bytes in, BIGNUM* out) {
    if (BN_bin2bn(in.data(), static_cast<int>(in.size()), out) == nullptr) return false;
    const int excess = static_cast<int>(in.size() * 8) - kQlenBits;
    return excess <= 0 || BN_rshift(out, out, excess) == 1;
}

// int2octets: an integer below q as rlen big-endian octets.
bool int2octets(const BIGNUM* x, WipedBytes<32>& out) {
    return BN_bn2binpad(x, out.data(), static_cast<int>(out.size())) == static_cast<int>(out.size());
}

// bits2int reduced modulo q. The value has at most qlen bits and q more than
// qlen - 1, so one subtraction suffices.
bool bits2int_mod_q(Bytes in, const BIGNUM* q, BIGNUM* out) {
    if (!bits2int(in, out)) return false;
    return BN_cmp(out, q) < 0 || BN_sub(out, out, q) == 1;
}

bool sign(Bytes scalar, std::string_view message, Es256Signature& signature) {
    const detail::Group group = detail::p256_group();
    const detail::BnCtx ctx(BN_CTX_secure_new());
    if (!group || !ctx) return false;
    const BIGNUM* q = EC_GROUP_get0_order(group.get());
    const detail::Point point(EC_POINT_new(group.get()));
    const Bn d = detail::secret_bn();
    const Bn e = detail::secret_bn();
    const Bn k = detail::secret_bn();
    const Bn k_inverse = detail::secret_bn();
    const Bn r = detail::secret_bn();
    const Bn s = detail::secret_bn();
    const Bn t = detail::secret_bn();
    const Bn q_minus_2(BN_dup(q));
    if (!point || !d || !e || !k || !k_inverse || !r || !s || !t || !q_minus_2) return false;
    if (BN_sub_word(q_minus_2.get(), 2) != 1) return false;

    WipedBytes<32> x;
    std::memcpy(x.data(), scalar.data(), x.size());
    if (BN_bin2bn(x.data(), static_cast<int>(x.size()), d.get()) == nullptr) return false;

    WipedBytes<32> h1;
    unsigned int h1_len = 0;
    const unsigned char empty = 0;
    const unsigned char* msg = message.empty() ? &empty : reinterpret_cast<const unsigned char*>(message.data());
    if (EVP_Digest(msg, message.size(), h1.data(), &h1_len, EVP_sha256(), nullptr) != 1 || h1_len != h1.size()) {
        return false;
    }
    // e doubles as bits2octets(h1) before its octets are taken; the signature
    // equation only needs it modulo q.
    WipedBytes<32> h1_octets;
    if (!bits2int_mod_q(bytes(h1), q, e.get()) || !int2octets(e.get(), h1_octets)) return false;

    WipedBytes<32> v;
    WipedBytes<32> key;
    v.bytes.fill(0x01);
    key.bytes.fill(0x00);
    static constexpr std::uint8_t kZero[] = {0x00};
    static constexpr std::uint8_t kOne[] = {0x01};
    if (!hmac(key, {bytes(v), kZero, bytes(x), bytes(h1_octets)}, key) || !hmac(key, {bytes(v)}, v) ||
        !hmac(key, {bytes(v), kOne, bytes(x), bytes(h1_octets)}, key) || !hmac(key, {bytes(v)}, v)) {
        return false;
    }

    for (int candidate = 0; candidate < kMaxCandidates; ++candidate) {
        if (!hmac(key, {bytes(v)}, v) || !bits2int(bytes(v), k.get())) return false;
        if (!BN_is_zero(k.get()) && BN_cmp(k.get(), q) < 0) {
            if (EC_POINT_mul(group.get(), point.get(), k.get(), nullptr, nullptr, ctx.get()) != 1 ||
                EC_POINT_get_affine_coordinates(group.get(), point.get(), t.get(), nullptr, ctx.get()) != 1 ||
                BN_nnmod(r.get(), t.get(), q, ctx.get()) != 1) {
                return false;
            }
            if (!BN_is_zero(r.get())) {
                // s = k^-1 (e + r d) mod q, the inverse taken as k^(q-2) in
                // constant time (q is prime).
                if (BN_mod_exp_mont_consttime(k_inverse.get(), k.get(), q_minus_2.get(), q, ctx.get(), nullptr) !=
                        1 ||
                    BN_mod_mul(t.get(), r.get(), d.get(), q, ctx.get()) != 1 ||
                    BN_mod_add_quick(t.get(), t.get(), e.get(), q) != 1 ||
                    BN_mod_mul(s.get(), k_inverse.get(), t.get(), q, ctx.get()) != 1) {
                    return false;
                }
                if (!BN_is_zero(s.get())) {
                    return BN_bn2binpad(r.get(), signature.data(), 32) == 32 &&
                           BN_bn2binpad(s.get(), signature.data() + 32, 32) == 32;
                }
            }
        }
        if (!hmac(key, {bytes(v), kZero}, key) || !hmac(key, {bytes(v)}, v)) return false;
    }
    return false;
}

struct PkeyFree {
    void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const noexcept { EVP_PKEY_CTX_free(c); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const noexcept { EVP_MD_CTX_free(c); }
};
struct SigFree {
    void operator()(ECDSA_SIG* s) const noexcept { ECDSA_SIG_free(s); }
};

bool verify(const std::array<std::uint8_t, 65>& public_key, std::string_view message,
            const Es256Signature& signature) {
    std::array<std::uint8_t, 65> pub = public_key;
    char group_name[] = "prime256v1";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group_name, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size()),
        OSSL_PARAM_construct_end(),
    };
    const std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> from(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* raw_key = nullptr;
    if (!from || EVP_PKEY_fromdata_init(from.get()) != 1 ||
        EVP_PKEY_fromdata(from.get(), &raw_key, EVP_PKEY_PUBLIC_KEY, params) != 1) {
        return false;
    }
    const std::unique_ptr<EVP_PKEY, PkeyFree> pkey(raw_key);

    // libcrypto verifies the DER form of (r, s).
    const std::unique_ptr<ECDSA_SIG, SigFree> sig(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
    BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
    if (!sig || r == nullptr || s == nullptr || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return false;
    }
    unsigned char* der = nullptr;
    const int der_len = i2d_ECDSA_SIG(sig.get(), &der);
    if (der_len <= 0) return false;
    const std::unique_ptr<unsigned char, void (*)(unsigned char*)> der_owner(
        der, [](unsigned char* p) { OPENSSL_free(p); });

    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
    const unsigned char empty = 0;
    const unsigned char* msg = message.empty() ? &empty : reinterpret_cast<const unsigned char*>(message.data());
    return md && EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, pkey.get()) == 1 &&
           EVP_DigestVerify(md.get(), der, static_cast<std::size_t>(der_len), msg, message.size()) == 1;
}

}  // namespace

Result<Es256Signature> es256_sign(const EcPrivateKey& key, std::string_view message) {
    const Bytes scalar = key.scalar();
    if (scalar.size() != 32) return ExchangeError::invalid_credentials("invalid EC private key");
    Es256Signature signature{};
    bool signed_ok = false;
    try {
        signed_ok = sign(scalar, message, signature);
    } catch (...) {
        // Allocation failure; every secret buffer was wiped while unwinding.
    }
    if (!signed_ok) return signing_failed();
    return signature;
}

bool es256_verify(const std::array<std::uint8_t, 65>& public_key, std::string_view message,
                  const Es256Signature& signature) {
    try {
        return verify(public_key, message, signature);
    } catch (...) {
        return false;
    }
}

}  // namespace olvane::kit
