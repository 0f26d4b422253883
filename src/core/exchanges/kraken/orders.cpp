// Order entry over REST: placing, cancelling, querying and listing orders,
// and balances, spot and Kraken Futures.
#include <algorithm>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/pages.hpp"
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
using kraken::fail;

std::string_view side_text(Side side) { return side == Side::Buy ? "buy" : "sell"; }

// Kraken Futures' orderType: the order type, post-only and time in force in one word.
Result<std::string> futures_order_type_text(const OrderRequest& r) {
    // Tested ahead of the type, so a fill-or-kill order is refused whatever its kind, market
    // orders included.
    if (r.time_in_force == TimeInForce::Fok) return kraken::refusal(kraken::kFokFeature, kraken::kFuturesFokReason);
    switch (r.type) {
        case OrderType::Market: return std::string("mkt");
        // Both stop kinds are sent as "stp". What tells them apart is the limitPrice that
        // futures_order_params adds when the request has a price.
        case OrderType::StopMarket: return std::string("stp");
        case OrderType::Limit:
        case OrderType::StopLimit:
            if (r.time_in_force == TimeInForce::Ioc && r.post_only)
                return kraken::refusal(kraken::kPostIocFeature, kraken::kPostIocReason);
            if (r.type == OrderType::StopLimit) return std::string("stp");
            if (r.post_only) return std::string("post");
            // Only a plain limit order gets this far: immediate-or-cancel gives "ioc", any other
            // time in force left gives "lmt".
            return std::string(r.time_in_force == TimeInForce::Ioc ? "ioc" : "lmt");
    }
    // Reached when no case above has returned, so that the function has a result on every path.
    return std::string("mkt");
}

// The AddOrder form of one order; prices as held (Kraken checks their
// decimals against the pair's), the volume normalised.
Result<kit::ParamList> spot_order_params(const OrderRequest& r) {
    // The parameters are complete before anything is sent. A refusal from spot_time_in_force
    // therefore leaves this function as an error with no order placed.
    kit::ParamList p{{"pair", kraken::spot_pair(r.market)},
                     {"type", std::string(side_text(r.side))},
                     {"ordertype", std::string(kraken::spot_type_text(r.type))},
                     {"volume", kit::decimal_text(r.quantity)}};
    // The true asks for prices by to_string instead of decimal_text, which the volume above goes
    // through.
    kraken::add_spot_prices(r, "price", "price2", true, p);
    if (r.post_only) p.emplace_back("oflags", "post");
    // An empty optional means the venue's default holds, and the parameter is left out altogether.
    OLV_TRY(const std::optional<std::string> tif, kraken::spot_time_in_force(r));
    if (tif) p.emplace_back("timeinforce", *tif);
    if (r.client_order_id) p.emplace_back("cl_ord_id", *r.client_order_id);
    return p;
}

// Starts with the order type because that step can refuse the order. Unlike the spot form, prices
// here go through decimal_text, and reduceOnly is written out even when false.
Result<kit::ParamList> futures_order_params(const OrderRequest& r) {
    OLV_TRY(std::string type, futures_order_type_text(r));
    kit::ParamList p{{"orderType", std::move(type)},
                     {"symbol", kraken::futures_symbol(r.market)},
                     {"side", std::string(side_text(r.side))},
                     {"size", kit::decimal_text(r.quantity)},
                     {"reduceOnly", r.reduce_only ? "true" : "false"}};
    // A stop order must arrive with stop_price set, as it is dereferenced without a test. The
    // trigger follows the mark price for both stop kinds.
    if (is_stop(r.type)) {
        p.emplace_back("stopPrice", kit::decimal_text(*r.stop_price));
        p.emplace_back("triggerSignal", "mark");
    }
    // Added for any type that has a price. On a "stp" order this is what makes it a stop-limit.
    if (r.price) p.emplace_back("limitPrice", kit::decimal_text(*r.price));
    if (r.client_order_id) p.emplace_back("cliOrdId", *r.client_order_id);
    return p;
}

// The venue documents an id in every reply to a placement; one that comes
// without it was still placed, and is found again by the client order id
// every order carries.
Order placed_order(const OrderRequest& r, std::string id) {
    return kit::accepted_order(r, std::move(id), r.client_order_id);
}

