// Advanced orders: amend, batch place and cancel, one-cancels-other lists.
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/binance/client.hpp"
#include "core/exchanges/binance/internal.hpp"
#include "core/exchanges/binance/records.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/number_text.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/text.hpp"

namespace olvane {

namespace binance {

namespace {

// Whether a spot order type takes a timeInForce.
bool takes_time_in_force(std::string_view type) {
    return type == "LIMIT" || type == "STOP_LOSS_LIMIT" || type == "TAKE_PROFIT_LIMIT";
}

// A cancel-replace the venue refused in part or in whole:
// {"code":-2021,"msg":"Order cancel-replace partially failed.",
//  "data":{"cancelResult":"SUCCESS","newOrderResult":"FAILURE",
//          "cancelResponse":{..the cancelled order..},
//          "newOrderResponse":{"code":-2010,"msg":".."}}}
// The error says which half happened, with the failed half's code and text
// (the reply's own when the half carries none); none when the reply does
// not report the two halves.
std::optional<ExchangeError> cancel_replace_outcome(const nlohmann::json& reply) {
    const nlohmann::json* data = kit::member(reply, "data");
    if (data == nullptr) return std::nullopt;
    const std::string_view cancel = kit::str_or_empty(*data, "cancelResult");
    const std::string_view placed = kit::str_or_empty(*data, "newOrderResult");
    if (cancel.empty() || placed.empty()) return std::nullopt;
    const bool cancelled = cancel == "SUCCESS";
    const bool replaced = placed == "SUCCESS";
    if (cancelled && replaced) return std::nullopt;

    std::string what;
    if (cancelled) {
        what = "the order was cancelled, but its replacement was not placed";
    } else if (replaced) {
        what = "the replacement order";
        const nlohmann::json* order = kit::member(*data, "newOrderResponse");
        const nlohmann::json* id = order != nullptr ? kit::member(*order, "orderId") : nullptr;
        if (const auto number = id != nullptr ? kit::as_u64(*id) : std::nullopt) what += " " + std::to_string(*number);
        what += " was placed, but the order was not cancelled";
    } else {
        what = "the order was not cancelled and no replacement was placed";
    }
    const nlohmann::json* half = kit::member(*data, cancelled ? "newOrderResponse" : "cancelResponse");
    std::optional<ExchangeError> why = half != nullptr ? batch_leg_error(*half) : std::nullopt;
    if (!why) {
        const nlohmann::json* code = kit::member(reply, "code");
        const std::optional<std::int64_t> number = code != nullptr ? kit::as_i64(*code) : std::nullopt;
        why = ExchangeError::order_rejected(number ? std::to_string(*number) : std::string(),
                                            std::string(kit::str_or_empty(reply, "msg")));
    }
    return ExchangeError::order_rejected(why->code(), "cancel-replace: " + what + ": " + why->message());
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

bool is_not_found_code(std::string_view code) {
    return kit::not_found_error(kNotFoundErrors, code, {}).has_value();
}

BatchLeg batch_item(const nlohmann::json& element) {
    if (auto error = batch_leg_error(element)) return std::move(*error);
    OLV_TRY(RawOrder raw, read_raw_order_value(element));
    return order_from_raw(split_market_id(raw.symbol), raw, /*futures=*/true);
}

Result<std::vector<Order>> oco_reports(const nlohmann::json& reports, const Symbol& market) {
    std::vector<Order> out;
    out.reserve(reports.size());
    for (const auto& element : reports) {
        OLV_TRY(RawOrder raw, read_raw_order_value(element));
        OLV_TRY(Order order, order_from_raw(market, raw, /*futures=*/false));
        out.push_back(std::move(order));
    }
    return out;
}

}  // namespace binance

ExchangeError BinanceClient::algo_amend_refusal() const {
    return kit::unsupported_feature(binance::kCapabilities.display, "an amend of a futures stop order",
                                    "the venue modifies no conditional (algo) order; cancel it and place it again");
}

Result<Order> BinanceClient::submit_amend(const Symbol& market, const std::string& order_id,
                                          const std::optional<Decimal>& new_price,
                                          const std::optional<Decimal>& new_quantity) {
    // The venue modifies no futures algo order: it is cancelled and placed anew.
    if (futures() && algo_ids.contains(order_id)) return algo_amend_refusal();
    Result<kit::Document> looked_up = query_order_reply(market, order_id);
    if (!looked_up && futures() && looked_up.error().kind() == ExchangeError::Kind::NotFound &&
        algo_record(market, order_id))
        return algo_amend_refusal();
    OLV_TRY(kit::Document queried, std::move(looked_up));
    OLV_TRY(binance::RawOrder raw, binance::read_raw_order(queried));
    OLV_TRY(Order current, binance::order_from_raw(market, raw, futures()));
    const std::optional<Decimal> price = new_price ? new_price : current.price;

    if (futures()) {
        // The futures modify request takes the order's total quantity.
        const Decimal quantity = new_quantity ? *new_quantity : current.quantity;
        kit::ParamList params{{"symbol", binance::market_id(market)},
                              {"orderId", order_id},
                              {"side", std::string(binance::kSides.text(current.side))},
                              {"quantity", kit::decimal_text(quantity)}};
        if (price) params.emplace_back("price", kit::decimal_text(*price));
        OLV_TRY(kit::Document reply, signed_call(HttpMethod::Put, binance::kOrder.futures, kit::encode_query(params)));
        return binance::order_reply(reply, market, true);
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
    // The replacement keeps the order's type as the venue holds it (a
    // post-only LIMIT_MAKER stays post-only), its time in force and its client
    // order id (free again once the order is cancelled, which comes first).
    kit::ParamList params{{"symbol", binance::market_id(market)},
                          {"cancelReplaceMode", "STOP_ON_FAILURE"},
                          {"cancelOrderId", order_id},
                          {"side", std::string(binance::kSides.text(current.side))},
                          {"type", raw.type},
                          {"quantity", kit::decimal_text(quantity)}};
    if (price) params.emplace_back("price", kit::decimal_text(*price));
    if (binance::takes_time_in_force(raw.type)) {
        const std::string_view held = kit::str_or_empty(queried.root(), "timeInForce");
        params.emplace_back("timeInForce", held.empty() ? "GTC" : std::string(held));
    }
    // The replacement is an order of its own: without an id to keep it gets one.
    std::string client_id = raw.clientOrderId;
    if (client_id.empty()) {
        OLV_TRY(client_id, next_client_id());
    }
    params.emplace_back("newClientOrderId", std::move(client_id));
    params.emplace_back("newOrderRespType", "RESULT");
    const auto read = [this](const HttpResponse& response) -> Result<kit::Document> {
        if (!kit::is_2xx(response)) {
            // A refusal may have done half the work: the caller must learn which.
            const Result<kit::Document> body = kit::parse_document(response.body, kit::DuplicateKeys::Refuse);
            if (body) {
                if (std::optional<ExchangeError> outcome = binance::cancel_replace_outcome(body.value().root()))
                    return std::move(*outcome);
            }
            return error_of(response);
        }
        return check_reply(response);
    };
    // {"cancelResult":"SUCCESS","newOrderResult":"SUCCESS","cancelResponse":{..},
    //  "newOrderResponse":{..the new order..}}
    OLV_TRY(kit::Document reply, exchange({HttpMethod::Post, std::string(binance::kCancelReplace),
                                           kit::encode_query(params), {}, kit::Auth::Signed},
                                          read));
    const nlohmann::json* placed = kit::member(reply.root(), "newOrderResponse");
    if (placed == nullptr || !placed->is_object()) return ExchangeError::deserialization("missing newOrderResponse");
    OLV_TRY(binance::RawOrder fresh, binance::read_raw_order_value(*placed));
    return binance::order_from_raw(market, fresh, false);
}

Result<std::vector<BatchLeg>> BinanceClient::submit_batch(const std::vector<OrderRequest>& requests) {
    std::vector<BatchLeg> legs;
    if (!futures()) {
        legs.reserve(requests.size());
        for (const auto& request : requests) legs.push_back(submit_order(request));
        return legs;
    }
    // Stop legs go to the algo endpoint one by one (the batch endpoint
    // refuses them); every leg is translated before anything is sent.
    std::string array = "[";
    std::size_t plain = 0;
    for (const auto& request : requests) {
        if (is_algo(request)) {
            OLV_TRY(kit::ParamList checked, algo_params(request));
            (void)checked;
            continue;
        }
        OLV_TRY(std::string object, order_params_json(request, hedge_mode));
        if (array.size() > 1) array += ',';
        array += object;
        ++plain;
    }
    array += ']';
    std::vector<BatchLeg> answered;
    if (plain > 0 || plain == requests.size()) {
        OLV_TRY(kit::Document reply, signed_call(HttpMethod::Post, binance::kFuturesBatchOrders,
                                                 kit::encode_query({{"batchOrders", array}})));
        const nlohmann::json& elements = reply.root();
        if (!elements.is_array()) return kit::invalid_type(elements, "a sequence");
        answered.reserve(elements.size());
        for (const auto& element : elements) answered.push_back(binance::batch_item(element));
    }
    legs.reserve(requests.size());
    std::size_t next = 0;
    for (const auto& request : requests) {
        if (is_algo(request)) {
            legs.push_back(place_algo(request));
        } else if (next < answered.size()) {
            legs.push_back(binance::with_client_id(std::move(answered[next++]), request));
        } else {
            legs.emplace_back(kit::unanswered_leg());
        }
    }
    // Answers beyond the legs sent, which no leg can claim, are kept.
    for (; next < answered.size(); ++next) legs.push_back(std::move(answered[next]));
    return legs;
}

Result<std::vector<kit::CancelOutcome>> BinanceClient::submit_cancel_batch(const Symbol& market,
                                                                          const std::vector<std::string>& order_ids) {
    if (!futures()) return cancel_each(market, order_ids);
    // Algo orders known here are cancelled in the algo book; the others go
    // to the batch endpoint, and a leg it does not know is tried there too.
    std::vector<std::size_t> plain, algo;
    for (std::size_t i = 0; i < order_ids.size(); ++i) (algo_ids.contains(order_ids[i]) ? algo : plain).push_back(i);
    std::vector<kit::CancelOutcome> out(order_ids.size());

    if (!plain.empty()) {
        // The venue takes the ids as JSON numbers; a text that is no order
        // number is refused before anything is sent.
        nlohmann::json numbers = nlohmann::json::array();
        for (const std::size_t i : plain) {
            const Result<std::uint64_t> n = kit::parse_u64_text(order_ids[i]);
            if (!n)
                return ExchangeError::invalid_order("futures batch cancel takes numeric order ids; " +
                                                    quoted(order_ids[i]) + " is not one");
            numbers.push_back(n.value());
        }
        Result<kit::Document> reply =
            signed_call(HttpMethod::Delete, binance::kFuturesBatchOrders,
                        kit::encode_query({{"symbol", binance::market_id(market)}, {"orderIdList", numbers.dump()}}));
        const nlohmann::json* elements = reply ? &reply.value().root() : nullptr;
        if (!reply || !elements->is_array()) {
            const ExchangeError failed = reply ? kit::invalid_type(*elements, "a sequence") : reply.error();
            for (const std::size_t i : plain) out[i] = failed;
        } else {
            // A 2xx reply still reports each order on its own, in request
            // order; a leg the venue refused means that order is still working.
            for (std::size_t k = 0; k < plain.size(); ++k) {
                const std::string& id = order_ids[plain[k]];
                if (k >= elements->size()) {
                    out[plain[k]] = kit::no_cancel_outcome();
                    continue;
                }
                std::optional<ExchangeError> error = binance::batch_leg_error((*elements)[k]);
                if (!error) continue;
                if (binance::is_not_found_code(error->code())) {
                    // Not in the order book: an algo order's id, or no order at all.
                    Status in_algo_book = cancel_algo(market, id);
                    if (in_algo_book) continue;
                    if (in_algo_book.error().kind() != ExchangeError::Kind::NotFound) {
                        out[plain[k]] = std::move(in_algo_book).error();
                        continue;
                    }
                }
                out[plain[k]] = std::move(*error);
            }
        }
    }
    for (const std::size_t i : algo) out[i] = cancel_algo(market, order_ids[i]);
    return out;
}

Result<std::vector<Order>> BinanceClient::submit_oco(const OcoRequest& request) {
    // An order list of two: the take-profit leg rests as LIMIT_MAKER at
    // `price`, the stop leg (STOP_LOSS, or STOP_LOSS_LIMIT at the stop limit
    // price) triggers at `stop_price`. A sell's take-profit lies above the
    // market and its stop below; a buy's the other way round.
    const std::string_view limit_leg = request.side == Side::Sell ? "above" : "below";
    const std::string_view stop_leg = request.side == Side::Sell ? "below" : "above";
    const auto name = [](std::string_view leg, std::string_view field) { return std::string(leg) + std::string(field); };

    // A market this client does not route is refused as such before anything.
    OLV_CHECK(ensure_routed());
    // The list and each of its orders get an id, so that every one can be found.
    std::string list_id = request.list_client_order_id.value_or("");
    if (list_id.empty()) {
        OLV_TRY(list_id, next_client_id());
    }
    OLV_TRY(std::string limit_id, next_client_id());
    OLV_TRY(std::string stop_id, next_client_id());
    kit::ParamList params{{"symbol", binance::market_id(request.symbol)}, {"listClientOrderId", std::move(list_id)}};
    params.emplace_back("side", binance::kSides.text(request.side));
    params.emplace_back("quantity", kit::decimal_text(request.quantity));
    params.emplace_back(name(limit_leg, "Type"), "LIMIT_MAKER");
    params.emplace_back(name(limit_leg, "Price"), kit::decimal_text(request.price));
    params.emplace_back(name(limit_leg, "ClientOrderId"), std::move(limit_id));
    params.emplace_back(name(stop_leg, "Type"), request.stop_limit_price ? "STOP_LOSS_LIMIT" : "STOP_LOSS");
    params.emplace_back(name(stop_leg, "StopPrice"), kit::decimal_text(request.stop_price));
    if (request.stop_limit_price) {
        params.emplace_back(name(stop_leg, "Price"), kit::decimal_text(*request.stop_limit_price));
        params.emplace_back(name(stop_leg, "TimeInForce"), "GTC");
    }
    params.emplace_back(name(stop_leg, "ClientOrderId"), std::move(stop_id));
    // The full order reports, whatever the venue's default for a list.
    params.emplace_back("newOrderRespType", "RESULT");
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Post, binance::kOrderListOco, kit::encode_query(params)));
    const nlohmann::json* reports = kit::member(reply.root(), "orderReports");
    if (reports == nullptr || !reports->is_array()) return ExchangeError::deserialization("missing orderReports");
    return binance::oco_reports(*reports, request.symbol);
}

}  // namespace olvane
