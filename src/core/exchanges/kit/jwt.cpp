/*
 * Builds compact tokens in two steps shared by the three algorithms: the header and claims are
 * encoded and joined, then that string is signed and the encoded signature is appended to it. The
 * HMAC variants return a plain string, while the EC variant can fail and returns a Result.
 */
#include "core/exchanges/kit/jwt.hpp"

#include <utility>

#include "core/digest.hpp"
#include "core/encoding.hpp"
#include "core/exchanges/kit/es256.hpp"

namespace olvane::kit {

namespace {

std::string signing_input(std::string_view header_json, std::string_view claims_json) {
    std::string out = base64url_encode_unpadded(header_json);
    out += '.';
    out += base64url_encode_unpadded(claims_json);
    return out;
}

template <class Signature>
std::string append_signature(std::string input, const Signature& signature) {
    input += '.';
    input += base64url_encode_unpadded(signature);
    return input;
}

}  // namespace

std::string jwt_hs256(std::string_view header_json, std::string_view claims_json, std::string_view secret) {
    std::string input = signing_input(header_json, claims_json);
    const Sha256Digest mac = hmac_sha256(secret, input);
    // The MAC has to be taken before input is moved from; append_signature then extends that same
    // string.
    return append_signature(std::move(input), mac);
}

std::string jwt_hs512(std::string_view header_json, std::string_view claims_json, std::string_view secret) {
    std::string input = signing_input(header_json, claims_json);
    const Sha512Digest mac = hmac_sha512(secret, input);
    return append_signature(std::move(input), mac);
}

Result<std::string> jwt_es256(std::string_view header_json, std::string_view claims_json, const EcPrivateKey& key) {
    // Anything thrown while encoding or signing, such as std::bad_alloc, is reported through the
    // Result.
    try {
        std::string input = signing_input(header_json, claims_json);
        OLV_TRY(const Es256Signature signature, es256_sign(key, input));
        return append_signature(std::move(input), signature);
    } catch (...) {
        return ExchangeError::invalid_credentials("EC signature could not be made");
    }
}

}  // namespace olvane::kit
