// Venue values as the core reads them: decimals from venue texts and back into
// request texts, book levels, balances and positions. Stateless; their texts
// reach Python callers unchanged.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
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
// "invalid decimal <quoted input>: <reason>". A text with a non-zero digit
// whose value rounds to zero at 28 fractional digits ("0.1e-400") fails too,
// with the reason "Invalid decimal: non-zero value rounds to zero": a venue
// figure never silently becomes zero.
Result<Decimal> parse_decimal(std::string_view text);
// Where a field may be missing: the empty text (after trimming) or exactly
// "null" reads as 0. Any other text is read by parse_decimal, and a text that
// does not read fails, naming the field: "<parse_decimal's text> in field
// `<field>`".
Result<Decimal> parse_optional_decimal(std::string_view text, std::string_view field);

// Quantities: amounts that cannot be negative (order and filled quantity,
// trade and book level size, ticker volume, a spot balance's free and
// locked). Every reader of such a field ends here; a negative value is
// Deserialization "negative quantity <value> in field `<field>`".
Result<Decimal> checked_quantity(const Decimal& value, std::string_view field);
// parse_decimal, then checked_quantity; a text that does not read fails as
// parse_decimal does, with " in field `<field>`" added.
Result<Decimal> parse_quantity(std::string_view text, std::string_view field);
// parse_optional_decimal, then checked_quantity.
Result<Decimal> parse_optional_quantity(std::string_view text, std::string_view field);
// `read` as it is, or its Deserialization failure with " in field `<field>`"
// added, for a venue reader that does not know the field's name.
Result<Decimal> in_field(Result<Decimal> read, std::string_view field);
// A quantity the client works out from two valid venue figures (a locked
// amount as the total less what is free): `a - b`, raised to zero when it
// comes out negative (the venue's figures are seconds apart, never a debt).
// Deserialization "<what> is out of range" when it leaves the decimal's range.
Result<Decimal> quantity_difference(const Decimal& a, const Decimal& b, std::string_view what);

// An order's price as a venue writes it: zero where the order has none (a
// market order's limit, a plain order's trigger), and no price is ever
// negative. None for zero, the price when positive, Deserialization
// "negative price <value> in field `<field>`" when negative.
Result<std::optional<Decimal>> price_or_none(const Decimal& value, std::string_view field);

// What no order can be, checked on every order a venue's order stream
// reports, once the reader has its figures (a quote-sized market order's
// quantity read as its base filled): a filled quantity beyond a quantity the
// order states (one above zero; zero where the push carries none).
// Deserialization "filled quantity <filled> beyond the order's quantity <quantity>".
Status checked_fill(const Order& order);
// A streamed order as its event: the order's error, or checked_fill's refusal.
Result<Event> order_event(Result<Order> order);

// Normalised plain text for request parameters: 1.500 -> "1.5", 0.000 -> "0".
std::string decimal_text(const Decimal& value);

// `a - b`, or Deserialization "<what> is out of range" when the result leaves
// the decimal's range: a venue figure is never reported wrapped.
Result<Decimal> checked_difference(const Decimal& a, const Decimal& b, std::string_view what);
// `a / b` (rounded half to even at the decimal's 28 digits), or
// Deserialization "<what> is out of range" when `b` is zero or the quotient
// leaves the decimal's range.
Result<Decimal> checked_quotient(const Decimal& a, const Decimal& b, std::string_view what);

struct RawBalance {
    std::string asset;
    std::string free;
    std::string locked;
};

// The venue's names of a balance entry's two amounts, for the error texts.
struct BalanceKeys {
    std::string_view free, locked;
};

// One Balance per entry, same order, none dropped; both amounts through
// parse_optional_quantity (an empty or "null" amount is zero; one that does
// not read or is negative fails the whole list, naming its key), the asset
// unchanged.
Result<std::vector<Balance>> balance_from_raw(const std::vector<RawBalance>& entries, BalanceKeys keys);

// One balance per asset, in ascending byte order of the asset: the entries
// of one asset (two venue codes named alike, or a venue's entry per kind of
// amount) summed, free with free and locked with locked. Deserialization
// "balance of <asset> is out of range" where a sum leaves the decimal's range.
Result<std::vector<Balance>> merge_by_asset(std::vector<Balance> balances);

// Each of `items` through `read` (giving a Result), in order; the first failure
// fails the whole list.
template <class Items, class Read>
auto collect_each(const Items& items, Read&& read)
    -> Result<std::vector<typename decltype(read(*std::begin(items)))::value_type>> {
    std::vector<typename decltype(read(*std::begin(items)))::value_type> out;
    out.reserve(std::size(items));
    for (const auto& item : items) {
        OLV_TRY(auto value, read(item));
        out.push_back(std::move(value));
    }
    return out;
}

// (price text, quantity text)
using RawBookLevel = std::pair<std::string, std::string>;

