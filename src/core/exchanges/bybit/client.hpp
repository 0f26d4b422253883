// Bybit spot and linear-contract client: REST v5 market data, orders,
// account, derivatives and advanced orders; the public and private v5
// streams; order entry over the trade WebSocket.
//
// One client serves one category ("spot" or "linear") in one environment,
// chosen when it is built. Construction opens nothing; the first operation
// that needs the network sends the first request.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/client_base.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/rest.hpp"
#include "core/exchanges/kit/signing.hpp"
#include "core/exchanges/kit/stop_orders.hpp"
#include "core/exchanges/kit/streams.hpp"
#include "core/exchanges/kit/symbols.hpp"
#include "core/exchanges/kit/ws_rpc.hpp"

namespace olvane {

namespace bybit {

struct CreateResult;
struct OrderList;

// The ticker stream of a linear market sends a snapshot, then deltas that
// carry only what changed: the last full ticker of each market id, so that
// a delta is read against it.
using TickerCache = std::unordered_map<std::string, Ticker, kit::TextHash, std::equal_to<>>;

}  // namespace bybit

class BybitClient final : public kit::ClientBase {
public:
    // Never fails and sends nothing.
    BybitClient(std::unique_ptr<HttpTransport> transport, const ClientConfig& config,
                std::optional<Credentials> credentials);

    // ---- the trait slots (kit::ClientBase) ----
    // open_orders: on spot, the plain listing and then the conditional one,
    // each order once.
    // subscribe_user_data opens the private stream, authenticates (waiting
    // for the venue's verdict) and subscribes to the order and wallet topics;
    // keepalive_user_data pings it (the connection pings by itself too).
    OLV_VENUE_SLOTS OLV_USER_STREAM_SLOTS OLV_DERIVATIVES_SLOTS

    // ---- REST ----

    // `query`: encoded, possibly empty; `body`: a JSON text, possibly empty.
    // The whole reply, its envelope checked (bybit::result_of gives "result").
    Result<kit::Document> signed_call(HttpMethod method, std::string_view path, std::string query,
                                      std::string body = {}) const;
    // A signed POST of `body`.
    Result<kit::Document> signed_post(std::string_view path, const nlohmann::json& body) const;
    Result<kit::Document> public_call(std::string_view path, std::string query) const;

    // "spot" or "linear" (the routing check refuses the other kinds first).
    std::string_view category() const noexcept;

    // ---- order translation, shared by REST, batches and the trade session ----

    // "GTC", "IOC", "FOK" or "PostOnly"; post_only with IOC or FOK is refused.
    static Result<std::string_view> time_in_force(const OrderRequest& request);
    // The venue's order object (keys sorted when written); `with_category`
    // false for a batch element, whose request carries it once. Trigger keys
    // for the stop kinds.
    nlohmann::json order_object(const OrderRequest& request, std::string_view tif, bool with_category) const;

    // One request on the trade connection (opened and authenticated on first
    // use), waiting for the answer that carries its own reqId; the answer's
    // "data" (null when absent) when its retCode is 0.
    Result<nlohmann::json> trade_request(std::string_view op, nlohmann::json args);

    // {"op":"auth","args":[key, expires, signature]} for the private and trade
    // connections; the signature goes into `withheld` when given.
    std::string auth_text(const Credentials& keys, kit::Withheld* withheld = nullptr) const;

    // ---- state, open to the connector's own files and to tests ----
    kit::MarketStream market_stream;
    kit::PrivateStream user_stream;
    kit::WsSession trade_session;
    // reqIds of the trade session; they never repeat, so that no request can
    // be answered with another one's reply.
    kit::MonotonicNonce request_ids;
    // How long the venue's verdict on the private stream's auth may take:
    // subscribe_user_data waits for it; a restore reads it in later polls.
    std::chrono::milliseconds auth_timeout = kit::kWsRequestTimeout;
    // Ids of the spot conditional orders this client placed, listed or saw
    // streamed.
    kit::StopOrderIds stop_ids;
    bybit::TickerCache tickers;

protected:
    // ---- the hooks (kit::ClientBase): the order paths behind the gate, called
    // with checked values; the signing step and the reply check ----
    // submit_cancel: on spot, conditional (stop) orders rest in a book of
    // their own, reached with orderFilter=StopOrder: an id remembered as one
    // goes there first, any other id to the plain book first and to the
    // conditional book only when the plain book does not know it
    // (kit::in_order_book).
    // submit_cancel_ws: on spot, a conditional order's id goes to the
    // conditional book as submit_cancel sends it.
    // submit_cancel_batch: the venue's batch cancel reaches plain orders
    // only; on spot, ids of conditional orders (remembered, or not known to
    // the batch) are cancelled one by one in the conditional book.
    OLV_VENUE_HOOKS OLV_DERIVATIVES_HOOKS OLV_WS_ORDER_HOOKS OLV_AMEND_HOOK OLV_BATCH_HOOKS
    Result<kit::Document> check_reply(const HttpResponse& response) const override;

private:
    Status subscribe(const Symbol& market, std::string_view topic);
    // The private stream: `wait` for the auth verdict (a caller's subscribe),
    // or read it from the frames of later polls (a restore inside
    // poll_events, which never waits; kit::VerdictConnection).
    Status open_user_stream(bool wait);
    // Whether this client's orders of `type` rest in the conditional book.
    bool in_stop_book(OrderType type) const noexcept;
    // The order was placed: its id is remembered when it is conditional on spot.
    Order placed(const OrderRequest& request, const bybit::CreateResult& created);
    // Cancel or look up in one book (`stop`: the conditional book).
    Status cancel_in(const Symbol& market, const std::string& order_id, bool stop);
    Result<Order> query_in(const Symbol& market, const std::string& order_id, bool stop);
    Status cancel_ws_in(const Symbol& market, const std::string& order_id, bool stop);
    // A query's pages, following nextPageCursor; `read` takes each page's result.
    Status signed_pages(std::string_view path, const kit::ParamList& params,
                        const std::function<Result<std::string>(const kit::Document&)>& read) const;
    // The same over order pages, each read from its bytes where the fast
    // reader is sure of it; `take` takes each page.
    Status signed_order_pages(std::string_view path, const kit::ParamList& params,
                              const std::function<Result<std::string>(bybit::OrderList&)>& take) const;
    // The paging itself: `page` fetches the query it is given and names the
    // next cursor (none at the end).
    Status follow_cursor(const kit::ParamList& params,
                         const std::function<Result<std::string>(std::string)>& page) const;
    // The open positions as the position list gives them, each Cross: the
    // list holds no margin mode (positions gives them the account's).
    Result<std::vector<Position>> held_positions(const std::optional<Symbol>& market) const;
    // The first order the list at `path` gives for the id; none for an empty list.
    Result<std::optional<Order>> find_order(std::string_view path, const Symbol& market,
                                            const std::string& order_id, bool stop) const;
};

}  // namespace olvane
