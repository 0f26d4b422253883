// Spot order entry: the translation of an OrderRequest into the spot order
// bodies, the spot order records, the listings of open orders, and balances.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/gate/internal.hpp"
#include "core/exchanges/gate/records.hpp"
#include "core/exchanges/gate/spot/client.hpp"
#include "core/exchanges/gate/venue.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"

namespace olvane {

namespace {

using nlohmann::json;
using gate::kVenue;

// None gives no text, and spot_order_body then leaves "stp_act" out of the body altogether instead
// of sending an empty value.
std::optional<std::string_view> stp_text(SelfTradePrevention stp) {
    switch (stp) {
        case SelfTradePrevention::ExpireMaker: return "co";
        case SelfTradePrevention::ExpireTaker: return "cn";
        case SelfTradePrevention::ExpireBoth: return "cb";
        case SelfTradePrevention::None: break;
    }
    return std::nullopt;
}

// Gate takes only "ioc" or "fok" on a market order; a market order fills at
// once or not at all, so GTC means IOC here.
Result<std::string_view> market_time_in_force(const OrderRequest& r) {
    // Called for its refusals alone: a time in force that a limit order could not carry fails here
    // too, and the text it gives on success is dropped.
    OLV_CHECK(gate::limit_time_in_force(r));
    return r.time_in_force == TimeInForce::Fok ? std::string_view("fok") : std::string_view("ioc");
}

}  // namespace

// Both order_body and submit_order_ws build on this body, so a change here reaches REST and
// WebSocket orders alike. The refusals come before any member is written.
Result<json> GateSpotClient::spot_order_body(const OrderRequest& r) {
    // The venue reads a market buy's amount in the quote currency and has no
    // switch for base units: sent as asked it would buy another quantity.
    if (r.type == OrderType::Market && r.side == Side::Buy)
        return kit::unsupported_feature(kVenue, "a spot market buy sized in the base asset",
                                        "Gate reads a spot market buy's amount in the quote currency; place a limit "
                                        "buy with IOC instead");
    std::optional<std::string_view> tif;
    if (r.type == OrderType::Market) {
        OLV_TRY(tif, market_time_in_force(r));
    } else {
        OLV_TRY(tif, gate::limit_time_in_force(r));
    }
    // "amount" is the quantity in the base asset for limits and market sells alike: selling 0.5 on
    // BTC_USDT sends "0.5" and means half a BTC.
    json o{{"amount", kit::decimal_text(r.quantity)},
           {"currency_pair", gate::pair_text(r.market)},
           {"side", gate::kSides.text(r.side)},
           {"type", is_limit_priced(r.type) ? "limit" : "market"}};
    // From here on a member is written only when the request has a value for it, so that the body
    // never carries a null.
    if (r.price) o["price"] = kit::decimal_text(*r.price);
    if (const auto stp = stp_text(r.stp)) o["stp_act"] = *stp;
    if (r.client_order_id) o["text"] = gate::order_text(*r.client_order_id);
    if (tif) o["time_in_force"] = *tif;
    return o;
}

Result<json> GateSpotClient::order_body(const OrderRequest& r) const { return spot_order_body(r); }

// The request must have its stop_price set, as it is dereferenced below without a test; a missing
// price, by contrast, is refused here.
Result<json> GateSpotClient::price_order_body(const OrderRequest& r) const {
    if (!r.price)
        return kit::unsupported_feature(kVenue, "a spot stop-market order",
                                        "Gate's spot price order can only place a limit, and choosing one here "
                                        "would decide how much slippage the caller's stop may take");
    OLV_TRY(std::string_view tif, gate::trigger_time_in_force(r));
    json put{{"account", "normal"},
             {"amount", kit::decimal_text(r.quantity)},
             {"price", kit::decimal_text(*r.price)},
             {"side", gate::kSides.text(r.side)},
             {"time_in_force", tif},
             {"type", "limit"}};
    // The rule follows the side: a buy stop fires once the market rises to the stop price, a sell
    // stop once it falls to it. A sell with stop 30000 and price 29900 waits for "<=" 30000 and
    // then places a limit at 29900.
    json trigger{{"expiration", 0},
                 {"price", kit::decimal_text(*r.stop_price)},
                 {"rule", r.side == Side::Buy ? ">=" : "<="}};
    return json{{"market", gate::pair_text(r.market)}, {"put", std::move(put)}, {"trigger", std::move(trigger)}};
}

// submit_order and submit_order_ws both call this before they build or send anything, so a refused
// request never reaches the venue.
Status GateSpotClient::refuse_reduce_only(const OrderRequest& r) {
    if (!r.reduce_only) return {};
    return kit::unsupported_feature(kVenue, "reduce_only on a spot order",
                                    "spot holds balances, not positions, and has none to reduce");
}

Result<Order> GateSpotClient::submit_order(const OrderRequest& r) {
    OLV_CHECK(refuse_reduce_only(r));
    return GateClient::submit_order(r);
}

// The symbol of the order is the market the caller passes in; it is not worked out from the
// record.
Result<Order> GateSpotClient::read_order(const json& value, const Symbol& market, const kit::ReadContext& ctx) const {
    OLV_TRY(gate::RawOrder raw, gate::read_order(value, ctx));
    return gate::order_from_raw(raw, market);
}

Result<Order> GateSpotClient::read_price_order(const json& value, const Symbol& market,
                                               const kit::ReadContext& ctx) const {
    OLV_TRY(gate::RawPriceOrder raw, gate::read_price_order(value, ctx));
    return gate::price_order_from_raw(raw, market);
}

// A spot order is named by its pair and its id.
std::string GateSpotClient::order_query(const Symbol& market) const {
    return gate::market_query(gate::kMarketKey.spot, market);
}

// The two listings differ in path, market key, page size and cursor as well as in their readers.
// These belong together: an offset handed to the listing paged by number would skip or repeat
// orders.
Result<std::vector<Order>> GateSpotClient::open_orders(const std::optional<Symbol>& market) {
    // Open orders are paged by number from 1, price-triggered ones by offset.
    return list_open_orders(
        market,
        {"Gate spot open orders", gate::kOrders.spot, gate::kMarketKey.spot, gate::kSpotOpenPage, Cursor::Page,
         page_of(gate::scan_orders, gate::read_orders, gate::order_from_raw)},
        {"Gate spot price-triggered orders", gate::kPriceOrders.spot, gate::kPriceOrderMarketKey.spot,
         gate::kSpotPriceOrderPage, Cursor::Offset,
         page_of(gate::scan_price_orders, gate::read_price_orders, gate::price_order_from_raw)});
}

Result<std::vector<Balance>> GateSpotClient::balances() {
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, std::string(gate::kAccounts.spot)));
    OLV_TRY(std::vector<gate::RawAccount> rows, gate::read_accounts(reply));
    std::vector<kit::RawBalance> raws;
    raws.reserve(rows.size());
    // The rows are local and not read again, so their texts are moved. The amounts go in as
    // available, then locked, the same order as the two names passed on below.
    for (auto& row : rows) raws.push_back({std::move(row.currency), std::move(row.available), std::move(row.locked)});
    return kit::balance_from_raw(raws, {"available", "locked"});
}

}  // namespace olvane
