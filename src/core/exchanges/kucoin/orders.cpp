// Order entry: place, cancel and query orders, open orders and balances.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/json_write.hpp"
#include "core/exchanges/kit/rest.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/exchanges/kucoin/client.hpp"
#include "core/exchanges/kucoin/internal.hpp"
#include "core/exchanges/kucoin/records.hpp"
#include "core/exchanges/kucoin/venue.hpp"

namespace olvane {

namespace kucoin {

namespace {

using json = nlohmann::json;

std::string_view stp_text(SelfTradePrevention stp) noexcept {
    switch (stp) {
        case SelfTradePrevention::ExpireMaker: return "CO";
        case SelfTradePrevention::ExpireTaker: return "CN";
        case SelfTradePrevention::ExpireBoth: return "CB";
        case SelfTradePrevention::None: break;
    }
    return "";
}

// A futures size is a whole number of contracts, sent as a JSON integer.
Result<std::int64_t> whole_lots(const Decimal& quantity) {
    const Decimal q = quantity.normalized();
    std::int64_t lots = 0;
    const std::string text = q.to_plain_string();
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), lots);
    if (q.scale() != 0 || ec != std::errc() || end != text.data() + text.size())
        return ExchangeError::invalid_order("KuCoin Futures takes whole contracts: quantity must be a whole number of lots");
    return lots;
}

Status not_empty(const std::string& order_id) {
    // An empty id would leave the bare collection path, which on DELETE
    // cancels every open order.
    if (order_id.empty()) return ExchangeError::invalid_order("order id must not be empty");
    return {};
}

}  // namespace

json order_body(const OrderRequest& r, const std::string& client_id) {
    json body = json::object();
    body["clientOid"] = client_id;
    if (r.post_only) body["postOnly"] = true;
    if (r.price) body["price"] = kit::decimal_text(*r.price);
    body["side"] = side_text(r.side);
    body["size"] = kit::decimal_text(r.quantity);
    if (r.stp != SelfTradePrevention::None) body["stp"] = stp_text(r.stp);
    if (r.time_in_force != TimeInForce::Gtc) body["timeInForce"] = r.time_in_force == TimeInForce::Ioc ? "IOC" : "FOK";
    body["type"] = is_limit_priced(r.type) ? "limit" : "market";
    return body;
}

Result<std::string> dump(const json& body) {
    std::optional<std::string> text = kit::write_json(body);
    if (!text) return ExchangeError::invalid_order("order texts must be valid UTF-8");
    return std::move(*text);
}

Result<Order> order_from_raw(const RawOrder& raw, Symbol symbol) {
    Order o;
    o.id = raw.id;
    if (!raw.clientOid.empty()) o.client_order_id = raw.clientOid;
    o.symbol = std::move(symbol);
    OLV_TRY(o.side, parse_side(raw.side));
    OLV_TRY(o.order_type, parse_order_type(raw.type));
    OLV_TRY(o.quantity, kit::parse_quantity(raw.size, "size"));
    OLV_TRY(o.filled_quantity, kit::parse_optional_quantity(raw.dealSize, "dealSize"));
    o.price = optional_price(raw.price);
    if (raw.isActive) {
        o.status = o.filled_quantity.is_positive() ? OrderStatus::PartiallyFilled : OrderStatus::New;
    } else {
        o.status = raw.cancelExist ? OrderStatus::Canceled : OrderStatus::Filled;
    }
    return o;
}

Order placed_order(const OrderRequest& r, std::string id, std::optional<std::string> client_id) {
    return kit::accepted_order(r, std::move(id), std::move(client_id));
}

}  // namespace kucoin

