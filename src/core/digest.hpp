// Keyed digests the venues sign requests with (HMAC, RFC 2104, over SHA-2).
// Keys and messages are byte strings; texts are taken as their UTF-8 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"

namespace olvane {

using Sha256Digest = std::array<std::uint8_t, 32>;
using Sha512Digest = std::array<std::uint8_t, 64>;

Sha256Digest hmac_sha256(std::string_view key, std::string_view message);
Sha512Digest hmac_sha512(std::string_view key, std::string_view message);
// Lower-case hex: 64 characters.
std::string hmac_sha256_hex(std::string_view key, std::string_view message);
// Lower-case hex: 128 characters.
std::string hmac_sha512_hex(std::string_view key, std::string_view message);
// Standard Base64: 44 characters.
std::string hmac_sha256_base64(std::string_view key, std::string_view message);
// Keyed with the Base64-decoded secret (trimmed of white space, then strictly
// decoded); standard Base64 result, 88 characters. A secret that does not
// decode: InvalidCredentials "api secret must be valid base64", nothing signed.
Result<std::string> hmac_sha512_base64_secret(std::string_view secret, std::string_view message);

Sha256Digest sha256(std::string_view message);
Sha512Digest sha512(std::string_view message);
// Lower-case hex: 128 characters.
std::string sha512_hex(std::string_view message);

}  // namespace olvane
