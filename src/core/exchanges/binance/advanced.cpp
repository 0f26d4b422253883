// Advanced orders: amend, batch place and cancel, one-cancels-other lists.
#include <limits>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/binance/client.hpp"
#include "core/exchanges/binance/internal.hpp"
#include "core/exchanges/binance/records.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"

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
    const nlohmann::json* code = kit::member(element, "code");
    if (code == nullptr) return std::nullopt;
    const std::optional<std::int64_t> number = kit::as_i64(*code);
    if (!number) return std::nullopt;
    return ExchangeError::order_rejected(std::to_string(*number), std::string(kit::str_or_empty(element, "msg")));
}

BatchLeg batch_item(const nlohmann::json& element) {
    if (auto error = batch_leg_error(element)) return std::move(*error);
    OLV_TRY(RawOrder raw, read_raw_order_value(element));
    return order_from_raw(split_market_id(raw.symbol), raw);
}

Result<std::vector<Order>> oco_reports(const nlohmann::json& reports, const Symbol& market) {
    std::vector<Order> out;
    out.reserve(reports.size());
    for (const auto& element : reports) {
        OLV_TRY(RawOrder raw, read_raw_order_value(element));
        OLV_TRY(Order order, order_from_raw(market, raw));
        out.push_back(std::move(order));
    }
    return out;
}

}  // namespace binance

Result<Order> BinanceClient::amend_order(const Symbol& market, const std::string& order_id,
                                         const std::optional<Decimal>& new_price,
                                         const std::optional<Decimal>& new_quantity) {
    OLV_TRY(Order current, query_order(market, order_id));
    const std::optional<Decimal> price = new_price ? new_price : current.price;

    if (futures()) {
        // The futures modify request takes the order's total quantity.
        const Decimal quantity = new_quantity ? *new_quantity : current.quantity;
        kit::ParamList params{{"symbol", binance::market_id(market)},
                                  {"orderId", order_id},
                                  {"side", std::string(binance::side_text(current.side))},
                                  {"quantity", kit::decimal_text(quantity)}};
        if (price) params.emplace_back("price", kit::decimal_text(*price));
        OLV_TRY(kit::Document reply, signed_call(HttpMethod::Put, binance::kOrder.futures, kit::encode_query(params)));
        return binance::order_reply(reply, market);
    }

    // Spot replaces the order by a new one; the request has no stop price, so a
    // stop order would come back as a plain order that never triggers.
    if (is_stop(current.order_type))
        return kit::unsupported_feature(binance::kCapabilities.display, "an amend of a stop order",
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
    kit::ParamList params{{"symbol", binance::market_id(market)},
                              {"cancelReplaceMode", "STOP_ON_FAILURE"},
                              {"cancelOrderId", order_id},
                              {"side", std::string(binance::side_text(current.side))},
                              {"type", std::string(binance::type_text(current.order_type))},
                              {"quantity", kit::decimal_text(quantity)}};
    if (price) {
        params.emplace_back("price", kit::decimal_text(*price));
        if (is_limit_priced(current.order_type)) params.emplace_back("timeInForce", "GTC");
    }
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Post, binance::kCancelReplace, kit::encode_query(params)));
    const nlohmann::json* result = kit::member(reply.root(), "newOrderResult");
    if (result == nullptr) return ExchangeError::deserialization("missing newOrderResult");
    OLV_TRY(binance::RawOrder raw, binance::read_raw_order_value(*result));
    return binance::order_from_raw(market, raw);
}

Result<std::vector<BatchLeg>> BinanceClient::place_batch(const std::vector<OrderRequest>& requests) {
    std::vector<BatchLeg> legs;
    if (!futures()) {
        legs.reserve(requests.size());
        for (const auto& request : requests) legs.push_back(place_order(request));
        return legs;
    }
    std::string array = "[";
    for (const auto& request : requests) {
        OLV_TRY(std::string object, order_params_json(request, hedge_mode));
        if (array.size() > 1) array += ',';
        array += object;
    }
    array += ']';
    OLV_TRY(kit::Document reply,
            signed_call(HttpMethod::Post, binance::kFuturesBatchOrders, kit::encode_query({{"batchOrders", array}})));
    const nlohmann::json& elements = reply.root();
    if (!elements.is_array()) return kit::invalid_type(elements, "a sequence");
    legs.reserve(elements.size());
    for (const auto& element : elements) legs.push_back(binance::batch_item(element));
    return legs;
}

Status BinanceClient::cancel_batch(const Symbol& market, const std::vector<std::string>& order_ids) {
    if (!futures()) {
        for (const auto& id : order_ids) OLV_CHECK(cancel_order(market, id));
        return {};
    }
    std::string ids;
    try {
        ids = nlohmann::json(order_ids).dump();
    } catch (const nlohmann::json::exception&) {
        return ExchangeError::invalid_order("order ids must be valid UTF-8");
    }
    OLV_TRY(kit::Document reply,
            signed_call(HttpMethod::Delete, binance::kFuturesBatchOrders,
                        kit::encode_query({{"symbol", binance::market_id(market)}, {"orderIdList", ids}})));
    // A 2xx reply still reports each order on its own; a leg the venue refused
    // means that order is still working, which the caller must learn.
    const nlohmann::json& elements = reply.root();
    if (!elements.is_array()) return kit::invalid_type(elements, "a sequence");
    for (const auto& element : elements) {
        if (auto error = binance::batch_leg_error(element)) return std::move(*error);
    }
    return {};
}

Result<std::vector<Order>> BinanceClient::place_oco(const OcoRequest& request) {
    OLV_CHECK(kit::validate_oco(request.quantity, request.price, request.stop_price, request.stop_limit_price));
    if (!caps.oco.offered(market_kind)) return not_offered(caps.oco, "OCO order-list");

    kit::ParamList params{{"symbol", binance::market_id(request.symbol)},
                              {"side", std::string(binance::side_text(request.side))},
                              {"quantity", kit::decimal_text(request.quantity)},
                              {"price", kit::decimal_text(request.price)},
                              {"stopPrice", kit::decimal_text(request.stop_price)}};
    if (request.stop_limit_price) {
        params.emplace_back("stopLimitPrice", kit::decimal_text(*request.stop_limit_price));
        params.emplace_back("stopLimitTimeInForce", "GTC");
    }
    if (request.list_client_order_id) params.emplace_back("listClientOrderId", *request.list_client_order_id);
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Post, binance::kOco, kit::encode_query(params)));
    const nlohmann::json* reports = kit::member(reply.root(), "orderReports");
    if (reports == nullptr || !reports->is_array()) return ExchangeError::deserialization("missing orderReports");
    return binance::oco_reports(*reports, request.symbol);
}

}  // namespace olvane
