// Order entry: placing (plain and plan orders), querying, cancelling and
// listing orders, and balances.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/bitget/client.hpp"
#include "core/exchanges/bitget/internal.hpp"
#include "core/exchanges/bitget/records.hpp"
#include "core/exchanges/bitget/venue.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/text.hpp"

namespace olvane {

namespace {

using nlohmann::json;

kit::ReadContext in(const kit::Document& reply) { return kit::ReadContext{&reply, false}; }

Result<std::vector<Order>> orders_from_raw(const std::vector<bitget::RawOrder>& raws,
                                           const std::optional<Symbol>& market) {
    std::vector<Order> out;
    out.reserve(raws.size());
    for (const bitget::RawOrder& raw : raws) {
        OLV_TRY(Order order,
                bitget::order_from_raw(raw, market ? *market : bitget::split_market_id(raw.symbol_text())));
        out.push_back(std::move(order));
    }
    return out;
}

}  // namespace

Result<Order> BitgetClient::submit_order(const OrderRequest& r) {
    OLV_CHECK(check_order_path(r));
    const bool plan = is_stop(r.type);
    json body = json::object();
    body["symbol"] = bitget::market_id(r.market);
    bitget::add_side_fields(body, r.side, r.reduce_only, futures(), position_mode == PositionMode::Hedge);
    body["orderType"] = is_limit_priced(r.type) ? "limit" : "market";
    body["size"] = kit::decimal_text(r.quantity);
    if (r.client_order_id) body["clientOid"] = *r.client_order_id;
    if (plan) {
        // Plan orders carry no force and no self-trade mode.
        body["triggerPrice"] = kit::decimal_text(*r.stop_price);
        body["triggerType"] = futures() ? "mark_price" : "fill_price";
        if (r.price) body["executePrice"] = kit::decimal_text(*r.price);
        if (futures()) body["planType"] = "normal_plan";
    } else {
        OLV_TRY(body["force"], force_text(r));
        if (r.price) body["price"] = kit::decimal_text(*r.price);
        if (r.stp != SelfTradePrevention::None) body["stpMode"] = bitget::stp_text(r.stp);
    }
    if (futures()) {
        body["productType"] = bitget::kProductType;
        body["marginMode"] = margin_mode_text();
        body["marginCoin"] = bitget::kMarginCoin;
    }
    OLV_TRY(std::string text, bitget::request_text(body));
    const bitget::Endpoint& path = plan ? bitget::kPlacePlanOrder : bitget::kPlaceOrder;
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Post, path.of(futures()), {}, std::move(text)));
    OLV_TRY(bitget::PlaceResult placed, bitget::read_place_result(data_of(reply), in(reply)));

    // Every order goes out with a client id, which the venue keeps as sent.
    // A reduce-only order may be answered without an order id: its client id
    // then stands for it, and cancel and query send it as "clientOid".
    std::optional<std::string> client_id = r.client_order_id;
    if (!plan && !placed.clientOid.empty()) client_id = std::move(placed.clientOid);
    std::string id = !placed.orderId.empty() ? std::move(placed.orderId) : client_id.value_or(std::string());
    return kit::accepted_order(r, std::move(id), std::move(client_id));
}

Result<Order> BitgetClient::query_order(const Symbol& market, const std::string& order_id) {
    if (futures()) {
        const std::string query = kit::encode_query({{"symbol", bitget::market_id(market)},
                                                     {"productType", std::string(bitget::kProductType)},
                                                     {std::string(bitget::id_key(order_id)), order_id}});
        OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, bitget::kOrderInfo.futures, query));
        OLV_TRY(bitget::RawOrder raw, bitget::read_order(data_of(reply), in(reply)));
        return bitget::order_from_raw(raw, market);
    }
    OLV_TRY(kit::Document reply,
            signed_call(HttpMethod::Get, bitget::kOrderInfo.spot,
                        kit::encode_query({{std::string(bitget::id_key(order_id)), order_id}})));
    OLV_TRY(std::vector<bitget::RawOrder> raws, bitget::read_orders(data_of(reply), in(reply)));
    if (raws.empty()) return ExchangeError::not_found("order " + quoted(order_id));
    return bitget::order_from_raw(raws.front(), market);
}

Status BitgetClient::cancel_order(const Symbol& market, const std::string& order_id) {
    json body = json::object();
    body[bitget::id_key(order_id)] = order_id;
    body["symbol"] = bitget::market_id(market);
    if (futures()) {
        body["marginCoin"] = bitget::kMarginCoin;
        body["productType"] = bitget::kProductType;
    }
    OLV_TRY(std::string text, bitget::request_text(body));
    OLV_CHECK(signed_call(HttpMethod::Post, bitget::kCancelOrder.of(futures()), {}, std::move(text)));
    return {};
}

Result<std::vector<Order>> BitgetClient::open_orders(const std::optional<Symbol>& market) {
    kit::ParamList params;
    if (futures()) params.emplace_back("productType", bitget::kProductType);
    if (market) params.emplace_back("symbol", bitget::market_id(*market));
    OLV_TRY(kit::Document reply,
            signed_call(HttpMethod::Get, bitget::kOpenOrders.of(futures()), kit::encode_query(params)));
    if (futures()) {
        OLV_TRY(bitget::RawMixPending page, bitget::read_mix_pending(data_of(reply), in(reply)));
        return orders_from_raw(page.entrustedList, market);
    }
    OLV_TRY(std::vector<bitget::RawOrder> raws, bitget::read_orders(data_of(reply), in(reply)));
    return orders_from_raw(raws, market);
}

Result<std::vector<Balance>> BitgetClient::balances() {
    if (futures()) {
        OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, bitget::kBalances.futures,
                                                 kit::encode_query({{"productType", std::string(bitget::kProductType)}})));
        OLV_TRY(std::vector<kit::RawBalance> rows, bitget::read_mix_accounts(data_of(reply), in(reply)));
        return kit::balance_from_raw(rows, {"available", "locked"});
    }
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, bitget::kBalances.spot, {}));
    OLV_TRY(std::vector<kit::RawBalance> rows, bitget::read_spot_assets(data_of(reply), in(reply)));
    return kit::balance_from_raw(rows, {"available", "frozen"});
}

}  // namespace olvane
