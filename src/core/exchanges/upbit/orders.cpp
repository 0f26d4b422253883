// Order entry: placing, cancelling, querying and listing orders, and balances.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/pages.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/exchanges/upbit/client.hpp"
#include "core/exchanges/upbit/records.hpp"
#include "core/exchanges/upbit/venue.hpp"

namespace olvane {

namespace {

using nlohmann::json;

ExchangeError refuse(std::string_view feature, std::string_view reason) {
    return kit::unsupported_feature(upbit::kCapabilities.display, feature, reason);
}

// What the order API cannot carry, in the order the checks run.
Status refusals(const OrderRequest& r) {
    // The first rule that applies is the one reported: a post-only market buy hears about
    // post_only alone.
    if (r.post_only) return refuse("post_only", "Upbit's order API carries no post-only flag");
    if (r.stp != SelfTradePrevention::None)
        return refuse("a self-trade-prevention policy", "Upbit's order API carries no STP field");
    if (r.reduce_only) return refuse("reduce_only", "Upbit is spot-only and has no positions to reduce");
    // Only FOK is refused here. An IOC market order passes, and submit_order then sends no
    // time_in_force for it, since that field goes with limit orders alone.
    if (r.type == OrderType::Market && r.time_in_force == TimeInForce::Fok)
        return refuse("a FOK time-in-force on a market order", "Upbit accepts time_in_force only on a limit order");
    // The venue's market buy ("price") spends a quote total, not a base quantity.
    if (r.type == OrderType::Market && r.side == Side::Buy)
        return refuse("a market buy of a base quantity",
                      "Upbit's market buy takes the quote amount to spend; send a limit buy with an IOC "
                      "time-in-force at the price you accept instead");
    // Of the market orders only the sell gets this far, its volume being a base quantity as the
    // request's is.
    return {};
}

}  // namespace

Result<Order> UpbitClient::submit_order(const OrderRequest& request) {
    // This must come first: ord_type below knows only limit and market, so a stop order would
    // otherwise go out as a market order.
    if (is_stop(request.type)) return kit::trigger_refusal(upbit::kCapabilities.display);
    // The order of this list matters: signed_request hashes its query text and writes the body's
    // members in the same order.
    kit::ParamList params{{"market", upbit::market_code(request.market)},
                          {"side", std::string(upbit::kSides.text(request.side))},
                          {"ord_type", request.type == OrderType::Limit ? "limit" : "market"},
                          {"volume", kit::decimal_text(request.quantity)}};
    if (request.price) params.emplace_back("price", kit::decimal_text(*request.price));
    // Nothing has been sent yet, so a refused order never reaches the venue.
    OLV_CHECK(refusals(request));
    // A GTC limit order carries no time_in_force at all; an IOC one adds "ioc".
    if (request.type == OrderType::Limit && request.time_in_force != TimeInForce::Gtc)
        params.emplace_back("time_in_force", request.time_in_force == TimeInForce::Ioc ? "ioc" : "fok");
    if (request.client_order_id) params.emplace_back("identifier", *request.client_order_id);
    OLV_TRY(kit::Document reply, signed_request(HttpMethod::Post, std::string(upbit::kOrders), params));
    OLV_TRY(Order placed, upbit::parse_order(request.market, reply.root(), kit::ReadContext{&reply}));
    // The identifier sent finds the order again also where the reply leaves it out.
    if (!placed.client_order_id) placed.client_order_id = request.client_order_id;
    return placed;
}

// The uuid alone names the order, so the market is unused. Success means the request was accepted;
// a caller that needs the order's final state has to fetch it.
Status UpbitClient::submit_cancel(const Symbol&, const std::string& order_id) {
    // The reply (the order as it stands) is not reported.
    OLV_CHECK(signed_request(HttpMethod::Delete, std::string(upbit::kOrder), {{"uuid", order_id}}));
    return {};
}

// The market is not sent. It only labels the result, so the caller must pass the one the order was
// placed on.
Result<Order> UpbitClient::fetch_order(const Symbol& market, const std::string& order_id) {
    OLV_TRY(kit::Document reply, signed_request(HttpMethod::Get, std::string(upbit::kOrder), {{"uuid", order_id}}));
    return upbit::parse_order(market, reply.root(), kit::ReadContext{&reply});
}

Result<std::vector<Order>> UpbitClient::open_orders(const std::optional<Symbol>& market) {
    std::vector<Order> out;
    // Pages are gathered in `out` by reference. An error on a later page fails the whole call and
    // drops the earlier ones, so a partial list is never returned as complete.
    OLV_CHECK(kit::follow_pages("the open orders", kit::kMaxListingPages, [&](int index) -> Result<kit::More> {
        kit::ParamList params{{"state", "wait"}};
        if (market) params.emplace_back("market", upbit::market_code(*market));
        // The index counts from 0 and the venue's pages from 1, so index 0 asks for page 1.
        params.emplace_back("page", std::to_string(index + 1));
        params.emplace_back("limit", std::to_string(upbit::kOpenOrdersPageSize));
        OLV_TRY(std::vector<Order> page,
                call_read({HttpMethod::Get, std::string(upbit::kOpenOrders), kit::encode_query(params), {},
                           kit::Auth::Signed},
                          [&](std::string_view body) { return upbit::scan_orders_reply(body, market); },
                          [&](const kit::Document& reply) { return upbit::orders_from_document(reply, market); }));
        // A full page may have another behind it, a short one is the last. When the orders fill
        // exactly two pages, a third request returns an empty page and ends the listing.
        const bool more = page.size() >= upbit::kOpenOrdersPageSize;
        for (Order& o : page) out.push_back(std::move(o));
        return more ? kit::More::Yes : kit::More::No;
    }));
    return out;
}

Result<std::vector<Balance>> UpbitClient::balances() {
    OLV_TRY(kit::Document reply, signed_request(HttpMethod::Get, std::string(upbit::kAccounts), {}));
    // Iterating over a JSON object would walk its member values as if they were accounts, so
    // anything but an array is turned away first.
    if (!reply.root().is_array()) return ExchangeError::deserialization("missing accounts");
    return upbit::balances_from_json(reply.root(), kit::ReadContext{&reply});
}

}  // namespace olvane
