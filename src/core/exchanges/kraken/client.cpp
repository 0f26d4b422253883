// The client connect builds for the configured market, and the pieces of a
// client both APIs share: refusals, the request form, nonces, candle
// intervals and connection options.
#include "core/exchanges/kraken/client.hpp"

#include <algorithm>
#include <utility>

#include "core/exchanges/kit/client_per_api.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/exchanges/kraken/internal.hpp"
#include "core/text.hpp"

namespace olvane {

namespace kraken {

std::unique_ptr<LiveClient> make_client(std::unique_ptr<HttpTransport> transport, const ClientConfig& config,
                                        std::optional<Credentials> credentials,
                                        std::unique_ptr<WsConnector> connector) {
    return kit::client_per_api<KrakenSpotClient, KrakenFuturesClient>(std::move(transport), config,
                                                                       std::move(credentials), std::move(connector));
}

ExchangeError refusal(std::string_view feature, std::string_view reason) {
    // The venue's display name comes from kCapabilities, so callers pass only the feature and the
    // reason.
    return kit::unsupported_feature(kCapabilities.display, feature, reason);
}

ExchangeError hedge_refusal() { return ExchangeError::unsupported(std::string(kHedgeRefusal)); }

Status cross_margin_only(MarginMode mode) {
    // Cross needs no request and succeeds at once; any other mode is refused here.
    if (mode == MarginMode::Cross) return {};
    return ExchangeError::unsupported(std::string(kIsolatedRefusal));
}

kit::RestRequest form_request(HttpMethod method, std::string_view path, const kit::ParamList& params,
                              kit::Auth auth) {
    // Parameters are encoded the same way for every method: a GET carries them in its query and
    // leaves the body empty, any other method the reverse.
    kit::RestRequest r{method, std::string(path), {}, {}, auth};
    (method == HttpMethod::Get ? r.query : r.body) = kit::encode_query(params);
    return r;
}

std::string next_nonce(kit::MonotonicNonce& nonces, std::int64_t now_ms) {
    // A clock reading of zero or below is raised to 1 before it reaches the nonce source.
    return std::to_string(nonces.next(std::max<std::int64_t>(now_ms, 1)));
}

std::string_view digest_bytes(const Sha256Digest& digest) {
    // The view holds the raw digest bytes, not hex, and copies nothing: the digest must outlive
    // it. The explicit length matters because a digest may contain zero bytes.
    return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

Order placed_order(const OrderRequest& r, std::string id) {
    return kit::accepted_order(r, std::move(id), r.client_order_id);
}

const Interval* find_interval(std::string_view text) {
    // The text must match exactly, case included. The result points into kIntervals, so the caller
    // frees nothing but must check for null.
    for (const Interval& i : kIntervals)
        if (i.text == text) return &i;
    return nullptr;
}

ExchangeError interval_refusal(std::string_view text, std::string_view api) {
    // The intervals listed in this message are fixed text, not read from kIntervals, so a change
    // to the table needs the same change here.
    return ExchangeError::unsupported("Kraken: the candle interval " + quoted(text) + " is not offered on " +
                                      std::string(api) +
                                      " (1m, 5m, 15m, 30m, 1h, 4h, 1d and 1w are, and 12h on Kraken Futures)");
}

WsOptions connection_options(std::string_view keepalive) {
    // Callers choose only the keepalive text; the interval is the same for each of them.
    return kit::keepalive_options(keepalive, kKeepaliveInterval);
}

}  // namespace kraken

}  // namespace olvane
