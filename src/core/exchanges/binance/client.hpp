// Binance spot and USD-M futures client: REST market data and order entry,
// derivatives, advanced orders, market and user-data streams and the
// WebSocket order API, behind the five backend traits.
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
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/decimal.hpp"
#include "core/error.hpp"
#include "core/records.hpp"
#include "core/result.hpp"
#include "core/traits.hpp"
#include "core/transport.hpp"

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

// Request parameters as (name, value) pairs, values not yet encoded.
using ParamList = std::vector<std::pair<std::string, std::string>>;

}  // namespace binance

class BinanceClient final : public LiveClient {
public:
    // BinanceClient::new. Never fails and sends nothing.
    BinanceClient(std::unique_ptr<HttpTransport> transport, const ClientConfig& config,
                  std::optional<Credentials> credentials);
    ~BinanceClient() override;

    BinanceClient(const BinanceClient&) = delete;
    BinanceClient& operator=(const BinanceClient&) = delete;

    // Stores the WebSocket connector (releasing one stored before).
    BinanceClient& with_ws_connector(std::unique_ptr<WsConnector> connector);

    // Test seam: replaces the time source of signed timestamps.
    void set_clock(Clock clock);

    // ---- the two REST request paths every REST call goes through ----

    // `query` is "name=value&..." with every value already percent-encoded
    // (possibly empty). Appends recvWindow and timestamp, signs, sends the
    // key header. Returns the body of a 2xx reply.
    Result<std::string> binance_signed_request(HttpMethod method, std::string_view path,
                                               std::string_view query) const;
    // Unsigned GET; needs no credentials.
    Result<std::string> binance_public_get(std::string_view path, std::string_view query) const;
    // The error for a reply whose status is outside 200..299.
    static ExchangeError binance_error_kind(const HttpResponse& response);

    // ---- operation bodies (the trait entries forward to them) ----

    // Market data
    Result<Ticker> binance_ticker(const Symbol& market) const;
    Result<std::vector<Candle>> binance_klines(const Symbol& market, const std::string& interval,
                                               std::uint32_t limit) const;
    Result<OrderBookSnapshot> binance_order_book(const Symbol& market, std::uint32_t depth) const;

    // Order entry
    Result<Order> binance_place_order(const OrderRequest& request) const;
    Result<Order> binance_query_order(const Symbol& market, const std::string& order_id) const;
    Status binance_cancel_order(const Symbol& market, const std::string& order_id) const;
    Result<std::vector<Order>> binance_open_orders(const std::optional<Symbol>& market) const;
    Result<std::vector<Balance>> binance_balances() const;

    // The Binance type text of an order, or the refusal of what Binance cannot express.
    static Result<std::string> binance_order_type(const OrderRequest& request);
    // positionSide / reduceOnly for this client's market and position mode.
    static Result<binance::ParamList> binance_position_params(bool hedge, MarketKind market_kind,
                                                              Side side, bool reduce_only);
    // The full parameter list of one order, in the order REST sends it:
    // symbol, side, type, quantity, price, stopPrice, timeInForce,
    // newClientOrderId, positionSide / reduceOnly, selfTradePreventionMode.
    // Runs the type and position refusals; does not validate the request.
    // Shared by REST and the WebSocket order API.
    Result<binance::ParamList> binance_order_params(const OrderRequest& request) const;
    // One order as a JSON object text (members sorted), for the futures batch.
    static Result<std::string> binance_order_params_json(const OrderRequest& request, bool hedge);

    // Derivatives
    Result<std::vector<Position>> binance_positions(const std::optional<Symbol>& market) const;
    Status binance_set_leverage(const Symbol& market, std::uint32_t leverage) const;
    Status binance_set_margin_mode(const Symbol& market, MarginMode mode) const;
    Result<Order> binance_close_position(const Symbol& market) const;

    // Advanced orders
    Result<Order> binance_amend_order(const Symbol& market, const std::string& order_id,
                                      const std::optional<Decimal>& new_price,
                                      const std::optional<Decimal>& new_quantity) const;
    Result<std::vector<BatchLeg>> binance_place_batch(const std::vector<OrderRequest>& requests) const;
    Status binance_cancel_batch(const Symbol& market, const std::vector<std::string>& order_ids) const;
    Result<std::vector<Order>> binance_place_oco(const OcoRequest& request) const;
    Result<std::string> binance_batch_order_json(const OrderRequest& request) const;