Result<Order> KucoinClient::submit_order(const OrderRequest& r) {
    using namespace kucoin;
    if (!futures() && r.reduce_only)
        return kit::unsupported_feature(caps.display, "reduce_only on a spot order",
                                        "spot holds balances, not positions, and has none to reduce");
    if (futures() && position_mode == PositionMode::Hedge) return ExchangeError::unsupported(std::string(kHedgeRefusal));
    std::optional<std::int64_t> lots;
    if (futures()) {
        OLV_TRY(lots, whole_lots(r.quantity));
    }
    const std::string client_id = r.client_order_id ? *r.client_order_id : next_client_id();

    nlohmann::json body = order_body(r, client_id);
    body["symbol"] = futures() ? contract_id(r.market) : rest_market_id(r.market);
    if (futures()) {
        body["leverage"] = std::to_string(leverage);
        body["size"] = *lots;
        if (r.reduce_only) body["reduceOnly"] = true;
    }
    if (is_stop(r.type)) {
        // Spot: "entry" fires when the price rises to the stop, "loss" when it
        // falls to it; futures says "up" and "down" for the same.
        const bool rising = r.side == Side::Buy;
        body["stop"] = futures() ? (rising ? "up" : "down") : (rising ? "entry" : "loss");
        body["stopPrice"] = kit::decimal_text(*r.stop_price);
        if (futures()) body["stopPriceType"] = "MP";
    }
    OLV_TRY(std::string text, dump(body));
    const std::string_view path = is_stop(r.type) && !futures() ? kSpotStopOrder : kOrders;
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Post, path, {}, std::move(text)));
    OLV_TRY(PlaceResult placed, read_place_result(reply));
    return placed_order(r, std::move(placed.orderId), client_id);
}

Status KucoinClient::cancel_order(const Symbol&, const std::string& order_id) {
    OLV_CHECK(kucoin::not_empty(order_id));
    OLV_TRY(kit::Document reply,
            signed_call(HttpMethod::Delete, std::string(kucoin::kOrders) + "/" + kit::percent_encode(order_id)));
    (void)reply;
    return {};
}

Result<Order> KucoinClient::query_order(const Symbol& market, const std::string& order_id) {
    OLV_CHECK(kucoin::not_empty(order_id));
    OLV_TRY(kit::Document reply,
            signed_call(HttpMethod::Get, std::string(kucoin::kOrders) + "/" + kit::percent_encode(order_id)));
    OLV_TRY(kucoin::RawOrder raw, kucoin::read_order(reply));
    return kucoin::order_from_raw(raw, market);
}

Result<std::vector<Order>> KucoinClient::open_orders(const std::optional<Symbol>& market) {
    using namespace kucoin;
    kit::ParamList params{{"status", "active"}};
    if (market) params.emplace_back("symbol", futures() ? contract_id(*market) : rest_market_id(*market));
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, kOrders, kit::encode_query(params)));
    OLV_TRY(OrderPage page, read_order_page(reply));
    std::vector<Order> out;
    out.reserve(page.items.size());
    for (const RawOrder& raw : page.items) {
        Symbol symbol = market ? *market : futures() ? symbol_from_contract(raw.symbol) : symbol_from_market_id(raw.symbol);
        OLV_TRY(Order o, order_from_raw(raw, std::move(symbol)));
        out.push_back(std::move(o));
    }
    return out;
}

Result<std::vector<Balance>> KucoinClient::balances() {
    using namespace kucoin;
    if (futures()) {
        // The futures account is one figure per settlement currency.
        OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, kBalances.futures,
                                                 "currency=" + std::string(kFuturesSettlement)));
        OLV_TRY(RawFuturesAccount raw, read_futures_account(reply));
        const std::optional<Decimal> locked = raw.orderMargin.checked_add(raw.positionMargin);
        if (!locked) return ExchangeError::deserialization("futures margin is out of range");
        return std::vector<Balance>{Balance{raw.currency, raw.availableBalance, *locked}};
    }
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, kBalances.spot, "type=trade"));
    OLV_TRY(std::vector<RawAccount> accounts, read_accounts(reply));
    std::vector<kit::RawBalance> raw;
    raw.reserve(accounts.size());
    for (RawAccount& a : accounts) raw.push_back({std::move(a.currency), std::move(a.available), std::move(a.holds)});
    return kit::balance_from_raw(raw, {"available", "holds"});
}

}  // namespace olvane
