// JSON Web Tokens in the JWS compact form: BASE64URL(header) "." BASE64URL(claims)
// "." BASE64URL(signature over the first two parts joined by "."), URL-safe
// alphabet without "=" padding. The venue code writes the header and claims
// texts; they are encoded byte for byte as given.
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/exchanges/kit/ec_key.hpp"
#include "core/result.hpp"

namespace olvane::kit {

// HMAC-SHA256 / HMAC-SHA512 keyed with the secret's bytes as given.
std::string jwt_hs256(std::string_view header_json, std::string_view claims_json, std::string_view secret);
std::string jwt_hs512(std::string_view header_json, std::string_view claims_json, std::string_view secret);

// ES256 (es256_sign); fails only as es256_sign does.
Result<std::string> jwt_es256(std::string_view header_json, std::string_view claims_json, const EcPrivateKey& key);

}  // namespace olvane::kit
