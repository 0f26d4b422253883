// A P-256 private key read from PEM, for the venues that sign with ES256.
//
// Two encodings are accepted, nothing else: a PKCS#8 PrivateKeyInfo ("PRIVATE
// KEY") whose algorithm is id-ecPublicKey on prime256v1, and a bare SEC1
// ECPrivateKey ("EC PRIVATE KEY"), the form some venues hand out. Every refusal
// is InvalidCredentials "invalid EC private key", whatever the fault, so that
// no part of a key ever reaches a message.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "core/result.hpp"
#include "core/secret.hpp"

namespace olvane::kit {

class EcPrivateKey;

// Whether `text` is an Ed25519 private key in a form key issuers hand out: a
// PKCS#8 PEM ("PRIVATE KEY") of the algorithm Ed25519 (1.3.101.112), or a
// bare Base64 text of 64 bytes (the seed and the public key). Lets a venue
// tell a caller which kind of key they brought; nothing of it is kept.
bool is_ed25519_key(std::string_view text);

Result<std::array<std::uint8_t, 64>> es256_sign(const EcPrivateKey& key, std::string_view message);

class EcPrivateKey {
public:
    // The PEM text is read exactly as given. The only latitude is the one the
    // PEM format itself leaves: CRLF, LF or CR line ends, white space lines
    // around the block and among its Base64 lines, blanks at the end of a line.
    static Result<EcPrivateKey> from_pem(std::string_view pem);

    EcPrivateKey(EcPrivateKey&&) noexcept = default;
    EcPrivateKey& operator=(EcPrivateKey&&) noexcept = default;
    EcPrivateKey(const EcPrivateKey&) = delete;
    EcPrivateKey& operator=(const EcPrivateKey&) = delete;
    ~EcPrivateKey() = default;

    // 0x04 || X || Y, derived from the scalar.
    const std::array<std::uint8_t, 65>& public_key_uncompressed() const noexcept { return public_key_; }

private:
    EcPrivateKey(SecretString scalar, const std::array<std::uint8_t, 65>& public_key) noexcept
        : scalar_(std::move(scalar)), public_key_(public_key) {}

    // 32 big-endian bytes, or empty once moved from.
    std::span<const std::uint8_t> scalar() const noexcept {
        return {reinterpret_cast<const std::uint8_t*>(scalar_.data()), scalar_.size()};
    }

    friend Result<std::array<std::uint8_t, 64>> es256_sign(const EcPrivateKey& key, std::string_view message);
    // Defined only by the tests and the fuzz target, which check the scalar itself.
    friend struct EcPrivateKeyProbe;

    SecretString scalar_;
    std::array<std::uint8_t, 65> public_key_{};
};

}  // namespace olvane::kit
