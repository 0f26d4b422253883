#include "core/exchanges/htx/records.hpp"

#include <array>
#include <charconv>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/htx/internal.hpp"
#include "core/exchanges/kit/json_reply.hpp"
#include "core/exchanges/kit/symbols.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/text.hpp"

namespace olvane::htx {

namespace {

using nlohmann::json;

ExchangeError missing_field(std::string_view key) {
    return ExchangeError::deserialization("missing field " + std::string(key));
}

// The part of an order type text before its first "-".
std::string_view side_word(std::string_view type) { return type.substr(0, type.find('-')); }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A best bid or ask: a number, or the price of a [price, size] pair.
Result<Decimal> quote(const json& tick, std::string_view key, const kit::ReadContext& ctx, TickerFields fields) {
    const json* v = kit::member(tick, key);
    const bool absent = v == nullptr || v->is_null() || (v->is_array() && v->empty());
    if (absent) {
        if (fields == TickerFields::Required)
            return ExchangeError::deserialization("missing " + std::string(key) + "[0]");
        return Decimal{};
    }
    Result<Decimal> read = decimal_value(v->is_array() ? v->front() : *v, ctx);
    if (!read) return ExchangeError::deserialization(std::string(key) + ": " + read.error().message());
    return read;
}

// A stop order's state as the venue writes it, and whether it has placed its order.
struct StopState {
    OrderStatus status = OrderStatus::New;
    bool triggered = false;
};

// The spot trigger orders' states: created (waiting for its price),
// triggered (its order placed), canceled, rejected (the trigger failed).
Result<StopState> algo_state(std::string_view state, Listing from) {
    if (state == "created") return StopState{};
    if (state == "triggered") return StopState{OrderStatus::New, true};
    if (state == "canceled") return StopState{OrderStatus::Canceled};
    if (state == "rejected") return StopState{OrderStatus::Rejected};
    if (from == Listing::Open) return StopState{};
    return ExchangeError::deserialization("unknown state " + quoted(state));
}

// The swap trigger orders' states: active (waiting for its price),
// effective (in force, its order placed once it names one), canceled,
// failed (its placement failed).
Result<StopState> trigger_state(std::string_view state, Listing from) {
    if (state == "active") return StopState{};
    if (state == "effective") return StopState{OrderStatus::New, true};
    if (state == "canceled") return StopState{OrderStatus::Canceled};
    if (state == "failed") return StopState{OrderStatus::Rejected};
    if (from == Listing::Open) return StopState{};
    return ExchangeError::deserialization("unknown trigger order state " + quoted(state));
}

// The id of the order a triggered stop placed; the venue writes "-1" or 0
// (or nothing) before there is one.
std::string placed_order_id(const json& record, const kit::ReadContext& ctx) {
    std::string id = swap_id(kit::member(record, "relation_order_id"), ctx);
    return id == "-1" || id == "0" ? std::string() : id;
}

// The figure of the first of `keys` the row gives one for, null being none
// (read as optional_decimal_field reads it); zero when it gives none.
Result<Decimal> first_figure(const json& row, std::initializer_list<std::string_view> keys,
                             const kit::ReadContext& ctx) {
    for (const std::string_view key : keys) {
        const json* v = kit::member(row, key);
        if (v != nullptr && !v->is_null()) return kit::optional_decimal_field(row, key, ctx);
    }
    return Decimal{};
}

}  // namespace

Result<Decimal> decimal_value(const json& value, const kit::ReadContext& ctx) {
    if (value.is_string() || value.is_number()) return kit::as_decimal(value, ctx);
    return ExchangeError::deserialization("not a number: " + value.dump());
}

Result<Decimal> field_decimal(const json& object, std::string_view key, const kit::ReadContext& ctx) {
    const json* v = kit::member(object, key);
    if (v == nullptr) return missing_field(key);
    return decimal_value(*v, ctx);
}

Result<Decimal> field_quantity(const json& object, std::string_view key, const kit::ReadContext& ctx) {
    const json* v = kit::member(object, key);
    if (v == nullptr || !(v->is_string() || v->is_number())) return field_decimal(object, key, ctx);
    return kit::quantity_field(object, key, ctx);
}

Result<std::optional<Decimal>> price_member(const json& object, std::string_view key, const kit::ReadContext& ctx) {
    OLV_TRY(const Decimal price, kit::optional_decimal_field(object, key, ctx));
    return kit::price_or_none(price, key);
}

Result<Ticker> parse_tick(const json& root, const json& tick, const Symbol& symbol, const kit::ReadContext& ctx,
                          TickerFields fields) {
    Ticker t;
    t.symbol = symbol;
    // The spot ticker channel writes the last trade's price apart from the
    // day's close; the merged ticker and the swaps' detail only "close".
    OLV_TRY(t.last, field_decimal(tick, kit::member(tick, "lastPrice") != nullptr ? "lastPrice" : "close", ctx));
    OLV_TRY(t.bid, quote(tick, "bid", ctx, fields));
    OLV_TRY(t.ask, quote(tick, "ask", ctx, fields));
    // The base-asset volume: "vol" is the quote turnover on spot and a
    // number of contracts on the swaps.
    if (fields == TickerFields::Required) {
        OLV_TRY(t.volume, field_quantity(tick, "amount", ctx));
    } else {
        OLV_TRY(t.volume, kit::optional_quantity_field(tick, "amount", ctx));
    }
    t.timestamp = time_member(root, "ts");
    return t;
}

Result<OrderBookSnapshot> parse_book(const json& tick, const Symbol& symbol, const kit::ReadContext& ctx) {
    OrderBookSnapshot book;
    book.symbol = symbol;
    book.last_update_id = version_member(tick, "version");
    OLV_TRY(book.bids, depth_levels(kit::member(tick, "bids"), ctx));
    OLV_TRY(book.asks, depth_levels(kit::member(tick, "asks"), ctx));
    book.timestamp = time_member(tick, "ts");
    return book;
}

std::optional<OrderBookSnapshot> scan_book_reply(std::string_view body, const Symbol& symbol) {
    enum : int { kStatus, kTick };
    static constexpr kit::KeyTable<2> kEnvelope({"status", "tick"});
    enum : int { kVersion, kBids, kAsks, kTime };
    static constexpr kit::KeyTable<4> kBook({"version", "bids", "asks", "ts"});
    OrderBookSnapshot book;
    book.symbol = symbol;
    std::string_view status;
    kit::SeenKeys envelope, seen;
    const bool read = kit::scan_reply(body, [&](kit::Scanner& in) {
        return kit::reply_members(in, kEnvelope, envelope, [&](int k) {
            if (k == kStatus) return in.plain_string(status);
            return kit::reply_members(in, kBook, seen, [&](int m) {
                switch (m) {
                    case kVersion: return kit::lenient_u64(in, book.last_update_id);
                    case kBids: return in.reply_levels(book.bids, kit::LevelForm::TextsOrNumbers);
                    case kAsks: return in.reply_levels(book.asks, kit::LevelForm::TextsOrNumbers);
                    default: return kit::lenient_i64(in, book.timestamp);
                }
            });
        });
    });
    if (!read || status != "ok" || !envelope.has(kTick) || !kit::has_all(seen, {kBids, kAsks})) return std::nullopt;
    return book;
}

Result<OrderBookSnapshot> book_from_document(const kit::Document& reply, const Symbol& symbol) {
    const json* tick = kit::member(reply.root(), "tick");
    if (tick == nullptr) return ExchangeError::deserialization("missing tick");
    return parse_book(*tick, symbol, kit::ReadContext{&reply});
}

namespace {

// A candle number written as a text, decimal or scientific, read whole.
bool number_text(std::string_view text, double& out) noexcept {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && end == text.data() + text.size() && ec == std::errc();
}

}  // namespace

Result<double> number_field(const json& object, std::string_view key) {
    const json* v = kit::member(object, key);
    if (v == nullptr) return missing_field(key);
    if (v->is_number()) return v->get<double>();
    double out = 0;
    if (v->is_string() && number_text(v->get_ref<const std::string&>(), out)) return out;
    return ExchangeError::deserialization("field " + std::string(key) + " not a number");
}

std::int64_t time_member(const json& object, std::string_view key) {
    const json* v = kit::member(object, key);
    if (v == nullptr) return 0;
    return kit::as_i64(*v).value_or(0);
}

std::uint64_t version_member(const json& object, std::string_view key) {
    const json* v = kit::member(object, key);
    if (v == nullptr) return 0;
    return kit::as_u64(*v).value_or(0);
}

Result<Candle> parse_kline(const json& row) {
    const json* id = kit::member(row, "id");
    const std::optional<std::int64_t> open_time = id != nullptr ? kit::as_i64(*id) : std::nullopt;
    if (!open_time) return ExchangeError::deserialization("kline id missing");
    OLV_TRY(const double open, number_field(row, "open"));
    OLV_TRY(const double high, number_field(row, "high"));
    OLV_TRY(const double low, number_field(row, "low"));
    OLV_TRY(const double close, number_field(row, "close"));
    OLV_TRY(const double volume, number_field(row, "amount"));
    // The venue gives the open time in seconds.
    return kit::make_candle(
        {.open = open, .high = high, .low = low, .close = close, .volume = volume, .timestamp = *open_time},
        kit::TimeUnit::Seconds);
}

namespace {

// A list reply read from its bytes, under the envelope the reply check
// passes ("status":"ok", else "code":200): each element of "data" by
// `element(in)`; "nextId" kept in `next` as the document holds it where one
// is asked for. False where the scanner declines.
template <class Element>
bool scan_passing_list(std::string_view body, Element&& element, json* next = nullptr) {
    enum : int { kStatus, kCode, kData, kNext };
    static constexpr kit::KeyTable<4> kEnvelope({"status", "code", "data", "nextId"});
    std::string_view status;
    std::uint64_t code = 0;
    kit::SeenKeys envelope;
    const bool read = kit::scan_reply(body, [&](kit::Scanner& in) {
        return kit::reply_members(in, kEnvelope, envelope, [&](int k) {
            switch (k) {
                case kStatus: return in.plain_string(status);
                case kCode: return kit::reply_u64(in, code);
                case kData: return in.array([&] { return element(in); });
                default:
                    return next != nullptr ? kit::reply_flat_value(in, *next, {.integers = true})
                                           : in.skip_unique_value();
            }
        });
    });
    const bool passes = envelope.has(kStatus) ? status == "ok" : envelope.has(kCode) && code == 200;
    return read && passes && envelope.has(kData);
}

}  // namespace

std::optional<std::vector<Candle>> scan_kline_reply(std::string_view body) {
    enum : int { kId, kOpen, kHigh, kLow, kClose, kAmount };
    static constexpr kit::KeyTable<6> kRow({"id", "open", "high", "low", "close", "amount"});
    std::vector<Candle> candles;
    const bool read = scan_passing_list(body, [&](kit::Scanner& in) {
        std::int64_t open_time = 0;
        double figures[5] = {};  // open, high, low, close, amount
        kit::SeenKeys seen;
        const bool row = kit::reply_members(in, kRow, seen, [&](int m) {
            if (m == kId) return kit::reply_i64(in, open_time);
            double& figure = figures[m - kOpen];
            if (!in.at('"')) return kit::reply_f64(in, figure);
            std::string_view text;
            return in.plain_string(text) && number_text(text, figure);
        });
        if (!row || !kit::has_all(seen, {kId, kOpen, kHigh, kLow, kClose, kAmount})) return false;
        Result<Candle> candle = kit::make_candle({.open = figures[0],
                                                  .high = figures[1],
                                                  .low = figures[2],
                                                  .close = figures[3],
                                                  .volume = figures[4],
                                                  .timestamp = open_time},
                                                 kit::TimeUnit::Seconds);
        if (!candle) return false;
        candles.push_back(candle.value());
        return true;
    });
    if (!read) return std::nullopt;
    return candles;
}

Result<std::vector<Candle>> klines_from_document(const kit::Document& reply) {
    const json* data = kit::member(reply.root(), "data");
    if (data == nullptr || !data->is_array()) return ExchangeError::deserialization("missing kline data");
    return kit::collect_each(*data, [](const json& row) { return parse_kline(row); });
}

Result<BookLevel> parse_book_level(const json& level, const kit::ReadContext& ctx) {
    if (!level.is_array()) return ExchangeError::deserialization("depth level not an array");
    if (level.empty()) return ExchangeError::deserialization("depth price missing");
    OLV_TRY(Decimal price, decimal_value(level[0], ctx));
    if (level.size() < 2) return ExchangeError::deserialization("depth quantity missing");
    OLV_TRY(Decimal quantity, decimal_value(level[1], ctx));
    return kit::checked_book_level(BookLevel{price, quantity});
}

Result<std::vector<BookLevel>> depth_levels(const json* levels, const kit::ReadContext& ctx) {
    if (levels == nullptr || !levels->is_array()) return ExchangeError::deserialization("missing depth levels");
    std::vector<BookLevel> out;
    out.reserve(levels->size());
    for (const json& level : *levels) {
        OLV_TRY(BookLevel l, parse_book_level(level, ctx));
        out.push_back(std::move(l));
    }
    return out;
}

Result<OrderStatus> spot_order_status(std::string_view state, Listing from) {
    // "pre-submitted": a stop-limit order of the plain book before its trigger.
    if (state == "created" || state == "submitted" || state == "pre-submitted") return OrderStatus::New;
    if (state == "partial-filled") return OrderStatus::PartiallyFilled;
    if (state == "filled") return OrderStatus::Filled;
    // A cancel the venue has taken (it has spelt the state both ways).
    if (state == "canceled" || state == "cancelling" || state == "canceling" || state == "partial-canceled")
        return OrderStatus::Canceled;
    if (from == Listing::Open) return OrderStatus::New;
    return ExchangeError::deserialization("unknown state " + quoted(state));
}

Result<OrderStatus> swap_order_status(const json* state, Listing from) {
    if (state != nullptr && state->is_string()) {
        const std::string& name = state->get_ref<const std::string&>();
        if (name == "new") return OrderStatus::New;
        if (name == "partially_filled") return OrderStatus::PartiallyFilled;
        if (name == "filled") return OrderStatus::Filled;
        if (name == "partially_canceled" || name == "canceled") return OrderStatus::Canceled;
        if (name == "rejected") return OrderStatus::Rejected;
    }
    // The legacy numbers, as a JSON integer or a text of its digits.
    std::optional<std::int64_t> code = state != nullptr ? kit::as_i64(*state) : std::nullopt;
    if (!code && state != nullptr && state->is_string()) {
        const std::string& digits = state->get_ref<const std::string&>();
        std::int64_t value = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (!digits.empty() && digits.front() != '-' && ec == std::errc() && end == digits.data() + digits.size())
            code = value;
    }
    if (code) {
        switch (*code) {
            case 1:
            case 2:
            case 3: return OrderStatus::New;
            case 4: return OrderStatus::PartiallyFilled;
            case 5:
            case 7:
            case 11: return OrderStatus::Canceled;
            case 6: return OrderStatus::Filled;
            default: break;
        }
    }
    if (from == Listing::Open) return OrderStatus::New;
    // A state this reader does not know is not taken for a live order.
    return ExchangeError::deserialization("unknown order state " +
                                          (state != nullptr ? state->dump() : std::string("(none)")));
}

Result<Side> side_from_type(std::string_view type) {
    const std::string_view word = side_word(type);
    if (word == "buy") return Side::Buy;
    if (word == "sell") return Side::Sell;
    return ExchangeError::deserialization("unknown order type " + quoted(type));
}

OrderType order_type_from_text(std::string_view type) {
    if (contains(type, "stop")) return contains(type, "limit") ? OrderType::StopLimit : OrderType::StopMarket;
    if (contains(type, "market")) return OrderType::Market;
    return OrderType::Limit;
}

OrderType swap_order_type(std::string_view t) {
    return t == "limit" || t == "post_only" || t == "ioc" || t == "fok" ? OrderType::Limit : OrderType::Market;
}

std::string swap_id(const json* value, const kit::ReadContext& ctx) {
    if (value == nullptr) return {};
    if (value->is_string()) return value->get<std::string>();
    if (value->is_number_unsigned()) return std::to_string(value->get<std::uint64_t>());
    if (value->is_number_integer()) return std::to_string(value->get<std::int64_t>());
    if (value->is_number_float() && ctx.document != nullptr) {
        // A number beyond 64 bits is kept as the venue wrote it, when that is
        // a whole number; a fraction or an exponent names no order.
        const std::string_view text = ctx.document->noted_text(*value);
        const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
        if (digits) return std::string(text);
    }
    return {};
}

Result<Order> parse_spot_order(const Symbol& market, const json& record, const kit::ReadContext& ctx, Listing from) {
    Order o;
    o.symbol = market;
    o.id = id_text(kit::member(record, "id"));
    const std::string_view client = kit::str_or_empty(record, "client-order-id");
    if (!client.empty()) o.client_order_id = std::string(client);
    // The order query writes "field-amount"; the open-orders list "filled-amount".
    OLV_TRY(o.filled_quantity, kit::member(record, "field-amount") != nullptr
                                   ? kit::optional_quantity_field(record, "field-amount", ctx)
                                   : kit::optional_quantity_field(record, "filled-amount", ctx));
    const std::string_view type = kit::str_or_empty(record, "type");
    OLV_TRY(o.side, side_from_type(type));
    o.order_type = order_type_from_text(type);
    OLV_TRY(o.status, spot_order_status(kit::str_or_empty(record, "state"), from));
    OLV_TRY(o.quantity, field_quantity(record, "amount", ctx));
    // A market buy's "amount" is the quote it was to spend.
    if (o.side == Side::Buy && o.order_type == OrderType::Market) kit::read_quote_sized(o, o.filled_quantity);
    OLV_TRY(o.price, price_member(record, "price", ctx));
    // The older stop-limit kinds ("buy-stop-limit") carry their trigger here.
    if (is_stop(o.order_type)) {
        OLV_TRY(o.stop_price, price_member(record, "stop-price", ctx));
    }
    return o;
}

namespace {

// An order of a listing read from its bytes, row by row: the members in
// `names` kept in `record` as the document holds them (texts, null, unsigned
// integers), then `read(record, {})` gives its order, appended to `out`.
template <std::size_t N, class Read>
bool scan_listed(kit::Scanner& in, const std::array<std::string_view, N>& names, const kit::KeyTable<N>& keys,
                 json& record, Read&& read, std::vector<Order>& out) {
    return kit::reply_flat_record(in, names, keys, record, {.integers = true},
                                  [&](const json& listed) { return read(listed, kit::ReadContext{}); }, out);
}

// The same orders from the checked document: every row of `data` through
// `read`; "missing orders" where `data` is no list.
template <class Read>
Result<std::vector<Order>> listed_in_document(const json* data, const kit::ReadContext& ctx, Read&& read) {
    if (data == nullptr || !data->is_array()) return ExchangeError::deserialization("missing orders");
    return kit::collect_each(*data, [&](const json& record) { return read(record, ctx); });
}

// An open spot order as either reading reads it: under `market`, else its "symbol".
Result<Order> spot_listed(const std::optional<Symbol>& market, const json& record, const kit::ReadContext& ctx) {
    const Symbol symbol = market ? *market : split_spot_symbol(kit::str_or_empty(record, "symbol"));
    return parse_spot_order(symbol, record, ctx, Listing::Open);
}

}  // namespace

std::optional<std::vector<Order>> scan_spot_orders_reply(std::string_view body, const std::optional<Symbol>& market) {
    // The members parse_spot_order reads; the id a number or a text.
    static constexpr std::array<std::string_view, 10> kNames{
        "id", "client-order-id", "field-amount", "filled-amount", "type", "state", "amount", "price", "stop-price",
        "symbol"};
    static constexpr kit::KeyTable<10> kKeys(kNames);
    const auto read = [&](const json& record, const kit::ReadContext& ctx) { return spot_listed(market, record, ctx); };
    std::vector<Order> out;
    json record;
    if (!scan_passing_list(body, [&](kit::Scanner& in) { return scan_listed(in, kNames, kKeys, record, read, out); }))
        return std::nullopt;
    return out;
}

Result<std::vector<Order>> spot_orders_from_document(const kit::Document& reply, const std::optional<Symbol>& market) {
    return listed_in_document(kit::member(reply.root(), "data"), kit::ReadContext{&reply},
                              [&](const json& record, const kit::ReadContext& ctx) {
                                  return spot_listed(market, record, ctx);
                              });
}

// {"id":"1382748711720767488","order_id":"1382748711720767488","client_order_id":"1382748711720767488",
//  "contract_code":"BTC-USDT","side":"buy","position_side":"both","type":"limit","margin_mode":"cross",
//  "price":"95000","volume":"1","lever_rate":5,"state":"filled","reduce_only":"false","time_in_force":"gtc",
//  "trade_avg_price":"94999.9","trade_volume":"1","trade_turnover":"94.9999","fee":"-0.0379",
//  "created_time":"1749714583106","updated_time":"1749714583210"}
Result<Order> parse_swap_order(const Symbol& market, const json& record, const kit::ReadContext& ctx, Listing from) {
    Order o;
    o.symbol = market;
    o.id = swap_id(kit::member(record, "order_id"), ctx);
    if (std::string client = swap_id(kit::member(record, "client_order_id"), ctx); !client.empty())
        o.client_order_id = std::move(client);
    const std::string_view side = kit::str_or_empty(record, "side");
    if (side == "buy") {
        o.side = Side::Buy;
    } else if (side == "sell") {
        o.side = Side::Sell;
    } else {
        return ExchangeError::deserialization("unknown order side " + quoted(side));
    }
    o.order_type = swap_order_type(kit::str_or_empty(record, "type"));
    OLV_TRY(o.status, swap_order_status(kit::member(record, "state"), from));
    OLV_TRY(o.quantity, kit::optional_quantity_field(record, "volume", ctx));
    OLV_TRY(o.filled_quantity, kit::optional_quantity_field(record, "trade_volume", ctx));
    OLV_TRY(o.price, price_member(record, "price", ctx));
    OLV_TRY(o.average_price, price_member(record, "trade_avg_price", ctx));
    return o;
}

namespace {

// A page of a swap listing from its bytes, as scan_listed reads its rows,
// the cursor "id" (among `names`) of its last row kept.
template <std::size_t N, class Read>
std::optional<SwapOrderPage> scan_swap_page(std::string_view body, const std::array<std::string_view, N>& names,
                                            const kit::KeyTable<N>& keys, Read&& read) {
    SwapOrderPage page;
    json record;
    const bool listed = scan_passing_list(body, [&](kit::Scanner& in) {
        if (!scan_listed(in, names, keys, record, read, page.orders)) return false;
        page.last = swap_id(kit::member(record, "id"), {});
        return true;
    });
    if (!listed) return std::nullopt;
    return page;
}

// The same from the checked document: a "data" of null lists nothing.
template <class Read>
Result<SwapOrderPage> swap_page_from_document(const kit::Document& reply, Read&& read) {
    const kit::ReadContext ctx{&reply};
    SwapOrderPage page;
    const json* data = kit::member(reply.root(), "data");
    if (data != nullptr && data->is_null()) return page;
    OLV_TRY(page.orders, listed_in_document(data, ctx, read));
    if (!data->empty()) page.last = swap_id(kit::member(data->back(), "id"), ctx);
    return page;
}

Result<Order> swap_listed(const Symbol& market, const json& record, const kit::ReadContext& ctx) {
    return parse_swap_order(market, record, ctx, Listing::Open);
}

}  // namespace

std::optional<SwapOrderPage> scan_swap_orders_reply(std::string_view body, const Symbol& market) {
    // The members parse_swap_order reads, and the row's cursor.
    static constexpr std::array<std::string_view, 10> kNames{
        "order_id", "client_order_id", "side",  "type",          "state",
        "volume",   "trade_volume",    "price", "trade_avg_price", "id"};
    static constexpr kit::KeyTable<10> kKeys(kNames);
    return scan_swap_page(body, kNames, kKeys, [&](const json& record, const kit::ReadContext& ctx) {
        return swap_listed(market, record, ctx);
    });
}

Result<SwapOrderPage> swap_orders_from_document(const kit::Document& reply, const Symbol& market) {
    return swap_page_from_document(
        reply, [&](const json& record, const kit::ReadContext& ctx) { return swap_listed(market, record, ctx); });
}

// {"accountId":123,"source":"api","clientOrderId":"olalgo-1","symbol":"btcusdt","orderPrice":"29000",
//  "orderSize":"2","orderSide":"sell","timeInForce":"gtc","orderType":"limit","stopPrice":"29500",
//  "orderOrigTime":1630000000000,"lastActTime":1630000000000,"orderStatus":"created"}
// (and, once triggered, "orderId" of the order it placed)
Result<StopRecord> parse_algo_order(const std::optional<Symbol>& market, const json& record,
                                    const kit::ReadContext& ctx, Listing from) {
    StopRecord r;
    Order& o = r.order;
    o.id = std::string(kit::str_or_empty(record, "clientOrderId"));
    if (!o.id.empty()) o.client_order_id = o.id;
    o.symbol = market ? *market : split_spot_symbol(kit::str_or_empty(record, "symbol"));
    OLV_TRY(o.side, side_from_type(kit::str_or_empty(record, "orderSide")));
    o.order_type = kit::str_or_empty(record, "orderType") == "market" ? OrderType::StopMarket : OrderType::StopLimit;
    // A market buy is sized by "orderValue" in the quote currency: no base size.
    OLV_TRY(o.quantity, kit::optional_quantity_field(record, "orderSize", ctx));
    OLV_TRY(o.price, price_member(record, "orderPrice", ctx));
    OLV_TRY(o.stop_price, price_member(record, "stopPrice", ctx));
    OLV_TRY(const StopState state, algo_state(kit::str_or_empty(record, "orderStatus"), from));
    o.status = state.status;
    if (state.triggered) r.placed_id = id_text(kit::member(record, "orderId"));
    return r;
}

// {"id":"1","algo_id":"1551218163888664577","algo_client_order_id":"1700000000001","contract_code":"BTC-USDT",
//  "type":"trigger","state":"active","side":"sell","position_side":"both","margin_mode":"cross","volume":"3",
//  "price":"28900","price_match":"","trigger_price":"29000","trigger_price_type":"last","reduce_only":true,
//  "actual_volume":"","actual_price":"","relation_order_id":"","created_time":"1749714583106"}
Result<StopRecord> parse_trigger_order(const Symbol& market, const json& record, const kit::ReadContext& ctx,
                                       Listing from) {
    StopRecord r;
    Order& o = r.order;
    o.symbol = market;
    o.id = swap_id(kit::member(record, "algo_id"), ctx);
    if (std::string client = swap_id(kit::member(record, "algo_client_order_id"), ctx); !client.empty())
        o.client_order_id = std::move(client);
    OLV_TRY(o.side, side_from_type(kit::str_or_empty(record, "side")));
    OLV_TRY(o.quantity, kit::optional_quantity_field(record, "volume", ctx));
    OLV_TRY(o.price, price_member(record, "price", ctx));
    // A trigger that places a limit order carries its price; one that places
    // a market order ("price_match") none.
    o.order_type = o.price ? OrderType::StopLimit : OrderType::StopMarket;
    OLV_TRY(o.stop_price, price_member(record, "trigger_price", ctx));
    OLV_TRY(const StopState state, trigger_state(kit::str_or_empty(record, "state"), from));
    o.status = state.status;
    if (state.triggered) r.placed_id = placed_order_id(record, ctx);
    return r;
}

namespace {

// A stop order of an open listing; the order a triggered one placed is not
// listed, so neither reading needs its id.
Result<Order> algo_listed(const std::optional<Symbol>& market, const json& record, const kit::ReadContext& ctx) {
    OLV_TRY(StopRecord r, parse_algo_order(market, record, ctx, Listing::Open));
    return std::move(r.order);
}
Result<Order> trigger_listed(const Symbol& market, const json& record, const kit::ReadContext& ctx) {
    OLV_TRY(StopRecord r, parse_trigger_order(market, record, ctx, Listing::Open));
    return std::move(r.order);
}

}  // namespace

std::optional<AlgoOrderPage> scan_algo_orders_reply(std::string_view body, const std::optional<Symbol>& market) {
    // The members parse_algo_order reads for a listed order.
    static constexpr std::array<std::string_view, 8> kNames{"clientOrderId", "symbol",     "orderSide", "orderType",
                                                            "orderSize",     "orderPrice", "stopPrice", "orderStatus"};
    static constexpr kit::KeyTable<8> kKeys(kNames);
    const auto read = [&](const json& record, const kit::ReadContext& ctx) { return algo_listed(market, record, ctx); };
    AlgoOrderPage page;
    json record, next;
    const bool listed = scan_passing_list(
        body, [&](kit::Scanner& in) { return scan_listed(in, kNames, kKeys, record, read, page.orders); }, &next);
    if (!listed) return std::nullopt;
    page.next = id_text(&next);
    return page;
}

Result<AlgoOrderPage> algo_orders_from_document(const kit::Document& reply, const std::optional<Symbol>& market) {
    AlgoOrderPage page;
    OLV_TRY(page.orders, listed_in_document(kit::member(reply.root(), "data"), kit::ReadContext{&reply},
                                            [&](const json& record, const kit::ReadContext& ctx) {
                                                return algo_listed(market, record, ctx);
                                            }));
    page.next = id_text(kit::member(reply.root(), "nextId"));
    return page;
}

std::optional<SwapOrderPage> scan_swap_triggers_reply(std::string_view body, const Symbol& market) {
    // The members parse_trigger_order reads for a listed order, and the row's cursor.
    static constexpr std::array<std::string_view, 8> kNames{"algo_id", "algo_client_order_id", "side",  "volume",
                                                            "price",   "trigger_price",        "state", "id"};
    static constexpr kit::KeyTable<8> kKeys(kNames);
    return scan_swap_page(body, kNames, kKeys, [&](const json& record, const kit::ReadContext& ctx) {
        return trigger_listed(market, record, ctx);
    });
}

Result<SwapOrderPage> swap_triggers_from_document(const kit::Document& reply, const Symbol& market) {
    return swap_page_from_document(
        reply, [&](const json& record, const kit::ReadContext& ctx) { return trigger_listed(market, record, ctx); });
}

void adopt_placed(Order& stop, const Order& placed) {
    stop.status = placed.status;
    stop.filled_quantity = placed.filled_quantity;
    stop.average_price = placed.average_price;
    if (stop.quantity.is_zero()) stop.quantity = placed.quantity;
}

// {"contract_code":"BTC-USDT","position_side":"both","direction":"sell","margin_mode":"cross",
//  "open_avg_price":"95000","volume":"3","available":"3","lever_rate":5,"profit_unreal":"-1.5",
//  "mark_price":"95050","last_price":"95049.9","margin_currency":"USDT","contract_type":"swap"}
Result<Position> parse_position(const json& row, const kit::ReadContext& ctx) {
    const std::string_view position_side = kit::str_or_empty(row, "position_side");
    const std::string_view direction = kit::str_or_empty(row, "direction");
    Position p;
    if (position_side == "long" || (position_side != "short" && direction == "buy")) {
        p.side = PositionSide::Long;
    } else if (position_side == "short" || direction == "sell") {
        p.side = PositionSide::Short;
    } else {
        return ExchangeError::deserialization("unknown position direction " + quoted(direction));
    }
    p.symbol = split_contract_code(kit::str_or_empty(row, "contract_code"));
    // The size a quantity, never negative; the side is named apart.
    OLV_TRY(p.quantity, kit::optional_quantity_field(row, "volume", ctx));
    // The venue's documented names first; an older form of the row names
    // the entry "cost_open" and the price "last".
    OLV_TRY(p.entry_price, first_figure(row, {"open_avg_price", "cost_open"}, ctx));
    OLV_TRY(p.mark_price, first_figure(row, {"mark_price", "last_price", "last"}, ctx));
    OLV_TRY(p.leverage, kit::optional_decimal_field(row, "lever_rate", ctx));
    OLV_TRY(p.unrealized_pnl, kit::optional_decimal_field(row, "profit_unreal", ctx));
    p.margin_mode = kit::str_or_empty(row, "margin_mode") == "isolated" ? MarginMode::Isolated : MarginMode::Cross;
    return p;
}

// {"state":"normal","equity":"0","initial_margin":"0","available_margin":"10.36","details":[{"currency":"USDT",
//  "equity":"10.36","available":"10.36","withdraw_available":"10.36","isolated_available":"0",...}],
//  "version":16575142}
// A row's "available" is its equity, the margin its positions and orders
// hold inside it ({"equity":"162.52","available":"162.52","initial_margin":
// "4.024","available_margin":"158.50"}): what is free is "available_margin".
// A row without it gives what may be withdrawn, and only a row with neither
// its "available".
Result<std::vector<Balance>> parse_swap_account(const json& account, const kit::ReadContext& ctx) {
    const json* details = kit::member(account, "details");
    if (details == nullptr || !details->is_array()) return ExchangeError::deserialization("missing account data");
    std::vector<Balance> out;
    out.reserve(details->size());
    for (const json& row : *details) {
        const json* currency = kit::member(row, "currency");
        if (currency == nullptr || !currency->is_string())
            return ExchangeError::deserialization("missing balance currency");
        Balance b;
        b.asset = kit::asset_name(currency->get_ref<const std::string&>());
        OLV_TRY(b.free, first_figure(row, {"available_margin", "withdraw_available", "available"}, ctx));
        OLV_TRY(const Decimal equity, kit::optional_decimal_field(row, "equity", ctx));
        OLV_TRY(b.locked, kit::quantity_difference(equity, b.free, "locked amount of " + b.asset));
        out.push_back(std::move(b));
    }
    return out;
}

}  // namespace olvane::htx
