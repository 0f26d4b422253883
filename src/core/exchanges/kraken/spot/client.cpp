/*
 * Builds, signs, sends and checks the spot client's REST requests. request() shapes the parameters
 * and passes them to call(); sign() rewrites the body of a signed request and adds its headers,
 * and check_reply() turns a response into a parsed document or an error, so that spot_result() can
 * read the payload from it. websockets_token() takes the same path and yields a token with its
 * lifetime. Signed requests draw their nonces from one counter held by the client. Positions,
 * leverage and closing are refused without a request.
 */
#include "core/exchanges/kraken/spot/client.hpp"

#include <cstdint>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/digest.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kraken/internal.hpp"
#include "core/exchanges/kraken/venue.hpp"

namespace olvane {

KrakenSpotClient::KrakenSpotClient(std::unique_ptr<HttpTransport> transport_in, const ClientConfig& config,
                                   std::optional<Credentials> credentials_in)
    : ClientBase(kraken::kSpotCapabilities, kraken::kHosts, std::move(transport_in), config,
                 std::move(credentials_in)) {}

std::string KrakenSpotClient::next_nonce() const { return kraken::next_nonce(nonces, now_ms()); }

Status KrakenSpotClient::sign(kit::RequestParts& parts, const Credentials& keys) const {
    // The path and SHA-256(nonce + body) are signed, the nonce leading the body.
    const std::string nonce = next_nonce();
    // With nonce 17 and the body pair=XBTUSD the form becomes nonce=17&pair=XBTUSD; an empty body
    // gives nonce=17 alone, without a trailing '&'.
    std::string body = "nonce=" + nonce;
    if (!parts.body.empty()) {
        body += '&';
        body += parts.body;
    }
    std::string message = parts.path;
    message += kraken::digest_bytes(sha256(nonce + body));
    // A failure returns here, before parts is changed, so the request keeps its original body and
    // headers.
    OLV_TRY(std::string signature, hmac_sha512_base64_secret(keys.api_secret.view(), message));
    // The body sent must be byte for byte the one hashed above, so nothing may reorder or
    // re-encode it later. Signing the same parts twice would put a second nonce in front of the
    // first.
    parts.body = std::move(body);
    parts.headers.emplace_back("API-Key", keys.api_key.view());
    parts.headers.emplace_back("API-Sign", std::move(signature));
    parts.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    return {};
}

Result<kit::Document> KrakenSpotClient::check_reply(const HttpResponse& response) const {
    using nlohmann::json;
    Result<kit::Document> parsed = kit::parse_document(response.body, kit::DuplicateKeys::Refuse);
    if (parsed) {
        const json& root = parsed.value().root();
        // {"error":["EOrder:Insufficient funds"]}: the first text decides.
        const json* errors = kit::member(root, "error");
        // The venue's own text is tried before the HTTP status. An empty array, as in
        // {"error":[]}, means no error and falls through.
        if (errors != nullptr && errors->is_array() && !errors->empty() && errors->front().is_string())
            return kit::venue_error(kraken::kSpotErrors, kraken::kSpotErrorCode,
                                    errors->front().get_ref<const std::string&>(), &response);
        if (kit::member(root, "result") == nullptr) parsed = ExchangeError::deserialization("missing result");
    }
    // Parsed and failed replies both pass through here, so a body that is not JSON is judged
    // together with the response it came in.
    return kit::map_http_failure(std::move(parsed), response);
}

Result<kit::Document> KrakenSpotClient::request(HttpMethod method, std::string_view path, const kit::ParamList& params,
                                                kit::Auth auth) const {
    return call(kraken::form_request(method, path, params, auth));
}

// The reference points into the reply, so the document must outlive every use of it. The fallback
// is static for the same reason.
const nlohmann::json& KrakenSpotClient::spot_result(const kit::Document& reply) {
    // check_reply lets no reply through without it; a document that has none
    // reads as null.
    static const nlohmann::json kNone;
    const nlohmann::json* result = kit::member(reply.root(), "result");
    return result != nullptr ? *result : kNone;
}

Result<std::pair<std::string, std::int64_t>> KrakenSpotClient::websockets_token() const {
    Result<kit::Document> reply = request(HttpMethod::Post, kraken::kWebSocketsToken, {}, kit::Auth::Signed);
    if (!reply) {
        // An unreadable reply may hold the token itself: neither the body nor
        // the reader's last token is shown.
        if (reply.error().kind() == ExchangeError::Kind::Deserialization)
            return ExchangeError::deserialization("unreadable WebSockets token reply");
        return std::move(reply).error();
    }
    const nlohmann::json& result = spot_result(reply.value());
    const std::string_view token = kit::str_or_empty(result, "token");
    if (token.empty()) return ExchangeError::deserialization("missing WebSockets token");
    const nlohmann::json* expires = kit::member(result, "expires");
    const std::optional<std::int64_t> seconds = expires != nullptr ? kit::as_i64(*expires) : std::nullopt;
    // Seconds become milliseconds: 900 gives 900000. A missing, unreadable, zero or negative value
    // takes the default, and so does one large enough to overflow the multiplication.
    const std::int64_t lifetime = seconds && *seconds > 0 && *seconds < INT64_MAX / 1000 ? *seconds * 1000
                                                                                         : kraken::kDefaultTokenLifetimeMs;
    // The token is still a view into the reply, so it is copied before the reply is destroyed.
    return std::pair<std::string, std::int64_t>(std::string(token), lifetime);
}

WsOptions KrakenSpotClient::ws_options() const { return kraken::connection_options(kraken::kSpotKeepalive); }

// ---- positions and leverage live on Kraken Futures: a spot client would
// send these requests to the spot host, signed the spot way ----

Result<std::vector<Position>> KrakenSpotClient::positions(const std::optional<Symbol>&) {
    return ExchangeError::unsupported(std::string(kraken::kSpotDerivativesRefusal));
}

Status KrakenSpotClient::apply_leverage(const Symbol&, std::uint32_t) {
    return ExchangeError::unsupported(std::string(kraken::kSpotDerivativesRefusal));
}

Result<Order> KrakenSpotClient::close_position(const Symbol&) {
    return ExchangeError::unsupported(std::string(kraken::kSpotDerivativesRefusal));
}

Status KrakenSpotClient::set_margin_mode(const Symbol&, MarginMode mode) { return kraken::cross_margin_only(mode); }

}  // namespace olvane
