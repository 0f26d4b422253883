/*
 * Carries out the REST calls of the Kraken Futures client and supplies the two hooks that the base
 * class runs around them. A method, path and parameters become one request form, which goes to the
 * base's call. For a signed request, sign adds the headers that prove the key, and check_reply
 * turns the response into a JSON document or an error. Nonces come from one counter held by the
 * client, so signed requests must share the client's counter rather than keep their own.
 */
#include "core/exchanges/kraken/futures/client.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "core/digest.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kraken/internal.hpp"
#include "core/exchanges/kraken/venue.hpp"

namespace olvane {

KrakenFuturesClient::KrakenFuturesClient(std::unique_ptr<HttpTransport> transport_in, const ClientConfig& config,
                                         std::optional<Credentials> credentials_in)
    : ClientBase(kraken::kFuturesCapabilities, kraken::kHosts, std::move(transport_in), config,
                 std::move(credentials_in)) {}

std::string KrakenFuturesClient::next_nonce() const { return kraken::next_nonce(nonces, now_ms()); }

Status KrakenFuturesClient::sign(kit::RequestParts& parts, const Credentials& keys) const {
    // SHA-256(postData + nonce + path without /derivatives) is signed.
    const std::string nonce = next_nonce();
    // The text is signed just as it stands in parts, so a query or body changed after this step
    // would no longer match its signature.
    const std::string& post_data = parts.method == HttpMethod::Get ? parts.query : parts.body;
    std::string_view signed_path = parts.path;
    // Only the signed view is shortened; parts.path keeps the prefix for sending.
    if (signed_path.starts_with(kraken::kFuturesSignPrefix))
        signed_path.remove_prefix(kraken::kFuturesSignPrefix.size());
    std::string text = post_data;
    text += nonce;
    text += signed_path;
    // A secret that cannot be used returns here, before a header is added, so parts is left as it
    // came.
    OLV_TRY(std::string authent, hmac_sha512_base64_secret(keys.api_secret.view(), kraken::digest_bytes(sha256(text))));
    parts.headers.emplace_back("APIKey", keys.api_key.view());
    // This must be the nonce hashed above; a second call to next_nonce would give another number
    // and a wrong signature.
    parts.headers.emplace_back("Nonce", nonce);
    parts.headers.emplace_back("Authent", std::move(authent));
    if (parts.method != HttpMethod::Get) parts.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    return {};
}

Result<kit::Document> KrakenFuturesClient::check_reply(const HttpResponse& response) const {
    using nlohmann::json;
    // With a repeated key, such as two "result" members, it would be unclear which one decides, so
    // the parse fails instead.
    Result<kit::Document> parsed = kit::parse_document(response.body, kit::DuplicateKeys::Refuse);
    if (parsed) {
        const json& root = parsed.value().root();
        // {"result":"error","error":"apiLimitExceeded"}: the word decides.
        const json* result = kit::member(root, "result");
        if (result != nullptr && result->is_string() && result->get_ref<const std::string&>() == "error") {
            const json* error = kit::member(root, "error");
            const std::string word =
                error != nullptr && error->is_string() ? error->get<std::string>() : std::string("unknown error");
            ExchangeError e = kit::venue_error(kraken::kFuturesErrors, word, word, &response);
            // A word the table maps to a specific kind is returned as that kind. One left as a
            // plain venue error gets the general futures code, with the word as its message.
            if (e.kind() != ExchangeError::Kind::Venue) return e;
            return ExchangeError::venue(std::string(kraken::kFuturesErrorCode), word);
        }
        // A reply with an error status is no success, whatever JSON it holds.
        if (!kit::is_2xx(response)) return ExchangeError::venue(std::to_string(response.status), response.body);
    }
    // Two cases arrive here: a parsed reply with a 2xx status, and a body that did not parse,
    // whatever its status.
    return kit::map_http_failure(std::move(parsed), response);
}

Result<kit::Document> KrakenFuturesClient::request(HttpMethod method, std::string_view path,
                                                   const kit::ParamList& params, kit::Auth auth) const {
    return call(kraken::form_request(method, path, params, auth));
}

WsOptions KrakenFuturesClient::ws_options() const { return kraken::connection_options(kraken::kFuturesKeepalive); }

}  // namespace olvane
