// The fast reader of the spot trade and book frames, the hot messages of the
// public stream. It scans the frame bytes once, keeping only what the events
// need, and declines (leaving the frame to decode_ws) whatever it is not sure
// of: any failure of the document reader, a repeated member, a member of
// another type than it reads, escapes, exponents. The agreement sweep holds
// it to decode_ws on every frame it takes.
#include <cstddef>
#include <utility>

#include "core/exchanges/kit/json_scan.hpp"
#include "core/exchanges/kit/streams.hpp"
#include "core/exchanges/kit/symbols.hpp"
#include "core/exchanges/kit/signing.hpp"
#include "core/exchanges/kraken/internal.hpp"

namespace olvane::kraken {

namespace {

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

bool decode_hot_frame(std::string_view text, std::vector<Event>& out) {
    kit::LastMarket last;
    return decode_hot_frame(text, out, last);
}

bool decode_hot_frame(std::string_view text, std::vector<Event>& out, kit::LastMarket& last) {
    const std::size_t from = out.size();
    if (scan_hot(text, out, last)) return true;
    // A frame read in part is decode_ws's whole.
    kit::drop_events_after(out, from);
    return false;
}

}  // namespace olvane::kraken
