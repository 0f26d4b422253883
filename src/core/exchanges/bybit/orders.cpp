// Order entry over REST: placing, cancelling, querying and listing orders,
// and the account's balances.
#include <string>
#include <utility>

#include "core/exchanges/bybit/client.hpp"
#include "core/exchanges/bybit/internal.hpp"
#include "core/exchanges/bybit/records.hpp"
#include "core/exchanges/bybit/venue.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/text.hpp"

namespace olvane {

namespace bybit {

ExchangeError spot_reduce_only() {
    return kit::unsupported_feature(kCapabilities.display, "reduce_only on a spot order",
                                    "spot holds balances, not positions, and has none to reduce");
}

}  // namespace bybit

Result<Order> BybitClient::submit_order(const OrderRequest& request) {
    if (category() == "spot" && request.reduce_only) return bybit::spot_reduce_only();
    OLV_TRY(std::string_view tif, time_in_force(request));
    OLV_TRY(kit::Document reply, signed_post(bybit::kOrderCreate, order_object(request, tif, true)));
    OLV_TRY(bybit::CreateResult created, bybit::read_create_result(bybit::result_of(reply), {&reply, true}));
    return bybit::placed_order(request, created);
}

Status BybitClient::cancel_order(const Symbol& market, const std::string& order_id) {
    OLV_TRY(kit::Document reply, signed_post(bybit::kOrderCancel, {{"category", category()},
                                                                   {"symbol", bybit::market_id(market)},
                                                                   {"orderId", order_id}}));
    (void)reply;
    return {};
}

Result<std::optional<Order>> BybitClient::find_order(std::string_view path, const Symbol& market,
                                                    const std::string& order_id) const {
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, path,
                                             kit::encode_query({{"category", std::string(category())},
                                                                {"symbol", bybit::market_id(market)},
                                                                {"orderId", order_id}})));
    OLV_TRY(bybit::OrderList orders, bybit::read_order_list(bybit::result_of(reply), {&reply, true}));
    if (orders.list.empty()) return std::optional<Order>();
    OLV_TRY(Order order, bybit::order_from_raw(market, orders.list.front()));
    return std::optional<Order>(std::move(order));
}

Result<Order> BybitClient::query_order(const Symbol& market, const std::string& order_id) {
    // The live list holds open orders only; one that has filled or been
    // cancelled is in the history.
    OLV_TRY(std::optional<Order> open, find_order(bybit::kOrderRealtime, market, order_id));
    if (open) return std::move(*open);
    OLV_TRY(std::optional<Order> done, find_order(bybit::kOrderHistory, market, order_id));
    if (done) return std::move(*done);
    return ExchangeError::not_found("order " + quoted(order_id));
}

Result<std::vector<Order>> BybitClient::open_orders(const std::optional<Symbol>& market) {
    kit::ParamList params{{"category", std::string(category())}};
    if (market) {
        params.emplace_back("symbol", bybit::market_id(*market));
    } else if (futures()) {
        // The linear list needs a symbol or a settle coin.
        params.emplace_back("settleCoin", bybit::kSettleCoin);
    }
    params.emplace_back("limit", bybit::kOrderPageLimit);
    std::vector<Order> out;
    OLV_CHECK(signed_pages(bybit::kOrderRealtime, params, [&](const kit::Document& reply) -> Result<std::string> {
        OLV_TRY(bybit::OrderList page, bybit::read_order_list(bybit::result_of(reply), {&reply, true}));
        for (const bybit::RawOrder& raw : page.list) {
            OLV_TRY(Order order, bybit::order_from_raw(market ? *market : bybit::split_market_id(raw.symbol), raw));
            out.push_back(std::move(order));
        }
        return page.list.empty() ? std::string() : std::move(page.nextPageCursor);
    }));
    return out;
}

Result<std::vector<Balance>> BybitClient::balances() {
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, bybit::kWalletBalance,
                                             kit::encode_query({{"accountType", std::string(bybit::kAccountType)}})));
    OLV_TRY(bybit::WalletBalance wallet, bybit::read_wallet_balance(bybit::result_of(reply), {&reply, true}));
    if (wallet.list.empty()) return ExchangeError::not_found("no wallet account");
    return bybit::balances_of(wallet.list.front());
}

}  // namespace olvane
