// Venue values as the core reads them: decimals from venue texts and back into
// request texts, book levels, balances and positions. Stateless; their texts
// reach Python callers unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/decimal.hpp"
#include "core/error.hpp"
#include "core/records.hpp"
#include "core/result.hpp"
#include "core/traits.hpp"

namespace olvane::kit {

// Venue number text, trimmed of (Unicode) white space; plain notation, or
// scientific when the text holds "e" or "E". Failure: Deserialization
// "invalid decimal <quoted input>: <reason>".
Result<Decimal> parse_decimal(std::string_view text);
// Where a field may be missing: empty, "null" or unreadable text reads as 0.
Decimal parse_optional_decimal(std::string_view text);

// Normalised plain text for request parameters: 1.500 -> "1.5", 0.000 -> "0".
std::string decimal_text(const Decimal& value);

// `a - b`, or Deserialization "<what> is out of range" when the result leaves
// the decimal's range: a venue figure is never reported wrapped.
Result<Decimal> checked_difference(const Decimal& a, const Decimal& b, std::string_view what);

struct RawBalance {
    std::string asset;
    std::string free;
    std::string locked;
};

// One Balance per entry, same order, none dropped; amounts through
// parse_optional_decimal, the asset unchanged.
std::vector<Balance> balance_from_raw(const std::vector<RawBalance>& entries);

// (price text, quantity text)
using RawBookLevel = std::pair<std::string, std::string>;

Result<BookLevel> parse_book_level(const RawBookLevel& level);
// The first failing level fails the whole list.
Result<std::vector<BookLevel>> collect_book_levels(const std::vector<RawBookLevel>& levels);

// A JSON level ["price", "quantity", ...]: both strings (numbers are refused),
// further elements ignored.
Result<BookLevel> parse_checked_book_level(const nlohmann::json& level);
Result<std::vector<BookLevel>> collect_checked_book_levels(const nlohmann::json& levels);
Result<std::vector<BookLevel>> collect_checked_book_levels(const std::vector<nlohmann::json>& levels);

// A candle from a row of texts [time, open, high, low, close, volume, ...],
// the time an integer, the rest floats. Failures (Deserialization): "kline
// row too short" under six texts, "kline <time_name> not an integer: <why>",
// "kline field not a number: <why>", and the candle's own checks.
Result<Candle> candle_from_row(const std::vector<std::string>& row, std::string_view time_name);

// The first position of `market` (base and quote byte-equal); the rest are released.
std::optional<Position> take_position_for(std::vector<Position> positions, const Symbol& market);
// The reduce-only market order that flattens the first position of `market`
// (take_position_for): the opposite side, the position's whole quantity.
// NotFound "no open position for BASE/QUOTE" when there is none.
Result<OrderRequest> closing_order(std::vector<Position> positions, const Symbol& market);
// The order a venue accepted for `request` under `id`, before any fill: the
// request's market, side, type, quantity and price, status New.
Order accepted_order(const OrderRequest& request, std::string id, std::optional<std::string> client_order_id);

std::vector<Order> order_option_to_list(std::optional<Order> order);

// A derivatives subscription held by a connector: topic (venue market id) and
// the connector's own kind code.
struct SubscriptionEntry {
    std::string topic;
    std::uint8_t kind = 0;
    friend bool operator==(const SubscriptionEntry&, const SubscriptionEntry&) = default;
};
bool subscription_listed(const std::vector<SubscriptionEntry>& entries, std::string_view topic,
                         std::uint8_t kind);

}  // namespace olvane::kit
