// Gate's facts: names, markets, hosts, endpoints, stream channels, the error
// table and the keep-alive. Data only. Gate has no test environment; spot and
// USDT-settled futures are two APIs, each with a client of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/venue.hpp"

namespace olvane::gate {

// The words its orders, trades and order records give a side.
inline constexpr kit::SideWords kSides = kit::kLowerCaseSides;

// An order's "text": "t-" and at most 28 more bytes of letters, digits, '_',
// '-' and '.'. Price-triggered orders carry no such text: their "text" is
// the order's source ("api", "web").
inline constexpr kit::ClientIdForm kClientIds{.prefix = "t-olex", .max_length = 30, .stops = false};

inline constexpr kit::Capabilities kCapabilities{
    .name = "gateio",
    .reports = "gate",
    .display = "Gate.io",
    .routed = kit::kSpotAndUsdM,
    .connect_routes = kit::kSpotAndUsdM,
    .has_testnet = false,
    .serves_services = true,
    .ws_place = {kit::kSpotOnly,
                 "Gate's WebSocket order API is wired for spot here; place futures orders over REST "
                 "(/api/v4/futures/usdt/orders)"},
    .ws_cancel = {kit::kSpotOnly, "Gate's WebSocket order API is wired for spot here; cancel futures orders over REST"},
    .oco = {{}, "Gate has no OCO order-list; use price-triggered orders"},
    .amend = {kit::kSpotAndUsdM, {}},
    .client_ids = {.spot = kClientIds, .futures = kClientIds},
};

// The row each of the two clients runs on (kit::routing_only).
inline constexpr kit::Capabilities kSpotCapabilities = kit::routing_only(kCapabilities, kit::kSpotOnly);
inline constexpr kit::Capabilities kFuturesCapabilities =
    kit::routing_only(kCapabilities, {MarketKind::UsdMFutures});

// The order API is served on the spot host only.
inline constexpr kit::HostRow kHosts[] = {
    {MarketKind::Spot, false, "https://api.gateio.ws", "wss://api.gateio.ws/ws/v4/", "wss://api.gateio.ws/ws/v4/",
     "wss://api.gateio.ws/ws/v4/"},
    {MarketKind::UsdMFutures, false, "https://api.gateio.ws", "wss://fx-ws.gateio.ws/v4/ws/usdt",
     "wss://fx-ws.gateio.ws/v4/ws/usdt", ""},
};

// REST paths and texts that differ by market: [spot, USDT futures].
inline constexpr kit::MarketText kTickers{"/api/v4/spot/tickers", "/api/v4/futures/usdt/tickers"};
inline constexpr kit::MarketText kCandles{"/api/v4/spot/candlesticks", "/api/v4/futures/usdt/candlesticks"};
inline constexpr kit::MarketText kOrderBook{"/api/v4/spot/order_book", "/api/v4/futures/usdt/order_book"};
// One order: followed by "/" and the order id.
inline constexpr kit::MarketText kOrders{"/api/v4/spot/orders", "/api/v4/futures/usdt/orders"};
inline constexpr kit::MarketText kPriceOrders{"/api/v4/spot/price_orders", "/api/v4/futures/usdt/price_orders"};
inline constexpr kit::MarketText kAccounts{"/api/v4/spot/accounts", "/api/v4/futures/usdt/accounts"};
inline constexpr kit::MarketText kBatchOrders{"/api/v4/spot/batch_orders", "/api/v4/futures/usdt/batch_orders"};
inline constexpr kit::MarketText kCancelBatch{"/api/v4/spot/cancel_batch_orders",
                                       "/api/v4/futures/usdt/batch_cancel_orders"};
inline constexpr std::string_view kPositions = "/api/v4/futures/usdt/positions";
// kPositions, "/", the contract, then this.
inline constexpr std::string_view kLeverageSuffix = "/leverage";

// The query key that names the market; on price-triggered orders spot names it otherwise.
inline constexpr kit::MarketText kMarketKey{"currency_pair", "contract"};
inline constexpr kit::MarketText kPriceOrderMarketKey{"market", "contract"};

// Listing pages: the most orders one page holds ("limit"). Spot open orders
// are paged by number from 1 ("page"), the other listings by "offset".
inline constexpr std::uint32_t kSpotOpenPage = 100;
inline constexpr std::uint32_t kFuturesOpenPage = 1000;
inline constexpr std::uint32_t kSpotPriceOrderPage = 100;
inline constexpr std::uint32_t kFuturesPriceOrderPage = 1000;

// Public channels.
inline constexpr kit::MarketText kTradesChannel{"spot.trades", "futures.trades"};
inline constexpr kit::MarketText kBookChannel{"spot.order_book_update", "futures.order_book_update"};
inline constexpr kit::MarketText kTickerChannel{"spot.tickers", "futures.tickers"};
// The book channel's update speed, and its depth where the channel takes one
// (futures; spot has none).
inline constexpr std::string_view kBookInterval = "100ms";
inline constexpr kit::MarketText kBookDepth{"", "20"};
inline constexpr kit::MarketText kOrdersChannel{"spot.orders", "futures.orders"};
inline constexpr kit::MarketText kBalancesChannel{"spot.balances", "futures.balances"};
// Updates of price-triggered orders.
inline constexpr kit::MarketText kPriceOrdersChannel{"spot.priceorders", "futures.autoorders"};
// The stream's error code for a refused signature or key.
inline constexpr kit::ErrorRule kStreamErrors[] = {
    {"4", kit::Outcome::AuthenticationFailed},
};
inline constexpr std::string_view kAllMarkets = "!all";

// The order API (spot).
inline constexpr std::string_view kLoginChannel = "spot.login";
inline constexpr std::string_view kPlaceChannel = "spot.order_place";
inline constexpr std::string_view kCancelChannel = "spot.order_cancel";

// The venue drops a silent connection: each one sends
// {"time":<seconds>,"channel":"<this>"} at this interval.
inline constexpr kit::MarketText kPingChannel{"spot.ping", "futures.ping"};
inline constexpr std::chrono::milliseconds kPingInterval{10000};

// Error labels, compared exactly; any other label keeps its code and text.
inline constexpr kit::ErrorRule kErrors[] = {
    {"TOO_MANY_REQUESTS", kit::Outcome::RateLimited},
    {"RATE_LIMIT", kit::Outcome::RateLimited},
    {"INVALID_KEY", kit::Outcome::AuthenticationFailed},
    {"INVALID_CREDENTIALS", kit::Outcome::AuthenticationFailed},
    {"INVALID_SIGNATURE", kit::Outcome::AuthenticationFailed},
    {"REQUEST_EXPIRED", kit::Outcome::AuthenticationFailed},
    {"ORDER_NOT_FOUND", kit::Outcome::NotFound},
    {"AUTO_ORDER_NOT_FOUND", kit::Outcome::NotFound},
    {"BALANCE_NOT_ENOUGH", kit::Outcome::InsufficientBalance},
    {"INSUFFICIENT_AVAILABLE", kit::Outcome::InsufficientBalance},
    {"INVALID_CURRENCY_PAIR", kit::Outcome::InvalidSymbol},
    {"CONTRACT_NOT_FOUND", kit::Outcome::InvalidSymbol},
};

}  // namespace olvane::gate
