// Bitget's facts: names, markets, hosts, endpoints, stream channels, the error
// table and the keep-alive. Data only. Bitget has no test environment.
//
// One client serves spot and futures because both are one v2 API, sharing the
// order and plan-order bodies, the order record, the cursor paging, the
// envelope, the signing and the stream protocol, so that futures' additions
// (productType and margin fields) are a branch where two clients would write
// the rest twice.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/records.hpp"

namespace olvane::bitget {

// The words its orders, trades and order records give a side.
inline constexpr kit::SideWords kSides = kit::kLowerCaseSides;

inline constexpr kit::Capabilities kCapabilities{
    .name = "bitget",
    .reports = "bitget",
    .display = "Bitget",
    .routed = kit::kSpotAndUsdM,
    .connect_routes = kit::kSpotAndUsdM,
    .has_testnet = false,
    .serves_services = true,
    .ws_place = {{},
                 "Bitget has no WebSocket order-entry API; place orders over REST (POST "
                 "/api/v2/spot/trade/place-order)"},
    .ws_cancel = {{},
                  "Bitget has no WebSocket order-entry API; cancel orders over REST (POST "
                  "/api/v2/spot/trade/cancel-order)"},
    .oco = {{}, "Bitget has no OCO order-list; use plan/trigger orders"},
    .amend = {{}, "Bitget has no in-place amend; cancel and re-place the order"},
    // Every order carries a client id ("olex-<n>" when the caller gives
    // none): a reduce-only order may be answered without an order id, and
    // is then found again by this one. Batch legs take the same form.
    .client_ids = {.spot = kit::ClientIdForm{.prefix = kit::kClientIdPrefix},
                   .futures = kit::ClientIdForm{.prefix = kit::kClientIdPrefix}},
};

inline constexpr kit::HostRow kHosts[] = {
    {MarketKind::Spot, false, "https://api.bitget.com", "wss://ws.bitget.com/v2/ws/public",
     "wss://ws.bitget.com/v2/ws/private", {}},
    {MarketKind::UsdMFutures, false, "https://api.bitget.com", "wss://ws.bitget.com/v2/ws/public",
     "wss://ws.bitget.com/v2/ws/private", {}},
};

// REST paths: [spot, USDT-M futures ("mix")].
inline constexpr kit::MarketText kTicker{"/api/v2/spot/market/tickers", "/api/v2/mix/market/ticker"};
inline constexpr kit::MarketText kCandles{"/api/v2/spot/market/candles", "/api/v2/mix/market/candles"};
inline constexpr kit::MarketText kBook{"/api/v2/spot/market/orderbook", "/api/v2/mix/market/merge-depth"};
inline constexpr kit::MarketText kOrderInfo{"/api/v2/spot/trade/orderInfo", "/api/v2/mix/order/detail"};
inline constexpr kit::MarketText kCancelOrder{"/api/v2/spot/trade/cancel-order", "/api/v2/mix/order/cancel-order"};
inline constexpr kit::MarketText kOpenOrders{"/api/v2/spot/trade/unfilled-orders", "/api/v2/mix/order/orders-pending"};
inline constexpr kit::MarketText kPlaceOrder{"/api/v2/spot/trade/place-order", "/api/v2/mix/order/place-order"};
inline constexpr kit::MarketText kPlacePlanOrder{"/api/v2/spot/trade/place-plan-order", "/api/v2/mix/order/place-plan-order"};
// Stop orders rest in the plan book, which has its own cancel, listing and
// history; there is no plan-order detail: a query reads the listing.
inline constexpr kit::MarketText kCancelPlanOrder{"/api/v2/spot/trade/cancel-plan-order",
                                           "/api/v2/mix/order/cancel-plan-order"};
inline constexpr kit::MarketText kOpenPlanOrders{"/api/v2/spot/trade/current-plan-order",
                                          "/api/v2/mix/order/orders-plan-pending"};
inline constexpr kit::MarketText kPlanHistory{"/api/v2/spot/trade/history-plan-order", "/api/v2/mix/order/orders-plan-history"};
// The futures plan endpoints take the plan kind: the client's stops are
// plain trigger orders.
inline constexpr std::string_view kPlanType = "normal_plan";
// The spot plan history is read over this window back from now (its start
// and end are required).
inline constexpr std::int64_t kPlanHistoryWindowMs = 90LL * 24 * 60 * 60 * 1000;
inline constexpr kit::MarketText kBalances{"/api/v2/spot/account/assets", "/api/v2/mix/account/accounts"};
inline constexpr kit::MarketText kBatchPlace{"/api/v2/spot/trade/batch-orders", "/api/v2/mix/order/batch-place-order"};
inline constexpr kit::MarketText kBatchCancel{"/api/v2/spot/trade/batch-cancel-order",
                                       "/api/v2/mix/order/batch-cancel-orders"};
inline constexpr std::string_view kPositions = "/api/v2/mix/position/all-position";
inline constexpr std::string_view kSetLeverage = "/api/v2/mix/account/set-leverage";
inline constexpr std::string_view kSetMarginMode = "/api/v2/mix/account/set-margin-mode";

// The futures paths name their product and margin coin.
inline constexpr std::string_view kProductType = "USDT-FUTURES";
inline constexpr std::string_view kMarginCoin = "USDT";
// Stream subscriptions name the market kind.
inline constexpr kit::MarketText kInstType{"SPOT", "USDT-FUTURES"};
// A plan order's trigger price kind, and the member of its limit price
// (futures "price", spot "executePrice").
inline constexpr kit::MarketText kTriggerType{"fill_price", "mark_price"};
inline constexpr kit::MarketText kPlanPriceKey{"executePrice", "price"};

// Candle granularities by the caller's interval text; any other text goes out
// as written. Spot writes minutes and days in words; the futures candles take
// "1m" as it is and write hours, days and weeks in capitals.
struct Granularity {
    std::string_view interval;
    kit::MarketText text;
};
inline constexpr Granularity kGranularities[] = {
    {"1m", {"1min", "1m"}},    {"3m", {"3min", "3m"}},  {"5m", {"5min", "5m"}},   {"15m", {"15min", "15m"}},
    {"30m", {"30min", "30m"}}, {"1h", {"1h", "1H"}},    {"4h", {"4h", "4H"}},     {"6h", {"6h", "6H"}},
    {"12h", {"12h", "12H"}},   {"1d", {"1day", "1D"}},  {"3d", {"3day", "3D"}},   {"1w", {"1week", "1W"}},
};

// "stpMode" by the request's self-trade prevention, in the order of its
// values (none sends no key).
inline constexpr std::string_view kStpModes[] = {"", "cancel_maker", "cancel_taker", "cancel_both"};
static_assert(static_cast<int>(SelfTradePrevention::ExpireMaker) == 1 &&
              static_cast<int>(SelfTradePrevention::ExpireTaker) == 2 &&
              static_cast<int>(SelfTradePrevention::ExpireBoth) == 3);

// Stream channels.
inline constexpr std::string_view kTradeChannel = "trade";
inline constexpr std::string_view kBookChannel = "books";
inline constexpr std::string_view kTickerChannel = "ticker";
inline constexpr std::string_view kOrdersChannel = "orders";
inline constexpr std::string_view kAccountChannel = "account";
// Plan (trigger) orders: their own private channel, on spot and futures.
inline constexpr std::string_view kPlanOrdersChannel = "orders-algo";

// The venue closes a connection that has sent no "ping" text for two minutes
// and asks for one every 30 seconds; it answers "pong".
inline constexpr std::string_view kPing = "ping";
inline constexpr std::chrono::milliseconds kPingInterval{30000};

// What the login signature covers after the time in seconds.
inline constexpr std::string_view kLoginPath = "GET/user/verify";

// Quote assets a market id may end with, tried in this order.
inline constexpr std::string_view kQuoteSuffixes[] = {"USDT", "USDC", "EUR", "BTC", "ETH", "USD"};

inline constexpr std::string_view kSuccessCode = "00000";

// The venue's error codes. 43011 is the venue's refusal of an order
// parameter: a refused order, not a balance shortfall.
inline constexpr kit::ErrorRule kErrors[] = {
    {"429", kit::Outcome::RateLimited},
    {"30007", kit::Outcome::RateLimited},
    {"40009", kit::Outcome::AuthenticationFailed},
    {"40012", kit::Outcome::AuthenticationFailed},
    {"40037", kit::Outcome::AuthenticationFailed},
    {"43012", kit::Outcome::InsufficientBalance},
    {"40754", kit::Outcome::InsufficientBalance},
    {"40762", kit::Outcome::InsufficientBalance},
    {"43011", kit::Outcome::InvalidOrder},
    // An order that is not in the book asked (a plain id at the plan book or
    // the other way round, an unknown id): the client then asks the other.
    {"40034", kit::Outcome::NotFound},
    {"43001", kit::Outcome::NotFound},
    {"40109", kit::Outcome::NotFound},
    {"40768", kit::Outcome::NotFound},
    {"43025", kit::Outcome::NotFound},
};

}  // namespace olvane::bitget
