// Order entry: the translation of an OrderRequest into Gate's order bodies,
// placing, querying, cancelling and listing orders, and balances.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/gate/client.hpp"
#include "core/exchanges/gate/internal.hpp"
#include "core/exchanges/gate/records.hpp"
#include "core/exchanges/gate/venue.hpp"
#include "core/exchanges/kit/pages.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"

namespace olvane {

namespace {

using nlohmann::json;
using gate::kVenue;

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

// The time in force of the order a trigger places: the venue takes "gtc" and
// "ioc" there, and no post-only; a stop asked for otherwise is refused rather
// than placed as another order.
Result<std::string_view> trigger_time_in_force(const OrderRequest& r) {
    if (r.post_only)
        return kit::unsupported_feature(kVenue, "post_only on a price-triggered order",
                                        "the order Gate places when the trigger fires is GTC or IOC, never post-only");
    switch (r.time_in_force) {
        case TimeInForce::Ioc: return std::string_view("ioc");
        case TimeInForce::Fok:
            return kit::unsupported_feature(kVenue, "a FOK time-in-force on a price-triggered order",
                                            "the order Gate places when the trigger fires is GTC or IOC");
        case TimeInForce::Gtc: break;
    }
    return std::string_view("gtc");
}

Result<json> spot_trigger_body(const OrderRequest& r) {
    if (!r.price)
        return kit::unsupported_feature(kVenue, "a spot stop-market order",
                                        "Gate's spot price order can only place a limit, and choosing one here "
                                        "would decide how much slippage the caller's stop may take");
    OLV_TRY(std::string_view tif, trigger_time_in_force(r));
    json put{{"account", "normal"},
             {"amount", kit::decimal_text(r.quantity)},
             {"price", kit::decimal_text(*r.price)},
             {"side", gate::side_text(r.side)},
             {"time_in_force", tif},
             {"type", "limit"}};
    json trigger{{"expiration", 0},
                 {"price", kit::decimal_text(*r.stop_price)},
                 {"rule", r.side == Side::Buy ? ">=" : "<="}};
    return json{{"market", gate::pair_text(r.market)}, {"put", std::move(put)}, {"trigger", std::move(trigger)}};
}

Result<json> futures_trigger_body(const OrderRequest& r) {
    OLV_TRY(std::int64_t contracts, gate::whole_contracts(r.quantity));
    OLV_TRY(std::string_view tif, trigger_time_in_force(r));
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
    position_fields(o, r, contracts, position_mode == PositionMode::Hedge && closing_whole_position);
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
    if (is_stop(r.type)) return place_price_order(r);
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

Result<Order> GateClient::place_price_order(const OrderRequest& r) {
    json body;
    if (futures()) {
        OLV_TRY(body, futures_trigger_body(r));
    } else {
        OLV_TRY(body, spot_trigger_body(r));
    }
    OLV_TRY(std::string text, gate::dump_json(body));
    OLV_TRY(kit::Document reply,
            signed_call(HttpMethod::Post, std::string(gate::kPriceOrders.of(market_kind)), {}, std::move(text)));
    // Acknowledged by id only; the rest is the request. The venue keeps no
    // client order id for it: the caller's, when given, is handed back as given.
    std::optional<std::string> id = gate::id_text(reply.root(), "id");
    if (!id || id->empty() || *id == "null")
        return ExchangeError::deserialization(
            "the reply carries no id for this price-triggered order; it may rest: look for it in open_orders "
            "before placing it again");
    stop_ids.remember(*id);
    return kit::accepted_order(r, std::move(*id), r.client_order_id);
}

Result<std::string> GateClient::order_path(const std::string& order_id, bool price_order) const {
    OLV_TRY(const std::string segment, kit::path_segment(order_id));
    std::string path(price_order ? gate::kPriceOrders.of(market_kind) : gate::kOrders.of(market_kind));
    path += '/';
    path += segment;
    return path;
}

Result<Order> GateClient::query_plain_order(const Symbol& market, const std::string& order_id) const {
    OLV_TRY(std::string path, order_path(order_id, false));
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

Result<Order> GateClient::fetch_order(const Symbol& market, const std::string& order_id) {
    const auto plain = [&] { return query_plain_order(market, order_id); };
    const auto stop = [&]() -> Result<Order> {
        OLV_TRY(std::string path, order_path(order_id, true));
        OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, std::move(path)));
        const kit::ReadContext ctx{&reply};
        Result<Order> order = [&]() -> Result<Order> {
            if (futures()) {
                OLV_TRY(gate::RawFuturesPriceOrder raw, gate::read_futures_price_order(reply.root(), ctx));
                return gate::futures_price_order_from_raw(raw, market);
            }
            OLV_TRY(gate::RawPriceOrder raw, gate::read_price_order(reply.root(), ctx));
            return gate::price_order_from_raw(raw, market);
        }();
        if (order) stop_ids.remember(order_id);
        return order;
    };
    return kit::in_order_book(stop_ids, order_id, plain, stop);
}

Status GateClient::cancel_price_order(const std::string& order_id) {
    // The reply (the cancelled order) is not read, but it must be JSON.
    OLV_TRY(std::string path, order_path(order_id, true));
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Delete, std::move(path)));
    (void)reply;
    stop_ids.remember(order_id);
    return {};
}