// A futures placement or cancel the venue did not carry out, told by the
// "status" of its sendStatus or cancelStatus.
std::optional<ExchangeError> futures_status_error(const json& status_object, std::string_view done,
                                                  const std::string& order_id) {
    // Nothing returned means there is no refusal to report. A status that is absent or not text
    // also gives nothing, and the caller goes on to the rest of the reply.
    const json* status = member(status_object, "status");
    if (status == nullptr || !status->is_string()) return std::nullopt;
    const std::string& text = status->get_ref<const std::string&>();
    if (text == done) return std::nullopt;
    // A cancel passes the order id and gets a not_found naming it. A placement passes an empty id,
    // so the same word falls through to the status table below.
    if (text == kraken::kFuturesNotFound && !order_id.empty())
        return ExchangeError::not_found("order " + quoted(order_id));
    return kit::venue_error(kraken::kFuturesStatusErrors, kraken::kFuturesErrorCode, text);
}

}  // namespace

namespace kraken {

// Market breaks out to the shared return at the end, which also gives a type outside the cases a
// result.
std::string_view spot_type_text(OrderType type) {
    switch (type) {
        case OrderType::Limit: return "limit";
        case OrderType::StopMarket: return "stop-loss";
        case OrderType::StopLimit: return "stop-loss-limit";
        case OrderType::Market: break;
    }
    return "market";
}

// Writes the prices under names the caller picks. For a stop order with trigger 29000 and limit
// 28900, price is 29000 and price2 is 28900; for a limit order at 28900, price is 28900 and price2
// is absent. A stop order must have its stop_price set.
void add_spot_prices(const OrderRequest& r, const std::string& price, const std::string& price2, bool as_held,
                     kit::ParamList& form) {
    const auto text = [as_held](const Decimal& d) { return as_held ? d.to_string() : kit::decimal_text(d); };
    if (is_stop(r.type)) {
        form.emplace_back(price, text(*r.stop_price));
        if (r.price) form.emplace_back(price2, text(*r.price));
    } else if (r.price) {
        form.emplace_back(price, text(*r.price));
    }
}

// Takes the id as a plain text or as a list, of which the first is used. Absent, null and an empty
// list are a success with an empty id, which submit_order still treats as a placed order; anything
// else that is not text fails with the message in `malformed`.
Result<std::string> first_txid(const json* txid, std::string_view malformed) {
    if (txid == nullptr || txid->is_null() || (txid->is_array() && txid->empty())) return std::string();
    // Pointing at the first element lets the list and the plain form share the text test and the
    // copy below.
    if (txid->is_array()) txid = &txid->front();
    if (!txid->is_string()) return fail(std::string(malformed));
    return txid->get<std::string>();
}

// There are three outcomes: an error for fill-or-kill, "IOC" to send, or an empty optional for a
// time in force that needs no parameter.
Result<std::optional<std::string>> spot_time_in_force(const OrderRequest& r) {
    if (r.time_in_force == TimeInForce::Fok) return refusal(kFokFeature, kSpotFokReason);
    if (r.time_in_force == TimeInForce::Ioc) return std::optional<std::string>("IOC");
    return std::optional<std::string>();
}

}  // namespace kraken

// What the venue cannot honour is refused before a request is built: reduce-only on spot, hedge
// mode on futures, and self-trade prevention on both. After that the order is sent once, and the
// reply is turned into an Order by placed_order.
Result<Order> KrakenClient::submit_order(const OrderRequest& request_in) {
    const OrderRequest& r = request_in;
    if (!futures() && r.reduce_only) return kraken::refusal(kraken::kReduceOnlyFeature, kraken::kReduceOnlyReason);
    if (futures() && position_mode == PositionMode::Hedge) return kraken::hedge_refusal();
    if (r.stp != SelfTradePrevention::None) return kraken::refusal(kraken::kStpFeature, kraken::kStpReason);

    if (futures()) {
        OLV_TRY(kit::ParamList params, futures_order_params(r));
        OLV_TRY(kit::Document reply, request(HttpMethod::Post, kraken::kSendOrder, params, kit::Auth::Signed));
        const json* status = member(reply.root(), "sendStatus");
        // Without sendStatus nothing tells whether the order was taken, so this is an error,
        // unlike a missing order_id further down.
        if (status == nullptr) return fail("missing sendStatus");
        // The refusal has to be looked for before the id is read, because a reply with a refusing
        // status would otherwise pass as a placed order.
        if (auto refused = futures_status_error(*status, kraken::kFuturesPlaced, {})) return std::move(*refused);
        const json* id = member(*status, "order_id");
        // An absent or null id still counts as placed, with an empty id. An id of another type is
        // a malformed reply and fails.
        if (id == nullptr || id->is_null()) return placed_order(r, {});
        if (!id->is_string()) return fail("missing order_id");
        return placed_order(r, id->get<std::string>());
    }
    OLV_TRY(kit::ParamList params, spot_order_params(r));
    OLV_TRY(kit::Document reply, request(HttpMethod::Post, kraken::kAddOrder, params, kit::Auth::Signed));
    // One order was sent, so the first id is the one wanted.
    OLV_TRY(std::string id, kraken::first_txid(member(spot_result(reply), "txid"), "missing txid"));
    return placed_order(r, std::move(id));
}

