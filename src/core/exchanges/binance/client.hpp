// Binance spot and USD-M futures client: REST market data and order entry,
// derivatives, advanced orders, market and user-data streams and the
// WebSocket order API.
//
// One client serves one market kind in one environment, chosen when it is
// built. Construction opens nothing; the first operation that needs the
// network sends the first request.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/exchanges/binance/records.hpp"
#include "core/exchanges/kit/client_base.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/rest.hpp"
#include "core/exchanges/kit/signing.hpp"
#include "core/exchanges/kit/stop_orders.hpp"
#include "core/exchanges/kit/streams.hpp"
#include "core/exchanges/kit/ws_rpc.hpp"

namespace olvane {

namespace binance {

// Trading filters of one market, checked by place_order before anything is
// sent. A zero maximum, step, tick or notional means "no limit".
struct TradingFilters {
    Decimal min_qty;
    Decimal max_qty;
    Decimal step_size;
    Decimal min_price;
    Decimal max_price;
    Decimal tick_size;
    Decimal min_notional;
};

struct SignedWsRequest {
    std::string text;
    std::string id;
    std::string signature;  // kept out of the errors of this request
};

// An order's "type" and, where that type takes one, its "timeInForce" (empty
// when none is sent).
struct OrderKind {
    std::string type;
    std::string_view time_in_force;
};

}  // namespace binance

class BinanceClient final : public kit::ClientBase {
public:
    // Never fails and sends nothing.
    BinanceClient(std::unique_ptr<HttpTransport> transport, const ClientConfig& config,
                  std::optional<Credentials> credentials);

    // ---- the trait slots (kit::ClientBase) ----
    OLV_VENUE_SLOTS OLV_USER_STREAM_SLOTS OLV_DERIVATIVES_SLOTS

    // ---- the two REST request kinds ----

    // `query` is "name=value&..." with every value already percent-encoded
    // (possibly empty). Appends recvWindow and timestamp, signs, sends the
    // key header. A non-2xx reply is the venue's error; a 2xx body is read as
    // one JSON document whose objects hold no key twice.
    Result<kit::Document> signed_call(HttpMethod method, std::string_view path, std::string query) const;
    // The same where the reply's body is not read.
    Status signed_perform(HttpMethod method, std::string_view path, std::string query) const;
    // Unsigned GET; needs no credentials.
    Result<kit::Document> public_call(std::string_view path, std::string query) const;
    // The error for a reply whose status is outside 200..299.
    static ExchangeError error_of(const HttpResponse& response);

    // ---- order translation, shared by REST, batches and the WebSocket order API ----

    // The Binance type and time-in-force texts of an order on spot or USD-M
    // futures, or the refusal of what Binance cannot express.
    static Result<binance::OrderKind> order_kind(const OrderRequest& request, bool futures);
    // positionSide / reduceOnly for this client's market and position mode.
    static Result<kit::ParamList> position_params(bool hedge, MarketKind market_kind, Side side, bool reduce_only);
    // The full parameter list of one order, in the order REST sends it:
    // symbol, side, type, quantity, price, stopPrice, timeInForce,
    // newClientOrderId, positionSide / reduceOnly, selfTradePreventionMode.
    // Runs the type and position refusals; does not validate the request.
    Result<kit::ParamList> order_params(const OrderRequest& request) const;
    // One order as a JSON object text (members sorted), for the futures batch.
    static Result<std::string> order_params_json(const OrderRequest& request, bool hedge);
    // Whether `request` is a USD-M futures conditional order, which the
    // venue takes on its algo order endpoints only.
    bool is_algo(const OrderRequest& request) const noexcept;
    // The parameters of a futures conditional order, in the order REST sends
    // them: algoType, symbol, side, type, quantity, price (limit kinds),
    // triggerPrice, timeInForce, clientAlgoId, positionSide / reduceOnly,
    // selfTradePreventionMode. The same refusals as order_params.
    Result<kit::ParamList> algo_params(const OrderRequest& request) const;

    // The venue's reply to an order query, unread (amend needs more of it
    // than the Order keeps: the type and time-in-force texts).
    Result<kit::Document> query_order_reply(const Symbol& market, const std::string& order_id) const;

    // ---- USD-M futures algo (conditional) orders ----

    // The algo order `algo_id` of `market`: NotFound when the venue knows it
    // under another market.
    Result<binance::RawAlgoOrder> algo_record(const Symbol& market, const std::string& algo_id) const;
    // The algo order as an Order; once it has triggered, with the status and
    // fill of the order it placed (one more request).
    Result<Order> query_algo(const Symbol& market, const std::string& algo_id);
    // Cancels it; an id this client has not seen as an algo order's is first
    // looked up, so that no order of another market is cancelled.
    Status cancel_algo(const Symbol& market, const std::string& algo_id);

    // One signed WebSocket API request: its text and its id (= its timestamp;
    // ids never repeat, so that no request can be answered with another one's reply).
    Result<binance::SignedWsRequest> signed_ws_request(std::string_view method, kit::ParamList params);
    // Sends one signed request on the order connection and waits for its reply;
    // the reply's "result" (JSON null when absent) on success.
    Result<nlohmann::json> ws_order_session(std::string_view method, kit::ParamList params);

    std::string stream_url() const { return std::string(hosts().stream); }
    std::string ws_api_url() const { return std::string(hosts().orders); }

    // ---- state, open to the connector's own files and to tests ----

    // Per-market trading filters; empty unless filled by the owner.
    std::unordered_map<Symbol, binance::TradingFilters> filters;
    kit::MarketStream market_stream;
    kit::PrivateStream user_stream;
    std::optional<std::string> listen_key;
    kit::WsSession ws_api;
    // Ids of the futures algo orders this client has placed, listed, queried
    // or streamed: cancel and query take them straight to the algo book.
    kit::StopOrderIds algo_ids;
    // Ids (= timestamps) of WebSocket order requests; they never repeat, so
    // that no request can be answered with another one's reply.
    kit::MonotonicNonce ws_request_ids;
    std::uint64_t subscribe_id = 0;
    bool hedge_mode = false;

protected:
    // ---- the hooks (kit::ClientBase): the order paths behind the gate, called
    // with checked values; the signing step and the reply check ----
    OLV_VENUE_HOOKS OLV_DERIVATIVES_HOOKS OLV_WS_ORDER_HOOKS OLV_AMEND_HOOK OLV_BATCH_HOOKS
    Result<std::vector<Order>> submit_oco(const OcoRequest& request) override;
    Status check_status(const HttpResponse& response) const override;
    Result<kit::Document> check_reply(const HttpResponse& response) const override;

private:
    // The parameters of one order for a market kind and position mode; with
    // `algo`, in the algo order endpoint's names.
    static Result<kit::ParamList> order_param_list(const OrderRequest& request, bool hedge, MarketKind kind,
                                                   bool algo);
    Result<Order> place_algo(const OrderRequest& request);
    Result<Order> query_plain(const Symbol& market, const std::string& order_id) const;
    Status cancel_plain(const Symbol& market, const std::string& order_id) const;
    // Refuses an amend of a futures algo order, which the venue cannot modify.
    ExchangeError algo_amend_refusal() const;
    Status subscribe(const Symbol& market, std::string_view channel);
    Status subscribe_spot_user_data();
    kit::EndpointFn stream_endpoint() const;
};

}  // namespace olvane
