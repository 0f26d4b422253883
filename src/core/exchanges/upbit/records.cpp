/*
 * Turns the venue's reply bodies into books, candles, orders and balances, and converts between
 * symbols and market codes. Books, candles and order lists can each be read in two ways: a scan
 * over the raw bytes, which gives nullopt for what it cannot handle, and a reading of the parsed
 * document, which gives an error naming the cause. Both must yield the same records, so a change
 * to one usually needs its match in the other. Order lists meet in parse_order on either way,
 * while books and candles have separate code for each. No function keeps state between calls.
 */
#include "core/exchanges/upbit/records.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/json_reply.hpp"
#include "core/exchanges/kit/number_text.hpp"
#include "core/exchanges/kit/signing.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/upbit/venue.hpp"
#include "core/text.hpp"

namespace olvane::upbit {

namespace {

using nlohmann::json;
using kit::member;

ExchangeError missing(std::string_view key) {
    return ExchangeError::deserialization("missing field " + std::string(key));
}

// Accepts a JSON number or a number written as text, so 12.5 and "12.5" both give 12.5.
Result<double> float_field(const json& object, std::string_view key) {
    const json* v = member(object, key);
    if (v == nullptr) return missing(key);
    if (v->is_number()) return v->get<double>();
    if (v->is_string()) {
        // The parser's own error is dropped: text that does not parse falls through to the error
        // below, which names the field.
        Result<double> parsed = kit::parse_f64_text(v->get_ref<const std::string&>());
        if (parsed) return parsed;
    }
    return ExchangeError::deserialization("field " + std::string(key) + " not a number");
}

// The candle's opening time. The venue's "timestamp" is the time of the
// candle's last trade; its start is "candle_date_time_utc" (UTC, no zone).
Result<std::int64_t> candle_time(const json& candle) {
    // Only an absent start falls back to "timestamp". One that is there but unreadable is an
    // error, because the last trade's time would put the candle at the wrong place in the series.
    if (const json* start = member(candle, "candle_date_time_utc")) {
        const std::optional<std::int64_t> ms =
            start->is_string() ? kit::parse_utc_time_ms(start->get_ref<const std::string&>()) : std::nullopt;
        if (!ms) return ExchangeError::deserialization("candle start not a time: " + kit::describe(*start));
        return *ms;
    }
    const std::optional<std::int64_t> ms = integer_field(candle, "timestamp");
    if (!ms) return ExchangeError::deserialization("candle timestamp missing");
    return *ms;
}

// The venue has no part-filled state: "wait" (awaiting execution) holds an
// order before and after its first fill, "done" only once it is wholly
// executed.
Result<OrderStatus> order_state(std::string_view text, const Decimal& executed) {
    // The executed amount matters for this state alone. States are matched exactly, and an unknown
    // one fails the order instead of passing for an open one.
    if (text == "wait") return kit::open_status(executed);
    if (text == "watch") return OrderStatus::New;  // a stop order before its trigger
    if (text == "done") return OrderStatus::Filled;
    if (text == "cancel") return OrderStatus::Canceled;
    return ExchangeError::deserialization("unknown state " + quoted(text));
}

// The view points into the object or is the fallback itself, so it must not outlive them. A value
// that is not a string counts as absent.
std::string_view text_or(const json& object, std::string_view key, std::string_view fallback) {
    const json* v = member(object, key);
    return v != nullptr && v->is_string() ? std::string_view(v->get_ref<const std::string&>()) : fallback;
}

}  // namespace

// The venue writes the quote first: base BTC with quote KRW gives "KRW-BTC".
std::string market_code(const Symbol& market) { return market.quote + "-" + market.base; }

Symbol split_market_code(std::string_view code) {
    const auto dash = code.find('-');
    // A code with no dash, or with nothing on one side of it, is kept whole as the base with an
    // empty quote, so this function reports no error.
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == code.size()) return Symbol(code, "");
    return Symbol(code.substr(dash + 1), code.substr(0, dash));
}

