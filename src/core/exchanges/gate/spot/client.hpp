// Gate spot client: REST v4 spot market data, order entry and balances,
// amend and batches, and the spot WebSocket order API, over what both Gate
// clients share (GateClient).
//
// It routes the spot market alone (Gate has no test environment); a client
// built for another market refuses every call before anything is sent.
// Construction opens nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/gate/client.hpp"
#include "core/exchanges/kit/signing.hpp"
#include "core/exchanges/kit/ws_rpc.hpp"

namespace olvane {

class GateSpotClient final : public GateClient {
public:
    // Never fails and sends nothing.
    GateSpotClient(std::unique_ptr<HttpTransport> transport, const ClientConfig& config,
                   std::optional<Credentials> credentials);

    // The REST slots of OLV_VENUE_SLOTS (GateClient holds its streams).
    Result<Ticker> ticker(const Symbol& market) override;
    Result<OrderBookSnapshot> order_book(const Symbol& market, std::uint32_t depth) override;
    Result<std::vector<Order>> open_orders(const std::optional<Symbol>& market) override;
    Result<std::vector<Balance>> balances() override;

    // The JSON object of one spot order (REST body, batch leg, order-API
    // parameters): runs the spot refusals; does not validate the request.
    static Result<nlohmann::json> spot_order_body(const OrderRequest& request);

    // Sends one request on the order connection and waits for the reply that
    // carries its id; the reply's "data"."result" (null when absent) when its
    // status is "200".
    Result<nlohmann::json> ws_order_session(std::string_view channel, nlohmann::json params);

    // ---- state, open to the connector's own files and to tests ----
    kit::WsSession ws_api;
    // Request ids of the order API: they never repeat, so no request can be
    // answered with another one's reply.
    kit::MonotonicNonce ws_request_ids;

protected:
    // ---- behind the kit's gate: called with checked values (kit::ClientBase) ----
    OLV_WS_ORDER_HOOKS OLV_AMEND_HOOK
    // The candles of OLV_VENUE_HOOKS (GateClient holds the rest); an order and
    // a batch refuse reduce-only before GateClient sends them.
    Result<std::vector<Candle>> fetch_klines(const Symbol& market, const std::string& interval,
                                             std::uint32_t limit) override;
    Result<Order> submit_order(const OrderRequest& request) override;
    Result<std::vector<BatchLeg>> submit_batch(const std::vector<OrderRequest>& requests) override;

    // ---- the spot forms (GateClient) ----
    OLV_GATE_API_FORMS

private:
    // Spot holds balances, not positions: a reduce-only order is refused.
    static Status refuse_reduce_only(const OrderRequest& request);
};

}  // namespace olvane
