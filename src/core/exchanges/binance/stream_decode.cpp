#include "core/exchanges/binance/stream_decode.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "core/exchanges/binance/internal.hpp"
#include "core/exchanges/binance/records.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/json_scan.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/text.hpp"

namespace olvane::binance {

namespace {

using nlohmann::json;
using kit::member;

// The venue writes every figure of a frame as a JSON string.
constexpr auto decimal_field = kit::string_decimal_field;
constexpr auto quantity_field = kit::string_quantity_field;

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

// A market event of a frame: its market ("s") and its time (`time_key`) read
// alike for every kind, what the kind carries besides by `read`.
template <class Record, class Read>
Result<Event> market_event(const json& p, const kit::VenueSymbolMap& symbols, std::string_view time_key, Read read) {
    Record r;
    OLV_TRY(r.symbol, kit::venue_symbol_field(p, "s", symbols));
    OLV_CHECK(read(r));
    r.timestamp = time_field(p, time_key);
    return Event(std::move(r));
}

Result<Event> decode_trade(const json& p, const kit::VenueSymbolMap& symbols) {
    return market_event<TradePrint>(p, symbols, "T", [&](TradePrint& t) -> Status {
        const json* m = member(p, "m");
        t.aggressor = (m != nullptr && m->is_boolean() && m->get<bool>()) ? Side::Sell : Side::Buy;
        OLV_TRY(t.price, decimal_field(p, "p"));
        OLV_TRY(t.quantity, quantity_field(p, "q"));
        return {};
    });
}

Result<Event> decode_ticker(const json& p, const kit::VenueSymbolMap& symbols) {
    return market_event<Ticker>(p, symbols, "E", [&](Ticker& t) -> Status {
        OLV_TRY(t.last, decimal_field(p, "c"));
        OLV_TRY(t.bid, quote_field(p, "b"));
        OLV_TRY(t.ask, quote_field(p, "a"));
        OLV_TRY(t.volume, quantity_field(p, "v"));
        return {};
    });
}

Result<Event> decode_depth(const json& p, const kit::VenueSymbolMap& symbols) {
    return market_event<BookDelta>(p, symbols, "E", [&](BookDelta& d) -> Status {
        d.first_update_id = update_id_field(p, "U");
        d.final_update_id = update_id_field(p, "u");
        OLV_TRY(d.bids, kit::book_levels_field(p, "b"));
        OLV_TRY(d.asks, kit::book_levels_field(p, "a"));
        return {};
    });
}

Result<Event> decode_order_event(const json& order, bool futures) {
    OLV_TRY(std::string_view id, kit::str_field(order, "s"));
    OLV_TRY(Order o, order_update(split_market_id(id), order, futures));
    return Event(std::move(o));
}

Result<Event> decode_balance_event(const json& object, std::string_view free_key,
                                   std::optional<std::string_view> locked_key) {
    OLV_TRY(std::vector<Balance> balances, balance_update(object, free_key, locked_key));
    return Event(BalanceUpdate{std::move(balances)});
}

template <class T>
Result<std::optional<Event>> some(Result<T> decoded) {
    if (!decoded) return std::move(decoded).error();
    return std::optional<Event>(std::move(decoded).value());
}

// The hot frames (trades and depth updates) are read by a direct scan of the
// frame bytes that keeps only the members the decoder reads, as views into the
// frame. The scanner declines (leaving the frame to the document reader)
// anything it is not sure of; besides, this decoder declines a repeated
// member and a member read as another type than it has, so both readers give
// the same result for every frame it accepts.
namespace hot {

enum Key : int { kE, kS, kP, kQ, kM, kT, kEventTime, kFirstId, kFinalId, kBids, kAsks };
constexpr kit::KeyTable<11> kKeys{{"e", "s", "p", "q", "m", "T", "E", "U", "u", "b", "a"}};

struct Fields {
    kit::SeenKeys seen;
    unsigned odd = 0;  // members of another type than the decoder reads them as
    std::string_view type, symbol;
    kit::FigureText price, quantity;
    bool maker = false;
    std::int64_t trade_time = 0, event_time = 0;
    std::uint64_t first_id = 0, final_id = 0;
    std::vector<BookLevel> bids, asks;
    bool has(Key k) const { return seen.has(k); }
    // Every member in `keys` the decoder will read was of the type it reads.
    bool usable(unsigned keys) const { return (odd & keys) == 0; }
};

constexpr unsigned bits(std::initializer_list<Key> keys) {
    unsigned out = 0;
    for (const Key k : keys) out |= 1u << k;
    return out;
}
// The members each kind reads; a trade's "b" and "a" (order ids on some
// feeds) are no depth levels and need not be.
constexpr unsigned kTradeKeys = bits({kE, kS, kP, kQ, kM, kT});
constexpr unsigned kDepthKeys = bits({kE, kS, kFirstId, kFinalId, kBids, kAsks, kEventTime});

bool typed_value(kit::Scanner& in, Key k, Fields& f) {
    switch (k) {
        case kE: return in.plain_string(f.type);
        case kS: return in.plain_string(f.symbol);
        case kP: return in.figure_text(f.price);
        case kQ: return in.figure_text(f.quantity);
        case kM: return in.boolean(f.maker);
        case kT: return in.i64_or_zero(f.trade_time);
        case kEventTime: return in.i64_or_zero(f.event_time);
        case kFirstId: return in.u64_or_zero(f.first_id);
        case kFinalId: return in.u64_or_zero(f.final_id);
        case kBids: return in.levels(f.bids);
        case kAsks: return in.levels(f.asks);
    }
    return false;
}

// An object whose members the decoder reads; `data` is given for the top
// level only, where a "data" member holds the payload of a combined stream
// (made only then: the client's raw streams carry none).
bool object(kit::Scanner& in, Fields& f, std::optional<Fields>* data) {
    return in.object([&](std::string_view name) {
        const int k = kKeys.index(name);
        if (k != kit::KeyTable<11>::kNone) {
            if (!f.seen.first(k)) return false;  // a repeated member: the document reader keeps the last
            // A member the decoder reads: its value as the decoder reads it, or
            // else skipped and marked odd, so that the frame is still taken
            // when its kind does not read that member.
            if (in.attempt([&] { return typed_value(in, static_cast<Key>(k), f); })) return true;
            f.odd |= 1u << k;
            return in.skip_value();
        }
        if (data != nullptr && name == "data") {
            if (data->has_value()) return false;
            return in.at('{') && object(in, data->emplace(), nullptr);
        }
        return in.skip_value();
    });
}

// A frame in one of the venue's own layouts, read by its bytes (spot trades;
// depth updates of spot, and of futures, whose "T" follows "E" and "pu"
// follows "u"):
//   {"e":"trade","E":1,"s":"BTCUSDT","t":2,"p":"3","q":"4","T":5,"m":true,"M":true}
//   {"e":"depthUpdate","E":1,"s":"BTCUSDT","U":2,"u":3,"b":[["4","5"]],"a":[]}
// The fields are the ones the member loop reads from the same bytes; any
// other layout returns false, and the frame goes through the member loop.
bool venue_layout(kit::Scanner& in, Fields& f) {
    if (in.literal(R"({"e":"trade","E":)")) {
        f.type = "trade";
        return in.i64_or_zero(f.event_time) && in.literal(R"(,"s":)") && in.plain_string(f.symbol) &&
               in.literal(R"(,"t":)") && in.skip_number() && in.literal(R"(,"p":)") && in.figure_text(f.price) &&
               in.literal(R"(,"q":)") && in.figure_text(f.quantity) && in.literal(R"(,"T":)") &&
               in.i64_or_zero(f.trade_time) && in.literal(R"(,"m":)") && in.boolean(f.maker) &&
               in.literal(R"(,"M":)") && in.skip_value() && in.eat('}') && f.seen.mark({kE, kEventTime, kS, kP, kQ, kT, kM});
    }
    if (!in.literal(R"({"e":"depthUpdate","E":)")) return false;
    f.type = "depthUpdate";
    if (!in.i64_or_zero(f.event_time)) return false;
    if (in.attempt([&] { return in.literal(R"(,"T":)") && in.i64_or_zero(f.trade_time); })) f.seen.mark({kT});
    if (!in.literal(R"(,"s":)") || !in.plain_string(f.symbol) || !in.literal(R"(,"U":)") ||
        !in.u64_or_zero(f.first_id) || !in.literal(R"(,"u":)") || !in.u64_or_zero(f.final_id))
        return false;
    in.attempt([&] { return in.literal(R"(,"pu":)") && in.skip_number(); });
    return in.literal(R"(,"b":)") && in.levels(f.bids) && in.literal(R"(,"a":)") && in.levels(f.asks) &&
           in.eat('}') && f.seen.mark({kE, kEventTime, kS, kFirstId, kFinalId, kBids, kAsks});
}

}  // namespace hot

}  // namespace

bool decode_hot_frame(std::string_view text, const kit::VenueSymbolMap& symbols, std::vector<Event>& out,
                      kit::LastMarketArg memo) {
    kit::LastMarket& last = memo;
    using hot::Fields;
    Fields top;
    std::optional<Fields> data;
    kit::Scanner in(text);
    in.ws();
    if (!in.attempt([&] { return hot::venue_layout(in, top); })) {
        top = Fields{};  // whatever a layout that did not hold had read
        if (!hot::object(in, top, &data)) return false;
    }
    if (!in.finished()) return false;
    Fields& p = data ? *data : top;
    if (!p.has(hot::kE) || !p.usable(hot::bits({hot::kE}))) return false;
    if (p.type == "trade") {
        if (!p.has(hot::kS) || !p.has(hot::kP) || !p.has(hot::kQ) || !p.usable(hot::kTradeKeys)) return false;
        const Result<Decimal> price = kit::figure_decimal(p.price);
        if (!price) return false;
        const Result<Decimal> quantity = kit::figure_decimal(p.quantity);
        if (!quantity || quantity.value().is_negative()) return false;
        TradePrint t;
        t.aggressor = p.maker ? Side::Sell : Side::Buy;
        t.symbol = last.looked_up(symbols, p.symbol);
        t.price = price.value();
        t.quantity = quantity.value();
        t.timestamp = p.trade_time;
        out.emplace_back(std::move(t));
        return true;
    }
    if (p.type == "depthUpdate") {
        if (!p.has(hot::kS) || !p.has(hot::kBids) || !p.has(hot::kAsks) || !p.usable(hot::kDepthKeys))
            return false;
        BookDelta d;
        d.symbol = last.looked_up(symbols, p.symbol);
        d.first_update_id = p.first_id;
        d.final_update_id = p.final_id;
        d.bids = std::move(p.bids);
        d.asks = std::move(p.asks);
        d.timestamp = p.event_time;
        out.emplace_back(std::move(d));
        return true;
    }
    return false;
}

Result<Order> order_update(Symbol symbol, const json& p, bool futures) {
    Order o;
    o.symbol = std::move(symbol);
    OLV_TRY(o.filled_quantity, quantity_field(p, "z"));
    if (futures) {
        OLV_TRY(std::string_view ap, kit::str_field(p, "ap"));
        OLV_TRY(Decimal avg, kit::in_field(kit::parse_decimal(ap), "ap"));
        OLV_TRY(o.average_price, kit::price_or_none(avg, "ap"));
    } else {
        Decimal quote_total;
        if (const json* z = member(p, "Z"); z != nullptr && z->is_string()) {
            OLV_TRY(quote_total, kit::parse_quantity(z->get_ref<const std::string&>(), "Z"));
        }
        if (quote_total.is_positive() && o.filled_quantity.is_positive()) {
            const auto avg = quote_total.checked_div(o.filled_quantity);
            if (!avg) return ExchangeError::deserialization("average price of the order is out of range");
            o.average_price = *avg;
        }
    }
    OLV_TRY(Decimal price, decimal_field(p, "p"));
    OLV_TRY(o.price, kit::price_or_none(price, "p"));
    // The trigger: "P" on spot, "sp" on futures; "0" on a plain order.
    const char* stop_key = futures ? "sp" : "P";
    OLV_TRY(Decimal stop, kit::optional_decimal_field(p, stop_key));
    OLV_TRY(o.stop_price, kit::price_or_none(stop, stop_key));

    const json* i = member(p, "i");
    const std::optional<std::int64_t> id = i != nullptr ? kit::as_i64(*i) : std::nullopt;
    if (!id) return ExchangeError::deserialization("missing order id 'i'");
    o.id = std::to_string(*id);

    // On spot, a cancellation's "c" is the cancel request's own id; the order's
    // is in "C" (empty for every other execution).
    const std::string_view original = futures ? std::string_view() : kit::str_or_empty(p, "C");
    const std::string_view client = original.empty() ? kit::str_or_empty(p, "c") : original;
    if (!client.empty()) o.client_order_id = std::string(client);
    OLV_TRY(std::string_view side, kit::str_field(p, "S"));
    OLV_TRY(o.side, binance::kSides.read(side));
    OLV_TRY(std::string_view type, kit::str_field(p, "o"));
    OLV_TRY(o.order_type, order_type_from_text(type, futures));
    OLV_TRY(std::string_view status, kit::str_field(p, "X"));
    OLV_TRY(o.status, order_status(status));
    OLV_TRY(o.quantity, quantity_field(p, "q"));
    OLV_CHECK(kit::checked_fill(o));
    return o;
}

Result<Order> algo_update(const json& p) {
    Order o;
    const json* aid = member(p, "aid");
    const std::optional<std::uint64_t> id = aid != nullptr ? kit::as_u64(*aid) : std::nullopt;
    if (!id) return ExchangeError::deserialization("missing algo order id 'aid'");
    o.id = std::to_string(*id);
    const std::string_view client = kit::str_or_empty(p, "caid");
    if (!client.empty()) o.client_order_id = std::string(client);
    OLV_TRY(std::string_view symbol, kit::str_field(p, "s"));
    o.symbol = split_market_id(symbol);
    OLV_TRY(std::string_view side, kit::str_field(p, "S"));
    OLV_TRY(o.side, binance::kSides.read(side));
    OLV_TRY(std::string_view type, kit::str_field(p, "o"));
    OLV_TRY(o.order_type, order_type_from_text(type, /*futures=*/true));
    OLV_TRY(o.quantity, kit::optional_quantity_field(p, "q"));
    OLV_TRY(Decimal price, kit::optional_decimal_field(p, "p"));
    OLV_TRY(o.price, kit::price_or_none(price, "p"));
    OLV_TRY(Decimal trigger, kit::optional_decimal_field(p, "tp"));
    OLV_TRY(o.stop_price, kit::price_or_none(trigger, "tp"));
    // The placed order's fill is shown once the order has triggered.
    std::optional<Decimal> executed;
    if (const json* aq = member(p, "aq"); aq != nullptr && !aq->is_null()) {
        OLV_TRY(executed, kit::optional_quantity_field(p, "aq"));
        o.filled_quantity = *executed;
    }
    OLV_TRY(Decimal average, kit::optional_decimal_field(p, "ap"));
    OLV_TRY(o.average_price, kit::price_or_none(average, "ap"));
    OLV_TRY(std::string_view status, kit::str_field(p, "X"));
    OLV_TRY(o.status, algo_status(status, o.quantity, executed));
    OLV_CHECK(kit::checked_fill(o));
    return o;
}

Result<Balance> balance_entry(const json& element, std::string_view free_key,
                                     std::optional<std::string_view> locked_key) {
    // A spot entry (free and locked) holds quantities; a futures wallet
    // balance keeps the venue's sign.
    Balance b;
    if (locked_key) {
        OLV_TRY(b.locked, quantity_field(element, *locked_key));
    }
    OLV_TRY(std::string_view asset, kit::str_field(element, "a"));
    b.asset = std::string(asset);
    OLV_TRY(b.free, locked_key ? quantity_field(element, free_key) : decimal_field(element, free_key));
    return b;
}

Result<std::vector<Balance>> balance_update(const json& object, std::string_view free_key,
                                                    std::optional<std::string_view> locked_key) {
    const json* list = member(object, "B");
    if (list == nullptr || !list->is_array()) return ExchangeError::deserialization("missing balances 'B'");
    return kit::collect_each(*list, [&](const json& element) { return balance_entry(element, free_key, locked_key); });
}

Status decode_stream_message_into(std::string_view text, const kit::VenueSymbolMap& symbols,
                                  kit::StopOrderIds* algo_ids, std::vector<Event>& out, kit::LastMarket& last) {
    if (decode_hot_frame(text, symbols, out, last)) return {};
    OLV_TRY(std::optional<Event> event, decode_stream_document(text, symbols, algo_ids));
    if (event) out.push_back(std::move(*event));
    return {};
}

Result<std::optional<Event>> decode_stream_message(std::string_view text, const kit::VenueSymbolMap& symbols,
                                                   kit::StopOrderIds* algo_ids) {
    std::vector<Event> out;
    kit::LastMarket last;
    OLV_CHECK(decode_stream_message_into(text, symbols, algo_ids, out, last));
    if (out.empty()) return std::optional<Event>();
    return std::optional<Event>(std::move(out.front()));
}

Result<std::optional<Event>> decode_stream_document(std::string_view text, const kit::VenueSymbolMap& symbols,
                                                    kit::StopOrderIds* algo_ids) {
    // A repeated key keeps its last value, as in any JSON reader; stream frames
    // need not pay for the reply readers' bookkeeping.
    OLV_TRY(json frame, kit::parse_json(text));
    // A combined-stream frame carries its payload in "data"; a user-data event
    // of a WebSocket API subscription in "event" (beside "subscriptionId").
    const json* wrapped = member(frame, "data");
    if (wrapped == nullptr && member(frame, "e") == nullptr) {
        const json* event = member(frame, "event");
        if (event != nullptr && event->is_object() && member(frame, "subscriptionId") != nullptr) wrapped = event;
    }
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
    if (type == "ALGO_UPDATE") {
        const json* o = member(payload, "o");
        if (o == nullptr) return ExchangeError::deserialization("missing algo order payload 'o'");
        OLV_TRY(Order order, algo_update(*o));
        if (algo_ids != nullptr) algo_ids->remember(order.id);
        return std::optional<Event>(Event(std::move(order)));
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
