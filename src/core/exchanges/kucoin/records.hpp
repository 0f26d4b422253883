// KuCoin REST reply records and their readers. Every reply is an envelope
// {"code","msg","data"}; the operations read "data" as one of these records.
// Records keep the venue's texts; amounts the venue writes as JSON numbers
// are read as decimals from their exact text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/decimal.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/result.hpp"

namespace olvane::kucoin {

struct Envelope {
    std::string code, msg;
};

struct BulletServer {
    std::string endpoint;
    std::int64_t pingInterval = 0;  // milliseconds
};

struct BulletToken {
    std::string token;
    std::vector<BulletServer> instanceServers;
};

struct RawStats {
    std::int64_t time = 0;
    std::string last, buy, sell, vol;
};

struct RawLevel {
    std::string price, size;
};

struct RawDepth {
    std::int64_t time = 0;
    std::string sequence;
    std::vector<RawLevel> bids, asks;
};

struct RawFuturesTicker {
    Decimal price, bestBidPrice, bestAskPrice;
    std::int64_t ts = 0;  // nanoseconds
};

struct RawNumberLevel {
    Decimal price, size;
};

struct RawFuturesDepth {
    std::uint64_t sequence = 0;
    std::vector<RawNumberLevel> bids, asks;
    std::int64_t ts = 0;  // nanoseconds
};

struct PlaceResult {
    std::string orderId;
};

// A plain order, a futures stop order (a plain order with "stop" set) or a
// spot stop order of the stop book (with "status" and "stop", without
// "isActive").
struct RawOrder {
    std::string id, clientOid, symbol, side, type, size, dealSize, price;
    // Spot: the quote a market order was to spend in place of a size ("size"
    // "0" then), and the quote it has dealt.
    std::string funds, dealFunds;
    bool isActive = false, cancelExist = false;
    std::string stop;    // "", "loss" / "entry" (spot), "down" / "up" (futures)
    std::string stopPrice;  // the trigger; "0", "" or null on a plain order
    std::string status;  // futures "open" / "done"; stop book "NEW" / "TRIGGERED"
};

// One page of a listing; pages count from 1.
struct OrderPage {
    std::vector<RawOrder> items;
    std::int64_t currentPage = 0, totalPage = 0;
};

struct RawAccount {
    std::string currency, available, holds;
};

struct RawFuturesAccount {
    std::string currency;
    Decimal availableBalance, orderMargin, positionMargin;
};

struct MultiResult {
    std::string orderId, id, status, failMsg;
};

struct MultiBatch {
    std::vector<MultiResult> data;
};

struct RawKuPosition {
    std::string symbol;
    std::int64_t currentQty = 0;  // contracts
    Decimal avgEntryPrice, markPrice, realLeverage, unrealisedPnl;
    bool crossMode = false;
};

// The envelope of a reply document.
Result<Envelope> read_envelope(const kit::Document& doc);
// The "data" member of an envelope (JSON null when absent).
const nlohmann::json& data_of(const kit::Document& doc);

// Each reads the "data" of a successful reply.
Result<BulletToken> read_bullet_token(const kit::Document& doc);
Result<RawStats> read_stats(const kit::Document& doc);
Result<RawDepth> read_depth(const kit::Document& doc);
Result<RawFuturesTicker> read_futures_ticker(const kit::Document& doc);
Result<RawFuturesDepth> read_futures_depth(const kit::Document& doc);
// The book replies read from their bytes (kit/json_reply.hpp), under the
// envelope of the success code only; none where the scanner declines. Spot
// levels are two texts, futures levels two figures, texts or numbers.
std::optional<OrderBookSnapshot> scan_book_reply(std::string_view body);
std::optional<OrderBookSnapshot> scan_futures_book_reply(std::string_view body);
// A page of spot candles read from its bytes: rows of texts [time (seconds),
// open, close, high, low, volume, ...], in the reply's order.
std::optional<std::vector<Candle>> scan_spot_candle_reply(std::string_view body);
// A page of futures candles read from its bytes: rows of JSON numbers
// [time (milliseconds), open, high, low, close, volume, ...], the figures as
// the document gives them as doubles, in the reply's order.
std::optional<std::vector<Candle>> scan_futures_candle_reply(std::string_view body);
// The same from the checked document (futures rows too).
Result<std::vector<Candle>> candles_from_document(const kit::Document& reply, bool futures);
// The same from the checked document.
Result<OrderBookSnapshot> book_from_document(const kit::Document& reply);
Result<OrderBookSnapshot> futures_book_from_document(const kit::Document& reply);
Result<PlaceResult> read_place_result(const kit::Document& doc);
Result<RawOrder> read_order(const kit::Document& doc);
Result<OrderPage> read_order_page(const kit::Document& doc);
// A page of an order listing read from its bytes under the success envelope;
// none where the scanner declines.
std::optional<OrderPage> scan_order_page(std::string_view body);
// A list of orders (the stop book's answer to a client id).
Result<std::vector<RawOrder>> read_order_list(const kit::Document& doc);
Result<std::vector<RawAccount>> read_accounts(const kit::Document& doc);
Result<RawFuturesAccount> read_futures_account(const kit::Document& doc);
Result<MultiBatch> read_multi_batch(const kit::Document& doc);
Result<std::vector<RawKuPosition>> read_positions(const kit::Document& doc);

}  // namespace olvane::kucoin