// An absent member and one that is no integer both give nullopt; the caller decides whether that
// means 0, as for a book's time, or an error, as for a candle's.
std::optional<std::int64_t> integer_field(const json& object, std::string_view key) {
    const json* v = member(object, key);
    return v != nullptr ? kit::as_i64(*v) : std::nullopt;
}

// Each unit holds one bid and one ask, so both sides grow together and keep the reply's order. On
// an error the levels already added stay in the vectors, so the caller must discard them.
Status read_units(const json& units, const kit::ReadContext& ctx, std::vector<BookLevel>& bids,
                  std::vector<BookLevel>& asks) {
    bids.reserve(units.size());
    asks.reserve(units.size());
    for (const json& unit : units) {
        BookLevel bid, ask;
        OLV_TRY(bid.price, kit::number_member(unit, "bid_price", ctx));
        OLV_TRY(bid.quantity, kit::number_quantity_member(unit, "bid_size", ctx));
        OLV_TRY(ask.price, kit::number_member(unit, "ask_price", ctx));
        OLV_TRY(ask.quantity, kit::number_quantity_member(unit, "ask_size", ctx));
        bids.push_back(bid);
        asks.push_back(ask);
    }
    return {};
}

std::optional<OrderBookSnapshot> scan_book_reply(std::string_view body) {
    // The enum values are positions in the key table below, which the switch and the checks rely
    // on: reorder both or neither.
    enum : int { kUnits, kTime };
    static constexpr kit::KeyTable<2> kBook({"orderbook_units", "timestamp"});
    enum : int { kBidPrice, kBidSize, kAskPrice, kAskSize };
    static constexpr kit::KeyTable<4> kUnit({"bid_price", "bid_size", "ask_price", "ask_size"});
    OrderBookSnapshot book;
    // Declared outside the scan because the check after it still needs to know whether the units
    // were found.
    kit::SeenKeys seen;
    std::size_t markets = 0;
    const auto unit = [&](kit::Scanner& in) {
        BookLevel bid, ask;
        kit::SeenKeys figures;
        const bool read = kit::reply_members(in, kUnit, figures, [&](int k) {
            switch (k) {
                case kBidPrice: return in.decimal_value(bid.price);
                case kBidSize: return in.quantity_value(bid.quantity);
                case kAskPrice: return in.decimal_value(ask.price);
                default: return in.quantity_value(ask.quantity);
            }
        });
        // A unit that lacks a figure declines the whole scan; otherwise a level would go out with
        // a price or size that was never read.
        if (!read || !kit::has_all(figures, {kBidPrice, kBidSize, kAskPrice, kAskSize})) return false;
        book.bids.push_back(bid);
        book.asks.push_back(ask);
        return true;
    };
    const bool read = kit::scan_reply(body, [&](kit::Scanner& in) {
        return in.array([&] {
            // Only the first market is read; the others are passed over.
            if (markets++ > 0) return in.skip_unique_value();
            return kit::reply_members(in, kBook, seen, [&](int k) {
                if (k == kTime) return kit::lenient_i64(in, book.timestamp);
                return in.array([&] { return unit(in); });
            });
        });
    });
    // An empty array scans well but leaves markets at 0, so it gives nullopt too;
    // book_from_document reports that body as NotFound. The time is not required, just as in that
    // reading.
    if (!read || markets == 0 || !seen.has(kUnits)) return std::nullopt;
    return book;
}

Result<Candle> parse_candle(const json& candle) {
    OLV_TRY(const std::int64_t start, candle_time(candle));
    double v[5] = {};
    // The keys stand in the order v is unpacked below: "trade_price" is fourth, so v[3] becomes
    // the close.
    const std::string_view keys[5] = {"opening_price", "high_price", "low_price", "trade_price",
                                      "candle_acc_trade_volume"};
    for (int i = 0; i < 5; ++i) {
        OLV_TRY(v[i], float_field(candle, keys[i]));
    }
    auto made =
        Candle::create({.open = v[0], .high = v[1], .low = v[2], .close = v[3], .volume = v[4], .timestamp = start});
    // Candle::create may refuse the figures; its reason is passed on as a fault in the reply.
    if (!made) return ExchangeError::deserialization(made.error().to_string());
    return std::move(made).value();
}

