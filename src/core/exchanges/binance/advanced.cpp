// Advanced orders: amend, batch place and cancel, one-cancels-other lists.
#include <limits>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/binance/client.hpp"
#include "core/exchanges/binance/internal.hpp"
#include "core/exchanges/binance/records.hpp"
#include "core/exchanges/mod.hpp"

namespace olvane {

namespace binance {

namespace {

std::string_view type_text(OrderType type) {
    switch (type) {
        case OrderType::Limit: return "LIMIT";
        case OrderType::StopMarket: return "STOP_LOSS";
        case OrderType::StopLimit: return "STOP_LOSS_LIMIT";
        case OrderType::Market: break;
    }
    return "MARKET";
}

}  // namespace

// A leg the venue refused carries {"code": <integer>, "msg": <text>}.
std::optional<ExchangeError> batch_leg_error(const nlohmann::json& element) {
    if (!element.is_object()) return std::nullopt;
    const auto code = element.find("code");
    if (code == element.end()) return std::nullopt;
    std::string code_text;
    if (code->is_number_unsigned()) {
        if (code->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        code_text = std::to_string(code->get<std::uint64_t>());
    } else if (code->is_number_integer()) {
        code_text = std::to_string(code->get<std::int64_t>());
    } else {
        return std::nullopt;
    }
    const auto msg = element.find("msg");
    std::string message = (msg != element.end() && msg->is_string()) ? msg->get<std::string>() : std::string();
    return ExchangeError::order_rejected(std::move(code_text), std::move(message));
}

BatchLeg binance_batch_item(const nlohmann::json& element) {
    if (auto error = batch_leg_error(element)) return std::move(*error);
    OLV_TRY(RawOrder raw, read_raw_order_value(element));
    return binance_order_from_raw(binance_split_symbol(raw.symbol), raw);
}

Result<std::vector<Order>> binance_oco_reports(const nlohmann::json& reports, const Symbol& market) {
    std::vector<Order> out;
    out.reserve(reports.size());
    for (const auto& element : reports) {
        OLV_TRY(RawOrder raw, read_raw_order_value(element));
        OLV_TRY(Order order, binance_order_from_raw(market, raw));
        out.push_back(std::move(order));
    }
    return out;
}

}  // namespace binance

Result<Order> BinanceClient::binance_amend_order(const Symbol& market, const std::string& order_id,
                                                 const std::optional<Decimal>& new_price,
                                                 const std::optional<Decimal>& new_quantity) const {
    OLV_TRY(Order current, binance_query_order(market, order_id));
    const std::optional<Decimal> price = new_price ? new_price : current.price;

    if (market_kind == MarketKind::UsdMFutures) {
        // The futures modify request takes the order's total quantity.
        const Decimal quantity = new_quantity ? *new_quantity : current.quantity;
        binance::ParamList params{{"symbol", binance::market_id(market)},
                                  {"orderId", order_id},
                                  {"side", std::string(binance::side_text(current.side))},
                                  {"quantity", decimal_text(quantity)}};
        if (price) params.emplace_back("price", decimal_text(*price));
        OLV_TRY(std::string body,
                binance_signed_request(HttpMethod::Put, "/fapi/v1/order", binance::encode_query(params)));
        return binance::binance_order_reply(body, market);
    }

    // Spot replaces the order by a new one; the request has no stop price, so a
    // stop order would come back as a plain order that never triggers.
    if (is_stop(current.order_type))
        return unsupported_feature(binance::kVenue, "an amend of a stop order",
                                   "the cancel-replace request carries no stop price");
    // The new order is a fresh one: without a new quantity it must carry only
    // what is still open, or a partly filled order would be filled beyond what
    // was asked for.
    Decimal quantity;
    if (new_quantity) {
        quantity = *new_quantity;
    } else {
        const auto left = current.quantity.checked_sub(current.filled_quantity);
        if (!left || !left->is_positive())
            return ExchangeError::invalid_order("the order has no open quantity left to amend");
        quantity = *left;
    }
    binance::ParamList params{{"symbol", binance::market_id(market)},
                              {"cancelReplaceMode", "STOP_ON_FAILURE"},
                              {"cancelOrderId", order_id},
                              {"side", std::string(binance::side_text(current.side))},
                              {"type", std::string(binance::type_text(current.order_type))},
                              {"quantity", decimal_text(quantity)}};
    if (price) {
        params.emplace_back("price", decimal_text(*price));
        if (is_limit_priced(current.order_type)) params.emplace_back("timeInForce", "GTC");
    }
    OLV_TRY(std::string body, binance_signed_request(HttpMethod::Post, "/api/v3/order/cancelReplace",
                                                     binance::encode_query(params)));
    OLV_TRY(nlohmann::json reply, binance::binance_parse_json_body(body));
    if (!reply.is_object() || !reply.contains("newOrderResult"))
        return ExchangeError::deserialization("missing newOrderResult");
    OLV_TRY(binance::RawOrder raw, binance::read_raw_order_value(reply["newOrderResult"]));
    return binance::binance_order_from_raw(market, raw);
}

Result<std::string> BinanceClient::binance_batch_order_json(const OrderRequest& request) const {
    return binance_order_params_json(request, hedge_mode);
}

Result<std::vector<BatchLeg>> BinanceClient::binance_place_batch(const std::vector<OrderRequest>& requests) const {
    std::vector<BatchLeg> legs;
    if (market_kind != MarketKind::UsdMFutures) {
        legs.reserve(requests.size());
        for (const auto& request : requests) legs.push_back(binance_place_order(request));
        return legs;
    }
    std::string array = "[";
    for (const auto& request : requests) {
        OLV_TRY(std::string object, binance_batch_order_json(request));
        if (array.size() > 1) array += ',';
        array += object;
    }
    array += ']';
    OLV_TRY(std::string body, binance_signed_request(HttpMethod::Post, "/fapi/v1/batchOrders",
                                                     binance::encode_query({{"batchOrders", array}})));
    OLV_TRY(std::vector<nlohmann::json> elements, binance::binance_parse_batch_reply(body));
    legs.reserve(elements.size());
    for (const auto& element : elements) legs.push_back(binance::binance_batch_item(element));
    return legs;
}

Status BinanceClient::binance_cancel_batch(const Symbol& market, const std::vector<std::string>& order_ids) const {
    if (market_kind != MarketKind::UsdMFutures) {
        for (const auto& id : order_ids) OLV_CHECK(binance_cancel_order(market, id));
        return {};
    }
    std::string ids;
    try {
        ids = nlohmann::json(order_ids).dump();
    } catch (const nlohmann::json::exception&) {
        return ExchangeError::invalid_order("order ids must be valid UTF-8");
    }
    OLV_TRY(std::string body,
            binance_signed_request(HttpMethod::Delete, "/fapi/v1/batchOrders",
                                   binance::encode_query({{"symbol", binance::market_id(market)}, {"orderIdList", ids}})));
    // A 2xx reply still reports each order on its own; a leg the venue refused
    // means that order is still working, which the caller must learn.
    OLV_TRY(std::vector<nlohmann::json> elements, binance::binance_parse_batch_reply(body));
    for (const auto& element : elements) {
        if (auto error = binance::batch_leg_error(element)) return std::move(*error);
    }
    return {};
}

Result<std::vector<Order>> BinanceClient::binance_place_oco(const OcoRequest& request) const {
    if (!request.quantity.is_positive()) return ExchangeError::invalid_order("quantity must be positive");
    if (!request.price.is_positive() || !request.stop_price.is_positive())
        return ExchangeError::invalid_order("OCO prices must be positive");
    if (request.stop_limit_price && !request.stop_limit_price->is_positive())
        return ExchangeError::invalid_order("stop limit price must be positive");
    if (market_kind == MarketKind::UsdMFutures)
        return ExchangeError::unsupported(
            "Binance USD-M futures has no OCO order-list; use separate take-profit / stop orders");

    binance::ParamList params{{"symbol", binance::market_id(request.symbol)},
                              {"side", std::string(binance::side_text(request.side))},
                              {"quantity", decimal_text(request.quantity)},
                              {"price", decimal_text(request.price)},
                              {"stopPrice", decimal_text(request.stop_price)}};
    if (request.stop_limit_price) {
        params.emplace_back("stopLimitPrice", decimal_text(*request.stop_limit_price));
        params.emplace_back("stopLimitTimeInForce", "GTC");
    }
    if (request.list_client_order_id) params.emplace_back("listClientOrderId", *request.list_client_order_id);
    OLV_TRY(std::string body,
            binance_signed_request(HttpMethod::Post, "/api/v3/order/oco", binance::encode_query(params)));
    OLV_TRY(nlohmann::json reply, binance::binance_parse_json_body(body));
    if (!reply.is_object()) return ExchangeError::deserialization("missing orderReports");
    const auto reports = reply.find("orderReports");
    if (reports == reply.end() || !reports->is_array()) return ExchangeError::deserialization("missing orderReports");
    return binance::binance_oco_reports(*reports, request.symbol);
}

}  // namespace olvane
