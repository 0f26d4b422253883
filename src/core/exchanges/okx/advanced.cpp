// Advanced orders: amend, batch place and cancel, one-cancels-other brackets.
#include <string>
#include <utility>

#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/exchanges/okx/client.hpp"
#include "core/exchanges/okx/venue.hpp"
#include "core/text.hpp"

namespace olvane {

namespace {

using nlohmann::json;

}  // namespace

Result<Order> OkxClient::submit_amend(const Symbol& market, const std::string& order_id,
                                      const std::optional<Decimal>& new_price,
                                      const std::optional<Decimal>& new_quantity) {
    json o{{"instId", inst_id(market)}, {"ordId", order_id}};
    if (new_price) o["newPx"] = kit::decimal_text(*new_price);
    if (new_quantity) o["newSz"] = kit::decimal_text(*new_quantity);
    OLV_TRY(json data, order_request(okx::kAmendOrder, o));
    OLV_TRY(std::vector<okx::PlaceResult> results, okx::read_place_results(data));
    if (results.empty()) return ExchangeError::venue("empty", "empty amend response");
    if (results.front().sCode != "0") return okx::order_error(results.front().sCode, results.front().sMsg);
    // The amend reply carries ids only: the order as the venue now has it.
    return query_order(market, order_id);
}

Result<std::vector<BatchLeg>> OkxClient::submit_batch(const std::vector<OrderRequest>& requests) {
    for (const OrderRequest& r : requests)
        if (is_stop(r.type)) return kit::trigger_refusal(okx::kCapabilities.display);
    for (const OrderRequest& r : requests) OLV_CHECK(check_spot_reduce_only(r.reduce_only));
    json array = json::array();
    for (const OrderRequest& r : requests) {
        OLV_TRY(json body, order_body(r));
        array.push_back(std::move(body));
    }
    // Whatever the envelope says of the batch as a whole, each order's own
    // result says whether it was placed.
    OLV_TRY(json data, order_request(okx::kBatchOrders, array));
    OLV_TRY(std::vector<okx::PlaceResult> results, okx::read_place_results(data));
    std::vector<BatchLeg> legs;
    const std::size_t n = std::min(requests.size(), results.size());
    legs.reserve(n);
    for (std::size_t i = 0; i < n; ++i) legs.push_back(accepted_order(requests[i], results[i]));
    return legs;
}

Status OkxClient::cancel_batch(const Symbol& market, const std::vector<std::string>& order_ids) {
    const std::string id = inst_id(market);
    json array = json::array();
    for (const std::string& order_id : order_ids) array.push_back(json{{"instId", id}, {"ordId", order_id}});
    OLV_TRY(json data, order_request(okx::kCancelBatch, array));
    // Every order the venue did not confirm as cancelled is still working (or
    // in an unknown state), which the caller must learn.
    const std::vector<okx::PlaceResult> results = [&] {
        Result<std::vector<okx::PlaceResult>> read = okx::read_place_results(data);
        return read ? std::move(read).value() : std::vector<okx::PlaceResult>();
    }();
    std::string first_code;
    std::string refused;
    std::size_t count = 0;
    for (std::size_t i = 0; i < order_ids.size(); ++i) {
        const okx::PlaceResult* result = i < results.size() ? &results[i] : nullptr;
        if (result != nullptr && result->sCode == "0") continue;
        ++count;
        if (!refused.empty()) refused += "; ";
        refused += "order " + quoted(order_ids[i]);
        if (result == nullptr) {
            refused += ": no result";
            if (first_code.empty()) first_code = "missing";
            continue;
        }
        refused += " (" + quoted(result->sCode) + "): " + quoted(result->sMsg);
        if (first_code.empty()) first_code = result->sCode;
    }
    if (count == 0) return {};
    return ExchangeError::order_rejected(first_code, std::to_string(count) + " of " +
                                                         std::to_string(order_ids.size()) +
                                                         " orders not cancelled: " + refused);
}

Result<std::vector<Order>> OkxClient::submit_oco(const OcoRequest& request) {
    json o = json::object();
    if (request.list_client_order_id) o["algoClOrdId"] = *request.list_client_order_id;
    o["instId"] = inst_id(request.symbol);
    o["ordType"] = "oco";
    // The bracket closes a position: it touches the side opposite its own.
    if (hedge()) o["posSide"] = request.side == Side::Buy ? "short" : "long";
    o["side"] = request.side == Side::Buy ? "buy" : "sell";
    o["slOrdPx"] = request.stop_limit_price ? kit::decimal_text(*request.stop_limit_price) : std::string("-1");
    o["slTriggerPx"] = kit::decimal_text(request.stop_price);
    o["sz"] = kit::decimal_text(request.quantity);
    o["tdMode"] = td_mode;
    o["tpOrdPx"] = kit::decimal_text(request.price);
    o["tpTriggerPx"] = kit::decimal_text(request.price);
    OLV_TRY(json data, order_request(okx::kAlgoOrder, o));
    OLV_TRY(std::vector<okx::AlgoResult> results, okx::read_algo_results(data));
    if (results.empty()) return ExchangeError::venue("empty", "empty algo response");
    const okx::AlgoResult& first = results.front();
    if (first.sCode != "0") return okx::order_error(first.sCode, first.sMsg);
    Order order;
    order.id = first.algoId;
    order.client_order_id = request.list_client_order_id;
    order.symbol = request.symbol;
    order.side = request.side;
    order.order_type = OrderType::StopLimit;
    order.status = OrderStatus::New;
    order.quantity = request.quantity;
    order.price = request.price;
    return std::vector<Order>{std::move(order)};
}

}  // namespace olvane
