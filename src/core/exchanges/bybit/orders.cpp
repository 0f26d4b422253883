// Order entry over REST: placing, cancelling, querying and listing orders,
// and the account's balances.
#include <string>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/bybit/client.hpp"
#include "core/exchanges/bybit/internal.hpp"
#include "core/exchanges/bybit/records.hpp"
#include "core/exchanges/bybit/venue.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/text.hpp"

namespace olvane {

namespace bybit {

// One error for every order path, so that REST, batch and trade-connection orders are refused in
// the same words.
ExchangeError spot_reduce_only() {
    return kit::unsupported_feature(kCapabilities.display, "reduce_only on a spot order",
                                    "spot holds balances, not positions, and has none to reduce");
}

// Asks the error table with an empty message text, so the code alone decides. Only whether an
// error comes back matters here, not what it says.
bool not_found_code(std::string_view code) {
    return kit::not_found_error(kErrors, code, {}).has_value();
}

}  // namespace bybit

// On a linear client this is false even for stop kinds: their ids are not remembered, and cancels
// and queries go out without an order filter.
bool BybitClient::in_stop_book(OrderType type) const noexcept { return category() == "spot" && is_stop(type); }

// Remembering the id at once lets a later cancel or query of a spot stop order try the conditional
// book first.
Order BybitClient::placed(const OrderRequest& request, const bybit::CreateResult& created) {
    Order order = bybit::placed_order(request, created);
    if (in_stop_book(request.type)) stop_ids.remember(order.id);
    return order;
}

Result<Order> BybitClient::submit_order(const OrderRequest& request) {
    // Refused before anything is sent. The time in force is checked next, also ahead of the
    // request, so a bad combination costs no call.
    if (category() == "spot" && request.reduce_only) return bybit::spot_reduce_only();
    OLV_TRY(std::string_view tif, time_in_force(request));
    OLV_TRY(kit::Document reply, signed_post(bybit::kOrderCreate, order_object(request, tif, true)));
    OLV_TRY(bybit::CreateResult created, bybit::read_create_result(bybit::result_of(reply), {&reply, true}));
    return placed(request, created);
}

// The two books share one endpoint and differ only in orderFilter. An order missing from the
// chosen book comes back as an error, which submit_cancel needs in order to try the other one.
Status BybitClient::cancel_in(const Symbol& market, const std::string& order_id, bool stop) {
    nlohmann::json body{{"category", category()}, {"symbol", bybit::market_id(market)}, {"orderId", order_id}};
    if (stop) body["orderFilter"] = bybit::kStopOrderFilter;
    OLV_TRY(kit::Document reply, signed_post(bybit::kOrderCancel, body));
    (void)reply;
    return {};
}

Status BybitClient::submit_cancel(const Symbol& market, const std::string& order_id) {
    if (category() != "spot") return cancel_in(market, order_id, false);
    // For a remembered id the conditional book is asked first, and the plain book only after a
    // NotFound. If both answer NotFound, the first error is returned; any other failure ends the
    // search at once, so a network error is not mistaken for a missing order.
    return bybit::in_either_book(
        stop_ids, order_id, [&] { return cancel_in(market, order_id, false); },
        [&] { return cancel_in(market, order_id, true); });
}

Result<std::optional<Order>> BybitClient::find_order(std::string_view path, const Symbol& market,
                                                    const std::string& order_id, bool stop) const {
    kit::ParamList params{{"category", std::string(category())},
                          {"symbol", bybit::market_id(market)},
                          {"orderId", order_id}};
    // The same flag chooses the book here and, below, tells order_from_raw to read the order as a
    // stop kind even when its own fields do not show it.
    if (stop) params.emplace_back("orderFilter", bybit::kStopOrderFilter);
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, path, kit::encode_query(params)));
    OLV_TRY(bybit::OrderList orders, bybit::read_order_list(bybit::result_of(reply), {&reply, true}));
    // An empty list is a successful answer without an order, kept apart from an error so that
    // query_in can go on to the history.
    if (orders.list.empty()) return std::optional<Order>();
    OLV_TRY(Order order, bybit::order_from_raw(market, orders.list.front(), stop));
    return std::optional<Order>(std::move(order));
}

