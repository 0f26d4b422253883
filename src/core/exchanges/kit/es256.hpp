// ES256: ECDSA on P-256 over SHA-256, with the deterministic nonce of RFC 6979
// (HMAC-SHA256), so that a signature never depends on a random source and the
// same key and message always give the same bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/error.hpp"
#include "core/exchanges/kit/ec_key.hpp"
#include "core/result.hpp"

namespace olvane::kit {

using Es256Signature = std::array<std::uint8_t, 64>;

// r || s, each 32 bytes big-endian; s as computed, not folded into the lower
// half of the order (JWS verifiers take either half). A key moved
// from: InvalidCredentials "invalid EC private key". A libcrypto failure:
// InvalidCredentials "EC signature could not be made". Nothing is signed then.
Result<Es256Signature> es256_sign(const EcPrivateKey& key, std::string_view message);

// Whether `signature` (r || s) is a valid ES256 signature of `message` under
// the uncompressed point `public_key`. False for anything malformed.
bool es256_verify(const std::array<std::uint8_t, 65>& public_key, std::string_view message,
                  const Es256Signature& signature);

}  // namespace olvane::kit
