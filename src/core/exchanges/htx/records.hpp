// Readers of HTX reply values and records: decimals written as numbers or
// texts, candle rows, book levels, spot and swap orders, positions.
//
// A decimal read from a JSON number keeps the digits the venue wrote (when
// the value comes with its document), so no amount passes through a float.
#pragma once

#include <cstdint>
#include <optional>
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
// The member `key` as decimal_value, or 0 when it is absent or does not read
// (quotes and prices, which the readers take as none when not positive).
// Amounts are read with kit::optional_decimal_field and quantities with
// kit::optional_quantity_field, which fail on a value that does not read.
Decimal lenient_decimal(const nlohmann::json& object, std::string_view key, const kit::ReadContext& ctx);
// The first element of the array member `key` as decimal_value, or 0.
Decimal first_number(const nlohmann::json& object, std::string_view key, const kit::ReadContext& ctx);

// A candle number: a JSON number, or a text in decimal or scientific
// notation. "missing field <key>", "field <key> not a number".
Result<double> number_field(const nlohmann::json& object, std::string_view key);

// Milliseconds: a JSON integer within the signed 64-bit range, else 0.
std::int64_t time_member(const nlohmann::json& object, std::string_view key);
// A non-negative JSON integer, else 0.
std::uint64_t version_member(const nlohmann::json& object, std::string_view key);

// One kline row {"id": open time in seconds, "open", "high", "low", "close",
// "amount" (base volume)}.
Result<Candle> parse_kline(const nlohmann::json& row);
// [price, quantity, ...].
Result<BookLevel> parse_book_level(const nlohmann::json& level, const kit::ReadContext& ctx);
// An array of levels; absent or not an array: "missing depth levels".
Result<std::vector<BookLevel>> depth_levels(const nlohmann::json* levels, const kit::ReadContext& ctx);

// Spot order states ("submitted", "partial-filled", ...).
Result<OrderStatus> spot_order_status(std::string_view state);
// The linear swaps' status codes: 1 to 3 waiting or submitted, 4 partly
// filled, 5 cancelled after a partial fill, 6 filled, 7 cancelled,
// 11 being cancelled. Anything else: "unknown order status <JSON>".
Result<OrderStatus> swap_order_status(const nlohmann::json* status);
// "buy-limit" -> Buy: the text up to its first "-" is "buy" or "sell".
Result<Side> side_from_type(std::string_view type);
// "buy-market" -> Market, "sell-limit-maker" -> Limit.
Result<OrderType> order_type_from_text(std::string_view type);
// A swap order_price_type: the priced kinds (limit, post_only, ioc, fok) are
// Limit; the venue's market kinds (optimal_N, opponent, lightning, ...) Market.
OrderType swap_order_type(std::string_view order_price_type);

// A spot order record of a query or of the open orders.
Result<Order> parse_spot_order(const Symbol& market, const nlohmann::json& record, const kit::ReadContext& ctx);
// A swap order record of a query or of the open orders.
Result<Order> parse_swap_order(const Symbol& market, const nlohmann::json& record, const kit::ReadContext& ctx);
// A row of the cross-margin position list.
Result<Position> parse_position(const nlohmann::json& row, const kit::ReadContext& ctx);

}  // namespace olvane::htx
