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
    if (category() == "spot") {
        for (const OrderRequest& r : requests)
            if (r.reduce_only) return bybit::spot_reduce_only();
    }
    // A spot conditional order goes through the single placement, which
    // takes orderFilter=StopOrder: a batch element without it would lose its
    // trigger and execute at once. Linear conditional orders are batch
    // elements like any, with their trigger.
    std::vector<std::size_t> together;
    json orders = json::array();
    for (std::size_t i = 0; i < requests.size(); ++i) {
        OLV_TRY(std::string_view tif, time_in_force(requests[i]));
        if (in_stop_book(requests[i].type)) continue;
        together.push_back(i);
        orders.push_back(order_object(requests[i], tif, false));
    }
    std::vector<std::optional<BatchLeg>> legs(requests.size());
    if (!together.empty()) {
        OLV_TRY(kit::Document reply, signed_post(bybit::kBatchCreate, {{"category", category()}, {"request", orders}}));
        const kit::ReadContext ctx{&reply, true};
        OLV_TRY(json entries, bybit::read_batch_list(bybit::result_of(reply), ctx));
        const json& verdicts = bybit::ext_list_of(reply);
        // Each leg stands on its own: one that cannot be read or was refused
        // never hides the orders the venue did place.
        for (std::size_t k = 0; k < together.size(); ++k) {
            const OrderRequest& request = requests[together[k]];
            std::optional<BatchLeg>& leg = legs[together[k]];
            if (std::optional<ExchangeError> refused = item_error(verdicts, k)) {
                leg = std::move(*refused);
                continue;
            }
            if (k >= entries.size()) {
                leg = ExchangeError::venue(
                    "batch", "the reply carries no result for this order; look it up before placing it again");
                continue;
            }
            Result<bybit::CreateResult> created = bybit::read_create_result(entries[k], ctx);
            if (!created) {
                leg = std::move(created).error();
            } else if (created->orderId.empty()) {
                leg = ExchangeError::order_rejected("batch", "order rejected in batch");
            } else {
                leg = placed(request, created.value());
            }
        }
    }
    std::vector<BatchLeg> out;
    out.reserve(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (legs[i]) {
            out.push_back(std::move(*legs[i]));
        } else {
            out.push_back(submit_order(requests[i]));
        }
    }
    return out;
}

Result<std::vector<kit::CancelOutcome>> BybitClient::submit_cancel_batch(const Symbol& market,
                                                                        const std::vector<std::string>& order_ids) {
    const bool spot = category() == "spot";
    const std::string id = bybit::market_id(market);
    // How each id that does not go in the batch, or that the batch did not
    // know, is cancelled on its own.
    enum class Alone : std::uint8_t { No, Remembered, StopBook };
    std::vector<kit::CancelOutcome> out(order_ids.size());
    std::vector<Alone> alone(order_ids.size(), Alone::No);
    std::vector<std::size_t> together;
    for (std::size_t i = 0; i < order_ids.size(); ++i) {
        if (spot && stop_ids.contains(order_ids[i])) {
            alone[i] = Alone::Remembered;
        } else {
            together.push_back(i);
        }
    }
    if (!together.empty()) {
        json items = json::array();
        for (const std::size_t i : together) items.push_back({{"symbol", id}, {"orderId", order_ids[i]}});
        Result<kit::Document> reply = signed_post(bybit::kBatchCancel, {{"category", category()}, {"request", items}});
        if (!reply) {
            for (const std::size_t i : together) out[i] = reply.error();
        } else {
            // Each id the venue did not cancel is reported: by its own verdict
            // when the reply carries verdicts, else by its absence from the
            // result list (a reply with neither confirms nothing).
            const json& verdicts = bybit::ext_list_of(reply.value());
            const json* list = kit::member(bybit::result_of(reply.value()), "list");
            for (std::size_t k = 0; k < together.size(); ++k) {
                const std::size_t i = together[k];
                if (verdicts.is_array()) {
                    if (std::optional<ExchangeError> refused = item_error(verdicts, k)) {
                        // Not a plain order: it may be a conditional one.
                        if (spot && bybit::not_found_code(refused->code())) alone[i] = Alone::StopBook;
                        out[i] = std::move(*refused);
                    } else if (k >= verdicts.size()) {
                        out[i] = kit::no_cancel_outcome();
                    }
                } else if (list == nullptr || !listed(*list, order_ids[i])) {
                    out[i] = kit::no_cancel_outcome();
                }
            }
        }
    }
    for (std::size_t i = 0; i < order_ids.size(); ++i) {
        if (alone[i] == Alone::No) continue;
        Status cancelled = alone[i] == Alone::Remembered ? submit_cancel(market, order_ids[i])
                                                         : cancel_in(market, order_ids[i], true);
        // Not found in either book: the plain book's answer stands.
        if (cancelled || out[i] || cancelled.error().kind() != ExchangeError::Kind::NotFound)
            out[i] = std::move(cancelled);
    }
    return out;
}

}  // namespace olvane
