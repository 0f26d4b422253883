/*
 * Turns the text of one stream frame into events for the public channels and the account's
 * channels. decode_frame_into first tries a direct scan of the bytes, which takes spot trades and
 * spot book updates alone; whatever the scan declines is parsed as a whole document and sent to a
 * decoder by its channel name. Both paths must give the same event for the same frame, so a change
 * to how a spot trade or book member is read has to be made in both. Frames that are not updates,
 * or name an unknown channel, yield no events and no error.
 */
#include "core/exchanges/gate/stream_decode.hpp"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/gate/internal.hpp"
#include "core/exchanges/gate/records.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/json_scan.hpp"
#include "core/exchanges/kit/streams.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/text.hpp"

namespace olvane::gate {

namespace {

using nlohmann::json;
using kit::member;
using Events = std::vector<Event>;

// Kept unsigned so that it compares with unsigned times without a sign conversion; whole_millis
// also adds one to it, which a signed value could not hold.
constexpr auto kI64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// One null that lives as long as the program, so that a missing member can be bound to a reference
// without dangling.
const json& null_json() {
    static const json kNull;
    return kNull;
}

// ---- field readers (a key that is absent counts as any other value) ----

// A text member that may be missing: absent or not a text reads as zero; a
// text as parse_optional_decimal reads it.
Result<Decimal> optional_text_decimal(const json& object, std::string_view key) {
    return kit::parse_optional_decimal(kit::str_or_empty(object, key), key);
}

Result<Decimal> optional_text_quantity(const json& object, std::string_view key) {
    return kit::parse_optional_quantity(kit::str_or_empty(object, key), key);
}

// A non-negative integer, or a text of digits; 0 otherwise.
std::uint64_t unsigned_field(const json& object, std::string_view key) {
    const json* v = member(object, key);
    if (v == nullptr) return 0;
    if (v->is_string()) return digits_value(v->get_ref<const std::string&>());
    return kit::as_u64(*v).value_or(0);
}

// Unlike time_field this has no reading of its own for texts or floats: whatever as_i64 does not
// take becomes 0.
std::int64_t signed_field(const json& object, std::string_view key) {
    const json* v = member(object, key);
    return v != nullptr ? kit::as_i64(*v).value_or(0) : 0;
}

// Milliseconds: an integer, a float or a text with a fraction, to the whole
// millisecond; 0 when there is none.
std::int64_t time_field(const json& object, std::string_view key) {
    const json* v = member(object, key);
    if (v == nullptr) return 0;
    if (v->is_string()) return whole_millis(v->get_ref<const std::string&>());
    if (const auto i = kit::as_i64(*v)) return *i;
    if (v->is_number_float()) {
        // Truncation goes towards zero, as whole_millis does with a text: 1606292218213.4578 gives
        // 1606292218213 and -1.5 gives -1. The range test must come before the cast, which is
        // undefined for a double outside the range; a NaN fails both comparisons and ends as 0.
        const double d = std::trunc(v->get<double>());
        // Both bounds are exact doubles; the upper one is just beyond range.
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) return static_cast<std::int64_t>(d);
    }
    return 0;
}

// A text or a number; none when absent or unreadable (prices).
std::optional<Decimal> decimal_or_none(const json& object, std::string_view key) {
    const json* v = member(object, key);
    if (v == nullptr || !(v->is_string() || v->is_number())) return std::nullopt;
    Result<Decimal> d = kit::as_decimal(*v);
    if (!d) return std::nullopt;
    return d.value();
}

// A price: none where decimal_or_none gives none or it is zero; a negative one fails.
Result<std::optional<Decimal>> price_member(const json& object, std::string_view key) {
    // An unreadable price counts as no price here, not as a failure. In futures_order_row that
    // decides the order type as well, since an order without a price is taken for a market order.
    const std::optional<Decimal> d = decimal_or_none(object, key);
    if (!d) return std::optional<Decimal>();
    return kit::price_or_none(*d, key);
}


// Takes a text only: a price sent as a bare number gives none, where decimal_or_none would read
// it.
std::optional<Decimal> text_decimal(const json& object, std::string_view key) {
    const json* v = member(object, key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    Result<Decimal> d = kit::parse_decimal(v->get_ref<const std::string&>());
    if (!d) return std::nullopt;
    return d.value();
}

// Hands back a pointer into the caller's document, not a copy of the rows, so it is valid only as
// long as that document is.
Result<const json*> rows_of(const json& result, std::string_view channel) {
    if (!result.is_array()) return ExchangeError::deserialization(std::string(channel) + " result not an array");
    return &result;
}

// ---- public channels ----

// {"time":1606292218,"channel":"spot.trades","event":"update","result":{"id":309143071,
//  "create_time":1606292218,"create_time_ms":"1606292218213.4578","side":"sell",
//  "currency_pair":"GT_USDT","amount":"16.47","price":"0.4705","range":"2390902-2390902"}}
Result<Events> spot_trade(const json& r, const kit::VenueSymbolMap& symbols) {
    // Symbol, price, amount and side must all read, or the trade fails with the first that does
    // not. The time is the exception: a missing or unreadable one becomes 0.
    TradePrint t;
    OLV_TRY(t.symbol, kit::venue_symbol_field(r, "currency_pair", symbols));
    OLV_TRY(t.price, kit::string_decimal_field(r, "price"));
    OLV_TRY(t.quantity, kit::string_quantity_field(r, "amount"));
    OLV_TRY(std::string_view side, kit::str_field(r, "side"));
    OLV_TRY(t.aggressor, gate::kSides.read(side));
    // The text "1606292218213.4578" becomes 1606292218213; the fraction of a millisecond is
    // dropped.
    t.timestamp = time_field(r, "create_time_ms");
    return Events{Event(std::move(t))};
}

// {"time":1606294781,"channel":"spot.tickers","event":"update","result":{"currency_pair":"BTC_USDT",
//  "last":"19106.55","lowest_ask":"19108.71","highest_bid":"19106.55","base_volume":"7581.9"}}
Result<Events> spot_ticker(const json& r, const kit::VenueSymbolMap& symbols) {
    // Only the symbol and the last price are required. A missing bid, ask or volume reads as zero,
    // and the timestamp keeps its default because none is read here.
    Ticker t;
    OLV_TRY(t.symbol, kit::venue_symbol_field(r, "currency_pair", symbols));
    OLV_TRY(t.last, kit::string_decimal_field(r, "last"));
    OLV_TRY(t.bid, optional_text_decimal(r, "highest_bid"));
    OLV_TRY(t.ask, optional_text_decimal(r, "lowest_ask"));
    OLV_TRY(t.volume, optional_text_quantity(r, "base_volume"));
    return Events{Event(std::move(t))};
}

// {"time":1606294781,"channel":"spot.order_book_update","event":"update","result":{"t":1606294781123,
//  "e":"depthUpdate","E":1606294781,"s":"BTC_USDT","U":48776301,"u":48776306,
//  "b":[["19137.74","0.0001"],["19088.37","0"]],"a":[["19137.75","0.6135"]]}}
Result<Events> spot_book(const json& r, const kit::VenueSymbolMap& symbols) {
    BookDelta d;
    // A missing or unreadable id becomes 0 and does not fail the update, so a consumer that checks
    // ids for gaps sees 0 and no error.
    d.first_update_id = unsigned_field(r, "U");
    d.final_update_id = unsigned_field(r, "u");
    d.symbol = kit::lookup_venue_symbol(symbols, kit::str_or_empty(r, "s"));
    OLV_TRY(d.bids, kit::book_levels_field(r, "b"));
    OLV_TRY(d.asks, kit::book_levels_field(r, "a"));
    const std::uint64_t t = unsigned_field(r, "t");
    // A value above the signed range would turn negative in the cast, so it is reported as no time
    // instead.
    d.timestamp = t > kI64Max ? 0 : static_cast<std::int64_t>(t);
    return Events{Event(std::move(d))};
}

// A size in contracts: a text, or an integer that a position can hold.
Result<Decimal> size_value(const json& v) {
    if (v.is_string()) return kit::parse_decimal(v.get_ref<const std::string&>());
    if (const auto i = kit::as_i64(v)) {
        // contracts_of gives the size without its sign, which is put back afterwards: -108 is
        // checked as 108 and returned as -108. Callers take the side of a trade from that sign.
        OLV_TRY(Decimal magnitude, contracts_of(*i, "futures size"));
        return *i < 0 ? -magnitude : magnitude;
    }
    return ExchangeError::deserialization("futures size is not a text or an integer");
}

// Futures levels are objects with "p" and "s", where spot levels are pairs of texts, hence a
// reader of their own. A size of 0, as in the sample below, gets no special treatment here and
// goes through checked_book_level like any other.
Result<BookLevel> futures_level(const json& level) {
    BookLevel out;
    OLV_TRY(out.price, kit::string_decimal_field(level, "p"));
    const json* s = member(level, "s");
    if (s == nullptr) return ExchangeError::deserialization("futures book level has no size");
    OLV_TRY(out.quantity, size_value(*s));
    return kit::checked_book_level(out);
}

// One side of a futures delta; a level that does not read fails the whole
// delta, so that no book is ever updated with part of one.
Result<std::vector<BookLevel>> futures_levels(const json& r, std::string_view key) {
    std::vector<BookLevel> out;
    const json* levels = member(r, key);
    // A side that is absent or not a list means no changes on that side and gives an empty list;
    // only a level inside a list can fail the delta.
    if (levels == nullptr || !levels->is_array()) return out;
    out.reserve(levels->size());
    for (const json& level : *levels) {
        OLV_TRY(BookLevel l, futures_level(level));
        out.push_back(std::move(l));
    }
    return out;
}

// {"time":1615366381,"channel":"futures.order_book_update","event":"update","result":{"t":1615366381417,
//  "s":"BTC_USD","U":2517661101,"u":2517661113,"b":[{"p":"54672.1","s":0},{"p":"54664.5","s":58794}],
//  "a":[{"p":"54743.6","s":0}]}}
Result<Events> futures_book(const json& r, const kit::VenueSymbolMap& symbols) {
    const json* s = member(r, "s");
    // Without a contract there is no book to update, so the frame yields nothing and is not
    // reported as an error.
    if (s == nullptr || !s->is_string()) return Events{};
    BookDelta d;
    d.symbol = kit::lookup_venue_symbol(symbols, s->get_ref<const std::string&>());
    // A missing id is handed on as the shared null, which has no integer in it, and so ends as 0.
    d.first_update_id = kit::as_u64(member(r, "U") != nullptr ? *member(r, "U") : null_json()).value_or(0);
    d.final_update_id = kit::as_u64(member(r, "u") != nullptr ? *member(r, "u") : null_json()).value_or(0);
    OLV_TRY(d.bids, futures_levels(r, "b"));
    OLV_TRY(d.asks, futures_levels(r, "a"));
    d.timestamp = signed_field(r, "t");
    return Events{Event(std::move(d))};
}

// An error returned from here does not reach the stream's caller: futures_trades drops the row and
// goes on with the next.
Result<TradePrint> futures_trade(const json& row, const kit::VenueSymbolMap& symbols) {
    const json* size = member(row, "size");
    if (size == nullptr) return ExchangeError::deserialization("futures trade has no size");
    OLV_TRY(Decimal signed_size, size_value(*size));
    const json* contract = member(row, "contract");
    if (contract == nullptr || !contract->is_string()) return ExchangeError::deserialization("no contract");
    TradePrint t;
    t.symbol = kit::lookup_venue_symbol(symbols, contract->get_ref<const std::string&>());
    OLV_TRY(t.price, kit::string_decimal_field(row, "price"));
    // The venue gives no side for a futures trade; the sign of the size carries it. A size of -108
    // becomes a quantity of 108 with Sell as the aggressor, and a size of zero falls to Buy.
    t.quantity = signed_size.abs();
    t.aggressor = signed_size.is_negative() ? Side::Sell : Side::Buy;
    t.timestamp = time_field(row, "create_time_ms");
    return t;
}

// {"channel":"futures.trades","event":"update","time":1541503698,"result":[{"size":-108,
//  "id":27753479,"create_time":1545136464,"create_time_ms":1545136464123,"price":"96.4",
//  "contract":"BTC_USD"}]}
Events futures_trades(const json& result, const kit::VenueSymbolMap& symbols) {
    Events out;
    // A result that is no list gives no events, unlike the account channels, where rows_of makes
    // it an error.
    if (!result.is_array()) return out;
    for (const json& row : result) {
        // A row that does not read is left out; the others stand.
        if (Result<TradePrint> t = futures_trade(row, symbols)) out.emplace_back(std::move(t).value());
    }
    return out;
}

// {"time":1541659086,"channel":"futures.tickers","event":"update","result":[{"contract":"BTC_USD",
//  "last":"118.4","volume_24h_base":"26","mark_price":"118.35","funding_rate":"-0.000114"}]}
// A row without a contract or a readable last price is left out; a volume
// that is there must read as a quantity.
Result<Events> futures_tickers(const json& result, const kit::VenueSymbolMap& symbols) {
    Events out;
    if (!result.is_array()) return out;
    for (const json& row : result) {
        const json* contract = member(row, "contract");
        if (contract == nullptr || !contract->is_string()) continue;
        const std::optional<Decimal> last = text_decimal(row, "last");
        if (!last) continue;
        Ticker t;
        t.symbol = kit::lookup_venue_symbol(symbols, contract->get_ref<const std::string&>());
        t.timestamp = signed_field(row, "t");
        t.last = *last;
        // A volume that fails to read leaves the whole function, so the tickers already gathered
        // from earlier rows of the frame are lost with it. A missing volume is zero and does not
        // fail.
        OLV_TRY(t.volume, optional_text_quantity(row, "volume_24h_base"));
        out.emplace_back(std::move(t));
    }
    return out;
}

// ---- the account's channels ----

// The order stream reports no status: what happened ("event") and, once
// finished, how ("finish_as") stand for it.
std::string stream_status(const RawOrder& raw) {
    // This test has to come first: a filled order also carries the event "finish" and would
    // otherwise read as cancelled. An event "put" with finish_as "open" passes both tests and
    // stays open.
    if (raw.finish_as == "filled") return "closed";
    if (raw.event == "finish") return "cancelled";
    return "open";
}

// {"time":1694655225,"channel":"spot.orders","event":"update","result":[{"id":"399123456",
//  "text":"t-abc","currency_pair":"BTC_USDT","type":"limit","side":"sell","amount":"0.0001",
//  "price":"26253.3","left":"0.0001","avg_deal_price":"0","event":"put","finish_as":"open"}]}
Result<Order> spot_order_row(const json& row) {
    OLV_TRY(std::string_view pair, kit::str_field(row, "currency_pair"));
    OLV_TRY(RawOrder raw, read_stream_order(row));
    // A status the row does carry wins; the derived one only fills the gap. It must be set before
    // order_from_raw, which gets nothing but the raw record and the symbol.
    if (member(row, "status") == nullptr) raw.status = stream_status(raw);
    // The account's rows are decoded without the symbol map of the public channels, so the symbol
    // is made from the pair's own text.
    return order_from_raw(raw, symbol_from_pair(pair));
}

// {"time":1628736848,"channel":"futures.orders","event":"update","result":[{"contract":"BTC_USDT",
//  "id":4872460,"size":1,"left":0,"price":40000.4,"fill_price":40000.4,"status":"finished",
//  "finish_as":"filled","text":"t-abc","tif":"gtc"}]}
Result<Order> futures_order_row(const json& row) {
    // The size has to be an integer here, unlike in the public channels, because both the quantity
    // and the side are taken from it. A missing size and one of another type give the same error.
    const json* size_member = member(row, "size");
    const std::optional<std::int64_t> size = size_member != nullptr ? kit::as_i64(*size_member) : std::nullopt;
    if (!size) return ExchangeError::deserialization("futures order has no size");
    OLV_TRY(Decimal quantity, contracts_of(*size, "futures order size"));
    // "left" has the sign of "size"; absent, it is zero.
    OLV_TRY(Decimal left_signed, kit::optional_decimal_field(row, "left"));
    const Decimal left = left_signed.abs();
    Order o;
    // A price of zero comes back as none, and that is what makes the order a market order further
    // down.
    OLV_TRY(o.price, price_member(row, "price"));
    const std::string_view text = kit::str_or_empty(row, "text");
    // Only a text starting with "t-" is kept as the client order id, and it is kept with the
    // prefix. Any other text, such as "web", leaves the client id unset.
    if (text.size() >= 2 && text.substr(0, 2) == "t-") o.client_order_id = std::string(text);
    std::optional<std::string> id = id_text(row, "id");
    if (!id) return ExchangeError::deserialization("futures order has no id");
    o.id = std::move(*id);
    OLV_TRY(std::string_view contract, kit::str_field(row, "contract"));
    o.symbol = symbol_from_pair(contract);
    const std::string_view status = kit::str_or_empty(row, "status");
    const std::string_view finish_as = kit::str_or_empty(row, "finish_as");
    OLV_TRY(o.average_price, price_member(row, "fill_price"));
    o.side = *size < 0 ? Side::Sell : Side::Buy;
    o.order_type = o.price ? OrderType::Limit : OrderType::Market;
    o.quantity = quantity;
    // Both figures are without sign by now. A size of -10 with -4 left gives quantity 10 and left
    // 4, hence 6 filled on the sell side.
    OLV_TRY(o.filled_quantity, kit::quantity_difference(quantity, left, "filled size of the order"));
    // Finished in any other way than "filled" counts as canceled, even when part of the order was
    // filled; filled_quantity still tells how much. An unfinished order gets its status from the
    // filled quantity alone.
    if (status == "finished") {
        o.status = finish_as == "filled" ? OrderStatus::Filled : OrderStatus::Canceled;
    } else {
        o.status = kit::open_status(o.filled_quantity);
    }
    return o;
}

// A count or id that is there once something happened: a non-zero integer,
// or a text other than "" and "0".
bool nonzero(const json& object, std::string_view key) {
    const json* v = member(object, key);
    if (v == nullptr) return false;
    // The same member may come as a number or as a text, so "0" has to count as zero just as 0
    // does.
    if (v->is_string()) {
        const std::string& text = v->get_ref<const std::string&>();
        return !text.empty() && text != "0";
    }
    // The type test is needed before the comparison: a null or a boolean compares as unequal to 0
    // and would pass for an id.
    return v->is_number() && *v != 0;
}

// {"time":1691847986,"channel":"spot.priceorders","event":"update","result":{"market":"BTC_USDT",
//  "uid":"13679450","id":"247480109","reason":"","err_msg":"","fired_order_id":0,"trigger_price":"30000",
//  "trigger_rule":"<=","price":"29900","amount":"0.5","order_type":"limit","side":"buy",
//  "ctime":"1691517983131","ftime":"-62135596800000"}}
// The update names no status: a finish time (zero time until then) and the
// order it fired tell how it stands.
Result<Order> spot_price_order_row(const json& row) {
    OLV_TRY(std::string_view pair, kit::str_field(row, "market"));
    std::optional<std::string> id = id_text(row, "id");
    if (!id) return ExchangeError::deserialization("price-triggered order has no id");
    Order o;
    o.id = std::move(*id);
    o.symbol = symbol_from_pair(pair);
    OLV_TRY(std::string_view side, kit::str_field(row, "side"));
    OLV_TRY(o.side, gate::kSides.read(side));
    // Only the word "market" makes a stop-market order; a missing or unknown type is taken as a
    // stop-limit.
    o.order_type = kit::str_or_empty(row, "order_type") == "market" ? OrderType::StopMarket : OrderType::StopLimit;
    OLV_TRY(o.quantity, kit::string_quantity_field(row, "amount"));
    OLV_TRY(o.price, price_member(row, "price"));
    // An absent trigger price reads as zero, and price_or_none then turns the zero into no stop
    // price, so the order is kept without one.
    OLV_TRY(Decimal trigger, kit::optional_decimal_field(row, "trigger_price"));
    OLV_TRY(o.stop_price, kit::price_or_none(trigger, "trigger_price"));
    // The order of these tests matters. A status in the row decides first, then a fired order,
    // then the finish time, so an update with both a fired order and a finish time is Filled, not
    // Canceled.
    if (const json* status = member(row, "status"); status != nullptr && status->is_string()) {
        OLV_TRY(o.status, price_order_status(status->get_ref<const std::string&>()));
    } else if (nonzero(row, "fired_order_id")) {
        o.status = OrderStatus::Filled;
    } else if (time_field(row, "ftime") > 0) {
        // Reached only with a finish time above zero. The zero time "-62135596800000" reads as a
        // negative number, so such an order falls through to New; a test for anything but 0 would
        // call it finished. The error text then separates a rejected order from a canceled one.
        o.status = kit::str_or_empty(row, "err_msg").empty() ? OrderStatus::Canceled : OrderStatus::Rejected;
    } else {
        o.status = OrderStatus::New;
    }
    return o;
}

// {"time":1596798126,"channel":"futures.autoorders","event":"update","result":[{"user":123456,
//  "trigger":{"strategy_type":0,"price_type":0,"price":"10000","rule":2,"expiration":86400},
//  "initial":{"contract":"BTC_USDT","size":-10,"price":"10000","tif":"gtc","text":"web","iceberg":0,
//  "is_close":false,"is_reduce_only":false,"auto_size":""},"id":9256,"trade_id":0,"status":"open",
//  "reason":"","create_time":1596798126,"name":"price_autoorders","order_type":""}]}
Result<Order> futures_price_order_row(const json& row) {
    // The contract sits inside "initial", not at the top of the row, so the symbol can be made
    // only after the record has been read.
    OLV_TRY(RawFuturesPriceOrder raw, read_futures_price_order(row));
    return futures_price_order_from_raw(raw, symbol_from_pair(raw.initial.contract));
}

// {"time":1605248616,"channel":"spot.balances","event":"update","result":[{"timestamp":"1605248616",
//  "user":"1000001","currency":"USDT","change":"100","total":"1032951.3","available":"1022943.3"}]}
Result<Balance> spot_balance_row(const json& row) {
    OLV_TRY(Decimal total, optional_text_quantity(row, "total"));
    OLV_TRY(Decimal available, optional_text_quantity(row, "available"));
    OLV_TRY(std::string_view currency, kit::str_field(row, "currency"));
    // The venue sends no locked amount, so it is worked out as total less available: 1032951.3 -
    // 1022943.3 leaves 10008 locked. A missing total or available goes into the difference as
    // zero.
    OLV_TRY(Decimal locked, kit::quantity_difference(total, available, "locked amount of " + std::string(currency)));
    return Balance{std::string(currency), available, locked};
}

// {"channel":"futures.balances","event":"update","time":1541505434,"result":[{"balance":9.998739899488,
//  "change":-0.000002074115,"text":"BTC_USD:3914424","time":1547199246,"type":"fee","user":"211xxx",
//  "currency":"USDT"}]}
Result<Balance> futures_balance_row(const json& row) {
    OLV_TRY(std::string_view currency, kit::str_field(row, "currency"));
    OLV_TRY(Decimal balance, kit::optional_decimal_field(row, "balance"));
    // The row has a single balance figure, which is reported in full as available, with locked at
    // zero.
    return Balance{std::string(currency), balance, Decimal()};
}

// All rows or none: if the second of three rows fails, the first one's event is dropped with the
// error. This is stricter than futures_trades, since a silently missing order update would leave
// the account's state wrong.
template <class Reader>
Result<Events> order_rows(const json& result, std::string_view channel, Reader read) {
    OLV_TRY(const json* rows, rows_of(result, channel));
    Events out;
    out.reserve(rows->size());
    for (const json& row : *rows) {
        OLV_TRY(Event e, kit::order_event(read(row)));
        out.push_back(std::move(e));
    }
    return out;
}

// Gathers the rows into a single BalanceUpdate, where order_rows makes an event for each row. An
// empty list still gives one event, with no balances in it.
template <class Reader>
Result<Events> balance_rows(const json& result, std::string_view channel, Reader read) {
    OLV_TRY(const json* rows, rows_of(result, channel));
    BalanceUpdate update;
    update.balances.reserve(rows->size());
    for (const json& row : *rows) {
        OLV_TRY(Balance b, read(row));
        update.balances.push_back(std::move(b));
    }
    return Events{Event(std::move(update))};
}

// ---- the hot frames, read by a direct scan of the frame's bytes ----
//
// Only spot trades and spot book updates, and only as the document reader
// would read them: the scanner declines what it is not sure of, a member
// given twice, and a member read as another type than it has.
namespace hot {

// The values are positions in kTopKeys, so the two lists must keep the same order.
enum Top : int { kChannel, kEvent, kResult };
constexpr kit::KeyTable<3> kTopKeys{{"channel", "event", "result"}};

// The same pairing holds with kKeys: keyed_members reports a position, which is cast to Key. The
// values also serve as bit numbers in Fields::odd, so they must stay below the width of an
// unsigned.
enum Key : int { kPair, kPrice, kAmount, kSide, kTime, kFirst, kFinal, kSymbol, kBids, kAsks, kBookTime };
constexpr kit::KeyTable<11> kKeys{{"currency_pair", "price", "amount", "side", "create_time_ms", "U", "u", "s", "b",
                                   "a", "t"}};

// What the scan has read of a result, before it is known whether the channel wants it. The channel
// may come after the result in a frame, so members of trades and of books share one struct. The
// texts are views and own nothing, so they must be used before the frame's text goes away.
struct Fields {
    // Tells a member that was missing from one that was there and read as zero or empty.
    kit::SeenKeys seen;
    unsigned odd = 0;  // members of another type than the decoder reads them as
    std::string_view pair, side, symbol;
    kit::FigureText price, amount;
    std::int64_t time = 0;
    std::uint64_t first = 0, final_id = 0, book_time = 0;
    std::vector<BookLevel> bids, asks;

    // True when none of the given members was marked odd. An amount of the wrong type sets bit 2,
    // so odd is 4: a trade is then declined, while a book update, which does not ask about
    // kAmount, is still taken.
    bool usable(std::initializer_list<Key> keys) const {
        for (const Key k : keys)
            if ((odd & (1u << k)) != 0) return false;
        return true;
    }
};

// A time member as time_field reads it: an integer or a text.
bool time_value(kit::Scanner& in, std::int64_t& out) {
    // The text goes through whole_millis, the same function time_field uses, so both paths agree
    // on fractions and bad texts.
    std::string_view text;
    if (in.at('"')) {
        if (!in.plain_string(text)) return false;
        out = whole_millis(text);
        return true;
    }
    return in.i64_or_zero(out);
}

// An update id as unsigned_field reads it.
bool unsigned_value(kit::Scanner& in, std::uint64_t& out) {
    std::string_view text;
    if (in.at('"')) {
        if (!in.plain_string(text)) return false;
        out = digits_value(text);
        return true;
    }
    return in.u64_or_zero(out);
}

// False means the value is not of the type asked for. Inside the member loop that only marks the
// member; it does not end the scan.
bool typed_value(kit::Scanner& in, Key k, Fields& f) {
    switch (k) {
        case kPair: return in.plain_string(f.pair);
        case kPrice: return in.figure_text(f.price);
        case kAmount: return in.figure_text(f.amount);
        case kSide: return in.plain_string(f.side);
        case kSymbol: return in.plain_string(f.symbol);
        case kTime: return time_value(in, f.time);
        case kFirst: return unsigned_value(in, f.first);
        case kFinal: return unsigned_value(in, f.final_id);
        case kBookTime: return unsigned_value(in, f.book_time);
        case kBids: return in.levels(f.bids);
        case kAsks: return in.levels(f.asks);
    }
    // Every enumerator returns from the switch, so this is reached only by a value outside Key.
    return false;
}

bool result_object(kit::Scanner& in, Fields& f) {
    // The fallback relies on attempt putting the scanner back at the start of the value when the
    // reading fails; skip_value then steps over the whole value and the loop can go on to the next
    // member.
    return kit::keyed_members(in, kKeys, f.seen, [&](int k) {
        // Read as the decoder reads it, or else skipped and marked, so that a
        // frame whose kind does not read that member is still taken.
        if (in.attempt([&] { return typed_value(in, static_cast<Key>(k), f); })) return true;
        f.odd |= 1u << k;
        return in.skip_value();
    });
}

// A result in the venue's own layout, read by its bytes (a spot trade, a
// spot book update); any other layout through the member loop:
//   {"id":1,"create_time":2,"create_time_ms":"3.4","side":"sell","currency_pair":"BTC_USDT","amount":"5",
//    "price":"6","range":"7-7"}
//   {"t":1,"e":"depthUpdate","E":2,"s":"BTC_USDT","U":3,"u":4,"b":[["5","6"]],"a":[]}
bool result_layout(kit::Scanner& in, Fields& f) {
    // The first literal decides between the two layouts: a result opening with "id" is tried as a
    // trade and nothing else, any other as a book update. The members must follow in exactly this
    // order without spaces; one deviation fails the layout, not the frame.
    if (in.literal(R"({"id":)")) {
        return in.skip_number() && in.literal(R"(,"create_time":)") && in.skip_number() &&
               in.literal(R"(,"create_time_ms":)") && time_value(in, f.time) && in.literal(R"(,"side":)") &&
               in.plain_string(f.side) && in.literal(R"(,"currency_pair":)") && in.plain_string(f.pair) &&
               in.literal(R"(,"amount":)") && in.figure_text(f.amount) && in.literal(R"(,"price":)") &&
               in.figure_text(f.price) && in.literal(R"(,"range":)") && in.skip_string() && in.eat('}') &&
               f.seen.mark({kTime, kSide, kPair, kAmount, kPrice});
    }
    // The members are marked as seen at the very end, in one step, because by then the layout has
    // proved that all of them were there.
    return in.literal(R"({"t":)") && unsigned_value(in, f.book_time) && in.literal(R"(,"e":)") && in.skip_string() &&
           in.literal(R"(,"E":)") && in.skip_number() && in.literal(R"(,"s":)") && in.plain_string(f.symbol) &&
           in.literal(R"(,"U":)") && unsigned_value(in, f.first) && in.literal(R"(,"u":)") &&
           unsigned_value(in, f.final_id) && in.literal(R"(,"b":)") && in.levels(f.bids) && in.literal(R"(,"a":)") &&
           in.levels(f.asks) && in.eat('}') && f.seen.mark({kBookTime, kSymbol, kFirst, kFinal, kBids, kAsks});
}

// The result, in the venue's layout or else through the member loop.
bool result(kit::Scanner& in, Fields& f) {
    if (in.attempt([&] { return result_layout(in, f); })) return true;
    f = Fields{};  // whatever a layout that did not hold had read
    // A result that is not an object is declined here, which leaves it to the document reader.
    return in.at('{') && result_object(in, f);
}

// Returns true only after adding exactly one event to out. Each return of false comes before out
// is touched, so decode_frame_into can hand the same text to decode_document without getting an
// event twice.
bool scan(std::string_view text, const kit::VenueSymbolMap& symbols, Events& out) {
    kit::SeenKeys top;
    std::string_view channel, event;
    Fields f;
    kit::Scanner in(text);
    in.ws();
    // The frame in the venue's own layout by its bytes, any other through the member loop:
    //   {"time":1,"time_ms":2,"channel":"spot.trades","event":"update","result":{...}}
    const bool laid_out = in.attempt([&] {
        return in.literal(R"({"time":)") && in.skip_number() && in.literal(R"(,"time_ms":)") && in.skip_number() &&
               in.literal(R"(,"channel":)") && in.plain_string(channel) && in.literal(R"(,"event":)") &&
               in.plain_string(event) && in.literal(R"(,"result":)") && result(in, f) && in.eat('}');
    });
    if (laid_out) {
        // The layout has matched all three members but does not go through keyed_members, which
        // fills top otherwise; without the marks the check below would decline the frame.
        top.mark({kChannel, kEvent, kResult});
    } else {
        // The failed attempt may have filled some of these already, and book levels left over from
        // it must not mix with those of the second reading.
        f = Fields{};
        channel = event = {};
        const bool read = kit::keyed_members(in, kTopKeys, top, [&](int k) {
            switch (k) {
                case kChannel: return in.plain_string(channel);
                case kEvent: return in.plain_string(event);
                default: return result(in, f);
            }
        });
        if (!read) return false;
    }
    // The scan must have used up the whole text, so trailing bytes are left to the JSON parser to
    // judge. The three members may come in any order, but all must be there.
    if (!in.finished() || !top.has(kChannel) || !top.has(kEvent) || !top.has(kResult)) return false;
    // Declining costs no more than a second reading: decode_document gives an empty list for such
    // a frame.
    if (event != "update") return false;
    if (channel == "spot.trades") {
        // The time is asked for in usable but not in seen: a trade without one is taken with time
        // 0, as in spot_trade, while one with a time of an odd type is declined.
        if (!f.seen.has(kPair) || !f.seen.has(kPrice) || !f.seen.has(kAmount) || !f.seen.has(kSide) ||
            !f.usable({kPair, kPrice, kAmount, kSide, kTime}))
            return false;
        // The figures are turned into decimals only now that the channel is known to need them.
        // One that does not convert declines the frame, so the error the caller sees comes from
        // the document reader.
        const Result<Decimal> price = kit::figure_decimal(f.price);
        const Result<Decimal> amount = kit::figure_decimal(f.amount);
        if (!price || !amount || amount.value().is_negative() || (f.side != "buy" && f.side != "sell"))
            return false;
        TradePrint t;
        t.symbol = kit::lookup_venue_symbol(symbols, f.pair);
        t.price = price.value();
        t.quantity = amount.value();
        t.aggressor = f.side == "buy" ? Side::Buy : Side::Sell;
        t.timestamp = f.time;
        out.emplace_back(std::move(t));
        return true;
    }
    if (channel == "spot.order_book_update") {
        // Only the two sides must be present. A missing id, symbol or time stays zero or empty,
        // which is also what spot_book makes of it.
        if (!f.seen.has(kBids) || !f.seen.has(kAsks) || !f.usable({kFirst, kFinal, kSymbol, kBids, kAsks, kBookTime}))
            return false;
        BookDelta d;
        d.symbol = kit::lookup_venue_symbol(symbols, f.symbol);
        d.first_update_id = f.first;
        d.final_update_id = f.final_id;
        // The levels are moved, not copied; f is not read for them again after this.
        d.bids = std::move(f.bids);
        d.asks = std::move(f.asks);
        d.timestamp = f.book_time > kI64Max ? 0 : static_cast<std::int64_t>(f.book_time);
        out.emplace_back(std::move(d));
        return true;
    }
    // Any other channel is declined however well it was scanned, and goes to the document reader.
    return false;
}

}  // namespace hot

}  // namespace

// Reads sign, digits and an optional fraction, and gives 0 for anything else. "-1.9" gives -1,
// while "12.", ".5" and "1e3" give 0. A result of 0 can thus mean zero or unreadable.
std::int64_t whole_millis(std::string_view text) noexcept {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) i = 1;
    const std::size_t digits_start = i;
    std::uint64_t magnitude = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        // Tests before multiplying whether the next step would pass 2^63, that is
        // 9223372036854775808. With 922337203685477580 so far, a digit 8 just fits and a 9 sets
        // the flag. The flag stays set, so it does not matter that the unsigned magnitude may wrap
        // in later rounds.
        if (magnitude > (kI64Max + 1 - digit) / 10) overflow = true;
        magnitude = magnitude * 10 + digit;
    }
    if (i == digits_start) return 0;
    if (i < text.size()) {
        // Only a fraction of digits may follow.
        if (text[i] != '.' || i + 1 == text.size()) return 0;
        for (std::size_t j = i + 1; j < text.size(); ++j)
            if (text[j] < '0' || text[j] > '9') return 0;
    }
    // The range has one more value below zero than above, so a magnitude of 2^63 is accepted with
    // a minus sign only.
    if (overflow || magnitude > kI64Max + (negative ? 1 : 0)) return 0;
    // The negation is done in unsigned arithmetic because 2^63 has no positive signed counterpart
    // to negate.
    return negative ? static_cast<std::int64_t>(std::uint64_t{0} - magnitude) : static_cast<std::int64_t>(magnitude);
}

