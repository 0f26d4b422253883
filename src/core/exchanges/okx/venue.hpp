// OKX's facts: names, markets, hosts, endpoints, stream channels, keep-alive
// and the error tables. Data only.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>
#include <utility>

#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/venue.hpp"

namespace olvane::okx {

// The words its orders, trades and order records give a side.
inline constexpr kit::SideWords kSides = kit::kLowerCaseSides;

// clOrdId and algoClOrdId: letters and digits only, at most 32.
inline constexpr kit::ClientIdForm kClientIds{.prefix = kit::kClientIdPrefix,
                                              .dash = false,
                                              .alphabet = kit::ClientIdForm::Alphabet::LettersAndDigits,
                                              .max_length = 32};

inline constexpr kit::Capabilities kCapabilities{
    .name = "okx",
    .reports = "okx",
    .display = "OKX",
    .routed = kit::kSpotAndUsdM,
    .connect_routes = {MarketKind::Spot, MarketKind::UsdMFutures, MarketKind::CoinMFutures},
    .has_testnet = true,
    .serves_services = true,
    .ws_place = {kit::kSpotAndUsdM, {}},
    .ws_cancel = {kit::kSpotAndUsdM, {}},
    .oco = {kit::kSpotAndUsdM, {}},
    .amend = {kit::kSpotAndUsdM, {}},
    .client_ids = {.spot = kClientIds, .futures = kClientIds},
};

// One REST host for both environments (demo trading is a header). The venue
// retired port 8443 for WebSocket connections; 443 serves the same paths.
// Order entry runs on the private path.
inline constexpr kit::HostRow kHosts[] = {
    {MarketKind::Spot, false, "https://www.okx.com", "wss://ws.okx.com:443/ws/v5/public",
     "wss://ws.okx.com:443/ws/v5/private", "wss://ws.okx.com:443/ws/v5/private"},
    {MarketKind::UsdMFutures, false, "https://www.okx.com", "wss://ws.okx.com:443/ws/v5/public",
     "wss://ws.okx.com:443/ws/v5/private", "wss://ws.okx.com:443/ws/v5/private"},
    {MarketKind::Spot, true, "https://www.okx.com", "wss://wspap.okx.com:443/ws/v5/public",
     "wss://wspap.okx.com:443/ws/v5/private", "wss://wspap.okx.com:443/ws/v5/private"},
    {MarketKind::UsdMFutures, true, "https://www.okx.com", "wss://wspap.okx.com:443/ws/v5/public",
     "wss://wspap.okx.com:443/ws/v5/private", "wss://wspap.okx.com:443/ws/v5/private"},
};

// ---- REST ----

inline constexpr std::string_view kTicker = "/api/v5/market/ticker";
inline constexpr std::string_view kCandles = "/api/v5/market/candles";
inline constexpr std::string_view kBooks = "/api/v5/market/books";
inline constexpr std::string_view kOrder = "/api/v5/trade/order";
inline constexpr std::string_view kAlgoOrder = "/api/v5/trade/order-algo";
inline constexpr std::string_view kCancelOrder = "/api/v5/trade/cancel-order";
inline constexpr std::string_view kPendingOrders = "/api/v5/trade/orders-pending";
inline constexpr std::string_view kAlgoOrders = "/api/v5/trade/orders-algo-pending";
inline constexpr std::string_view kCancelAlgos = "/api/v5/trade/cancel-algos";
inline constexpr std::string_view kAmendOrder = "/api/v5/trade/amend-order";
inline constexpr std::string_view kBatchOrders = "/api/v5/trade/batch-orders";
inline constexpr std::string_view kCancelBatch = "/api/v5/trade/cancel-batch-orders";
inline constexpr std::string_view kBalance = "/api/v5/account/balance";
inline constexpr std::string_view kPositions = "/api/v5/account/positions";
inline constexpr std::string_view kSetLeverage = "/api/v5/account/set-leverage";

// Stop orders rest as algo orders of these kinds: a single stop is
// "conditional", a bracket "oco". Both are listed beside the plain orders.
inline constexpr std::string_view kStopKind = "conditional";
inline constexpr std::string_view kBracketKind = "oco";
inline constexpr std::string_view kListedAlgoKinds[] = {kStopKind, kBracketKind};

// The "tgtCcy" of a spot market order whose "sz" is in the quote currency
// (the venue's default for a market buy placed elsewhere).
inline constexpr std::string_view kQuoteSized = "quote_ccy";

// "stpMode" of an order; none is sent without self-trade prevention.
inline constexpr std::pair<SelfTradePrevention, std::string_view> kStpModes[] = {
    {SelfTradePrevention::ExpireMaker, "cancel_maker"},
    {SelfTradePrevention::ExpireTaker, "cancel_taker"},
    {SelfTradePrevention::ExpireBoth, "cancel_both"},
};

// Listings serve at most 100 a page, newest first; an older page starts
// `after` the last id of the one before.
inline constexpr int kPageSize = 100;
// Ids a batch cancel takes in one request.
inline constexpr std::size_t kCancelBatchMax = 20;
inline constexpr std::size_t kCancelAlgosMax = 10;

inline constexpr std::string_view kKeyHeader = "OK-ACCESS-KEY";
inline constexpr std::string_view kSignHeader = "OK-ACCESS-SIGN";
inline constexpr std::string_view kTimestampHeader = "OK-ACCESS-TIMESTAMP";
inline constexpr std::string_view kPassphraseHeader = "OK-ACCESS-PASSPHRASE";
inline constexpr std::string_view kDemoHeader = "x-simulated-trading";

// The path the WebSocket login signs in place of a request path.
inline constexpr std::string_view kLoginPath = "GET/users/self/verify";

// ---- streams ----

inline constexpr std::string_view kTradesChannel = "trades";
inline constexpr std::string_view kBooksChannel = "books";
inline constexpr std::string_view kTickersChannel = "tickers";
inline constexpr std::string_view kOrdersChannel = "orders";
// Updates of conditional, OCO and trigger algo orders.
inline constexpr std::string_view kAlgoOrdersChannel = "orders-algo";
inline constexpr std::string_view kAccountChannel = "account";

// The venue closes a connection that carries no data for 30 s unless the
// client sends the text "ping" (answered "pong"); every connection sends it
// well within that.
inline constexpr std::string_view kKeepaliveText = "ping";
inline constexpr std::string_view kKeepaliveAnswer = "pong";
inline constexpr std::chrono::milliseconds kKeepaliveInterval{20000};

// ---- errors ----

// The reply envelope's code.
inline constexpr kit::ErrorRule kErrors[] = {
    {"50011", kit::Outcome::RateLimited},
    {"50061", kit::Outcome::RateLimited},
    {"50102", kit::Outcome::AuthenticationFailed},
    {"50103", kit::Outcome::AuthenticationFailed},
    {"50104", kit::Outcome::AuthenticationFailed},
    {"50113", kit::Outcome::AuthenticationFailed},
    {"51008", kit::Outcome::InsufficientBalance},
    {"51127", kit::Outcome::InsufficientBalance},
    {"51131", kit::Outcome::InsufficientBalance},
    {"51000", kit::Outcome::InvalidSymbol},
    {"51001", kit::Outcome::InvalidSymbol},
    {"51603", kit::Outcome::NotFound},
};

// A per-order result's sCode (placement, cancel, amend, batch legs): the
// codes that say why, and the venue's refusal with its code for the rest.
// 51000 ("Parameter ... error") stays a refusal here: on one order it names
// the order's own field, not the market. 51400 ("Order cancellation failed as
// the order has been filled, canceled or does not exist") is the plain
// book's answer to an algo order's id, as 51603 ("Order does not exist") is.
inline constexpr kit::ErrorRule kOrderErrors[] = {
    {"51400", kit::Outcome::NotFound},
    {"51008", kit::Outcome::InsufficientBalance},
    {"51127", kit::Outcome::InsufficientBalance},
    {"51131", kit::Outcome::InsufficientBalance},
    {"51001", kit::Outcome::InvalidSymbol},
    {"51603", kit::Outcome::NotFound},
    {"50011", kit::Outcome::RateLimited},
    {"50061", kit::Outcome::RateLimited},
    {"", kit::Outcome::OrderRejected},
};

// Envelope codes under which "data" carries one result per order: all
// placed, all failed, some failed.
inline constexpr std::string_view kPerOrderCodes[] = {"0", "1", "2"};

}  // namespace olvane::okx
