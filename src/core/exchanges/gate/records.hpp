// Gate REST reply records, their field tables and the conversions into core
// records. Records keep the venue's texts as they came; figures become
// decimals only in the conversions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/error.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace olvane::gate {

// A non-2xx body: {"label": ..., "message": ...}.
struct GateError {
    std::string label, message;
};

// One spot order (REST replies, batch replies, the order API, the private
// order stream). A market buy counts "amount", "left" and "filled_total" in
// the quote currency.
struct RawOrder {
    std::string id, text, side, type, status, amount, filled_amount, left, price, avg_deal_price, filled_total;
    // The order stream's own: what happened and, once finished, how.
    std::string event, finish_as;
};

// One USDT-futures order as REST reports it; sizes in contracts, negative
// for a sell.
struct RawFuturesOrder {
    std::int64_t id = 0, size = 0, left = 0;
    std::string price, fill_price, status, finish_as, text;
};

// A spot price-triggered order: the order it places when its trigger fires
// ("put") and where it stands. Placement answers with its id only.
struct RawPricePut {
    std::string type = "limit", side, price, amount;
};
// The condition of a price-triggered order: the price that fires it.
struct RawPriceTrigger {
    std::string price;
};
struct RawPriceOrder {
    std::string id, market, status;
    RawPricePut put;
    RawPriceTrigger trigger;
};

// A USDT-futures price-triggered order (REST replies and the order stream).
// A size of 0 closes the position that "auto_size" (hedge mode) or
// "order_type" names.
struct RawFuturesPriceInitial {
    std::string contract;
    std::int64_t size = 0;
    std::string price, auto_size;
};
struct RawFuturesPriceOrder {
    std::string id;
    RawFuturesPriceInitial initial;
    RawPriceTrigger trigger;
    std::string status, finish_as, order_type, trade_id;
};

struct RawTicker {
    std::string last, highest_bid, lowest_ask, base_volume;
};
struct RawFuturesTicker {
    std::string last, volume_24h_base;
};

// Spot levels: (price text, amount text).
struct RawDepth {
    std::uint64_t id = 0, update = 0;
    std::vector<kit::RawBookLevel> bids, asks;
};
struct RawFuturesLevel {
    std::string p;
    std::int64_t s = 0;
};
struct RawFuturesDepth {
    std::uint64_t id = 0;
    std::vector<RawFuturesLevel> bids, asks;
};

struct RawFuturesCandle {
    std::int64_t t = 0;
    std::string o, h, l, c;
    double v = 0;
};

struct RawAccount {
    std::string currency, available, locked;
};
struct RawFuturesAccount {
    std::string currency = "USDT", total, available;
};
struct RawFuturesPosition {
    std::string contract;
    std::int64_t size = 0;
    std::string leverage, cross_leverage_limit, entry_price, mark_price, unrealised_pnl;
};

// ---- readers ----

// None when the body is not such an object (not JSON, another shape, a key
// given twice, a value that is no text, no label: someone else's JSON, such
// as a proxy's, says nothing in Gate's terms).
std::optional<GateError> read_gate_error(std::string_view body);

Result<RawOrder> read_order(const nlohmann::json& value, const kit::ReadContext& ctx = {});
// A row of the private order stream, which carries no "status".
Result<RawOrder> read_stream_order(const nlohmann::json& value);
Result<std::vector<RawOrder>> read_orders(const kit::Document& doc);
Result<RawFuturesOrder> read_futures_order(const nlohmann::json& value, const kit::ReadContext& ctx = {});
Result<std::vector<RawFuturesOrder>> read_futures_orders(const kit::Document& doc);
Result<RawPriceOrder> read_price_order(const nlohmann::json& value, const kit::ReadContext& ctx = {});
Result<std::vector<RawPriceOrder>> read_price_orders(const kit::Document& doc);
Result<RawFuturesPriceOrder> read_futures_price_order(const nlohmann::json& value, const kit::ReadContext& ctx = {});
Result<std::vector<RawFuturesPriceOrder>> read_futures_price_orders(const kit::Document& doc);
Result<std::vector<RawTicker>> read_tickers(const kit::Document& doc);
Result<std::vector<RawFuturesTicker>> read_futures_tickers(const kit::Document& doc);
Result<RawDepth> read_depth(const kit::Document& doc);
Result<RawFuturesDepth> read_futures_depth(const kit::Document& doc);
Result<std::vector<RawFuturesCandle>> read_futures_candles(const kit::Document& doc);

