// Upbit's facts: names, market, hosts, endpoints, token texts, stream types,
// keep-alive and the error table. Data only. A spot-only venue (KRW, BTC and
// USDT markets) without a test environment.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/venue.hpp"

namespace olvane::upbit {

// The words its orders, trades and order records give a side.
inline constexpr kit::SideWords kSides{"bid", "ask"};

// Every order carries an "identifier", unique within the account.
inline constexpr kit::Capabilities kCapabilities =
    kit::spot_exchange_only("upbit", "Upbit", {.spot = kit::ClientIdForm{.prefix = kit::kClientIdPrefix}});

inline constexpr kit::HostRow kHosts[] = {
    {MarketKind::Spot, false, "https://api.upbit.com", "wss://api.upbit.com/websocket/v1", {}, {}},
};

// ---- REST paths ----
inline constexpr std::string_view kTicker = "/v1/ticker";
inline constexpr std::string_view kOrderbook = "/v1/orderbook";
inline constexpr std::string_view kOrders = "/v1/orders";  // POST places
// Open orders: the venue deprecated listing them through GET /v1/orders.
inline constexpr std::string_view kOpenOrders = "/v1/orders/open";
// It answers a page ("page", from 1) of at most "limit" orders, 100 at most;
// a shorter page is the last.
inline constexpr std::size_t kOpenOrdersPageSize = 100;
inline constexpr std::string_view kOrder = "/v1/order";    // GET queries, DELETE cancels
inline constexpr std::string_view kAccounts = "/v1/accounts";

// Candle paths by interval text; the venue has no other candle widths.
struct CandlePath {
    std::string_view interval;
    std::string_view path;
};
inline constexpr CandlePath kCandlePaths[] = {
    {"1m", "/v1/candles/minutes/1"},   {"3m", "/v1/candles/minutes/3"},    {"5m", "/v1/candles/minutes/5"},
    {"10m", "/v1/candles/minutes/10"}, {"15m", "/v1/candles/minutes/15"},  {"30m", "/v1/candles/minutes/30"},
    {"1h", "/v1/candles/minutes/60"},  {"4h", "/v1/candles/minutes/240"},  {"1d", "/v1/candles/days"},
    {"1w", "/v1/candles/weeks"},       {"1M", "/v1/candles/months"},
};
inline constexpr std::string_view kIntervalList = "1m, 3m, 5m, 10m, 15m, 30m, 1h, 4h, 1d, 1w, 1M";

// ---- tokens ----
inline constexpr std::string_view kTokenHeader = R"({"alg":"HS512","typ":"JWT"})";
inline constexpr std::string_view kNoncePrefix = "olex-";
inline constexpr std::string_view kQueryHashAlg = "SHA512";

// ---- streams ----
inline constexpr std::string_view kTradeType = "trade";
inline constexpr std::string_view kBookType = "orderbook";
inline constexpr std::string_view kTickerType = "ticker";
// An order book frame carries fifteen units (a bid and an ask each) unless
// fewer are asked for.
inline constexpr std::size_t kBookUnits = 15;
inline constexpr std::string_view kTicketPrefix = "olex-";
// The venue closes a connection that has been idle for 120 s; a "PING" text
// keeps it (answered with {"status":"UP"}). Sent every 20 s, the answer also
// keeps the transport's own liveness check (a reply within 25 s) satisfied
// on a quiet market.
inline constexpr std::string_view kKeepaliveText = "PING";
inline constexpr std::chrono::milliseconds kKeepaliveInterval{20000};

// ---- errors: by the status, the error's "name" and its "message" ----
inline constexpr kit::ReplyRule kReplyErrors[] = {
    {kit::Outcome::InsufficientBalance, 0, "insufficient_funds"},
    // "주문가능" (available to order), in the venue's balance refusals.
    {kit::Outcome::InsufficientBalance, 0, {}, "\xec\xa3\xbc\xeb\xac\xb8\xea\xb0\x80\xeb\x8a\xa5"},
    {kit::Outcome::AuthenticationFailed, 401},
    {kit::Outcome::AuthenticationFailed, 0, "invalid_access_key"},
    {kit::Outcome::AuthenticationFailed, 0, "jwt"},
    {kit::Outcome::RateLimited, 429},
    {kit::Outcome::RateLimited, 0, "too_many"},
    {kit::Outcome::NotFound, 0, "order_not_found"},
    {kit::Outcome::InvalidSymbol, 0, "market"},
};

}  // namespace olvane::upbit