// Accepts digits with an optional leading plus: "+48776301" gives 48776301, while "-5", "1.5", "+"
// and an empty text give 0. There is no partial result, as one bad character makes the whole text
// 0.
std::uint64_t digits_value(std::string_view text) noexcept {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return 0;
    std::uint64_t out = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checks before the step that the result still fits. With 1844674407370955161 so far, a
        // digit 5 reaches exactly the 64-bit maximum and a 6 would pass it, which gives 0.
        if (out > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
        out = out * 10 + digit;
    }
    return out;
}

// False is not an error: it says only that the frame was not taken, and out is then unchanged.
bool decode_hot_frame(std::string_view text, const kit::VenueSymbolMap& symbols, Events& out) {
    return hot::scan(text, symbols, out);
}

// The full reader, which takes all supported channels, including the two the scan handles, and
// decides every frame the scan declines. Text that is not JSON is an error; a well-formed frame of
// no interest is an empty list.
Result<Events> decode_document(std::string_view text, const kit::VenueSymbolMap& symbols) {
    // A repeated key keeps its last value, as in any JSON reader.
    OLV_TRY(json frame, kit::parse_json(text));
    const json* event = member(frame, "event");
    if (event == nullptr || !event->is_string() || event->get_ref<const std::string&>() != "update") return Events{};
    const json* channel_member = member(frame, "channel");
    if (channel_member == nullptr || !channel_member->is_string()) return Events{};
    const std::string& channel = channel_member->get_ref<const std::string&>();
    // A missing result goes on as null, and its effect depends on the channel: futures_trades and
    // futures_tickers give no events, order_rows and balance_rows an error.
    const json* result_member = member(frame, "result");
    const json& result = result_member != nullptr ? *result_member : null_json();

    if (channel == "spot.trades") return spot_trade(result, symbols);
    if (channel == "spot.order_book_update") return spot_book(result, symbols);
    if (channel == "spot.tickers") return spot_ticker(result, symbols);
    if (channel == "futures.trades") return futures_trades(result, symbols);
    if (channel == "futures.order_book_update") return futures_book(result, symbols);
    if (channel == "futures.tickers") return futures_tickers(result, symbols);
    if (channel == "spot.orders") return order_rows(result, channel, spot_order_row);
    if (channel == "futures.orders") return order_rows(result, channel, futures_order_row);
    // The single object is wrapped in a temporary one-element array so that order_rows can read
    // both shapes. The temporary lives until the return expression is done, which covers the
    // pointer rows_of takes into it.
    if (channel == "spot.priceorders") {
        // One order an update, as an object; a list of them reads as well.
        if (result.is_object()) return order_rows(json::array({result}), channel, spot_price_order_row);
        return order_rows(result, channel, spot_price_order_row);
    }
    if (channel == "futures.autoorders") return order_rows(result, channel, futures_price_order_row);
    if (channel == "spot.balances") return balance_rows(result, channel, spot_balance_row);
    if (channel == "futures.balances") return balance_rows(result, channel, futures_balance_row);
    return Events{};
}

// Adds to what out already holds. The document's events are appended only after all of them have
// been decoded, so a failing frame leaves out as it was.
Status decode_frame_into(std::string_view text, const kit::VenueSymbolMap& symbols, Events& out) {
    if (decode_hot_frame(text, symbols, out)) return {};
    OLV_TRY(Events events, decode_document(text, symbols));
    kit::append_events(out, std::move(events));
    return {};
}

// The same decoding for a caller without a list of its own; a failure returns the error and no
// events.
Result<Events> decode_frame(std::string_view text, const kit::VenueSymbolMap& symbols) {
    Events out;
    OLV_CHECK(decode_frame_into(text, symbols, out));
    return out;
}

}  // namespace olvane::gate
