// HTX's facts: names, markets, hosts, endpoints, stream topics, the ping
// dialects and the error table. Data only. HTX has no test environment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/venue.hpp"

namespace olvane::htx {

inline constexpr kit::Capabilities kCapabilities{
    .name = "htx",
    .reports = "htx",
    .display = "HTX",
    .routed = kit::kSpotAndUsdM,
    .connect_routes = kit::kSpotAndUsdM,
    .has_testnet = false,
    .serves_services = true,
    .ws_place = {{}, "HTX has no WebSocket order-entry API; place orders over REST (POST /v1/order/orders/place)"},
    .ws_cancel = {{},
                  "HTX has no WebSocket order-entry API; cancel orders over REST (POST "
                  "/v1/order/orders/{id}/submitcancel)"},
    .oco = {{}, "HTX has no OCO order-list"},
    .amend = {{}, "HTX has no in-place amend; cancel and re-place the order"},
    // Spot: "olex-N" on plain orders; a trigger order is named "olalgo-N" by
    // its own path (the venue addresses it by that id). Swaps: a positive
    // integer; the venue's trigger-order request takes none.
    .client_ids = {.spot = kit::ClientIdForm{.prefix = kit::kClientIdPrefix, .max_length = 64, .stops = false},
                   .futures = kit::ClientIdForm{.dash = false,
                                                .alphabet = kit::ClientIdForm::Alphabet::Digits,
                                                .max_length = 18,
                                                .stops = false}},
};

inline constexpr kit::HostRow kHosts[] = {
    {MarketKind::Spot, false, "https://api.huobi.pro", "wss://api.huobi.pro/ws", "wss://api.huobi.pro/ws/v2", {}},
    {MarketKind::UsdMFutures, false, "https://api.hbdm.com", "wss://api.hbdm.com/linear-swap-ws",
     "wss://api.hbdm.com/linear-swap-notification", {}},
};

// ---- REST paths ----

// Market data: [spot, linear swap].
struct Endpoint {
    std::string_view spot, swap;
    constexpr std::string_view of(bool is_swap) const { return is_swap ? swap : spot; }
};
inline constexpr Endpoint kTicker{"/market/detail/merged", "/linear-swap-ex/market/detail/merged"};
inline constexpr Endpoint kKlines{"/market/history/kline", "/linear-swap-ex/market/history/kline"};
inline constexpr Endpoint kDepth{"/market/depth", "/linear-swap-ex/market/depth"};

inline constexpr std::string_view kAccounts = "/v1/account/accounts";
inline constexpr std::string_view kSpotPlace = "/v1/order/orders/place";
inline constexpr std::string_view kSpotOrders = "/v1/order/orders/";  // + id, + "/submitcancel"
inline constexpr std::string_view kSpotOpenOrders = "/v1/order/openOrders";
// A plain order by its client order id (a triggered algo order's placed
// order carries the trigger's clientOrderId).
inline constexpr std::string_view kSpotClientOrder = "/v1/order/orders/getClientOrder";
inline constexpr std::string_view kSpotCancelClientOrder = "/v1/order/orders/submitCancelClientOrder";
// Spot trigger orders ("algo orders"), addressed by their clientOrderId.
inline constexpr std::string_view kSpotAlgoOrders = "/v2/algo-orders";
inline constexpr std::string_view kSpotAlgoCancel = "/v2/algo-orders/cancellation";
inline constexpr std::string_view kSpotAlgoSpecific = "/v2/algo-orders/specific";
inline constexpr std::string_view kSpotAlgoOpening = "/v2/algo-orders/opening";
inline constexpr std::string_view kSpotBatchOrders = "/v1/order/batch-orders";
inline constexpr std::string_view kSpotBatchCancel = "/v1/order/orders/batchcancel";

inline constexpr std::string_view kSwapOrder = "/linear-swap-api/v1/swap_cross_order";
// The cross-margin trigger order: every other swap path of this client is
// cross margin, and the isolated endpoint would open an isolated position.
inline constexpr std::string_view kSwapTriggerOrder = "/linear-swap-api/v1/swap_cross_trigger_order";
inline constexpr std::string_view kSwapTriggerCancel = "/linear-swap-api/v1/swap_cross_trigger_cancel";
inline constexpr std::string_view kSwapTriggerOpenOrders = "/linear-swap-api/v1/swap_cross_trigger_openorders";
inline constexpr std::string_view kSwapTriggerHistory = "/linear-swap-api/v1/swap_cross_trigger_hisorders";
inline constexpr std::string_view kSwapCancel = "/linear-swap-api/v1/swap_cross_cancel";
inline constexpr std::string_view kSwapOrderInfo = "/linear-swap-api/v1/swap_cross_order_info";
inline constexpr std::string_view kSwapOpenOrders = "/linear-swap-api/v1/swap_cross_openorders";
inline constexpr std::string_view kSwapAccountInfo = "/linear-swap-api/v1/swap_cross_account_info";
inline constexpr std::string_view kSwapPositions = "/linear-swap-api/v1/swap_cross_position_info";
inline constexpr std::string_view kSwapLeverage = "/linear-swap-api/v1/swap_cross_switch_lever_rate";

// Ids per batch-cancel request, as the venue caps them (spot plain and
// trigger orders; swap plain and trigger orders).
inline constexpr std::size_t kSpotCancelBatchMax = 50;
inline constexpr std::size_t kSwapCancelBatchMax = 10;

// Listings, read page by page to their end: the spot open orders (500 a
// page, older ones from the last id seen), the spot trigger orders (500 a
// page, on from the reply's nextId), the swap lists (50 a page by number).
inline constexpr std::int64_t kSpotOrderPageSize = 500;
inline constexpr std::int64_t kOrderPageSize = 50;
// A listing still going on after this many pages fails rather than being cut.
inline constexpr int kMaxOrderPages = 100;
// How far back the swap trigger-order history is read, in days (the venue's most).
inline constexpr std::int64_t kTriggerHistoryDays = 90;

// The prefix of the client order ids this client makes up (spot trigger orders).
inline constexpr std::string_view kIdPrefix = "olalgo";

// ---- streams ----

// Topic channel words: "market.{id}.{channel}".
inline constexpr std::string_view kTradeTopic = "trade.detail";
inline constexpr std::string_view kBookTopic = "depth.step0";
inline constexpr std::string_view kSpotTickerTopic = "ticker";
inline constexpr std::string_view kSwapTickerTopic = "detail";

// The account streams' subscriptions, sent after the authentication.
inline constexpr std::string_view kSpotAccountSubscriptions[] = {
    R"({"action":"sub","ch":"orders#*"})",
    R"({"action":"sub","ch":"accounts.update#2"})",
};
inline constexpr std::string_view kSwapAccountSubscriptions[] = {
    R"({"op":"sub","topic":"orders_cross.*","cid":"orders"})",
    R"({"op":"sub","topic":"accounts_cross.*","cid":"accounts"})",
    R"({"op":"sub","topic":"trigger_order_cross.*","cid":"trigger_orders"})",
};

// What keepalive_user_data sends on the account connection.
inline constexpr std::string_view kUserKeepalive = R"({"action":"ping"})";

// HTX keeps a connection alive by pinging the client (every 5 s on the market
// streams, every 20 s on the account streams) and drops a client that misses
// two: {"ping":N} on the market streams, {"action":"ping","data":{"ts":N}} on
// the spot account stream, {"op":"ping","ts":"N"} on the swap notification
// stream. The answer goes out on the connection's own thread as each ping
// arrives. A ping frame is this short; longer frames are not looked into.
inline constexpr std::size_t kMaxPingFrame = 256;

// ---- errors ----

// The venue's error codes (spot texts, swap integers in decimal). Any other
// code keeps the venue's code and text.
inline constexpr kit::ErrorRule kErrors[] = {
    {"rate-limit", kit::Outcome::RateLimited},
    {"request-rate-limit", kit::Outcome::RateLimited},
    {"invalid-symbol", kit::Outcome::InvalidSymbol},
    {"base-symbol-error", kit::Outcome::InvalidSymbol},
    // The spot book's "no such order" ("record invalid"), which sends a
    // cancel or query on to the trigger-order book. "order-orderstate-error"
    // ("Incorrect order state", with the order's state) names an order that
    // exists and can no longer be cancelled: it stays the venue's error.
    {"order-not-found", kit::Outcome::NotFound},
    {"base-record-invalid", kit::Outcome::NotFound},
    {"api-key-not-valid", kit::Outcome::AuthenticationFailed},
    {"invalid-signature", kit::Outcome::AuthenticationFailed},
    {"api-signature-not-valid", kit::Outcome::AuthenticationFailed},
    {"insufficient-balance", kit::Outcome::InsufficientBalance},
    {"order-accountbalance-error", kit::Outcome::InsufficientBalance},
    {"account-frozen-balance-insufficient-error", kit::Outcome::InsufficientBalance},
    // The venue's order-size and precision filters.
    {"order-value-min-error", kit::Outcome::FilterViolation},
    {"order-limitorder-amount-min-error", kit::Outcome::FilterViolation},
    {"order-limitorder-amount-max-error", kit::Outcome::FilterViolation},
    {"order-marketorder-amount-min-error", kit::Outcome::FilterViolation},
    {"order-orderprice-precision-error", kit::Outcome::FilterViolation},
    {"order-orderamount-precision-error", kit::Outcome::FilterViolation},
    // Linear swaps: insufficient margin; an order that does not exist in the
    // book asked ("This order doesnt exist."), plain or trigger.
    {"1047", kit::Outcome::InsufficientBalance},
    {"1061", kit::Outcome::NotFound},
};

}  // namespace olvane::htx
