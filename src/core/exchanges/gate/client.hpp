// Gate's two clients, one per API: GateSpotClient (spot/client.hpp) and
// GateFuturesClient (futures/client.hpp), over GateClient, what both APIs do
// alike; and the one connect builds.
//
// Spot and USDT-settled futures write and read their orders, market data and
// accounts each in its own way, on one signing, one error body and one stream
// protocol. GateClient holds those: the signed REST calls, the public and
// private streams, the price-triggered order book beside the plain one, and
// the batches; each API's client gives it its order bodies and readers.
//
// One client serves one market kind for its whole life, always in the main
// environment. Construction opens nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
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
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/ws_rpc.hpp"
#include "core/traits.hpp"
#include "core/transport.hpp"

namespace olvane {

class GateClient : public kit::ClientBase {
public:
    OLV_USER_STREAM_SLOTS
    // OLV_VENUE_SLOTS by hand, split: its streams are both APIs' alike, here;
    // its REST slots each API's own, in each client.
    Status subscribe_trades(const Symbol& market) override;
    Status subscribe_book(const Symbol& market) override;
    Status subscribe_ticker(const Symbol& market) override;
    void poll_events_into(EventSink& events) override;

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

protected:
    // `capabilities`: the row of the client's API, routing its markets alone.
    GateClient(const kit::Capabilities& capabilities, std::unique_ptr<HttpTransport> transport,
               const ClientConfig& config, std::optional<Credentials> credentials);

    // ---- behind the kit's gate: called with checked values (kit::ClientBase) ----
    OLV_BATCH_HOOKS
    // OLV_VENUE_HOOKS by hand, without its candles, which each API reads in its
    // own way. A stop goes to the price-triggered orders, any other order to
    // the plain book.
    Result<Order> submit_order(const OrderRequest& request) override;
    Status submit_cancel(const Symbol& market, const std::string& order_id) override;
    Result<Order> fetch_order(const Symbol& market, const std::string& order_id) override;
    Status sign(kit::RequestParts& parts, const Credentials& credentials) const override;
    Status check_status(const HttpResponse& response) const override;
    Result<kit::Document> check_reply(const HttpResponse& response) const override;

    // ---- what each API writes and reads in its own way ----

    // The JSON object of one plain order (REST body, batch leg): runs the
    // API's refusals of its fields; does not validate the request.
    virtual Result<nlohmann::json> order_body(const OrderRequest& request) const = 0;
    // The JSON object of one price-triggered order.
    virtual Result<nlohmann::json> price_order_body(const OrderRequest& request) const = 0;
    // One plain order of a reply: a placement, a query, a batch element.
    virtual Result<Order> read_order(const nlohmann::json& value, const Symbol& market,
                                     const kit::ReadContext& ctx) const = 0;
    // One price-triggered order of a reply.
    virtual Result<Order> read_price_order(const nlohmann::json& value, const Symbol& market,
                                           const kit::ReadContext& ctx) const = 0;
    // The query that names a plain order's market beside its id; empty where
    // the id alone names the order.
    virtual std::string order_query(const Symbol& market) const = 0;
    // One order of a batch cancel.
    virtual nlohmann::json cancel_item(const Symbol& market, const std::string& order_id) const = 0;
    // The account's subscriptions, (channel, payload) each: its orders,
    // price-triggered orders and balances on every market.
    using Subscription = std::pair<std::string_view, nlohmann::json>;
    virtual Result<std::vector<Subscription>> account_subscriptions() = 0;

    // ---- what the APIs' own files share ----

    // The path of one order: the plain book's or the price-triggered one's.
    Result<std::string> order_path(const std::string& order_id, bool price_order) const;
    Result<Order> query_plain_order(const Symbol& market, const std::string& order_id) const;

    // One listing of open orders: its name in errors, its path, the query key
    // that names the market, the most orders a page holds, how pages are
    // counted, and how a page's request is answered with its orders.
    enum class Cursor : bool { Page, Offset };
    using PageFetch = std::function<Result<std::vector<Order>>(kit::RestRequest request, const Symbol& market)>;
    struct Listing {
        std::string_view what, path, market_key;
        std::uint32_t page_size;
        Cursor cursor;
        PageFetch fetch;
    };
    // A page of `Raw` records read from the reply's bytes by `scan` where the
    // scanner is sure of them, else from the document by `read` (call_read),
    // each then converted for the market by `convert`.
    template <class Raw>
    PageFetch page_of(std::optional<std::vector<Raw>> (*scan)(std::string_view body),
                      Result<std::vector<Raw>> (*read)(const kit::Document& page),
                      Result<Order> (*convert)(const Raw& raw, Symbol symbol)) const {
        return [this, scan, read, convert](kit::RestRequest request,
                                           const Symbol& market) -> Result<std::vector<Order>> {
            OLV_TRY(std::vector<Raw> raws, call_read(std::move(request), scan, read));
            return kit::collect_each(raws, [&](const Raw& raw) { return convert(raw, market); });
        };
    }
    // The open orders of `market`: every page of the plain book's listing,
    // then of the price-triggered orders still waiting for their trigger.
    Result<std::vector<Order>> list_open_orders(const std::optional<Symbol>& market, const Listing& plain,
                                                const Listing& price);

    // What every connection asks for: the venue's ping at its interval.
    WsOptions ws_options(std::string_view ping_channel) const;
    std::int64_t now_seconds() const { return now_ms() / 1000; }

private:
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
};

// The API's forms above, as each client declares them.
#define OLV_GATE_API_FORMS                                                                        \
    Result<nlohmann::json> order_body(const OrderRequest& request) const override;                \
    Result<nlohmann::json> price_order_body(const OrderRequest& request) const override;          \
    Result<Order> read_order(const nlohmann::json& value, const Symbol& market,                   \
                             const kit::ReadContext& ctx) const override;                         \
    Result<Order> read_price_order(const nlohmann::json& value, const Symbol& market,             \
                                   const kit::ReadContext& ctx) const override;                   \
    std::string order_query(const Symbol& market) const override;                                 \
    nlohmann::json cancel_item(const Symbol& market, const std::string& order_id) const override; \
    Result<std::vector<Subscription>> account_subscriptions() override;

namespace gate {

// The client of the configured market, given the connector
// (kit::client_per_api): GateFuturesClient for USD-margined futures,
// GateSpotClient for every other kind. Never fails, sends nothing.
std::unique_ptr<LiveClient> make_client(std::unique_ptr<HttpTransport> transport, const ClientConfig& config,
                                        std::optional<Credentials> credentials,
                                        std::unique_ptr<WsConnector> connector);

}  // namespace gate

}  // namespace olvane
