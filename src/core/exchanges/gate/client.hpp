// Gate spot and USDT-settled futures client: REST v4 market data, order entry,
// account and derivatives, amend and batches, public and user-data streams and
// the spot WebSocket order API.
//
// One client serves one market kind for its whole life, always in the main
// environment. Construction opens nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/client_base.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/signing.hpp"
#include "core/exchanges/kit/stop_orders.hpp"
#include "core/exchanges/kit/streams.hpp"
#include "core/exchanges/kit/ws_rpc.hpp"

namespace olvane {

class GateClient final : public kit::ClientBase {
public:
    // Never fails and sends nothing.
    GateClient(std::unique_ptr<HttpTransport> transport, const ClientConfig& config,
               std::optional<Credentials> credentials);

    // ---- MarketData ----
    Result<Ticker> ticker(const Symbol& market) override;
    Result<OrderBookSnapshot> order_book(const Symbol& market, std::uint32_t depth) override;
    Status subscribe_trades(const Symbol& market) override;
    Status subscribe_book(const Symbol& market) override;
    Status subscribe_ticker(const Symbol& market) override;
    void poll_events_into(EventSink& events) override;

    // ---- Trading ----
    Result<std::vector<Order>> open_orders(const std::optional<Symbol>& market) override;
    Result<std::vector<Balance>> balances() override;

    // ---- UserDataStream ----
    Status subscribe_user_data() override;
    Status keepalive_user_data() override;

    // ---- DerivativesTrading (always the USDT futures endpoints) ----
    Result<std::vector<Position>> positions(const std::optional<Symbol>& market) override;
    Status set_margin_mode(const Symbol& market, MarginMode mode) override;
    Result<Order> close_position(const Symbol& market) override;

    // ---- AdvancedTrading ----

    // ---- the two REST request kinds ----

    // `query` already percent-encoded (possibly empty), `body` a JSON text
    // (possibly empty). Signed with the query exactly as sent. A non-2xx reply
    // is Gate's error body through the error table; a 2xx body is one JSON
    // document of any kind whose objects hold no key twice.
    Result<kit::Document> signed_call(HttpMethod method, std::string path, std::string query = {},
                                      std::string body = {}) const;
    // Unsigned GET; needs no credentials.
    Result<kit::Document> public_call(std::string_view path, std::string query) const;
    // The error a reply outside 200..299 stands for.
    static ExchangeError error_of(const HttpResponse& response);

    // ---- order translation, shared by placement, batches and the order API ----

    // The JSON object of one spot order (REST body, batch leg, order-API
    // parameters): runs the spot refusals; does not validate the request.
    static Result<nlohmann::json> spot_order_body(const OrderRequest& request);
    // The JSON object of one futures order (REST body, batch leg).
    Result<nlohmann::json> futures_order_body(const OrderRequest& request) const;

    // Sends one request on the order connection and waits for the reply that
    // carries its id; the reply's "data"."result" (null when absent) when its
    // status is "200".
    Result<nlohmann::json> ws_order_session(std::string_view channel, nlohmann::json params);

    // ---- state, open to the connector's own files and to tests ----

    kit::MarketStream market_stream;
    // (channel, payload) of every public subscription, each once: replayed
    // with a fresh time after a reconnect.
    std::vector<std::pair<std::string, nlohmann::json>> public_subscriptions;
    kit::PrivateStream user_stream;
    // How long subscribe_user_data waits for the venue's verdict on its
    // subscriptions (a refused key is answered on the stream, then silence).
    std::chrono::milliseconds user_stream_timeout = kit::kWsRequestTimeout;
    // Ids of the price-triggered orders this client placed, listed, found or
    // saw streamed: cancel and query take them straight to that book.
    kit::StopOrderIds stop_ids;
    // The futures account's user id, read once.
    std::optional<std::string> futures_user_id;
    // Last leverage set successfully (1 for none, or for 0).
    std::uint32_t leverage_cache = 1;
    kit::WsSession ws_api;
    // Request ids of the order API: they never repeat, so no request can be
    // answered with another one's reply.
    kit::MonotonicNonce ws_request_ids;

protected:
    // ---- behind the kit's gate: called with checked values (kit::ClientBase) ----
    Result<std::vector<Candle>> fetch_klines(const Symbol& market, const std::string& interval,
                                             std::uint32_t limit) override;
    Result<Order> submit_order(const OrderRequest& request) override;
    Status submit_cancel(const Symbol& market, const std::string& order_id) override;
    Result<Order> fetch_order(const Symbol& market, const std::string& order_id) override;
    Status apply_leverage(const Symbol& market, std::uint32_t leverage) override;
    Result<Order> submit_order_ws(const OrderRequest& request) override;
    Status submit_cancel_ws(const Symbol& market, const std::string& order_id) override;
    Result<Order> submit_amend(const Symbol& market, const std::string& order_id,
                               const std::optional<Decimal>& new_price,
                               const std::optional<Decimal>& new_quantity) override;
    Result<std::vector<BatchLeg>> submit_batch(const std::vector<OrderRequest>& requests) override;
    Result<std::vector<kit::CancelOutcome>> submit_cancel_batch(const Symbol& market,
                                                                const std::vector<std::string>& order_ids) override;

    Status sign(kit::RequestParts& parts, const Credentials& credentials) const override;
    Status check_status(const HttpResponse& response) const override;
    Result<kit::Document> check_reply(const HttpResponse& response) const override;

private:
    // Set while close_position places its order (futures_order_body reads it).
    bool closing_whole_position = false;
    // The path of one order: the plain book's or the price-triggered one's.
    Result<std::string> order_path(const std::string& order_id, bool price_order) const;
    Result<Order> query_plain_order(const Symbol& market, const std::string& order_id) const;
    Result<Order> place_price_order(const OrderRequest& request);
    Status cancel_price_order(const std::string& order_id);
    // One element of a batch reply as the leg it answers.
    BatchLeg batch_element(const nlohmann::json& element, const Symbol& market, const kit::ReadContext& ctx) const;
    // The user-data subscription; `wait` for the venue's verdicts (a first
    // subscription), else the connection holds back until they come (a restore,
    // which must not block a poll).
    Status open_user_stream(bool wait);
    Status subscribe_public(const Symbol& market, const kit::MarketText& channels);
    kit::EndpointFn public_endpoint() const;
    // What every connection asks for: the venue's ping at its interval.
    WsOptions ws_options(std::string_view ping_channel) const;
    std::int64_t now_seconds() const { return now_ms() / 1000; }
};

}  // namespace olvane
