#include "core/exchanges/gate/records.hpp"

#include <charconv>
#include <limits>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/number_text.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/text.hpp"

namespace olvane::gate {

namespace {

using json = nlohmann::json;
using kit::Presence;
constexpr Presence kOpt = Presence::Optional;

constexpr auto kError = kit::record<GateError>("GateError", kit::text("label", &GateError::label, kOpt),
                                               kit::text("message", &GateError::message, kOpt));

// The fields every spot order record shares; the stream's rows add two and
// carry no status.
#define GATE_SPOT_ORDER_FIELDS(status_presence)                                                              \
    kit::text("id", &RawOrder::id), kit::text("text", &RawOrder::text, kOpt), kit::text("side", &RawOrder::side), \
        kit::text("type", &RawOrder::type), kit::text("status", &RawOrder::status, status_presence),            \
        kit::text("amount", &RawOrder::amount), kit::text("filled_amount", &RawOrder::filled_amount, kOpt),     \
        kit::text("left", &RawOrder::left, kOpt), kit::text("price", &RawOrder::price, kOpt),                   \
        kit::text("avg_deal_price", &RawOrder::avg_deal_price, kOpt)

constexpr auto kOrder = kit::record<RawOrder>("RawOrder", GATE_SPOT_ORDER_FIELDS(Presence::Required));
constexpr auto kStreamOrder =
    kit::record<RawOrder>("RawOrder", GATE_SPOT_ORDER_FIELDS(kOpt), kit::text("event", &RawOrder::event, kOpt),
                          kit::text("finish_as", &RawOrder::finish_as, kOpt));
#undef GATE_SPOT_ORDER_FIELDS

constexpr auto kFuturesOrder = kit::record<RawFuturesOrder>(
    "RawFuturesOrder", kit::i64("id", &RawFuturesOrder::id), kit::i64("size", &RawFuturesOrder::size),
    kit::i64("left", &RawFuturesOrder::left, kOpt), kit::text("price", &RawFuturesOrder::price, kOpt),
    kit::text("fill_price", &RawFuturesOrder::fill_price, kOpt), kit::text("status", &RawFuturesOrder::status),
    kit::text("finish_as", &RawFuturesOrder::finish_as, kOpt), kit::text("text", &RawFuturesOrder::text, kOpt));

constexpr auto kTicker = kit::record<RawTicker>(
    "RawTicker", kit::text("last", &RawTicker::last), kit::text("highest_bid", &RawTicker::highest_bid),
    kit::text("lowest_ask", &RawTicker::lowest_ask), kit::text("base_volume", &RawTicker::base_volume));

constexpr auto kFuturesTicker =
    kit::record<RawFuturesTicker>("RawFuturesTicker", kit::text("last", &RawFuturesTicker::last),
                                  kit::text("volume_24h_base", &RawFuturesTicker::volume_24h_base, kOpt));

// A spot level is exactly [price text, amount text].
constexpr auto kDepth = kit::record<RawDepth>(
    "RawDepth", kit::u64("id", &RawDepth::id, kOpt), kit::u64("update", &RawDepth::update, kOpt),
    kit::custom("bids", &RawDepth::bids, kit::TextPairs<RawLevel>{}),
    kit::custom("asks", &RawDepth::asks, kit::TextPairs<RawLevel>{}));

constexpr auto kFuturesLevel = kit::record<RawFuturesLevel>(
    "RawFuturesLevel", kit::text("p", &RawFuturesLevel::p), kit::i64("s", &RawFuturesLevel::s));
constexpr auto kFuturesDepth = kit::record<RawFuturesDepth>(
    "RawFuturesDepth", kit::u64("id", &RawFuturesDepth::id, kOpt),
    kit::list("bids", &RawFuturesDepth::bids, kFuturesLevel), kit::list("asks", &RawFuturesDepth::asks, kFuturesLevel));

constexpr auto kFuturesCandle = kit::record<RawFuturesCandle>(
    "RawFuturesCandle", kit::i64("t", &RawFuturesCandle::t), kit::text("o", &RawFuturesCandle::o),
    kit::text("h", &RawFuturesCandle::h), kit::text("l", &RawFuturesCandle::l), kit::text("c", &RawFuturesCandle::c),
    kit::f64("v", &RawFuturesCandle::v, kOpt));

constexpr auto kAccount = kit::record<RawAccount>("RawAccount", kit::text("currency", &RawAccount::currency),
                                                  kit::text("available", &RawAccount::available, kOpt),
                                                  kit::text("locked", &RawAccount::locked, kOpt));

constexpr auto kFuturesAccount = kit::record<RawFuturesAccount>(
    "RawFuturesAccount", kit::text("currency", &RawFuturesAccount::currency, kOpt),
    kit::text("total", &RawFuturesAccount::total, kOpt), kit::text("available", &RawFuturesAccount::available, kOpt));

constexpr auto kPosition = kit::record<RawFuturesPosition>(
    "RawFuturesPosition", kit::text("contract", &RawFuturesPosition::contract),
    kit::i64("size", &RawFuturesPosition::size), kit::text("leverage", &RawFuturesPosition::leverage, kOpt),
    kit::text("cross_leverage_limit", &RawFuturesPosition::cross_leverage_limit, kOpt),
    kit::text("entry_price", &RawFuturesPosition::entry_price, kOpt),
    kit::text("mark_price", &RawFuturesPosition::mark_price, kOpt),
    kit::text("unrealised_pnl", &RawFuturesPosition::unrealised_pnl, kOpt));

kit::ReadContext in(const kit::Document& doc) { return kit::ReadContext{&doc}; }

template <class Spec>
auto list_of(const Spec& spec, const kit::Document& doc) {
    return kit::read_list(spec, doc.root(), in(doc));
}

Result<double> float_field(std::string_view text, std::string_view prefix) {
    Result<double> v = kit::parse_f64_text(text);
    if (!v) return ExchangeError::deserialization(std::string(prefix) + v.error().text());
    return v;
}

Result<Candle> make_candle(const CandleFields& fields) {
    auto candle = Candle::create(fields);
    if (!candle) return ExchangeError::deserialization(candle.error().to_string());
    return std::move(candle).value();
}

// "open" splits by what has been filled; the texts are compared exactly.
Result<OrderStatus> spot_status(std::string_view status, const Decimal& filled) {
    if (status == "open") return filled.is_positive() ? OrderStatus::PartiallyFilled : OrderStatus::New;
    if (status == "closed") return OrderStatus::Filled;
    if (status == "cancelled") return OrderStatus::Canceled;
    return ExchangeError::deserialization("unknown status " + std::string(status));
}

}  // namespace

std::optional<GateError> read_gate_error(std::string_view body) {
    Result<kit::Document> doc = kit::parse_document(body, kit::DuplicateKeys::Refuse);
    if (!doc || !doc.value().root().is_object()) return std::nullopt;
    Result<GateError> error = kError.read(doc.value().root(), in(doc.value()));
    if (!error || error.value().label.empty()) return std::nullopt;
    return std::move(error).value();
}

Result<RawOrder> read_order(const json& value, const kit::ReadContext& ctx) { return kOrder.read(value, ctx); }
Result<RawOrder> read_stream_order(const json& value) { return kStreamOrder.read(value); }
Result<std::vector<RawOrder>> read_orders(const kit::Document& doc) { return list_of(kOrder, doc); }
Result<RawFuturesOrder> read_futures_order(const json& value, const kit::ReadContext& ctx) {
    return kFuturesOrder.read(value, ctx);
}
Result<std::vector<RawFuturesOrder>> read_futures_orders(const kit::Document& doc) {
    return list_of(kFuturesOrder, doc);
}
Result<std::vector<RawTicker>> read_tickers(const kit::Document& doc) { return list_of(kTicker, doc); }
Result<std::vector<RawFuturesTicker>> read_futures_tickers(const kit::Document& doc) {
    return list_of(kFuturesTicker, doc);
}
Result<RawDepth> read_depth(const kit::Document& doc) { return kDepth.read(doc.root(), in(doc)); }
Result<RawFuturesDepth> read_futures_depth(const kit::Document& doc) {
    return kFuturesDepth.read(doc.root(), in(doc));
}
Result<std::vector<RawFuturesCandle>> read_futures_candles(const kit::Document& doc) {
    return list_of(kFuturesCandle, doc);
}
Result<std::vector<RawAccount>> read_accounts(const kit::Document& doc) { return list_of(kAccount, doc); }
Result<RawFuturesAccount> read_futures_account(const kit::Document& doc) {
    return kFuturesAccount.read(doc.root(), in(doc));
}
Result<std::vector<RawFuturesPosition>> read_positions(const kit::Document& doc) { return list_of(kPosition, doc); }

std::optional<Decimal> opt_price(std::string_view text) {
    const Result<Decimal> value = kit::parse_decimal(text);
    if (!value) return std::nullopt;
    return kit::positive_or_none(value.value());
}

Result<Decimal> contracts_of(std::int64_t size, std::string_view what) {
    if (size == std::numeric_limits<std::int64_t>::min())
        return ExchangeError::deserialization(std::string(what) + " " + std::to_string(size) +
                                              " is beyond what a position can hold");
    return Decimal::from_i64(size < 0 ? -size : size);
}

Symbol symbol_from_pair(std::string_view pair) {
    const auto cut = pair.find('_');
    if (cut == std::string_view::npos || cut == 0 || cut + 1 == pair.size()) return Symbol(pair, "");
    return Symbol(pair.substr(0, cut), pair.substr(cut + 1));
}

Result<Order> order_from_raw(const RawOrder& raw, Symbol symbol) {
    // "filled_amount" wins whenever the venue sends it; "left" stands in
    // only in its absence.
    Decimal filled;
    if (raw.filled_amount.empty() && !raw.left.empty()) {
        OLV_TRY(Decimal amount, kit::parse_optional_quantity(raw.amount, "amount"));
        OLV_TRY(Decimal left, kit::parse_optional_quantity(raw.left, "left"));
        OLV_TRY(filled, kit::quantity_difference(amount, left, "filled amount of the order"));
    } else {
        OLV_TRY(filled, kit::parse_optional_quantity(raw.filled_amount, "filled_amount"));
    }
    Order order;
    OLV_TRY(order.status, spot_status(raw.status, filled));
    order.id = raw.id;
    if (!raw.text.empty()) order.client_order_id = raw.text;
    if (raw.side == "buy") {
        order.side = Side::Buy;
    } else if (raw.side == "sell") {
        order.side = Side::Sell;
    } else {
        return ExchangeError::deserialization("unknown side " + raw.side);
    }
    if (raw.type == "limit") {
        order.order_type = OrderType::Limit;
    } else if (raw.type == "market") {
        order.order_type = OrderType::Market;
    } else {
        return ExchangeError::deserialization("unknown order type " + raw.type);
    }
    OLV_TRY(order.quantity, kit::parse_quantity(raw.amount, "amount"));
    order.filled_quantity = filled;
    order.price = opt_price(raw.price);
    order.average_price = opt_price(raw.avg_deal_price);
    order.symbol = std::move(symbol);
    return order;
}

Result<Order> futures_order_from_raw(const RawFuturesOrder& raw, Symbol symbol) {
    OLV_TRY(Decimal quantity, contracts_of(raw.size, "futures order size"));
    OLV_TRY(Decimal left, contracts_of(raw.left, "futures order left size"));
    // More left open than ordered is no fill at all, never a negative one.
    OLV_TRY(Decimal filled, kit::quantity_difference(quantity, left, "filled size of the order"));
    Order order;
    if (raw.status == "open") {
        order.status = filled.is_positive() ? OrderStatus::PartiallyFilled : OrderStatus::New;
    } else if (raw.status == "finished") {
        order.status = raw.finish_as == "filled" ? OrderStatus::Filled : OrderStatus::Canceled;
    } else {
        return ExchangeError::deserialization("unknown status " + raw.status);
    }
    order.id = std::to_string(raw.id);
    if (!raw.text.empty()) order.client_order_id = raw.text;
    order.price = opt_price(raw.price);
    order.average_price = opt_price(raw.fill_price);
    order.order_type = raw.price == "0" || raw.price.empty() ? OrderType::Market : OrderType::Limit;
    order.side = raw.size < 0 ? Side::Sell : Side::Buy;
    order.quantity = quantity;
    order.filled_quantity = filled;
    order.symbol = std::move(symbol);
    return order;
}

Result<Candle> candle_from_row(const json& row) {
    if (row.size() < 7) return ExchangeError::deserialization("kline row too short");
    const auto text = [&row](std::size_t i) { return std::string_view(row[i].get_ref<const std::string&>()); };
    const Result<std::int64_t> time = kit::parse_i64_text(text(0));
    if (!time) return ExchangeError::deserialization("kline ts not an integer: " + time.error().text());
    constexpr std::string_view kPrefix = "kline field not a number: ";
    CandleFields f;
    f.timestamp = time.value();
    OLV_TRY(f.open, float_field(text(5), kPrefix));
    OLV_TRY(f.high, float_field(text(3), kPrefix));
    OLV_TRY(f.low, float_field(text(4), kPrefix));
    OLV_TRY(f.close, float_field(text(2), kPrefix));
    OLV_TRY(f.volume, float_field(text(6), kPrefix));
    return make_candle(f);
}

Result<Candle> futures_candle_from_raw(const RawFuturesCandle& raw) {
    constexpr std::string_view kPrefix = "candle field not a number: ";
    CandleFields f;
    OLV_TRY(f.open, float_field(raw.o, kPrefix));
    OLV_TRY(f.high, float_field(raw.h, kPrefix));
    OLV_TRY(f.low, float_field(raw.l, kPrefix));
    OLV_TRY(f.close, float_field(raw.c, kPrefix));
    f.volume = raw.v;
    f.timestamp = raw.t;
    return make_candle(f);
}

Result<BookLevel> futures_level_from_raw(const RawFuturesLevel& raw) {
    BookLevel level;
    OLV_TRY(level.price, kit::parse_decimal(raw.p));
    // A level's size is a count of contracts, never negative.
    OLV_TRY(Decimal size, contracts_of(raw.s, "futures book size"));
    level.quantity = raw.s < 0 ? -size : size;
    return kit::checked_book_level(level);
}

Result<Position> position_from_raw(const RawFuturesPosition& raw) {
    Position p;
    p.symbol = symbol_from_pair(raw.contract);
    p.side = raw.size > 0 ? PositionSide::Long : PositionSide::Short;
    OLV_TRY(p.quantity, contracts_of(raw.size, "position size"));
    OLV_TRY(p.entry_price, kit::parse_optional_decimal(raw.entry_price, "entry_price"));
    OLV_TRY(p.mark_price, kit::parse_optional_decimal(raw.mark_price, "mark_price"));
    OLV_TRY(p.unrealized_pnl, kit::parse_optional_decimal(raw.unrealised_pnl, "unrealised_pnl"));
    // A leverage of 0 is the venue's cross margin, whose leverage is the limit.
    if (raw.leverage.empty() || raw.leverage == "0") {
        p.margin_mode = MarginMode::Cross;
        OLV_TRY(p.leverage, kit::parse_optional_decimal(raw.cross_leverage_limit, "cross_leverage_limit"));
    } else {
        p.margin_mode = MarginMode::Isolated;
        OLV_TRY(p.leverage, kit::parse_optional_decimal(raw.leverage, "leverage"));
    }
    return p;
}

}  // namespace olvane::gate
