// Order entry: the translation of an OrderRequest into Gate's order bodies,
// placing, querying, cancelling and listing orders.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/gate/client.hpp"
#include "core/exchanges/gate/internal.hpp"
#include "core/exchanges/gate/records.hpp"
#include "core/exchanges/gate/venue.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"

namespace olvane {

namespace {

using nlohmann::json;
constexpr std::string_view kVenue = gate::kCapabilities.display;

std::optional<std::string_view> stp_text(SelfTradePrevention stp) {
    switch (stp) {
        case SelfTradePrevention::ExpireMaker: return "co";
        case SelfTradePrevention::ExpireTaker: return "cn";
        case SelfTradePrevention::ExpireBoth: return "cb";
        case SelfTradePrevention::None: break;
    }
    return std::nullopt;
}

// A limit order's time in force; none for a plain GTC order.
Result<std::optional<std::string_view>> limit_time_in_force(const OrderRequest& r) {
    if (r.post_only) {
        if (r.time_in_force != TimeInForce::Gtc)
            return kit::unsupported_feature(kVenue, "post_only together with a non-GTC time-in-force",
                                            "`poc` is Gate's post-only and is itself a time-in-force");
        return std::optional<std::string_view>("poc");
    }
    switch (r.time_in_force) {
        case TimeInForce::Ioc: return std::optional<std::string_view>("ioc");
        case TimeInForce::Fok: return std::optional<std::string_view>("fok");
        case TimeInForce::Gtc: break;
    }
    return std::optional<std::string_view>();
}

// Gate takes only "ioc" or "fok" on a market order; a market order fills at
// once or not at all, so GTC means IOC here.
Result<std::string_view> market_time_in_force(const OrderRequest& r) {
    OLV_CHECK(limit_time_in_force(r));
    return r.time_in_force == TimeInForce::Fok ? std::string_view("fok") : std::string_view("ioc");
}

// A hedge-mode close names the side to close and lets the venue size it.
void position_fields(json& o, const OrderRequest& r, std::int64_t contracts, bool hedge) {
    if (r.reduce_only && hedge) {
        o["size"] = 0;
        o["auto_size"] = r.side == Side::Sell ? "close_long" : "close_short";
        o["reduce_only"] = true;
    } else {
        o["size"] = r.side == Side::Buy ? contracts : -contracts;
        o["reduce_only"] = r.reduce_only;
    }
}

Result<json> spot_trigger_body(const OrderRequest& r) {
    if (!r.price)
        return kit::unsupported_feature(kVenue, "a spot stop-market order",
                                        "Gate's spot price order can only place a limit, and choosing one here "
                                        "would decide how much slippage the caller's stop may take");
    json put{{"account", "normal"},
             {"amount", kit::decimal_text(r.quantity)},
             {"price", kit::decimal_text(*r.price)},
             {"side", gate::side_text(r.side)},
             {"time_in_force", "gtc"},
             {"type", "limit"}};
    json trigger{{"expiration", 0},
                 {"price", kit::decimal_text(*r.stop_price)},
                 {"rule", r.side == Side::Buy ? ">=" : "<="}};
    return json{{"market", gate::pair_text(r.market)}, {"put", std::move(put)}, {"trigger", std::move(trigger)}};
}

Result<json> futures_trigger_body(const OrderRequest& r, bool hedge) {
    OLV_TRY(std::int64_t contracts, gate::whole_contracts(r.quantity));
    json initial{{"contract", gate::pair_text(r.market)}, {"price", r.price ? kit::decimal_text(*r.price) : "0"}};
    // A trigger without a price places a market order, which the venue takes
    // only as IOC; a reduce-only stop must stay one when it fires.
    if (!r.price) initial["tif"] = "ioc";
    if (r.reduce_only) {
        position_fields(initial, r, contracts, hedge);
    } else {
        initial["size"] = r.side == Side::Buy ? contracts : -contracts;
    }
    json trigger{{"price", kit::decimal_text(*r.stop_price)},
                 {"price_type", 0},
                 {"rule", r.side == Side::Buy ? 1 : 2},
                 {"strategy_type", 0}};
    return json{{"initial", std::move(initial)}, {"trigger", std::move(trigger)}};
}

// A price-triggered order is acknowledged by id only; the rest is the request.
Order trigger_order(const OrderRequest& r, const json& reply) {
    Order order;
    order.id = gate::id_text(reply, "id").value_or("");
    order.client_order_id = r.client_order_id;
    order.symbol = r.market;
    order.side = r.side;
    order.order_type = r.type;
    order.status = OrderStatus::New;
    order.quantity = r.quantity;
    order.price = r.price;
    return order;
}

}  // namespace

Result<json> GateClient::spot_order_body(const OrderRequest& r) {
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
        OLV_TRY(tif, limit_time_in_force(r));
    }
    json o{{"amount", kit::decimal_text(r.quantity)},
           {"currency_pair", gate::pair_text(r.market)},
           {"side", gate::side_text(r.side)},
           {"type", is_limit_priced(r.type) ? "limit" : "market"}};
    if (r.price) o["price"] = kit::decimal_text(*r.price);
    if (const auto stp = stp_text(r.stp)) o["stp_act"] = *stp;
    if (r.client_order_id) o["text"] = gate::order_text(*r.client_order_id);
    if (tif) o["time_in_force"] = *tif;
    return o;
}

