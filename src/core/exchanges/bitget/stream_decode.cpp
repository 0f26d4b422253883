/*
 * Turns the text of one stream message into events through two readers that have to agree.
 * decode_ws_message_into first tries decode_hot_frame, which scans the bytes and appends events
 * straight to the caller's vector. When that declines, its events are dropped and
 * decode_ws_document parses the whole text as JSON, choosing an item decoder by the channel named
 * in "arg". The document reader collects into a vector of its own, so a failure there leaves the
 * caller's events alone. Trades and books have a decoder in each reader, and a change to one needs
 * the same change in the other.
 */
#include "core/exchanges/bitget/stream_decode.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/bitget/internal.hpp"
#include "core/exchanges/bitget/records.hpp"
#include "core/exchanges/bitget/venue.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/json_scan.hpp"
#include "core/exchanges/kit/number_text.hpp"
#include "core/exchanges/kit/streams.hpp"
#include "core/exchanges/kit/values.hpp"

namespace olvane::bitget {

namespace {

using nlohmann::json;
using kit::member;

// A book's time: an update id, and as a timestamp only where it fits.
std::int64_t book_time(std::uint64_t ts) {
    // The comparison is made unsigned, before the cast: 9223372036854775808 is one past the signed
    // maximum and gives timestamp 0 instead of a negative time. The update id keeps the full
    // value.
    return ts > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0
                                                                                      : static_cast<std::int64_t>(ts);
}

// {"action":"snapshot","arg":{"instType":"SPOT","channel":"trade","instId":"BTCUSDT"},
//  "data":[{"ts":"1695716760565","price":"27000.5","size":"0.001","side":"buy","tradeId":"1"}],"ts":1695716761589}
Result<Event> trade_item(const json& item, const Symbol& symbol) {
    TradePrint t;
    t.symbol = symbol;
    OLV_TRY(t.price, kit::string_decimal_field(item, "price"));
    OLV_TRY(t.quantity, kit::string_quantity_field(item, "size"));
    OLV_TRY(std::string_view side, kit::str_field(item, "side"));
    OLV_TRY(t.aggressor, bitget::kSides.read(side));
    // Read outside OLV_TRY: a trade whose time is missing or unreadable still becomes an event,
    // while a bad price, size or side fails it. The hot reader keeps the same leniency.
    t.timestamp = kit::i64_or_zero(kit::str_or_empty(item, "ts"));
    return Event(std::move(t));
}

// {"action":"update","arg":{"instType":"SPOT","channel":"books","instId":"BTCUSDT"},
//  "data":[{"asks":[["27000.5","8.760"]],"bids":[["27000.0","2.710"]],"checksum":0,"seq":12,"ts":"1695716059516"}],
//  "ts":1695716059516}
Result<Event> book_item(const json& item, const Symbol& symbol, bool snapshot) {
    const json* ts = member(item, "ts");
    // get_ref needs the node to be a string, hence the type test before it. A missing or numeric
    // "ts" gives id 0. The id comes from "ts", not "seq": the sample above yields 1695716059516 as
    // both id and timestamp.
    const std::uint64_t time = ts != nullptr && ts->is_string() ? kit::u64_or_zero(ts->get_ref<const std::string&>()) : 0;
    OLV_TRY(std::vector<BookLevel> bids, kit::book_levels_field(item, "bids"));
    OLV_TRY(std::vector<BookLevel> asks, kit::book_levels_field(item, "asks"));
    return kit::book_event(snapshot, symbol, time, std::move(bids), std::move(asks), book_time(time));
}

// {"action":"snapshot","arg":{"instType":"SPOT","channel":"ticker","instId":"BTCUSDT"},
//  "data":[{"instId":"BTCUSDT","lastPr":"27000.5","bidPr":"27000","askPr":"27000.5","baseVolume":"1349.43",
//  "ts":"1695702438018"}],"ts":1695702438029}
Result<Event> ticker_item(const json& item, const Symbol& symbol) {
    Ticker t;
    t.symbol = symbol;
    t.timestamp = kit::i64_or_zero(kit::str_or_empty(item, "ts"));
    // The last price is the one figure read as required; bid, ask and volume go through the
    // optional readers.
    OLV_TRY(t.last, kit::string_decimal_field(item, "lastPr"));
    OLV_TRY(t.bid, kit::optional_decimal_field(item, "bidPr"));
    OLV_TRY(t.ask, kit::optional_decimal_field(item, "askPr"));
    OLV_TRY(t.volume, kit::optional_quantity_field(item, "baseVolume"));
    return Event(std::move(t));
}

// {"action":"snapshot","arg":{"instType":"SPOT","channel":"orders","instId":"default"},
//  "data":[{"instId":"BTCUSDT","orderId":"1","clientOid":"c","size":"0.01","orderType":"limit","side":"buy",
//  "price":"27000","baseVolume":"0.004","accBaseVolume":"0.006","priceAvg":"27000","status":"partially_filled"}]}
// (a spot market buy's "size" is in the quote currency)
Result<Event> order_item(const json& item, OrderFrom from) {
    OLV_TRY(RawOrder raw, read_order(item));
    // The symbol is taken from the row, because the "arg" of this channel may carry "default"
    // instead of a market, as in the sample. The conversion's Result goes to order_event unopened,
    // so a failed conversion needs no check here.
    return kit::order_event(order_from_raw(raw, split_market_id(raw.symbol_text()), from));
}

// {"action":"snapshot","arg":{"instType":"USDT-FUTURES","channel":"orders-algo","instId":"default"},
//  "data":[{"instId":"BTCUSDT","orderId":"1","clientOid":"c","triggerPrice":"25000","triggerType":"mark_price",
//  "planType":"normal_plan","price":"24900","size":"1","orderType":"limit","side":"sell","tradeSide":"close",
//  "posSide":"long","status":"live"}]}
Result<Event> plan_item(const json& item) {
    OLV_TRY(RawPlanOrder raw, read_plan_order(item));
    return kit::order_event(plan_order_from_raw(raw, split_market_id(raw.symbol_text())));
}

// {"action":"snapshot","arg":{"instType":"SPOT","channel":"account","coin":"default"},
//  "data":[{"coin":"USDT","available":"10.5","frozen":"1","uTime":"1695717225146"}]}
// (a futures row names its asset "marginCoin")
Result<Event> account_message(const json& items) {
    // All rows go into one BalanceUpdate, unlike the other channels, which give an event per item.
    // One unreadable row therefore fails the whole update.
    std::vector<kit::RawBalance> rows;
    rows.reserve(items.size());
    for (const json& item : items) {
        OLV_TRY(kit::RawBalance row, read_stream_asset(item));
        rows.push_back(std::move(row));
    }
    OLV_TRY(std::vector<Balance> balances, kit::balance_from_raw(rows, {"available", "frozen"}));
    return Event(BalanceUpdate{std::move(balances)});
}

// The hot messages (trades and book updates) are read by a direct scan of
// the message bytes that keeps only the members the decoder reads, each item
// becoming its event as it is read. The scanner declines (leaving the message
// to the document reader) anything it is not sure of; besides, this decoder
// declines a repeated member, a member of another type than it reads it as,
// and any item that would fail, so both readers give the same result for
// every message it accepts.
namespace hot {

// Each enum's values are the positions of the names in the table below it: kSize is 2 and "size"
// is the third entry. Reordering one without the other would read members into the wrong
// variables.
enum ItemKey : int { kTs, kPrice, kSize, kSide, kBids, kAsks };
constexpr kit::KeyTable<6> kItemKeys{{"ts", "price", "size", "side", "bids", "asks"}};
enum TopKey : int { kAction, kArg, kData, kEvent };
constexpr kit::KeyTable<4> kTopKeys{{"action", "arg", "data", "event"}};
enum ArgKey : int { kChannel, kInstId };
constexpr kit::KeyTable<2> kArgKeys{{"channel", "instId"}};

// Views, not copies: they must be used while the message text is still alive. The two key sets are
// separate because their numbers overlap; kAction and kChannel are both 0.
struct Header {
    kit::SeenKeys top, arg;
    std::string_view action, channel, inst_id;
};

bool arg_object(kit::Scanner& in, Header& h) {
    // With two keys in kArgKeys the choice below is complete. A third key would land in inst_id
    // unless it gets a case of its own.
    return kit::keyed_members(in, kArgKeys, h.arg, [&](int k) {
        return in.plain_string(k == kChannel ? h.channel : h.inst_id);
    });
}

// An item's members, each read by `read(key)` unless it is not one of the
// item keys (skipped); false on a repeated member.
template <class Read>
bool item_members(kit::Scanner& in, kit::SeenKeys& seen, Read&& read) {
    return kit::keyed_members(in, kItemKeys, seen, [&](int k) { return read(static_cast<ItemKey>(k)); });
}

// The event is appended only after every check has passed, so a declined item adds nothing itself.
bool trade_item(kit::Scanner& in, const Symbol& symbol, std::vector<Event>& out) {
    kit::SeenKeys seen;
    TradePrint t;
    std::string_view ts, side;
    // The venue's own layout by its bytes, any other through the member loop:
    //   {"ts":"1","price":"2","size":"3","side":"buy","tradeId":"4"}
    const bool laid_out = in.attempt([&] {
        return in.literal(R"({"ts":)") && in.plain_string(ts) && in.literal(R"(,"price":)") &&
               in.decimal_string(t.price) && in.literal(R"(,"size":)") && in.quantity_string(t.quantity) &&
               in.literal(R"(,"side":)") && in.plain_string(side) && in.literal(R"(,"tradeId":)") && in.skip_string() &&
               in.eat('}');
    });
    if (!laid_out) {
        // The failed attempt may have set these views before it stopped, so the member loop starts
        // from empty ones.
        ts = side = {};
        const bool read = item_members(in, seen, [&](ItemKey k) {
            switch (k) {
                case kTs: return in.plain_string(ts);
                case kPrice: return in.decimal_string(t.price);
                case kSize: return in.quantity_string(t.quantity);
                case kSide: return in.plain_string(side);
                // These names share the key table with books but mean nothing in a trade. They are
                // stepped over whatever their type, as the document reader does not look at them
                // either.
                case kBids:
                case kAsks: return in.skip_value();
            }
            return false;
        });
        // "ts" is left out of this test on purpose: without it the timestamp falls back to zero in
        // both readers. A missing price, size or side declines, and the document reader then words
        // the error.
        if (!read || !seen.has(kPrice) || !seen.has(kSize) || !seen.has(kSide)) return false;
    }
    const Result<Side> aggressor = bitget::kSides.read(side);
    if (!aggressor) return false;
    t.symbol = symbol;
    t.aggressor = aggressor.value();
    t.timestamp = kit::i64_or_zero(ts);
    out.emplace_back(std::move(t));
    return true;
}

bool book_item(kit::Scanner& in, const Symbol& symbol, bool snapshot, std::vector<Event>& out) {
    kit::SeenKeys seen;
    std::string_view ts;
    std::vector<BookLevel> bids, asks;
    //   {"asks":[["1","2"]],"bids":[],"checksum":0,"seq":3,"ts":"4"}
    const bool laid_out = in.attempt([&] {
        return in.literal(R"({"asks":)") && in.levels(asks) && in.literal(R"(,"bids":)") && in.levels(bids) &&
               in.literal(R"(,"checksum":)") && in.skip_number() && in.literal(R"(,"seq":)") && in.skip_number() &&
               in.literal(R"(,"ts":)") && in.plain_string(ts) && in.eat('}');
    });
    if (!laid_out) {
        ts = {};
        // A try that read "asks" and then failed on a later literal leaves its levels behind;
        // cleared, they cannot mix with those read by the loop.
        bids.clear();
        asks.clear();
        const bool read = item_members(in, seen, [&](ItemKey k) {
            switch (k) {
                case kTs: return in.plain_string(ts);
                case kBids: return in.levels(bids);
                case kAsks: return in.levels(asks);
                case kPrice:
                case kSize:
                case kSide: return in.skip_value();
            }
            return false;
        });
        // Both sides must be present, though either may be an empty list. A missing side is not
        // taken as an empty one.
        if (!read || !seen.has(kBids) || !seen.has(kAsks)) return false;
    }
    const std::uint64_t id = kit::u64_or_zero(ts);
    kit::add_book_event(out, snapshot, symbol, id, std::move(bids), std::move(asks), book_time(id));
    return true;
}

bool message(kit::Scanner& in, const kit::VenueSymbolMap& symbols, std::vector<Event>& out) {
    Header h;
    // The venue sends the channel (in "arg") and the action before the data;
    // where they come after it, the data is read once they are known.
    kit::LaterValue later;
    // Runs only once the channel is known, since that picks the item reader. An action other than
    // "snapshot", or none at all, makes a book item an update, matching the document reader.
    const auto data = [&] {
        if (!h.arg.has(kChannel)) return false;
        const bool trades = h.channel == kTradeChannel;
        if (!trades && h.channel != kBookChannel) return false;
        const Symbol symbol = kit::lookup_venue_symbol(symbols, h.inst_id);
        const bool snapshot = h.action == "snapshot";
        return in.array([&] { return trades ? trade_item(in, symbol, out) : book_item(in, symbol, snapshot, out); });
    };
    // The venue's own layout by its bytes, any other through the member loop:
    //   {"action":"update","arg":{"instType":"SPOT","channel":"trade","instId":"BTCUSDT"},"data":[...],"ts":1}
    const std::size_t from = out.size();
    if (in.attempt([&] {
            if (!in.literal(R"({"action":)") || !in.plain_string(h.action) ||
                !in.literal(R"(,"arg":{"instType":)") || !in.skip_string() || !in.literal(R"(,"channel":)") ||
                !in.plain_string(h.channel) || !in.literal(R"(,"instId":)") || !in.plain_string(h.inst_id) ||
                !in.literal(R"(},"data":)"))
                return false;
            // The literals above matched these names without the member loop, so the keys are
            // marked by hand. Without the channel's mark, data() would decline every message in
            // this layout.
            h.top.mark({kAction, kArg, kData});
            h.arg.mark({kChannel, kInstId});
            return data() && in.literal(R"(,"ts":)") && in.skip_number() && in.eat('}');
        }))
        return in.finished();
    // A failed attempt can already have appended events. If three trades were read and an extra
    // member then followed "ts", the loop below would add the same three again, making six.
    kit::drop_events_after(out, from);
    // The marks have to go too, or the loop would take the first "action" for a repeated member.
    h = Header{};
    const bool read = kit::keyed_members(in, kTopKeys, h.top, [&](int k) {
        switch (static_cast<TopKey>(k)) {
            case kAction: return in.plain_string(h.action);
            case kArg: return arg_object(in, h);
            case kData:
                // A trade needs only "arg" before its data, as it does not use the action. For a
                // book message ordered arg, data, action, the data waits: read at once, a snapshot
                // would pass for an update.
                return later.now_or_later(
                    in, h.top.has(kArg) && (h.top.has(kAction) || h.channel == kTradeChannel), data);
            case kEvent: return false;  // an acknowledgement: the document reader's
        }
        return false;
    });
    // later.finish stands last because deferred data needs the channel and action gathered by the
    // whole loop, wherever they stood in the message.
    return read && in.finished() && h.top.has(kArg) && h.arg.has(kChannel) && h.top.has(kData) &&
           later.finish(in, data);
}

}  // namespace hot

}  // namespace

bool decode_hot_frame(std::string_view text, const kit::VenueSymbolMap& symbols, std::vector<Event>& out) {
    // The caller's vector may already hold events of earlier messages; this mark limits the
    // removal below to those of this one.
    const std::size_t from = out.size();
    kit::Scanner in(text);
    in.ws();
    if (hot::message(in, symbols, out)) return true;
    // A message read in part is the document reader's whole.
    kit::drop_events_after(out, from);
    return false;
}

Result<std::vector<Event>> decode_ws_document(std::string_view text, const kit::VenueSymbolMap& symbols) {
    OLV_TRY(json frame, kit::parse_json(text));
    std::vector<Event> events;
    // Acknowledgements and error events carry the channel's "arg" but no data:
    // they are no channel message.
    if (member(frame, "event") != nullptr) return events;
    // A frame without "arg", or without a text channel in it, gives an empty list and not an
    // error.
    const json* arg = member(frame, "arg");
    const json* channel = arg != nullptr ? member(*arg, "channel") : nullptr;
    if (channel == nullptr || !channel->is_string()) return events;
    const std::string& name = channel->get_ref<const std::string&>();
    const Symbol symbol = kit::lookup_venue_symbol(symbols, kit::str_or_empty(*arg, "instId"));
    // A static array gives the reference below something lasting to bind to when "data" is missing
    // or not a list, and avoids copying the data when it is there.
    static const json kNoItems = json::array();
    const json* data = member(frame, "data");
    const json& items = data != nullptr && data->is_array() ? *data : kNoItems;

    // Handled ahead of the loop because its rows form a single event together. It also means an
    // account message without a data list still reaches account_message, with no rows.
    if (name == kAccountChannel) {
        OLV_TRY(Event e, account_message(items));
        events.push_back(std::move(e));
        return events;
    }
    const std::string_view action = kit::str_or_empty(frame, "action");
    events.reserve(items.size());
    for (const json& item : items) {
        // A starting value only: each decoding branch replaces it and the last branch returns, so
        // this empty error does not reach the caller.
        Result<Event> e = ExchangeError::deserialization("");
        if (name == kTradeChannel) {
            e = trade_item(item, symbol);
        } else if (name == kBookChannel) {
            e = book_item(item, symbol, action == "snapshot");
        } else if (name == kTickerChannel) {
            e = ticker_item(item, symbol);
        } else if (name == kOrdersChannel) {
            // The product type stands in "arg", not in the row, and decides how the row's average
            // price is read. Anything but the spot type, a missing one included, is read as
            // futures.
            e = order_item(item, kit::str_or_empty(*arg, "instType") == kInstType.spot ? OrderFrom::Spot
                                                                                       : OrderFrom::Futures);
        } else if (name == kPlanOrdersChannel) {
            e = plan_item(item);
        } else {
            // The channel is the same for all items, so this return happens on the first one and
            // discards no events.
            return std::vector<Event>{};
        }
        // Events decoded from earlier items go with the local vector: a message with two good
        // trades and a bad third gives only the error.
        if (!e) return std::move(e).error();
        events.push_back(std::move(e).value());
    }
    return events;
}

Status decode_ws_message_into(std::string_view text, const kit::VenueSymbolMap& symbols, std::vector<Event>& out) {
    if (decode_hot_frame(text, symbols, out)) return {};
    // Errors come from this reader alone, since the hot one can only decline. Appending after
    // OLV_TRY is what keeps `out` unchanged on failure.
    OLV_TRY(std::vector<Event> events, decode_ws_document(text, symbols));
    kit::append_events(out, std::move(events));
    return {};
}

Result<std::vector<Event>> decode_ws_message(std::string_view text, const kit::VenueSymbolMap& symbols) {
    std::vector<Event> out;
    OLV_CHECK(decode_ws_message_into(text, symbols, out));
    return out;
}

}  // namespace olvane::bitget
