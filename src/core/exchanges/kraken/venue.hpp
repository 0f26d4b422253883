// Kraken's facts: names, markets, hosts, endpoints, stream channels, error
// tables, keep-alive texts and the refusal sentences. Data only. Kraken has no
// test environment; spot and Kraken Futures are two APIs on two hosts, each
// with a client of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/symbols.hpp"
#include "core/exchanges/kit/venue.hpp"

namespace olvane::kraken {

// The words its orders, trades and order records give a side.
inline constexpr kit::SideWords kSides = kit::kLowerCaseSides;

// The futures-session refusal names the futures host.
inline constexpr std::string_view kFuturesSessionRefusal =
    "Kraken Futures exposes a separate WebSocket order feed (challenge/response auth on futures.kraken.com); "
    "the spot v2 order API is not available for the futures client";
inline constexpr std::string_view kFuturesEditRefusal = "Kraken Futures edit is a separate endpoint";
inline constexpr std::string_view kOcoRefusal = "Kraken has no OCO order-list; use conditional-close orders";

inline constexpr kit::Capabilities kCapabilities{
    .name = "kraken",
    .reports = "kraken",
    .display = "Kraken",
    .routed = kit::kSpotAndUsdM,
    .connect_routes = kit::kSpotAndUsdM,
    .has_testnet = false,
    .serves_services = true,
    .ws_place = {kit::kSpotOnly, kFuturesSessionRefusal},
    .ws_cancel = {kit::kSpotOnly, kFuturesSessionRefusal},
    .oco = {{}, kOcoRefusal},
    .amend = {kit::kSpotOnly, kFuturesEditRefusal},
    // Spot's cl_ord_id (AddOrder, AddOrderBatch, the v2 add_order) takes a
    // UUID or a free text of at most 18 characters; Kraken Futures' cliOrdId
    // up to 100.
    .client_ids = {.spot = kit::ClientIdForm{.prefix = kit::kClientIdPrefix, .max_length = 18},
                   .futures = kit::ClientIdForm{.prefix = kit::kClientIdPrefix, .max_length = 100}},
};

// The row each of the two clients runs on (kit::routing_only).
inline constexpr kit::Capabilities kSpotCapabilities = kit::routing_only(kCapabilities, kit::kSpotOnly);
inline constexpr kit::Capabilities kFuturesCapabilities =
    kit::routing_only(kCapabilities, {MarketKind::UsdMFutures});

inline constexpr kit::HostRow kHosts[] = {
    {MarketKind::Spot, false, "https://api.kraken.com", "wss://ws.kraken.com/v2", "wss://ws-auth.kraken.com/v2",
     "wss://ws-auth.kraken.com/v2"},
    {MarketKind::UsdMFutures, false, "https://futures.kraken.com", "wss://futures.kraken.com/ws/v1",
     "wss://futures.kraken.com/ws/v1", {}},
};

// ---- assets ----
// Kraken writes bitcoin XBT: in pairs, products and balances alike.
inline constexpr kit::AssetAlias kBitcoin{"XBT", "BTC"};
// Every code a balance may write for an asset named otherwise in symbols:
// XBT and XDG, and the oldest assets with a class letter before the code, X
// for a crypto asset and Z for a fiat one (XXBT, ZUSD).
inline constexpr kit::AssetAlias kAssetAliases[] = {
    kBitcoin,         {"XXBT", "BTC"}, {"XDG", "DOGE"}, {"XXDG", "DOGE"}, {"XETH", "ETH"}, {"XETC", "ETC"},
    {"XLTC", "LTC"},  {"XMLN", "MLN"}, {"XREP", "REP"}, {"XXLM", "XLM"},  {"XXMR", "XMR"}, {"XXRP", "XRP"},
    {"XZEC", "ZEC"},  {"ZUSD", "USD"}, {"ZEUR", "EUR"}, {"ZGBP", "GBP"},  {"ZCAD", "CAD"}, {"ZJPY", "JPY"},
    {"ZAUD", "AUD"},
};

// ---- spot REST (api.kraken.com) ----
inline constexpr std::string_view kSpotTicker = "/0/public/Ticker";
inline constexpr std::string_view kSpotOhlc = "/0/public/OHLC";
inline constexpr std::string_view kSpotDepth = "/0/public/Depth";
inline constexpr std::string_view kAddOrder = "/0/private/AddOrder";
inline constexpr std::string_view kCancelOrder = "/0/private/CancelOrder";
inline constexpr std::string_view kQueryOrders = "/0/private/QueryOrders";
inline constexpr std::string_view kOpenOrders = "/0/private/OpenOrders";
inline constexpr std::string_view kBalanceEx = "/0/private/BalanceEx";
inline constexpr std::string_view kEditOrder = "/0/private/EditOrder";
inline constexpr std::string_view kAddOrderBatch = "/0/private/AddOrderBatch";
inline constexpr std::string_view kCancelOrderBatch = "/0/private/CancelOrderBatch";
// The most ids one CancelOrderBatch (and one QueryOrders) takes.
inline constexpr std::size_t kCancelBatchMax = 50;
inline constexpr std::string_view kWebSocketsToken = "/0/private/GetWebSocketsToken";

// ---- Kraken Futures REST (futures.kraken.com) ----
inline constexpr std::string_view kFuturesTickers = "/derivatives/api/v3/tickers";
inline constexpr std::string_view kFuturesCharts = "/api/charts/v1/trade/";  // + product id + "/" + resolution
inline constexpr std::string_view kFuturesOrderBook = "/derivatives/api/v3/orderbook";
inline constexpr std::string_view kSendOrder = "/derivatives/api/v3/sendorder";
inline constexpr std::string_view kFuturesCancel = "/derivatives/api/v3/cancelorder";
inline constexpr std::string_view kFuturesOrderStatus = "/derivatives/api/v3/orders/status";
inline constexpr std::string_view kFuturesOpenOrders = "/derivatives/api/v3/openorders";
inline constexpr std::string_view kFuturesAccounts = "/derivatives/api/v3/accounts";
inline constexpr std::string_view kOpenPositions = "/derivatives/api/v3/openpositions";
inline constexpr std::string_view kLeveragePreferences = "/derivatives/api/v3/leveragepreferences";
// The order history: the status endpoint holds open orders and those that
// ended in the last seconds only. Events newest first ("sort"), a page after
// the last one read with its "continuationToken"; an order not among the
// events of this many pages is not looked for further.
inline constexpr std::string_view kFuturesOrderHistory = "/api/history/v3/orders";
inline constexpr int kOrderHistoryPages = 20;
// Futures requests are signed without this prefix of their path.
inline constexpr std::string_view kFuturesSignPrefix = "/derivatives";

// ---- candle intervals: the caller's text, spot minutes, futures resolution ----
// Spot OHLC has no 12-hour interval (its minutes are 1, 5, 15, 30, 60, 240,
// 1440, 10080, 21600): an empty spot entry means it is not offered there.
struct Interval {
    std::string_view text, spot_minutes, futures_resolution;
};
inline constexpr Interval kIntervals[] = {
    {"1m", "1", "1m"},   {"5m", "5", "5m"},  {"15m", "15", "15m"}, {"30m", "30", "30m"}, {"1h", "60", "1h"},
    {"4h", "240", "4h"}, {"12h", {}, "12h"}, {"1d", "1440", "1d"}, {"1w", "10080", "1w"},
};

// ---- streams ----
inline constexpr std::string_view kTradeChannel = "trade";
inline constexpr std::string_view kBookChannel = "book";
inline constexpr std::string_view kTickerChannel = "ticker";
inline constexpr std::string_view kExecutionsChannel = "executions";
inline constexpr std::string_view kBalancesChannel = "balances";
inline constexpr std::string_view kOpenOrdersFeed = "open_orders";

// The venue closes a connection on which the client has sent nothing for a
// minute. Spot takes an application ping; Kraken Futures has no ping message,
// and a subscription to its heartbeat feed is the text it takes (repeating it
// is harmless). Every connection, public, private and order session, sends
// one of these every 30 s from its own thread.
inline constexpr std::string_view kSpotKeepalive = R"({"method":"ping"})";
inline constexpr std::string_view kFuturesKeepalive = R"({"event":"subscribe","feed":"heartbeat"})";
inline constexpr std::chrono::milliseconds kKeepaliveInterval{30000};

// A WebSocket token is good for 15 minutes unless its reply says otherwise.
inline constexpr std::int64_t kDefaultTokenLifetimeMs = 900000;

// ---- errors ----
// Spot: the first row whose text the venue's error text contains; any other
// text is Venue "kraken".
inline constexpr std::string_view kSpotErrorCode = "kraken";
inline constexpr kit::ErrorRule kSpotErrors[] = {
    {{}, kit::Outcome::InsufficientBalance, "Insufficient funds"},
    {{}, kit::Outcome::AuthenticationFailed, "Invalid key"},
    {{}, kit::Outcome::AuthenticationFailed, "Invalid signature"},
    {{}, kit::Outcome::AuthenticationFailed, "Permission denied"},
    {{}, kit::Outcome::AuthenticationFailed, "Invalid nonce"},
    {{}, kit::Outcome::RateLimited, "Rate limit"},
    {{}, kit::Outcome::NotFound, "Unknown order"},
    {{}, kit::Outcome::InvalidSymbol, "Unknown asset pair"},
};
// Futures: the error word compared whole; any other word is Venue
// "kraken-futures".
inline constexpr std::string_view kFuturesErrorCode = "kraken-futures";
inline constexpr kit::ErrorRule kFuturesErrors[] = {
    {"notFound", kit::Outcome::NotFound},
    {"orderNotFound", kit::Outcome::NotFound},
    {"invalidUnit", kit::Outcome::InvalidSymbol},
    {"invalidArgument", kit::Outcome::InvalidSymbol},
    {"marketSuspended", kit::Outcome::InvalidSymbol},
    {"invalidAccount", kit::Outcome::AuthenticationFailed},
    {"authenticationError", kit::Outcome::AuthenticationFailed},
    {"apiLimitExceeded", kit::Outcome::RateLimited},
    {"insufficientFunds", kit::Outcome::InsufficientBalance},
    {"insufficientAvailableFunds", kit::Outcome::InsufficientBalance},
};
// A futures placement or cancel is answered "success" also when it did not
// happen: its "status" says what became of it. "placed" and "cancelled" are
// the two that did what was asked.
inline constexpr std::string_view kFuturesPlaced = "placed";
inline constexpr std::string_view kFuturesCancelled = "cancelled";
inline constexpr std::string_view kFuturesNotFound = "notFound";
inline constexpr kit::ErrorRule kFuturesStatusErrors[] = {
    {{}, kit::Outcome::InsufficientBalance, "insufficientAvailableFunds"},
    {{}, kit::Outcome::OrderRejected},
};

// ---- refusal phrases ----
inline constexpr std::string_view kReduceOnlyFeature = "reduce_only on a spot order";
inline constexpr std::string_view kReduceOnlyReason = "spot holds balances, not positions, and has none to reduce";
inline constexpr std::string_view kStpFeature = "a self-trade-prevention policy";
inline constexpr std::string_view kStpReason = "Kraken's order APIs carry no STP field";
inline constexpr std::string_view kFokFeature = "a FOK time-in-force";
inline constexpr std::string_view kSpotFokReason = "Kraken's timeinforce is GTC, IOC or GTD";
inline constexpr std::string_view kFuturesFokReason = "Kraken Futures orderType is mkt, lmt, post or ioc";
inline constexpr std::string_view kPostIocFeature = "post_only together with an IOC time-in-force";
inline constexpr std::string_view kPostIocReason = "both are Kraken Futures order types and only one is sent";
// Both with a run of 27 blanks, as users have always seen them.
inline constexpr std::string_view kHedgeRefusal =
    "Kraken Futures is one-way only; PositionMode::Hedge cannot be                           expressed on its orders";
inline constexpr std::string_view kPostOnlyWsRefusal =
    "Kraken: post-only is not wired on the v2 WebSocket order                           API; place post-only "
    "orders over REST (/0/private/AddOrder)";
inline constexpr std::string_view kIsolatedRefusal =
    "Kraken Futures flex account is cross-margin; isolated is not switchable per-symbol";
inline constexpr std::string_view kFuturesBatchRefusal =
    "Kraken: batch placement is not offered for Kraken Futures (its batch endpoint takes another request and "
    "signature); place the orders one by one with place_order";
inline constexpr std::string_view kSpotDerivativesRefusal =
    "Kraken: positions and leverage live on Kraken Futures; connect a futures client to use them";

}  // namespace olvane::kraken
