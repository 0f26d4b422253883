// Order entry over REST: placing, cancelling, querying and listing orders,
// and balances, spot and Kraken Futures.
#include <algorithm>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/exchanges/kraken/client.hpp"
#include "core/exchanges/kraken/internal.hpp"
#include "core/exchanges/kraken/records.hpp"
#include "core/text.hpp"

namespace olvane {

namespace {

using nlohmann::json;
using kit::member;

ExchangeError fail(std::string text) { return ExchangeError::deserialization(std::move(text)); }

std::string_view side_text(Side side) { return side == Side::Buy ? "buy" : "sell"; }

// Kraken Futures' orderType: the order type, post-only and time in force in one word.
Result<std::string> futures_order_type_text(const OrderRequest& r) {
    if (r.time_in_force == TimeInForce::Fok) return kraken::refusal(kraken::kFokFeature, kraken::kFuturesFokReason);
    switch (r.type) {
        case OrderType::Market: return std::string("mkt");
        case OrderType::StopMarket: return std::string("stp");
        case OrderType::Limit:
        case OrderType::StopLimit:
            if (r.time_in_force == TimeInForce::Ioc && r.post_only)
                return kraken::refusal(kraken::kPostIocFeature, kraken::kPostIocReason);
            if (r.type == OrderType::StopLimit) return std::string("stp");
            if (r.post_only) return std::string("post");
            return std::string(r.time_in_force == TimeInForce::Ioc ? "ioc" : "lmt");
    }
    return std::string("mkt");
}

std::string_view spot_type_text(OrderType type) {
    switch (type) {
        case OrderType::Limit: return "limit";
        case OrderType::StopMarket: return "stop-loss";
        case OrderType::StopLimit: return "stop-loss-limit";
        case OrderType::Market: break;
    }
    return "market";
}

// The AddOrder form of one order; prices as held (Kraken checks their
// decimals against the pair's), the volume normalised.
Result<kit::ParamList> spot_order_params(const OrderRequest& r) {
    kit::ParamList p{{"pair", kraken::spot_pair(r.market)},
                     {"type", std::string(side_text(r.side))},
                     {"ordertype", std::string(spot_type_text(r.type))},
                     {"volume", kit::decimal_text(r.quantity)}};
    if (is_stop(r.type)) {
        p.emplace_back("price", r.stop_price->to_string());
        if (r.price) p.emplace_back("price2", r.price->to_string());
    } else if (r.price) {
        p.emplace_back("price", r.price->to_string());
    }
    if (r.post_only) p.emplace_back("oflags", "post");
    if (r.time_in_force == TimeInForce::Fok) return kraken::refusal(kraken::kFokFeature, kraken::kSpotFokReason);
    if (r.time_in_force == TimeInForce::Ioc) p.emplace_back("timeinforce", "IOC");
    if (r.client_order_id) p.emplace_back("cl_ord_id", *r.client_order_id);
    return p;
}

Result<kit::ParamList> futures_order_params(const OrderRequest& r) {
    OLV_TRY(std::string type, futures_order_type_text(r));
    kit::ParamList p{{"orderType", std::move(type)},
                     {"symbol", kraken::futures_symbol(r.market)},
                     {"side", std::string(side_text(r.side))},
                     {"size", kit::decimal_text(r.quantity)},
                     {"reduceOnly", r.reduce_only ? "true" : "false"}};
    if (is_stop(r.type)) {
        p.emplace_back("stopPrice", kit::decimal_text(*r.stop_price));
        p.emplace_back("triggerSignal", "mark");
    }
    if (r.price) p.emplace_back("limitPrice", kit::decimal_text(*r.price));
    if (r.client_order_id) p.emplace_back("cliOrdId", *r.client_order_id);
    return p;
}

Order placed_order(const OrderRequest& r, std::string id) {
    return kit::accepted_order(r, std::move(id), r.client_order_id);
}

// A futures placement or cancel the venue did not carry out, told by the
// "status" of its sendStatus or cancelStatus.
std::optional<ExchangeError> futures_status_error(const json& status_object, std::string_view done,
                                                  const std::string& order_id) {
    const json* status = member(status_object, "status");
    if (status == nullptr || !status->is_string()) return std::nullopt;
    const std::string& text = status->get_ref<const std::string&>();
    if (text == done) return std::nullopt;
    if (text == kraken::kFuturesNotFound && !order_id.empty())
        return ExchangeError::not_found("order " + quoted(order_id));
    return kit::venue_error(kraken::kFuturesStatusErrors, kraken::kFuturesErrorCode, text);
}

void sort_by_asset(std::vector<Balance>& balances) {
    std::stable_sort(balances.begin(), balances.end(),
                     [](const Balance& a, const Balance& b) { return a.asset < b.asset; });
}

}  // namespace

Result<Order> KrakenClient::submit_order(const OrderRequest& request_in) {
    const OrderRequest& r = request_in;
    if (!futures() && r.reduce_only) return kraken::refusal(kraken::kReduceOnlyFeature, kraken::kReduceOnlyReason);
    if (futures() && position_mode == PositionMode::Hedge) return kraken::hedge_refusal();
    if (r.stp != SelfTradePrevention::None) return kraken::refusal(kraken::kStpFeature, kraken::kStpReason);

    if (futures()) {
        OLV_TRY(kit::ParamList params, futures_order_params(r));
        OLV_TRY(kit::Document reply, request(HttpMethod::Post, kraken::kSendOrder, params, kit::Auth::Signed));
        const json* status = member(reply.root(), "sendStatus");
        if (status == nullptr) return fail("missing sendStatus");
        if (auto refused = futures_status_error(*status, kraken::kFuturesPlaced, {})) return std::move(*refused);
        const json* id = member(*status, "order_id");
        if (id == nullptr || !id->is_string()) return fail("missing order_id");
        return placed_order(r, id->get<std::string>());
    }
    OLV_TRY(kit::ParamList params, spot_order_params(r));
    OLV_TRY(kit::Document reply, request(HttpMethod::Post, kraken::kAddOrder, params, kit::Auth::Signed));
    const json* txid = member(spot_result(reply), "txid");
    if (txid == nullptr || !txid->is_array() || txid->empty() || !txid->front().is_string())
        return fail("missing txid");
    return placed_order(r, txid->front().get<std::string>());
}

Status KrakenClient::cancel_order(const Symbol&, const std::string& order_id) {
    if (!futures()) {
        OLV_TRY(kit::Document reply, request(HttpMethod::Post, kraken::kCancelOrder, {{"txid", order_id}},
                                             kit::Auth::Signed));
        (void)reply;
        return {};
    }
    OLV_TRY(kit::Document reply,
            request(HttpMethod::Post, kraken::kFuturesCancel, {{"order_id", order_id}}, kit::Auth::Signed));
    const json* status = member(reply.root(), "cancelStatus");
    if (status != nullptr) {
        if (auto refused = futures_status_error(*status, kraken::kFuturesCancelled, order_id))
            return std::move(*refused);
    }
    return {};
}

Result<Order> KrakenClient::query_order(const Symbol& market, const std::string& order_id) {
    if (futures()) {
        std::string ids;
        try {
            ids = json::array({order_id}).dump();
        } catch (const json::exception&) {
            return ExchangeError::invalid_order("order ids must be valid UTF-8");
        }
        OLV_TRY(kit::Document reply,
                request(HttpMethod::Post, kraken::kFuturesOrderStatus, {{"orderIds", ids}}, kit::Auth::Signed));
        const json* orders = member(reply.root(), "orders");
        if (orders == nullptr || !orders->is_array() || orders->empty())
            return ExchangeError::not_found("order " + quoted(order_id));
        return kraken::futures_order(market, order_id, orders->front(), kit::ReadContext{&reply});
    }
    OLV_TRY(kit::Document reply, request(HttpMethod::Post, kraken::kQueryOrders, {{"txid", order_id}},
                                         kit::Auth::Signed));
    const json* order = member(spot_result(reply), order_id);
    if (order == nullptr) return ExchangeError::not_found("order " + quoted(order_id));
    return kraken::spot_order(market, order_id, *order, kit::ReadContext{&reply});
}

Result<std::vector<Order>> KrakenClient::open_orders(const std::optional<Symbol>& market) {
    std::vector<Order> out;
    if (futures()) {
        OLV_TRY(kit::Document reply, request(HttpMethod::Get, kraken::kFuturesOpenOrders, {}, kit::Auth::Signed));
        const kit::ReadContext ctx{&reply};
        const json* orders = member(reply.root(), "openOrders");
        if (orders == nullptr || !orders->is_array()) return fail("missing openOrders");
        for (const json& entry : *orders) {
            const std::string_view symbol = kit::str_or_empty(entry, "symbol");
            if (market && (member(entry, "symbol") == nullptr || !member(entry, "symbol")->is_string() ||
                           !kraken::same_product(symbol, *market)))
                continue;
            OLV_TRY(Order o, kraken::futures_order(market ? *market : kraken::split_futures_symbol(symbol),
                                                   std::string(kit::str_or_empty(entry, "order_id")), entry, ctx));
            out.push_back(std::move(o));
        }
        return out;
    }
    OLV_TRY(kit::Document reply, request(HttpMethod::Post, kraken::kOpenOrders, {}, kit::Auth::Signed));
    const kit::ReadContext ctx{&reply};
    const json* open = member(spot_result(reply), "open");
    if (open == nullptr || !open->is_object()) return fail("missing open orders");
    const std::string wanted = market ? kraken::spot_pair(*market) : std::string();
    for (auto it = open->begin(); it != open->end(); ++it) {
        const json* descr = member(it.value(), "descr");
        const json* pair = descr != nullptr ? member(*descr, "pair") : nullptr;
        const std::string_view pair_text =
            pair != nullptr && pair->is_string() ? std::string_view(pair->get_ref<const std::string&>()) : "";
        if (market && (pair == nullptr || !pair->is_string() || pair_text != wanted)) continue;
        OLV_TRY(Order o, kraken::spot_order(market ? *market : kraken::split_pair(pair_text), it.key(), it.value(),
                                            ctx));
        out.push_back(std::move(o));
    }
    return out;
}

Result<std::vector<Balance>> KrakenClient::balances() {
    std::vector<Balance> out;
    if (futures()) {
        OLV_TRY(kit::Document reply, request(HttpMethod::Get, kraken::kFuturesAccounts, {}, kit::Auth::Signed));
        const json* accounts = member(reply.root(), "accounts");
        const json* flex = accounts != nullptr ? member(*accounts, "flex") : nullptr;
        const json* currencies = flex != nullptr ? member(*flex, "currencies") : nullptr;
        if (currencies == nullptr || !currencies->is_object()) return fail("missing flex currencies");
        for (auto it = currencies->begin(); it != currencies->end(); ++it) {
            OLV_TRY(Balance b, kraken::futures_balance(it.key(), it.value(), kit::ReadContext{&reply}));
            out.push_back(std::move(b));
        }
    } else {
        OLV_TRY(kit::Document reply, request(HttpMethod::Post, kraken::kBalanceEx, {}, kit::Auth::Signed));
        const json& result = spot_result(reply);
        if (!result.is_object()) return fail("missing balances");
        for (auto it = result.begin(); it != result.end(); ++it) {
            OLV_TRY(Balance b, kraken::spot_balance(it.key(), it.value(), kit::ReadContext{&reply}));
            out.push_back(std::move(b));
        }
    }
    sort_by_asset(out);
    return out;
}

}  // namespace olvane