// Every book level reader checks the size as a quantity: a negative one is
// Deserialization "negative quantity <value> in a book level".
Result<BookLevel> parse_book_level(std::string_view price, std::string_view quantity);
Result<BookLevel> parse_book_level(const RawBookLevel& level);
// A level read by a venue's own reader: its size checked as parse_book_level checks it.
Result<BookLevel> checked_book_level(BookLevel level);
// The first failing level fails the whole list.
Result<std::vector<BookLevel>> collect_book_levels(const std::vector<RawBookLevel>& levels);
// A book snapshot of text levels (collect_book_levels, bids first), no symbol set.
Result<OrderBookSnapshot> text_book(std::uint64_t update_id, const std::vector<RawBookLevel>& bids,
                                    const std::vector<RawBookLevel>& asks, std::int64_t timestamp);

// A JSON level ["price", "quantity", ...]: both strings (numbers are refused),
// further elements ignored.
Result<BookLevel> parse_checked_book_level(const nlohmann::json& level);
Result<std::vector<BookLevel>> collect_checked_book_levels(const nlohmann::json& levels);
Result<std::vector<BookLevel>> collect_checked_book_levels(const std::vector<nlohmann::json>& levels);

// How a venue counts the times it sends. Every time the core holds is in
// milliseconds; a venue that sends seconds has them converted where they are read.
enum class TimeUnit : std::uint8_t { Milliseconds, Seconds };

// `value`, counted in `unit`, as milliseconds. Deserialization "<what> out
// of range: <value>" where the milliseconds leave the signed 64-bit range (a
// venue time is never reported wrapped).
Result<std::int64_t> time_in_ms(std::int64_t value, TimeUnit unit, std::string_view what);

// A candle from its figures, its timestamp as the venue counts it (`unit`),
// through Candle::create; a failed check is Deserialization with the check's
// text, a time out of range as time_in_ms says.
Result<Candle> make_candle(CandleFields fields, TimeUnit unit);

// A candle from a row of texts [time, open, high, low, close, volume, ...],
// the time an integer counted in `unit`, the rest floats. Failures
// (Deserialization): "kline row too short" under six texts, "kline
// <time_name> not an integer: <why>", "kline field not a number: <why>", and
// those of make_candle.
Result<Candle> candle_from_row(const std::vector<std::string>& row, std::string_view time_name,
                               TimeUnit unit = TimeUnit::Milliseconds);

// The same from its parts: the time, read already, and the texts of open,
// high, low, close and volume (one reading for a document's row and for a
// row read from the reply's bytes).
Result<Candle> candle_from_texts(std::int64_t time, std::span<const std::string_view, 5> figures,
                                 TimeUnit unit = TimeUnit::Milliseconds);

// Candles from rows the venue lists newest first (candle_from_row each, the
// first failing row failing all), oldest first.
Result<std::vector<Candle>> candles_newest_first(const std::vector<std::vector<std::string>>& rows,
                                                 std::string_view time_name);

// A ticker's texts as the venue names them.
struct TickerTexts {
    std::string_view last, bid, ask, volume;
    std::string_view volume_field;  // the volume's key, for its error text
};
// The prices through parse_decimal, the volume through parse_quantity.
Result<Ticker> ticker_from_texts(const Symbol& market, const TickerTexts& texts, std::int64_t timestamp = 0);

// A position's figures as the venue names them, each through parse_decimal.
struct PositionTexts {
    std::string_view entry_price, mark_price, leverage, unrealized_pnl;
};
Status read_position_figures(Position& position, const PositionTexts& texts);

// A position whose side the venue writes apart from its size: `size` (named
// `size_field` in errors) is then a quantity, a negative one malformed rather
// than a short. None when the size is zero; else `side`, `symbol` and the
// figures (read_position_figures).
Result<std::optional<Position>> sided_position(std::string_view size, std::string_view size_field, PositionSide side,
                                               Symbol symbol, const PositionTexts& figures);

// The first position of `market` (base and quote byte-equal); the rest are released.
std::optional<Position> take_position_for(std::vector<Position> positions, const Symbol& market);
// The reduce-only market order that flattens the first position of `market`
// (take_position_for): the opposite side, the position's whole quantity.
// NotFound "no open position for BASE/QUOTE" when there is none.
Result<OrderRequest> closing_order(std::vector<Position> positions, const Symbol& market);
// The order a venue accepted for `request` under `id`, before any fill: the
// request's market, side, type, quantity and price (and stop price for a
// stop kind), status New.
Order accepted_order(const OrderRequest& request, std::string id, std::optional<std::string> client_order_id);
// The order a venue accepted for an OCO list under `id`, reported as one
// stop-limit order: the request's market, side, quantity, limit price and
// stop trigger, status New.
Order accepted_oco(const OcoRequest& request, std::string id, std::optional<std::string> client_order_id);

// A spot market order that the venue sized in the quote currency: placed on
// the venue's site or by another program, as this client sends base sizes
// only. The base quantity it was to trade is not known, and its quote amount
// is no base quantity: the order reads as the base traded so far
// (`base_filled`), its quantity and its filled quantity alike, whether it is
// open or finished. Its status stays the venue's.
void read_quote_sized(Order& order, const Decimal& base_filled);

// An order the venue reports as open under one state, having none of its own
// for a part fill: partially filled once anything has traded, else new.
OrderStatus open_status(const Decimal& filled) noexcept;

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