// The market is not needed, as both venues cancel by id alone. On spot a reply that request()
// hands back without an error is enough; on futures the reply's own status is looked at as well.
Status KrakenClient::submit_cancel(const Symbol&, const std::string& order_id) {
    if (!futures()) {
        OLV_TRY(kit::Document reply, request(HttpMethod::Post, kraken::kCancelOrder, {{"txid", order_id}},
                                             kit::Auth::Signed));
        (void)reply;
        return {};
    }
    OLV_TRY(kit::Document reply,
            request(HttpMethod::Post, kraken::kFuturesCancel, {{"order_id", order_id}}, kit::Auth::Signed));
    const json* status = member(reply.root(), "cancelStatus");
    // A reply without cancelStatus carries no refusal and counts as done.
    if (status != nullptr) {
        if (auto refused = futures_status_error(*status, kraken::kFuturesCancelled, order_id))
            return std::move(*refused);
    }
    return {};
}

// The market is stamped on the order as given and is not compared with the reply. Futures tries
// the status endpoint first and falls back to the history; spot has one query for both.
Result<Order> KrakenClient::fetch_order(const Symbol& market, const std::string& order_id) {
    if (futures()) {
        std::string ids;
        try {
            // The endpoint takes a JSON list written as text inside a form field: the id abc
            // becomes ["abc"]. dump() throws on bytes that are not valid UTF-8, which is turned
            // into an ordinary error here.
            ids = json::array({order_id}).dump();
        } catch (const json::exception&) {
            return ExchangeError::invalid_order("order ids must be valid UTF-8");
        }
        OLV_TRY(kit::Document reply,
                request(HttpMethod::Post, kraken::kFuturesOrderStatus, {{"orderIds", ids}}, kit::Auth::Signed));
        const json* orders = member(reply.root(), "orders");
        // Open orders and those that ended seconds ago; an older one is in the history.
        if (orders == nullptr || !orders->is_array() || orders->empty()) return futures_history_order(market, order_id);
        // One id was asked for, so the first order is the answer.
        return kraken::futures_order(market, order_id, orders->front(), kit::ReadContext{&reply});
    }
    OLV_TRY(kit::Document reply, request(HttpMethod::Post, kraken::kQueryOrders, {{"txid", order_id}},
                                         kit::Auth::Signed));
    // Spot keys its result by order id, so the id asked for is also the member to look up.
    const json* order = member(spot_result(reply), order_id);
    if (order == nullptr) return ExchangeError::not_found("order " + quoted(order_id));
    return kraken::spot_order(market, order_id, *order, kit::ReadContext{&reply});
}

