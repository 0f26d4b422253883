#include "core/exchanges/htx/records.hpp"

#include <charconv>
#include <string>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/htx/internal.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/text.hpp"

namespace olvane::htx {

namespace {

using nlohmann::json;

ExchangeError missing_field(std::string_view key) {
    return ExchangeError::deserialization("missing field " + std::string(key));
}

std::optional<Decimal> positive_member(const json& object, std::string_view key, const kit::ReadContext& ctx) {
    return kit::positive_or_none(lenient_decimal(object, key, ctx));
}

// The part of an order type text before its first "-".
std::string_view side_word(std::string_view type) { return type.substr(0, type.find('-')); }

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

Decimal lenient_decimal(const json& object, std::string_view key, const kit::ReadContext& ctx) {
    const json* v = kit::member(object, key);
    if (v == nullptr) return Decimal{};
    const Result<Decimal> read = decimal_value(*v, ctx);
    return read ? read.value() : Decimal{};
}

Decimal first_number(const json& object, std::string_view key, const kit::ReadContext& ctx) {
    const json* v = kit::member(object, key);
    if (v == nullptr || !v->is_array() || v->empty() || !(*v)[0].is_number()) return Decimal{};
    const Result<Decimal> read = decimal_value((*v)[0], ctx);
    return read ? read.value() : Decimal{};
}

Result<double> number_field(const json& object, std::string_view key) {
    const json* v = kit::member(object, key);
    if (v == nullptr) return missing_field(key);
    if (v->is_number()) return v->get<double>();
    if (v->is_string()) {
        const std::string& text = v->get_ref<const std::string&>();
        double out = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
        if (!text.empty() && end == text.data() + text.size() && ec == std::errc()) return out;
    }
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
    // The venue's open time in seconds, unconverted.
    auto candle = Candle::create(
        {.open = open, .high = high, .low = low, .close = close, .volume = volume, .timestamp = *open_time});
    if (!candle) return ExchangeError::deserialization(candle.error().to_string());
    return std::move(candle).value();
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

Result<OrderStatus> spot_order_status(std::string_view state) {
    if (state == "created" || state == "submitted") return OrderStatus::New;
    if (state == "partial-filled") return OrderStatus::PartiallyFilled;
    if (state == "filled") return OrderStatus::Filled;
    // A cancel the venue has taken (it has spelt the state both ways).
    if (state == "canceled" || state == "cancelling" || state == "canceling" || state == "partial-canceled")
        return OrderStatus::Canceled;
    return ExchangeError::deserialization("unknown state " + quoted(state));
}

Result<OrderStatus> swap_order_status(const json* status) {
    const std::optional<std::int64_t> code = status != nullptr ? kit::as_i64(*status) : std::nullopt;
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
    // A status this reader does not know is not taken for a live order.
    return ExchangeError::deserialization("unknown order status " +
                                          (status != nullptr ? status->dump() : std::string("(none)")));
}

Result<Side> side_from_type(std::string_view type) {
    const std::string_view word = side_word(type);
    if (word == "buy") return Side::Buy;
    if (word == "sell") return Side::Sell;
    return ExchangeError::deserialization("unknown order type " + quoted(type));
}

Result<OrderType> order_type_from_text(std::string_view type) {
    if (type.find("market") != std::string_view::npos) return OrderType::Market;
    // "buy-ioc" is the venue's limit order with IOC, which this client sends itself.
    if (type.find("limit") != std::string_view::npos || type.ends_with("-ioc")) return OrderType::Limit;
    return ExchangeError::deserialization("unknown order type " + quoted(type));
}

OrderType swap_order_type(std::string_view t) {
    return t == "limit" || t == "post_only" || t == "ioc" || t == "fok" ? OrderType::Limit : OrderType::Market;
}

Result<Order> parse_spot_order(const Symbol& market, const json& record, const kit::ReadContext& ctx) {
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
    OLV_TRY(o.order_type, order_type_from_text(type));
    OLV_TRY(o.status, spot_order_status(kit::str_or_empty(record, "state")));
    OLV_TRY(o.quantity, field_quantity(record, "amount", ctx));
    o.price = positive_member(record, "price", ctx);
    return o;
}

Result<Order> parse_swap_order(const Symbol& market, const json& record, const kit::ReadContext& ctx) {
    Order o;
    o.symbol = market;
    const json* id_str = kit::member(record, "order_id_str");
    o.id = id_str != nullptr && id_str->is_string() ? id_str->get<std::string>()
                                                    : id_text(kit::member(record, "order_id"));
    // The venue's client order ids are integers.
    if (std::string client = id_text(kit::member(record, "client_order_id")); !client.empty())
        o.client_order_id = std::move(client);
    OLV_TRY(o.side, side_from_type(kit::str_or_empty(record, "direction")));
    o.order_type = swap_order_type(kit::str_or_empty(record, "order_price_type"));
    OLV_TRY(o.status, swap_order_status(kit::member(record, "status")));
    OLV_TRY(o.quantity, kit::optional_quantity_field(record, "volume", ctx));
    OLV_TRY(o.filled_quantity, kit::optional_quantity_field(record, "trade_volume", ctx));
    o.price = positive_member(record, "price", ctx);
    o.average_price = positive_member(record, "trade_avg_price", ctx);
    return o;
}

Result<Position> parse_position(const json& row, const kit::ReadContext& ctx) {
    const std::string_view direction = kit::str_or_empty(row, "direction");
    Position p;
    if (direction == "buy") {
        p.side = PositionSide::Long;
    } else if (direction == "sell") {
        p.side = PositionSide::Short;
    } else {
        return ExchangeError::deserialization("unknown position direction " + quoted(direction));
    }
    p.symbol = split_contract_code(kit::str_or_empty(row, "contract_code"));
    // The side is "direction"; the size a quantity, never negative.
    OLV_TRY(p.quantity, kit::optional_quantity_field(row, "volume", ctx));
    OLV_TRY(p.entry_price, kit::optional_decimal_field(row, "cost_open", ctx));
    OLV_TRY(p.mark_price, kit::optional_decimal_field(row, "last_price", ctx));
    OLV_TRY(p.leverage, kit::optional_decimal_field(row, "lever_rate", ctx));
    OLV_TRY(p.unrealized_pnl, kit::optional_decimal_field(row, "profit_unreal", ctx));
    p.margin_mode = MarginMode::Cross;
    return p;
}

}  // namespace olvane::htx
