#include "core/exchanges/binance/stream_decode.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "core/exchanges/binance/records.hpp"
#include "core/text.hpp"

namespace olvane::binance {

namespace {

using nlohmann::json;

const json* member(const json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

Result<Decimal> decimal_field(const json& object, std::string_view key) {
    OLV_TRY(std::string_view text, binance_str_field(object, key));
    return parse_decimal(text);
}

// Milliseconds: a JSON integer within the signed 64-bit range, else 0.
std::int64_t time_field(const json& object, std::string_view key) {
    const json* v = member(object, key);
    if (v == nullptr) return 0;
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0
                                                                                         : static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    return 0;
}

// A JSON integer from 0 to 2^64-1, else 0.
std::uint64_t update_id_field(const json& object, std::string_view key) {
    const json* v = member(object, key);
    if (v == nullptr) return 0;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_integer()) {
        const auto i = v->get<std::int64_t>();
        return i < 0 ? 0 : static_cast<std::uint64_t>(i);
    }
    return 0;
}

// The futures 24-hour ticker carries no best bid and ask: a missing quote
// reads as zero (as a missing venue value may), so those tickers are still
// delivered. A quote that is present must be readable.
Result<Decimal> quote_field(const json& object, std::string_view key) {
    if (member(object, key) == nullptr) return Decimal{};
    return decimal_field(object, key);
}

Result<Event> decode_trade(const json& p, const VenueSymbolMap& symbols) {
    TradePrint t;
    const json* m = member(p, "m");
    t.aggressor = (m != nullptr && m->is_boolean() && m->get<bool>()) ? Side::Sell : Side::Buy;
    OLV_TRY(std::string_view id, binance_str_field(p, "s"));
    t.symbol = lookup_venue_symbol(symbols, id);
    OLV_TRY(t.price, decimal_field(p, "p"));
    OLV_TRY(t.quantity, decimal_field(p, "q"));
    t.timestamp = time_field(p, "T");
    return Event(std::move(t));
}

Result<Event> decode_ticker(const json& p, const VenueSymbolMap& symbols) {
    Ticker t;
    OLV_TRY(std::string_view id, binance_str_field(p, "s"));
    t.symbol = lookup_venue_symbol(symbols, id);
    OLV_TRY(t.last, decimal_field(p, "c"));
    OLV_TRY(t.bid, quote_field(p, "b"));
    OLV_TRY(t.ask, quote_field(p, "a"));
    OLV_TRY(t.volume, decimal_field(p, "v"));
    t.timestamp = time_field(p, "E");
    return Event(std::move(t));
}

Result<Event> decode_depth(const json& p, const VenueSymbolMap& symbols) {
    BookDelta d;
    OLV_TRY(std::string_view id, binance_str_field(p, "s"));
    d.symbol = lookup_venue_symbol(symbols, id);
    d.first_update_id = update_id_field(p, "U");
    d.final_update_id = update_id_field(p, "u");
    OLV_TRY(d.bids, binance_depth_levels(member(p, "b")));
    OLV_TRY(d.asks, binance_depth_levels(member(p, "a")));
    d.timestamp = time_field(p, "E");
    return Event(std::move(d));
}

Result<Event> decode_order_event(const json& order, bool futures) {
    OLV_TRY(std::string_view id, binance_str_field(order, "s"));
    OLV_TRY(Order o, binance_order_update(binance_split_symbol(id), order, futures));
    return Event(std::move(o));
}

Result<Event> decode_balance_event(const json& object, std::string_view free_key,
                                   std::optional<std::string_view> locked_key) {
    OLV_TRY(std::vector<Balance> balances, binance_balance_update(object, free_key, locked_key));
    return Event(BalanceUpdate{std::move(balances)});
}

template <class T>
Result<std::optional<Event>> some(Result<T> decoded) {
    if (!decoded) return std::move(decoded).error();
    return std::optional<Event>(std::move(decoded).value());
}

}  // namespace

Result<std::string_view> binance_str_field(const json& object, std::string_view key) {
    const json* v = member(object, key);
    if (v == nullptr || !v->is_string())
        return ExchangeError::deserialization("missing string field " + quoted(key));
    return std::string_view(v->get_ref<const std::string&>());
}

Result<std::vector<BookLevel>> binance_depth_levels(const json* levels) {
    if (levels == nullptr || !levels->is_array()) return ExchangeError::deserialization("missing depth levels");
    return collect_checked_book_levels(*levels);
}

Result<Side> binance_parse_side(std::string_view text) {
    if (text == "BUY") return Side::Buy;
    if (text == "SELL") return Side::Sell;
    return ExchangeError::deserialization("unknown side " + quoted(text));
}

Result<Order> binance_order_update(Symbol symbol, const json& p, bool futures) {
    Order o;
    o.symbol = std::move(symbol);
    OLV_TRY(o.filled_quantity, decimal_field(p, "z"));
    if (futures) {
        OLV_TRY(std::string_view ap, binance_str_field(p, "ap"));
        const Result<Decimal> avg = parse_decimal(ap);
        if (avg && avg.value().is_positive()) o.average_price = avg.value();
    } else {
        Decimal quote_total;
        if (const json* z = member(p, "Z"); z != nullptr && z->is_string()) {
            OLV_TRY(quote_total, parse_decimal(z->get_ref<const std::string&>()));
        }
        if (quote_total.is_positive() && o.filled_quantity.is_positive()) {
            const auto avg = quote_total.checked_div(o.filled_quantity);
            if (!avg) return ExchangeError::deserialization("average price of the order is out of range");
            o.average_price = *avg;
        }
    }
    OLV_TRY(Decimal price, decimal_field(p, "p"));
    if (price.is_positive()) o.price = price;

    const json* i = member(p, "i");
    if (i != nullptr && i->is_number_unsigned() &&
        i->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        o.id = std::to_string(i->get<std::uint64_t>());
    } else if (i != nullptr && i->is_number_integer() && !i->is_number_unsigned()) {
        o.id = std::to_string(i->get<std::int64_t>());
    } else {
        return ExchangeError::deserialization("missing order id 'i'");
    }

    if (const json* c = member(p, "c"); c != nullptr && c->is_string() && !c->get_ref<const std::string&>().empty())
        o.client_order_id = c->get<std::string>();
    OLV_TRY(std::string_view side, binance_str_field(p, "S"));
    OLV_TRY(o.side, binance_parse_side(side));
    OLV_TRY(std::string_view type, binance_str_field(p, "o"));
    OLV_TRY(o.order_type, binance_order_type_from_text(type));
    OLV_TRY(std::string_view status, binance_str_field(p, "X"));
    OLV_TRY(o.status, binance_order_status(status));
    OLV_TRY(o.quantity, decimal_field(p, "q"));
    return o;
}

Result<Balance> binance_balance_list(const json& element, std::string_view free_key,
                                     std::optional<std::string_view> locked_key) {
    Balance b;
    if (locked_key) {
        OLV_TRY(b.locked, decimal_field(element, *locked_key));
    }
    OLV_TRY(std::string_view asset, binance_str_field(element, "a"));
    b.asset = std::string(asset);
    OLV_TRY(b.free, decimal_field(element, free_key));
    return b;
}

Result<std::vector<Balance>> binance_balance_update(const json& object, std::string_view free_key,
                                                    std::optional<std::string_view> locked_key) {
    const json* list = member(object, "B");
    if (list == nullptr || !list->is_array()) return ExchangeError::deserialization("missing balances 'B'");
    std::vector<Balance> out;
    out.reserve(list->size());
    for (const json& element : *list) {
        OLV_TRY(Balance b, binance_balance_list(element, free_key, locked_key));
        out.push_back(std::move(b));
    }
    return out;
}

Result<std::optional<Event>> binance_decode_stream_message(std::string_view text, const VenueSymbolMap& symbols) {
    // A plain parse: frames come in bursts, and the reply reader's duplicate-key
    // bookkeeping costs a fifth of the decoding time (a repeated key keeps its
    // last value, as in any JSON reader).
    json frame;
    try {
        frame = json::parse(text);
    } catch (const json::exception& e) {
        // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
        std::string_view what = e.what();
        const auto close = what.find("] ");
        if (!what.empty() && what.front() == '[' && close != std::string_view::npos) what.remove_prefix(close + 2);
        return ExchangeError::deserialization(std::string(what));
    }
    const json* wrapped = member(frame, "data");
    const json& payload = wrapped != nullptr ? *wrapped : frame;
    const json* e = member(payload, "e");
    if (e == nullptr || !e->is_string()) return std::optional<Event>();
    const std::string& type = e->get_ref<const std::string&>();

    if (type == "trade") return some(decode_trade(payload, symbols));
    if (type == "depthUpdate") return some(decode_depth(payload, symbols));
    if (type == "24hrTicker") return some(decode_ticker(payload, symbols));
    if (type == "executionReport") return some(decode_order_event(payload, false));
    if (type == "ORDER_TRADE_UPDATE") {
        const json* o = member(payload, "o");
        if (o == nullptr) return ExchangeError::deserialization("missing order payload 'o'");
        return some(decode_order_event(*o, true));
    }
    if (type == "outboundAccountPosition") return some(decode_balance_event(payload, "f", "l"));
    if (type == "ACCOUNT_UPDATE") {
        const json* a = member(payload, "a");
        if (a == nullptr) return ExchangeError::deserialization("missing account payload 'a'");
        return some(decode_balance_event(*a, "wb", std::nullopt));
    }
    return std::optional<Event>();
}

}  // namespace olvane::binance
