// Kraken Futures order entry over REST: placing, cancelling, querying
// (open and recent orders, then the order history) and listing orders, and
// the flex account's balances.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/pages.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/exchanges/kraken/futures/client.hpp"
#include "core/exchanges/kraken/internal.hpp"
#include "core/exchanges/kraken/records.hpp"
#include "core/text.hpp"

namespace olvane {

namespace {

using nlohmann::json;
using kit::member;
using kraken::fail;

// The orderType: the order type, post-only and time in force in one word.
Result<std::string> order_type_text(const OrderRequest& r) {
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

Result<kit::ParamList> order_params(const OrderRequest& r) {
    OLV_TRY(std::string type, order_type_text(r));
    kit::ParamList p{{"orderType", std::move(type)},
                     {"symbol", kraken::futures_symbol(r.market)},
                     {"side", std::string(kraken::kSides.text(r.side))},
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

// A placement or cancel the venue did not carry out, told by the "status"
// of its sendStatus or cancelStatus.
std::optional<ExchangeError> status_error(const json& status_object, std::string_view done,
                                          const std::string& order_id) {
    const json* status = member(status_object, "status");
    if (status == nullptr || !status->is_string()) return std::nullopt;
    const std::string& text = status->get_ref<const std::string&>();
    if (text == done) return std::nullopt;
    // Read through the error table, so that it keeps the venue's word as its code.
    if (text == kraken::kFuturesNotFound && !order_id.empty())
        return kit::venue_error(kraken::kFuturesErrors, text, "order " + quoted(order_id));
    return kit::venue_error(kraken::kFuturesStatusErrors, kraken::kFuturesErrorCode, text);
}

}  // namespace

Result<Order> KrakenFuturesClient::submit_order(const OrderRequest& r) {
    if (position_mode == PositionMode::Hedge) return kraken::hedge_refusal();
    if (r.stp != SelfTradePrevention::None) return kraken::refusal(kraken::kStpFeature, kraken::kStpReason);
    OLV_TRY(kit::ParamList params, order_params(r));
    OLV_TRY(kit::Document reply, request(HttpMethod::Post, kraken::kSendOrder, params, kit::Auth::Signed));
    const json* status = member(reply.root(), "sendStatus");
    if (status == nullptr) return fail("missing sendStatus");
    if (auto refused = status_error(*status, kraken::kFuturesPlaced, {})) return std::move(*refused);
    const json* id = member(*status, "order_id");
    if (id == nullptr || id->is_null()) return kraken::placed_order(r, {});
    if (!id->is_string()) return fail("missing order_id");
    return kraken::placed_order(r, id->get<std::string>());
}

Status KrakenFuturesClient::submit_cancel(const Symbol&, const std::string& order_id) {
    OLV_TRY(kit::Document reply,
            request(HttpMethod::Post, kraken::kFuturesCancel, {{"order_id", order_id}}, kit::Auth::Signed));
    const json* status = member(reply.root(), "cancelStatus");
    if (status != nullptr) {
        if (auto refused = status_error(*status, kraken::kFuturesCancelled, order_id)) return std::move(*refused);
    }
    return {};
}

Result<std::vector<BatchLeg>> KrakenFuturesClient::submit_batch(const std::vector<OrderRequest>&) {
    // The batch request here is the spot API's; Kraken Futures would need its own.
    return ExchangeError::unsupported(std::string(kraken::kFuturesBatchRefusal));
}

Result<Order> KrakenFuturesClient::fetch_order(const Symbol& market, const std::string& order_id) {
    std::string ids;
    try {
        ids = json::array({order_id}).dump();
    } catch (const json::exception&) {
        return ExchangeError::invalid_order("order ids must be valid UTF-8");
    }
    OLV_TRY(kit::Document reply,
            request(HttpMethod::Post, kraken::kFuturesOrderStatus, {{"orderIds", ids}}, kit::Auth::Signed));
    const json* orders = member(reply.root(), "orders");
    // Open orders and those that ended seconds ago; an older one is in the history.
    if (orders == nullptr || !orders->is_array() || orders->empty()) return history_order(market, order_id);
    return kraken::futures_order(market, order_id, orders->front(), kit::ReadContext{&reply});
}

Result<Order> KrakenFuturesClient::history_order(const Symbol& market, const std::string& order_id) {
    std::optional<Order> found;
    std::string token;
    OLV_CHECK(kit::follow_pages(
        "the order history", kraken::kOrderHistoryPages, [&](int index) -> Result<kit::More> {
            kit::ParamList params{{"sort", "desc"}};
            if (!token.empty()) params.emplace_back("continuation_token", token);
            OLV_TRY(kit::Document reply, request(HttpMethod::Get, kraken::kFuturesOrderHistory, params,
                                                 kit::Auth::Signed));
            const json* elements = member(reply.root(), "elements");
            if (elements == nullptr || !elements->is_array()) return fail("missing order history elements");
            // Newest first: the first event of the order is its last state.
            for (const json& element : *elements) {
                OLV_TRY(found, kraken::futures_history_event(market, order_id, element, kit::ReadContext{&reply}));
                if (found) return kit::More::No;
            }
            token = std::string(kit::str_or_empty(reply.root(), "continuationToken"));
            // An order older than the pages read is as unknown as one never placed.
            const bool last = token.empty() || elements->empty() || index + 1 == kraken::kOrderHistoryPages;
            return last ? kit::More::No : kit::More::Yes;
        }));
    if (found) return std::move(*found);
    return ExchangeError::not_found("order " + quoted(order_id));
}

Result<std::vector<Order>> KrakenFuturesClient::open_orders(const std::optional<Symbol>& market) {
    return call_read(kraken::form_request(HttpMethod::Get, kraken::kFuturesOpenOrders, {}, kit::Auth::Signed),
                     [&](std::string_view body) { return kraken::scan_futures_open_orders(body, market); },
                     [&](const kit::Document& reply) {
                         return kraken::futures_open_orders_from_document(reply, market);
                     });
}

Result<std::vector<Balance>> KrakenFuturesClient::balances() {
    OLV_TRY(kit::Document reply, request(HttpMethod::Get, kraken::kFuturesAccounts, {}, kit::Auth::Signed));
    const json* accounts = member(reply.root(), "accounts");
    const json* flex = accounts != nullptr ? member(*accounts, "flex") : nullptr;
    const json* currencies = flex != nullptr ? member(*flex, "currencies") : nullptr;
    if (currencies == nullptr || !currencies->is_object()) return fail("missing flex currencies");
    std::vector<Balance> out;
    for (auto it = currencies->begin(); it != currencies->end(); ++it) {
        OLV_TRY(Balance b, kraken::futures_balance(kraken::asset_name(it.key()), it.value(), kit::ReadContext{&reply}));
        out.push_back(std::move(b));
    }
    // Assets by the names the symbols use (XBT is BTC): two codes the venue
    // keeps apart for one asset make one balance.
    return kit::merge_by_asset(std::move(out));
}

}  // namespace olvane
