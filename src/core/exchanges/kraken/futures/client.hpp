// Kraken Futures client: REST and the v1 feeds on futures.kraken.com, for
// USD-margined futures.
//
// It routes USD-margined futures alone (Kraken has no test environment); a
// client built for another market refuses every call before anything is
// sent. Construction opens nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/exchanges/kit/client_base.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/rest.hpp"
#include "core/exchanges/kit/signing.hpp"
#include "core/exchanges/kit/streams.hpp"
#include "core/exchanges/kit/ws_rpc.hpp"
#include "core/exchanges/kraken/stream_decode.hpp"

namespace olvane {

class KrakenFuturesClient final : public kit::ClientBase {
public:
    // Never fails and sends nothing.
    KrakenFuturesClient(std::unique_ptr<HttpTransport> transport, const ClientConfig& config,
                        std::optional<Credentials> credentials);

    // ---- the trait slots (kit::ClientBase) ----
    OLV_VENUE_SLOTS OLV_USER_STREAM_SLOTS OLV_DERIVATIVES_SLOTS

    // ---- REST ----

    // A request of the Kraken Futures API. `params` go out percent-encoded:
    // as the query of a GET, else as the form body. The reply is one JSON
    // document, read whole.
    Result<kit::Document> request(HttpMethod method, std::string_view path, const kit::ParamList& params,
                                  kit::Auth auth) const;

    // The next nonce, shared by every signed request of this client and safe
    // across threads.
    std::string next_nonce() const;

    // The keep-alive every connection of this client sends.
    WsOptions ws_options() const;

    // ---- state, open to the connector's own files and to tests ----
    kit::MarketStream market_stream;
    kit::PrivateStream user_stream;
    kraken::KnownOrders known_orders;
    // How long the private connection waits for the venue's challenge.
    std::chrono::milliseconds challenge_timeout = kit::kWsRequestTimeout;
    std::uint32_t leverage = 1;
    mutable kit::MonotonicNonce nonces;

protected:
    // ---- the hooks (kit::ClientBase): the order paths behind the gate, called
    // with checked values; the signing step and the reply check ----
    OLV_VENUE_HOOKS OLV_DERIVATIVES_HOOKS
    Result<std::vector<BatchLeg>> submit_batch(const std::vector<OrderRequest>& requests) override;
    Result<kit::Document> check_reply(const HttpResponse& response) const override;

private:
    Status subscribe(const Symbol& market, std::string_view channel);
    // An order the status endpoint no longer holds, from its newest event in
    // the order history; NotFound "order <id>" when it has none.
    Result<Order> history_order(const Symbol& market, const std::string& order_id);
};

}  // namespace olvane
