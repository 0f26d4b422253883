// Readers of Kraken's reply values: decimals written as JSON numbers or
// strings, book levels, candles, orders, balances and positions. Kraken keys
// many replies by order id or asset, so the readers take one member's value
// at a time. Numbers are read from their text in the document, never through
// a float.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/exchanges/kit/json_read.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace olvane::kraken {

using nlohmann::json;

// Decimals are JSON numbers or strings, read by kit::number_value,
// kit::number_member and kit::number_quantity_member.
// A price member: none when absent, null or zero (the venue's way of
// writing no price); one that is there and does not read, or is negative,
// fails, naming the key, never silently none.
Result<std::optional<Decimal>> positive_member(const json& object, std::string_view key, const kit::ReadContext& ctx);

// The RFC 3339 time of the member `key` in milliseconds; 0 when absent.
Result<std::int64_t> utc_time(const json& element, std::string_view key);

// [price, quantity, ...] of a REST book.
Result<BookLevel> depth_level(const json& level, const kit::ReadContext& ctx);
// The array `levels` (null when absent) of REST book levels.
Result<std::vector<BookLevel>> depth_levels(const json* levels, const kit::ReadContext& ctx);
// The depth replies read from their bytes (kit/json_reply.hpp), the levels
// as depth_levels reads them; none where the scanner declines. Spot: an
// empty "error" list and a "result" of one pair's book. Futures: "result":
// "success" and the "orderBook".
std::optional<OrderBookSnapshot> scan_spot_book(std::string_view body);
std::optional<OrderBookSnapshot> scan_futures_book(std::string_view body);

// One spot OHLC row [time, open, high, low, close, vwap, volume, count].
Result<Candle> spot_candle(const json& row);
// One futures chart candle {"time", "open", ..., "volume"}.
Result<Candle> futures_candle(const json& candle);
// The latest `limit` of the candles of the array `rows`, each read by `read`
// (the venue answers with every candle it keeps).
Result<std::vector<Candle>> latest_candles(const json& rows, Result<Candle> (*read)(const json&), std::uint32_t limit);
// The OHLC and chart replies read from their bytes, every candle the venue
// gave; none where the scanner declines. Spot: an empty "error" list and a
// "result" of one pair's rows beside "last". Futures: "candles", with no
// "result" word. Each from its checked document beside it, the same way.
std::optional<std::vector<Candle>> scan_spot_candles(std::string_view body);
Result<std::vector<Candle>> spot_candles_from_document(const kit::Document& reply);
std::optional<std::vector<Candle>> scan_futures_candles(std::string_view body);
Result<std::vector<Candle>> futures_candles_from_document(const kit::Document& reply);
// The latest `limit` of `candles` (all of them for 0).
void keep_latest(std::vector<Candle>& candles, std::uint32_t limit);

// A spot order object (QueryOrders, OpenOrders) of id `id`, for `market`.
Result<Order> spot_order(const Symbol& market, std::string id, const json& order, const kit::ReadContext& ctx);
// OpenOrders' "open" orders, by id in the order the document reader keeps
// them (sorted by id), those of `market` alone when one is given (by the
// pair its "descr" names): from the bytes under an empty "error", none where
// the scanner declines or an order does not read; or from the checked document.
std::optional<std::vector<Order>> scan_spot_open_orders(std::string_view body, const std::optional<Symbol>& market);
Result<std::vector<Order>> spot_open_orders_from_document(const kit::Document& reply,
                                                          const std::optional<Symbol>& market);
// openorders' orders as listed, those of `market` alone when one is given:
// from the bytes under "result":"success" (the figures texts or JSON
// integers), none where the scanner declines or an order does not read; or
// from the checked document.
std::optional<std::vector<Order>> scan_futures_open_orders(std::string_view body, const std::optional<Symbol>& market);
Result<std::vector<Order>> futures_open_orders_from_document(const kit::Document& reply,
                                                             const std::optional<Symbol>& market);
// A futures order entry (orders/status, openorders) of id `id`, for `market`.
Result<Order> futures_order(const Symbol& market, std::string id, const json& entry, const kit::ReadContext& ctx);
// A futures order's size where the venue writes what remains open beside
// what has filled (openorders' "unfilledSize", the open_orders feed's
// "qty"): the two together, Deserialization "order quantity is out of
// range" where the sum leaves the decimal's range.
Result<Decimal> futures_order_size(const Decimal& filled, const Decimal& remaining);

// One element of the futures order history ({"event":{"OrderCancelled":
// {"order":{...},"reason":...}}, ...}) when it is an event of order `id`:
// the order as that event leaves it, for `market`. None for an element of
// another order, or one that ends nothing (an edit the venue refused).
Result<std::optional<Order>> futures_history_event(const Symbol& market, std::string_view id, const json& element,
                                                   const kit::ReadContext& ctx);

// The kinds of orders the venue has beyond the four of the model are read
// onto the nearest one, so that one of them never fails a listing or a
// stream message of many orders.
//
// Spot ("ordertype", "order_type"): limit and iceberg are Limit; market and
// settle-position Market; stop-loss, take-profit and trailing-stop
// StopMarket; their -limit forms StopLimit. Another non-empty text is read
// by its words the same way; the empty text is "unknown order type".
Result<OrderType> spot_order_type(std::string_view type);
// A trailing kind, whose "price" and "price2" are offsets from the market,
// not prices.
bool trailing_spot_type(std::string_view type);
// Futures (openorders "orderType", orders/status "type", the feed's "type",
// history "orderType"; any case): a triggered kind (stop, stp, take-profit,
// trailing, TRIGGER_ORDER) is StopLimit when it carries a limit price, else
// StopMarket; lmt, limit, post and ioc are Limit; an order of the status
// endpoint's plain kind ("ORDER") is Limit when it carries a limit price;
// anything else is Market.
OrderType futures_order_type(std::string_view type, bool limit_priced);

// A BalanceEx member: free is balance minus hold_trade, locked the hold.
Result<Balance> spot_balance(std::string asset, const json& value, const kit::ReadContext& ctx);
// A flex currency: free the available amount, locked what is not available.
Result<Balance> futures_balance(std::string asset, const json& value, const kit::ReadContext& ctx);
// An openPositions entry; the leverage is the client's stored value.
Result<Position> futures_position(const json& entry, std::uint32_t leverage, const kit::ReadContext& ctx);

}  // namespace olvane::kraken
