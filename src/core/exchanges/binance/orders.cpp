// Order entry: placing, querying, cancelling and listing orders, balances, and
// the translation of an OrderRequest into Binance's order parameters.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/binance/client.hpp"
#include "core/exchanges/binance/internal.hpp"
#include "core/exchanges/binance/records.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/exchanges/kit/values.hpp"

namespace olvane {

namespace {

bool is_futures(MarketKind kind) { return kind == MarketKind::UsdMFutures; }

// The side of the position a hedge-mode order touches: a buy that opens or a
// sell that reduces touches the long side.
std::string_view hedge_position_side(Side side, bool reduce_only) {
    const bool long_side = (side == Side::Buy) != reduce_only;
    return long_side ? "LONG" : "SHORT";
}

// The exchange's trading filters of one market, as the venue would apply them.
Status check_filters(const OrderRequest& r, const binance::TradingFilters& f) {
    const auto fail = [](std::string text) { return ExchangeError::filter_violation(std::move(text)); };
    const auto multiple_of = [](const Decimal& value, const Decimal& step) {
        const auto q = value.checked_div(step);
        return q && q->normalized().scale() == 0;
    };
    if (r.quantity < f.min_qty)
        return fail("LOT_SIZE: quantity " + r.quantity.to_string() + " below minimum " + f.min_qty.to_string());
    if (f.max_qty.is_positive() && r.quantity > f.max_qty)
        return fail("LOT_SIZE: quantity " + r.quantity.to_string() + " above maximum " + f.max_qty.to_string());
    if (f.step_size.is_positive() && !multiple_of(r.quantity, f.step_size))
        return fail("LOT_SIZE: quantity " + r.quantity.to_string() + " not a multiple of step " +
                    f.step_size.to_string());
    if (!r.price) return {};
    const Decimal& price = *r.price;
    if (price < f.min_price)
        return fail("PRICE_FILTER: price " + price.to_string() + " below minimum " + f.min_price.to_string());
    if (f.max_price.is_positive() && price > f.max_price)
        return fail("PRICE_FILTER: price " + price.to_string() + " above maximum " + f.max_price.to_string());
    if (f.tick_size.is_positive() && !multiple_of(price, f.tick_size))
        return fail("PRICE_FILTER: price " + price.to_string() + " not a multiple of tick " +
                    f.tick_size.to_string());
    if (f.min_notional.is_positive()) {
        const auto notional = r.quantity.checked_mul(price);
        if (notional && *notional < f.min_notional)
            return fail("MIN_NOTIONAL: notional " + notional->to_string() + " below minimum " +
                        f.min_notional.to_string());
    }
    return {};
}

Result<std::vector<Order>> orders_from_raw(const std::vector<binance::RawOrder>& raws,
                                           const std::optional<Symbol>& market, bool futures) {
    std::vector<Order> out;
    out.reserve(raws.size());
    for (const auto& raw : raws) {
        const Symbol symbol = market ? *market : binance::split_market_id(raw.symbol);
        OLV_TRY(Order order, binance::order_from_raw(symbol, raw, futures));
        out.push_back(std::move(order));
    }
    return out;
}

Result<std::vector<Balance>> spot_balances(const std::vector<binance::RawBalance>& raws) {
    std::vector<Balance> out;
    out.reserve(raws.size());
    for (const auto& raw : raws) {
        Balance b;
        b.asset = raw.asset;
        OLV_TRY(b.free, kit::parse_quantity(raw.free, "free"));
        OLV_TRY(b.locked, kit::parse_quantity(raw.locked, "locked"));
        out.push_back(std::move(b));
    }
    return out;
}

Result<std::vector<Balance>> futures_balances(const std::vector<binance::RawFuturesBalance>& raws) {
    std::vector<Balance> out;
    out.reserve(raws.size());
    for (const auto& raw : raws) {
        OLV_TRY(Decimal balance, kit::parse_decimal(raw.balance));
        OLV_TRY(Decimal available, kit::parse_decimal(raw.availableBalance));
        OLV_TRY(Decimal locked, kit::quantity_difference(balance, available, "locked amount of " + raw.asset));
        out.push_back(Balance{raw.asset, available, locked});
    }
    return out;
}

}  // namespace

Result<binance::OrderKind> BinanceClient::order_kind(const OrderRequest& request, bool futures) {
    const std::string_view venue = binance::kCapabilities.display;
    const auto tif = [&] { return binance::time_in_force_text(request.time_in_force); };
    switch (request.type) {
        case OrderType::Market:
        case OrderType::StopMarket:
            if (request.time_in_force == TimeInForce::Fok)
                return kit::unsupported_feature(venue, "a FOK time-in-force on a market order",
                                                "Binance accepts timeInForce only on the limit order types");
            if (request.type == OrderType::Market) return binance::OrderKind{"MARKET", {}};
            // USD-M futures names its triggered kinds apart from spot's.
            return binance::OrderKind{futures ? "STOP_MARKET" : "STOP_LOSS", {}};
        case OrderType::Limit:
            if (!request.post_only) return binance::OrderKind{"LIMIT", tif()};
            if (request.time_in_force != TimeInForce::Gtc) {
                return kit::unsupported_feature(
                    venue, "post_only together with a non-GTC time-in-force",
                    futures ? "post-only is USD-M futures' timeInForce GTX, which takes the place of any other"
                            : "`LIMIT_MAKER` is Binance's post-only type and accepts no timeInForce");
            }
            // Futures has no LIMIT_MAKER: a post-only order is a limit order
            // whose time in force is GTX.
            if (futures) return binance::OrderKind{"LIMIT", "GTX"};
            return binance::OrderKind{"LIMIT_MAKER", {}};
        case OrderType::StopLimit: return binance::OrderKind{futures ? "STOP" : "STOP_LOSS_LIMIT", tif()};
    }
    return binance::OrderKind{"MARKET", {}};
}

Result<kit::ParamList> BinanceClient::position_params(bool hedge, MarketKind kind, Side side, bool reduce_only) {
    kit::ParamList out;
    if (is_futures(kind)) {
        if (hedge) {
            out.emplace_back("positionSide", hedge_position_side(side, reduce_only));
        } else if (reduce_only) {
            out.emplace_back("reduceOnly", "true");
        }
        return out;
    }
    if (reduce_only)
        return kit::unsupported_feature(binance::kCapabilities.display, "reduce_only on a spot order",
                                   "spot holds balances, not positions, and rejects the parameter");
    return out;
}

Result<kit::ParamList> BinanceClient::order_params(const OrderRequest& r) const {
    OLV_TRY(binance::OrderKind kind, order_kind(r, futures()));
    kit::ParamList p;
    p.emplace_back("symbol", binance::market_id(r.market));
    p.emplace_back("side", binance::side_text(r.side));
    p.emplace_back("type", kind.type);
    p.emplace_back("quantity", kit::decimal_text(r.quantity));
    if (r.price) p.emplace_back("price", kit::decimal_text(*r.price));
    if (r.stop_price) p.emplace_back("stopPrice", kit::decimal_text(*r.stop_price));
    if (!kind.time_in_force.empty()) p.emplace_back("timeInForce", kind.time_in_force);
    if (r.client_order_id) p.emplace_back("newClientOrderId", *r.client_order_id);
    OLV_TRY(kit::ParamList position, position_params(hedge_mode, market_kind, r.side, r.reduce_only));
    for (auto& pair : position) p.push_back(std::move(pair));
    if (r.stp != SelfTradePrevention::None) p.emplace_back("selfTradePreventionMode", binance::stp_text(r.stp));
    // Spot answers stop and post-only orders with a bare acknowledgement by
    // default, which lacks the fields of the order record: a placed order would
    // read as a failure and invite a second placement.
    if (!futures()) p.emplace_back("newOrderRespType", "RESULT");
    return p;
}

Result<std::string> BinanceClient::order_params_json(const OrderRequest& r, bool hedge) {
    // The batch is a USD-M futures request.
    OLV_TRY(binance::OrderKind kind, order_kind(r, /*futures=*/true));
    nlohmann::json o = nlohmann::json::object();
    o["symbol"] = binance::market_id(r.market);
    o["side"] = binance::side_text(r.side);
    o["type"] = kind.type;
    o["quantity"] = kit::decimal_text(r.quantity);
    if (r.price) o["price"] = kit::decimal_text(*r.price);
    if (r.stop_price) o["stopPrice"] = kit::decimal_text(*r.stop_price);
    if (!kind.time_in_force.empty()) o["timeInForce"] = kind.time_in_force;
    if (r.client_order_id) o["newClientOrderId"] = *r.client_order_id;
    if (hedge) {
        o["positionSide"] = hedge_position_side(r.side, r.reduce_only);
    } else if (r.reduce_only) {
        o["reduceOnly"] = "true";
    }
    if (r.stp != SelfTradePrevention::None) o["selfTradePreventionMode"] = binance::stp_text(r.stp);
    try {
        return o.dump();
    } catch (const nlohmann::json::exception&) {
        // Only caller texts can be malformed here (an id that is not UTF-8).
        return ExchangeError::invalid_order("order texts must be valid UTF-8");
    }
}

Result<Order> BinanceClient::submit_order(const OrderRequest& request) {
    if (const auto it = filters.find(request.market); it != filters.end()) {
        OLV_CHECK(check_filters(request, it->second));
    }
    OLV_TRY(kit::ParamList params, order_params(request));
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Post, binance::kOrder.of(futures()), kit::encode_query(params)));
    return binance::order_reply(reply, request.market, futures());
}

