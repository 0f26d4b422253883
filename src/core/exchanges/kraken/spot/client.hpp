// Kraken spot client: REST, the WebSocket v2 public and private channels and
// the v2 WebSocket order session, on api.kraken.com and ws(-auth).kraken.com.
//
// It routes the spot market alone (Kraken has no test environment); a client
// built for another market refuses every call before anything is sent.
// Construction opens nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/exchanges/kit/client_base.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/rest.hpp"
#include "core/exchanges/kit/signing.hpp"
#include "core/exchanges/kit/streams.hpp"
#include "core/exchanges/kit/ws_rpc.hpp"
#include "core/exchanges/kraken/stream_decode.hpp"

namespace olvane {

class KrakenSpotClient final : public kit::ClientBase {
public:
    // Never fails and sends nothing.
    KrakenSpotClient(std::unique_ptr<HttpTransport> transport, const ClientConfig& config,
                     std::optional<Credentials> credentials);

    // ---- the trait slots (kit::ClientBase) ----
    // The derivatives slots (and leverage) are on Kraken Futures: refused here.
    OLV_VENUE_SLOTS OLV_USER_STREAM_SLOTS OLV_DERIVATIVES_SLOTS

    // ---- REST ----

    // A request of the spot API. `params` go out percent-encoded: as the
    // query of a GET, else as the form body; signed requests put the nonce
    // first in the body. The reply is one JSON document whose value is its
    // "result" (spot_result).
    Result<kit::Document> request(HttpMethod method, std::string_view path, const kit::ParamList& params,
                                  kit::Auth auth) const;
    static const nlohmann::json& spot_result(const kit::Document& reply);

    // The next nonce, shared by every signed request of this client and safe
    // across threads.
    std::string next_nonce() const;

    // Sends one request on the WebSocket order session and waits for the
    // reply carrying its req_id; the reply's "result" (null when absent).
    // `params` are (key, JSON value text) pairs; the token is added.
    Result<nlohmann::json> ws_order_session(std::string_view method, kit::ParamList params);
    // The WebSocket token of a signed GetWebSocketsToken request, with its
    // lifetime in milliseconds.
    Result<std::pair<std::string, std::int64_t>> websockets_token() const;

    // The keep-alive every connection of this client sends.
    WsOptions ws_options() const;

    // ---- state, open to the connector's own files and to tests ----
    kit::MarketStream market_stream;
    kit::PrivateStream user_stream;
    kraken::KnownOrders known_orders;
    kit::WsSession order_session;
    std::optional<std::string> ws_token;
    std::int64_t ws_token_expires_at = 0;  // clock milliseconds (with the offset)
    mutable kit::MonotonicNonce nonces;
    // req_id of order-session requests: never repeated, so that no call can
    // take another one's reply.
    kit::MonotonicNonce ws_request_ids;

protected:
    // ---- the hooks (kit::ClientBase): the order paths behind the gate, called
    // with checked values; the signing step and the reply check ----
    OLV_VENUE_HOOKS OLV_DERIVATIVES_HOOKS OLV_WS_ORDER_HOOKS OLV_AMEND_HOOK OLV_BATCH_HOOKS
    Result<kit::Document> check_reply(const HttpResponse& response) const override;

private:
    Status subscribe(const Symbol& market, std::string_view channel);
    // After a batch cancel that cancelled fewer orders than it was given:
    // each order's outcome, from its state (cancelled only when the venue
    // shows it cancelled).
    std::vector<kit::CancelOutcome> states_after_cancel(std::span<const std::string> order_ids) const;
};

}  // namespace olvane