std::optional<std::vector<Candle>> scan_candle_reply(std::string_view body) {
    enum : int { kStart, kOpen, kHigh, kLow, kClose, kVolume };
    static constexpr kit::KeyTable<6> kKeys(
        {"candle_date_time_utc", "opening_price", "high_price", "low_price", "trade_price", "candle_acc_trade_volume"});
    std::vector<Candle> candles;
    const bool read = kit::scan_reply(body, [&](kit::Scanner& in) {
        return in.array([&] {
            std::optional<std::int64_t> start;
            // Filled by key, not by position in the body, so the venue may send the members in any
            // order.
            double v[5] = {};  // open, high, low, close, volume
            kit::SeenKeys seen;
            const bool fields = kit::reply_members(in, kKeys, seen, [&](int k) {
                std::string_view text;
                // The start is stored and tested in one step, so a time that does not parse ends
                // the scan.
                if (k == kStart) return in.plain_string(text) && (start = kit::parse_utc_time_ms(text)).has_value();
                // This works only while kOpen to kVolume are consecutive and in the order of v:
                // kLow is 3 and kOpen is 1, so the low goes to v[2].
                double& figure = v[k - kOpen];
                // A figure may be bare or quoted, as float_field also allows.
                if (!in.at('"')) return kit::reply_f64(in, figure);
                if (!in.plain_string(text)) return false;
                const Result<double> parsed = kit::parse_f64_text(text);
                if (!parsed) return false;
                figure = parsed.value();
                return true;
            });
            // Requiring kStart guarantees that *start below holds a value. A candle without that
            // member is declined, since only candle_time knows the fallback to "timestamp".
            if (!fields || !kit::has_all(seen, {kStart, kOpen, kHigh, kLow, kClose, kVolume})) return false;
            auto made = Candle::create(
                {.open = v[0], .high = v[1], .low = v[2], .close = v[3], .volume = v[4], .timestamp = *start});
            if (!made) return false;
            candles.push_back(made.value());
            return true;
        });
    });
    // An empty array gives an empty list, which is a valid answer; nullopt means that the body
    // could not be read this way.
    if (!read) return std::nullopt;
    return candles;
}

Result<std::vector<Candle>> candles_from_document(const kit::Document& reply) {
    const json& root = reply.root();
    if (!root.is_array()) return ExchangeError::deserialization("missing candles");
    return kit::collect_each(root, [](const json& c) { return parse_candle(c); });
}

// Reads one order, whether it comes from a placing reply, a query or a list. The caller supplies
// the symbol; the order's own "market" is not compared with it.
Result<Order> parse_order(const Symbol& symbol, const json& order, const kit::ReadContext& ctx) {
    Order out;
    out.symbol = symbol;
    out.id = std::string(kit::str_or_empty(order, "uuid"));
    if (const std::string_view identifier = kit::str_or_empty(order, "identifier"); !identifier.empty())
        out.client_order_id = std::string(identifier);
    // The side has no fallback, unlike the type and the state, and is read early because the
    // sizing of a "best" order depends on it.
    OLV_TRY(out.side, upbit::kSides.read(kit::str_or_empty(order, "side")));
    const std::string_view type = text_or(order, "ord_type", "limit");
    // "best" (the best-price order) takes the book's best price at once, as
    // a market order does; every other kind rests at its price.
    out.order_type = type == "market" || type == "price" || type == "best" ? OrderType::Market : OrderType::Limit;
    OLV_TRY(out.quantity, kit::optional_quantity_field(order, "volume", ctx));
    // Needed before the two steps below: the quote-sized reading uses it as the base traded, and
    // order_state uses it for an order in "wait". A sell with volume "2" and executed_volume "0.5"
    // keeps quantity 2 and filled 0.5.
    OLV_TRY(out.filled_quantity, kit::optional_quantity_field(order, "executed_volume", ctx));
    // A "price" order (a market buy) and a best-price buy are sized by the
    // quote total to spend, their volume null: they read as the base traded.
    if (type == "price" || (type == "best" && out.side == Side::Buy))
        kit::read_quote_sized(out, out.filled_quantity);
    // An order without a state is taken as "wait".
    OLV_TRY(out.status, order_state(text_or(order, "state", "wait"), out.filled_quantity));
    // That quote total stands in `price`, which is no price of the order.
    // A price the order does not have is null, "0" or left out; one that is
    // there must read.
    if (type != "price" && type != "best") {
        OLV_TRY(const Decimal price, kit::optional_decimal_field(order, "price", ctx));
        out.price = kit::positive_or_none(price);
    }
    return out;
}

