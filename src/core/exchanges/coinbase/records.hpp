// Reading Coinbase Advanced Trade replies and stream members into the shared
// records. Replies are read member by member; every failure is a
// Deserialization error with a short text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/decimal.hpp"
#include "core/error.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace olvane::coinbase {

// BTC/USD -> "BTC-USD".
std::string product_id(const Symbol& market);
// "BTC-USD" -> BTC/USD; an id without a separator between two parts keeps
// the whole id (upper-cased) as base and an empty quote.
Symbol product_symbol(std::string_view id);

// An RFC 3339 time member in milliseconds: absent or null reads as 0; any
// other value that is not such a time fails ("invalid time ...").
Result<std::int64_t> time_member(const nlohmann::json& object, std::string_view key);
// The same where the time only stamps the record (a REST book, a ticker): a
// time that does not read leaves the record unstamped, 0, rather than fail
// the prices it carries.
std::int64_t stamp_member(const nlohmann::json& object, std::string_view key);
// "BUY" / "SELL", exactly; "unknown side ..." otherwise.
// The aggressor of a market trade. The venue's trade "side" is the maker's,
// as its exchange feed documents it: at the best bid or ask a trade prints
// on the side opposite to the one that took it. The taker is the other side.
Result<Side> trade_aggressor(std::string_view side);

// {"price": text, "size": text}
Result<BookLevel> book_level(const nlohmann::json& level);
// The product book reply read from its bytes (kit/json_reply.hpp): its
// "pricebook", levels of "price" and "size" texts; none where the scanner
// declines.
std::optional<OrderBookSnapshot> scan_book_reply(std::string_view body);
// The same from the checked document.
Result<OrderBookSnapshot> book_from_document(const kit::Document& reply);
// The candles reply read from its bytes: "candles", objects of texts, as the
// venue lists them (newest first); none where the scanner declines.
std::optional<std::vector<Candle>> scan_candle_reply(std::string_view body);
// The same from the checked document.
Result<std::vector<Candle>> candles_from_document(const kit::Document& reply);
// {"start": seconds as text, "open", "high", "low", "close", "volume": texts}
Result<Candle> parse_candle(const nlohmann::json& candle);
// One order object; `symbol` is the one it is reported under.
Result<Order> parse_order(const Symbol& symbol, const nlohmann::json& order);
// Every order of a listing: under `market` when one was asked for, else
// under each order's own "product_id".
Result<std::vector<Order>> orders_from_json(const std::optional<Symbol>& market, const nlohmann::json& orders);
// One page of the order listing: its orders, and the cursor of the next
// page where "has_next" is true and the cursor not empty (else none).
struct OrderPage {
    std::vector<Order> orders;
    std::string next;
};
// The page read from its bytes, none where the scanner declines or an order
// does not read; the same from the document ("missing orders" without a list).
std::optional<OrderPage> scan_order_page(std::string_view body, const std::optional<Symbol>& market);
Result<OrderPage> order_page_from_document(const kit::Document& reply, const std::optional<Symbol>& market);
// {"currency", "available_balance": {"value"}, "hold": {"value"}} each.
Result<std::vector<Balance>> balances_from_json(const nlohmann::json& accounts);

}  // namespace olvane::coinbase
