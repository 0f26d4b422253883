// Readers of HTX reply values and records: decimals written as numbers or
// texts, candle rows, book levels, spot and swap orders, positions.
//
// A decimal read from a JSON number keeps the digits the venue wrote (when
// the value comes with its document), so no amount passes through a float.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/error.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace olvane::htx {

// A JSON number (its own text) or a numeric text; anything else fails with
// "not a number: <JSON>".
Result<Decimal> decimal_value(const nlohmann::json& value, const kit::ReadContext& ctx);
// The member `key` as decimal_value; absent: "missing field <key>".
Result<Decimal> field_decimal(const nlohmann::json& object, std::string_view key, const kit::ReadContext& ctx);
// field_decimal for a quantity (kit::quantity_field): a value that does not
// read or is negative fails, naming the key.
Result<Decimal> field_quantity(const nlohmann::json& object, std::string_view key, const kit::ReadContext& ctx);
// A price member that may be left out: none when absent, null, empty or zero
// (a market order's 0); a value that does not read, or a negative price,
// fails, naming the key.
Result<std::optional<Decimal>> price_member(const nlohmann::json& object, std::string_view key,
                                            const kit::ReadContext& ctx);

// A candle number: a JSON number, or a text in decimal or scientific
// notation. "missing field <key>", "field <key> not a number".
Result<double> number_field(const nlohmann::json& object, std::string_view key);

// Milliseconds: a JSON integer within the signed 64-bit range, else 0.
std::int64_t time_member(const nlohmann::json& object, std::string_view key);
// A non-negative JSON integer, else 0.
std::uint64_t version_member(const nlohmann::json& object, std::string_view key);

// How a ticker's quotes and volume may be missing: the REST ticker names
// them always (a missing one fails), a stream ticker may leave one out (0).
enum class TickerFields : bool { Optional, Required };
// A ticker "tick" (and the reply's or push's top-level "ts"): the last price
// ("lastPrice" where given, else "close"), the best bid and ask (a number, or
// the price of a [price, size] pair), the base volume "amount".
Result<Ticker> parse_tick(const nlohmann::json& root, const nlohmann::json& tick, const Symbol& symbol,
                          const kit::ReadContext& ctx, TickerFields fields);
// A step0 book "tick": "bids", "asks", "version", "ts".
Result<OrderBookSnapshot> parse_book(const nlohmann::json& tick, const Symbol& symbol, const kit::ReadContext& ctx);
// The same from a depth reply's bytes (kit/json_reply.hpp), under the
// envelope "status":"ok" only; none where the scanner declines.
std::optional<OrderBookSnapshot> scan_book_reply(std::string_view body, const Symbol& symbol);
// The depth reply's checked document: its "tick" through parse_book.
Result<OrderBookSnapshot> book_from_document(const kit::Document& reply, const Symbol& symbol);

// One kline row {"id": open time in seconds, "open", "high", "low", "close",
// "amount" (base volume)}.
Result<Candle> parse_kline(const nlohmann::json& row);
// The kline reply read from its bytes under "status":"ok", the rows as the
// venue lists them; none where the scanner declines.
std::optional<std::vector<Candle>> scan_kline_reply(std::string_view body);
// The same from the checked document: its "data" through parse_kline.
Result<std::vector<Candle>> klines_from_document(const kit::Document& reply);
// [price, quantity, ...].
Result<BookLevel> parse_book_level(const nlohmann::json& level, const kit::ReadContext& ctx);
// An array of levels; absent or not an array: "missing depth levels".
Result<std::vector<BookLevel>> depth_levels(const nlohmann::json* levels, const kit::ReadContext& ctx);

// Where a record comes from. A state this client does not know fails the
// reading of one order; in a listing of open orders, where the venue itself
// says the order is open, it reads as New so that it never fails the others.
enum class Listing : bool { One, Open };

// Spot order states ("submitted", "partial-filled", ...).
Result<OrderStatus> spot_order_status(std::string_view state, Listing from = Listing::One);
// The linear swaps' order states: the v5 names (new, partially_filled,
// filled, partially_canceled, canceled, rejected) and the numbers the venue
// still writes (a JSON integer or a text of digits): 1 to 3 waiting or
// submitted, 4 partly filled, 5 cancelled after a partial fill, 6 filled,
// 7 cancelled, 11 being cancelled. Anything else: "unknown order state <JSON>".
Result<OrderStatus> swap_order_status(const nlohmann::json* state, Listing from = Listing::One);
// "buy-limit" -> Buy: the text up to its first "-" is "buy" or "sell".
Result<Side> side_from_type(std::string_view type);
// The order type of a spot kind, never failing: "buy-market" -> Market,
// "sell-stop-limit" -> StopLimit, any other stop kind StopMarket, every other
// kind ("limit", "ioc", "limit-maker", "limit-fok", and ones this client does
// not know) a priced order: Limit.
OrderType order_type_from_text(std::string_view type);
// A swap order's "type": the priced kinds (limit, post_only, and the older
// ioc and fok) are Limit; market and every market-priced kind (optimal_N,
// opponent, ...) Market.
OrderType swap_order_type(std::string_view type);
// A swap order id as the venue writes it: a JSON text unchanged, a JSON
// number in the digits it came with (never through a double); empty for
// anything else. The venue writes 19-digit ids either way.
std::string swap_id(const nlohmann::json* value, const kit::ReadContext& ctx);

