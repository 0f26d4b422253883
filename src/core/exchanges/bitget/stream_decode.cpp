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
#include "core/exchanges/kit/streams.hpp"
#include "core/exchanges/kit/values.hpp"

namespace olvane::bitget {

namespace {

using nlohmann::json;
using kit::member;

// A book's time: an update id, and as a timestamp only where it fits.
std::int64_t book_time(std::uint64_t ts) {
    return ts > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0
                                                                                      : static_cast<std::int64_t>(ts);
}

Event book_event(Symbol symbol, bool snapshot, std::uint64_t ts, std::vector<BookLevel> bids,
                 std::vector<BookLevel> asks) {
    if (snapshot) return Event(OrderBookSnapshot{std::move(symbol), ts, std::move(bids), std::move(asks), book_time(ts)});
    return Event(BookDelta{std::move(symbol), ts, ts, std::move(bids), std::move(asks), book_time(ts)});
}

// {"action":"snapshot","arg":{"instType":"SPOT","channel":"trade","instId":"BTCUSDT"},
//  "data":[{"ts":"1695716760565","price":"27000.5","size":"0.001","side":"buy","tradeId":"1"}],"ts":1695716761589}
Result<Event> trade_item(const json& item, const Symbol& symbol) {
    TradePrint t;
    t.symbol = symbol;
    OLV_TRY(t.price, kit::string_decimal_field(item, "price"));
    OLV_TRY(t.quantity, kit::string_quantity_field(item, "size"));
    OLV_TRY(std::string_view side, kit::str_field(item, "side"));
    OLV_TRY(t.aggressor, parse_side(side));
    t.timestamp = time_text(kit::str_or_empty(item, "ts"));
    return Event(std::move(t));
}

// {"action":"update","arg":{"instType":"SPOT","channel":"books","instId":"BTCUSDT"},
//  "data":[{"asks":[["27000.5","8.760"]],"bids":[["27000.0","2.710"]],"checksum":0,"seq":12,"ts":"1695716059516"}],
//  "ts":1695716059516}
Result<Event> book_item(const json& item, const Symbol& symbol, bool snapshot) {
    const json* ts = member(item, "ts");
    const std::uint64_t time = ts != nullptr && ts->is_string() ? update_id_text(ts->get_ref<const std::string&>()) : 0;
    OLV_TRY(std::vector<BookLevel> bids, depth_levels(member(item, "bids")));
    OLV_TRY(std::vector<BookLevel> asks, depth_levels(member(item, "asks")));
    return book_event(symbol, snapshot, time, std::move(bids), std::move(asks));
}

// {"action":"snapshot","arg":{"instType":"SPOT","channel":"ticker","instId":"BTCUSDT"},
//  "data":[{"instId":"BTCUSDT","lastPr":"27000.5","bidPr":"27000","askPr":"27000.5","baseVolume":"1349.43",
//  "ts":"1695702438018"}],"ts":1695702438029}
Result<Event> ticker_item(const json& item, const Symbol& symbol) {
    Ticker t;
    t.symbol = symbol;
    t.timestamp = time_text(kit::str_or_empty(item, "ts"));
    OLV_TRY(t.last, kit::string_decimal_field(item, "lastPr"));
    OLV_TRY(t.bid, kit::optional_decimal_field(item, "bidPr"));
    OLV_TRY(t.ask, kit::optional_decimal_field(item, "askPr"));
    OLV_TRY(t.volume, kit::optional_quantity_field(item, "baseVolume"));
    return Event(std::move(t));
}

// {"action":"snapshot","arg":{"instType":"SPOT","channel":"orders","instId":"default"},
//  "data":[{"instId":"BTCUSDT","orderId":"1","clientOid":"c","size":"0.01","orderType":"limit","side":"buy",
//  "price":"27000","baseVolume":"0.004","accBaseVolume":"0.006","priceAvg":"27000","status":"partially_filled"}]}
Result<Event> order_item(const json& item) {
    OLV_TRY(RawOrder raw, read_order(item));
    OLV_TRY(Order order, order_from_raw(raw, split_market_id(raw.symbol_text())));
    return Event(std::move(order));
}

// {"action":"snapshot","arg":{"instType":"USDT-FUTURES","channel":"orders-algo","instId":"default"},
//  "data":[{"instId":"BTCUSDT","orderId":"1","clientOid":"c","triggerPrice":"25000","triggerType":"mark_price",
//  "planType":"normal_plan","price":"24900","size":"1","orderType":"limit","side":"sell","tradeSide":"close",
//  "posSide":"long","status":"live"}]}
Result<Event> plan_item(const json& item) {
    OLV_TRY(RawPlanOrder raw, read_plan_order(item));
    OLV_TRY(Order order, plan_order_from_raw(raw, split_market_id(raw.symbol_text())));
    return Event(std::move(order));
}

// {"action":"snapshot","arg":{"instType":"SPOT","channel":"account","coin":"default"},
//  "data":[{"coin":"USDT","available":"10.5","frozen":"1","uTime":"1695717225146"}]}
// (a futures row names its asset "marginCoin")
Result<Event> account_message(const json& items) {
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
// the message bytes that keeps only the members the decoder reads. The
// scanner declines (leaving the message to the document reader) anything it
// is not sure of; besides, this decoder declines a repeated member, a member
// of another type than it reads it as, and any item that would fail, so both
// readers give the same result for every message it accepts.
namespace hot {

enum ItemKey : int { kTs, kPrice, kSize, kSide, kBids, kAsks };
constexpr kit::KeyTable<6> kItemKeys{{"ts", "price", "size", "side", "bids", "asks"}};
enum TopKey : int { kAction, kArg, kData, kEvent };
constexpr kit::KeyTable<4> kTopKeys{{"action", "arg", "data", "event"}};
enum ArgKey : int { kChannel, kInstId };
constexpr kit::KeyTable<2> kArgKeys{{"channel", "instId"}};

struct Item {
    kit::SeenKeys seen;
    unsigned odd = 0;
    std::string_view ts, price, size, side;
    std::vector<BookLevel> bids, asks;
    bool has(ItemKey k) const { return seen.has(k); }
    bool usable(ItemKey k) const { return (odd & (1u << k)) == 0; }
};

// A member's value as the decoder reads it, or else skipped and marked odd,
// so that the message is still taken when its kind does not read it.
template <class Fields, class Read>
bool member_value(kit::Scanner& in, int k, Fields& f, Read&& read) {
    const char* const start = in.mark();
    if (read()) return true;
    in.rewind(start);
    f.odd |= 1u << k;
    return in.skip_value();
}

bool item(kit::Scanner& in, Item& f) {
    return in.object([&](std::string_view name) {
        const int k = kItemKeys.index(name);
        if (k == kit::KeyTable<6>::kNone) return in.skip_value();
        if (!f.seen.first(k)) return false;
        return member_value(in, k, f, [&] {
            switch (static_cast<ItemKey>(k)) {
                case kTs: return in.plain_string(f.ts);
                case kPrice: return in.plain_string(f.price);
                case kSize: return in.plain_string(f.size);
                case kSide: return in.plain_string(f.side);
                case kBids: return in.levels(f.bids);
                case kAsks: return in.levels(f.asks);
            }
            return false;
        });
    });
}

struct Message {
    kit::SeenKeys top, arg;
    std::string_view action, channel, inst_id;
    std::vector<Item> items;
};

bool arg_object(kit::Scanner& in, Message& m) {
    return in.object([&](std::string_view name) {
        const int k = kArgKeys.index(name);
        if (k == kit::KeyTable<2>::kNone) return in.skip_value();
        if (!m.arg.first(k)) return false;
        return in.plain_string(k == kChannel ? m.channel : m.inst_id);
    });
}

bool message(kit::Scanner& in, Message& m) {
    return in.object([&](std::string_view name) {
        const int k = kTopKeys.index(name);
        if (k == kit::KeyTable<4>::kNone) return in.skip_value();
        if (!m.top.first(k)) return false;
        switch (static_cast<TopKey>(k)) {
            case kAction: return in.plain_string(m.action);
            case kArg: return arg_object(in, m);
            case kData:
                return in.array([&] {
                    m.items.emplace_back();
                    return item(in, m.items.back());
                });
            case kEvent: return false;  // an acknowledgement: the document reader's
        }
        return false;
    });
}

std::optional<Event> trade(const Item& f, const Symbol& symbol) {
    for (const ItemKey k : {kPrice, kSize, kSide})
        if (!f.has(k) || !f.usable(k)) return std::nullopt;
    if (!f.usable(kTs)) return std::nullopt;
    const Result<Decimal> price = kit::parse_decimal(f.price);
    const Result<Decimal> size = kit::parse_decimal(f.size);
    const Result<Side> side = parse_side(f.side);
    if (!price || !size || size.value().is_negative() || !side) return std::nullopt;
    return Event(TradePrint{symbol, price.value(), size.value(), side.value(), time_text(f.ts)});
}

std::optional<Event> book(Item& f, const Symbol& symbol, bool snapshot) {
    for (const ItemKey k : {kBids, kAsks})
        if (!f.has(k) || !f.usable(k)) return std::nullopt;
    if (!f.usable(kTs)) return std::nullopt;
    return book_event(symbol, snapshot, update_id_text(f.ts), std::move(f.bids), std::move(f.asks));
}

}  // namespace hot

}  // namespace

Result<std::vector<BookLevel>> depth_levels(const json* levels) {
    if (levels == nullptr || !levels->is_array()) return ExchangeError::deserialization("missing depth levels");
    return kit::collect_checked_book_levels(*levels);
}

bool decode_hot_frame(std::string_view text, const kit::VenueSymbolMap& symbols, std::vector<Event>& out) {
    hot::Message m;
    kit::Scanner in(text);
    in.ws();
    if (!hot::message(in, m) || !in.finished()) return false;
    if (!m.top.has(hot::kArg) || !m.arg.has(hot::kChannel) || !m.top.has(hot::kData)) return false;
    const bool trades = m.channel == kTradeChannel;
    if (!trades && m.channel != kBookChannel) return false;
    const Symbol symbol = kit::lookup_venue_symbol(symbols, m.inst_id);
    const bool snapshot = m.action == "snapshot";
    const std::size_t from = out.size();
    out.reserve(from + m.items.size());
    for (hot::Item& item : m.items) {
        std::optional<Event> e = trades ? hot::trade(item, symbol) : hot::book(item, symbol, snapshot);
        if (!e) {
            // The whole message is the document reader's.
            kit::drop_events_after(out, from);
            return false;
        }
        out.push_back(std::move(*e));
    }
    return true;
}

Result<std::vector<Event>> decode_ws_document(std::string_view text, const kit::VenueSymbolMap& symbols) {
    OLV_TRY(json frame, kit::parse_json(text));
    std::vector<Event> events;
    // Acknowledgements and error events carry the channel's "arg" but no data:
    // they are no channel message.
    if (member(frame, "event") != nullptr) return events;
    const json* arg = member(frame, "arg");
    const json* channel = arg != nullptr ? member(*arg, "channel") : nullptr;
    if (channel == nullptr || !channel->is_string()) return events;
    const std::string& name = channel->get_ref<const std::string&>();
    const Symbol symbol = kit::lookup_venue_symbol(symbols, kit::str_or_empty(*arg, "instId"));
    static const json kNoItems = json::array();
    const json* data = member(frame, "data");
    const json& items = data != nullptr && data->is_array() ? *data : kNoItems;

    if (name == kAccountChannel) {
        OLV_TRY(Event e, account_message(items));
        events.push_back(std::move(e));
        return events;
    }
    const std::string_view action = kit::str_or_empty(frame, "action");
    events.reserve(items.size());
    for (const json& item : items) {
        Result<Event> e = ExchangeError::deserialization("");
        if (name == kTradeChannel) {
            e = trade_item(item, symbol);
        } else if (name == kBookChannel) {
            e = book_item(item, symbol, action == "snapshot");
        } else if (name == kTickerChannel) {
            e = ticker_item(item, symbol);
        } else if (name == kOrdersChannel) {
            e = order_item(item);
        } else if (name == kPlanOrdersChannel) {
            e = plan_item(item);
        } else {
            return std::vector<Event>{};
        }
        if (!e) return std::move(e).error();
        events.push_back(std::move(e).value());
    }
    return events;
}

Status decode_ws_message_into(std::string_view text, const kit::VenueSymbolMap& symbols, std::vector<Event>& out) {
    if (decode_hot_frame(text, symbols, out)) return {};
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
