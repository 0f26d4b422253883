// Advanced orders: amend, batch placement and batch cancel. (One-cancels-other
// lists do not exist on the venue: the capability row's refusal answers.)
#include <string>
#include <utility>

#include "core/exchanges/bybit/client.hpp"
#include "core/exchanges/bybit/internal.hpp"
#include "core/exchanges/bybit/records.hpp"
#include "core/exchanges/bybit/venue.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/text.hpp"

namespace olvane {

namespace {

using nlohmann::json;

// The venue's verdict on item `i` of a batch ({"code": 0, "msg": "OK"} in
// retExtInfo's list, in request order): none for success or no verdict.
std::optional<ExchangeError> item_error(const json& verdicts, std::size_t i) {
    if (!verdicts.is_array() || i >= verdicts.size()) return std::nullopt;
    const json* code = kit::member(verdicts[i], "code");
    const std::optional<std::int64_t> number = code != nullptr ? kit::as_i64(*code) : std::nullopt;
    if (!number || *number == 0) return std::nullopt;
    return ExchangeError::order_rejected(std::to_string(*number), std::string(kit::str_or_empty(verdicts[i], "msg")));
}

bool listed(const json& list, std::string_view order_id) {
    if (!list.is_array()) return false;
    for (const json& entry : list)
        if (kit::str_or_empty(entry, "orderId") == order_id) return true;
    return false;
}

}  // namespace

Result<Order> BybitClient::submit_amend(const Symbol& market, const std::string& order_id,
                                        const std::optional<Decimal>& new_price,
                                        const std::optional<Decimal>& new_quantity) {
    json body{{"category", category()}, {"symbol", bybit::market_id(market)}, {"orderId", order_id}};
    if (new_price) body["price"] = kit::decimal_text(*new_price);
    if (new_quantity) body["qty"] = kit::decimal_text(*new_quantity);
    OLV_TRY(kit::Document reply, signed_post(bybit::kOrderAmend, body));
    (void)reply;
    return query_order(market, order_id);
}

Result<std::vector<BatchLeg>> BybitClient::submit_batch(const std::vector<OrderRequest>& requests) {
    for (const OrderRequest& r : requests)
        if (is_stop(r.type)) return kit::trigger_refusal(bybit::kCapabilities.display);
    if (category() == "spot") {
        for (const OrderRequest& r : requests)
            if (r.reduce_only) return bybit::spot_reduce_only();
    }
    json orders = json::array();
    for (const OrderRequest& r : requests) {
        OLV_TRY(std::string_view tif, time_in_force(r));
        orders.push_back(order_object(r, tif, false));
    }
    OLV_TRY(kit::Document reply, signed_post(bybit::kBatchCreate, {{"category", category()}, {"request", orders}}));
    const kit::ReadContext ctx{&reply, true};
    OLV_TRY(json entries, bybit::read_batch_list(bybit::result_of(reply), ctx));
    const json& verdicts = bybit::ext_list_of(reply);

    // Each leg stands on its own: one that cannot be read or was refused
    // never hides the orders the venue did place.
    std::vector<BatchLeg> legs;
    legs.reserve(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (std::optional<ExchangeError> refused = item_error(verdicts, i)) {
            legs.push_back(std::move(*refused));
            continue;
        }
        if (i >= entries.size()) {
            legs.push_back(ExchangeError::venue(
                "batch", "the reply carries no result for this order; look it up before placing it again"));
            continue;
        }
        Result<bybit::CreateResult> created = bybit::read_create_result(entries[i], ctx);
        if (!created) {
            legs.push_back(std::move(created).error());
        } else if (created->orderId.empty()) {
            legs.push_back(ExchangeError::order_rejected("batch", "order rejected in batch"));
        } else {
            legs.push_back(bybit::placed_order(requests[i], created.value()));
        }
    }
    return legs;
}

Status BybitClient::cancel_batch(const Symbol& market, const std::vector<std::string>& order_ids) {
    const std::string id = bybit::market_id(market);
    json items = json::array();
    for (const std::string& order_id : order_ids) items.push_back({{"symbol", id}, {"orderId", order_id}});
    OLV_TRY(kit::Document reply, signed_post(bybit::kBatchCancel, {{"category", category()}, {"request", items}}));

    // Each id the venue did not cancel is reported: by its own verdict when
    // the reply carries verdicts, else by its absence from the result list
    // (a reply with neither confirms nothing).
    const json& verdicts = bybit::ext_list_of(reply);
    const json* list = kit::member(bybit::result_of(reply), "list");
    std::string failed;
    for (std::size_t i = 0; i < order_ids.size(); ++i) {
        std::string why;
        if (verdicts.is_array()) {
            if (std::optional<ExchangeError> refused = item_error(verdicts, i)) {
                why = refused->code() + ": " + refused->text();
            } else if (i >= verdicts.size()) {
                why = "no result in the reply";
            }
        } else if (list == nullptr || !listed(*list, order_ids[i])) {
            why = "no result in the reply";
        }
        if (why.empty()) continue;
        if (!failed.empty()) failed += ", ";
        failed += quoted(order_ids[i]) + " (" + why + ")";
    }
    if (!failed.empty()) return ExchangeError::venue("batch", "not cancelled: " + failed);
    return {};
}

}  // namespace olvane
