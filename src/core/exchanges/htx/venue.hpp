// HTX's facts: names, markets, hosts, endpoints, stream topics, the ping
// dialects and the error table. Data only. HTX has no test environment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/venue.hpp"

namespace olvane::htx {

// The words its orders, trades and order records give a side.
inline constexpr kit::SideWords kSides = kit::kLowerCaseSides;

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
    // integer on every order, trigger orders too (their
    // "algo_client_order_id").
    .client_ids = {.spot = kit::ClientIdForm{.prefix = kit::kClientIdPrefix, .max_length = 64, .stops = false},
                   .futures = kit::ClientIdForm{.dash = false,
                                                .alphabet = kit::ClientIdForm::Alphabet::Digits,
                                                .max_length = 18}},
};

inline constexpr kit::HostRow kHosts[] = {
    {MarketKind::Spot, false, "https://api.huobi.pro", "wss://api.huobi.pro/ws", "wss://api.huobi.pro/ws/v2", {}},
    {MarketKind::UsdMFutures, false, "https://api.hbdm.com", "wss://api.hbdm.com/linear-swap-ws",
     "wss://api.hbdm.com/ws/v5/notification", {}},
};

// ---- REST paths ----

// Market data: [spot, linear swap].
inline constexpr kit::MarketText kTicker{"/market/detail/merged", "/linear-swap-ex/market/detail/merged"};
inline constexpr kit::MarketText kKlines{"/market/history/kline", "/linear-swap-ex/market/history/kline"};
inline constexpr kit::MarketText kDepth{"/market/depth", "/linear-swap-ex/market/depth"};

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

// The linear swaps' private calls (the venue's v5 interfaces; the market
// data above stays where it was). Every call names the cross-margin family.
inline constexpr std::string_view kSwapMarginMode = "cross";
inline constexpr std::string_view kSwapOrder = "/v5/trade/order";  // POST places, GET reads one
inline constexpr std::string_view kSwapCancel = "/v5/trade/cancel_order";
inline constexpr std::string_view kSwapBatchOrders = "/v5/trade/batch_orders";
inline constexpr std::string_view kSwapCancelBatch = "/v5/trade/cancel_batch_orders";
inline constexpr std::string_view kSwapOpenOrders = "/v5/trade/order/opens";
// Closes one position at market: the whole of it, by its side.
inline constexpr std::string_view kSwapClosePosition = "/v5/trade/position";
inline constexpr std::string_view kSwapPositions = "/v5/trade/position/opens";
inline constexpr std::string_view kSwapBalance = "/v5/account/balance";
inline constexpr std::string_view kSwapLeverage = "/v5/position/lever";
// Trigger orders, "type":"trigger" among the venue's algo orders.
inline constexpr std::string_view kSwapAlgoOrder = "/v5/algo/order";  // POST places, GET reads one
inline constexpr std::string_view kSwapAlgoCancel = "/v5/algo/cancel_orders";
inline constexpr std::string_view kSwapAlgoOpenOrders = "/v5/algo/order/opens";
inline constexpr std::string_view kSwapAlgoHistory = "/v5/algo/order/history";
inline constexpr std::string_view kSwapAlgoType = "trigger";

// Ids per batch-cancel request, as the venue caps them (spot plain and
// trigger orders; swap plain and trigger orders).
inline constexpr std::size_t kSpotCancelBatchMax = 50;
inline constexpr std::size_t kSwapCancelBatchMax = 10;
// Swap orders per batch placement: the venue states no bound, and ten is the
// most any of its interfaces has been known to take.
inline constexpr std::size_t kSwapBatchMax = 10;

// Listings, read page by page to their end: the spot open orders (500 a
// page, older ones from the last id seen), the spot trigger orders (500 a
// page, on from the reply's nextId), the swap lists (100 a page, the venue's
// most, on from the last row's "id").
inline constexpr std::int64_t kSpotOrderPageSize = 500;
inline constexpr std::int64_t kSwapPageSize = 100;
// A listing still going on after this many pages fails rather than being cut.
inline constexpr int kMaxOrderPages = 100;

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
// The notification stream's topics: orders and trigger orders of every
// contract, and the account (which takes no contract). Its "positions" topic
// is left out: no event of this client carries a position.
inline constexpr std::string_view kSwapOrdersTopic = "orders";
inline constexpr std::string_view kSwapAccountTopic = "account";
inline constexpr std::string_view kSwapAlgoTopic = "algo_orders";
inline constexpr std::string_view kSwapAccountSubscriptions[] = {
    R"({"op":"sub","cid":"orders","topic":"orders","contract_code":"*"})",
    R"({"op":"sub","cid":"account","topic":"account"})",
    R"({"op":"sub","cid":"algo_orders","topic":"algo_orders","contract_code":"*"})",
};

// What keepalive_user_data sends on the spot account connection. The swaps'
// notification stream documents no ping from the client: there it sends nothing.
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
    // Linear swaps, whose v5 interfaces keep the futures codes: insufficient
    // margin; an order that does not exist in the book asked ("This order
    // doesnt exist.", "Order doesnt exist.", "No orders to cancel."), plain
    // or trigger; too many requests. An order that exists and can no longer
    // be cancelled (1062 being cancelled, 1063 filled, 1071 cancelled) stays
    // the venue's error, as does every code whose meaning is not known here:
    // the venue's code and text go to the caller.
    {"1047", kit::Outcome::InsufficientBalance},
    {"1061", kit::Outcome::NotFound},
    {"1017", kit::Outcome::NotFound},
    {"1051", kit::Outcome::NotFound},
    {"1032", kit::Outcome::RateLimited},
};

// "Insufficient close amount available": on a close, the position is gone.
inline constexpr std::string_view kNoPositionCode = "1048";

}  // namespace olvane::htx
