// Binance REST reply records, their readers and the order conversion.
//
// Readers keep the venue's texts as they came; prices and quantities become
// decimals only in the conversions. Keys are exact and case-sensitive, unknown
// keys are skipped, a listed key given twice, a missing required key or a
// value of the wrong JSON type fails as ExchangeError::Deserialization.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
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

struct RawLevel {
    std::string price, quantity;
};

struct RawDepth {
    std::uint64_t lastUpdateId = 0;
    std::vector<RawLevel> bids, asks;
    std::int64_t T = 0;
};

// ---- body readers: exactly one JSON value, surrounded by white space at most ----

// One JSON value; a key given twice in any object is refused.
Result<nlohmann::json> binance_parse_json_body(std::string_view body);
// A body that must be a JSON array: its elements.
Result<std::vector<nlohmann::json>> binance_parse_batch_reply(std::string_view body);
// Turns a reading failure on an already parsed value into Deserialization.
ExchangeError binance_json_error(std::string_view text);

Result<BinanceError> read_binance_error(std::string_view body);
Result<RawTicker> read_raw_ticker(std::string_view body);
Result<RawOrder> read_raw_order(std::string_view body);
// A record already parsed out of a larger reply.
Result<RawOrder> read_raw_order_value(const nlohmann::json& value);
Result<std::vector<RawOrder>> read_raw_orders(std::string_view body);
Result<RawAccount> read_raw_account(std::string_view body);
Result<RawFuturesTicker> read_raw_futures_ticker(std::string_view body);
Result<RawBookTicker> read_raw_book_ticker(std::string_view body);
Result<std::vector<RawFuturesBalance>> read_raw_futures_balances(std::string_view body);
Result<std::vector<RawPosition>> read_raw_positions(std::string_view body);
Result<RawDepth> read_raw_depth(std::string_view body);

// ---- conversions ----

Result<OrderStatus> binance_order_status(std::string_view text);
Result<OrderType> binance_order_type_from_text(std::string_view text);
// The Order of a reply record; `symbol` is the request's market (the record's
// own "symbol" is not read).
Result<Order> binance_order_from_raw(const Symbol& symbol, const RawOrder& raw);
Result<Order> binance_order_reply(std::string_view body, const Symbol& symbol);
// BTCUSDT -> BTC/USDT by known quote suffix; an id without one keeps the
// whole id as base and an empty quote.
Symbol binance_split_symbol(std::string_view id);

}  // namespace olvane::binance
