// Binance REST reply records, their field tables and the order conversion.
//
// Records keep the venue's texts as they came; prices and quantities become
// decimals only in the conversions. A record read from a reply body carries
// the position of what failed (" at line L column C").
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

namespace olvane::binance {

struct BinanceError {
    std::int64_t code = 0;
    std::string msg;
};

struct RawTicker {
    std::string lastPrice, bidPrice, askPrice, volume;
    std::int64_t closeTime = 0;
};

struct RawOrder {
    std::string symbol;
    std::uint64_t orderId = 0;
    std::string clientOrderId;
    std::string side;
    std::string type;
    std::string status;
    std::string origQty;
    std::string executedQty;
    std::string cummulativeQuoteQty;
    std::string avgPrice;
    std::string price;
    std::string stopPrice;  // "0" or absent on a plain order
};

// One USD-M futures algo (conditional) order, as placing, querying and
// listing them answer.
struct RawAlgoOrder {
    std::string symbol;
    std::uint64_t algoId = 0;
    std::string clientAlgoId;
    std::string orderType;  // "STOP_MARKET", "TAKE_PROFIT", ...
    std::string type;       // the same under the request's name, where a reply uses that
    std::string side;
    std::string algoStatus;
    std::string quantity;  // empty for a close-all order, which has none of its own
    std::string price;
    std::string triggerPrice;
    std::string actualOrderId;  // the order it placed once triggered; empty before
};

struct RawBalance {
    std::string asset, free, locked;
};

struct RawAccount {
    std::vector<RawBalance> balances;
};

struct RawFuturesTicker {
    std::string lastPrice, volume;
    std::int64_t closeTime = 0;
};

struct RawBookTicker {
    std::string bidPrice, askPrice;
};

struct RawFuturesBalance {
    std::string asset, balance, availableBalance;
};

struct RawPosition {
    std::string symbol, positionAmt, entryPrice, markPrice, unRealizedProfit, leverage, marginType;
};

struct RawDepth {
    std::uint64_t lastUpdateId = 0;
    std::vector<kit::RawBookLevel> bids, asks;
    std::int64_t T = 0;
};

// ---- readers: a reply document (positions in errors) or a value already
// taken out of a larger reply ----

Result<BinanceError> read_binance_error(std::string_view body);
Result<RawTicker> read_raw_ticker(const kit::Document& doc);
Result<RawOrder> read_raw_order(const kit::Document& doc);
Result<RawOrder> read_raw_order_value(const nlohmann::json& value);
Result<std::vector<RawOrder>> read_raw_orders(const kit::Document& doc);
Result<RawAccount> read_raw_account(const kit::Document& doc);
Result<RawFuturesTicker> read_raw_futures_ticker(const kit::Document& doc);
Result<RawBookTicker> read_raw_book_ticker(const kit::Document& doc);
Result<std::vector<RawFuturesBalance>> read_raw_futures_balances(const kit::Document& doc);
Result<std::vector<RawPosition>> read_raw_positions(const kit::Document& doc);
Result<RawDepth> read_raw_depth(const kit::Document& doc);
Result<RawAlgoOrder> read_raw_algo_order(const kit::Document& doc);
Result<RawAlgoOrder> read_raw_algo_order_value(const nlohmann::json& value);
Result<std::vector<RawAlgoOrder>> read_raw_algo_orders(const kit::Document& doc);
// The same readers straight from a body text, as the venue's replies come.
Result<RawTicker> read_raw_ticker(std::string_view body);
Result<RawOrder> read_raw_order(std::string_view body);

// ---- the large replies, read from their bytes where the scanner is sure
// (kit/json_reply.hpp; none where it declines), else from the document ----

std::optional<OrderBookSnapshot> scan_depth(std::string_view body);
std::optional<std::vector<RawOrder>> scan_raw_orders(std::string_view body);
Result<OrderBookSnapshot> depth_from_document(const kit::Document& reply);
std::optional<std::vector<Candle>> scan_klines(std::string_view body);
Result<std::vector<Candle>> klines_from_document(const kit::Document& reply);

// ---- conversions ----

Result<OrderStatus> order_status(std::string_view text);
// Spot and USD-M futures name their triggered kinds apart ("TAKE_PROFIT" is a
// market-type trigger on spot and a limit-priced one on futures).
Result<OrderType> order_type_from_text(std::string_view text, bool futures);
// The Order of a reply record; `symbol` is the request's market (the record's
// own "symbol" is not read).
Result<Order> order_from_raw(const Symbol& symbol, const RawOrder& raw, bool futures);
Result<Order> order_reply(const kit::Document& doc, const Symbol& symbol, bool futures);

// An algo order's status (NEW, TRIGGERING, TRIGGERED, FINISHED, CANCELED,
// REJECTED, EXPIRED). Once triggered, the order it placed decides: `executed`
// is that order's filled quantity where known. A finished one whose fill is
// not known reads as filled, the usual end of a triggered stop.
Result<OrderStatus> algo_status(std::string_view text, const Decimal& quantity,
                                const std::optional<Decimal>& executed);
// The Order of an algo order record: its id is the algo id, its client order
// id the clientAlgoId. `placed`, when given, is the order it placed once
// triggered, whose status, fill and average price it reports.
Result<Order> algo_order_from_raw(const Symbol& symbol, const RawAlgoOrder& raw, const Order* placed = nullptr);

}  // namespace olvane::binance
