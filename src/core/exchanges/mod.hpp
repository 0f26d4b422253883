// Helpers every venue connector shares: routing checks, the "unsupported"
// refusals, mapping of undecodable replies, decimal and book-level parsing,
// venue market ids, and the small list helpers. Stateless, no I/O, no logging;
// their texts reach Python callers unchanged.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/decimal.hpp"
#include "core/error.hpp"
#include "core/records.hpp"
#include "core/result.hpp"
#include "core/transport.hpp"

namespace olvane {

// "the spot market", "USD-margined (linear) futures", ...
std::string_view market_phrase(MarketKind market) noexcept;

// Nothing when `market` is one of `routed`; otherwise Venue "unsupported"
// naming the venue and the market. Call before anything is sent or connected.
Status ensure_market_routed(std::string_view venue, MarketKind market,
                            std::span<const MarketKind> routed);
inline Status ensure_market_routed(std::string_view venue, MarketKind market,
                                   std::initializer_list<MarketKind> routed) {
    return ensure_market_routed(venue, market, std::span<const MarketKind>(routed.begin(), routed.size()));
}

// Venue "unsupported": the order asked for `feature`, which this venue's order
// path cannot carry because `reason`.
ExchangeError unsupported_feature(std::string_view venue, std::string_view feature,
                                  std::string_view reason);

// For a reply whose body failed to decode (`error` is that failure): a
// non-Deserialization error passes unchanged; a non-2xx status becomes Venue
// with the status as code and the whole body as message; a 2xx keeps the
// Deserialization error and appends " (body: <at most 200 characters>)".
ExchangeError map_http_failure(const HttpResponse& response, ExchangeError error);

// The same over a decode outcome: a decoded value passes through.
template <class T>
Result<T> map_http_failure(Result<T> outcome, const HttpResponse& response) {
    if (outcome) return outcome;
    return map_http_failure(response, std::move(outcome).error());
}

// Venue number text, trimmed of (Unicode) white space; plain notation, or
// scientific when the text holds "e" or "E". Failure: Deserialization
// "invalid decimal <quoted input>: <reason>".
Result<Decimal> parse_decimal(std::string_view text);
// Where a field may be missing: empty, "null" or unreadable text reads as 0.
Decimal parse_optional_decimal(std::string_view text);

// Normalised plain text for request parameters: 1.500 -> "1.5", 0.000 -> "0".
std::string decimal_text(const Decimal& value);

// RFC 3986: A-Z a-z 0-9 - . _ ~ stay, every other byte becomes %XX (upper-case
// hex). Every caller text that enters a query goes through it, so that a value
// cannot add a parameter of its own.
std::string percent_encode(std::string_view text);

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

// "btc-usdt" or "ETH/BTC" split at the first "-" or "/"; InvalidSymbol with the
// whole id when there is none or it stands first or last.
Result<Symbol> split_venue_symbol(std::string_view id);

using VenueSymbolMap = std::unordered_map<std::string, Symbol>;
// A hit returns the stored Symbol; a miss the upper-cased id with an empty quote.
Symbol lookup_venue_symbol(const VenueSymbolMap& map, std::string_view id);

// A derivatives subscription held by a connector: topic (venue market id) and
// the connector's own kind code.
struct SubscriptionEntry {
    std::string topic;
    std::uint8_t kind = 0;
    friend bool operator==(const SubscriptionEntry&, const SubscriptionEntry&) = default;
};
bool subscription_listed(const std::vector<SubscriptionEntry>& entries, std::string_view topic,
                         std::uint8_t kind);

// The first position of `market` (base and quote byte-equal); the rest are released.
std::optional<Position> take_position_for(std::vector<Position> positions, const Symbol& market);

std::vector<Order> order_option_to_list(std::optional<Order> order);

}  // namespace olvane