namespace {

// A listed order as either reading reads it: under `market`, else its "market".
Result<Order> listed_order(const std::optional<Symbol>& market, const json& order, const kit::ReadContext& ctx) {
    // When no market was asked for, each order can have a different symbol, split from its own
    // code: "KRW-BTC" becomes base BTC, quote KRW.
    const Symbol symbol = market ? *market : split_market_code(kit::str_or_empty(order, "market"));
    return parse_order(symbol, order, ctx);
}

}  // namespace

Result<std::vector<Order>> orders_from_json(const std::optional<Symbol>& market, const json& orders,
                                            const kit::ReadContext& ctx) {
    return kit::collect_each(orders, [&](const json& order) { return listed_order(market, order, ctx); });
}

std::optional<std::vector<Order>> scan_orders_reply(std::string_view body, const std::optional<Symbol>& market) {
    // The members parse_order reads, kept as texts (or null) in a small
    // object of their own, so that each order is read by the one reading:
    // every other member is passed over in the bytes, a value of another
    // type declines.
    static constexpr std::array<std::string_view, 9> kNames{"uuid",   "identifier", "side",  "ord_type", "volume",
                                                            "executed_volume", "state", "price", "market"};
    // Built from kNames, so table positions and names cannot drift apart. A member that
    // parse_order comes to read must join that list, or the scan would treat it as absent while
    // the document reading finds it.
    static constexpr kit::KeyTable<9> kKeys(kNames);
    std::vector<Order> out;
    const bool read = kit::scan_reply(body, [&](kit::Scanner& in) {
        return in.array([&] {
            // A fresh object for each order, so that no member of the one before can show up in
            // it.
            json order;
            // The context is empty because no parsed document stands behind this small object.
            return kit::reply_flat_record(in, kNames, kKeys, order, {},
                                          [&](const json& listed) { return listed_order(market, listed, {}); }, out);
        });
    });
    // A failure at any order drops those already read, so the caller gets the full list or none.
    if (!read) return std::nullopt;
    return out;
}

Result<std::vector<Order>> orders_from_document(const kit::Document& reply, const std::optional<Symbol>& market) {
    // orders_from_json does not look at the type of what it is given, so the array check belongs
    // here.
    if (!reply.root().is_array()) return ExchangeError::deserialization("missing orders");
    return orders_from_json(market, reply.root(), kit::ReadContext{&reply});
}

// The caller must have made sure that this is an array. Each account yields one balance in the
// reply's order, and zero amounts are not filtered out.
Result<std::vector<Balance>> balances_from_json(const json& accounts, const kit::ReadContext& ctx) {
    std::vector<Balance> out;
    out.reserve(accounts.size());
    for (const json& account : accounts) {
        OLV_TRY(Decimal free, kit::optional_quantity_field(account, "balance", ctx));
        OLV_TRY(Decimal locked, kit::optional_quantity_field(account, "locked", ctx));
        out.push_back(Balance{std::string(kit::str_or_empty(account, "currency")), free, locked});
    }
    return out;
}

}  // namespace olvane::upbit