// A spot order record of a query or of the open orders. A market buy is
// sized in the quote currency: it reads as the base it has bought
// (kit::read_quote_sized).
Result<Order> parse_spot_order(const Symbol& market, const nlohmann::json& record, const kit::ReadContext& ctx,
                               Listing from = Listing::One);
// A page of the spot open orders read from its bytes under "status":"ok",
// each order through parse_spot_order (under `market`, else its "symbol");
// none where the scanner declines or an order does not read.
std::optional<std::vector<Order>> scan_spot_orders_reply(std::string_view body, const std::optional<Symbol>& market);
// The same from the checked document ("missing orders" where "data" is no list).
Result<std::vector<Order>> spot_orders_from_document(const kit::Document& reply, const std::optional<Symbol>& market);
// A swap order record of a query, of the open orders or of the orders topic:
// "order_id", "client_order_id", "side", "type", "state", "volume",
// "trade_volume", "price", "trade_avg_price".
Result<Order> parse_swap_order(const Symbol& market, const nlohmann::json& record, const kit::ReadContext& ctx,
                               Listing from = Listing::One);

// A page of the swap open orders: its orders, and the cursor "id" of its
// last row (empty where there is none or it names no row).
struct SwapOrderPage {
    std::vector<Order> orders;
    std::string last;
};
// The page read from its bytes under "status":"ok" or "code":200, each order
// through parse_swap_order; none where the scanner declines (a "data" of
// null among them) or an order does not read.
std::optional<SwapOrderPage> scan_swap_orders_reply(std::string_view body, const Symbol& market);
// The same from the checked document: a "data" of null lists nothing, one
// that is no list is "missing orders".
Result<SwapOrderPage> swap_orders_from_document(const kit::Document& reply, const Symbol& market);

// A stop order of the venue's trigger-order book, and the order it placed
// once triggered (that order's id, empty before), whose state then speaks
// for it (adopt_placed).
struct StopRecord {
    Order order;
    std::string placed_id;
};
// A spot trigger order ("algo order") of the specific query or the opening
// list: its id is its clientOrderId, the venue's only name for it; its market
// is `market`, or without one split from its "symbol".
Result<StopRecord> parse_algo_order(const std::optional<Symbol>& market, const nlohmann::json& record,
                                    const kit::ReadContext& ctx, Listing from = Listing::One);
// A swap trigger order of the algo book (a query, the open list, the history,
// the algo_orders topic): "algo_id", "algo_client_order_id", "side",
// "volume", "price" (none: a market order once triggered), "trigger_price",
// "state" (active, effective, canceled, failed) and, once triggered,
// "relation_order_id".
Result<StopRecord> parse_trigger_order(const Symbol& market, const nlohmann::json& record,
                                       const kit::ReadContext& ctx, Listing from = Listing::One);
// A page of the spot trigger orders still open: its orders, and the
// "nextId" that names the next page (empty where there is none).
struct AlgoOrderPage {
    std::vector<Order> orders;
    std::string next;
};
// The page read from its bytes under "status":"ok" or "code":200, each order
// through parse_algo_order; none where the scanner declines or an order does
// not read. Or from the checked document ("missing orders" where "data" is no list).
std::optional<AlgoOrderPage> scan_algo_orders_reply(std::string_view body, const std::optional<Symbol>& market);
Result<AlgoOrderPage> algo_orders_from_document(const kit::Document& reply, const std::optional<Symbol>& market);
// A page of the swap trigger orders still open, as the swap open orders'
// pages read, each order through parse_trigger_order.
std::optional<SwapOrderPage> scan_swap_triggers_reply(std::string_view body, const Symbol& market);
Result<SwapOrderPage> swap_triggers_from_document(const kit::Document& reply, const Symbol& market);
// A triggered stop order reports the state of the order it placed: status,
// fill and average price (and its size where the stop had none).
void adopt_placed(Order& stop, const Order& placed);
// A row of the swaps' position list: its side from "position_side" (long,
// short) or, in one-way mode ("both"), from "direction" (buy, sell).
Result<Position> parse_position(const nlohmann::json& row, const kit::ReadContext& ctx);
// The swap account (the balance reply's "data", the account topic's): one
// Balance per row of its "details", its currency named as the symbols name
// it, with the figures of that row (the account's own figures can read 0
// while a row holds the money): free its free margin ("available_margin";
// without it "withdraw_available", then "available"), locked the rest of its
// "equity".
Result<std::vector<Balance>> parse_swap_account(const nlohmann::json& account, const kit::ReadContext& ctx);

}  // namespace olvane::htx
