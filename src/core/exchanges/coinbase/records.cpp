/*
 * Turns the venue's JSON into the client's records and maps a market to its product id and back.
 * Books, candles and order listings each have two readings: a scan of the raw bytes, which gives
 * nothing once it meets a shape it is not sure of, and a reading of the parsed document, which can
 * say what is wrong. The two must agree on whatever the scan accepts, so a rule changed in one has
 * to change in the other. For orders both end in parse_order, the scan by way of a small object it
 * fills itself. No state is kept between calls.
 */
#include "core/exchanges/coinbase/records.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/coinbase/venue.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/json_reply.hpp"
#include "core/exchanges/kit/number_text.hpp"
#include "core/exchanges/kit/signing.hpp"
#include "core/exchanges/kit/symbols.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/text.hpp"

namespace olvane::coinbase {

namespace {

using nlohmann::json;
using kit::member;

// The venue sends these numbers as text. The key is put into the error, as in "candle high not a
// number", since five members are read the same way.
Result<double> candle_value(const json& candle, std::string_view key) {
    OLV_TRY(std::string_view text, kit::str_field(candle, key));
    Result<double> value = kit::parse_f64_text(text);
    if (!value) return ExchangeError::deserialization("candle " + std::string(key) + " not a number: " + value.error().text());
    return value;
}

// An exact match against the table. An unknown status fails the order, and with it the listing,
// where an unknown configuration is only approximated: a guessed status could make a live order
// look finished.
Result<OrderStatus> order_status(std::string_view text) {
    for (const StatusName& s : kStatuses)
        if (s.venue == text) return s.status;
    return ExchangeError::deserialization("unknown status " + quoted(text));
}

// The configuration `name` as the venue documents it, or, for one it adds
// later (a bracket, a scaled order), the nearest kind its name and members
// tell: a stop or trigger kind is StopLimit with a "limit_price", else
// StopMarket; a limit kind (or one with a "limit_price") Limit; any other
// Market. One such order never fails a listing of many.
Configuration configuration_of(std::string_view name, const json& members) {
    // A documented name settles both the type and whether a limit price is read; the guesses below
    // are for the rest.
    for (const Configuration& c : kConfigurations)
        if (c.name == name) return c;
    const bool priced = member(members, "limit_price") != nullptr;
    const auto has = [name](std::string_view word) { return name.find(word) != std::string_view::npos; };
    // Stops are tested before limits because a stop's name may contain "limit" as well. An
    // unlisted "trigger_bracket_gtc" with a "limit_price" becomes a priced StopLimit; without that
    // member it would be a StopMarket.
    if (has("stop") || has("trigger")) return {name, priced ? OrderType::StopLimit : OrderType::StopMarket, priced};
    if (has("limit") || priced) return {name, OrderType::Limit, priced};
    return {name, OrderType::Market, false};
}

// A price member that may be left out: absent, null, empty or zero is no
// price; one that is there and does not read fails, naming the key.
Result<std::optional<Decimal>> price_member(const json& object, std::string_view key) {
    OLV_TRY(const Decimal value, kit::optional_decimal_field(object, key));
    return kit::positive_or_none(value);
}

}  // namespace

// Base and quote joined by a dash: BTC and USD give "BTC-USD".
std::string product_id(const Symbol& market) { return kit::join_symbol(market, "-"); }

// The way back from product_id. An id that does not split is kept whole as the base with an empty
// quote, so a strangely named product does not fail the listing it appears in.
Symbol product_symbol(std::string_view id) {
    Result<Symbol> split = kit::split_venue_symbol(id);
    if (split) return std::move(split).value();
    return Symbol(id, "");
}

// Milliseconds. Absent and null both mean "no time" and give 0, but a value that is there and does
// not read is an error; text that does not parse and a value that is not text end in the same
// message.
Result<std::int64_t> time_member(const json& object, std::string_view key) {
    const json* v = member(object, key);
    if (v == nullptr || v->is_null()) return std::int64_t{0};
    if (v->is_string()) {
        if (const auto ms = kit::parse_utc_time_ms(v->get_ref<const std::string&>())) return *ms;
    }
    return ExchangeError::deserialization("invalid time " + std::string(key) + ": " + kit::describe(*v));
}

// For times that only accompany the data: an unreadable one becomes 0 and the book or ticker
// around it survives. Use time_member where a bad time must be noticed.
std::int64_t stamp_member(const json& object, std::string_view key) {
    const Result<std::int64_t> time = time_member(object, key);
    return time ? time.value() : 0;
}

// The venue names the maker's side, and the aggressor is the other party: a trade marked as a buy
// was set off by a seller.
Result<Side> trade_aggressor(std::string_view side) {
    OLV_TRY(Side maker, coinbase::kSides.read(side));
    return maker == Side::Buy ? Side::Sell : Side::Buy;
}

Result<BookLevel> book_level(const json& level) {
    BookLevel out;
    OLV_TRY(out.price, kit::string_decimal_field(level, "price"));
    OLV_TRY(out.quantity, kit::string_decimal_field(level, "size"));
    return kit::checked_book_level(out);
}

// Nothing returned means "not sure", not "broken": the document reading then decides and words the
// error. The levels go straight into `book`, which is dropped whole if the scan stops halfway.
std::optional<OrderBookSnapshot> scan_book_reply(std::string_view body) {
    static constexpr kit::KeyTable<1> kReply({"pricebook"});
    enum : int { kBids, kAsks, kTime };
    static constexpr kit::KeyTable<3> kBook({"bids", "asks", "time"});
    OrderBookSnapshot book;
    // Two sets, one for each nesting level: `reply` records that "pricebook" was there, `seen`
    // which of its members were.
    kit::SeenKeys reply, seen;
    const bool read = kit::scan_reply(body, [&](kit::Scanner& in) {
        return kit::reply_members(in, kReply, reply, [&](int) {
            return kit::reply_members(in, kBook, seen, [&](int k) {
                if (k == kBids) return kit::reply_named_levels(in, book.bids, "price", "size");
                if (k == kAsks) return kit::reply_named_levels(in, book.asks, "price", "size");
                // As stamp_member reads it: a time that does not read is 0
                // (a text with escapes is left to the document reader).
                std::string_view time;
                // A time that is not text is passed over and the timestamp stays 0, the same
                // result stamp_member gives.
                if (!in.at('"')) return in.skip_unique_value();
                if (!in.plain_string(time)) return false;
                book.timestamp = kit::parse_utc_time_ms(time).value_or(0);
                return true;
            });
        });
    });
    // Both sides must have been present, though either may be empty. The time is not required, as
    // in book_from_document.
    if (!read || !reply.has(0) || !kit::has_all(seen, {kBids, kAsks})) return std::nullopt;
    return book;
}

std::optional<std::vector<Candle>> scan_candle_reply(std::string_view body) {
    static constexpr kit::KeyTable<1> kReply({"candles"});
    // "start" counts seconds.
    static constexpr std::array<std::string_view, 6> kFields{"start", "open", "high", "low", "close", "volume"};
    std::vector<Candle> candles;
    kit::SeenKeys seen;
    const bool read = kit::scan_reply(body, [&](kit::Scanner& in) {
        return kit::reply_members(in, kReply, seen, [&](int) {
            return in.array([&] { return kit::reply_named_candle(in, candles, kFields, kit::TimeUnit::Seconds); });
        });
    });
    // An empty "candles" array is a good answer and gives an empty list; only a missing one gives
    // nothing.
    if (!read || !seen.has(0)) return std::nullopt;
    return candles;
}

Result<Candle> parse_candle(const json& candle) {
    OLV_TRY(std::string_view start_text, kit::str_field(candle, "start"));
    // Kept as whole seconds here, for example "1700000000"; the unit passed to make_candle below
    // tells it what the number counts.
    Result<std::int64_t> start = kit::parse_i64_text(start_text);
    if (!start) return ExchangeError::deserialization("candle start not an integer: " + start.error().text());
    // `v` and `keys` run in step, and the initialiser below picks the values by position, so a
    // change of order must be made in all three.
    double v[5] = {};
    const std::string_view keys[5] = {"open", "high", "low", "close", "volume"};
    for (int i = 0; i < 5; ++i) {
        OLV_TRY(v[i], candle_value(candle, keys[i]));
    }
    // "start" counts seconds.
    return kit::make_candle(
        {.open = v[0], .high = v[1], .low = v[2], .close = v[3], .volume = v[4], .timestamp = start.value()},
        kit::TimeUnit::Seconds);
}

Result<Order> parse_order(const Symbol& symbol, const json& order) {
    // These two are views into `order`, turned into enum values further down. A missing side or
    // status fails here, before the configuration is looked at.
    OLV_TRY(std::string_view side, kit::str_field(order, "side"));
    OLV_TRY(std::string_view status, kit::str_field(order, "status"));
    Order out;
    out.symbol = symbol;
    // Each configuration the venue documents names the order's type; a limit
    // price is read from those that carry one.
    const json* config = member(order, "order_configuration");
    // An order without a configuration still reads: type, prices and quantity keep their defaults.
    if (config != nullptr && config->is_object() && !config->empty()) {
        // Only the first member counts, as an order has one configuration, whose key is its kind.
        const auto first = config->begin();
        const Configuration known = configuration_of(first.key(), first.value());
        out.order_type = known.type;
        if (known.priced) {
            OLV_TRY(out.price, price_member(first.value(), "limit_price"));
        }
        if (is_stop(out.order_type)) {
            // A stop-limit names its trigger "stop_price", a bracket "stop_trigger_price".
            OLV_TRY(out.stop_price, price_member(first.value(), "stop_price"));
            // The second name is tried only when the first gave no price, and a zero counts as
            // none.
            if (!out.stop_price) {
                OLV_TRY(out.stop_price, price_member(first.value(), "stop_trigger_price"));
            }
        }
        OLV_TRY(out.quantity, kit::optional_quantity_field(first.value(), "base_size"));
    }
    OLV_TRY(std::string_view id, kit::str_field(order, "order_id"));
    out.id = std::string(id);
    // Orders placed elsewhere may have no client id; the field then stays unset instead of holding
    // empty text.
    if (const std::string_view client = kit::str_or_empty(order, "client_order_id"); !client.empty())
        out.client_order_id = std::string(client);
    OLV_TRY(out.side, coinbase::kSides.read(side));
    OLV_TRY(out.status, order_status(status));
    OLV_TRY(out.filled_quantity, kit::optional_quantity_field(order, "filled_size"));
    // An order with no fill reports an average of zero, which becomes no average at all.
    OLV_TRY(out.average_price, price_member(order, "average_filled_price"));
    return out;
}

Result<std::vector<Order>> orders_from_json(const std::optional<Symbol>& market, const json& orders) {
    std::vector<Order> out;
    out.reserve(orders.size());
    for (const json& element : orders) {
        // A given market is put on every order without comparing it with the order's own
        // "product_id".
        const Symbol symbol = market ? *market : product_symbol(kit::str_or_empty(element, "product_id"));
        OLV_TRY(Order order, parse_order(symbol, element));
        out.push_back(std::move(order));
    }
    return out;
}

namespace {

// What parse_order may read in an order or its configuration: a text, null
// or a boolean.
constexpr kit::FlatKinds kOrderValues{.booleans = true};

// The members parse_order reads, kept in a small object of their own so
// that each order is read by the one reading; every other one passed over.
bool scan_order(kit::Scanner& in, const std::optional<Symbol>& market, std::vector<Order>& out) {
    // The position of a name here is the number the member callback receives. kConfiguration below
    // is the position of "order_configuration" and must move with it.
    static constexpr std::array<std::string_view, 8> kNames{
        "side",      "status",      "order_configuration", "order_id", "client_order_id",
        "filled_size", "average_filled_price", "product_id"};
    static constexpr kit::KeyTable<8> kKeys(kNames);
    constexpr int kConfiguration = 2;
    json order = json::object();
    kit::SeenKeys seen;
    const bool read = kit::reply_members(in, kKeys, seen, [&](int k) {
        json& value = order[std::string(kNames[static_cast<std::size_t>(k)])];
        // Every member but the configuration is a single value. A nested one where none is
        // expected stops the scan and leaves the reply to the document reading.
        if (k != kConfiguration) return kit::reply_flat_value(in, value, kOrderValues);
        value = json::object();
        // A kind named twice would be written into the same member of `value`, so a repeat stops
        // the scan.
        kit::UniqueKeys kinds;
        return in.object([&](std::string_view kind) {
            return kinds.add(kind) && kit::reply_flat_object(in, value[std::string(kind)], kOrderValues);
        });
    });
    if (!read) return false;
    // The same choice of symbol as in orders_from_json, so both readings label an order alike.
    const Symbol symbol = market ? *market : product_symbol(kit::str_or_empty(order, "product_id"));
    Result<Order> parsed = parse_order(symbol, order);
    if (!parsed) return false;  // the document reader says why
    out.push_back(std::move(parsed).value());
    return true;
}

}  // namespace

std::optional<OrderPage> scan_order_page(std::string_view body, const std::optional<Symbol>& market) {
    enum : int { kOrders, kMore, kCursor };
    static constexpr kit::KeyTable<3> kKeys({"orders", "has_next", "cursor"});
    OrderPage page;
    bool more = false;
    // A view into `body`, so it is copied into the page before returning.
    std::string_view cursor;
    kit::SeenKeys seen;
    const bool read = kit::scan_reply(body, [&](kit::Scanner& in) {
        return kit::reply_members(in, kKeys, seen, [&](int k) {
            if (k == kOrders) return in.array([&] { return scan_order(in, market, page.orders); });
            if (k == kMore) return in.boolean(more);
            return in.literal("null") || in.plain_string(cursor);
        });
    });
    // Only "orders" is required. Without "has_next", `more` stays false and this is the last page.
    if (!read || !seen.has(kOrders)) return std::nullopt;
    // Decided after the scan because "cursor" may come before "has_next" in the reply. A cursor
    // sent along with a false "has_next" is ignored.
    if (more) page.next = std::string(cursor);
    return page;
}

Result<OrderPage> order_page_from_document(const kit::Document& reply, const std::optional<Symbol>& market) {
    const json* orders = member(reply.root(), "orders");
    if (orders == nullptr || !orders->is_array()) return ExchangeError::deserialization("missing orders");
    OrderPage page;
    OLV_TRY(page.orders, orders_from_json(market, *orders));
    const json* more = member(reply.root(), "has_next");
    // As in the scan, the cursor counts only while "has_next" is true; if it is then missing, the
    // next cursor is empty text.
    if (more != nullptr && more->is_boolean() && more->get<bool>())
        page.next = std::string(kit::str_or_empty(reply.root(), "cursor"));
    return page;
}

Result<std::vector<Balance>> balances_from_json(const json& accounts) {
    std::vector<Balance> out;
    out.reserve(accounts.size());
    // A missing holder, or a "value" that is not text, counts as zero; text that does not read as
    // a quantity fails and names the key. An account with "available_balance" 1.5 and "hold" 0.25
    // gives free 1.5 and locked 0.25.
    const auto amount = [](const json& account, std::string_view key) -> Result<Decimal> {
        const json* holder = member(account, key);
        const json* value = holder != nullptr ? member(*holder, "value") : nullptr;
        if (value == nullptr || !value->is_string()) return Decimal();
        return kit::parse_quantity(value->get_ref<const std::string&>(), key);
    };
    for (const json& account : accounts) {
        Balance b;
        b.asset = std::string(kit::str_or_empty(account, "currency"));
        OLV_TRY(b.free, amount(account, "available_balance"));
        OLV_TRY(b.locked, amount(account, "hold"));
        // Accounts with nothing in them are kept too; leaving them out is up to the caller.
        out.push_back(std::move(b));
    }
    return out;
}

}  // namespace olvane::coinbase
