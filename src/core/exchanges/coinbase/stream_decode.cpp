/*
 * Turns one Advanced Trade stream message into trade, book and ticker events. Two readers share
 * the work: a byte scanner for trade and level2 messages it fully recognises, and a JSON document
 * reader for the rest, tickers included. decode_message_into tries the scanner first; a decline
 * there is no error, it hands the whole message to the document reader, whose answer is final.
 * Both must give a message the same meaning, so a rule changed in one needs the same change in the
 * other. Either way a message adds all its events or none.
 */
#include "core/exchanges/coinbase/stream_decode.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/exchanges/coinbase/records.hpp"
#include "core/exchanges/coinbase/venue.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/json_scan.hpp"
#include "core/exchanges/kit/signing.hpp"
#include "core/exchanges/kit/streams.hpp"
#include "core/exchanges/kit/values.hpp"

namespace olvane::coinbase {

namespace {

using nlohmann::json;
using kit::member;

// ---- the document reader ----

// {"channel":"market_trades","client_id":"","timestamp":"2023-02-09T20:19:35.39625135Z","sequence_num":0,
//  "events":[{"type":"update","trades":[{"trade_id":"12345","product_id":"BTC-USD","price":"21921.73",
//  "size":"0.06317902","side":"SELL","time":"2023-02-09T20:19:35.383Z"}]}]}
Status read_trades(const json& event, std::vector<Event>& out) {
    const json* trades = member(event, "trades");
    // An event without a trade list is no failure, it just yields nothing. A list with one
    // unreadable trade does fail the whole message: the error leaves through OLV_TRY, and
    // decode_document drops the trades gathered so far with its local vector.
    if (trades == nullptr || !trades->is_array()) return {};
    for (const json& t : *trades) {
        TradePrint trade;
        OLV_TRY(std::string_view id, kit::str_field(t, "product_id"));
        trade.symbol = product_symbol(id);
        OLV_TRY(trade.price, kit::string_decimal_field(t, "price"));
        OLV_TRY(trade.quantity, kit::string_quantity_field(t, "size"));
        OLV_TRY(std::string_view side, kit::str_field(t, "side"));
        OLV_TRY(trade.aggressor, trade_aggressor(side));
        OLV_TRY(trade.timestamp, time_member(t, "time"));
        out.emplace_back(std::move(trade));
    }
    return {};
}

// The first message of a level2 subscription holds the whole book ("type":
// "snapshot") and replaces whatever the caller held; the rest are updates.
// {"channel":"l2_data","client_id":"","timestamp":"2023-02-09T20:32:50.714964855Z","sequence_num":0,
//  "events":[{"type":"update","product_id":"BTC-USD","updates":[{"side":"bid",
//  "event_time":"2023-02-09T20:32:50.7Z","price_level":"21921.73","new_quantity":"0.06317902"}]}]}
Status read_book(const json& event, std::int64_t timestamp, std::vector<Event>& out) {
    std::vector<BookLevel> bids, asks;
    // Without an "updates" list both sides stay empty, yet the event is still passed on below.
    // Each level goes to the bids where its side is exactly "bid" and to the asks otherwise; the
    // scanner splits them the same way.
    if (const json* updates = member(event, "updates"); updates != nullptr && updates->is_array()) {
        for (const json& u : *updates) {
            BookLevel level;
            OLV_TRY(level.price, kit::string_decimal_field(u, "price_level"));
            OLV_TRY(level.quantity, kit::string_quantity_field(u, "new_quantity"));
            (kit::str_or_empty(u, "side") == "bid" ? bids : asks).push_back(level);
        }
    }
    // A level2 message carries no update id.
    kit::add_book_event(out, kit::str_or_empty(event, "type") == "snapshot",
                        product_symbol(kit::str_or_empty(event, "product_id")), 0, std::move(bids), std::move(asks),
                        timestamp);
    return {};
}

// {"channel":"ticker","client_id":"","timestamp":"2023-02-09T20:30:37.167359596Z","sequence_num":0,
//  "events":[{"type":"snapshot","tickers":[{"type":"ticker","product_id":"BTC-USD","price":"21932.98",
//  "volume_24_h":"16038.28770938","best_bid":"21932.97","best_ask":"21933.01"}]}]}
Status read_tickers(const json& event, std::int64_t timestamp, std::vector<Event>& out) {
    const json* tickers = member(event, "tickers");
    if (tickers == nullptr || !tickers->is_array()) return {};
    for (const json& t : *tickers) {
        Ticker ticker;
        OLV_TRY(std::string_view id, kit::str_field(t, "product_id"));
        ticker.symbol = product_symbol(id);
        // The last price is required, while best bid, best ask and volume go through the optional
        // readers. The time is the message's own, handed down by decode_document, since the
        // ticker's own members are not asked for one.
        OLV_TRY(ticker.last, kit::string_decimal_field(t, "price"));
        OLV_TRY(ticker.bid, kit::optional_decimal_field(t, "best_bid"));
        OLV_TRY(ticker.ask, kit::optional_decimal_field(t, "best_ask"));
        OLV_TRY(ticker.volume, kit::optional_quantity_field(t, "volume_24_h"));
        ticker.timestamp = timestamp;
        out.emplace_back(std::move(ticker));
    }
    return {};
}

// ---- the hot reader: trades and level2 updates by a direct scan ----

namespace hot {

// Each enumerator is the position of its name in the table below it, and the member loop reports a
// key by that number. Adding or moving a name means changing both in step; the same holds for the
// three pairs that follow.
enum Top : int { kChannel, kTimestamp, kEvents };
constexpr kit::KeyTable<3> kTopKeys{{"channel", "timestamp", "events"}};
enum EventKey : int { kTrades, kProduct, kUpdates, kType };
constexpr kit::KeyTable<4> kEventKeys{{"trades", "product_id", "updates", "type"}};
enum TradeKey : int { kTradeProduct, kPrice, kSize, kSide, kTime };
constexpr kit::KeyTable<5> kTradeKeys{{"product_id", "price", "size", "side", "time"}};
enum UpdateKey : int { kUpdateSide, kLevel, kQuantity };
constexpr kit::KeyTable<3> kUpdateKeys{{"side", "price_level", "new_quantity"}};

// The kit's keyed member loop over an object, with its own set of names seen.
template <std::size_t N, class Read>
bool members(kit::Scanner& in, const kit::KeyTable<N>& keys, Read&& read) {
    kit::SeenKeys seen;
    return kit::keyed_members(in, keys, seen, read);
}

// The market of a product id, kept from the frame before where it names the same one.
const Symbol& market(std::string_view id, kit::LastMarket& last) {
    // Making a symbol from an id has no failure to report, so the Result is there only to fit the
    // kit's call and is dereferenced without a check.
    return *last.of(id, [&] { return Result<Symbol>(product_symbol(id)); });
}

// A trade and a level2 update in the venue's own layout are read by their
// bytes, any other layout through the member loop (which reads the same
// fields from the same bytes):
//   {"trade_id":"1","product_id":"BTC-USD","price":"2","size":"3","side":"BUY","time":"..."}
//   {"side":"bid","event_time":"...","price_level":"2","new_quantity":"3"}
bool trade(kit::Scanner& in, std::vector<Event>& out, kit::LastMarket& last) {
    std::string_view id, side, time;
    bool has_id = false, has_side = false;
    TradePrint t;
    unsigned decimals = 0;
    // The literals hold no spaces and fix the order of the members, so one blank or one swapped
    // key ends the attempt. The scanner then stands where it began and the member loop reads the
    // same object again.
    const bool laid_out = in.attempt([&] {
        return in.literal(R"({"trade_id":)") && in.skip_string() && in.literal(R"(,"product_id":)") &&
               in.plain_string(id) && in.literal(R"(,"price":)") && in.decimal_string(t.price) &&
               in.literal(R"(,"size":)") && in.quantity_string(t.quantity) && in.literal(R"(,"side":)") &&
               in.plain_string(side) && in.literal(R"(,"time":)") && in.plain_string(time) && in.eat('}');
    });
    if (laid_out) {
        // The layout cannot match without all of its members, so the marks the loop below would
        // collect are set at once.
        has_id = has_side = true;
        decimals = 3u;
    } else {
        // A failed attempt may have filled some of these already. The texts are cleared here;
        // price and quantity keep what they got, which is why the loop has to prove that it read
        // both itself.
        id = side = time = {};
        const bool ok = members(in, kTradeKeys, [&](int k) {
            switch (k) {
                case kTradeProduct: return has_id = in.plain_string(id);
                // Bit 1 marks the price and bit 2 the size, so 1 | 2 = 3 means both were read. The
                // assignment also yields the new mask, which is never zero here, so it counts as
                // true.
                case kPrice: return in.decimal_string(t.price) && (decimals |= 1u);
                case kSize: return in.quantity_string(t.quantity) && (decimals |= 2u);
                case kSide: return has_side = in.plain_string(side);
                case kTime: return in.plain_string(time);
            }
            return false;
        });
        if (!ok) return false;
    }
    // With only a price the mask is 1 and the trade is declined, which ends in the document reader
    // naming the missing member as an error.
    if (!has_id || !has_side || decimals != 3u) return false;
    const Result<Side> aggressor = trade_aggressor(side);
    if (!aggressor) return false;
    t.aggressor = aggressor.value();
    // Null data means that no time member was met, which is allowed and leaves the timestamp at
    // its default. A time that is there but does not parse declines the trade.
    if (time.data() != nullptr) {
        const std::optional<std::int64_t> ms = kit::parse_utc_time_ms(time);
        if (!ms) return false;
        t.timestamp = *ms;
    }
    t.symbol = market(id, last);
    out.emplace_back(std::move(t));
    return true;
}

bool update(kit::Scanner& in, std::vector<BookLevel>& bids, std::vector<BookLevel>& asks) {
    std::string_view side;
    BookLevel level;
    const bool laid_out = in.attempt([&] {
        return in.literal(R"({"side":)") && in.plain_string(side) && in.literal(R"(,"event_time":)") &&
               in.skip_string() && in.literal(R"(,"price_level":)") && in.decimal_string(level.price) &&
               in.literal(R"(,"new_quantity":)") && in.quantity_string(level.quantity) && in.eat('}');
    });
    if (!laid_out) {
        // As for trades, the side is cleared but the level may hold numbers from the failed
        // attempt; the mask must reach 3 before the level is used.
        side = {};
        unsigned decimals = 0;
        const bool ok = members(in, kUpdateKeys, [&](int k) {
            switch (k) {
                case kUpdateSide: return in.plain_string(side);
                case kLevel: return in.decimal_string(level.price) && (decimals |= 1u);
                case kQuantity: return in.quantity_string(level.quantity) && (decimals |= 2u);
            }
            return false;
        });
        if (!ok || decimals != 3u) return false;
    }
    (side == "bid" ? bids : asks).push_back(level);
    return true;
}

// One element of "events" of `channel`, in the venue's own layout by its
// bytes, any other through the member loop:
//   {"type":"update","trades":[...]}
//   {"type":"update","product_id":"BTC-USD","updates":[...]}
bool event(kit::Scanner& in, bool trades, std::vector<Event>& out, kit::LastMarket& last) {
    if (trades) {
        const std::size_t from = out.size();
        if (in.attempt([&] {
                return in.literal(R"({"type":)") && in.skip_string() && in.literal(R"(,"trades":)") && in.at('[') &&
                       in.array([&] { return trade(in, out, last); }) && in.eat('}');
            }))
            return true;
        // A failed attempt rewinds the scanner but not the vector. If three trades were read and
        // an unexpected member then followed the list, those three would be appended a second time
        // by the loop below.
        kit::drop_events_after(out, from);
        return members(in, kEventKeys, [&](int k) {
            if (k != kTrades) return in.skip_value();
            // Anything but an array declines here, although the document reader accepts such an
            // event as empty; the scanner leaves that decision to it.
            return in.at('[') && in.array([&] { return trade(in, out, last); });
        });
    }
    std::vector<BookLevel> bids, asks;
    std::string_view id, type;
    bool has_type = false;
    const bool laid_out = in.attempt([&] {
        return in.literal(R"({"type":)") && (has_type = in.plain_string(type)) && in.literal(R"(,"product_id":)") &&
               in.plain_string(id) && in.literal(R"(,"updates":)") && in.at('[') &&
               in.array([&] { return update(in, bids, asks); }) && in.eat('}');
    });
    if (!laid_out) {
        // Levels gathered by the failed attempt would otherwise appear twice in the book event.
        bids.clear();
        asks.clear();
        id = type = {};
        has_type = false;
        const bool ok = members(in, kEventKeys, [&](int k) {
            if (k == kProduct) return in.plain_string(id);
            if (k == kType) return has_type = in.plain_string(type);
            if (k != kUpdates) return in.skip_value();
            return in.at('[') && in.array([&] { return update(in, bids, asks); });
        });
        if (!ok) return false;
    }
    // The time is passed as 0 because the message's timestamp may come after its events; scan_hot
    // fills it in once the whole message is read.
    kit::add_book_event(out, has_type && type == "snapshot", market(id, last), 0, std::move(bids), std::move(asks), 0);
    return true;
}

}  // namespace hot

}  // namespace

namespace {

bool scan_hot(std::string_view text, std::vector<Event>& out, std::size_t from, kit::LastMarket& last) {
    kit::Scanner in(text);
    in.ws();
    std::string_view channel, timestamp;
    bool trades = false, timestamp_odd = false;
    // Used by both the fixed layout and the member loop, so the same checks on channel, time and
    // events hold whichever way the message is read.
    const auto read = [&](int k) {
        switch (k) {
            case hot::kChannel:
                if (!in.plain_string(channel)) return false;
                trades = channel == kTradeChannel;
                // Tickers, heartbeats and other channels stop here and are left to the document
                // reader.
                return trades || channel == kBookDataChannel;
            case hot::kTimestamp: {
                // Read by the book only; a trade message may hold anything here.
                if (in.attempt([&] { return in.plain_string(timestamp); })) return true;
                // The text did not read as a plain string, so the value is skipped and only
                // remembered as odd. Whether that matters depends on the channel, which may not be
                // known yet.
                timestamp_odd = true;
                return in.skip_value();
            }
            case hot::kEvents:
                // The channel says how to read the events: it must come first.
                return channel.data() != nullptr && in.at('[') &&
                       in.array([&] { return hot::event(in, trades, out, last); });
        }
        return false;
    };
    // The venue's own layout by its bytes, any other through the member loop:
    //   {"channel":"l2_data","client_id":"","timestamp":"...","sequence_num":0,"events":[...]}
    const bool laid_out = in.attempt([&] {
        return in.literal(R"({"channel":)") && read(hot::kChannel) && in.literal(R"(,"client_id":)") &&
               in.skip_string() && in.literal(R"(,"timestamp":)") && read(hot::kTimestamp) &&
               in.literal(R"(,"sequence_num":)") && in.skip_number() && in.literal(R"(,"events":)") &&
               read(hot::kEvents) && in.eat('}');
    });
    if (!laid_out) {
        // Events appended during the failed attempt are removed before the message is read again
        // from its start, and everything noted about it is reset with them.
        kit::drop_events_after(out, from);
        channel = timestamp = {};
        trades = timestamp_odd = false;
        if (!hot::members(in, hot::kTopKeys, read)) return false;
    }
    // Bytes left after the object, or no channel at all, decline the message even though its
    // events may already be in the vector; decode_hot takes them out.
    if (!in.finished() || channel.data() == nullptr) return false;
    if (!trades) {
        std::int64_t ms = 0;
        // A null or otherwise unusual time is left to the document reader, which reads null as 0
        // and fails on what is no time.
        if (timestamp_odd) return false;
        if (timestamp.data() != nullptr) {
            const std::optional<std::int64_t> parsed = kit::parse_utc_time_ms(timestamp);
            if (!parsed) return false;
            ms = *parsed;
        }
        // Stamping starts at the first event of this message, since the vector may hold events of
        // earlier ones: with from at 4 and a size of 6, only entries 4 and 5 are touched.
        for (std::size_t i = from; i < out.size(); ++i) {
            if (auto* delta = std::get_if<BookDelta>(&out[i])) delta->timestamp = ms;
            if (auto* book = std::get_if<OrderBookSnapshot>(&out[i])) book->timestamp = ms;
        }
    }
    return true;
}

}  // namespace

bool decode_hot(std::string_view text, std::vector<Event>& out, kit::LastMarketArg last) {
    const std::size_t from = out.size();
    if (scan_hot(text, out, from, last)) return true;
    // A message read in part is the document reader's whole.
    kit::drop_events_after(out, from);
    return false;
}

Result<std::vector<Event>> decode_document(std::string_view text) {
    OLV_TRY(json frame, kit::parse_json(text));
    const std::string_view channel = kit::str_or_empty(frame, "channel");
    const bool trades = channel == kTradeChannel, book = channel == kBookDataChannel, tickers = channel == kTickerChannel;
    std::vector<Event> out;
    // Decided before the time is read, so a message of another channel succeeds with no events
    // whatever its other members hold.
    if (!trades && !book && !tickers) return out;
    // Book updates and tickers carry the message's time; trades their own.
    std::int64_t timestamp = 0;
    if (!trades) {
        // A book or ticker message whose time does not read fails as a whole, while an absent time
        // gives 0.
        OLV_TRY(timestamp, time_member(frame, "timestamp"));
    }
    const json* events = member(frame, "events");
    if (events == nullptr || !events->is_array()) return out;
    for (const json& e : *events) {
        if (trades) {
            // An error in any event returns at once and discards the events of those before it, so
            // half a message never reaches the caller.
            OLV_CHECK(read_trades(e, out));
        } else if (book) {
            OLV_CHECK(read_book(e, timestamp, out));
        } else {
            OLV_CHECK(read_tickers(e, timestamp, out));
        }
    }
    return out;
}

Status decode_message_into(std::string_view text, std::vector<Event>& out, kit::LastMarketArg memo) {
    kit::LastMarket& last = memo;
    if (decode_hot(text, out, last)) return {};
    // The events are built in a vector of their own and appended only after success, so a failure
    // leaves the caller's earlier events as they were. This reader makes its symbols afresh and
    // does not use the memo.
    OLV_TRY(std::vector<Event> events, decode_document(text));
    kit::append_events(out, std::move(events));
    return {};
}

Result<std::vector<Event>> decode_message(std::string_view text) {
    std::vector<Event> out;
    OLV_CHECK(decode_message_into(text, out));
    return out;
}

}  // namespace olvane::coinbase
