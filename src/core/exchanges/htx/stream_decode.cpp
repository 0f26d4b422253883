/*
 * Turns the text of one HTX stream frame into Events, by two routes for the market and spot
 * account connections and a third for the swaps' notifications. decode_market_frame first lets a
 * single-pass scanner try the frame, and only when that declines is the text parsed into a whole
 * JSON document. The fallback works because the scanner gathers everything in a local Frame and
 * appends events after the last check. On the document routes the frame is sorted by its action,
 * channel word or topic, and each record goes to a parse function. A ReadContext pointing at the
 * parsed document goes along with the records, so that document has to outlive them.
 */
#include "core/exchanges/htx/stream_decode.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/htx/internal.hpp"
#include "core/exchanges/htx/records.hpp"
#include "core/exchanges/kit/json_scan.hpp"
#include "core/exchanges/kit/symbols.hpp"
#include "core/exchanges/kit/values.hpp"

namespace olvane::htx {

namespace {

using nlohmann::json;

const json kNothing;  // a missing member: every lookup in it misses too

// "market.btcusdt.trade.detail": the market id and the channel word, or
// false when the topic has fewer than three pieces.
bool topic_parts(std::string_view ch, std::string_view& id, std::string_view& channel) {
    // For "market.btcusdt.trade.detail" the dots stand at 6, 14 and 20, so id is the 7 characters
    // from 7 and channel the 5 from 15, "trade". With no third dot, as in "market.btcusdt.ticker",
    // the channel runs to the end. Both results are views into ch and live no longer than its
    // text.
    const std::size_t first = ch.find('.');
    if (first == std::string_view::npos) return false;
    const std::size_t second = ch.find('.', first + 1);
    if (second == std::string_view::npos) return false;
    id = ch.substr(first + 1, second - first - 1);
    const std::size_t third = ch.find('.', second + 1);
    channel = ch.substr(second + 1, third == std::string_view::npos ? std::string_view::npos : third - second - 1);
    return true;
}

std::string_view text_member(const json& object, std::string_view key) {
    // An absent member, one that is not a string and an empty string all give the same empty view,
    // so a caller that must tell them apart has to look the member up itself. A non-empty view
    // points into the object's own string.
    const json* v = kit::member(object, key);
    return v != nullptr && v->is_string() ? std::string_view(v->get_ref<const std::string&>()) : std::string_view();
}

// A quantity member that may be left out: none when absent or null.
Result<std::optional<Decimal>> present_quantity(const json& object, std::string_view key,
                                                const kit::ReadContext& ctx) {
    // Presence is settled before the value is read, because a bare Decimal cannot say "absent".
    // parse_stream_balance depends on telling an absent figure from a zero.
    const json* v = kit::member(object, key);
    if (v == nullptr || v->is_null()) return std::optional<Decimal>();
    OLV_TRY(Decimal value, kit::optional_quantity_field(object, key, ctx));
    return std::optional<Decimal>(value);
}

// {"ch":"market.btcusdt.trade.detail","ts":1630994963175,"tick":{"id":137005445109,"ts":1630994963173,
//  "data":[{"id":137005445109359286410323766,"ts":1630994963173,"tradeId":102523573486,
//  "amount":0.006754,"price":52648.62,"direction":"buy"}]}}
Result<TradePrint> parse_trade(const json& entry, const Symbol& symbol, const kit::ReadContext& ctx) {
    TradePrint t;
    t.symbol = symbol;
    // Price, amount and direction must all read, or the entry fails and the whole frame with it.
    // The time is taken without a check and cannot fail the trade.
    OLV_TRY(t.price, field_decimal(entry, "price", ctx));
    OLV_TRY(t.quantity, field_quantity(entry, "amount", ctx));
    OLV_TRY(t.aggressor, side_from_type(text_member(entry, "direction")));
    t.timestamp = time_member(entry, "ts");
    return t;
}

// {"action":"push","ch":"orders#btcusdt","data":{"orderSize":"2.0","orderCreateTime":1583853365586,
//  "orderPrice":"77.0","type":"sell-limit","orderId":27163533,"clientOrderId":"abc123",
//  "orderStatus":"submitted","symbol":"btcusdt","eventType":"creation"}}
// {"action":"push","ch":"accounts.update#2","data":{"currency":"btc","accountId":123456,
//  "balance":"23.111","available":"2028.699","changeType":"transfer","accountType":"trade",
//  "changeTime":1568601800000,"seqNum":"86872993928"}}
Result<std::vector<Event>> decode_push(const json& root, const kit::ReadContext& ctx) {
    std::vector<Event> out;
    const std::string_view feed = text_member(root, "ch");
    const json* data = kit::member(root, "data");
    // A push without "data" goes on with the null value, so it is the record parser that reports
    // which member is missing.
    const json& record = data != nullptr ? *data : kNothing;
    // "orders#" has 7 characters and is the shorter of the two prefixes, so nothing below this
    // length can match. A frame without "ch" reads as an empty feed and leaves here too.
    if (feed.size() < 7) return out;
    if (feed.starts_with("orders#")) {
        // A trigger order's own events (its trigger failed, or it was
        // cancelled before its trigger) name it by its clientOrderId; once
        // triggered, the order it placed has events of its own, with that
        // clientOrderId and an orderId.
        const std::string_view event = text_member(record, "eventType");
        const bool algo = event == "trigger" || event == "deletion";
        // The choice has to come before the read: parse_stream_order refuses a record without an
        // orderId, and these trigger events are known by clientOrderId alone.
        OLV_TRY(Order order, algo ? parse_stream_algo_order(record, ctx) : parse_stream_order(record, ctx));
        // The check comes before the move, which leaves the order's contents unspecified; a
        // failure refuses the push and no event is made.
        OLV_CHECK(kit::checked_fill(order));
        out.emplace_back(std::move(order));
    } else if (feed.starts_with("accounts.update")) {
        OLV_TRY(Balance balance, parse_stream_balance(record, ctx));
        out.emplace_back(BalanceUpdate{{std::move(balance)}});
    }
    return out;
}

// ---- the hot reader ----

namespace hot {

// What one entry says by itself. The symbol is joined on in decode_hot_frame, since "ch" may come
// after "tick" in the text.
struct Trade {
    Decimal price, quantity;
    Side side = Side::Buy;
    std::int64_t ts = 0;
};

// Gathers the parts of a frame in whatever order they arrive. The flags tell a missing member from
// an empty one: "bids":[] sets has_bids and leaves bids empty, which is a valid side of a book,
// while no "bids" at all makes decode_hot_frame decline.
struct Frame {
    std::string_view ch;
    bool has_ch = false, has_tick = false, has_data = false, has_bids = false, has_asks = false;
    std::vector<Trade> trades;
    std::vector<BookLevel> bids, asks;
    std::uint64_t version = 0;
    // The time inside the tick, used for books only; trades carry their own. The frame's outer
    // "ts" is skipped, so the depth sample below gives 1630983549500 and not 1630983549503.
    std::int64_t ts = 0;
};

bool trade(kit::Scanner& in, std::vector<Trade>& out) {
    // Each enumerator is the position of its key in the table below, and the callback is handed
    // that position. The two lists must be changed together and keep the same order.
    enum : int { kPrice, kAmount, kDirection, kTs };
    constexpr kit::KeyTable<4> keys{{"price", "amount", "direction", "ts"}};
    kit::SeenKeys seen;
    Trade t;
    std::string_view direction;
    const bool ok = kit::keyed_members(in, keys, seen, [&](int k) {
        switch (k) {
            case kPrice: return in.decimal_value(t.price);
            case kAmount: return in.quantity_value(t.quantity);
            case kDirection: return in.plain_string(direction);
            // The time is not among the keys required below, so an entry without "ts" is still a
            // trade and keeps time 0.
            default: return in.i64_or_zero(t.ts);
        }
    });
    if (!ok || !seen.has(kPrice) || !seen.has(kAmount) || !seen.has(kDirection)) return false;
    // Keeps the part before a dash: "sell-limit" gives "sell". Without a dash find returns npos
    // and the whole word stays, so "buy" is "buy".
    const std::string_view word = direction.substr(0, direction.find('-'));
    if (word == "buy") {
        t.side = Side::Buy;
    } else if (word == "sell") {
        t.side = Side::Sell;
    } else {
        // An unfamiliar direction is no error here; it hands the whole frame to the document
        // reader, where side_from_type decides.
        return false;
    }
    out.push_back(t);
    return true;
}

// Reads trade and book ticks alike, because the channel may not be known yet when the tick is
// reached. decode_hot_frame later checks that the parts its channel needs were there.
bool tick(kit::Scanner& in, Frame& f) {
    enum : int { kData, kBids, kAsks, kVersion, kTs };
    constexpr kit::KeyTable<5> keys{{"data", "bids", "asks", "version", "ts"}};
    kit::SeenKeys seen;
    const bool ok = kit::keyed_members(in, keys, seen, [&](int k) {
        switch (k) {
            // One entry that trade() declines makes the scan of the tick fail, so a frame never
            // yields only some of its trades.
            case kData: return in.array([&] { return trade(in, f.trades); });
            // [[price, quantity, ...], ...], numbers or decimal texts.
            case kBids: return in.value_levels(f.bids);
            case kAsks: return in.value_levels(f.asks);
            case kVersion: return in.u64_or_zero(f.version);
            default: return in.i64_or_zero(f.ts);
        }
    });
    f.has_data = seen.has(kData);
    f.has_bids = seen.has(kBids);
    f.has_asks = seen.has(kAsks);
    return ok;
}

bool frame(kit::Scanner& in, Frame& f) {
    return in.object([&](std::string_view name) {
        if (name == "ch") {
            // A repeated "ch" is left to the document reader, which is told to keep the last of
            // duplicate keys.
            if (f.has_ch) return false;
            f.has_ch = true;
            return in.plain_string(f.ch);
        }
        if (name == "tick") {
            // A second tick would add its trades to those of the first, since both write into the
            // same Frame, whereas the document reader keeps only the last one.
            if (f.has_tick) return false;
            f.has_tick = true;
            // The brace is checked first, so a tick of any other kind, such as null, declines the
            // frame.
            return in.at('{') && tick(in, f);
        }
        // An account push reads otherwise: the document reader's.
        if (name == "action") return false;
        return in.skip_value();
    });
}

}  // namespace hot

}  // namespace

// {"ch":"market.btcusdt.depth.step0","ts":1630983549503,"tick":{"bids":[[52690.69,0.36281]],
//  "asks":[[52690.7,2.2627]],"version":136998124622,"ts":1630983549500}}
// Each push is the whole step0 book (150 levels a side), not a change to it.
//
// {"ch":"market.btcusdt.ticker","ts":1630982370526,"tick":{"open":51732,"high":52785.64,"low":51000,
//  "close":52735.63,"amount":13259.24,"vol":687640987.4,"count":448737,"bid":52732.88,"bidSize":0.036,
//  "ask":52732.89,"askSize":0.583653,"lastPrice":52735.63,"lastSize":0.03}}
// {"ch":"market.BTC-USDT.detail","ts":1603707124366,"tick":{"id":1603707120,"open":"13068.6",
//  "close":"13081.9","high":"13092.3","low":"13068.6","amount":"0.31","vol":"310","count":"14",
//  "trade_turnover":"4054.7","ask":[13081.9,43],"bid":[13081.8,1]}}
Result<std::vector<Event>> decode_market_document(std::string_view text, const kit::VenueSymbolMap& symbols) {
    OLV_TRY(kit::Document doc, kit::parse_document(text, kit::DuplicateKeys::KeepLast));
    // ctx holds a pointer to doc, and the references and views below point into it, so doc must
    // stay in place until the events are built.
    const kit::ReadContext ctx{&doc};
    const json& root = doc.root();
    std::vector<Event> out;
    // Account pushes must be sorted out before the topic is split: "orders#btcusdt" has no dot and
    // "accounts.update#2" only one, so topic_parts would turn both away and their events would be
    // lost.
    if (text_member(root, "action") == "push") return decode_push(root, ctx);
    std::string_view id, channel;
    // Frames without a three-part "ch", such as pings, end here with an empty list, which is a
    // success and not an error.
    if (!topic_parts(text_member(root, "ch"), id, channel)) return out;
    const Symbol symbol = kit::lookup_venue_symbol(symbols, id);
    const json* tick_member = kit::member(root, "tick");
    const json& tick = tick_member != nullptr ? *tick_member : kNothing;
    if (channel == "trade") {
        const json* data = kit::member(tick, "data");
        if (data == nullptr || !data->is_array()) return out;
        out.reserve(data->size());
        for (const json& entry : *data) {
            // One entry that does not read fails the frame, and the trades already gathered in out
            // are dropped with it.
            OLV_TRY(TradePrint t, parse_trade(entry, symbol, ctx));
            out.emplace_back(std::move(t));
        }
    } else if (channel == "depth") {
        // Only the word "depth" was matched; topic_parts cut off the step behind it, so the step
        // is not checked here.
        OLV_TRY(OrderBookSnapshot book, parse_book(tick, symbol, ctx));
        out.emplace_back(std::move(book));
    } else if (channel == "ticker" || channel == "detail") {
        // The spot ticker channel and the swaps' detail channel.
        OLV_TRY(Ticker ticker, parse_tick(root, tick, symbol, ctx, TickerFields::Optional));
        out.emplace_back(std::move(ticker));
    }
    return out;
}

bool decode_hot_frame(std::string_view text, const kit::VenueSymbolMap& symbols, std::vector<Event>& events) {
    hot::Frame f;
    kit::Scanner in(text);
    in.ws();
    // finished() is part of the test so that text left over after the closing brace also declines
    // the frame. No event has been appended at this point.
    if (!hot::frame(in, f) || !in.finished() || !f.has_ch || !f.has_tick) return false;
    std::string_view id, channel;
    if (!topic_parts(f.ch, id, channel)) return false;
    if (channel == "trade") {
        // A missing list declines the frame, but an empty one is accepted: it returns true and
        // adds no event.
        if (!f.has_data) return false;
        const Symbol symbol = kit::lookup_venue_symbol(symbols, id);
        for (const hot::Trade& t : f.trades) events.emplace_back(TradePrint{symbol, t.price, t.quantity, t.side, t.ts});
        return true;
    }
    if (channel == "depth") {
        if (!f.has_bids || !f.has_asks) return false;
        events.emplace_back(OrderBookSnapshot{kit::lookup_venue_symbol(symbols, id), f.version, std::move(f.bids),
                                              std::move(f.asks), f.ts});
        return true;
    }
    // The ticker and detail channels come this way, so their frames are scanned and then read
    // again as a document.
    return false;
}

void decode_market_frame(std::string_view text, const kit::VenueSymbolMap& symbols, std::vector<Event>& events) {
    // A false return must mean nothing was appended; otherwise the document reader below would add
    // the same events a second time.
    if (decode_hot_frame(text, symbols, events)) return;
    Result<std::vector<Event>> decoded = decode_market_document(text, symbols);
    // The error is dropped here, and as the document reader fills its own list, events read before
    // the failure do not reach the caller.
    if (!decoded) return;
    for (Event& e : decoded.value()) events.push_back(std::move(e));
}

// {"op":"notify","topic":"orders","contract_code":"BTC-USDT","ts":1734516850688,"uid":"41312018",
//  "event":"filled","data":{"order_id":"1551218163888664576","client_order_id":"1700000000001",
//  "contract_code":"BTC-USDT","side":"buy","position_side":"both","type":"limit","price":"95000",
//  "volume":"1","state":"filled","trade_volume":"1","trade_avg_price":"95000","lever_rate":5}}
// {"op":"notify","topic":"account","contract_code":"","event":"snapshot","data":{"state":"normal",
//  "equity":"10.36","details":[{"currency":"USDT","equity":"10.36","available":"10.36"}],"version":1}}
// {"op":"notify","topic":"algo_orders","contract_code":"BTC-USDT","event":"create_order","data":[
//  {"algo_id":"1551218163888664577","contract_code":"BTC-USDT","type":"trigger","side":"sell",
//  "volume":"3","state":"active","trigger_price":"29000","price":"28900"}]}
Result<std::vector<Event>> decode_swap_private(std::string_view text) {
    OLV_TRY(kit::Document doc, kit::parse_document(text, kit::DuplicateKeys::KeepLast));
    const kit::ReadContext ctx{&doc};
    const json& root = doc.root();
    std::vector<Event> out;
    const json* topic = kit::member(root, "topic");
    // Answers to the authentication carry "op":"auth" and stop here with no events.
    if (text_member(root, "op") != "notify" || topic == nullptr || !topic->is_string()) return out;
    const std::string_view topic_text = topic->get_ref<const std::string&>();
    // Drops whatever follows a first dot, so "orders.x" and "orders" both give "orders"; without a
    // dot the whole topic is kept.
    const std::string_view feed = topic_text.substr(0, topic_text.find('.'));
    const json* data = kit::member(root, "data");
    if (data == nullptr) return out;
    // One record, or a list of them (a snapshot may list none).
    const auto each = [&](const auto& read) -> Status {
        // The first record whose reader returns an error ends the walk. Data that is neither a
        // list nor an object, such as null, calls the reader not once and still succeeds.
        if (data->is_array()) {
            for (const json& record : *data) OLV_CHECK(read(record));
        } else if (data->is_object()) {
            OLV_CHECK(read(*data));
        }
        return {};
    };
    if (feed == kSwapOrdersTopic) {
        OLV_CHECK(each([&](const json& record) -> Status {
            // Two outcomes differ here: a record that reads as none is passed over, while one that
            // fails to read fails the frame and drops the orders before it.
            OLV_TRY(std::optional<Order> order, parse_swap_notify_order(record, ctx));
            if (order) out.emplace_back(std::move(*order));
            return {};
        }));
    } else if (feed == kSwapAlgoTopic) {
        OLV_CHECK(each([&](const json& entry) -> Status {
            // An entry that does not read is left out; the others stand.
            Result<std::optional<Order>> order = parse_trigger_notify(entry, ctx);
            // The first test is for a failed read, the second for an entry that read well but
            // names no order.
            if (order && order.value()) out.emplace_back(std::move(*order.value()));
            return {};
        }));
    } else if (feed == kSwapAccountTopic) {
        // The rows of all accounts in the frame are joined into one update, so a frame makes at
        // most one balance event.
        BalanceUpdate update;
        OLV_CHECK(each([&](const json& account) -> Status {
            OLV_TRY(std::vector<Balance> rows, parse_swap_account(account, ctx));
            for (Balance& b : rows) update.balances.push_back(std::move(b));
            return {};
        }));
        // A snapshot that lists nothing makes no event, rather than an update with no balances.
        if (!update.balances.empty()) out.emplace_back(std::move(update));
    }
    return out;
}

Result<Order> parse_stream_order(const json& data, const kit::ReadContext& ctx) {
    const json* symbol = kit::member(data, "symbol");
    if (symbol == nullptr || !symbol->is_string()) return ExchangeError::deserialization("missing order symbol");
    const json* type = kit::member(data, "type");
    if (type == nullptr || !type->is_string()) return ExchangeError::deserialization("missing order type");
    const json* status = kit::member(data, "orderStatus");
    if (status == nullptr || !status->is_string()) return ExchangeError::deserialization("missing orderStatus");
    const json* id = kit::member(data, "orderId");
    Order o;
    if (id != nullptr && id->is_string()) {
        o.id = id->get<std::string>();
    } else if (id != nullptr && id->is_number()) {
        // A number beyond 64 bits is held by the JSON library as a floating-point value, and
        // dumping it would lose digits of the id. The text noted by the document is therefore
        // preferred, and dump() serves when there is no document or no noted text; 27163533 comes
        // out the same either way.
        const std::string_view exact = ctx.document != nullptr ? ctx.document->noted_text(*id) : std::string_view();
        o.id = exact.empty() ? id->dump() : std::string(exact);
    } else {
        return ExchangeError::deserialization("missing orderId");
    }
    if (const std::string_view client = text_member(data, "clientOrderId"); !client.empty())
        o.client_order_id = std::string(client);
    o.symbol = split_spot_symbol(symbol->get_ref<const std::string&>());
    const std::string& type_text = type->get_ref<const std::string&>();
    // The one "type" text supplies both side and order type: "sell-limit" is a sell and a limit
    // order.
    OLV_TRY(o.side, side_from_type(type_text));
    o.order_type = order_type_from_text(type_text);
    OLV_TRY(o.status, spot_order_status(status->get_ref<const std::string&>()));
    OLV_TRY(o.quantity, kit::optional_quantity_field(data, "orderSize", ctx));
    // Must be read before the market-buy step below, which then replaces a figure that is an
    // amount of the quote.
    OLV_TRY(o.filled_quantity, kit::optional_quantity_field(data, "execAmt", ctx));
    // A market buy is sized in the quote: its pushes carry the quote it was
    // to spend ("orderValue") and has spent ("execAmt", "remainAmt") and the
    // base of one trade at a time ("tradeVolume"), never the base bought so
    // far. No quote amount is a quantity: it reads as none bought, and
    // query_order gives the base it bought.
    if (o.side == Side::Buy && o.order_type == OrderType::Market) kit::read_quote_sized(o, Decimal{});
    OLV_TRY(o.price, price_member(data, "orderPrice", ctx));
    OLV_TRY(o.average_price, price_member(data, "tradePrice", ctx));
    return o;
}

// {"action":"push","ch":"orders#btcusdt","data":{"orderSide":"buy","lastActTime":1583853365586,
//  "clientOrderId":"olalgo-1","orderStatus":"rejected","symbol":"btcusdt","eventType":"trigger",
//  "errCode":2002,"errMessage":"invalid.client.order.id"}}
// {"action":"push","ch":"orders#btcusdt","data":{"orderSide":"buy","lastActTime":1583853365586,
//  "clientOrderId":"olalgo-1","orderStatus":"canceled","symbol":"btcusdt","eventType":"deletion"}}
Result<Order> parse_stream_algo_order(const json& data, const kit::ReadContext& ctx) {
    // text_member makes an absent, non-text or empty member look alike, so each of these is
    // refused as missing. The clientOrderId matters most, as it is the only name the order has in
    // such a push.
    if (text_member(data, "symbol").empty()) return ExchangeError::deserialization("missing order symbol");
    if (text_member(data, "clientOrderId").empty()) return ExchangeError::deserialization("missing clientOrderId");
    OLV_TRY(StopRecord record, parse_algo_order(std::nullopt, data, ctx));
    // The explicit move is needed: returning a member of a local would otherwise copy it.
    return std::move(record.order);
}

Result<Balance> parse_stream_balance(const json& data, const kit::ReadContext& ctx) {
    const json* currency = kit::member(data, "currency");
    if (currency == nullptr || !currency->is_string()) return ExchangeError::deserialization("missing balance currency");
    Balance b;
    // The venue's lower-case code, named as the symbols name the asset.
    b.asset = kit::asset_name(currency->get_ref<const std::string&>());
    // Either figure may be left out; one that is there must read as a quantity.
    OLV_TRY(const std::optional<Decimal> available, present_quantity(data, "available", ctx));
    OLV_TRY(const std::optional<Decimal> balance, present_quantity(data, "balance", ctx));
    // The push gives a total and its free part, so the locked part is worked out: balance 10 with
    // available 7.5 gives free 7.5 and locked 2.5.
    if (available && balance) {
        b.free = *available;
        // Two venue figures whose difference leaves the decimal's range have
        // no sound locked amount: the push is refused, never wrapped.
        OLV_TRY(b.locked, kit::quantity_difference(*balance, *available, "locked amount of " + b.asset));
    } else if (available) {
        b.free = *available;
    } else if (balance) {
        // With only the total known it is all counted as free, and locked keeps its default. When
        // both figures are absent the balance is still returned, with its defaults.
        b.free = *balance;
    }
    return b;
}

Result<std::optional<Order>> parse_swap_notify_order(const json& record, const kit::ReadContext& ctx) {
    const json* code = kit::member(record, "contract_code");
    if (code == nullptr || !code->is_string()) return std::optional<Order>();
    // A push without an id, or with a state this reader does not know, makes
    // no event: it would be taken for a live order.
    if (swap_id(kit::member(record, "order_id"), ctx).empty()) return std::optional<Order>();
    // Both tests stand ahead of the full parse, so a push that is to be ignored reads as none even
    // if its other members would not read. An error instead would cost the frame its other orders.
    if (!swap_order_status(kit::member(record, "state"))) return std::optional<Order>();
    OLV_TRY(Order o, parse_swap_order(split_contract_code(code->get_ref<const std::string&>()), record, ctx));
    OLV_CHECK(kit::checked_fill(o));
    return std::optional<Order>(std::move(o));
}

Result<std::optional<Order>> parse_trigger_notify(const json& entry, const kit::ReadContext& ctx) {
    const std::string_view code = text_member(entry, "contract_code");
    if (code.empty()) return std::optional<Order>();
    // A state this reader does not know leaves the order open: the push
    // names an order in the book.
    OLV_TRY(StopRecord record, parse_trigger_order(split_contract_code(code), entry, ctx, Listing::Open));
    // The id is only known after the parse here, so an entry with neither an id nor readable
    // members gives an error and not none; decode_swap_private leaves it out in both cases.
    if (record.order.id.empty()) return std::optional<Order>();
    OLV_CHECK(kit::checked_fill(record.order));
    return std::optional<Order>(std::move(record.order));
}

}  // namespace olvane::htx
