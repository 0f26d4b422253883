// Hex and Base64 (RFC 4648) text forms of byte strings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/secret.hpp"

namespace olvane {

// Two lower-case digits per byte, high nibble first.
std::string hex_encode(std::span<const std::uint8_t> bytes);
std::string hex_encode(std::string_view bytes);

// Standard alphabet (A-Z a-z 0-9 + /) with "=" padding, no line breaks.
std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// URL-safe alphabet (- and _ in place of + and /).
std::string base64url_encode(std::span<const std::uint8_t> bytes);  // padded
std::string base64url_encode(std::string_view bytes);               // padded
// Without "=" padding, the form JSON Web Tokens use.
std::string base64url_encode_unpadded(std::span<const std::uint8_t> bytes);
std::string base64url_encode_unpadded(std::string_view bytes);

// Strict standard decoding: standard alphabet only, no blanks, "=" padding
// required where the length needs it and refused elsewhere, unused low bits of
// the last character zero. None on any deviation.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);
// The same, for key material: the decoded bytes only ever live in wiped memory.
std::optional<SecretString> base64_decode_secret(std::string_view text);

}  // namespace olvane