Result<json> GateClient::futures_order_body(const OrderRequest& r) const {
    OLV_TRY(std::int64_t contracts, gate::whole_contracts(r.quantity));
    json o{{"contract", gate::pair_text(r.market)}};
    position_fields(o, r, contracts, position_mode == PositionMode::Hedge);
    if (r.type == OrderType::Limit) {
        o["price"] = kit::decimal_text(*r.price);
        OLV_TRY(std::optional<std::string_view> tif, limit_time_in_force(r));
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

Result<Order> GateClient::submit_order(const OrderRequest& r) {
    if (!futures() && r.reduce_only)
        return kit::unsupported_feature(kVenue, "reduce_only on a spot order",
                                        "spot holds balances, not positions, and has none to reduce");
    if (is_stop(r.type)) {
        json body;
        if (futures()) {
            OLV_TRY(body, futures_trigger_body(r, position_mode == PositionMode::Hedge));
        } else {
            OLV_TRY(body, spot_trigger_body(r));
        }
        OLV_TRY(std::string text, gate::dump_json(body));
        OLV_TRY(kit::Document reply,
                signed_call(HttpMethod::Post, std::string(gate::kPriceOrders.of(futures())), {}, std::move(text)));
        return trigger_order(r, reply.root());
    }
    if (futures()) {
        OLV_TRY(json body, futures_order_body(r));
        OLV_TRY(std::string text, gate::dump_json(body));
        OLV_TRY(kit::Document reply,
                signed_call(HttpMethod::Post, std::string(gate::kOrders.futures), {}, std::move(text)));
        OLV_TRY(gate::RawFuturesOrder raw, gate::read_futures_order(reply.root(), kit::ReadContext{&reply}));
        return gate::futures_order_from_raw(raw, r.market);
    }
    OLV_TRY(json body, spot_order_body(r));
    OLV_TRY(std::string text, gate::dump_json(body));
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Post, std::string(gate::kOrders.spot), {}, std::move(text)));
    OLV_TRY(gate::RawOrder raw, gate::read_order(reply.root(), kit::ReadContext{&reply}));
    return gate::order_from_raw(raw, r.market);
}

Result<Order> GateClient::query_order(const Symbol& market, const std::string& order_id) {
    std::string path(gate::kOrders.of(futures()));
    path += '/';
    path += kit::percent_encode(order_id);
    if (futures()) {
        OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, std::move(path)));
        OLV_TRY(gate::RawFuturesOrder raw, gate::read_futures_order(reply.root(), kit::ReadContext{&reply}));
        return gate::futures_order_from_raw(raw, market);
    }
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, std::move(path),
                                             kit::encode_query({{"currency_pair", gate::pair_text(market)}})));
    OLV_TRY(gate::RawOrder raw, gate::read_order(reply.root(), kit::ReadContext{&reply}));
    return gate::order_from_raw(raw, market);
}

Status GateClient::cancel_order(const Symbol& market, const std::string& order_id) {
    std::string path(gate::kOrders.of(futures()));
    path += '/';
    path += kit::percent_encode(order_id);
    std::string query = futures() ? std::string() : kit::encode_query({{"currency_pair", gate::pair_text(market)}});
    // The reply (the cancelled order) is not read, but it must be JSON.
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Delete, std::move(path), std::move(query)));
    (void)reply;
    return {};
}

Result<std::vector<Order>> GateClient::open_orders(const std::optional<Symbol>& market) {
    if (!market) return ExchangeError::invalid_order("Gate open_orders requires a symbol");
    const std::string query = kit::encode_query(
        {{std::string(gate::kMarketKey.of(futures())), gate::pair_text(*market)}, {"status", "open"}});
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, std::string(gate::kOrders.of(futures())), query));
    std::vector<Order> out;
    if (futures()) {
        OLV_TRY(std::vector<gate::RawFuturesOrder> raws, gate::read_futures_orders(reply));
        out.reserve(raws.size());
        for (const auto& raw : raws) {
            OLV_TRY(Order o, gate::futures_order_from_raw(raw, *market));
            out.push_back(std::move(o));
        }
        return out;
    }
    OLV_TRY(std::vector<gate::RawOrder> raws, gate::read_orders(reply));
    out.reserve(raws.size());
    for (const auto& raw : raws) {
        OLV_TRY(Order o, gate::order_from_raw(raw, *market));
        out.push_back(std::move(o));
    }
    return out;
}

}  // namespace olvane
