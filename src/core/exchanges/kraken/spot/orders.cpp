// Spot order entry over REST: placing, cancelling, querying and listing
// orders, and balances; and the order forms the batch and the order session
// send as well.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/exchanges/kraken/internal.hpp"
#include "core/exchanges/kraken/records.hpp"
#include "core/exchanges/kraken/spot/client.hpp"
#include "core/text.hpp"

namespace olvane {

namespace {

using nlohmann::json;
using kit::member;
using kraken::fail;

// The AddOrder form of one order; prices as held (Kraken checks their
// decimals against the pair's), the volume normalised.
Result<kit::ParamList> spot_order_params(const OrderRequest& r) {
    kit::ParamList p{{"pair", kraken::spot_pair(r.market)},
                     {"type", std::string(kraken::kSides.text(r.side))},
                     {"ordertype", std::string(kraken::spot_type_text(r.type))},
                     {"volume", kit::decimal_text(r.quantity)}};
    kraken::add_spot_prices(r, "price", "price2", true, p);
    if (r.post_only) p.emplace_back("oflags", "post");
    OLV_TRY(const std::optional<std::string> tif, kraken::spot_time_in_force(r));
    if (tif) p.emplace_back("timeinforce", *tif);
    if (r.client_order_id) p.emplace_back("cl_ord_id", *r.client_order_id);
    return p;
}

}  // namespace

namespace kraken {

std::string_view spot_type_text(OrderType type) {
    switch (type) {
        case OrderType::Limit: return "limit";
        case OrderType::StopMarket: return "stop-loss";
        case OrderType::StopLimit: return "stop-loss-limit";
        // Market shares the final return with any value that has no case of its own, so a new
        // order type needs its case here or it would go out as a market order.
        case OrderType::Market: break;
    }
    return "market";
}

// The keys are parameters so that forms with other field names can use the same rule. With the
// names spot_order_params passes, a stop-limit with trigger 90 and limit 89 gives price=90 and
// price2=89, while a plain limit at 89 gives price=89. An order without either price adds nothing.
void add_spot_prices(const OrderRequest& r, const std::string& price, const std::string& price2, bool as_held,
                     kit::ParamList& form) {
    const auto text = [as_held](const Decimal& d) { return as_held ? d.to_string() : kit::decimal_text(d); };
    if (is_stop(r.type)) {
        // A stop order must arrive with stop_price set, since it is dereferenced without a test.
        // The limit price is optional, as a stop-market order has none.
        form.emplace_back(price, text(*r.stop_price));
        if (r.price) form.emplace_back(price2, text(*r.price));
    } else if (r.price) {
        form.emplace_back(price, text(*r.price));
    }
}

// Accepts a bare string or an array, of which the first element counts: "OABC" and ["OABC"] both
// give OABC. Missing, null and [] give an empty string, which callers must tell apart from an id;
// anything else, such as 5, fails with the given text.
Result<std::string> first_txid(const json* txid, std::string_view malformed) {
    if (txid == nullptr || txid->is_null() || (txid->is_array() && txid->empty())) return std::string();
    if (txid->is_array()) txid = &txid->front();
    if (!txid->is_string()) return fail(std::string(malformed));
    return txid->get<std::string>();
}

// An empty optional is not an error: it tells the caller to leave the field out, as
// spot_order_params does. The upper-case text suits the REST form; submit_order_ws writes its own
// lower-case value.
Result<std::optional<std::string>> spot_time_in_force(const OrderRequest& r) {
    if (r.time_in_force == TimeInForce::Fok) return refusal(kFokFeature, kSpotFokReason);
    if (r.time_in_force == TimeInForce::Ioc) return std::optional<std::string>("IOC");
    return std::optional<std::string>();
}

}  // namespace kraken

Result<Order> KrakenSpotClient::submit_order(const OrderRequest& r) {
    // Both are refused before anything is sent, because spot_order_params has no field for them
    // and the order would go out without the protection asked for.
    if (r.reduce_only) return kraken::refusal(kraken::kReduceOnlyFeature, kraken::kReduceOnlyReason);
    if (r.stp != SelfTradePrevention::None) return kraken::refusal(kraken::kStpFeature, kraken::kStpReason);
    OLV_TRY(kit::ParamList params, spot_order_params(r));
    OLV_TRY(kit::Document reply, request(HttpMethod::Post, kraken::kAddOrder, params, kit::Auth::Signed));
    // The venue has accepted the request by now, so an absent txid passes on as an empty id and
    // only a malformed one fails.
    OLV_TRY(std::string id, kraken::first_txid(member(spot_result(reply), "txid"), "missing txid"));
    return kraken::placed_order(r, std::move(id));
}

Status KrakenSpotClient::submit_cancel(const Symbol&, const std::string& order_id) {
    // The reply's content is not read: check_reply has already turned a venue error into a
    // failure, so getting a document back counts as success.
    OLV_TRY(kit::Document reply,
            request(HttpMethod::Post, kraken::kCancelOrder, {{"txid", order_id}}, kit::Auth::Signed));
    (void)reply;
    return {};
}

Result<Order> KrakenSpotClient::fetch_order(const Symbol& market, const std::string& order_id) {
    OLV_TRY(kit::Document reply,
            request(HttpMethod::Post, kraken::kQueryOrders, {{"txid", order_id}}, kit::Auth::Signed));
    // The result is keyed by order id, so the id that was sent is also the lookup key. A reply
    // without that key means NotFound, not an unreadable reply.
    const json* order = member(spot_result(reply), order_id);
    if (order == nullptr) return ExchangeError::not_found("order " + quoted(order_id));
    return kraken::spot_order(market, order_id, *order, kit::ReadContext{&reply});
}

Result<std::vector<Order>> KrakenSpotClient::open_orders(const std::optional<Symbol>& market) {
    // The form is empty and names no market, so the optional filter is handed to both readers
    // instead.
    return call_read(kraken::form_request(HttpMethod::Post, kraken::kOpenOrders, {}, kit::Auth::Signed),
                     [&](std::string_view body) { return kraken::scan_spot_open_orders(body, market); },
                     [&](const kit::Document& reply) { return kraken::spot_open_orders_from_document(reply, market); });
}

Result<std::vector<Balance>> KrakenSpotClient::balances() {
    OLV_TRY(kit::Document reply, request(HttpMethod::Post, kraken::kBalanceEx, {}, kit::Auth::Signed));
    const json& result = spot_result(reply);
    // A null or non-object result fails, while an empty object is a valid answer and gives an
    // empty list.
    if (!result.is_object()) return fail("missing balances");
    std::vector<Balance> out;
    for (auto it = result.begin(); it != result.end(); ++it) {
        // One unreadable balance fails the whole call, so a caller never takes a partial list for
        // the full account.
        OLV_TRY(Balance b, kraken::spot_balance(kraken::asset_name(it.key()), it.value(), kit::ReadContext{&reply}));
        out.push_back(std::move(b));
    }
    // Assets by the names the symbols use (XXBT is BTC): two codes the venue
    // keeps apart for one asset make one balance.
    return kit::merge_by_asset(std::move(out));
}

}  // namespace olvane
