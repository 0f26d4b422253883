// Coinbase Advanced Trade's facts: names, market, hosts, endpoints, stream
// channels, order configurations, candle granularities and the error tables.
// Data only. A spot-only venue without a test environment.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/venue.hpp"

namespace olvane::coinbase {

// The words its orders, trades and order records give a side.
inline constexpr kit::SideWords kSides{"BUY", "SELL"};

// Every order carries a client_order_id, which the venue requires.
inline constexpr kit::Capabilities kCapabilities =
    kit::spot_exchange_only("coinbase", "Coinbase", {.spot = kit::ClientIdForm{.prefix = kit::kClientIdPrefix}});

// The REST host is also the host of every token's "uri" claim.
inline constexpr kit::HostRow kHosts[] = {
    {MarketKind::Spot, false, "https://api.coinbase.com", "wss://advanced-trade-ws.coinbase.com", {}, {}},
};

// ---- REST paths ----
inline constexpr std::string_view kProductBook = "/api/v3/brokerage/product_book";
inline constexpr std::string_view kProducts = "/api/v3/brokerage/products/";  // {id}/candles, {id}/ticker
inline constexpr std::string_view kOrders = "/api/v3/brokerage/orders";
inline constexpr std::string_view kBatchCancel = "/api/v3/brokerage/orders/batch_cancel";
inline constexpr std::string_view kHistoricalOrder = "/api/v3/brokerage/orders/historical/";  // {id}
inline constexpr std::string_view kHistoricalBatch = "/api/v3/brokerage/orders/historical/batch";
inline constexpr std::string_view kAccounts = "/api/v3/brokerage/accounts";

// Listings come in pages ("has_next", "cursor"); accounts take up to 250 a page.
inline constexpr std::string_view kAccountsPageSize = "250";
// A listing that still says "has_next" after this many pages is refused
// rather than followed for ever.
inline constexpr int kMaxPages = 100;

// ---- tokens ----
// A key of the developer portal's default kind, which ES256 cannot sign with.
inline constexpr const char* kEd25519KeyRefusal =
    "Coinbase keys must be ECDSA (ES256) keys; this is an Ed25519 key: create an ECDSA key in the developer portal";
inline constexpr std::string_view kTokenIssuer = "cdp";
inline constexpr std::int64_t kTokenLifetimeSeconds = 120;
inline constexpr std::size_t kNonceBytes = 16;

// ---- streams ----
inline constexpr std::string_view kTradeChannel = "market_trades";
inline constexpr std::string_view kBookChannel = "level2";
inline constexpr std::string_view kBookDataChannel = "l2_data";  // what level2 updates arrive as
inline constexpr std::string_view kTickerChannel = "ticker";
// The venue closes a market-data connection that carries no updates; the
// heartbeats channel, subscribed first on every connection, sends one a second.
inline constexpr std::string_view kHeartbeatChannel = "heartbeats";

// ---- candles: the interval texts the venue has a granularity for ----
struct Granularity {
    std::string_view interval;
    std::string_view name;
    std::int64_t seconds;
};
inline constexpr Granularity kGranularities[] = {
    {"1m", "ONE_MINUTE", 60},     {"5m", "FIVE_MINUTE", 300}, {"15m", "FIFTEEN_MINUTE", 900},
    {"30m", "THIRTY_MINUTE", 1800}, {"1h", "ONE_HOUR", 3600}, {"2h", "TWO_HOUR", 7200},
    {"6h", "SIX_HOUR", 21600},    {"1d", "ONE_DAY", 86400},
};
inline constexpr std::string_view kIntervalList = "1m, 5m, 15m, 30m, 1h, 2h, 6h, 1d";

// ---- order configurations as the venue reports them back ----
struct Configuration {
    std::string_view name;
    OrderType type;
    bool priced;  // carries "limit_price"
};
inline constexpr Configuration kConfigurations[] = {
    {"market_market_ioc", OrderType::Market, false},
    {"market_market_fok", OrderType::Market, false},
    {"sor_limit_ioc", OrderType::Limit, true},
    {"limit_limit_gtc", OrderType::Limit, true},
    {"limit_limit_gtd", OrderType::Limit, true},
    {"limit_limit_fok", OrderType::Limit, true},
    {"twap_limit_gtd", OrderType::Limit, true},
    {"trigger_bracket_gtc", OrderType::Limit, true},
    {"trigger_bracket_gtd", OrderType::Limit, true},
    {"stop_limit_stop_limit_gtc", OrderType::StopLimit, true},
    {"stop_limit_stop_limit_gtd", OrderType::StopLimit, true},
};

struct StatusName {
    std::string_view venue;
    OrderStatus status;
};
inline constexpr StatusName kStatuses[] = {
    {"OPEN", OrderStatus::New},         {"PENDING", OrderStatus::New},          {"QUEUED", OrderStatus::New},
    {"FILLED", OrderStatus::Filled},    {"CANCELLED", OrderStatus::Canceled},   {"CANCEL_QUEUED", OrderStatus::Canceled},
    {"EXPIRED", OrderStatus::Expired},  {"FAILED", OrderStatus::Rejected},      {"REJECTED", OrderStatus::Rejected},
    // An open order the venue is editing.
    {"EDIT_QUEUED", OrderStatus::New},
};

// ---- errors ----

// A reply outside 2xx, by its status, its "error" code and the text
// "<error> <message>"; the first row that holds decides.
inline constexpr kit::ReplyRule kReplyErrors[] = {
    {kit::Outcome::InsufficientBalance, 0, "INSUFFICIENT_FUND"},
    {kit::Outcome::InsufficientBalance, 0, {}, "Insufficient"},
    {kit::Outcome::AuthenticationFailed, 401},
    {kit::Outcome::AuthenticationFailed, 0, "UNAUTHORIZED"},
    {kit::Outcome::AuthenticationFailed, 0, {}, "authentication"},
    {kit::Outcome::RateLimited, 429},
    {kit::Outcome::RateLimited, 0, "RATE"},
    {kit::Outcome::NotFound, 404},
    {kit::Outcome::NotFound, 0, "NOT_FOUND"},
    {kit::Outcome::InvalidSymbol, 0, "INVALID", "product", true},
};

// A cancel the venue refused inside a 2xx reply, by its "failure_reason";
// any other reason is an exchange error carrying it.
inline constexpr kit::ErrorRule kCancelFailures[] = {
    {"UNKNOWN_CANCEL_ORDER", kit::Outcome::NotFound},
};

}  // namespace olvane::coinbase
