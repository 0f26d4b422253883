// Futures order entry: the translation of an OrderRequest into the futures
// order bodies, the futures order records, the listings of open orders, and
// the account's balance.
#include <cstdint>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/gate/futures/client.hpp"
#include "core/exchanges/gate/internal.hpp"
#include "core/exchanges/gate/records.hpp"
#include "core/exchanges/gate/venue.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"

namespace olvane {

namespace {

using nlohmann::json;
using gate::kVenue;

// The size and the closing flags. A reduce-only order reduces by its own
// size, in hedge mode too (the side it sells or buys back is the one it
// reduces). Only the close of a whole hedge-mode position names the side and
// lets the venue size it (size 0 and "auto_size" close everything on that side).
void position_fields(json& o, const OrderRequest& r, std::int64_t contracts, bool whole_hedge_close) {
    if (r.reduce_only && whole_hedge_close) {
        o["size"] = 0;
        o["auto_size"] = r.side == Side::Sell ? "close_long" : "close_short";
        o["reduce_only"] = true;
    } else {
        o["size"] = r.side == Side::Buy ? contracts : -contracts;
        o["reduce_only"] = r.reduce_only;
    }
}

}  // namespace

Result<json> GateFuturesClient::futures_order_body(const OrderRequest& r) const {
    OLV_TRY(std::int64_t contracts, gate::whole_contracts(r.quantity));
    json o{{"contract", gate::pair_text(r.market)}};
    position_fields(o, r, contracts, position_mode == PositionMode::Hedge && closing_whole_position);
    if (r.type == OrderType::Limit) {
        o["price"] = kit::decimal_text(*r.price);
        OLV_TRY(std::optional<std::string_view> tif, gate::limit_time_in_force(r));
        if (tif) o["tif"] = *tif;
    } else {
        if (r.time_in_force == TimeInForce::Fok)
            return kit::unsupported_feature(kVenue, "a FOK time-in-force on a futures market order",
                                            "the futures market order is a zero-price IOC");
        o["price"] = "0";
        o["tif"] = "ioc";
    }
    if (r.client_order_id) o["text"] = gate::order_text(*r.client_order_id);
    return o;
}

Result<json> GateFuturesClient::order_body(const OrderRequest& r) const { return futures_order_body(r); }

Result<json> GateFuturesClient::price_order_body(const OrderRequest& r) const {
    OLV_TRY(std::int64_t contracts, gate::whole_contracts(r.quantity));
    OLV_TRY(std::string_view tif, gate::trigger_time_in_force(r));
    json initial{{"contract", gate::pair_text(r.market)}, {"price", r.price ? kit::decimal_text(*r.price) : "0"}};
    // A trigger without a price places a market order, which the venue takes
    // only as IOC; a reduce-only stop must stay one when it fires.
    if (!r.price || tif == "ioc") initial["tif"] = "ioc";
    if (r.reduce_only) {
        position_fields(initial, r, contracts, false);
    } else {
        initial["size"] = r.side == Side::Buy ? contracts : -contracts;
    }
    json trigger{{"price", kit::decimal_text(*r.stop_price)},
                 {"price_type", 0},
                 {"rule", r.side == Side::Buy ? 1 : 2},
                 {"strategy_type", 0}};
    return json{{"initial", std::move(initial)}, {"trigger", std::move(trigger)}};
}

Result<Order> GateFuturesClient::read_order(const json& value, const Symbol& market,
                                            const kit::ReadContext& ctx) const {
    OLV_TRY(gate::RawFuturesOrder raw, gate::read_futures_order(value, ctx));
    return gate::futures_order_from_raw(raw, market);
}

Result<Order> GateFuturesClient::read_price_order(const json& value, const Symbol& market,
                                                  const kit::ReadContext& ctx) const {
    OLV_TRY(gate::RawFuturesPriceOrder raw, gate::read_futures_price_order(value, ctx));
    return gate::futures_price_order_from_raw(raw, market);
}

// A futures order is named by its id alone.
std::string GateFuturesClient::order_query(const Symbol&) const { return {}; }

Result<std::vector<Order>> GateFuturesClient::open_orders(const std::optional<Symbol>& market) {
    // Both listings are paged by offset.
    return list_open_orders(
        market,
        {"Gate futures open orders", gate::kOrders.futures, gate::kMarketKey.futures, gate::kFuturesOpenPage,
         Cursor::Offset, page_of(gate::scan_futures_orders, gate::read_futures_orders, gate::futures_order_from_raw)},
        {"Gate futures price-triggered orders", gate::kPriceOrders.futures, gate::kPriceOrderMarketKey.futures,
         gate::kFuturesPriceOrderPage, Cursor::Offset,
         page_of(gate::scan_futures_price_orders, gate::read_futures_price_orders,
                 gate::futures_price_order_from_raw)});
}

Result<std::vector<Balance>> GateFuturesClient::balances() {
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, std::string(gate::kAccounts.futures)));
    OLV_TRY(gate::RawFuturesAccount account, gate::read_futures_account(reply));
    OLV_TRY(Decimal available, kit::parse_optional_decimal(account.available, "available"));
    OLV_TRY(Decimal total, kit::parse_optional_decimal(account.total, "total"));
    OLV_TRY(Decimal locked, kit::quantity_difference(total, available, "locked amount of " + account.currency));
    return std::vector<Balance>{Balance{account.currency, available, locked}};
}

}  // namespace olvane
