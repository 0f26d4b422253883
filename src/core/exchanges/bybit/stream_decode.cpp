#include "core/exchanges/bybit/stream_decode.hpp"

#include <limits>
#include <string>
#include <utility>

#include "core/exchanges/bybit/records.hpp"
#include "core/exchanges/bybit/venue.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/json_scan.hpp"
#include "core/exchanges/kit/streams.hpp"
#include "core/exchanges/kit/values.hpp"

namespace olvane::bybit {

namespace {

using nlohmann::json;
using kit::member;

constexpr std::string_view kBookFamily = "orderbook.";  // any depth
constexpr std::string_view kOrderTopic = "order";
constexpr std::string_view kWalletTopic = "wallet";

// Milliseconds: a JSON integer within the signed 64-bit range, else 0.
std::int64_t time_of(const json* v) {
    const std::optional<std::int64_t> ms = v != nullptr ? kit::as_i64(*v) : std::nullopt;
    return ms.value_or(0);
}

// An update id: a JSON integer from 0 to 2^64-1, else 0.
std::uint64_t update_id_of(const json* v) {
    const std::optional<std::uint64_t> id = v != nullptr ? kit::as_u64(*v) : std::nullopt;
    return id.value_or(0);
}

bool snapshot(const json& frame) {
    const json* type = member(frame, "type");
    return type != nullptr && type->is_string() && type->get_ref<const std::string&>() == "snapshot";
}

// {"topic":"publicTrade.BTCUSDT","type":"snapshot","ts":1672304486868,"data":[{"T":1672304486865,
//  "s":"BTCUSDT","S":"Buy","v":"0.001","p":"16578.50","L":"PlusTick","i":"20f43950-d8dd-5b31","BT":false}]}
Result<TradePrint> trade_of(const json& e, const kit::VenueSymbolMap& symbols) {
    TradePrint t;
    OLV_TRY(t.symbol, kit::venue_symbol_field(e, "s", symbols));
    OLV_TRY(t.price, kit::string_decimal_field(e, "p"));
    OLV_TRY(t.quantity, kit::string_quantity_field(e, "v"));
    OLV_TRY(std::string_view side, kit::str_field(e, "S"));
    OLV_TRY(t.aggressor, bybit::kSides.read(side));
    t.timestamp = time_of(member(e, "T"));
    return t;
}

// {"topic":"orderbook.50.BTCUSDT","type":"delta","ts":1687940967466,"data":{"s":"BTCUSDT",
//  "b":[["30247.20","30.028"],["30245.40","0"]],"a":[["30248.70","0"]],"u":177400507,"seq":66544703342},
//  "cts":1687940967464}
Result<Event> book_of(const json& frame, const json& data, const kit::VenueSymbolMap& symbols) {
    OLV_TRY(const Symbol market, kit::venue_symbol_field(data, "s", symbols));
    const std::uint64_t update = update_id_of(member(data, "u"));
    OLV_TRY(std::vector<BookLevel> bids, kit::book_levels_field(data, "b"));
    OLV_TRY(std::vector<BookLevel> asks, kit::book_levels_field(data, "a"));
    const std::int64_t ts = time_of(member(frame, "ts"));
    return kit::book_event(snapshot(frame), market, update, std::move(bids), std::move(asks), ts);
}

// A quote that a delta leaves out keeps its last value; missing or empty
// text in a snapshot reads as zero (spot tickers carry no quotes); a text
// that does not read fails.
Result<Decimal> quote_of(const json& data, std::string_view key, const Decimal& last) {
    const json* v = member(data, key);
    if (v == nullptr || !v->is_string()) return last;
    return kit::parse_optional_decimal(v->get_ref<const std::string&>(), key);
}

// {"topic":"tickers.BTCUSDT","type":"snapshot","ts":1673272861686,"cs":24987956059,"data":{"symbol":"BTCUSDT",
//  "lastPrice":"17216.00","bid1Price":"17215.50","ask1Price":"17216.00","volume24h":"91705.276", ...}}
// then {"topic":"tickers.BTCUSDT","type":"delta","data":{"symbol":"BTCUSDT","bid1Price":"17215.00"},...}
Result<Ticker> ticker_of(const json& frame, const json& data, const kit::VenueSymbolMap& symbols,
                         TickerCache& tickers) {
    OLV_TRY(std::string_view id, kit::str_field(data, "symbol"));
    const auto known = tickers.find(id);
    const Ticker* before = !snapshot(frame) && known != tickers.end() ? &known->second : nullptr;
    Ticker t;
    t.symbol = kit::lookup_venue_symbol(symbols, id);
    if (before != nullptr && member(data, "lastPrice") == nullptr) {
        t.last = before->last;
    } else {
        OLV_TRY(t.last, kit::string_decimal_field(data, "lastPrice"));
    }
    const Ticker zero;
    const Ticker& base = before != nullptr ? *before : zero;
    OLV_TRY(t.bid, quote_of(data, "bid1Price", base.bid));
    OLV_TRY(t.ask, quote_of(data, "ask1Price", base.ask));
    OLV_TRY(Decimal volume, quote_of(data, "volume24h", base.volume));
    OLV_TRY(t.volume, kit::checked_quantity(volume, "volume24h"));
    t.timestamp = time_of(member(frame, "ts"));
    if (known != tickers.end()) {
        known->second = t;
    } else {
        tickers.emplace(std::string(id), t);
    }
    return t;
}

// {"topic":"order","id":"5923240c6880ab-c59f-420b-9adb-3639adc9dd90","creationTime":1672364262474,
//  "data":[{"category":"linear","symbol":"BTCUSDT","orderId":"5cf98598-39a7-459e-97bf-76ca765ee020",
//  "orderLinkId":"","side":"Sell","orderType":"Market","orderStatus":"Filled","qty":"0.003",
//  "cumExecQty":"0.003","price":"72.5","avgPrice":"75", ...}]}
Result<Event> order_of(const json& e) {
    OLV_TRY(RawOrder raw, read_order(e));
    return kit::order_event(order_from_raw(split_market_id(raw.symbol), raw));
}

// {"topic":"wallet","id":"592324d2bce751-ad38-48eb-8f42-4671d1fb4d4e","creationTime":1700034722104,
//  "data":[{"accountType":"UNIFIED","coin":[{"coin":"USDT","walletBalance":"1000","locked":"50",
//  "availableToWithdraw":"", ...}], ...}]}
Result<Event> wallet_of(const json& e) {
    OLV_TRY(WalletAccount account, read_wallet_account(e));
    OLV_TRY(std::vector<Balance> balances, balances_of(account));
    return Event(BalanceUpdate{std::move(balances)});
}

template <class Each>
Status each_item(const json& data, const char* not_array, std::vector<Event>& out, Each each) {
    if (!data.is_array()) return ExchangeError::deserialization(not_array);
    out.reserve(data.size());
    for (const json& e : data) {
        OLV_TRY(Event event, each(e));
        out.push_back(std::move(event));
    }
    return {};
}

// ---- the hot reader: trades and book updates, straight from the bytes ----
//
// It reads only the members the document reader reads, as views into the
// frame, and declines (leaving the frame to the document reader) anything
// it is not sure of: a member repeated, of another type than read, or a
// value that does not parse. Both readers then agree on every frame it takes.
namespace hot {

enum Top : int { kTopic, kType, kTs, kData };
constexpr kit::KeyTable<4> kTopKeys{{"topic", "type", "ts", "data"}};
enum TradeKey : int { kSymbol, kPrice, kVolume, kSide, kTime };
constexpr kit::KeyTable<5> kTradeKeys{{"s", "p", "v", "S", "T"}};
enum BookKey : int { kBookSymbol, kBids, kAsks, kUpdate };
constexpr kit::KeyTable<4> kBookKeys{{"s", "b", "a", "u"}};

enum class Kind : std::uint8_t { Trade, Book };

// What a frame's reading keeps from frame to frame of a poll: the market of
// the last venue id.
struct Memo {
    const kit::VenueSymbolMap& symbols;
    kit::LastMarket& last;
    const Symbol& market(std::string_view id) const { return last.looked_up(symbols, id); }
};

// A trade in the venue's own layout, read by its bytes:
//   {"T":1,"s":"BTCUSDT","S":"Buy","v":"0.001","p":"16578.50","L":"PlusTick","i":"20f4...","BT":false}
// The values are the ones the member loop reads from the same bytes.
bool venue_trade(kit::Scanner& in, TradePrint& t, std::string_view& symbol, std::string_view& side) {
    return in.literal(R"({"T":)") && in.i64_or_zero(t.timestamp) && in.literal(R"(,"s":)") &&
           in.plain_string(symbol) && in.literal(R"(,"S":)") && in.plain_string(side) && in.literal(R"(,"v":)") &&
           in.quantity_string(t.quantity) && in.literal(R"(,"p":)") && in.decimal_string(t.price) &&
           in.literal(R"(,"L":)") && in.skip_value() && in.literal(R"(,"i":)") && in.skip_value() &&
           in.literal(R"(,"BT":)") && in.skip_value() && in.eat('}');
}

bool trade(kit::Scanner& in, const Memo& memo, std::vector<Event>& out) {
    std::string_view symbol, side;
    TradePrint t;
    if (!in.attempt([&] { return venue_trade(in, t, symbol, side); })) {
        // Any other layout through the member loop, from nothing read.
        t = TradePrint{};
        kit::SeenKeys seen;
        const bool read = kit::keyed_members(in, kTradeKeys, seen, [&](int k) {
            switch (k) {
                case kSymbol: return in.plain_string(symbol);
                case kPrice: return in.decimal_string(t.price);
                case kVolume: return in.quantity_string(t.quantity);
                case kSide: return in.plain_string(side);
                default: return in.i64_or_zero(t.timestamp);
            }
        });
        if (!read || !seen.has(kSymbol) || !seen.has(kPrice) || !seen.has(kVolume) || !seen.has(kSide)) return false;
    }
    if (side == "Buy") {
        t.aggressor = Side::Buy;
    } else if (side == "Sell") {
        t.aggressor = Side::Sell;
    } else {
        return false;
    }
    t.symbol = memo.market(symbol);
    out.emplace_back(std::move(t));
    return true;
}

// A book's data in the venue's own layout, read by its bytes:
//   {"s":"BTCUSDT","b":[["16493.50","0.006"]],"a":[["16611.00","0.029"]],"u":18521288,"seq":7961638724}
bool venue_book(kit::Scanner& in, std::string_view& symbol, std::vector<BookLevel>& bids,
                std::vector<BookLevel>& asks, std::uint64_t& update) {
    return in.literal(R"({"s":)") && in.plain_string(symbol) && in.literal(R"(,"b":)") && in.levels(bids) &&
           in.literal(R"(,"a":)") && in.levels(asks) && in.literal(R"(,"u":)") && in.u64_or_zero(update) &&
           in.literal(R"(,"seq":)") && in.skip_number() && in.eat('}');
}

bool book(kit::Scanner& in, const Memo& memo, bool is_snapshot, std::int64_t ts, std::vector<Event>& out) {
    std::string_view symbol;
    std::uint64_t update = 0;
    std::vector<BookLevel> bids, asks;
    if (!in.attempt([&] { return venue_book(in, symbol, bids, asks, update); })) {
        // Any other layout through the member loop, from nothing read.
        update = 0;
        bids.clear();
        asks.clear();
        kit::SeenKeys seen;
        const bool read = kit::keyed_members(in, kBookKeys, seen, [&](int k) {
            switch (k) {
                case kBookSymbol: return in.plain_string(symbol);
                case kBids: return in.levels(bids);
                case kAsks: return in.levels(asks);
                default: return in.u64_or_zero(update);
            }
        });
        if (!read || !seen.has(kBookSymbol) || !seen.has(kBids) || !seen.has(kAsks)) return false;
    }
    kit::add_book_event(out, is_snapshot, memo.market(symbol), update, std::move(bids), std::move(asks), ts);
    return true;
}

struct Frame {
    kit::SeenKeys seen;
    std::string_view topic, type;
    std::int64_t ts = 0;
};

std::optional<Kind> kind_of(std::string_view topic) {
    if (topic.starts_with(kTradeTopic)) return Kind::Trade;
    if (topic.starts_with(kBookFamily)) return Kind::Book;
    return std::nullopt;
}

// The data member: the trades' array, or the book's object (read with the
// frame's type and time).
bool data_value(kit::Scanner& in, Kind kind, const Frame& f, const Memo& memo, std::vector<Event>& out) {
    if (kind == Kind::Trade) {
        if (!in.at('[')) return false;
        return in.array([&] { return trade(in, memo, out); });
    }
    return in.at('{') && book(in, memo, f.type == "snapshot", f.ts, out);
}

// A frame in the venue's own layout, read by its bytes, its data in place:
//   {"topic":"publicTrade.BTCUSDT","type":"snapshot","ts":1672304486868,"data":[...]}
//   {"topic":"orderbook.50.BTCUSDT","type":"delta","ts":1687940967466,"data":{...},"cts":1687940967464}
// What it reads is what the member loop reads from the same bytes.
bool venue_frame(kit::Scanner& in, const Memo& memo, std::vector<Event>& out) {
    Frame f;
    if (!in.literal(R"({"topic":)") || !in.plain_string(f.topic)) return false;
    const std::optional<Kind> kind = kind_of(f.topic);
    if (!kind || !in.literal(R"(,"type":)") || !in.plain_string(f.type) || !in.literal(R"(,"ts":)") ||
        !in.i64_or_zero(f.ts) || !in.literal(R"(,"data":)") || !data_value(in, *kind, f, memo, out))
        return false;
    if (*kind == Kind::Book && !in.attempt([&] { return in.literal(R"(,"cts":)") && in.skip_number(); }))
        return false;
    return in.eat('}');
}

bool frame(std::string_view text, const Memo& memo, std::vector<Event>& out) {
    kit::Scanner in(text);
    in.ws();
    const std::size_t before = out.size();
    if (in.attempt([&] { return venue_frame(in, memo, out); })) return in.finished();
    // Any other layout through the member loop, from nothing read.
    kit::drop_events_after(out, before);
    Frame f;
    std::optional<Kind> kind;
    // Data is read in place once the topic is known (and, for a book, its
    // type and time, which the venue sends first); otherwise after the frame.
    const char* deferred = nullptr;
    const bool read = kit::keyed_members(in, kTopKeys, f.seen, [&](int k) {
        switch (k) {
            case kTopic:
                if (!in.plain_string(f.topic)) return false;
                kind = kind_of(f.topic);
                return kind.has_value();
            case kType: return in.plain_string(f.type);
            case kTs: return in.i64_or_zero(f.ts);
            default:
                if (kind == Kind::Trade || (kind == Kind::Book && f.seen.has(kType) && f.seen.has(kTs)))
                    return data_value(in, *kind, f, memo, out);
                deferred = in.mark();
                return in.skip_value();
        }
    });
    if (!read || !in.finished() || !kind || !f.seen.has(kData)) return false;
    if (deferred == nullptr) return true;
    kit::Scanner data(std::string_view(deferred, static_cast<std::size_t>(text.data() + text.size() - deferred)));
    return data_value(data, *kind, f, memo, out);
}

}  // namespace hot

}  // namespace

bool decode_hot_frame(std::string_view text, const kit::VenueSymbolMap& symbols, std::vector<Event>& out,
                      kit::LastMarketArg last) {
    const std::size_t before = out.size();
    if (hot::frame(text, hot::Memo{symbols, last}, out)) return true;
    kit::drop_events_after(out, before);
    return false;
}

Result<std::vector<Event>> decode_frame_document(std::string_view text, const kit::VenueSymbolMap& symbols,
                                                 TickerCache& tickers) {
    // A repeated key keeps its last value, as in any JSON reader.
    OLV_TRY(json frame, kit::parse_json(text));
    std::vector<Event> out;
    const json* topic_value = member(frame, "topic");
    if (topic_value == nullptr || !topic_value->is_string()) return out;  // answers, pongs
    const std::string& topic = topic_value->get_ref<const std::string&>();
    static const json kNull;
    const json* data_value = member(frame, "data");
    const json& data = data_value != nullptr ? *data_value : kNull;

    if (topic.starts_with(kTradeTopic)) {
        OLV_CHECK(each_item(data, "trade data not an array", out, [&](const json& e) -> Result<Event> {
            OLV_TRY(TradePrint t, trade_of(e, symbols));
            return Event(std::move(t));
        }));
    } else if (topic.starts_with(kTickerTopic)) {
        OLV_TRY(Ticker t, ticker_of(frame, data, symbols, tickers));
        out.emplace_back(std::move(t));
    } else if (topic.starts_with(kBookFamily)) {
        OLV_TRY(Event e, book_of(frame, data, symbols));
        out.push_back(std::move(e));
    } else if (topic == kOrderTopic) {
        OLV_CHECK(each_item(data, "order data not an array", out, order_of));
    } else if (topic == kWalletTopic) {
        OLV_CHECK(each_item(data, "wallet data not an array", out, wallet_of));
    }
    return out;
}

Result<std::vector<Event>> decode_frame(std::string_view text, const kit::VenueSymbolMap& symbols,
                                        TickerCache& tickers) {
    std::vector<Event> out;
    if (decode_hot_frame(text, symbols, out)) return out;
    return decode_frame_document(text, symbols, tickers);
}

}  // namespace olvane::bybit
