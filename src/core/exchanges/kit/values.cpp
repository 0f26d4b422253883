/*
 * Turns the texts and JSON of venue replies into decimals, balances, book levels, candles,
 * tickers, positions and orders. Amounts go through parse_decimal, and thin layers above it add
 * the field's name, read an absent text as zero or refuse a negative value. Candle figures are
 * read as doubles instead and end in make_candle. Bad input comes back as a Deserialization error,
 * and the loops over balances and candle rows give up the whole list at the first bad entry. The
 * functions share no state.
 */
#include "core/exchanges/kit/values.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/number_text.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

namespace olvane::kit {

namespace {

bool contains_exponent_mark(std::string_view s) noexcept { return s.find_first_of("eE") != std::string_view::npos; }

// Whether a text that read as zero held a non-zero digit before any exponent:
// a value too small for 28 fractional digits.
bool rounded_to_zero(std::string_view text) noexcept {
    // Digits of the exponent do not count: "0e5" is a true zero, while "0.001e-40" holds a
    // non-zero digit.
    return text.substr(0, text.find_first_of("eE")).find_first_of("123456789") != std::string_view::npos;
}

ExchangeError invalid_decimal(std::string_view text, std::string_view reason) {
    std::string message = "invalid decimal ";
    message += quoted(text);
    message += ": ";
    message += reason;
    return ExchangeError::deserialization(std::move(message));
}

// A non-zero text that read as zero.
ExchangeError vanishing(std::string_view text) {
    return invalid_decimal(text, "Invalid decimal: non-zero value rounds to zero");
}

// `error` (a Deserialization text) with the field it was read from.
ExchangeError field_error(ExchangeError error, std::string_view field) {
    // The message is extended and wrapped anew, so the result is a Deserialization error whatever
    // kind came in; in_field checks the kind first for that reason.
    std::string message = error.text();
    message += " in field `";
    message += field;
    message += '`';
    return ExchangeError::deserialization(std::move(message));
}

ExchangeError negative_quantity(const Decimal& value, std::string_view where) {
    std::string message = "negative quantity ";
    value.append_to(message);
    message += " in ";
    message += where;
    return ExchangeError::deserialization(std::move(message));
}

bool empty_or_null(std::string_view text) noexcept {
    const std::string_view trimmed = trim_white_space(text);
    // The word is matched in lower case only, after trimming, so " null " counts as absent and
    // "NULL" does not.
    return trimmed.empty() || trimmed == "null";
}

}  // namespace

Result<Decimal> parse_decimal(std::string_view text) {
    // A text that starts and ends with a digit or a point has no white space
    // around it to trim.
    const auto bare_end = [](char c) { return (c >= '0' && c <= '9') || c == '.'; };
    // A minus sign is accepted in front but not at the end. Other texts, such as "+1" or " 1",
    // take the trimming path, which gives the same result for a text without white space.
    const bool bare = !text.empty() && (bare_end(text.front()) || text.front() == '-') && bare_end(text.back());
    const std::string_view trimmed = bare ? text : trim_white_space(text);
    auto plain = Decimal::parse(trimmed);
    if (plain) {
        // Plain text rounds a non-zero value to zero only past 28 fractional
        // digits, so a short zero ("0", "0.00000000") needs no second look.
        if (plain.value().is_zero() && trimmed.size() > Decimal::kMaxScale + 1) [[unlikely]] {
            if (rounded_to_zero(trimmed)) return vanishing(text);
        }
        return plain.value();
    }
    std::string reason = std::move(plain).error().text;
    // The exponent form is tried only after the plain reading failed, so ordinary texts pay for
    // one parse. Its reason then replaces the plain one, as it fits such a text better.
    if (contains_exponent_mark(trimmed)) {
        auto scientific = Decimal::parse_scientific(trimmed);
        if (scientific) {
            // If "1e-40" reads as zero it is refused, because its 1 would be lost; "0e-40" is
            // returned as zero.
            if (scientific.value().is_zero() && rounded_to_zero(trimmed)) return vanishing(text);
            return scientific.value();
        }
        reason = std::move(scientific).error().text;
    }
    // The message quotes the text as received, white space included, not the trimmed view.
    return invalid_decimal(text, reason);
}

Result<Decimal> parse_optional_decimal(std::string_view text, std::string_view field) {
    // An absent value is zero here, not an error; where the difference matters, the caller must
    // use parse_decimal.
    if (empty_or_null(text)) return Decimal();
    Result<Decimal> parsed = parse_decimal(text);
    if (!parsed) return field_error(std::move(parsed).error(), field);
    return parsed;
}

Result<Decimal> in_field(Result<Decimal> read, std::string_view field) {
    // Errors of other kinds pass through unchanged, so a caller can still tell them apart by kind.
    if (!read && read.error().kind() == ExchangeError::Kind::Deserialization)
        return field_error(std::move(read).error(), field);
    return read;
}

Result<Decimal> checked_quantity(const Decimal& value, std::string_view field) {
    // Zero passes; only a value below zero is refused.
    if (!value.is_negative()) return value;
    std::string where = "field `";
    where += field;
    where += '`';
    return negative_quantity(value, where);
}

Result<Decimal> parse_quantity(std::string_view text, std::string_view field) {
    Result<Decimal> parsed = parse_decimal(text);
    // The field's name is added here because parse_decimal does not know it; checked_quantity
    // names the field itself.
    if (!parsed) return field_error(std::move(parsed).error(), field);
    return checked_quantity(parsed.value(), field);
}

Result<Decimal> parse_optional_quantity(std::string_view text, std::string_view field) {
    // An absent text has become zero by now, so it also passes the sign check.
    OLV_TRY(Decimal value, parse_optional_decimal(text, field));
    return checked_quantity(value, field);
}

Result<std::optional<Decimal>> price_or_none(const Decimal& value, std::string_view field) {
    // Three outcomes: 5 gives a price of 5, 0 gives no price, and -5 is an error that names the
    // field.
    if (value.is_positive()) return std::optional<Decimal>(value);
    if (!value.is_negative()) return std::optional<Decimal>();
    std::string message = "negative price ";
    value.append_to(message);
    message += " in field `";
    message += field;
    message += '`';
    return ExchangeError::deserialization(std::move(message));
}

Status checked_fill(const Order& order) {
    // The comparison is skipped when the quantity is not positive, so quantity 0 with 3 filled
    // passes. With quantity 2, a fill of 2 passes and a fill of 3 is refused.
    if (!order.quantity.is_positive() || order.filled_quantity <= order.quantity) return {};
    std::string message = "filled quantity ";
    order.filled_quantity.append_to(message);
    message += " beyond the order's quantity ";
    order.quantity.append_to(message);
    return ExchangeError::deserialization(std::move(message));
}

Result<Event> order_event(Result<Order> order) {
    if (!order) return std::move(order).error();
    // The fill is checked before the order becomes an event, so an overfilled order ends as an
    // error and not in the event list.
    OLV_CHECK(checked_fill(order.value()));
    return Event(std::move(order).value());
}

Result<Decimal> quantity_difference(const Decimal& a, const Decimal& b, std::string_view what) {
    OLV_TRY(Decimal difference, checked_difference(a, b, what));
    // A negative difference is cut to zero: 1 less 3 gives 0, not -2. An overflow is still an
    // error, from checked_difference.
    return difference.is_negative() ? Decimal() : difference;
}

std::string decimal_text(const Decimal& value) { return value.to_plain_string(); }

Result<Decimal> checked_difference(const Decimal& a, const Decimal& b, std::string_view what) {
    const auto difference = a.checked_sub(b);
    // An empty result means the difference cannot be held as a Decimal; `what` names the figure in
    // the error.
    if (!difference) return ExchangeError::deserialization(std::string(what) + " is out of range");
    return *difference;
}

Result<Decimal> checked_quotient(const Decimal& a, const Decimal& b, std::string_view what) {
    const auto quotient = a.checked_div(b);
    if (!quotient) return ExchangeError::deserialization(std::string(what) + " is out of range");
    return *quotient;
}

Result<std::vector<Balance>> balance_from_raw(const std::vector<RawBalance>& entries, BalanceKeys keys) {
    std::vector<Balance> out;
    out.reserve(entries.size());
    for (const RawBalance& e : entries) {
        // Amounts that are absent count as zero, but an unreadable or negative one fails the whole
        // list, so no partial set of balances is returned.
        OLV_TRY(Decimal free, parse_optional_quantity(e.free, keys.free));
        OLV_TRY(Decimal locked, parse_optional_quantity(e.locked, keys.locked));
        out.push_back(Balance{e.asset, free, locked});
    }
    return out;
}

Result<std::vector<Balance>> merge_by_asset(std::vector<Balance> balances) {
    // Sorting brings entries of one asset together, which the merge below depends on. The result
    // is therefore ordered by asset, not as it was received.
    std::stable_sort(balances.begin(), balances.end(),
                     [](const Balance& a, const Balance& b) { return a.asset < b.asset; });
    std::vector<Balance> out;
    out.reserve(balances.size());
    for (Balance& b : balances) {
        // Comparing with the last entry is enough, since equal assets are neighbours after the
        // sort.
        if (out.empty() || out.back().asset != b.asset) {
            out.push_back(std::move(b));
            continue;
        }
        Balance& held = out.back();
        // Both sums are made before either is stored. Entries of 1 free, 0 locked and 2 free, 1
        // locked merge into 3 free, 1 locked.
        const std::optional<Decimal> free = held.free.checked_add(b.free);
        const std::optional<Decimal> locked = held.locked.checked_add(b.locked);
        if (!free || !locked)
            return ExchangeError::deserialization("balance of " + quoted(b.asset) + " is out of range");
        held.free = *free;
        held.locked = *locked;
    }
    return out;
}

Result<BookLevel> checked_book_level(BookLevel level) {
    // A level of quantity zero passes, and the price's sign is not looked at.
    if (level.quantity.is_negative()) return negative_quantity(level.quantity, "a book level");
    return level;
}

Result<BookLevel> parse_book_level(std::string_view price, std::string_view quantity) {
    // The price is read first, so when both texts are bad the error is about the price.
    OLV_TRY(Decimal p, parse_decimal(price));
    OLV_TRY(Decimal q, parse_decimal(quantity));
    return checked_book_level(BookLevel{p, q});
}

Result<BookLevel> parse_book_level(const RawBookLevel& level) { return parse_book_level(level.first, level.second); }

Result<std::vector<BookLevel>> collect_book_levels(const std::vector<RawBookLevel>& levels) {
    return collect_each(levels, [](const RawBookLevel& level) { return parse_book_level(level); });
}

Result<OrderBookSnapshot> text_book(std::uint64_t update_id, const std::vector<RawBookLevel>& bids,
                                    const std::vector<RawBookLevel>& asks, std::int64_t timestamp) {
    // No market is passed in, so the book's symbol keeps its default until the caller sets it.
    OrderBookSnapshot book;
    book.last_update_id = update_id;
    OLV_TRY(book.bids, collect_book_levels(bids));
    OLV_TRY(book.asks, collect_book_levels(asks));
    book.timestamp = timestamp;
    return book;
}

Result<BookLevel> parse_checked_book_level(const nlohmann::json& level) {
    if (!level.is_array()) return ExchangeError::deserialization("depth level not an array");
    // The size is tested before the element is read, because indexing a const JSON array past its
    // end is undefined. A price written as a JSON number is refused; it must be text.
    if (level.empty() || !level[0].is_string()) return ExchangeError::deserialization("depth price missing");
    OLV_TRY(Decimal price, parse_decimal(level[0].get_ref<const std::string&>()));
    // Elements after the second are ignored, so venues may append further columns to a level.
    if (level.size() < 2 || !level[1].is_string()) return ExchangeError::deserialization("depth quantity missing");
    OLV_TRY(Decimal quantity, parse_decimal(level[1].get_ref<const std::string&>()));
    return checked_book_level(BookLevel{price, quantity});
}

Result<std::vector<BookLevel>> collect_checked_book_levels(const nlohmann::json& levels) {
    // Without this test a JSON null, which iterates as empty, would pass for a side without
    // levels.
    if (!levels.is_array()) return ExchangeError::deserialization("depth levels not an array");
    return collect_each(levels, parse_checked_book_level);
}

Result<std::vector<BookLevel>> collect_checked_book_levels(const std::vector<nlohmann::json>& levels) {
    return collect_each(levels, parse_checked_book_level);
}

Result<std::int64_t> time_in_ms(std::int64_t value, TimeUnit unit, std::string_view what) {
    if (unit == TimeUnit::Milliseconds) return value;
    // The largest count of seconds that can be multiplied without overflow is 9223372036854775.
    // The same bound serves below zero.
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1000;
    if (value > kLimit || value < -kLimit)
        return ExchangeError::deserialization(std::string(what) + " out of range: " + std::to_string(value));
    // For example, 1700000000 seconds become 1700000000000 milliseconds.
    return value * 1000;
}

Result<Candle> make_candle(CandleFields fields, TimeUnit unit) {
    // `fields` is the function's own copy, so converting its time in place does not touch the
    // caller's.
    OLV_TRY(fields.timestamp, time_in_ms(fields.timestamp, unit, "candle time"));
    // Candle::create may refuse the figures; its error is turned into a Deserialization error like
    // the others here.
    auto candle = Candle::create(fields);
    if (!candle) return ExchangeError::deserialization(candle.error().to_string());
    return std::move(candle).value();
}

Result<Candle> candle_from_row(const std::vector<std::string>& row, std::string_view time_name, TimeUnit unit) {
    // Columns 0 to 5 are read: time, open, high, low, close and volume. Later columns are ignored.
    if (row.size() < 6) return ExchangeError::deserialization("kline row too short");
    const Result<std::int64_t> time = parse_i64_text(row[0]);
    if (!time) {
        return ExchangeError::deserialization("kline " + std::string(time_name) +
                                              " not an integer: " + time.error().text());
    }
    // These are views into `row`, which outlives the call below, so no text is copied.
    const std::array<std::string_view, 5> figures{row[1], row[2], row[3], row[4], row[5]};
    return candle_from_texts(time.value(), figures, unit);
}

Result<Candle> candle_from_texts(std::int64_t time, std::span<const std::string_view, 5> figures, TimeUnit unit) {
    double fields[5] = {};
    for (std::size_t i = 0; i < 5; ++i) {
        const Result<double> value = parse_f64_text(figures[i]);
        if (!value) return ExchangeError::deserialization("kline field not a number: " + value.error().text());
        fields[i] = value.value();
    }
    // The order of the figures is fixed here: every caller must pass open, high, low, close and
    // volume in that order.
    return make_candle({.open = fields[0],
                        .high = fields[1],
                        .low = fields[2],
                        .close = fields[3],
                        .volume = fields[4],
                        .timestamp = time},
                       unit);
}

Result<std::vector<Candle>> candles_newest_first(const std::vector<std::vector<std::string>>& rows,
                                                 std::string_view time_name) {
    std::vector<Candle> candles;
    candles.reserve(rows.size());
    for (const auto& row : rows) {
        // One unreadable row fails the whole list, so a gap in the candles cannot go unnoticed.
        OLV_TRY(Candle candle, candle_from_row(row, time_name));
        candles.push_back(candle);
    }
    // Rows arrive newest first, and the result runs from oldest to newest. The order is taken on
    // trust from the caller: the times are not compared.
    std::reverse(candles.begin(), candles.end());
    return candles;
}

Result<Ticker> ticker_from_texts(const Symbol& market, const TickerTexts& texts, std::int64_t timestamp) {
    Ticker t;
    t.symbol = market;
    OLV_TRY(t.last, parse_decimal(texts.last));
    OLV_TRY(t.bid, parse_decimal(texts.bid));
    OLV_TRY(t.ask, parse_decimal(texts.ask));
    // Volume alone is checked for a negative value, and its error names the field; the prices
    // above are parsed without either.
    OLV_TRY(t.volume, parse_quantity(texts.volume, texts.volume_field));
    t.timestamp = timestamp;
    return t;
}

Status read_position_figures(Position& position, const PositionTexts& texts) {
    // On an error the figures read so far stay written in `position`, so the caller must discard
    // it, as sided_position does.
    OLV_TRY(position.entry_price, parse_decimal(texts.entry_price));
    OLV_TRY(position.mark_price, parse_decimal(texts.mark_price));
    OLV_TRY(position.leverage, parse_decimal(texts.leverage));
    OLV_TRY(position.unrealized_pnl, parse_decimal(texts.unrealized_pnl));
    return {};
}

Result<std::optional<Position>> sided_position(std::string_view size, std::string_view size_field, PositionSide side,
                                               Symbol symbol, const PositionTexts& figures) {
    // The size must not be negative, since direction comes from `side` and not from a sign.
    OLV_TRY(Decimal quantity, parse_quantity(size, size_field));
    // A zero size means no position. This returns before the other figures are read, so unreadable
    // figures beside a zero size do no harm.
    if (quantity.is_zero()) return std::optional<Position>();
    Position p;
    p.quantity = quantity;
    p.side = side;
    p.symbol = std::move(symbol);
    OLV_CHECK(read_position_figures(p, figures));
    return std::optional<Position>(std::move(p));
}

std::optional<Position> take_position_for(std::vector<Position> positions, const Symbol& market) {
    for (Position& p : positions) {
        // The first match wins. It may be moved out because the list was taken by value and ends
        // with this call.
        if (p.symbol.base == market.base && p.symbol.quote == market.quote) return std::move(p);
    }
    return std::nullopt;
}

namespace {

Order accepted(Symbol market, Side side, OrderType type, const Decimal& quantity, std::optional<Decimal> price,
               std::optional<Decimal> stop_price, std::string id, std::optional<std::string> client_order_id) {
    Order o;
    o.id = std::move(id);
    o.client_order_id = std::move(client_order_id);
    o.symbol = std::move(market);
    o.side = side;
    o.order_type = type;
    // A new order starts as New, and its filled quantity is left at the default; no fill is read
    // from the venue's answer here.
    o.status = OrderStatus::New;
    o.quantity = quantity;
    o.price = std::move(price);
    o.stop_price = std::move(stop_price);
    return o;
}

}  // namespace

Order accepted_order(const OrderRequest& request, std::string id, std::optional<std::string> client_order_id) {
    // A plain order's request carries no stop price, whatever the caller set.
    std::optional<Decimal> stop = is_stop(request.type) ? request.stop_price : std::nullopt;
    return accepted(request.market, request.side, request.type, request.quantity, request.price, std::move(stop),
                    std::move(id), std::move(client_order_id));
}

Order accepted_oco(const OcoRequest& request, std::string id, std::optional<std::string> client_order_id) {
    // The pair is reported as one StopLimit order that carries both the price and the stop price
    // of the request.
    return accepted(request.symbol, request.side, OrderType::StopLimit, request.quantity, request.price,
                    request.stop_price, std::move(id), std::move(client_order_id));
}

void read_quote_sized(Order& order, const Decimal& base_filled) {
    // The filled amount serves as the quantity too, so 0.5 filled gives 0.5 of 0.5. The order then
    // passes checked_fill, which refuses a fill beyond the quantity.
    order.quantity = base_filled;
    order.filled_quantity = base_filled;
}

OrderStatus open_status(const Decimal& filled) noexcept {
    // Filled is never the answer, so this suits orders already known to be open.
    return filled.is_positive() ? OrderStatus::PartiallyFilled : OrderStatus::New;
}

Result<OrderRequest> closing_order(std::vector<Position> positions, const Symbol& market) {
    std::optional<Position> position = take_position_for(std::move(positions), market);
    if (!position) return ExchangeError::not_found("no open position for " + market.to_string());
    OrderRequest close;
    close.market = market;
    // Closing takes the opposite side: a long position is sold, and anything else is bought back.
    close.side = position->side == PositionSide::Long ? Side::Sell : Side::Buy;
    close.type = OrderType::Market;
    close.quantity = position->quantity;
    // Reduce-only keeps the order from opening a position the other way if the held one has shrunk
    // since it was read.
    close.reduce_only = true;
    return close;
}

std::vector<Order> order_option_to_list(std::optional<Order> order) {
    std::vector<Order> out;
    // No order gives an empty list, not an error.
    if (order) out.push_back(std::move(*order));
    return out;
}

bool subscription_listed(const std::vector<SubscriptionEntry>& entries, std::string_view topic, std::uint8_t kind) {
    // Both must match: the same topic under another kind is a different subscription.
    return std::any_of(entries.begin(), entries.end(),
                       [&](const SubscriptionEntry& e) { return e.kind == kind && e.topic == topic; });
}

}  // namespace olvane::kit