Result<Order> BybitClient::query_in(const Symbol& market, const std::string& order_id, bool stop) {
    // The live list holds open orders only; one that has filled or been
    // cancelled is in the history.
    OLV_TRY(std::optional<Order> found, find_order(bybit::kOrderRealtime, market, order_id, stop));
    if (!found) {
        // Asked only when the live list succeeded but was empty; a failed live lookup has already
        // returned its error.
        OLV_TRY(found, find_order(bybit::kOrderHistory, market, order_id, stop));
    }
    // The kind must be NotFound: in_either_book goes on to the other book for that kind alone.
    if (!found) return ExchangeError::not_found("order " + quoted(order_id));
    // Goes by the kind that was read, not by the book asked: a stop order found through the plain
    // query is remembered too.
    if (in_stop_book(found->order_type)) stop_ids.remember(found->id);
    return std::move(*found);
}

Result<Order> BybitClient::fetch_order(const Symbol& market, const std::string& order_id) {
    if (category() != "spot") return query_in(market, order_id, false);
    // On spot this can take up to four requests: the live list and the history of one book, then
    // the same two of the other.
    return bybit::in_either_book(
        stop_ids, order_id, [&] { return query_in(market, order_id, false); },
        [&] { return query_in(market, order_id, true); });
}

Result<std::vector<Order>> BybitClient::open_orders(const std::optional<Symbol>& market) {
    std::vector<Order> out;
    // Where each id stands in `out`: an order the plain listing gave too (the
    // venue's default may list every kind) is listed once, as the
    // conditional listing describes it.
    std::unordered_map<std::string, std::size_t> listed;
    // Lists one book page by page into the shared `out` and `listed`. A failure on a later page
    // fails the whole listing, so a caller never gets a partial one.
    const auto list = [&](bool stop) -> Status {
        kit::ParamList params{{"category", std::string(category())}};
        if (market) {
            params.emplace_back("symbol", bybit::market_id(*market));
        } else if (futures()) {
            // The linear list needs a symbol or a settle coin.
            params.emplace_back("settleCoin", bybit::kSettleCoin);
        }
        if (stop) params.emplace_back("orderFilter", bybit::kStopOrderFilter);
        params.emplace_back("limit", bybit::kOrderPageLimit);
        return signed_order_pages(bybit::kOrderRealtime, params, [&](bybit::OrderList& page) -> Result<std::string> {
            for (const bybit::RawOrder& raw : page.list) {
                OLV_TRY(Order order,
                        bybit::order_from_raw(market ? *market : bybit::split_market_id(raw.symbol), raw, stop));
                if (in_stop_book(order.order_type)) stop_ids.remember(order.id);
                // try_emplace stores the next free position only for a new id. If the plain
                // listing gave A at 0 and B at 1, a conditional B finds position 1 and replaces
                // that entry, while a new C is stored at 2 and appended.
                const auto [at, fresh] = listed.try_emplace(order.id, out.size());
                if (fresh) {
                    out.push_back(std::move(order));
                } else {
                    out[at->second] = std::move(order);
                }
            }
            // An empty page ends the paging even if it carries a cursor, so a cursor that leads
            // nowhere cannot keep the loop going.
            return page.list.empty() ? std::string() : std::move(page.nextPageCursor);
        });
    };
    // The plain listing must run first, since the later one overwrites: a stop order found in both
    // then keeps the conditional reading.
    OLV_CHECK(list(false));
    if (category() == "spot") OLV_CHECK(list(true));
    return out;
}

Result<std::vector<Balance>> BybitClient::balances() {
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, bybit::kWalletBalance,
                                             kit::encode_query({{"accountType", std::string(bybit::kAccountType)}})));
    OLV_TRY(bybit::WalletBalance wallet, bybit::read_wallet_balance(bybit::result_of(reply), {&reply, true}));
    // A reply without an account is an error, not an empty set of balances, which a caller could
    // take for an account holding nothing.
    if (wallet.list.empty()) return ExchangeError::not_found("no wallet account");
    return bybit::balances_of(wallet.list.front());
}

}  // namespace olvane
