#include "core/exchanges/kucoin/stream_decode.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/json_scan.hpp"
#include "core/exchanges/kit/number_text.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kucoin/internal.hpp"
#include "core/exchanges/kucoin/venue.hpp"

namespace olvane::kucoin {

namespace {

using json = nlohmann::json;
using kit::member;

constexpr std::string_view kSpotTradePrefix = "/market/match:";
constexpr std::string_view kSpotBookPrefix = "/market/level2:";

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The market of a topic "/market/match:BTC-USDT": a subscribed id gives its
// own Symbol, any other is read back from the venue's id form.
Symbol topic_symbol(std::string_view topic, const kit::VenueSymbolMap& symbols) {
    const auto colon = topic.rfind(':');
    const std::string_view id = colon == std::string_view::npos ? topic : topic.substr(colon + 1);
    if (const auto hit = symbols.find(id); hit != symbols.end()) return hit->second;
    return starts_with(topic, "/contractMarket/") ? symbol_from_contract(id) : symbol_from_market_id(id);
}

// "+1545913818099033203" as a signed integer; 0 when it does not read.
std::int64_t integer_text(std::string_view text) {
    const Result<std::int64_t> value = kit::parse_i64_text(text);
    return value ? value.value() : 0;
}

std::int64_t json_i64(const json& object, std::string_view key) {
    const json* v = member(object, key);
    return v != nullptr ? kit::as_i64(*v).value_or(0) : 0;
}

// An update sequence: a JSON integer that is not negative, or a text of digits.
std::uint64_t sequence_value(const json* v) {
    if (v == nullptr) return 0;
    if (v->is_string()) {
        const Result<std::uint64_t> value = kit::parse_u64_text(v->get_ref<const std::string&>());
        return value ? value.value() : 0;
    }
    return kit::as_u64(*v).value_or(0);
}

Result<Side> side_field(const json& object) {
    OLV_TRY(std::string_view text, kit::str_field(object, "side"));
    return kucoin::kSides.read(text);
}

Result<std::vector<BookLevel>> depth_levels(const json* levels) {
    if (levels == nullptr || !levels->is_array()) return ExchangeError::deserialization("missing depth levels");
    return kit::collect_checked_book_levels(*levels);
}

// A spot change at price 0 is no level: the venue sends it only to move the
// sequence on, which the delta's update ids still do.
void drop_unpriced(std::vector<BookLevel>& levels) {
    std::erase_if(levels, [](const BookLevel& level) { return level.price.is_zero(); });
}

// {"type":"message","topic":"/market/match:BTC-USDT","subject":"trade.l3match","data":{"price":"43000.1",
//  "size":"0.0012","side":"buy","symbol":"BTC-USDT","time":"1700000000123456789","tradeId":"11"}}
// Futures "/contractMarket/execution:XBTUSDTM": {"symbol":"XBTUSDTM","sequence":36,"side":"buy","size":1,
//  "price":"43000.1","ts":1700000000123456789,"tradeId":"5c9dd00970744d6f"}: amounts texts or numbers, the
// time a number. Both times are in nanoseconds.
Result<Event> trade_change(const json& d, Symbol symbol, bool futures) {
    TradePrint t;
    t.symbol = std::move(symbol);
    OLV_TRY(t.price, futures ? kit::decimal_field(d, "price") : kit::string_decimal_field(d, "price"));
    OLV_TRY(t.quantity, futures ? kit::quantity_field(d, "size") : kit::string_quantity_field(d, "size"));
    OLV_TRY(t.aggressor, side_field(d));
    t.timestamp = (futures ? json_i64(d, "ts") : integer_text(kit::str_or_empty(d, "time"))) / kNanosPerMilli;
    return Event(std::move(t));
}

// {"type":"message","topic":"/market/ticker:BTC-USDT","subject":"trade.ticker","data":{"sequence":"1545896668986",
//  "price":"43000.1","size":"0.011","bestAsk":"43000.2","bestBid":"43000","time":1700000000000}}
// Futures "/contractMarket/ticker:XBTUSDTM": {"symbol":"XBTUSDTM","price":"43000.1","size":16,
//  "bestBidPrice":"43000","bestAskPrice":"43000.2","ts":1700000000123456789} (nanoseconds).
// "size" is the size of the last trade, not a volume: neither stream ticker
// claims one (zero), as the futures REST ticker; the spot REST ticker's
// volume is the 24-hour base volume.
Result<Event> ticker_change(const json& d, Symbol symbol, bool futures) {
    Ticker t;
    t.symbol = std::move(symbol);
    OLV_TRY(t.last, futures ? kit::decimal_field(d, "price") : kit::string_decimal_field(d, "price"));
    // Amounts the venue may leave out or write as a text or a number.
    OLV_TRY(t.bid, kit::optional_decimal_field(d, futures ? "bestBidPrice" : "bestBid"));
    OLV_TRY(t.ask, kit::optional_decimal_field(d, futures ? "bestAskPrice" : "bestAsk"));
    t.timestamp = futures ? json_i64(d, "ts") / kNanosPerMilli : json_i64(d, "time");
    return Event(std::move(t));
}

// {"type":"message","topic":"/market/level2:BTC-USDT","subject":"trade.l2update","data":{"changes":{"asks":
//  [["43000.2","0.5","14103845"]],"bids":[]},"sequenceEnd":14103845,"sequenceStart":14103844,"symbol":"BTC-USDT",
//  "time":1700000000000}}
Result<Event> spot_book(const json& d, Symbol symbol) {
    BookDelta b;
    b.symbol = std::move(symbol);
    const json* changes = member(d, "changes");
    const json& c = changes != nullptr ? *changes : d;
    OLV_TRY(b.bids, depth_levels(changes != nullptr ? member(c, "bids") : nullptr));
    OLV_TRY(b.asks, depth_levels(changes != nullptr ? member(c, "asks") : nullptr));
    drop_unpriced(b.bids);
    drop_unpriced(b.asks);
    const json* start = member(d, "sequenceStart");
    b.final_update_id = sequence_value(member(d, "sequenceEnd"));
    b.first_update_id = start != nullptr ? sequence_value(start) : b.final_update_id;
    b.timestamp = json_i64(d, "time");
    return Event(std::move(b));
}

// {"type":"message","topic":"/contractMarket/level2:XBTUSDTM","subject":"level2","data":{"sequence":18,
//  "change":"43000.2,sell,10","timestamp":1700000000000}}
Result<std::optional<Event>> futures_book(const json& d, Symbol symbol) {
    const std::optional<LevelChange> change = split_level(kit::str_or_empty(d, "change"));
    if (!change) return std::optional<Event>();
    OLV_TRY(Decimal size, kit::checked_quantity(change->size, "change"));
    const std::int64_t sequence = json_i64(d, "sequence");
    if (sequence == std::numeric_limits<std::int64_t>::min())
        return ExchangeError::deserialization("book sequence out of range");
    BookDelta b;
    b.symbol = std::move(symbol);
    (change->side == Side::Buy ? b.bids : b.asks).push_back(BookLevel{change->price, size});
    b.first_update_id = b.final_update_id = static_cast<std::uint64_t>(sequence < 0 ? -sequence : sequence);
    b.timestamp = json_i64(d, "timestamp");
    return std::optional<Event>(Event(std::move(b)));
}

OrderStatus spot_status(std::string_view status, std::string_view type) {
    if (status == "match") return OrderStatus::PartiallyFilled;
    if (status == "done") return type == "canceled" ? OrderStatus::Canceled : OrderStatus::Filled;
    return OrderStatus::New;
}

OrderStatus futures_status(std::string_view status, std::string_view type) {
    if (type == "canceled") return OrderStatus::Canceled;
    if (status == "done") return OrderStatus::Filled;
    if (status == "match") return OrderStatus::PartiallyFilled;
    if (type == "filled") return OrderStatus::Filled;
    return OrderStatus::New;
}

// What every order message names: its market ("BTC-USDT", a futures contract
// "XBTUSDTM"), client id, id and side.
Result<Order> order_head(const json& d, bool futures) {
    Order o;
    OLV_TRY(std::string_view symbol, kit::str_field(d, "symbol"));
    o.symbol = futures ? symbol_from_contract(symbol) : symbol_from_market_id(symbol);
    if (const std::string_view client = kit::str_or_empty(d, "clientOid"); !client.empty())
        o.client_order_id = std::string(client);
    OLV_TRY(std::string_view id, kit::str_field(d, "orderId"));
    o.id = std::string(id);
    OLV_TRY(o.side, side_field(d));
    return o;
}

// {"type":"message","topic":"/spotMarket/tradeOrders","subject":"orderChange","channelType":"private","data":
//  {"symbol":"BTC-USDT","orderType":"limit","side":"buy","orderId":"5efab07953bdea00089965d2","type":"open",
//   "size":"0.1","filledSize":"0","price":"30000","clientOid":"olex-1","status":"open","ts":1593487481683297666}}
// The futures topic "/contractMarket/tradeOrders" (or, for one contract,
// "/contractMarket/tradeOrders:XBTUSDTM", subject "symbolOrderChange")
// carries the same members, its market a contract id ("XBTUSDTM") and its
// sizes texts or numbers; its "orderType" is optional:
//  {"symbol":"XBTUSDTM","side":"buy","orderId":"247899236673269761","type":"open","size":"1","filledSize":"0",
//   "price":"91670","status":"open","ts":1731916985789000000}
// An order without one reads as order_kind reads an odd type: limit when priced.
Result<Event> order_change(const json& d, bool futures) {
    OLV_TRY(Order o, order_head(d, futures));
    const std::string_view type = kit::str_or_empty(d, "orderType");
    const std::string_view status = kit::str_or_empty(d, "status"), change = kit::str_or_empty(d, "type");
    o.status = futures ? futures_status(status, change) : spot_status(status, change);
    OLV_TRY(o.filled_quantity, kit::optional_quantity_field(d, "filledSize"));
    if (futures) {
        OLV_TRY(o.quantity, kit::optional_quantity_field(d, "size"));
    } else {
        // A market order sized by the quote it spends has no base size: "0",
        // or none at all. It reads as the base it has traded, as in REST.
        OLV_TRY(const Decimal funds, kit::optional_quantity_field(d, "funds"));
        const json* size = member(d, "size");
        const bool no_size = size == nullptr || size->is_null();
        if (!no_size || !sized_by_funds(type, Decimal{}, funds)) {
            OLV_TRY(o.quantity, kit::string_quantity_field(d, "size"));
        }
        if (sized_by_funds(type, o.quantity, funds)) kit::read_quote_sized(o, o.filled_quantity);
    }
    OLV_TRY(o.price, optional_price(kit::str_or_empty(d, "price"), "price"));
    o.order_type = order_kind(type, kit::str_or_empty(d, "stop"), o.price.has_value());
    OLV_TRY(Decimal trigger, kit::optional_decimal_field(d, "stopPrice"));
    if (is_stop(o.order_type)) {
        OLV_TRY(o.stop_price, kit::price_or_none(trigger, "stopPrice"));
    }
    return kit::order_event(std::move(o));
}

// {"type":"message","topic":"/spotMarket/advancedOrders","subject":"stopOrder","channelType":"private","data":
//  {"createdAt":1589789942337,"orderId":"5ec244f6a8a75e0009958237","orderPrice":"0.00062","orderType":"stop",
//   "side":"sell","size":"1","stop":"entry","stopPrice":"0.00062","symbol":"KCS-BTC","tradeType":"TRADE",
//   "triggerSuccess":true,"ts":1589790121382281286,"type":"triggered"}}
// The futures topic "/contractMarket/advancedOrders" carries the same members,
// its market a contract id and "stopPriceType" besides. "type" is "open"
// (resting until the trigger), "triggered" (placed as a plain order, whose
// own updates follow on the order topic; "triggerSuccess" false when that
// failed) or "cancel".
Result<Event> stop_order_change(const json& d, bool futures) {
    OLV_TRY(Order o, order_head(d, futures));
    OLV_TRY(o.quantity, kit::optional_quantity_field(d, "size"));
    OLV_TRY(o.price, optional_price(kit::str_or_empty(d, "orderPrice"), "orderPrice"));
    // Every order of this topic has a trigger; a price makes it a stop-limit.
    o.order_type = order_kind(kit::str_or_empty(d, "orderType"), "stop", o.price.has_value());
    OLV_TRY(Decimal trigger, kit::optional_decimal_field(d, "stopPrice"));
    OLV_TRY(o.stop_price, kit::price_or_none(trigger, "stopPrice"));
    const std::string_view change = kit::str_or_empty(d, "type");
    const json* success = member(d, "triggerSuccess");
    if (change == "cancel") {
        o.status = OrderStatus::Canceled;
    } else if (change == "triggered" && success != nullptr && success->is_boolean() && !success->get<bool>()) {
        o.status = OrderStatus::Rejected;
    } else {
        o.status = OrderStatus::New;
    }
    return kit::order_event(std::move(o));
}

// {"type":"message","topic":"/account/balance","subject":"account.balance","data":{"currency":"USDT",
//  "available":"884","hold":"16","total":"900","relationEvent":"trade.setted","time":"1574148014380"}}
// Futures "/contractAccount/wallet": {"currency":"USDT","availableBalance":5923,"holdBalance":2312,...}.
Result<std::optional<Event>> balance_change(const json& d, bool futures) {
    OLV_TRY(std::string_view currency, kit::str_field(d, "currency"));
    // The wallet topic also carries margin-only changes, which say nothing
    // of the balance.
    if (futures && member(d, "availableBalance") == nullptr) return std::optional<Event>();
    Balance b;
    b.asset = std::string(currency);
    // Spot amounts are quantities; the futures wallet keeps the venue's sign.
    if (futures) {
        OLV_TRY(b.free, kit::optional_decimal_field(d, "availableBalance"));
        OLV_TRY(b.locked, kit::optional_decimal_field(d, "holdBalance"));
    } else {
        OLV_TRY(b.free, kit::optional_quantity_field(d, "available"));
        OLV_TRY(b.locked, kit::optional_quantity_field(d, "hold"));
    }
    return std::optional<Event>(Event(BalanceUpdate{{std::move(b)}}));
}

Result<std::optional<Event>> some(Result<Event> decoded) {
    if (!decoded) return std::move(decoded).error();
    return std::optional<Event>(std::move(decoded).value());
}

// The hot frames (spot trades and book changes) are read by a direct scan of
// the frame bytes that keeps only the members the decoder reads, as views
// into the frame. The scanner declines anything it is not sure of; besides,
// this decoder declines a repeated member and a member of another type than
// it reads, so both readers give the same result for every frame it takes.
namespace hot {

enum Key : int { kPrice, kSize, kSide, kTime, kChanges, kSeqStart, kSeqEnd };
constexpr kit::KeyTable<7> kDataKeys{{"price", "size", "side", "time", "changes", "sequenceStart", "sequenceEnd"}};
constexpr kit::KeyTable<3> kTopKeys{{"type", "topic", "data"}};
constexpr kit::KeyTable<2> kSideKeys{{"bids", "asks"}};

struct Data {
    kit::SeenKeys seen;
    unsigned odd = 0;
    kit::FigureText price, size;
    std::string_view side, time_text;
    bool time_is_text = false;
    std::int64_t time = 0;
    std::uint64_t seq_start = 0, seq_end = 0;
    std::vector<BookLevel> bids, asks;
    bool has(Key k) const { return seen.has(k); }
    bool plain(Key k) const { return (odd & (1u << k)) == 0; }
};

bool changes(kit::Scanner& in, Data& d) {
    kit::SeenKeys seen;
    bool ok = kit::keyed_members(in, kSideKeys, seen, [&](int k) {
        return in.levels(k == 0 ? d.bids : d.asks);
    });
    return ok && seen.has(0) && seen.has(1);
}

bool typed(kit::Scanner& in, Key k, Data& d) {
    switch (k) {
        case kPrice: return in.figure_text(d.price);
        case kSize: return in.figure_text(d.size);
        case kSide: return in.plain_string(d.side);
        case kTime:
            if (in.at('"')) return d.time_is_text = in.plain_string(d.time_text);
            return in.i64_or_zero(d.time);
        case kChanges: return changes(in, d);
        case kSeqStart: return in.u64_or_zero(d.seq_start);
        case kSeqEnd: return in.u64_or_zero(d.seq_end);
    }
    return false;
}

// False declines the frame (a repeated member, or bytes the scanner is not sure of).
bool data_object(kit::Scanner& in, Data& d) {
    return kit::keyed_members(in, kDataKeys, d.seen, [&](int k) {
        if (in.attempt([&] { return typed(in, static_cast<Key>(k), d); })) return true;
        if (k == kChanges) {
            d.bids.clear();
            d.asks.clear();
        }
        d.odd |= 1u << k;
        return in.skip_value();
    });
}

// A frame in the venue's own layout, read by its bytes (spot matches and
// level2 changes):
//   {"type":"message","topic":"/market/match:BTC-USDT","subject":"trade.l3match","data":{"makerOrderId":"a",
//    "price":"1","sequence":"2","side":"buy","size":"3","symbol":"BTC-USDT","takerOrderId":"b","time":"4",
//    "tradeId":"c","type":"match"}}
//   {"type":"message","topic":"/market/level2:BTC-USDT","subject":"trade.l2update","data":{"changes":{"asks":[],
//    "bids":[]},"sequenceEnd":2,"sequenceStart":1,"symbol":"BTC-USDT","time":3}}
// The fields are the ones the member loop reads from the same bytes; any
// other layout returns false, and the frame goes through the member loop.
bool venue_layout(kit::Scanner& in, std::string_view& topic, Data& d) {
    if (!in.literal(R"({"type":"message","topic":)") || !in.plain_string(topic) || !in.literal(R"(,"subject":)") ||
        !in.skip_string() || !in.literal(R"(,"data":)"))
        return false;
    if (in.literal(R"({"makerOrderId":)")) {
        return in.skip_string() && in.literal(R"(,"price":)") && in.figure_text(d.price) &&
               in.literal(R"(,"sequence":)") && in.skip_string() && in.literal(R"(,"side":)") &&
               in.plain_string(d.side) && in.literal(R"(,"size":)") && in.figure_text(d.size) &&
               in.literal(R"(,"symbol":)") && in.skip_string() && in.literal(R"(,"takerOrderId":)") &&
               in.skip_string() && in.literal(R"(,"time":)") && in.at('"') &&
               (d.time_is_text = in.plain_string(d.time_text)) && in.literal(R"(,"tradeId":)") && in.skip_string() &&
               in.literal(R"(,"type":)") && in.skip_string() && in.literal("}}") &&
               d.seen.mark({kPrice, kSize, kSide, kTime});
    }
    return in.literal(R"({"changes":)") && in.at('{') && changes(in, d) && in.literal(R"(,"sequenceEnd":)") &&
           in.u64_or_zero(d.seq_end) && in.literal(R"(,"sequenceStart":)") && in.u64_or_zero(d.seq_start) &&
           in.literal(R"(,"symbol":)") && in.skip_string() && in.literal(R"(,"time":)") && in.i64_or_zero(d.time) &&
           in.literal("}}") && d.seen.mark({kChanges, kSeqEnd, kSeqStart, kTime});
}

}  // namespace hot

}  // namespace

std::optional<LevelChange> split_level(std::string_view text) {
    std::array<std::string_view, 3> pieces;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const auto comma = text.find(',');
        if (comma == std::string_view::npos && i < pieces.size() - 1) return std::nullopt;
        pieces[i] = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    const auto trim = [](std::string_view s) {
        while (!s.empty() && kit::Scanner::is_ws(s.front())) s.remove_prefix(1);
        while (!s.empty() && kit::Scanner::is_ws(s.back())) s.remove_suffix(1);
        return s;
    };
    const Result<Decimal> price = kit::parse_decimal(pieces[0]);
    const std::string_view side = trim(pieces[1]);
    const Result<Decimal> size = kit::parse_decimal(pieces[2]);
    if (!price || !size || (side != "buy" && side != "sell")) return std::nullopt;
    return LevelChange{price.value(), size.value(), side == "buy" ? Side::Buy : Side::Sell};
}

Status decode_frame_into(std::string_view text, const kit::VenueSymbolMap& symbols, std::vector<Event>& out) {
    if (decode_hot(text, symbols, out)) return {};
    OLV_TRY(std::optional<Event> event, decode_document(text, symbols));
    if (event) out.push_back(std::move(*event));
    return {};
}

Result<std::optional<Event>> decode_frame(std::string_view text, const kit::VenueSymbolMap& symbols) {
    std::vector<Event> out;
    OLV_CHECK(decode_frame_into(text, symbols, out));
    if (out.empty()) return std::optional<Event>();
    return std::optional<Event>(std::move(out.front()));
}

Result<std::optional<Event>> decode_document(std::string_view text, const kit::VenueSymbolMap& symbols) {
    OLV_TRY(json frame, kit::parse_json(text));
    const json* type = member(frame, "type");
    const json* topic_value = member(frame, "topic");
    // Welcome, pong and acknowledgement frames carry no market data.
    if (type == nullptr || !type->is_string() || type->get_ref<const std::string&>() != "message" ||
        topic_value == nullptr || !topic_value->is_string())
        return std::optional<Event>();
    const std::string& topic = topic_value->get_ref<const std::string&>();
    static const json kNull;
    const json* data_member = member(frame, "data");
    const json& data = data_member != nullptr ? *data_member : kNull;
    // A topic of one market: the prefix, a colon, the market.
    const auto is = [&](std::string_view prefix) {
        return topic.size() > prefix.size() && starts_with(topic, prefix) && topic[prefix.size()] == ':';
    };

    if (topic == kOrderTopic.spot) return some(order_change(data, false));
    if (topic == kOrderTopic.futures || is(kOrderTopic.futures)) return some(order_change(data, true));
    if (topic == kBalanceTopic.spot || topic == kBalanceTopic.futures)
        return balance_change(data, topic != kBalanceTopic.spot);
    if (topic == kStopOrderTopic.spot || topic == kStopOrderTopic.futures)
        return some(stop_order_change(data, topic != kStopOrderTopic.spot));

    if (is(kTradeTopic.spot)) return some(trade_change(data, topic_symbol(topic, symbols), false));
    if (is(kBookTopic.spot)) return some(spot_book(data, topic_symbol(topic, symbols)));
    if (is(kTickerTopic.spot)) return some(ticker_change(data, topic_symbol(topic, symbols), false));
    if (is(kTradeTopic.futures)) return some(trade_change(data, topic_symbol(topic, symbols), true));
    if (is(kBookTopic.futures)) return futures_book(data, topic_symbol(topic, symbols));
    if (is(kTickerTopic.futures)) return some(ticker_change(data, topic_symbol(topic, symbols), true));
    return std::optional<Event>();
}

bool decode_hot(std::string_view text, const kit::VenueSymbolMap& symbols, std::vector<Event>& out) {
    using hot::Data;
    kit::SeenKeys top;
    std::string_view type, topic;
    Data d;
    kit::Scanner in(text);
    in.ws();
    if (in.attempt([&] { return hot::venue_layout(in, topic, d); })) {
        type = "message";
        top.mark({0, 1, 2});
    } else {
        d = Data{};  // whatever a layout that did not hold had read
        topic = {};
        const bool scanned = kit::keyed_members(in, hot::kTopKeys, top, [&](int k) {
            if (k == 0) return in.plain_string(type);
            if (k == 1) return in.plain_string(topic);
            return in.at('{') && hot::data_object(in, d);
        });
        if (!scanned) return false;
    }
    if (!in.finished() || !top.has(0) || !top.has(1) || !top.has(2) || type != "message") return false;
    using hot::Key;
    const auto usable = [&](std::initializer_list<Key> keys) {
        for (const Key k : keys)
            if (!d.plain(k)) return false;
        return true;
    };
    const auto colon_id = [&](std::string_view prefix) { return topic.size() > prefix.size() && starts_with(topic, prefix); };
    if (colon_id(kSpotTradePrefix)) {
        if (!d.has(hot::kPrice) || !d.has(hot::kSize) || !d.has(hot::kSide) ||
            !usable({hot::kPrice, hot::kSize, hot::kSide, hot::kTime}))
            return false;
        const Result<Decimal> price = kit::figure_decimal(d.price);
        const Result<Decimal> size = kit::figure_decimal(d.size);
        const Result<Side> side = kucoin::kSides.read(d.side);
        if (!price || !size || size.value().is_negative() || !side) return false;
        TradePrint t;
        t.symbol = topic_symbol(topic, symbols);
        t.price = price.value();
        t.quantity = size.value();
        t.aggressor = side.value();
        t.timestamp = d.time_is_text ? integer_text(d.time_text) / kNanosPerMilli : 0;
        out.emplace_back(std::move(t));
        return true;
    }
    if (colon_id(kSpotBookPrefix)) {
        if (!d.has(hot::kChanges) || !usable({hot::kChanges, hot::kTime, hot::kSeqStart, hot::kSeqEnd}))
            return false;
        BookDelta b;
        b.symbol = topic_symbol(topic, symbols);
        b.bids = std::move(d.bids);
        b.asks = std::move(d.asks);
        drop_unpriced(b.bids);
        drop_unpriced(b.asks);
        b.final_update_id = d.seq_end;
        b.first_update_id = d.has(hot::kSeqStart) ? d.seq_start : d.seq_end;
        b.timestamp = d.time_is_text ? 0 : d.time;
        out.emplace_back(std::move(b));
        return true;
    }
    return false;
}

}  // namespace olvane::kucoin