// Walks the order history page by page until an event of the order turns up. `found` and `token`
// live outside the callback because they carry the result and the place in the history from one
// page to the next.
Result<Order> KrakenClient::futures_history_order(const Symbol& market, const std::string& order_id) {
    std::optional<Order> found;
    std::string token;
    OLV_CHECK(kit::follow_pages(
        "the order history", kraken::kOrderHistoryPages, [&](int index) -> Result<kit::More> {
            kit::ParamList params{{"sort", "desc"}};
            // The first page is asked for without a token; each later one carries the token its
            // predecessor gave.
            if (!token.empty()) params.emplace_back("continuation_token", token);
            OLV_TRY(kit::Document reply, request(HttpMethod::Get, kraken::kFuturesOrderHistory, params,
                                                 kit::Auth::Signed));
            const json* elements = member(reply.root(), "elements");
            if (elements == nullptr || !elements->is_array()) return fail("missing order history elements");
            // Newest first: the first event of the order is its last state.
            for (const json& element : *elements) {
                // Empty for an event about another order or of a kind that is not read, and the
                // loop goes on. An event of this order that does not read ends the search with its
                // error.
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

// With a market given, other markets' orders are skipped and the rest carry that very symbol.
// Without one, each order's symbol is split from the venue's own name. One listed order that does
// not read fails the call.
Result<std::vector<Order>> KrakenClient::open_orders(const std::optional<Symbol>& market) {
    std::vector<Order> out;
    if (futures()) {
        OLV_TRY(kit::Document reply, request(HttpMethod::Get, kraken::kFuturesOpenOrders, {}, kit::Auth::Signed));
        const kit::ReadContext ctx{&reply};
        const json* orders = member(reply.root(), "openOrders");
        if (orders == nullptr || !orders->is_array()) return fail("missing openOrders");
        for (const json& entry : *orders) {
            const std::string_view symbol = kit::str_or_empty(entry, "symbol");
            // str_or_empty does not tell an absent symbol from an empty one, so the member itself
            // is tested before the products are compared.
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
    // Worked out once before the loop; it is used only where a market was given.
    const std::string wanted = market ? kraken::spot_pair(*market) : std::string();
    for (auto it = open->begin(); it != open->end(); ++it) {
        const json* descr = member(it.value(), "descr");
        const json* pair = descr != nullptr ? member(*descr, "pair") : nullptr;
        // Falls back to an empty text so that get_ref is not called on a missing or non-text pair.
        const std::string_view pair_text =
            pair != nullptr && pair->is_string() ? std::string_view(pair->get_ref<const std::string&>()) : "";
        if (market && (pair == nullptr || !pair->is_string() || pair_text != wanted)) continue;
        // The key of each member is the order id, which the order's own body is not asked for.
        OLV_TRY(Order o, kraken::spot_order(market ? *market : kraken::split_pair(pair_text), it.key(), it.value(),
                                            ctx));
        out.push_back(std::move(o));
    }
    return out;
}

// Each venue's balances are collected under asset_name's names and merged at the end. One entry
// that does not read fails the whole call, so an asset is not left out unnoticed.
Result<std::vector<Balance>> KrakenClient::balances() {
    std::vector<Balance> out;
    if (futures()) {
        OLV_TRY(kit::Document reply, request(HttpMethod::Get, kraken::kFuturesAccounts, {}, kit::Auth::Signed));
        const json* accounts = member(reply.root(), "accounts");
        // Each step down to accounts.flex.currencies passes a null on, so a level missing anywhere
        // along the path ends in the one error below.
        const json* flex = accounts != nullptr ? member(*accounts, "flex") : nullptr;
        const json* currencies = flex != nullptr ? member(*flex, "currencies") : nullptr;
        if (currencies == nullptr || !currencies->is_object()) return fail("missing flex currencies");
        for (auto it = currencies->begin(); it != currencies->end(); ++it) {
            OLV_TRY(Balance b,
                    kraken::futures_balance(kraken::asset_name(it.key()), it.value(), kit::ReadContext{&reply}));
            out.push_back(std::move(b));
        }
    } else {
        OLV_TRY(kit::Document reply, request(HttpMethod::Post, kraken::kBalanceEx, {}, kit::Auth::Signed));
        const json& result = spot_result(reply);
        // An empty object passes and adds no balances; a result of another type is an error.
        if (!result.is_object()) return fail("missing balances");
        for (auto it = result.begin(); it != result.end(); ++it) {
            OLV_TRY(Balance b,
                    kraken::spot_balance(kraken::asset_name(it.key()), it.value(), kit::ReadContext{&reply}));
            out.push_back(std::move(b));
        }
    }
    // Assets by the names the symbols use (XXBT is BTC): two codes the venue
    // keeps apart for one asset make one balance.
    return kit::merge_by_asset(std::move(out));
}

}  // namespace olvane
