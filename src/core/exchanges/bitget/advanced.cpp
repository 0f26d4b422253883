// Batch placement and batch cancel: several orders of one market in one
// signed request, each leg answered on its own.
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/bitget/client.hpp"
#include "core/exchanges/bitget/internal.hpp"
#include "core/exchanges/bitget/records.hpp"
#include "core/exchanges/bitget/venue.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/text.hpp"

namespace olvane {

namespace {

using nlohmann::json;

// The per-leg results in leg order; a leg the reply lists as a success is an
// order, one it lists as a failure carries the venue's reason. A success
// without an order id is known by its client id.
std::vector<BatchLeg> batch_results(const std::vector<OrderRequest>& legs, const bitget::BatchResult& reply) {
    std::unordered_map<std::string, std::string> placed, refused;
    for (const bitget::BatchEntry& e : reply.successList)
        placed[e.clientOid] = !e.orderId.empty() ? e.orderId : e.clientOid;
    for (const bitget::BatchEntry& e : reply.failureList) refused[e.clientOid] = e.errorMsg;
    std::vector<BatchLeg> out;
    out.reserve(legs.size());
    for (const OrderRequest& leg : legs) {
        const std::string& id = *leg.client_order_id;
        if (const auto it = placed.find(id); it != placed.end()) {
            out.emplace_back(kit::accepted_order(leg, it->second, leg.client_order_id));
        } else if (const auto failed = refused.find(id); failed != refused.end()) {
            out.emplace_back(ExchangeError::order_rejected("batch", failed->second));
        } else {
            out.emplace_back(ExchangeError::order_rejected("batch", "order rejected in batch"));
        }
    }
    return out;
}

}  // namespace

Result<std::vector<BatchLeg>> BitgetClient::submit_batch(const std::vector<OrderRequest>& legs) {
    if (legs.empty()) return std::vector<BatchLeg>{};
    // The request names one market for every leg: a leg of another market
    // would be placed on the first leg's.
    for (const OrderRequest& leg : legs) {
        if (leg.market != legs.front().market)
            return ExchangeError::invalid_order("a Bitget batch carries one market; its legs name " +
                                                legs.front().market.to_string() + " and " + leg.market.to_string());
    }
    for (const OrderRequest& leg : legs) OLV_CHECK(check_order_path(leg));
    // The batch endpoint takes plain orders only; a stop leg is placed on
    // the plan endpoint by itself, once the plain legs are in.
    std::vector<OrderRequest> plain;
    std::vector<std::string> forces;
    for (const OrderRequest& leg : legs) {
        if (is_stop(leg.type)) continue;
        OLV_TRY(std::string force, force_text(leg));
        forces.push_back(std::move(force));
        plain.push_back(leg);
    }
    OLV_CHECK(ensure_routed());
    // The client base gives every leg a client id: the reply names legs by it.
    for (const OrderRequest& leg : legs)
        if (!leg.client_order_id) return ExchangeError::invalid_order("a batch leg needs a client order id");

    std::vector<BatchLeg> placed;
    if (!plain.empty()) {
        const bool hedge = position_mode == PositionMode::Hedge;
        json list = json::array();
        for (std::size_t i = 0; i < plain.size(); ++i) {
            const OrderRequest& leg = plain[i];
            json o = json::object();
            bitget::add_side_fields(o, leg.side, leg.reduce_only, futures(), hedge);
            o["orderType"] = leg.type == OrderType::Limit ? "limit" : "market";
            o["force"] = forces[i];
            o["size"] = kit::decimal_text(leg.quantity);
            o["clientOid"] = *leg.client_order_id;
            if (leg.stp != SelfTradePrevention::None) o["stpMode"] = bitget::stp_text(leg.stp);
            if (leg.price) o["price"] = kit::decimal_text(*leg.price);
            list.push_back(std::move(o));
        }
        json body = json::object();
        body["symbol"] = bitget::market_id(plain.front().market);
        body["orderList"] = std::move(list);
        if (futures()) {
            body["productType"] = bitget::kProductType;
            body["marginMode"] = margin_mode_text();
            body["marginCoin"] = bitget::kMarginCoin;
        }
        OLV_TRY(std::string text, bitget::request_text(body));
        OLV_TRY(kit::Document reply,
                signed_call(HttpMethod::Post, bitget::kBatchPlace.of(market_kind), {}, std::move(text)));
        OLV_TRY(bitget::BatchResult result, bitget::read_batch_result(data_of(reply), kit::ReadContext{&reply, false}));
        placed = batch_results(plain, result);
    }
    std::vector<BatchLeg> out;
    out.reserve(legs.size());
    std::size_t next = 0;
    for (const OrderRequest& leg : legs) {
        if (is_stop(leg.type)) {
            out.push_back(place(leg));
        } else {
            out.push_back(std::move(placed[next++]));
        }
    }
    return out;
}

Result<std::vector<kit::CancelOutcome>> BitgetClient::submit_cancel_batch(const Symbol& market,
                                                                         const std::vector<std::string>& order_ids) {
    // Ids known as plan orders go to the plan book; the others to the plain
    // batch cancel, and those it does not know of to the plan book after it.
    std::vector<kit::CancelOutcome> out(order_ids.size());
    std::vector<std::size_t> plain, plan;
    for (std::size_t i = 0; i < order_ids.size(); ++i) (stop_ids.contains(order_ids[i]) ? plan : plain).push_back(i);
    std::vector<bool> not_plain(order_ids.size(), false);  // the plain book's "not found" stands in out
    if (!plain.empty()) {
        json list = json::array();
        for (const std::size_t i : plain) list.push_back(json{{bitget::id_key(order_ids[i]), order_ids[i]}});
        json body = json::object();
        body["symbol"] = bitget::market_id(market);
        if (futures()) {
            body["productType"] = bitget::kProductType;
            body["marginCoin"] = bitget::kMarginCoin;
            body["orderIdList"] = std::move(list);
        } else {
            body["orderList"] = std::move(list);
        }
        // A successful envelope still reports each order on its own: an order the
        // venue did not cancel is still working, which the caller must learn.
        const Result<bitget::BatchResult> result = [&]() -> Result<bitget::BatchResult> {
            OLV_TRY(std::string text, bitget::request_text(body));
            OLV_TRY(kit::Document reply,
                    signed_call(HttpMethod::Post, bitget::kBatchCancel.of(market_kind), {}, std::move(text)));
            return bitget::read_batch_result(data_of(reply), kit::ReadContext{&reply, false});
        }();
        if (!result) {
            for (const std::size_t i : plain) out[i] = result.error();
        } else {
            // An entry names its order by order id, client id or both: an id sent
            // as either is found.
            std::unordered_set<std::string> cancelled;
            std::unordered_map<std::string, const bitget::BatchEntry*> failed;
            for (const bitget::BatchEntry& e : result.value().successList)
                for (const std::string* id : {&e.orderId, &e.clientOid})
                    if (!id->empty()) cancelled.insert(*id);
            for (const bitget::BatchEntry& e : result.value().failureList)
                for (const std::string* id : {&e.orderId, &e.clientOid})
                    if (!id->empty()) failed[*id] = &e;
            for (const std::size_t i : plain) {
                const std::string& id = order_ids[i];
                if (cancelled.contains(id)) continue;
                const auto it = failed.find(id);
                if (it == failed.end()) {
                    out[i] = kit::no_cancel_outcome();
                    continue;
                }
                const bitget::BatchEntry& e = *it->second;
                out[i] = kit::not_cancelled(e.errorCode, e.errorMsg);
                const bool unknown = !e.errorCode.empty() &&
                                     kit::venue_error(bitget::kErrors, e.errorCode, e.errorMsg).kind() ==
                                         ExchangeError::Kind::NotFound;
                if (unknown) {
                    not_plain[i] = true;
                    plan.push_back(i);
                }
            }
        }
    }
    if (!plan.empty()) {
        std::vector<std::string> plan_ids;
        plan_ids.reserve(plan.size());
        for (const std::size_t i : plan) plan_ids.push_back(order_ids[i]);
        Result<std::vector<Status>> outcomes = cancel_plans(market, plan_ids);
        for (std::size_t k = 0; k < plan.size(); ++k) {
            const std::size_t i = plan[k];
            Status cancelled = !outcomes                     ? Status(outcomes.error())
                               : k < outcomes.value().size() ? std::move(outcomes.value()[k])
                                                             : Status(kit::no_cancel_outcome());
            // Known to neither book: the plain book's words, as a single cancel gives them.
            if (cancelled || !not_plain[i] || cancelled.error().kind() != ExchangeError::Kind::NotFound)
                out[i] = std::move(cancelled);
        }
    }
    return out;
}

}  // namespace olvane
