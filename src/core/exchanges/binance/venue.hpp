// Binance's facts: names, markets, hosts, endpoints, stream channels and the
// error table. Data only.
//
// One client serves spot and USD-M futures because both sign the same query,
// take the same order parameters, answer with the same order record and
// public stream frames and differ in paths held as facts by market, so that
// what futures adds (the algo book of its stop orders, its batch endpoint, its
// modify and listen key) is a branch where two clients would write the rest
// twice.
#pragma once

#include <string_view>

#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/venue.hpp"

namespace olvane::binance {

// The words its orders, trades and order records give a side.
inline constexpr kit::SideWords kSides{"BUY", "SELL"};

inline constexpr kit::Capabilities kCapabilities{
    .name = "binance",
    .reports = "binance",
    .display = "Binance",
    .routed = kit::kSpotAndUsdM,
    .connect_routes = kit::kSpotAndUsdM,
    .has_testnet = true,
    .serves_services = true,
    .ws_place = {kit::kSpotAndUsdM, {}},
    .ws_cancel = {kit::kSpotAndUsdM, {}},
    .oco = {kit::kSpotOnly,
            "Binance USD-M futures has no OCO order-list; use separate take-profit / stop orders"},
    .amend = {kit::kSpotAndUsdM, {}},
    // newClientOrderId and clientAlgoId take up to 36 of letters, digits and
    // ".:/_-" on both markets: "olex-1700000000000".
    .client_ids = {.spot = kit::ClientIdForm{.prefix = kit::kClientIdPrefix},
                   .futures = kit::ClientIdForm{.prefix = kit::kClientIdPrefix}},
};

inline constexpr kit::HostRow kHosts[] = {
    {MarketKind::Spot, false, "https://api.binance.com", "wss://stream.binance.com:9443/ws",
     "wss://stream.binance.com:9443/ws", "wss://ws-api.binance.com:443/ws-api/v3"},
    {MarketKind::UsdMFutures, false, "https://fapi.binance.com", "wss://fstream.binance.com/ws",
     "wss://fstream.binance.com/ws", "wss://ws-fapi.binance.com/ws-fapi/v1"},
    {MarketKind::Spot, true, "https://testnet.binance.vision", "wss://testnet.binance.vision/ws",
     "wss://testnet.binance.vision/ws", "wss://ws-api.testnet.binance.vision/ws-api/v3"},
    {MarketKind::UsdMFutures, true, "https://testnet.binancefuture.com", "wss://fstream.binancefuture.com/ws",
     "wss://fstream.binancefuture.com/ws", "wss://testnet.binancefuture.com/ws-fapi/v1"},
};

// REST paths: [spot, USD-M futures].
inline constexpr kit::MarketText kTicker{"/api/v3/ticker/24hr", "/fapi/v1/ticker/24hr"};
inline constexpr std::string_view kFuturesBookTicker = "/fapi/v1/ticker/bookTicker";
inline constexpr kit::MarketText kKlines{"/api/v3/klines", "/fapi/v1/klines"};
inline constexpr kit::MarketText kDepth{"/api/v3/depth", "/fapi/v1/depth"};
inline constexpr kit::MarketText kOrder{"/api/v3/order", "/fapi/v1/order"};
inline constexpr kit::MarketText kOpenOrders{"/api/v3/openOrders", "/fapi/v1/openOrders"};
inline constexpr kit::MarketText kAccount{"/api/v3/account", "/fapi/v2/balance"};
// USD-M futures only: spot user data is subscribed over the WebSocket API.
inline constexpr std::string_view kFuturesListenKey = "/fapi/v1/listenKey";
inline constexpr std::string_view kSpotUserDataSubscribe = "userDataStream.subscribe.signature";
inline constexpr std::string_view kPositionRisk = "/fapi/v2/positionRisk";
inline constexpr std::string_view kLeverage = "/fapi/v1/leverage";
inline constexpr std::string_view kMarginType = "/fapi/v1/marginType";
inline constexpr std::string_view kCancelReplace = "/api/v3/order/cancelReplace";
inline constexpr std::string_view kFuturesBatchOrders = "/fapi/v1/batchOrders";
inline constexpr std::string_view kOrderListOco = "/api/v3/orderList/oco";
// USD-M futures conditional orders (stop and take-profit kinds) live in the
// algo order service since 2025-12-09; the order endpoints refuse them.
inline constexpr std::string_view kAlgoOrder = "/fapi/v1/algoOrder";
inline constexpr std::string_view kOpenAlgoOrders = "/fapi/v1/openAlgoOrders";
inline constexpr std::string_view kAlgoType = "CONDITIONAL";
// The same on the futures WebSocket API.
inline constexpr std::string_view kWsAlgoPlace = "algoOrder.place";
inline constexpr std::string_view kWsAlgoCancel = "algoOrder.cancel";

inline constexpr std::string_view kApiKeyHeader = "X-MBX-APIKEY";

// Market-stream channel suffixes ("btcusdt@trade").
inline constexpr std::string_view kTradeChannel = "trade";
inline constexpr std::string_view kBookChannel = "depth";
inline constexpr std::string_view kTickerChannel = "ticker";

// Quote assets a market id may end with, tried in this order.
inline constexpr std::string_view kQuoteSuffixes[] = {"FDUSD", "USDT", "USDC", "TUSD", "BUSD", "DAI",
                                                      "EUR",   "TRY",  "BTC",  "ETH",  "BNB",  "USD"};

// The venue's error codes. -2010 is the generic new-order rejection: only a
// balance shortfall reads as one; a post-only order that would take, or any
// other refusal, keeps the venue's code and text so the caller sees why.
inline constexpr kit::ErrorRule kErrors[] = {
    {"-2010", kit::Outcome::InsufficientBalance, "insufficient balance", true},
    {"-2010", kit::Outcome::OrderRejected},
    {"-2018", kit::Outcome::InsufficientBalance},
    {"-2019", kit::Outcome::InsufficientBalance},
    {"-2014", kit::Outcome::AuthenticationFailed},
    {"-2015", kit::Outcome::AuthenticationFailed},
    {"-1022", kit::Outcome::AuthenticationFailed},
    {"-1121", kit::Outcome::InvalidSymbol},
    {"-1003", kit::Outcome::RateLimited},
    // "Unknown order sent." (cancel) and "Order does not exist." (query): the
    // id is not in the book asked, which sends a futures id on to the algo book.
    {"-2011", kit::Outcome::NotFound},
    {"-2013", kit::Outcome::NotFound},
};

// The not-found codes alone, for replies read outside the REST error path
// (the WebSocket API's, a futures batch cancel's legs).
inline constexpr kit::ErrorRule kNotFoundErrors[] = {
    {"-2011", kit::Outcome::NotFound},
    {"-2013", kit::Outcome::NotFound},
};

// Setting the margin type a market already has: nothing to do.
inline constexpr kit::ErrorRule kMarginTypeErrors[] = {{"-4046", kit::Outcome::Success}};

}  // namespace olvane::binance
