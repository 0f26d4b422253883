#include "core/digest.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <span>

#include "core/encoding.hpp"
#include "core/secret.hpp"
#include "core/utf8.hpp"

namespace olvane {

namespace {

// OpenSSL wants a non-null key pointer even for an empty key.
const unsigned char* key_ptr(std::string_view key) noexcept {
    static const unsigned char kEmpty = 0;
    return key.empty() ? &kEmpty : reinterpret_cast<const unsigned char*>(key.data());
}

const unsigned char* msg_ptr(std::string_view msg) noexcept {
    static const unsigned char kEmpty = 0;
    return msg.empty() ? &kEmpty : reinterpret_cast<const unsigned char*>(msg.data());
}

// The digest sizes are fixed by the algorithm, so the only failure left is
// libcrypto running out of memory; the output then stays zero and the venue
// refuses the signature, which the caller sees as an authentication error.
template <std::size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* md, std::string_view message) {
    std::array<std::uint8_t, N> out{};
    unsigned int len = 0;
    if (EVP_Digest(msg_ptr(message), message.size(), out.data(), &len, md, nullptr) != 1 || len != N) {
        out.fill(0);
    }
    return out;
}

template <std::size_t N>
std::array<std::uint8_t, N> hmac(const EVP_MD* md, std::string_view key, std::string_view message) {
    // A key longer than the block is replaced by its digest (RFC 2104). Doing
    // it here keeps any key length within the int that libcrypto takes.
    std::array<std::uint8_t, N> hashed_key{};
    if (key.size() > static_cast<std::size_t>(EVP_MD_get_block_size(md))) {
        hashed_key = digest<N>(md, key);
        key = std::string_view(reinterpret_cast<const char*>(hashed_key.data()), N);
    }
    std::array<std::uint8_t, N> out{};
    unsigned int len = 0;
    if (HMAC(md, key_ptr(key), static_cast<int>(key.size()), msg_ptr(message), message.size(),
             out.data(), &len) == nullptr ||
        len != N) {
        out.fill(0);
    }
    secure_wipe(hashed_key.data(), hashed_key.size());
    return out;
}

}  // namespace

Sha256Digest hmac_sha256(std::string_view key, std::string_view message) {
    return hmac<32>(EVP_sha256(), key, message);
}

Sha512Digest hmac_sha512(std::string_view key, std::string_view message) {
    return hmac<64>(EVP_sha512(), key, message);
}

std::string hmac_sha256_hex(std::string_view key, std::string_view message) {
    return hex_encode(hmac_sha256(key, message));
}

std::string hmac_sha512_hex(std::string_view key, std::string_view message) {
    return hex_encode(hmac_sha512(key, message));
}

std::string hmac_sha256_base64(std::string_view key, std::string_view message) {
    return base64_encode(hmac_sha256(key, message));
}

Result<std::string> hmac_sha512_base64_secret(std::string_view secret, std::string_view message) {
    const std::optional<SecretString> key = base64_decode_secret(trim_white_space(secret));
    if (!key) return ExchangeError::invalid_credentials("api secret must be valid base64");
    return base64_encode(hmac_sha512(key->view(), message));
}

Sha256Digest sha256(std::string_view message) { return digest<32>(EVP_sha256(), message); }

Sha512Digest sha512(std::string_view message) { return digest<64>(EVP_sha512(), message); }

std::string sha512_hex(std::string_view message) { return hex_encode(sha512(message)); }

}  // namespace olvane
