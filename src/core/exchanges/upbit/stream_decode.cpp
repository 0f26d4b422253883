/*
 * Turns one stream frame into at most one event: a trade, an order book or a ticker.
 * decode_message_into tries decode_hot first, which scans the bytes once into locals and picks the
 * event kind at the end; if that declines, decode_document parses the whole text and chooses a
 * reader by "type". Both paths share split_market_code and aggressor and use the same time
 * members, so a frame should give the same event whichever path reads it; a change to one usually
 * needs its match in the other.
 */
#include "core/exchanges/upbit/stream_decode.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/json_scan.hpp"
#include "core/exchanges/upbit/records.hpp"
#include "core/exchanges/upbit/venue.hpp"

namespace olvane::upbit {

namespace {

using nlohmann::json;
using kit::member;

// Anything but the exact text "ASK" counts as a buy, including the empty text left when the member
// is absent.
Side aggressor(std::string_view ask_bid) { return ask_bid == "ASK" ? Side::Sell : Side::Buy; }

// {"type":"trade","code":"KRW-BTC","timestamp":1676965262177,"trade_date":"2023-02-21","trade_time":"07:41:02",
//  "trade_timestamp":1676965262139,"trade_price":32476000.0,"trade_volume":0.00021,"ask_bid":"BID",
//  "prev_closing_price":32470000.0,"change":"RISE","change_price":6000.0,"sequential_id":1676965262139000,
//  "stream_type":"REALTIME"}
Result<Event> read_trade(const json& m, const kit::ReadContext& ctx) {
    TradePrint t;
    t.symbol = split_market_code(kit::str_or_empty(m, "code"));
    // Price and volume can fail the message; the code, side and time have fallbacks instead (empty
    // text, Buy, 0).
    OLV_TRY(t.price, kit::number_member(m, "trade_price", ctx));
    OLV_TRY(t.quantity, kit::number_quantity_member(m, "trade_volume", ctx));
    t.aggressor = aggressor(kit::str_or_empty(m, "ask_bid"));
    // The time of the trade, not of the message: in the sample above 1676965262139 is taken, not
    // the "timestamp" 38 ms later.
    t.timestamp = integer_field(m, "trade_timestamp").value_or(0);
    return Event(std::move(t));
}

// {"type":"ticker","code":"KRW-BTC","trade_price":32476000.0,"acc_trade_volume_24h":2429.58,
//  "trade_timestamp":1676965262139,"timestamp":1676965262177,"stream_type":"REALTIME"}
Result<Event> read_ticker(const json& m, const kit::ReadContext& ctx) {
    Ticker t;
    t.symbol = split_market_code(kit::str_or_empty(m, "code"));
    // The venue's ticker carries no quotes: the last price stands in for both.
    OLV_TRY(t.last, kit::number_member(m, "trade_price", ctx));
    t.bid = t.last;
    t.ask = t.last;
    OLV_TRY(t.volume, kit::optional_quantity_field(m, "acc_trade_volume_24h", ctx));
    t.timestamp = integer_field(m, "trade_timestamp").value_or(0);
    return Event(std::move(t));
}

// {"type":"orderbook","code":"KRW-BTC","timestamp":1676965262177,"total_ask_size":4.79,"total_bid_size":2.97,
//  "orderbook_units":[{"ask_price":32490000.0,"bid_price":32470000.0,"ask_size":0.18,"bid_size":0.03}],
//  "stream_type":"REALTIME","level":0}
Result<Event> read_book(const json& m, const kit::ReadContext& ctx) {
    OrderBookSnapshot book;
    book.symbol = split_market_code(kit::str_or_empty(m, "code"));
    // Without an array here the book is still an event, with both sides empty; a unit that fails
    // to read drops the whole message.
    if (const json* units = member(m, "orderbook_units"); units != nullptr && units->is_array()) {
        OLV_CHECK(read_units(*units, ctx, book.bids, book.asks));
    }
    book.timestamp = integer_field(m, "timestamp").value_or(0);
    return Event(std::move(book));
}

// ---- the hot reader: trades and order books by a direct scan ----

namespace hot {

// Each enumerator is the position of its text in kKeys, so the two lists must keep the same order:
// kPrice is 2, and "trade_price" is entry 2 counting from 0.
enum Key : int { kType, kCode, kPrice, kVolume, kAskBid, kTradeTime, kTime, kUnits };
constexpr kit::KeyTable<8> kKeys{
    {"type", "code", "trade_price", "trade_volume", "ask_bid", "trade_timestamp", "timestamp", "orderbook_units"}};
// Paired by position with kUnitKeys in the same way.
enum UnitKey : int { kAskPrice, kBidPrice, kAskSize, kBidSize };
constexpr kit::KeyTable<4> kUnitKeys{{"ask_price", "bid_price", "ask_size", "bid_size"}};

// A unit in the venue's own layout, read by its bytes.
bool venue_unit(kit::Scanner& in, Decimal& ask_price, Decimal& bid_price, Decimal& ask_size, Decimal& bid_size) {
    // Matches only this member order with no spaces, as in the sample unit above. The chain stops
    // at the first mismatch, so some of the figures may already be written when it returns false.
    return in.literal(R"({"ask_price":)") && in.decimal_value(ask_price) && in.literal(R"(,"bid_price":)") &&
           in.decimal_value(bid_price) && in.literal(R"(,"ask_size":)") && in.quantity_value(ask_size) &&
           in.literal(R"(,"bid_size":)") && in.quantity_value(bid_size) && in.eat('}');
}

bool unit(kit::Scanner& in, std::vector<BookLevel>& bids, std::vector<BookLevel>& asks) {
    // Four figures apart rather than two levels: GCC clears a pair of levels
    // with a string store, which cost more than reading the unit.
    Decimal ask_price, bid_price, ask_size, bid_size;
    if (in.attempt([&] { return venue_unit(in, ask_price, bid_price, ask_size, bid_size); })) {
        // Both lists grow together, so bids[i] and asks[i] come from the same unit: the sample
        // gives bid 32470000 with 0.03 and ask 32490000 with 0.18.
        bids.push_back(BookLevel{bid_price, bid_size});
        asks.push_back(BookLevel{ask_price, ask_size});
        return true;
    }
    // Any other layout through the member loop.
    kit::SeenKeys seen;
    const bool ok = kit::keyed_members(in, kUnitKeys, seen, [&](int k) {
        switch (k) {
            case kAskPrice: return in.decimal_value(ask_price);
            case kBidPrice: return in.decimal_value(bid_price);
            case kAskSize: return in.quantity_value(ask_size);
            case kBidSize: return in.quantity_value(bid_size);
        }
        return false;
    });
    // All four keys must have been met in this loop; otherwise a figure left by the failed
    // attempt, or never set, would pass as a level.
    if (!ok || !seen.has(kAskPrice) || !seen.has(kBidPrice) || !seen.has(kAskSize) || !seen.has(kBidSize))
        return false;
    bids.push_back(BookLevel{bid_price, bid_size});
    asks.push_back(BookLevel{ask_price, ask_size});
    return true;
}

}  // namespace hot

}  // namespace

bool decode_hot(std::string_view text, std::vector<Event>& out) {
    kit::Scanner in(text);
    in.ws();
    kit::SeenKeys seen;
    // Members may come in any order, so "type" may follow the figures: everything is collected
    // here and judged after the scan.
    std::string_view type, code, ask_bid;
    Decimal price, volume;
    std::int64_t trade_time = 0, time = 0;
    std::vector<BookLevel> bids, asks;
    // Every member the decoder reads must be of the type it reads it as;
    // anything else is left to the document reader.
    const bool ok = kit::keyed_members(in, hot::kKeys, seen, [&](int k) {
        switch (k) {
            case hot::kType: return in.plain_string(type);
            case hot::kCode: return in.plain_string(code);
            case hot::kPrice: return in.decimal_value(price);
            case hot::kVolume: return in.quantity_value(volume);
            case hot::kAskBid: return in.plain_string(ask_bid);
            case hot::kTradeTime: return in.i64_or_zero(trade_time);
            case hot::kTime: return in.i64_or_zero(time);
            case hot::kUnits:
                // Reserved only once the units key is met, so a trade frame pays nothing for it.
                // The count is a hint, not a limit: further units still append.
                bids.reserve(kBookUnits);
                asks.reserve(kBookUnits);
                return in.at('[') && in.array([&] { return in.at('{') && hot::unit(in, bids, asks); });
        }
        return false;
    });
    // Checked before `out` is touched, so a malformed frame or one with text after the object
    // leaves no event behind.
    if (!ok || !in.finished()) return false;
    if (type == kTradeType) {
        // An absent figure would otherwise go out as an untouched default; declining lets
        // read_trade decide. Code, side and time need no such check, as their defaults match its
        // fallbacks.
        if (!seen.has(hot::kPrice) || !seen.has(hot::kVolume)) return false;
        out.emplace_back(TradePrint{split_market_code(code), price, volume, aggressor(ask_bid), trade_time});
        return true;
    }
    // Units are not required here: a book without them goes out empty, as in read_book.
    if (type == kBookType) {
        OrderBookSnapshot book;
        book.symbol = split_market_code(code);
        book.bids = std::move(bids);
        book.asks = std::move(asks);
        book.timestamp = time;
        out.emplace_back(std::move(book));
        return true;
    }
    // Tickers end here and are read by decode_document, as is a status answer.
    return false;
}

Result<std::optional<Event>> decode_document(std::string_view text) {
    // The document keeps each number's text: prices and volumes arrive as JSON numbers.
    OLV_TRY(const kit::Document doc, kit::parse_document(text, kit::DuplicateKeys::KeepLast));
    const json& m = doc.root();
    // `ctx` points at `doc` and `m` refers into it, so the readers must finish while `doc` is
    // alive.
    const kit::ReadContext ctx{&doc};
    const std::string_view type = kit::str_or_empty(m, "type");
    // Success with no event, not an error: {"status":"UP"} has no "type" and ends here.
    if (type != kTradeType && type != kBookType && type != kTickerType) return std::optional<Event>();
    // The last branch stands for the ticker only because of the check above; a new type must be
    // added in both places.
    Result<Event> event = type == kTradeType ? read_trade(m, ctx)
                          : type == kBookType ? read_book(m, ctx)
                                              : read_ticker(m, ctx);
    if (!event) return std::move(event).error();
    return std::optional<Event>(std::move(event).value());
}

Status decode_message_into(std::string_view text, std::vector<Event>& out) {
    // Falling through is sound only because a declining decode_hot appends nothing; otherwise one
    // frame could give two events.
    if (decode_hot(text, out)) return {};
    OLV_TRY(std::optional<Event> event, decode_document(text));
    if (event) out.push_back(std::move(*event));
    return {};
}

Result<std::optional<Event>> decode_message(std::string_view text) {
    std::vector<Event> out;
    OLV_CHECK(decode_message_into(text, out));
    // The vector starts empty and gains at most one event, so the front is the whole result.
    if (out.empty()) return std::optional<Event>();
    return std::optional<Event>(std::move(out.front()));
}

}  // namespace olvane::upbit
