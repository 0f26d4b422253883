// The plan book: stop orders rest there as plan (trigger) orders until their
// trigger price is met, with a cancel, a listing and a history of their own.
// The venue has no plan-order detail: a query looks the id up in the
// listing, then in the history.
#include <algorithm>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/bitget/client.hpp"
#include "core/exchanges/bitget/internal.hpp"
#include "core/exchanges/bitget/records.hpp"
#include "core/exchanges/bitget/venue.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/text.hpp"

namespace olvane {

namespace {

using nlohmann::json;

bool names(const bitget::RawPlanOrder& raw, std::string_view id) { return raw.orderId == id || raw.clientOid == id; }

// A failure entry of a plan cancel: its code through the error table (an
// unknown id is NotFound), else refused with the venue's words.
ExchangeError cancel_failure(const bitget::BatchEntry& e) {
    if (!e.errorCode.empty()) return kit::venue_error(bitget::kErrors, e.errorCode, e.errorMsg);
    return ExchangeError::order_rejected("cancel", e.errorMsg.empty() ? "not cancelled" : e.errorMsg);
}

}  // namespace

Result<std::vector<Status>> BitgetClient::cancel_plans(const Symbol& market, const std::vector<std::string>& order_ids) {
    std::vector<Status> out;
    out.reserve(order_ids.size());
    if (!futures()) {
        // The spot plan cancel takes one order; its batch form cancels
        // every plan order of whole markets.
        for (const std::string& id : order_ids) {
            json body = json::object();
            body[bitget::id_key(id)] = id;
            Result<std::string> text = bitget::request_text(body);
            if (!text) {
                out.emplace_back(std::move(text).error());
                continue;
            }
            Result<kit::Document> reply =
                signed_call(HttpMethod::Post, bitget::kCancelPlanOrder.spot, {}, std::move(text).value());
            if (!reply) {
                out.emplace_back(std::move(reply).error());
                continue;
            }
            // {"result":"success"}
            const std::string_view result = kit::str_or_empty(data_of(reply.value()), "result");
            if (!result.empty() && result != "success") {
                out.emplace_back(ExchangeError::order_rejected("cancel", "plan order " + quoted(id) +
                                                                             " not cancelled: " + quoted(result)));
                continue;
            }
            out.emplace_back();
        }
        return out;
    }
    // The futures plan cancel is always given the ids: without them it
    // cancels every plan order of the market.
    json list = json::array();
    for (const std::string& id : order_ids) list.push_back(json{{bitget::id_key(id), id}});
    json body = json::object();
    body["orderIdList"] = std::move(list);
    body["symbol"] = bitget::market_id(market);
    body["productType"] = bitget::kProductType;
    body["marginCoin"] = bitget::kMarginCoin;
    OLV_TRY(std::string text, bitget::request_text(body));
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Post, bitget::kCancelPlanOrder.futures, {}, std::move(text)));
    OLV_TRY(bitget::BatchResult result, bitget::read_batch_result(data_of(reply), kit::ReadContext{&reply, false}));
    for (const std::string& id : order_ids) {
        const auto is_id = [&id](const bitget::BatchEntry& e) { return e.orderId == id || e.clientOid == id; };
        if (std::any_of(result.successList.begin(), result.successList.end(), is_id)) {
            out.emplace_back();
            continue;
        }
        const auto failed = std::find_if(result.failureList.begin(), result.failureList.end(), is_id);
        out.emplace_back(failed != result.failureList.end()
                             ? cancel_failure(*failed)
                             : ExchangeError::order_rejected("cancel", "plan order " + quoted(id) +
                                                                           " not reported as cancelled"));
    }
    return out;
}

Result<Order> BitgetClient::query_plan(const Symbol& market, const std::string& order_id) {
    std::optional<bitget::RawPlanOrder> found;
    if (futures()) {
        // Both the listing and the history take the id.
        const kit::ParamList params{{std::string(bitget::id_key(order_id)), order_id},
                                    {"symbol", bitget::market_id(market)},
                                    {"planType", std::string(bitget::kPlanType)},
                                    {"productType", std::string(bitget::kProductType)}};
        for (const kit::MarketText* book : {&bitget::kOpenPlanOrders, &bitget::kPlanHistory}) {
            OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, book->futures, kit::encode_query(params)));
            OLV_TRY(bitget::Page<bitget::RawPlanOrder> page,
                    bitget::read_mix_plan_page(data_of(reply), kit::ReadContext{&reply, false}));
            for (bitget::RawPlanOrder& raw : page.rows)
                if (names(raw, order_id)) found = std::move(raw);
            if (found) break;
        }
    } else {
        // The spot listings take no id: they are read until it turns up.
        const PageReader look = [&](const json& data, const kit::ReadContext& ctx) -> Result<std::optional<std::string>> {
            OLV_TRY(bitget::Page<bitget::RawPlanOrder> page, bitget::read_spot_plan_page(data, ctx));
            for (bitget::RawPlanOrder& raw : page.rows) {
                if (!names(raw, order_id)) continue;
                found = std::move(raw);
                return std::optional<std::string>();
            }
            return page.next;
        };
        const std::string symbol = bitget::market_id(market);
        OLV_CHECK(follow_listing("the open plan orders", bitget::kOpenPlanOrders.spot, {{"symbol", symbol}}, look));
        if (!found) {
            const std::int64_t now = now_ms();
            OLV_CHECK(follow_listing("the plan order history", bitget::kPlanHistory.spot,
                                     {{"symbol", symbol},
                                      {"startTime", std::to_string(now - bitget::kPlanHistoryWindowMs)},
                                      {"endTime", std::to_string(now)}},
                                     look));
        }
    }
    if (!found) return ExchangeError::not_found("order " + quoted(order_id));
    stop_ids.remember(order_id);
    return bitget::plan_order_from_raw(*found, market);
}

Result<std::vector<Order>> BitgetClient::open_plans(const std::optional<Symbol>& market) {
    kit::ParamList params;
    if (futures()) {
        params.emplace_back("planType", bitget::kPlanType);
        params.emplace_back("productType", bitget::kProductType);
    } else if (!market) {
        return std::vector<Order>{};
    }
    if (market) params.emplace_back("symbol", bitget::market_id(*market));
    std::vector<Order> out;
    OLV_CHECK(follow_listing("the open plan orders", bitget::kOpenPlanOrders.of(market_kind), params,
                             bitget::orders_of_page<bitget::RawPlanOrder>(
                                 futures() ? bitget::read_mix_plan_page : bitget::read_spot_plan_page,
                                 bitget::plan_order_from_raw, market, out)));
    for (const Order& order : out) stop_ids.remember(order.id);
    return out;
}

}  // namespace olvane