    // Streams, user data and the WebSocket order API (streams.cpp and siblings)
    Status binance_subscribe(const Symbol& market, std::string_view channel);
    std::vector<Event> binance_poll_events();
    Status binance_subscribe_user_data();
    Status binance_keepalive_user_data();
    // Sends one signed request on the order connection and waits for its reply;
    // the reply's "result" (JSON null when absent) on success.
    Result<nlohmann::json> binance_ws_order_session(std::string_view method, binance::ParamList params);
    Result<Order> binance_place_order_ws(const OrderRequest& request);
    Status binance_cancel_order_ws(const Symbol& market, const std::string& order_id);

    // ---- URLs of this client's market kind and environment ----
    std::string stream_url() const;
    std::string ws_api_url() const;

    // ---- MarketData ----
    Result<Ticker> ticker(const Symbol& market) override;
    Result<std::vector<Candle>> klines(const Symbol& market, const std::string& interval,
                                       std::uint32_t limit) override;
    Result<OrderBookSnapshot> order_book(const Symbol& market, std::uint32_t depth) override;
    Status subscribe_trades(const Symbol& market) override;
    Status subscribe_book(const Symbol& market) override;
    Status subscribe_ticker(const Symbol& market) override;
    std::vector<Event> poll_events() override;

    // ---- Trading ----
    Result<Order> place_order(const OrderRequest& request) override;
    Status cancel_order(const Symbol& market, const std::string& order_id) override;
    Result<Order> query_order(const Symbol& market, const std::string& order_id) override;
    Result<std::vector<Order>> open_orders(const std::optional<Symbol>& market) override;
    Result<std::vector<Balance>> balances() override;

    // ---- Venue ----
    std::string_view name() const override { return "binance"; }

    // ---- UserDataStream ----
    Status subscribe_user_data() override;
    Status keepalive_user_data() override;

    // ---- DerivativesTrading ----
    Result<std::vector<Position>> positions(const std::optional<Symbol>& market) override;
    Status set_leverage(const Symbol& market, std::uint32_t leverage) override;
    Status set_margin_mode(const Symbol& market, MarginMode mode) override;
    Result<Order> close_position(const Symbol& market) override;

    // ---- WsTrading ----
    Result<Order> place_order_ws(const OrderRequest& request) override;
    Status cancel_order_ws(const Symbol& market, const std::string& order_id) override;

    // ---- AdvancedTrading ----
    Result<Order> amend_order(const Symbol& market, const std::string& order_id,
                              const std::optional<Decimal>& new_price,
                              const std::optional<Decimal>& new_quantity) override;
    Result<std::vector<BatchLeg>> place_batch(const std::vector<OrderRequest>& requests) override;
    Status cancel_batch(const Symbol& market, const std::vector<std::string>& order_ids) override;
    Result<std::vector<Order>> place_oco(const OcoRequest& request) override;

    // ---- state ----
    // The client is owned by one Python object and reached only through the
    // traits once built; the fields are open to the connector's own source
    // files and to tests, which observe what the stream operations record.

    // Per-market trading filters; empty unless filled by the owner.
    std::unordered_map<Symbol, binance::TradingFilters> filters;
    // "https://" + REST host, no trailing slash.
    std::string base_url;
    // (venue market id, Symbol) per market subscribed on the market stream, unique by id.
    std::vector<std::pair<std::string, Symbol>> stream_symbols;
    // SUBSCRIBE messages in sending order; replayed after a reconnect.
    std::vector<std::string> subscriptions;
    std::optional<Credentials> credentials;
    std::optional<std::string> listen_key;
    std::unique_ptr<HttpTransport> transport;
    Clock clock;
    std::unique_ptr<WsConnector> ws_connector;
    std::uint64_t recv_window = 5000;
    std::unique_ptr<WsConnection> market_stream;
    std::uint64_t subscribe_id = 0;
    // Added to every signed timestamp; 0 unless changed by the owner.
    std::int64_t clock_offset = 0;
    std::unique_ptr<WsConnection> ws_api;
    // How long a WebSocket order request waits for its reply.
    std::chrono::milliseconds ws_request_timeout{10000};
    // Id (= timestamp) of the last WebSocket order request; ids never repeat,
    // so that no request can be answered with another one's reply.
    std::int64_t ws_last_request_id = 0;
    std::unique_ptr<WsConnection> user_stream;
    bool hedge_mode = false;
    bool testnet = false;
    bool user_stream_active = false;
    MarketKind market_kind = MarketKind::Spot;
};

}  // namespace olvane
