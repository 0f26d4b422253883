// Public streams: subscriptions on the spot v2 and futures v1 connections,
// the poll that drains the public and private connections and restores them,
// and the document reader of every public message.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/signing.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kraken/client.hpp"
#include "core/exchanges/kraken/internal.hpp"
#include "core/exchanges/kraken/records.hpp"
#include "core/text.hpp"

namespace olvane {

namespace kraken {

namespace {

using kit::member;

Result<Side> trade_side(std::string_view text) {
    if (text == "buy") return Side::Buy;
    if (text == "sell") return Side::Sell;
    return fail("unknown side " + quoted(text));
}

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
    OLV_TRY(t.aggressor, trade_side(kit::str_or_empty(e, "side")));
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

}  // namespace

Result<std::int64_t> utc_time(const json& element, std::string_view key) {
    const json* v = member(element, key);
    if (v == nullptr) return std::int64_t{0};
    if (v->is_string()) {
        const std::string& text = v->get_ref<const std::string&>();
        if (const std::optional<std::int64_t> ms = kit::parse_utc_time_ms(text, kit::MissingZone::Refused)) return *ms;
        return fail("invalid " + std::string(key) + " " + quoted(text));
    }
    return fail("invalid " + std::string(key) + ": " + kit::describe(*v));
}

Result<std::int64_t> ws_time(const json& element) { return utc_time(element, "timestamp"); }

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

}  // namespace kraken

kit::EndpointFn KrakenClient::stream_endpoint() const {
    return [url = std::string(hosts().stream), options = ws_options()]() -> Result<kit::StreamEndpoint> {
        return kit::StreamEndpoint{url, options};
    };
}

Status KrakenClient::subscribe(const Symbol& market, std::string_view channel) {
    OLV_CHECK(ensure_routed());
    std::string id;
    std::string text;
    try {
        // Members in the order the venue documents them.
        if (!futures()) {
            id = kraken::ws_market(market);
            text = R"({"method":"subscribe","params":{"channel":")" + std::string(channel) + R"(","symbol":)" +
                   nlohmann::json::array({id}).dump();
            // Without it the venue replays its last 50 trades on every
            // subscription, and so on every replay after a reconnect.
            if (channel == kraken::kTradeChannel) text += R"(,"snapshot":false)";
            text += "}}";
        } else {
            id = kraken::futures_symbol(market);
            text = R"({"event":"subscribe","feed":")" + std::string(channel) + R"(","product_ids":)" +
                   nlohmann::json::array({id}).dump() + "}";
        }
    } catch (const nlohmann::json::exception&) {
        return ExchangeError::invalid_symbol("market names must be valid UTF-8");
    }
    return market_stream.subscribe(ws_connector.get(), stream_endpoint(), std::move(text), id, market,
                                   kit::MarketStream::Store::Unique);
}

Status KrakenClient::subscribe_trades(const Symbol& market) { return subscribe(market, kraken::kTradeChannel); }
Status KrakenClient::subscribe_book(const Symbol& market) { return subscribe(market, kraken::kBookChannel); }
Status KrakenClient::subscribe_ticker(const Symbol& market) { return subscribe(market, kraken::kTickerChannel); }

void KrakenClient::poll_events_into(EventSink& events) {
    const kit::VenueSymbolMap& products = market_stream.symbols();
    const auto append = [](Result<std::vector<Event>> decoded, std::vector<Event>& out) {
        if (!decoded) return;  // a message that does not read is dropped; the next one still counts
        kit::append_events(out, std::move(decoded).value());
    };
    kit::LastMarket last_market;
    const kit::FrameDecoder decode_public = [&](std::string_view frame, std::vector<Event>& out) {
        if (!futures() && kraken::decode_hot_frame(frame, out, last_market)) return;
        append(kraken::decode_ws(frame, products, &known_orders), out);
    };
    const kit::FrameDecoder decode_private = [&](std::string_view frame, std::vector<Event>& out) {
        append(futures() ? kraken::decode_futures_private(frame, known_orders)
                         : kraken::decode_ws(frame, products, &known_orders),
               out);
    };
    market_stream.drain(decode_public, events);
    user_stream.drain(decode_private, events);
    // A failed resubscription is tried again after the back-off; until one
    // opens, the Disconnected without a Reconnected tells the caller.
    user_stream.restore(clock(), events, [this] { return subscribe_user_data(); });
    market_stream.restore(ws_connector.get(), stream_endpoint(), clock(), events);
}

}  // namespace olvane