Status GateClient::submit_cancel(const Symbol& market, const std::string& order_id) {
    const auto plain = [&]() -> Status {
        std::string query =
            futures() ? std::string() : kit::encode_query({{"currency_pair", gate::pair_text(market)}});
        // The reply (the cancelled order) is not read, but it must be JSON.
        OLV_TRY(std::string path, order_path(order_id, false));
        OLV_TRY(kit::Document reply, signed_call(HttpMethod::Delete, std::move(path), std::move(query)));
        (void)reply;
        return {};
    };
    return kit::in_order_book(stop_ids, order_id, plain, [&] { return cancel_price_order(order_id); });
}

namespace {

enum class Cursor : bool { Page, Offset };

// Reads one page's orders into the listing; how many the page held.
using PageReader = std::function<Result<std::size_t>(const kit::Document& page)>;

// Every page of one listing, `limit` orders a page, until a page holds fewer.
Status follow_listing(const GateClient& client, std::string_view what, std::string_view path,
                      const kit::ParamList& filter, std::uint32_t limit, Cursor cursor, const PageReader& read) {
    return kit::follow_pages(what, kit::kMaxListingPages, [&](int index) -> Result<kit::More> {
        kit::ParamList params = filter;
        params.emplace_back("limit", std::to_string(limit));
        if (cursor == Cursor::Page) {
            params.emplace_back("page", std::to_string(index + 1));
        } else {
            params.emplace_back("offset", std::to_string(static_cast<std::uint64_t>(index) * limit));
        }
        OLV_TRY(kit::Document page, client.signed_call(HttpMethod::Get, std::string(path), kit::encode_query(params)));
        OLV_TRY(std::size_t count, read(page));
        return count < limit ? kit::More::No : kit::More::Yes;
    });
}

// The orders of one listing, each once: an order that moves up a page while
// the pages are read is met twice.
class Listed {
public:
    explicit Listed(std::vector<Order>& out) : out_(out) {}
    void add(Order order) {
        if (ids_.insert(order.id).second) out_.push_back(std::move(order));
    }

private:
    std::vector<Order>& out_;
    std::unordered_set<std::string> ids_;
};

// Reads a page of `Raw` records and converts each through `convert`.
template <class Raws, class Convert>
Result<std::size_t> add_page(Result<Raws> raws, Listed& listed, const Symbol& market, Convert convert) {
    if (!raws) return std::move(raws).error();
    for (const auto& raw : raws.value()) {
        OLV_TRY(Order o, convert(raw, market));
        listed.add(std::move(o));
    }
    return raws.value().size();
}

}  // namespace

Result<std::vector<Order>> GateClient::open_orders(const std::optional<Symbol>& market) {
    if (!market) return ExchangeError::invalid_order("Gate open_orders requires a symbol");
    const std::string pair = gate::pair_text(*market);
    std::vector<Order> out;
    Listed plain(out);
    if (futures()) {
        OLV_CHECK(follow_listing(*this, "Gate futures open orders", gate::kOrders.futures,
                                 {{"contract", pair}, {"status", "open"}}, gate::kFuturesOpenPage, Cursor::Offset,
                                 [&](const kit::Document& page) {
                                     return add_page(gate::read_futures_orders(page), plain, *market,
                                                     gate::futures_order_from_raw);
                                 }));
    } else {
        OLV_CHECK(follow_listing(*this, "Gate spot open orders", gate::kOrders.spot,
                                 {{"currency_pair", pair}, {"status", "open"}}, gate::kSpotOpenPage, Cursor::Page,
                                 [&](const kit::Document& page) {
                                     return add_page(gate::read_orders(page), plain, *market, gate::order_from_raw);
                                 }));
    }
    // The price-triggered orders still waiting for their trigger, beside the
    // plain ones (ids of the two books may coincide: each is listed once in its own).
    const std::size_t first_stop = out.size();
    Listed stops(out);
    const kit::ParamList filter{{"status", "open"}, {std::string(gate::kPriceOrderMarketKey.of(market_kind)), pair}};
    if (futures()) {
        OLV_CHECK(follow_listing(*this, "Gate futures price-triggered orders", gate::kPriceOrders.futures, filter,
                                 gate::kFuturesPriceOrderPage, Cursor::Offset, [&](const kit::Document& page) {
                                     return add_page(gate::read_futures_price_orders(page), stops, *market,
                                                     gate::futures_price_order_from_raw);
                                 }));
    } else {
        OLV_CHECK(follow_listing(*this, "Gate spot price-triggered orders", gate::kPriceOrders.spot, filter,
                                 gate::kSpotPriceOrderPage, Cursor::Offset, [&](const kit::Document& page) {
                                     return add_page(gate::read_price_orders(page), stops, *market,
                                                     gate::price_order_from_raw);
                                 }));
    }
    for (std::size_t i = first_stop; i < out.size(); ++i) stop_ids.remember(out[i].id);
    return out;
}

Result<std::vector<Balance>> GateClient::balances() {
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, std::string(gate::kAccounts.of(market_kind))));
    if (!futures()) {
        OLV_TRY(std::vector<gate::RawAccount> rows, gate::read_accounts(reply));
        std::vector<kit::RawBalance> raws;
        raws.reserve(rows.size());
        for (auto& row : rows) raws.push_back({std::move(row.currency), std::move(row.available), std::move(row.locked)});
        return kit::balance_from_raw(raws, {"available", "locked"});
    }
    OLV_TRY(gate::RawFuturesAccount account, gate::read_futures_account(reply));
    OLV_TRY(Decimal available, kit::parse_optional_decimal(account.available, "available"));
    OLV_TRY(Decimal total, kit::parse_optional_decimal(account.total, "total"));
    OLV_TRY(Decimal locked, kit::quantity_difference(total, available, "locked amount of " + account.currency));
    return std::vector<Balance>{Balance{account.currency, available, locked}};
}

}  // namespace olvane
