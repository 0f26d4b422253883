/*
 * Turns the text of one OKX push frame into events. decode_frame sets the keep-alive answer aside,
 * tries a direct byte scan that serves trades and books pushes, and hands whatever the scan
 * declines to a full JSON parse, which also covers tickers, orders, algo orders and account
 * pushes. The scan appends to the caller's list as it goes and is rolled back when it declines;
 * the parse fills a list of its own, so a frame adds its events whole or not at all. No state is
 * kept between frames, and the symbol map is only read. The two paths must agree: a change to how
 * one reads trades or books needs its match in the other.
 */
#include "core/exchanges/okx/stream_decode.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/json_scan.hpp"
#include "core/exchanges/kit/number_text.hpp"
#include "core/exchanges/kit/streams.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/okx/records.hpp"
#include "core/exchanges/okx/venue.hpp"

namespace olvane::okx {

namespace {

using nlohmann::json;
using kit::member;

// Held unsigned so that book_time compares two unsigned values: 9223372036854775807 still
// converts, while 9223372036854775808 would not fit and gives 0.
constexpr auto kI64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// A book's time: its update id, as a timestamp only where it fits.
std::int64_t book_time(std::uint64_t ts) { return ts <= kI64Max ? static_cast<std::int64_t>(ts) : 0; }

// The market an item names by its "instId".
Result<Symbol> inst_symbol(const json& item, const kit::VenueSymbolMap& symbols) {
    OLV_TRY(std::string_view id, kit::str_field(item, "instId"));
    // lookup_symbol returns a plain Symbol, so the only failure here is that of reading "instId"
    // itself.
    return lookup_symbol(symbols, id);
}

// {"arg":{"channel":"trades","instId":"BTC-USDT"},"data":[{"instId":"BTC-USDT","tradeId":"130639474",
//  "px":"42219.9","sz":"0.12060306","side":"buy","ts":"1630048897897","count":"3"}]}
Result<Event> trade_item(const json& item, const kit::VenueSymbolMap& symbols) {
    TradePrint t;
    OLV_TRY(t.symbol, inst_symbol(item, symbols));
    OLV_TRY(t.price, kit::decimal_field(item, "px"));
    OLV_TRY(t.quantity, kit::quantity_field(item, "sz"));
    OLV_TRY(std::string_view side, kit::str_field(item, "side"));
    OLV_TRY(t.aggressor, okx::kSides.read(side));
    // The time has no error path, unlike the fields above: a trade is kept even when its "ts"
    // gives nothing, with 0 in its place.
    t.timestamp = kit::i64_or_zero(kit::str_or_empty(item, "ts"));
    return Event(std::move(t));
}

// {"arg":{"channel":"tickers","instId":"BTC-USDT"},"data":[{"instType":"SPOT","instId":"BTC-USDT",
//  "last":"9999.99","lastSz":"0.1","askPx":"9999.99","askSz":"11","bidPx":"8888.88","bidSz":"5",
//  "open24h":"9000","high24h":"10000","low24h":"8888.88","volCcy24h":"2222","vol24h":"2222",
//  "ts":"1597026383085"}]}
Result<Event> ticker_item(const json& item, const kit::VenueSymbolMap& symbols) {
    Ticker t;
    OLV_TRY(t.symbol, inst_symbol(item, symbols));
    OLV_TRY(t.last, kit::decimal_field(item, "last"));
    // Only "last" is required of a ticker's figures; bid, ask and volume go through the optional
    // readers, though an error from one of those still fails the item.
    OLV_TRY(t.bid, kit::optional_decimal_field(item, "bidPx"));
    OLV_TRY(t.ask, kit::optional_decimal_field(item, "askPx"));
    OLV_TRY(t.volume, kit::optional_quantity_field(item, "vol24h"));
    t.timestamp = kit::i64_or_zero(kit::str_or_empty(item, "ts"));
    return Event(std::move(t));
}

// {"arg":{"channel":"books","instId":"BTC-USDT"},"action":"snapshot","data":[{"asks":[["8476.98","415","0","13"]],
//  "bids":[["8476.97","256","0","12"]],"ts":"1597026383085","checksum":-855196043,"prevSeqId":-1,"seqId":123456}]}
Result<Event> books_item(const json& item, const Symbol& symbol, bool snapshot) {
    // "ts" does double duty: the full unsigned value goes on as the update id, and book_time(ts)
    // as the timestamp. The symbol comes from the caller because a book item does not name its
    // market.
    const std::uint64_t ts = kit::u64_or_zero(kit::str_or_empty(item, "ts"));
    OLV_TRY(std::vector<BookLevel> bids, kit::book_levels_field(item, "bids"));
    OLV_TRY(std::vector<BookLevel> asks, kit::book_levels_field(item, "asks"));
    return kit::book_event(snapshot, symbol, ts, std::move(bids), std::move(asks), book_time(ts));
}

// {"arg":{"channel":"orders","instType":"SPOT","uid":"614488474791936"},"data":[{"instId":"BTC-USDT",
//  "ordId":"312269865356374016","clOrdId":"b1","side":"buy","ordType":"limit","state":"live","sz":"0.1",
//  "accFillSz":"0","px":"30000","avgPx":"","fillSz":"0","uTime":"1597026383085"}]}
Result<Event> order_item(const json& item) {
    OLV_TRY(RawOrder raw, read_raw_order(item));
    // The symbol is built from the instrument id alone, not through the subscription map that
    // trades, tickers and books use. Algo orders below do the same.
    return kit::order_event(parse_order(symbol_of_inst_id(raw.instId), raw));
}

// {"arg":{"channel":"orders-algo","uid":"77982378738415879","instType":"SPOT"},"data":[{"instType":"SPOT",
//  "instId":"BTC-USDT","algoId":"581878926302093312","algoClOrdId":"olex1","ordType":"conditional",
//  "side":"buy","sz":"0.1","state":"live","slTriggerPx":"95","slOrdPx":"-1","tpTriggerPx":"","tpOrdPx":"",
//  "actualSz":"","actualPx":"","ordId":"","uTime":"1695190491421"}]}
Result<Event> algo_order_item(const json& item) {
    OLV_TRY(RawAlgoOrder raw, read_raw_algo_order(item));
    return kit::order_event(parse_algo_order(symbol_of_inst_id(raw.instId), raw));
}

// {"arg":{"channel":"account","uid":"44705892343619584"},"data":[{"uTime":"1597026383085",
//  "totalEq":"41624.32","details":[{"ccy":"USDT","availBal":"4834.3","frozenBal":"0.5","eq":"4834.8"}]}]}
Result<Event> account_item(const json& item) {
    OLV_TRY(RawBalance raw, read_raw_balance(item));
    // One item becomes one BalanceUpdate holding all the balances taken from it, so currencies are
    // not split into separate events.
    OLV_TRY(std::vector<Balance> balances, balances_of(raw));
    return Event(BalanceUpdate{std::move(balances)});
}

// ---- the hot reader ----
//
// Trades and books pushes are read by a direct scan of the frame bytes that
// keeps only the members the decoder reads, as views into the frame. The
// scanner declines anything it is not sure of; besides, this reader declines
// a repeated member, a string it cannot take as it stands, and whatever the
// document reader would fail or read otherwise, so both readers give the same
// result for every frame it accepts.
namespace hot {

// Each value is at once an index into kItemKeys and a bit position in Item::odd, so the order here
// must match the table's strings. A new key needs an entry in both and a case in item().
enum Key : int { kInstId, kPx, kSz, kSide, kTs, kBids, kAsks };
constexpr kit::KeyTable<7> kItemKeys{{"instId", "px", "sz", "side", "ts", "bids", "asks"}};

// What the scan keeps of one item. The texts are views into the frame, so an Item must not outlive
// the frame's bytes; the levels are owned and can be moved into an event.
struct Item {
    kit::SeenKeys seen;
    unsigned odd = 0;  // members of another type than the decoder reads them as
    std::string_view inst_id, side, ts;
    kit::FigureText px, sz;
    std::vector<BookLevel> bids, asks;
    // True only for a member that was present with the expected type. With "px":5, a number
    // instead of a string, the key is seen but bit 1 of odd is set (value 2), so has(kPx) is false
    // and trade() declines.
    bool has(Key k) const { return seen.has(k) && (odd & (1u << k)) == 0; }
};

// A member read as a text: a string that is not plain declines the frame; a
// value of another type is skipped and marked odd.
bool text_member(kit::Scanner& in, std::string_view& out, unsigned& odd, Key k) {
    // The two outcomes differ: false here stops the whole scan, while an odd value lets it go on
    // and leaves the decision to whoever later asks has(k).
    if (in.at('"')) return in.plain_string(out);
    odd |= 1u << k;
    return in.skip_value();
}

// The same for a figure's text.
bool figure_member(kit::Scanner& in, kit::FigureText& out, unsigned& odd, Key k) {
    // Only the figure's text is taken here; trade() turns it into a Decimal, and declines there if
    // that fails.
    if (in.at('"')) return in.figure_text(out);
    odd |= 1u << k;
    return in.skip_value();
}

// A side that is not an array is skipped and marked odd; scan_hot then declines a books frame
// through has(). In a trades frame the mark has no effect, since trade() does not ask for levels.
bool levels_member(kit::Scanner& in, std::vector<BookLevel>& out, unsigned& odd, Key k) {
    if (in.at('[')) return in.levels(out);
    odd |= 1u << k;
    return in.skip_value();
}

// An item in the venue's own layout, read by its bytes (a trade, a book's
// levels); any other layout through the member loop below:
//   {"instId":"BTC-USDT","tradeId":"1","px":"2","sz":"3","side":"buy","ts":"4","count":"5","source":"0","seqId":6}
//   {"asks":[["1","2","0","3"]],"bids":[],"ts":"4","checksum":-5,"prevSeqId":6,"seqId":7}
bool item_layout(kit::Scanner& in, Item& it) {
    // The first literal picks the layout: an item opening with "instId" must go on as a trade, and
    // one that does not must be a book.
    if (in.literal(R"({"instId":)")) {
        // A single && chain, so any member missing, added or out of order ends it. The keys are
        // marked as seen last, after the closing brace, so a layout that breaks off marks none.
        return in.plain_string(it.inst_id) && in.literal(R"(,"tradeId":)") && in.skip_string() &&
               in.literal(R"(,"px":)") && in.figure_text(it.px) && in.literal(R"(,"sz":)") && in.figure_text(it.sz) &&
               in.literal(R"(,"side":)") && in.plain_string(it.side) && in.literal(R"(,"ts":)") &&
               in.plain_string(it.ts) && in.literal(R"(,"count":)") && in.skip_string() &&
               in.literal(R"(,"source":)") && in.skip_string() && in.literal(R"(,"seqId":)") && in.skip_number() &&
               in.eat('}') && it.seen.mark({kInstId, kPx, kSz, kSide, kTs});
    }
    return in.literal(R"({"asks":)") && in.levels(it.asks) && in.literal(R"(,"bids":)") && in.levels(it.bids) &&
           in.literal(R"(,"ts":)") && in.plain_string(it.ts) && in.literal(R"(,"checksum":)") && in.skip_number() &&
           in.literal(R"(,"prevSeqId":)") && in.skip_number() && in.literal(R"(,"seqId":)") && in.skip_number() &&
           in.eat('}') && it.seen.mark({kAsks, kBids, kTs});
}

bool item(kit::Scanner& in, Item& it) {
    // The fixed layout is only a shortcut. When it does not hold, the same item is read again from
    // its start, which relies on attempt() putting the scanner back.
    if (in.attempt([&] { return item_layout(in, it); })) return true;
    it = Item{};  // whatever a layout that did not hold had read
    // Members may come in any order here; each key found in the table reaches the switch as its
    // index, and so as its Key.
    return kit::keyed_members(in, kItemKeys, it.seen, [&](int k) {
        switch (static_cast<Key>(k)) {
            case kInstId: return text_member(in, it.inst_id, it.odd, kInstId);
            case kPx: return figure_member(in, it.px, it.odd, kPx);
            case kSz: return figure_member(in, it.sz, it.odd, kSz);
            case kSide: return text_member(in, it.side, it.odd, kSide);
            case kTs: return text_member(in, it.ts, it.odd, kTs);
            case kBids: return levels_member(in, it.bids, it.odd, kBids);
            case kAsks: return levels_member(in, it.asks, it.odd, kAsks);
        }
        // Reached only for an index without a case above; it declines the frame rather than
        // passing over the member.
        return false;
    });
}

// The flags record that a member was met, apart from its value, so that a repeat can be declined
// and an absent member told from an empty one.
struct Frame {
    bool arg = false, action_seen = false, data = false;
    bool channel_seen = false, inst_seen = false;
    std::string_view channel, inst_id, action;
    std::vector<Item> items;
};

// Stricter than the item members: a "channel" or "instId" that is not a plain string declines the
// frame at once, with no odd mark to be judged later.
bool arg(kit::Scanner& in, Frame& f) {
    if (!in.at('{')) return false;
    return in.object([&](std::string_view name) {
        if (name == "channel") {
            if (f.channel_seen) return false;
            f.channel_seen = true;
            return in.plain_string(f.channel);
        }
        if (name == "instId") {
            if (f.inst_seen) return false;
            f.inst_seen = true;
            return in.plain_string(f.inst_id);
        }
        return in.skip_value();
    });
}

// f.data is both the record that "data" was met and the guard against a second one.
bool data(kit::Scanner& in, Frame& f) {
    if (f.data || !in.at('[')) return false;
    f.data = true;
    // Room for a few items without regrowing; it is no limit on their number.
    f.items.reserve(4);
    return in.array([&] {
        if (!in.at('{')) return false;
        // The item is added first and filled in place. The reference from back() is used only
        // during this call, so growth for a later item cannot leave it dangling.
        f.items.emplace_back();
        return item(in, f.items.back());
    });
}

// A frame in the venue's own layout, read by its bytes:
//   {"arg":{"channel":"books","instId":"BTC-USDT"},"action":"update","data":[...]}
// (a trade frame has no "action"); any other layout through the member loop.
bool frame_layout(kit::Scanner& in, Frame& f) {
    if (!in.literal(R"({"arg":{"channel":)") || !in.plain_string(f.channel) || !in.literal(R"(,"instId":)") ||
        !in.plain_string(f.inst_id) || !in.eat('}'))
        return false;
    // The member loop sets these one by one; here the literals have already proved all three.
    f.arg = f.channel_seen = f.inst_seen = true;
    if (in.literal(R"(,"action":)")) {
        if (!in.plain_string(f.action)) return false;
        f.action_seen = true;
    }
    return in.literal(R"(,"data":)") && data(in, f) && in.eat('}');
}

bool frame(kit::Scanner& in, Frame& f) {
    if (in.attempt([&] { return frame_layout(in, f); })) return true;
    // Needed for more than tidiness: a layout that failed after "arg" leaves f.arg true, and the
    // loop below would then take the first "arg" for a repeat and decline the frame.
    f = Frame{};
    return in.object([&](std::string_view name) {
        if (name == "arg") {
            if (f.arg) return false;
            f.arg = true;
            return arg(in, f);
        }
        if (name == "action") {
            if (f.action_seen) return false;
            f.action_seen = true;
            return in.plain_string(f.action);
        }
        if (name == "data") return data(in, f);
        return in.skip_value();
    });
}

// An empty result means "leave it to the document reader", not "bad trade". All checks come before
// the print is built, and each one that fails costs the frame its fast path.
std::optional<Event> trade(const Item& it, const kit::VenueSymbolMap& symbols) {
    if (!it.has(kInstId) || !it.has(kPx) || !it.has(kSz) || !it.has(kSide)) return std::nullopt;
    const Result<Decimal> price = kit::figure_decimal(it.px);
    if (!price) return std::nullopt;
    const Result<Decimal> quantity = kit::figure_decimal(it.sz);
    // A negative size is not judged here; the frame is declined, and quantity_field has the say in
    // trade_item.
    if (!quantity || quantity.value().is_negative()) return std::nullopt;
    if (it.side != "buy" && it.side != "sell") return std::nullopt;
    TradePrint t;
    t.symbol = lookup_symbol(symbols, it.inst_id);
    t.price = price.value();
    t.quantity = quantity.value();
    t.aggressor = it.side == "buy" ? Side::Buy : Side::Sell;
    // A time that is absent or of another type gives 0 without declining, as a trade's time is
    // optional in trade_item too.
    t.timestamp = it.has(kTs) ? kit::i64_or_zero(it.ts) : 0;
    return Event(std::move(t));
}

}  // namespace hot

}  // namespace

Symbol lookup_symbol(const kit::VenueSymbolMap& symbols, std::string_view inst_id) {
    const auto found = symbols.find(inst_id);
    if (found != symbols.end()) return found->second;
    return symbol_of_inst_id(inst_id);
}

namespace {

// May return false with some events already appended; decode_hot_frame, its caller, removes them.
bool scan_hot(std::string_view text, const kit::VenueSymbolMap& symbols, std::vector<Event>& events) {
    hot::Frame f;
    kit::Scanner in(text);
    in.ws();
    // finished() makes trailing text after the frame's object a reason to decline.
    if (!hot::frame(in, f) || !in.finished()) return false;
    if (!f.arg || !f.channel_seen || !f.data) return false;
    events.reserve(events.size() + f.items.size());
    if (f.channel == kTradesChannel) {
        for (const hot::Item& it : f.items) {
            std::optional<Event> e = hot::trade(it, symbols);
            if (!e) return false;
            // Appended before the later items are checked, which is why a decline can leave events
            // behind.
            events.push_back(std::move(*e));
        }
        return true;
    }
    if (f.channel == kBooksChannel) {
        // One lookup serves all items, since the market stands in "arg".
        const Symbol symbol = lookup_symbol(symbols, f.inst_id);
        // Any other action, or none, counts as an update; decode_frame_document applies the same
        // test.
        const bool snapshot = f.action == "snapshot";
        for (hot::Item& it : f.items) {
            if (!it.has(hot::kBids) || !it.has(hot::kAsks)) return false;
            const std::uint64_t ts = it.has(hot::kTs) ? kit::u64_or_zero(it.ts) : 0;
            kit::add_book_event(events, snapshot, symbol, ts, std::move(it.bids), std::move(it.asks), book_time(ts));
        }
        return true;
    }
    return false;
}

}  // namespace

bool decode_hot_frame(std::string_view text, const kit::VenueSymbolMap& symbols, std::vector<Event>& events) {
    // Events the caller already held stay. With 5 held and a frame of three trades whose third is
    // declined, the list grows to 7 and is cut back to 5.
    const std::size_t from = events.size();
    if (scan_hot(text, symbols, events)) return true;
    // A frame read in part is the document reader's whole.
    kit::drop_events_after(events, from);
    return false;
}

Result<std::vector<Event>> decode_frame_document(std::string_view text, const kit::VenueSymbolMap& symbols) {
    OLV_TRY(json frame, kit::parse_json(text));
    std::vector<Event> events;
    const json* arg = member(frame, "arg");
    const json* channel = arg != nullptr ? member(*arg, "channel") : nullptr;
    // A frame without a channel name or a "data" array is a success with no events, not an error;
    // only text that does not parse or an item that does not read gives one.
    if (channel == nullptr || !channel->is_string()) return events;
    const std::string& name = channel->get_ref<const std::string&>();
    const json* data = member(frame, "data");
    if (data == nullptr || !data->is_array()) return events;
    events.reserve(data->size());

    // Runs one reader over the items in order. The first failure returns its error from here, and
    // the events gathered so far go with the local list.
    const auto each = [&](auto&& read) -> Result<std::vector<Event>> {
        for (const json& item : *data) {
            OLV_TRY(Event e, read(item));
            events.push_back(std::move(e));
        }
        // The list is captured by reference, so without the explicit move it would be copied into
        // the result.
        return std::move(events);
    };
    if (name == kTradesChannel) return each([&](const json& item) { return trade_item(item, symbols); });
    if (name == kTickersChannel) return each([&](const json& item) { return ticker_item(item, symbols); });
    if (name == kBooksChannel) {
        // arg cannot be null here, since a channel was found in it.
        const Symbol symbol = lookup_symbol(symbols, kit::str_or_empty(*arg, "instId"));
        const bool snapshot = kit::str_or_empty(frame, "action") == "snapshot";
        return each([&](const json& item) { return books_item(item, symbol, snapshot); });
    }
    if (name == kOrdersChannel) return each([](const json& item) { return order_item(item); });
    if (name == kAlgoOrdersChannel) return each([](const json& item) { return algo_order_item(item); });
    if (name == kAccountChannel) return each([](const json& item) { return account_item(item); });
    return events;
}

void decode_frame(std::string_view text, const kit::VenueSymbolMap& symbols, std::vector<Event>& events) {
    // The venue's answer to the keep-alive is no JSON and carries nothing.
    if (text == kKeepaliveAnswer) return;
    // A false answer has left the list as it was, so the second reading cannot add an event twice.
    if (decode_hot_frame(text, symbols, events)) return;
    Result<std::vector<Event>> decoded = decode_frame_document(text, symbols);
    if (decoded) kit::append_events(events, std::move(decoded).value());
}

}  // namespace olvane::okx