Result<kit::Document> BinanceClient::query_order_reply(const Symbol& market, const std::string& order_id) const {
    return signed_call(HttpMethod::Get, binance::kOrder.of(futures()),
                       kit::encode_query({{"symbol", binance::market_id(market)}, {"orderId", order_id}}));
}

Result<Order> BinanceClient::query_order(const Symbol& market, const std::string& order_id) {
    OLV_TRY(kit::Document reply, query_order_reply(market, order_id));
    return binance::order_reply(reply, market, futures());
}

Status BinanceClient::cancel_order(const Symbol& market, const std::string& order_id) {
    return signed_perform(HttpMethod::Delete, binance::kOrder.of(futures()),
                          kit::encode_query({{"symbol", binance::market_id(market)}, {"orderId", order_id}}));
}

Result<std::vector<Order>> BinanceClient::open_orders(const std::optional<Symbol>& market) {
    std::string query = market ? kit::encode_query({{"symbol", binance::market_id(*market)}}) : "";
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, binance::kOpenOrders.of(futures()), std::move(query)));
    OLV_TRY(std::vector<binance::RawOrder> raws, binance::read_raw_orders(reply));
    return orders_from_raw(raws, market, futures());
}

Result<std::vector<Balance>> BinanceClient::balances() {
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, binance::kAccount.of(futures()), ""));
    if (futures()) {
        OLV_TRY(std::vector<binance::RawFuturesBalance> raws, binance::read_raw_futures_balances(reply));
        return futures_balances(raws);
    }
    OLV_TRY(binance::RawAccount account, binance::read_raw_account(reply));
    return spot_balances(account.balances);
}

}  // namespace olvane
