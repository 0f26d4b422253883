// The client connect builds for the configured market, and what both of
// Gate's clients share: the signing, the reply check, the two request kinds
// and the connection options.
#include "core/exchanges/gate/client.hpp"

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

#include "core/digest.hpp"
#include "core/exchanges/gate/futures/client.hpp"
#include "core/exchanges/gate/internal.hpp"
#include "core/exchanges/gate/records.hpp"
#include "core/exchanges/gate/spot/client.hpp"
#include "core/exchanges/gate/venue.hpp"
#include "core/exchanges/kit/client_per_api.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/rest.hpp"
#include "core/exchanges/kit/symbols.hpp"
#include "core/exchanges/kit/values.hpp"

namespace olvane {

namespace gate {

std::unique_ptr<LiveClient> make_client(std::unique_ptr<HttpTransport> transport, const ClientConfig& config,
                                        std::optional<Credentials> credentials,
                                        std::unique_ptr<WsConnector> connector) {
    return kit::client_per_api<GateSpotClient, GateFuturesClient>(std::move(transport), config, std::move(credentials),
                                                                  std::move(connector));
}

// The futures positions call compares this text with each row's contract, so it has to stay in the
// venue's own spelling. Text bound for a URL path goes through pair_segment instead.
std::string pair_text(const Symbol& market) { return kit::join_symbol(market, "_"); }

std::string pair_segment(const Symbol& market) { return kit::percent_encode(pair_text(market)); }

// Gives the id its "t-" prefix exactly once: "abc" becomes "t-abc", and "t-abc" comes back
// unchanged, so running an id through twice does no harm. An id shorter than two characters is
// fine, since substr stops at the end of the text; an empty one becomes "t-".
std::string order_text(std::string_view client_order_id) {
    if (client_order_id.substr(0, 2) == "t-") return std::string(client_order_id);
    return "t-" + std::string(client_order_id);
}

// Turns a decimal quantity into a positive contract count, or an invalid-order error when it is
// zero, negative, fractional or too large. Nothing is rounded. submit_amend negates the result for
// a sell.
Result<std::int64_t> whole_contracts(const Decimal& quantity) {
    // The count is signed by the side afterwards: a sign here would be lost.
    if (!quantity.is_positive()) return ExchangeError::invalid_order("quantity must be positive");
    // Normalizing drops trailing zeros, so the scale test below judges the value and not its
    // spelling: 3.0 becomes 3 with scale 0 and passes, while 2.50 becomes 2.5 with scale 1 and is
    // refused.
    const Decimal whole = quantity.normalized();
    const auto limbs = whole.mantissa_limbs();
    // The limbs are 32 bits each, lowest first: 5000000000 is limbs[0] = 705032704 and limbs[1] =
    // 1. The upper limb is widened before the shift, because a 32-bit value cannot be shifted by
    // 32.
    const std::uint64_t low = (std::uint64_t{limbs[1]} << 32) | limbs[0];
    if (whole.scale() != 0)
        return ExchangeError::invalid_order("futures quantity " + kit::decimal_text(quantity) +
                                            " is not a whole number of contracts");
    // A nonzero third limb means the count is 2^64 or more, which low alone would not show. The
    // int64 maximum as the limit keeps the cast below exact and leaves room to negate the count.
    if (limbs[2] != 0 || low > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return ExchangeError::invalid_order("futures quantity " + kit::decimal_text(quantity) +
                                            " is more contracts than one order can hold");
    return static_cast<std::int64_t>(low);
}

// The channel goes between the quotes unescaped, so it must hold no quote, backslash or control
// character. The time is written as a JSON number, not a string.
std::string ping_text(std::string_view channel, std::int64_t seconds) {
    return "{\"time\":" + std::to_string(seconds) + ",\"channel\":\"" + std::string(channel) + "\"}";
}

// Accepts an id sent as a string or as a number and gives the same text for both: "42" and 42 each
// yield 42. The string case is apart because dump would keep the quotes.
std::optional<std::string> id_text(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* v = kit::member(object, key);
    if (v == nullptr) return std::nullopt;
    if (v->is_string()) return v->get<std::string>();
    return v->dump();
}

ExchangeError label_error(std::string_view label, std::string_view message, const HttpResponse* response) {
    return kit::venue_error(kErrors, label, message, response);
}

// Picks the text for a refused element, trying message, then detail, then label.
std::string refusal_text(const nlohmann::json& element, std::string_view fallback) {
    for (const char* key : {"message", "detail", "label"}) {
        const nlohmann::json* v = kit::member(element, key);
        if (v == nullptr) continue;
        if (v->is_string()) return v->get<std::string>();
        // The first key found settles it: if its value is not a string, the fallback is used and
        // later keys are not tried.
        break;
    }
    return std::string(fallback);
}

}  // namespace gate

GateClient::GateClient(const kit::Capabilities& capabilities, std::unique_ptr<HttpTransport> transport_in,
                       const ClientConfig& config, std::optional<Credentials> credentials_in)
    : ClientBase(capabilities, gate::kHosts, std::move(transport_in), config, std::move(credentials_in)) {}

Status GateClient::sign(kit::RequestParts& parts, const Credentials& keys) const {
    // Whole seconds, truncated toward zero; the query and body exactly as sent.
    const std::string timestamp = std::to_string(now_seconds());
    // Five parts joined by newlines, with none at the end: method, path, query, body hash,
    // timestamp. An empty query still leaves its empty line, and an empty body is still hashed, so
    // the count of parts stays the same.
    std::string prehash(method_text(parts.method));
    prehash += '\n';
    prehash += parts.path;
    prehash += '\n';
    prehash += parts.query;
    prehash += '\n';
    prehash += sha512_hex(parts.body);
    prehash += '\n';
    prehash += timestamp;
    parts.headers.emplace_back("KEY", keys.api_key.view());
    parts.headers.emplace_back("SIGN", hmac_sha512_hex(keys.api_secret.view(), prehash));
    // The very string that was signed; reading the clock again here could cross into the next
    // second and break the signature.
    parts.headers.emplace_back("Timestamp", timestamp);
    if (!parts.body.empty()) parts.headers.emplace_back("Content-Type", "application/json");
    return {};
}

ExchangeError GateClient::error_of(const HttpResponse& response) {
    // A body that is not Gate's error object keeps the status as its label.
    if (const std::optional<gate::GateError> error = gate::read_gate_error(response.body))
        return gate::label_error(error->label, error->message, &response);
    // For example, a 502 with an HTML page gets the label "502" and the page as its message.
    return gate::label_error(std::to_string(response.status), response.body, &response);
}

Status GateClient::check_status(const HttpResponse& response) const {
    if (!kit::is_2xx(response)) return error_of(response);
    return {};
}

Result<kit::Document> GateClient::check_reply(const HttpResponse& response) const {
    // The status goes first, so an error body is reported through error_of and not as a document
    // that failed to parse.
    OLV_CHECK(check_status(response));
    // The reader's own text alone: a reply may carry account figures.
    return kit::parse_document(response.body, kit::DuplicateKeys::Refuse);
}

Result<kit::Document> GateClient::signed_call(HttpMethod method, std::string path, std::string query,
                                              std::string body) const {
    return call({method, std::move(path), std::move(query), std::move(body), kit::Auth::Signed});
}

Result<kit::Document> GateClient::public_call(std::string_view path, std::string query) const {
    return call({HttpMethod::Get, std::string(path), std::move(query), {}, kit::Auth::Public});
}

WsOptions GateClient::ws_options(std::string_view ping_channel) const {
    WsOptions options;
    // Runs on the connection's thread: it reads copies, never the client.
    options.keepalive = [time = clock, offset = clock_offset, channel = std::string(ping_channel)] {
        // Milliseconds to whole seconds, after the offset is added: 1999 ms with an offset of 1
        // gives 2.
        return gate::ping_text(channel, (time() + offset) / 1000);
    };
    options.keepalive_interval = gate::kPingInterval;
    return options;
}

}  // namespace olvane
