// Reading Upbit replies and stream members into the shared records. The venue
// writes prices and volumes as JSON numbers or texts; decimals are read from
// the number's exact text in the document (ReadContext), never via a double.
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

namespace olvane::upbit {

// BTC/KRW -> "KRW-BTC" (quote first).
std::string market_code(const Symbol& market);
// "KRW-BTC" -> BTC/KRW, split at the first "-"; a code without a dash
// between two parts keeps the whole code as base and an empty quote.
Symbol split_market_code(std::string_view code);

// Decimals are JSON numbers or texts, read by kit::number_member and
// kit::number_quantity_member.

// A signed 64-bit integer member (milliseconds); none when absent, a
// fraction or out of range.
std::optional<std::int64_t> integer_field(const nlohmann::json& object, std::string_view key);

// The bid and ask levels of an "orderbook_units" array, one of each per unit.
// The book reply read from its bytes (kit/json_reply.hpp): the first
// market's units as read_units reads them and its timestamp; none where the
// scanner declines.
std::optional<OrderBookSnapshot> scan_book_reply(std::string_view body);
// The same from the checked document, the book of `market`.
Result<OrderBookSnapshot> book_from_document(const kit::Document& reply, const Symbol& market);
Status read_units(const nlohmann::json& units, const kit::ReadContext& ctx, std::vector<BookLevel>& bids,
                  std::vector<BookLevel>& asks);
Result<Candle> parse_candle(const nlohmann::json& candle);
// The candles reply read from its bytes, as the venue lists them (newest
// first), each with its start as "candle_date_time_utc"; none where the
// scanner declines.
std::optional<std::vector<Candle>> scan_candle_reply(std::string_view body);
// The same from the checked document: an array of parse_candle.
Result<std::vector<Candle>> candles_from_document(const kit::Document& reply);
Result<Order> parse_order(const Symbol& symbol, const nlohmann::json& order, const kit::ReadContext& ctx);
// Under `market` when one was asked for, else under each entry's "market".
// scan_orders_reply: a list of orders read from its bytes, none where the
// scanner declines or an order does not read.
std::optional<std::vector<Order>> scan_orders_reply(std::string_view body, const std::optional<Symbol>& market);
// The same list from the document, a list it must be ("missing orders").
Result<std::vector<Order>> orders_from_document(const kit::Document& reply, const std::optional<Symbol>& market);
Result<std::vector<Order>> orders_from_json(const std::optional<Symbol>& market, const nlohmann::json& orders,
                                            const kit::ReadContext& ctx);
// An amount that does not read or is negative fails the whole list.
Result<std::vector<Balance>> balances_from_json(const nlohmann::json& accounts, const kit::ReadContext& ctx);

}  // namespace olvane::upbit
