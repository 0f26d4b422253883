// KuCoin's facts: names, markets, hosts, endpoints, stream topics, keep-alive
// and the error table. Data only. KuCoin has no test environment; its stream
// endpoints come from a token request on the REST host of the market.
//
// One client serves spot and futures because both send the same order body to
// the same order path, read the same order record and listing pages, and share
// the envelope, the signing and the stream token, so that what one market adds
// (futures lots and leverage, spot's own stop book) is a branch where two
// clients would write the rest twice.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/venue.hpp"

namespace olvane::kucoin {

// The words its orders, trades and order records give a side.
inline constexpr kit::SideWords kSides = kit::kLowerCaseSides;

inline constexpr kit::Capabilities kCapabilities{
    .name = "kucoin",
    .reports = "kucoin",
    .display = "KuCoin",
    .routed = kit::kSpotAndUsdM,
    .connect_routes = kit::kSpotAndUsdM,
    .has_testnet = false,
    .serves_services = true,
    .ws_place = {{}, "KuCoin has no WebSocket order-entry API; place orders over REST (POST /api/v1/orders)"},
    .ws_cancel = {{},
                  "KuCoin has no WebSocket order-entry API; cancel orders over REST (DELETE /api/v1/orders/{orderId})"},
    // The OCO endpoint exists on the spot host only.
    .oco = {kit::kSpotOnly,
            "KuCoin Futures has no OCO order; place the take-profit and the stop order separately"},
    .amend = {{}, "KuCoin has no in-place amend; cancel and re-place the order"},
    // KuCoin takes a "clientOid" of up to 40 characters on every order.
    .client_ids = {.spot = kit::ClientIdForm{.prefix = kit::kClientIdPrefix, .max_length = 40},
                   .futures = kit::ClientIdForm{.prefix = kit::kClientIdPrefix, .max_length = 40}},
};

// Stream URLs are handed out by the token reply, so no row names one. A
// coin-margined client talks to the futures host too (and is refused there by
// the routing check).
inline constexpr kit::HostRow kHosts[] = {
    {MarketKind::Spot, false, "https://api.kucoin.com", {}, {}, {}},
    {MarketKind::UsdMFutures, false, "https://api-futures.kucoin.com", {}, {}, {}},
    {MarketKind::CoinMFutures, false, "https://api-futures.kucoin.com", {}, {}, {}},
};

// REST paths: [spot, futures] where the two hosts differ.
inline constexpr kit::MarketText kTicker{"/api/v1/market/stats", "/api/v1/ticker"};
inline constexpr kit::MarketText kCandles{"/api/v1/market/candles", "/api/v1/kline/query"};
inline constexpr kit::MarketText kBook{"/api/v1/market/orderbook/level2_20", "/api/v1/level2/depth20"};
inline constexpr kit::MarketText kBalances{"/api/v1/accounts", "/api/v1/account-overview"};
inline constexpr std::string_view kOrders = "/api/v1/orders";
// Spot stop orders rest in a book of their own until they trigger: placed,
// cancelled, read and listed under this path. Futures stops are plain orders;
// only the listing of the untriggered ones has a path of its own.
inline constexpr std::string_view kSpotStopOrder = "/api/v1/stop-order";
inline constexpr std::string_view kFuturesStopOrders = "/api/v1/stopOrders";
// An order read by the client id it was placed with.
inline constexpr kit::MarketText kOrderByClientId{"/api/v1/order/client-order/", "/api/v1/orders/byClientOid"};
inline constexpr std::string_view kSpotStopByClientId = "/api/v1/stop-order/queryOrderByClientOid";
// Listings come in pages of this many orders (within every listing's bounds).
inline constexpr int kOrderPageSize = 100;
inline constexpr std::string_view kMultiOrder = "/api/v1/orders/multi";
inline constexpr std::string_view kOco = "/api/v3/oco/order";
inline constexpr std::string_view kPositions = "/api/v1/positions";
inline constexpr std::string_view kMarginMode = "/api/v2/position/changeMarginMode";
inline constexpr std::string_view kPublicToken = "/api/v1/bullet-public";
inline constexpr std::string_view kPrivateToken = "/api/v1/bullet-private";
// The futures account is read per settlement currency.
inline constexpr std::string_view kFuturesSettlement = "USDT";

// Candle intervals: [caller's text, {spot "type", futures "granularity" in
// minutes (empty where futures has no such candle)}, length in seconds].
struct Interval {
    std::string_view text;
    kit::MarketText name;
    std::int64_t seconds;
};
inline constexpr Interval kIntervals[] = {
    {"1m", {"1min", "1"}, 60},          {"3m", {"3min", ""}, 180},           {"5m", {"5min", "5"}, 300},
    {"15m", {"15min", "15"}, 900},      {"30m", {"30min", "30"}, 1800},      {"1h", {"1hour", "60"}, 3600},
    {"2h", {"2hour", "120"}, 7200},     {"4h", {"4hour", "240"}, 14400},     {"6h", {"6hour", ""}, 21600},
    {"8h", {"8hour", "480"}, 28800},    {"12h", {"12hour", "720"}, 43200},   {"1d", {"1day", "1440"}, 86400},
    {"1w", {"1week", "10080"}, 604800},
};
// The candle query: the members naming the interval and the window's start
// and end, the most candles one request returns (a longer history is read
// page by page, each ending where the one before began), and the
// milliseconds of one unit of the window's bounds (spot counts seconds,
// futures milliseconds).
struct CandleQuery {
    std::string_view interval_key, start_key, end_key;
    std::int64_t page;
    std::int64_t bound_unit_ms;
};
inline constexpr kit::ByMarket<CandleQuery> kCandleQuery{{"type", "startAt", "endAt", 1500, 1000},
                                                         {"granularity", "from", "to", 500, 1}};

// A stop order's "stop": the word for a stop that fires when the price rises
// to it, and for one that fires when it falls to it.
struct StopWords {
    std::string_view rising, falling;
};
inline constexpr kit::ByMarket<StopWords> kStopWords{{"entry", "loss"}, {"up", "down"}};

// Public topics: [spot prefix, futures prefix]; the market id follows ":".
inline constexpr kit::MarketText kTradeTopic{"/market/match", "/contractMarket/execution"};
inline constexpr kit::MarketText kBookTopic{"/market/level2", "/contractMarket/level2"};
inline constexpr kit::MarketText kTickerTopic{"/market/ticker", "/contractMarket/ticker"};
// Private topics, matched whole.
inline constexpr kit::MarketText kOrderTopic{"/spotMarket/tradeOrders", "/contractMarket/tradeOrders"};
inline constexpr kit::MarketText kBalanceTopic{"/account/balance", "/contractAccount/wallet"};
// Stop orders before they trigger: placed, triggered, cancelled.
inline constexpr kit::MarketText kStopOrderTopic{"/spotMarket/advancedOrders", "/contractMarket/advancedOrders"};

// The venue closes a connection that sends no {"id":..,"type":"ping"} for a
// while; the token reply says how often to send one. This interval stands in
// when a reply leaves it out.
inline constexpr std::chrono::milliseconds kDefaultPingInterval{18000};

inline constexpr std::string_view kOkCode = "200000";
inline constexpr std::string_view kRateLimitCode = "429000";

// Envelope codes. 400100 is the venue's generic parameter error: only a
// balance shortfall and an order the book does not hold read as such,
// anything else keeps its code and text. The order texts are the venue's
// answers to an id that one book (plain or stop) does not know.
inline constexpr kit::ErrorRule kErrors[] = {
    {"429000", kit::Outcome::RateLimited},
    {"400003", kit::Outcome::AuthenticationFailed},
    {"400004", kit::Outcome::AuthenticationFailed},
    {"400005", kit::Outcome::AuthenticationFailed},
    {"400006", kit::Outcome::AuthenticationFailed},
    {"400007", kit::Outcome::AuthenticationFailed},
    {"200004", kit::Outcome::InsufficientBalance},
    {"400100", kit::Outcome::InsufficientBalance, "insufficient", true},
    {"400100", kit::Outcome::NotFound, "order not exist", true},
    {"400100", kit::Outcome::NotFound, "order does not exist", true},
    {"400100", kit::Outcome::NotFound, "order_not_exist", true},
    {"400600", kit::Outcome::NotFound},
    {"404000", kit::Outcome::NotFound},
};

inline constexpr std::string_view kHedgeRefusal =
    "KuCoin Futures is one-way only; PositionMode::Hedge cannot be                           expressed on its orders";
inline constexpr std::string_view kMultiIsSpot = "KuCoin multi-order is a spot endpoint";

}  // namespace olvane::kucoin
