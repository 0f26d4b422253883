// Decoding of Kraken's stream frames into events: the document reader of the
// public connections of both APIs and of the spot private connection
// (decode_ws), the reader of the futures private connection, and the fast
// reader of the spot trade and book frames (decode_hot_frame).
//
// The venue reports an order in full when it first appears and later only by
// its id and what changed (a cancel, a fill): the private readers keep the
// last state of each open order to report those changes as whole orders.
#include "core/exchanges/kraken/stream_decode.hpp"

#include <cstddef>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/json_scan.hpp"
#include "core/exchanges/kit/signing.hpp"
#include "core/exchanges/kit/symbols.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kraken/internal.hpp"
#include "core/exchanges/kraken/records.hpp"
#include "core/text.hpp"

namespace olvane::kraken {

namespace {

using kit::member;

// ---- the document reader of the public connections ----

// The "timestamp" of a spot WebSocket element in milliseconds; 0 when absent.
Result<std::int64_t> ws_time(const json& element) { return utc_time(element, "timestamp"); }

// [{"price": 0.5657, "qty": 1098.3947558}, ...]
Result<std::vector<BookLevel>> ws_levels(const json* levels, const kit::ReadContext& ctx) {
    if (levels == nullptr || !levels->is_array()) return fail("missing depth levels");
    std::vector<BookLevel> out;
    out.reserve(levels->size());
    for (const json& level : *levels) {
        BookLevel l;
        OLV_TRY(l.price, kit::number_member(level, "price", ctx));
        OLV_TRY(l.quantity, kit::number_member(level, "qty", ctx));
        OLV_TRY(l, kit::checked_book_level(l));
        out.push_back(std::move(l));
    }
    return out;
}

// {"channel":"trade","type":"update","data":[{"symbol":"BTC/USD","side":"buy","price":43000.1,
//  "qty":0.0123,"ord_type":"limit","trade_id":4665846,"timestamp":"2023-09-25T07:48:36.925533Z"}]}
Result<Event> spot_trade(const json& e, const kit::ReadContext& ctx) {
    TradePrint t;
    OLV_TRY(t.symbol, ws_symbol(e));
    OLV_TRY(t.price, kit::number_member(e, "price", ctx));
    OLV_TRY(t.quantity, kit::number_quantity_member(e, "qty", ctx));
    OLV_TRY(t.aggressor, kraken::kSides.read(kit::str_or_empty(e, "side")));
    OLV_TRY(t.timestamp, ws_time(e));
    return Event(std::move(t));
}

// {"channel":"ticker","type":"update","data":[{"symbol":"BTC/USD","bid":43000.1,"bid_qty":0.5,
//  "ask":43000.2,"ask_qty":1.2,"last":43000.1,"volume":1234.5,"vwap":42900.3,...}]}
Result<Event> spot_ticker(const json& e, const kit::ReadContext& ctx) {
    Ticker t;
    OLV_TRY(t.symbol, ws_symbol(e));
    OLV_TRY(t.last, kit::number_member(e, "last", ctx));
    OLV_TRY(t.bid, kit::optional_decimal_field(e, "bid", ctx));
    OLV_TRY(t.ask, kit::optional_decimal_field(e, "ask", ctx));
    OLV_TRY(t.volume, kit::optional_quantity_field(e, "volume", ctx));
    OLV_TRY(t.timestamp, ws_time(e));
    return Event(std::move(t));
}

// {"channel":"book","type":"update","data":[{"symbol":"BTC/USD","bids":[{"price":43000.1,"qty":0.5}],
//  "asks":[],"checksum":2114181697,"timestamp":"2023-10-06T17:35:55.440295Z"}]}
Result<Event> spot_book(const json& e, bool snapshot, const kit::ReadContext& ctx) {
    OLV_TRY(Symbol symbol, ws_symbol(e));
    OLV_TRY(std::vector<BookLevel> bids, ws_levels(member(e, "bids"), ctx));
    OLV_TRY(std::vector<BookLevel> asks, ws_levels(member(e, "asks"), ctx));
    OLV_TRY(std::int64_t time, ws_time(e));
    if (snapshot) return Event(OrderBookSnapshot{std::move(symbol), 0, std::move(bids), std::move(asks), time});
    return Event(BookDelta{std::move(symbol), 0, 0, std::move(bids), std::move(asks), time});
}

std::uint64_t seq_of(const json& m) {
    const json* v = member(m, "seq");
    return v != nullptr ? kit::as_u64(*v).value_or(0) : 0;
}

std::int64_t time_of(const json& m, std::string_view key) {
    const json* v = member(m, key);
    return v != nullptr ? kit::as_i64(*v).value_or(0) : 0;
}

std::optional<Decimal> readable(const json& m, std::string_view key, const kit::ReadContext& ctx) {
    Result<Decimal> v = kit::number_member(m, key, ctx);
    if (!v) return std::nullopt;
    return v.value();
}

// A size that is there must read as a quantity; none when it is absent.
Result<std::optional<Decimal>> size_of(const json& m, const kit::ReadContext& ctx) {
    if (member(m, "qty") == nullptr) return std::optional<Decimal>();
    OLV_TRY(Decimal qty, kit::number_quantity_member(m, "qty", ctx));
    return std::optional<Decimal>(qty);
}

// A futures trade {"price","qty","side","time"}; none when the price or the
// side does not read or the size is absent.
Result<std::optional<TradePrint>> futures_trade(const json& m, const Symbol& market, const kit::ReadContext& ctx) {
    const std::optional<Decimal> price = readable(m, "price", ctx);
    OLV_TRY(const std::optional<Decimal> qty, size_of(m, ctx));
    const std::string_view side = kit::str_or_empty(m, "side");
    if (!price || !qty || (side != "buy" && side != "sell")) return std::optional<TradePrint>();
    return std::optional<TradePrint>(
        TradePrint{market, *price, *qty, side == "buy" ? Side::Buy : Side::Sell, time_of(m, "time")});
}

// The futures feeds of a product this client subscribed:
// {"feed":"trade","product_id":"PF_XBTUSD","side":"sell","type":"fill","seq":653355,"time":1612269825817,
//  "qty":440,"price":34893}
// {"feed":"book","product_id":"PF_XBTUSD","side":"sell","seq":326094134,"price":34981,"qty":0,
//  "timestamp":1612269953629}
Status futures_public(const json& m, std::string_view feed, const kit::VenueSymbolMap& products,
                      const kit::ReadContext& ctx, std::vector<Event>& out) {
    const json* product = member(m, "product_id");
    if (product == nullptr || !product->is_string()) return {};
    const auto found = products.find(product->get_ref<const std::string&>());
    if (found == products.end()) return {};
    const Symbol& market = found->second;
    if (feed == "trade") {
        OLV_TRY(std::optional<TradePrint> t, futures_trade(m, market, ctx));
        if (t) out.emplace_back(std::move(*t));
    } else if (feed == "ticker") {
        const std::optional<Decimal> last = readable(m, "last", ctx);
        if (!last) return {};
        OLV_TRY(const Decimal bid, kit::optional_decimal_field(m, "bid", ctx));
        OLV_TRY(const Decimal ask, kit::optional_decimal_field(m, "ask", ctx));
        OLV_TRY(const Decimal volume, kit::optional_quantity_field(m, "volume", ctx));
        out.emplace_back(Ticker{market, *last, bid, ask, volume, time_of(m, "time")});
    } else if (feed == "book") {
        const std::optional<Decimal> price = readable(m, "price", ctx);
        OLV_TRY(const std::optional<Decimal> qty, size_of(m, ctx));
        const std::string_view side = kit::str_or_empty(m, "side");
        if (!price || !qty || (side != "buy" && side != "sell")) return {};
        BookDelta d{market, seq_of(m), seq_of(m), {}, {}, time_of(m, "timestamp")};
        (side == "buy" ? d.bids : d.asks).push_back(BookLevel{*price, *qty});
        out.emplace_back(std::move(d));
    } else if (feed == "book_snapshot") {
        OrderBookSnapshot s{market, seq_of(m), {}, {}, time_of(m, "timestamp")};
        for (const auto& [key, side] : {std::pair{"bids", &s.bids}, std::pair{"asks", &s.asks}}) {
            const json* levels = member(m, key);
            if (levels == nullptr || !levels->is_array()) continue;
            for (const json& level : *levels) {
                const std::optional<Decimal> price = readable(level, "price", ctx);
                OLV_TRY(const std::optional<Decimal> qty, size_of(level, ctx));
                if (price && qty) side->push_back(BookLevel{*price, *qty});
            }
        }
        out.emplace_back(std::move(s));
    }
    // "trade_snapshot" repeats trades of the past on every subscription and
    // every replay after a reconnect: they are not reported again as new.
    return {};
}

// ---- the private connections ----

OrderStatus spot_status(std::string_view text) {
    if (text == "partially_filled") return OrderStatus::PartiallyFilled;
    if (text == "filled") return OrderStatus::Filled;
    if (text == "canceled" || text == "cancelled") return OrderStatus::Canceled;
    if (text == "expired") return OrderStatus::Expired;
    return OrderStatus::New;
}

bool has_text(const json& e, std::string_view key) {
    const json* v = member(e, key);
    return v != nullptr && v->is_string();
}

// A price member when it is there; one that is there must read.
Result<std::optional<Decimal>> present(const json& e, std::string_view key, const kit::ReadContext& ctx) {
    const json* v = member(e, key);
    if (v == nullptr || v->is_null()) return std::optional<Decimal>();
    OLV_TRY(const Decimal value, kit::in_field(kit::number_value(*v, ctx), key));
    return std::optional<Decimal>(value);
}

// A quantity member when it is there; one that is there must read.
Result<std::optional<Decimal>> present_quantity(const json& e, std::string_view key, const kit::ReadContext& ctx) {
    const json* v = member(e, key);
    if (v == nullptr || v->is_null()) return std::optional<Decimal>();
    OLV_TRY(Decimal value, kit::number_quantity_member(e, key, ctx));
    return std::optional<Decimal>(value);
}

// {"order_id":"OK4GJX-KSTLS-7DZZO5","symbol":"BTC/USD","order_qty":0.0001,"cum_qty":0,"exec_type":"new",
//  "side":"buy","order_type":"limit","limit_price":40000,"order_status":"new","timestamp":"..."}
// and later {"order_id":"OK4GJX-KSTLS-7DZZO5","exec_type":"canceled","order_status":"canceled","cum_qty":0}.
// None for an element that is neither a whole order nor a change of a known one.
Result<std::optional<Order>> spot_execution(const json& e, const KnownOrders* known, const kit::ReadContext& ctx) {
    const json* id = member(e, "order_id");
    const Order* base = nullptr;
    if (known != nullptr && id != nullptr && id->is_string()) {
        const auto it = known->find(id->get_ref<const std::string&>());
        if (it != known->end()) base = &it->second;
    }
    const bool whole = has_text(e, "side") && has_text(e, "order_type");
    if (!whole && base == nullptr) return std::optional<Order>();
    if (id == nullptr || !id->is_string()) return fail("missing order_id");
    Order o = base != nullptr ? *base : Order{};
    o.id = id->get<std::string>();
    if (const json* status = member(e, "order_status"); status != nullptr && status->is_string()) {
        o.status = spot_status(status->get_ref<const std::string&>());
    } else if (base == nullptr) {
        o.status = OrderStatus::New;
    }
    if (const std::string_view cl = kit::str_or_empty(e, "cl_ord_id"); !cl.empty()) o.client_order_id = std::string(cl);
    if (base == nullptr || member(e, "symbol") != nullptr) {
        OLV_TRY(o.symbol, ws_symbol(e));
    }
    if (has_text(e, "side")) {
        const std::string_view side = kit::str_or_empty(e, "side");
        if (side == "buy") {
            o.side = Side::Buy;
        } else if (side == "sell") {
            o.side = Side::Sell;
        } else {
            return fail("unknown side " + quoted(side));
        }
    }
    if (has_text(e, "order_type")) {
        OLV_TRY(o.order_type, spot_order_type(kit::str_or_empty(e, "order_type")));
    }
    const auto update = [&](std::optional<Decimal> value, Decimal& field) {
        if (value) {
            field = *value;
        } else if (base == nullptr) {
            field = Decimal{};
        }
    };
    OLV_TRY(const std::optional<Decimal> order_qty, present_quantity(e, "order_qty", ctx));
    update(order_qty, o.quantity);
    OLV_TRY(const std::optional<Decimal> cum, present_quantity(e, "cum_qty", ctx));
    update(cum, o.filled_quantity);
    if (!cum && base != nullptr && o.status == OrderStatus::Filled) o.filled_quantity = o.quantity;
    for (const auto& [key, field] : {std::pair{"limit_price", &o.price}, std::pair{"avg_price", &o.average_price}}) {
        OLV_TRY(const std::optional<Decimal> v, present(e, key, ctx));
        if (v) {
            OLV_TRY(*field, kit::price_or_none(*v, key));
        } else if (base == nullptr) {
            field->reset();
        }
    }
    // A triggered kind's trigger; a trailing one's "price" is an offset
    // ("quote" or "pct"), no price.
    if (const json* triggers = member(e, "triggers"); triggers != nullptr && triggers->is_object()) {
        const std::string_view price_type = kit::str_or_empty(*triggers, "price_type");
        if (price_type.empty() || price_type == "static") {
            OLV_TRY(o.stop_price, positive_member(*triggers, "price", ctx));
        } else {
            o.stop_price.reset();
        }
    }
    OLV_CHECK(kit::checked_fill(o));
    return std::optional<Order>(std::move(o));
}

// The market of an "instrument" such as PF_XBTUSD: the part after its first
// "_" up to the next one.
Symbol instrument_market(std::string_view instrument) {
    const std::size_t first = instrument.find('_');
    if (first != std::string_view::npos) {
        instrument.remove_prefix(first + 1);
        instrument = instrument.substr(0, instrument.find('_'));
    }
    return split_pair(instrument);
}

// {"instrument":"PF_XBTUSD","time":1567597581495,"last_update_time":1567597581495,"qty":102.0,"filled":0.0,
//  "limit_price":10601.0,"stop_price":0.0,"type":"limit","order_id":"fa9806c9-...","direction":0,
//  "reduce_only":false}
// "qty" is what remains open (0 once the order is wholly filled), "filled"
// what has traded, in the snapshot and every update alike. The order reads
// as open: partially filled once it has traded.
Result<Order> futures_ws_order(const json& order, const kit::ReadContext& ctx) {
    Order o;
    const json* direction = member(order, "direction");
    const std::optional<std::int64_t> d = direction != nullptr ? kit::as_i64(*direction) : std::nullopt;
    if (!d || (*d != 0 && *d != 1)) return fail("missing order direction");
    o.side = *d == 0 ? Side::Buy : Side::Sell;
    OLV_TRY(const Decimal remaining, kit::optional_quantity_field(order, "qty", ctx));
    OLV_TRY(o.filled_quantity, kit::optional_quantity_field(order, "filled", ctx));
    OLV_TRY(o.quantity, futures_order_size(o.filled_quantity, remaining));
    OLV_TRY(o.price, positive_member(order, "limit_price", ctx));
    o.order_type = futures_order_type(kit::str_or_empty(order, "type"), o.price.has_value());
    if (is_stop(o.order_type)) {
        OLV_TRY(o.stop_price, positive_member(order, "stop_price", ctx));
    }
    o.symbol = instrument_market(kit::str_or_empty(order, "instrument"));
    if (const std::string_view cl = kit::str_or_empty(order, "cli_ord_id"); !cl.empty())
        o.client_order_id = std::string(cl);
    o.id = std::string(kit::str_or_empty(order, "order_id"));
    o.status = kit::open_status(o.filled_quantity);
    OLV_CHECK(kit::checked_fill(o));
    return o;
}

// An order the feed removes (is_cancel): filled when the venue says so, else cancelled.
OrderStatus removal_status(const json& m) {
    return kit::str_or_empty(m, "reason").find("full_fill") != std::string_view::npos ? OrderStatus::Filled
                                                                                       : OrderStatus::Canceled;
}

bool is_true(const json& m, std::string_view key) {
    const json* v = member(m, key);
    return v != nullptr && v->is_boolean() && v->get<bool>();
}

// An order of the spot stream's executions or a futures stream's
// open_orders leaves the order memory once it is done.
void remember(KnownOrders& known, const Order& order) {
    if (is_open_status(order.status)) {
        known[order.id] = order;
    } else {
        known.erase(order.id);
    }
}

// The spot private channels ("executions", "balances") of one message;
// false for another channel.
Result<bool> decode_spot_private(std::string_view channel, std::string_view type, const json& elements,
                                 KnownOrders* known, const kit::ReadContext& ctx, std::vector<Event>& out) {
    if (channel == kBalancesChannel) {
        // {"channel":"balances","type":"snapshot","data":[{"asset":"BTC","asset_class":"currency","balance":1.2}]}
        BalanceUpdate update;
        for (const json& e : elements) {
            const json* asset = member(e, "asset");
            if (asset == nullptr || !asset->is_string()) return fail("missing balance asset");
            OLV_TRY(Decimal free, kit::number_quantity_member(e, "balance", ctx));
            update.balances.push_back(Balance{asset_name(asset->get_ref<const std::string&>()), free, Decimal{}});
        }
        out.emplace_back(std::move(update));
        return true;
    }
    if (channel != kExecutionsChannel) return false;
    // A snapshot lists every open order: what was known before is replaced.
    KnownOrders fresh;
    KnownOrders* memory = known;
    if (known != nullptr && type == "snapshot") memory = &fresh;
    std::vector<Order> orders;
    for (const json& e : elements) {
        OLV_TRY(std::optional<Order> order, spot_execution(e, memory, ctx));
        if (!order) continue;
        if (memory != nullptr) remember(*memory, *order);
        orders.push_back(std::move(*order));
    }
    if (memory == &fresh) *known = std::move(fresh);
    for (Order& o : orders) out.emplace_back(std::move(o));
    return true;
}

// ---- the fast reader ----

// It reads the spot trade and book frames, the hot messages of the public
// stream, scanning the frame bytes once and keeping only what the events
// need, and declines (leaving the frame to decode_ws) whatever it is not sure
// of: any failure of the document reader, a repeated member, a member of
// another type than it reads, escapes, exponents. The agreement sweep holds
// it to decode_ws on every frame it takes.

enum Key : int { kSymbol, kSide, kPrice, kQty, kTimestamp, kBids, kAsks };
constexpr kit::KeyTable<7> kElementKeys{{"symbol", "side", "price", "qty", "timestamp", "bids", "asks"}};

struct Element {
    kit::SeenKeys seen;
    std::string_view symbol, side, timestamp;
    Decimal price, qty;
    std::vector<BookLevel> bids, asks;
};

// [{"price":43000.1,"qty":0.5}, ...]
bool levels(kit::Scanner& in, std::vector<BookLevel>& out) {
    // Room for an update's few levels at once, not grown one level at a time.
    out.reserve(out.size() + 8);
    return in.array([&] {
        BookLevel level;
        // The venue's own layout by its bytes; any other through the member loop.
        if (in.attempt([&] {
                return in.literal(R"({"price":)") && in.decimal_value(level.price) && in.literal(R"(,"qty":)") &&
                       in.quantity_value(level.quantity) && in.eat('}');
            })) {
            out.push_back(level);
            return true;
        }
        kit::SeenKeys seen;
        const bool ok = in.object([&](std::string_view name) {
            const int k = name == "price" ? 0 : name == "qty" ? 1 : -1;
            if (k < 0) return in.skip_value();
            if (!seen.first(k)) return false;
            return k == 0 ? in.decimal_value(level.price) : in.quantity_value(level.quantity);
        });
        if (!ok || !seen.has(0) || !seen.has(1)) return false;
        out.push_back(level);
        return true;
    });
}

bool element_object(kit::Scanner& in, Element& e) {
    return kit::keyed_members(in, kElementKeys, e.seen, [&](int k) {
        switch (static_cast<Key>(k)) {
            case kSymbol: return in.plain_string(e.symbol);
            case kSide: return in.plain_string(e.side);
            case kTimestamp: return in.plain_string(e.timestamp);
            case kPrice: return in.decimal_value(e.price);
            case kQty: return in.quantity_value(e.qty);
            case kBids: return in.at('[') && levels(in, e.bids);
            case kAsks: return in.at('[') && levels(in, e.asks);
        }
        return false;
    });
}

// An element in the venue's own layout, read by its bytes (a trade, a book
// update); any other layout through the member loop:
//   {"symbol":"BTC/USD","side":"buy","price":1,"qty":2,"ord_type":"market","trade_id":3,"timestamp":"..."}
//   {"symbol":"BTC/USD","bids":[...],"asks":[...],"checksum":4,"timestamp":"..."}
bool element_layout(kit::Scanner& in, Element& e) {
    if (!in.literal(R"({"symbol":)") || !in.plain_string(e.symbol)) return false;
    if (in.literal(R"(,"side":)")) {
        return in.plain_string(e.side) && in.literal(R"(,"price":)") && in.decimal_value(e.price) &&
               in.literal(R"(,"qty":)") && in.quantity_value(e.qty) && in.literal(R"(,"ord_type":)") &&
               in.skip_string() && in.literal(R"(,"trade_id":)") && in.skip_number() &&
               in.literal(R"(,"timestamp":)") && in.plain_string(e.timestamp) && in.eat('}') &&
               e.seen.mark({kSymbol, kSide, kPrice, kQty, kTimestamp});
    }
    return in.literal(R"(,"bids":)") && in.at('[') && levels(in, e.bids) && in.literal(R"(,"asks":)") &&
           in.at('[') && levels(in, e.asks) && in.literal(R"(,"checksum":)") && in.skip_number() &&
           in.literal(R"(,"timestamp":)") && in.plain_string(e.timestamp) && in.eat('}') &&
           e.seen.mark({kSymbol, kBids, kAsks, kTimestamp});
}

// The element, in the venue's layout or else through the member loop.
bool element(kit::Scanner& in, Element& e) {
    if (in.attempt([&] { return element_layout(in, e); })) return true;
    e = Element{};  // whatever a layout that did not hold had read
    return in.at('{') && element_object(in, e);
}

// The element's market and time as decode_ws reads them; false where it
// would fail.
bool market_and_time(const Element& e, kit::LastMarket& last, Symbol& market, std::int64_t& time) {
    if (!e.seen.has(kSymbol)) return false;
    const Symbol* known = last.of(e.symbol, [&] { return kit::split_venue_symbol(e.symbol); });
    if (known == nullptr) return false;
    market = *known;
    time = 0;
    if (e.seen.has(kTimestamp)) {
        const std::optional<std::int64_t> ms = kit::parse_utc_time_ms(e.timestamp, kit::MissingZone::Refused);
        if (!ms) return false;
        time = *ms;
    }
    return true;
}

// The event of one element of a trade or book frame; false where decode_ws
// would read it otherwise.
bool element_event(Element& e, bool trade, bool snapshot, kit::LastMarket& last, std::vector<Event>& out) {
    Symbol market;
    std::int64_t time = 0;
    if (!market_and_time(e, last, market, time)) return false;
    if (trade) {
        if (!e.seen.has(kPrice) || !e.seen.has(kQty) || (e.side != "buy" && e.side != "sell")) return false;
        out.emplace_back(TradePrint{std::move(market), e.price, e.qty, e.side == "buy" ? Side::Buy : Side::Sell, time});
    } else {
        if (!e.seen.has(kBids) || !e.seen.has(kAsks)) return false;
        if (snapshot) {
            out.emplace_back(OrderBookSnapshot{std::move(market), 0, std::move(e.bids), std::move(e.asks), time});
        } else {
            out.emplace_back(BookDelta{std::move(market), 0, 0, std::move(e.bids), std::move(e.asks), time});
        }
    }
    return true;
}

bool scan_hot(std::string_view text, std::vector<Event>& out, kit::LastMarket& last) {
    kit::Scanner in(text);
    kit::SeenKeys top;  // 0 channel, 1 type, 2 data
    std::string_view channel, type;
    // Each element becomes its event as it is read. The venue sends the
    // channel and type before the data; where they come after it, the data
    // is read once they are known.
    kit::LaterValue later;
    const auto data = [&] {
        const bool trade = channel == kTradeChannel;
        if (!trade && channel != kBookChannel) return false;
        const bool snapshot = type == "snapshot";
        return in.at('[') && in.array([&] {
            Element e;
            return element(in, e) && element_event(e, trade, snapshot, last, out);
        });
    };
    in.ws();
    // The frame in the venue's own layout by its bytes, any other through the
    // member loop: {"channel":"trade","type":"update","data":[...]}
    const std::size_t from = out.size();
    if (in.attempt([&] {
            return in.literal(R"({"channel":)") && in.plain_string(channel) && in.literal(R"(,"type":)") &&
                   in.plain_string(type) && in.literal(R"(,"data":)") && data() && in.eat('}');
        }))
        return in.finished();
    // The member loop reads it all again: what the layout made of it is not kept.
    kit::drop_events_after(out, from);
    channel = type = {};
    const bool scanned = in.object([&](std::string_view name) {
        const int k = name == "channel" ? 0 : name == "type" ? 1 : name == "data" ? 2 : name == "feed" ? 3 : -1;
        if (k < 0) return in.skip_value();
        if (k == 3 || !top.first(k)) return false;  // a futures message, or a repeated member
        if (k == 0) return in.plain_string(channel);
        if (k == 1) return in.plain_string(type);
        return later.now_or_later(in, top.has(0) && (top.has(1) || channel == kTradeChannel), data);
    });
    return scanned && in.finished() && top.has(0) && top.has(2) && later.finish(in, data);
}

}  // namespace

Result<std::vector<Event>> decode_ws(std::string_view text, const kit::VenueSymbolMap& products, KnownOrders* known) {
    // Numbers keep their text: a price is read exactly as the venue wrote it.
    OLV_TRY(kit::Document doc, kit::parse_document(text, kit::DuplicateKeys::KeepLast));
    const kit::ReadContext ctx{&doc};
    const json& m = doc.root();
    std::vector<Event> out;
    if (const json* feed = member(m, "feed"); feed != nullptr && feed->is_string()) {
        OLV_CHECK(futures_public(m, feed->get_ref<const std::string&>(), products, ctx, out));
        return out;
    }
    const json* channel_value = member(m, "channel");
    if (channel_value == nullptr || !channel_value->is_string()) return out;  // acknowledgements, pongs
    const std::string& channel = channel_value->get_ref<const std::string&>();
    const std::string_view type = kit::str_or_empty(m, "type");
    static const json kNoData = json::array();
    const json* data = member(m, "data");
    const json& elements = data != nullptr && data->is_array() ? *data : kNoData;
    if (channel == kTradeChannel || channel == kTickerChannel || channel == kBookChannel) {
        out.reserve(elements.size());
        for (const json& e : elements) {
            Result<Event> event = channel == kTradeChannel    ? spot_trade(e, ctx)
                                  : channel == kTickerChannel ? spot_ticker(e, ctx)
                                                              : spot_book(e, type == "snapshot", ctx);
            if (!event) return std::move(event).error();
            out.push_back(std::move(event).value());
        }
        return out;
    }
    OLV_TRY(bool read, decode_spot_private(channel, type, elements, known, ctx, out));
    (void)read;  // another channel ("heartbeat", "status") gives nothing
    return out;
}

Result<std::vector<Event>> decode_futures_private(std::string_view text, KnownOrders& known) {
    OLV_TRY(kit::Document doc, kit::parse_document(text, kit::DuplicateKeys::KeepLast));
    const kit::ReadContext ctx{&doc};
    const json& m = doc.root();
    std::vector<Event> out;
    const std::string_view feed = kit::str_or_empty(m, "feed");
    if (feed == kOpenOrdersFeed) {
        // {"feed":"open_orders","order":{...},"is_cancel":false,"reason":"new_placed_order_by_user"}
        // {"feed":"open_orders","order_id":"660c6b23-...","is_cancel":true,"reason":"cancelled_by_user"}
        const bool removed = is_true(m, "is_cancel");
        Order o;
        if (const json* order = member(m, "order")) {
            OLV_TRY(o, futures_ws_order(*order, ctx));
        } else {
            const auto it = removed ? known.find(std::string(kit::str_or_empty(m, "order_id"))) : known.end();
            if (it == known.end()) return out;
            o = it->second;
        }
        if (removed) o.status = removal_status(m);
        if (o.status == OrderStatus::Filled) o.filled_quantity = o.quantity;
        remember(known, o);
        out.emplace_back(std::move(o));
    } else if (feed == "open_orders_snapshot") {
        // {"feed":"open_orders_snapshot","account":"...","orders":[{...}, ...]}
        const json* orders = member(m, "orders");
        if (orders == nullptr || !orders->is_array()) return out;
        KnownOrders fresh;
        for (const json& order : *orders) {
            OLV_TRY(Order o, futures_ws_order(order, ctx));
            remember(fresh, o);
            out.emplace_back(std::move(o));
        }
        known = std::move(fresh);
    } else if (feed == "balances" || feed == "balances_snapshot") {
        // {"feed":"balances_snapshot","account":"...","holding":{"USDT":4997.5012493753,"XBT":1.2},...}
        const json* holding = member(m, "holding");
        if (holding == nullptr || !holding->is_object()) return out;
        BalanceUpdate update;
        for (auto it = holding->begin(); it != holding->end(); ++it) {
            OLV_TRY(Decimal free, kit::number_value(it.value(), ctx));
            update.balances.push_back(Balance{asset_name(it.key()), free, Decimal{}});
        }
        out.emplace_back(std::move(update));
    }
    return out;
}

bool decode_hot_frame(std::string_view text, std::vector<Event>& out, kit::LastMarketArg last) {
    const std::size_t from = out.size();
    if (scan_hot(text, out, last)) return true;
    // A frame read in part is decode_ws's whole.
    kit::drop_events_after(out, from);
    return false;
}

void append_decoded(Result<std::vector<Event>> decoded, std::vector<Event>& out) {
    if (!decoded) return;  // a message that does not read is dropped; the next one still counts
    kit::append_events(out, std::move(decoded).value());
}

}  // namespace olvane::kraken