// ---- the large replies read from their bytes (kit/json_reply.hpp) ----
//
// Each gives what its document reader beside it gives, or none where the
// scanner declines (the document reader then answers); the book without its
// market, which the client sets.

std::optional<OrderBookSnapshot> scan_book_reply(std::string_view body);
Result<OrderBookSnapshot> book_from_document(const kit::Document& reply);
std::optional<OrderBookSnapshot> scan_futures_book_reply(std::string_view body);
Result<OrderBookSnapshot> futures_book_from_document(const kit::Document& reply);
// The spot candle rows, every element a text, and the futures candles,
// {"t": seconds, "o", "h", "l", "c": texts, "v": a number}, oldest first.
std::optional<std::vector<Candle>> scan_candle_reply(std::string_view body);
Result<std::vector<Candle>> candles_from_document(const kit::Document& reply);
std::optional<std::vector<Candle>> scan_futures_candle_reply(std::string_view body);
Result<std::vector<Candle>> futures_candles_from_document(const kit::Document& reply);
// The open order listings' pages, lists of the records read_orders,
// read_futures_orders, read_price_orders and read_futures_price_orders read,
// through the same field tables.
std::optional<std::vector<RawOrder>> scan_orders(std::string_view body);
std::optional<std::vector<RawFuturesOrder>> scan_futures_orders(std::string_view body);
std::optional<std::vector<RawPriceOrder>> scan_price_orders(std::string_view body);
std::optional<std::vector<RawFuturesPriceOrder>> scan_futures_price_orders(std::string_view body);
Result<std::vector<RawAccount>> read_accounts(const kit::Document& doc);
Result<RawFuturesAccount> read_futures_account(const kit::Document& doc);
Result<std::vector<RawFuturesPosition>> read_positions(const kit::Document& doc);

// ---- conversions ----

// A price text: positive decimal, else none (empty, "null", unreadable, zero);
// a negative price fails, naming `field`.
Result<std::optional<Decimal>> opt_price(std::string_view text, std::string_view field);
// A size in contracts without its sign; the one size no position can hold
// (the smallest 64-bit value, whose magnitude has no 64-bit form) is refused.
Result<Decimal> contracts_of(std::int64_t size, std::string_view what);
// "BTC_USDT" -> BTC/USDT; without an inner underscore the whole text is the
// base and the quote is empty.
Symbol symbol_from_pair(std::string_view pair);

Result<Order> order_from_raw(const RawOrder& raw, Symbol symbol);
Result<Order> futures_order_from_raw(const RawFuturesOrder& raw, Symbol symbol);
// "buy" or "sell", exactly; else Deserialization "unknown side <text>".
// A price-triggered order as a stop order of the kind it places. Its status
// is the trigger's: "finish" (the trigger fired and its order was placed) is
// Filled, the order placed being one of its own.
Result<OrderStatus> price_order_status(std::string_view status);
Result<Order> price_order_from_raw(const RawPriceOrder& raw, Symbol symbol);
Result<Order> futures_price_order_from_raw(const RawFuturesPriceOrder& raw, Symbol symbol);

// A spot candle row: [time, quote volume, close, high, low, open, volume, ...].
Result<Candle> candle_from_row(const nlohmann::json& row);
Result<Candle> futures_candle_from_raw(const RawFuturesCandle& raw);
Result<BookLevel> futures_level_from_raw(const RawFuturesLevel& raw);
Result<Position> position_from_raw(const RawFuturesPosition& raw);

}  // namespace olvane::gate
