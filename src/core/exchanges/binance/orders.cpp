// Order entry: placing, querying, cancelling and listing orders, balances, and
// the translation of an OrderRequest into Binance's order parameters.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/binance/client.hpp"
#include "core/exchanges/binance/internal.hpp"
#include "core/exchanges/binance/records.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/exchanges/kit/stop_orders.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/text.hpp"

namespace olvane {

namespace {

bool is_futures(MarketKind kind) { return kind == MarketKind::UsdMFutures; }

// The side of the position a hedge-mode order touches: a buy that opens or a
// sell that reduces touches the long side.
std::string_view hedge_position_side(Side side, bool reduce_only) {
    // The inequality acts as an exclusive or. A plain buy gives true != false, so LONG; a reducing
    // buy gives true != true and closes a short, so SHORT; a reducing sell gives false != true, so
    // LONG; a plain sell is SHORT.
    const bool long_side = (side == Side::Buy) != reduce_only;
    return long_side ? "LONG" : "SHORT";
}

// The exchange's trading filters of one market, as the venue would apply them.
Status check_filters(const OrderRequest& r, const binance::TradingFilters& f) {
    const auto fail = [](std::string text) { return ExchangeError::filter_violation(std::move(text)); };
    const auto multiple_of = [](const Decimal& value, const Decimal& step) {
        // A value fits when the quotient has no decimals left once normalized: 0.015 / 0.005 is 3
        // and passes, 0.017 / 0.005 is 3.4 and does not. A division that yields no value counts as
        // a misfit. The callers test that the step is positive first, so zero is never the
        // divisor.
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
    // An order without a price, such as a market order, is done here: the price and notional rules
    // below need one.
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
        // Quantity 0.001 at price 4000 makes a notional of 4, which a minimum of 5 refuses. If the
        // product cannot be computed there is nothing to compare and this test is passed over.
        const auto notional = r.quantity.checked_mul(price);
        if (notional && *notional < f.min_notional)
            return fail("MIN_NOTIONAL: notional " + notional->to_string() + " below minimum " +
                        f.min_notional.to_string());
    }
    return {};
}

// Converts a whole list or none of it: the first record that does not convert ends the call with
// its error. A given market is put on each order as it is; without one the symbol is split out of
// the record's own market id.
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

// Futures reports a total and an available amount but no locked one, so the locked part is their
// difference: a balance of 100 with 75 available leaves 25 locked. The label passed along names
// the asset, so that a failed subtraction can be traced to its record.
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

// Chooses the venue's type name and timeInForce together, because the two depend on each other. An
// empty time in force tells order_param_list to leave the parameter out. Combinations the venue
// has no form for come back as an error instead of being sent in a changed form.
Result<binance::OrderKind> BinanceClient::order_kind(const OrderRequest& request, bool futures) {
    const std::string_view venue = binance::kCapabilities.display;
    const auto tif = [&] { return binance::time_in_force_text(request.time_in_force); };
    switch (request.type) {
        case OrderType::Market:
        case OrderType::StopMarket:
            // FOK is refused because dropping it would change what the caller asked for. Other
            // values pass but are not sent: both market kinds return an empty time in force.
            if (request.time_in_force == TimeInForce::Fok)
                return kit::unsupported_feature(venue, "a FOK time-in-force on a market order",
                                                "Binance accepts timeInForce only on the limit order types");
            if (request.type == OrderType::Market) return binance::OrderKind{"MARKET", {}};
            // USD-M futures names its triggered kinds apart from spot's.
            return binance::OrderKind{futures ? "STOP_MARKET" : "STOP_LOSS", {}};
        case OrderType::Limit:
            if (!request.post_only) return binance::OrderKind{"LIMIT", tif()};
            // Gtc passes but is not sent as such: LIMIT_MAKER carries no timeInForce, and on
            // futures GTX fills the one slot there is.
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

// Expresses reduce-only in the way the account's mode allows. In hedge mode positionSide takes the
// place of reduceOnly, which Binance does not accept there; a reducing sell goes out as SELL with
// LONG. In one-way mode the flag is sent just when set. Spot refuses it, since dropping it
// silently would place an order without the promised restriction.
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

// The one builder behind single, batch and algo orders, so a parameter added here reaches all
// three. The algo flag changes the names of the trigger price and client id, adds algoType, and
// may hold back the price. Type and position rules can each fail, which ends the call before a
// request is sent.
Result<kit::ParamList> BinanceClient::order_param_list(const OrderRequest& r, bool hedge, MarketKind kind,
                                                      bool algo) {
    const bool on_futures = is_futures(kind);
    OLV_TRY(binance::OrderKind order, order_kind(r, on_futures));
    kit::ParamList p;
    if (algo) p.emplace_back("algoType", binance::kAlgoType);
    p.emplace_back("symbol", binance::market_id(r.market));
    p.emplace_back("side", binance::kSides.text(r.side));
    p.emplace_back("type", order.type);
    p.emplace_back("quantity", kit::decimal_text(r.quantity));
    // An algo stop-market order fires a market order: it has no price of its own.
    if (r.price && (!algo || r.type == OrderType::StopLimit)) p.emplace_back("price", kit::decimal_text(*r.price));
    // The same trigger goes by triggerPrice in the algo book and stopPrice at the plain order
    // endpoint; the client id below is renamed in the same way.
    if (r.stop_price) p.emplace_back(algo ? "triggerPrice" : "stopPrice", kit::decimal_text(*r.stop_price));
    if (!order.time_in_force.empty()) p.emplace_back("timeInForce", order.time_in_force);
    if (r.client_order_id) p.emplace_back(algo ? "clientAlgoId" : "newClientOrderId", *r.client_order_id);
    OLV_TRY(kit::ParamList position, position_params(hedge, kind, r.side, r.reduce_only));
    for (auto& pair : position) p.push_back(std::move(pair));
    if (r.stp != SelfTradePrevention::None) p.emplace_back("selfTradePreventionMode", binance::stp_text(r.stp));
    // Spot answers stop and post-only orders with a bare acknowledgement by
    // default, which lacks the fields of the order record: a placed order would
    // read as a failure and invite a second placement.
    if (!on_futures) p.emplace_back("newOrderRespType", "RESULT");
    return p;
}

Result<kit::ParamList> BinanceClient::order_params(const OrderRequest& r) const {
    return order_param_list(r, hedge_mode, market_kind, /*algo=*/false);
}

// Takes the hedge mode as an argument instead of reading the client's, and fixes the market kind
// to futures and algo to false. A stop order given here therefore gets the plain parameter names,
// not those of the algo book.
Result<std::string> BinanceClient::order_params_json(const OrderRequest& r, bool hedge) {
    // The batch is a USD-M futures request: the same members as its query.
    OLV_TRY(kit::ParamList params, order_param_list(r, hedge, MarketKind::UsdMFutures, /*algo=*/false));
    nlohmann::json o = nlohmann::json::object();
    // The values stay JSON strings, so a quantity such as 0.1 keeps its exact decimal text and
    // never passes through floating point.
    for (auto& [name, value] : params) o[name] = std::move(value);
    try {
        // dump() throws on a string that is not valid UTF-8. The catch turns that into an error
        // result, so callers have one way of failing to handle.
        return o.dump();
    } catch (const nlohmann::json::exception&) {
        // Only caller texts can be malformed here (an id that is not UTF-8).
        return ExchangeError::invalid_order("order texts must be valid UTF-8");
    }
}

// Decides the endpoint for placing an order: futures stops go to the algo book, while spot stops
// use the same endpoint as other spot orders.
bool BinanceClient::is_algo(const OrderRequest& request) const noexcept {
    return futures() && is_stop(request.type);
}

Result<kit::ParamList> BinanceClient::algo_params(const OrderRequest& r) const {
    return order_param_list(r, hedge_mode, market_kind, /*algo=*/true);
}

Result<Order> BinanceClient::place_algo(const OrderRequest& request) {
    OLV_TRY(kit::ParamList params, algo_params(request));
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Post, binance::kAlgoOrder, kit::encode_query(params)));
    OLV_TRY(binance::RawAlgoOrder raw, binance::read_raw_algo_order(reply));
    // The order exists at the venue by now, so its id is noted before the record is converted.
    // Even if the conversion fails, a later fetch or cancel by this id can be led to the algo
    // book.
    algo_ids.remember(std::to_string(raw.algoId));
    return binance::with_client_id(binance::algo_order_from_raw(request.market, raw), request);
}

// Checks the filters locally first, so a misfit order costs no request. Then the order takes one
// of two routes, the algo endpoint or the plain one, and both end by returning an Order built from
// the venue's reply.
Result<Order> BinanceClient::submit_order(const OrderRequest& request) {
    // A market with no entry in filters is sent unchecked and left to the venue to judge.
    if (const auto it = filters.find(request.market); it != filters.end()) {
        OLV_CHECK(check_filters(request, it->second));
    }
    if (is_algo(request)) return place_algo(request);
    OLV_TRY(kit::ParamList params, order_params(request));
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Post, binance::kOrder.of(market_kind), kit::encode_query(params)));
    return binance::with_client_id(binance::order_reply(reply, request.market, futures()), request);
}

Result<kit::Document> BinanceClient::query_order_reply(const Symbol& market, const std::string& order_id) const {
    return signed_call(HttpMethod::Get, binance::kOrder.of(market_kind),
                       kit::encode_query({{"symbol", binance::market_id(market)}, {"orderId", order_id}}));
}

Result<Order> BinanceClient::query_plain(const Symbol& market, const std::string& order_id) const {
    OLV_TRY(kit::Document reply, query_order_reply(market, order_id));
    return binance::order_reply(reply, market, futures());
}

Status BinanceClient::cancel_plain(const Symbol& market, const std::string& order_id) const {
    return signed_perform(HttpMethod::Delete, binance::kOrder.of(market_kind),
                          kit::encode_query({{"symbol", binance::market_id(market)}, {"orderId", order_id}}));
}

// Fetches an algo order by id and confirms its market, answering NotFound for a mismatch. A reply
// that leaves the symbol out is accepted, because the field is optional in the record.
Result<binance::RawAlgoOrder> BinanceClient::algo_record(const Symbol& market, const std::string& algo_id) const {
    OLV_TRY(kit::Document reply,
            signed_call(HttpMethod::Get, binance::kAlgoOrder, kit::encode_query({{"algoId", algo_id}})));
    OLV_TRY(binance::RawAlgoOrder raw, binance::read_raw_algo_order(reply));
    // The algo endpoints take no market: an id of another market's order is
    // not the order asked for.
    if (!raw.symbol.empty() && raw.symbol != binance::market_id(market))
        return ExchangeError::not_found("order " + quoted(algo_id) + " is not an order of " + market.to_string());
    return raw;
}

// Needs up to two requests: one for the stop itself and, once it has triggered, one for the order
// it placed. The result keeps the stop's own id, type and prices and takes status and fills from
// the placed order.
Result<Order> BinanceClient::query_algo(const Symbol& market, const std::string& algo_id) {
    OLV_TRY(binance::RawAlgoOrder raw, algo_record(market, algo_id));
    algo_ids.remember(algo_id);
    // FINISHED: the order it placed has ended (filled, cancelled or expired).
    const bool finished = raw.algoStatus == "FINISHED";
    const bool triggered = finished || raw.algoStatus == "TRIGGERED";
    // An empty id and the text 0 both mean that no placed order is known, so the status comes from
    // the algo record alone.
    if (!triggered || raw.actualOrderId.empty() || raw.actualOrderId == "0")
        return binance::algo_order_from_raw(market, raw);
    // Whether a triggered stop filled is the order it placed that tells.
    Result<Order> placed = query_plain(market, raw.actualOrderId);
    if (placed) return binance::algo_order_from_raw(market, raw, &placed.value());
    // Only NotFound says something about the order. Any other failure, such as a lost connection,
    // is passed on; treating it as unfilled would report an outcome nobody has confirmed.
    if (placed.error().kind() != ExchangeError::Kind::NotFound) return std::move(placed).error();
    // The venue forgets an order only once it ended without a fill: the stop
    // ended unfilled.
    Order unfilled;
    // FINISHED with no order to be found becomes Canceled; TRIGGERED stays New, so that a stop
    // still in progress is not reported as ended.
    unfilled.status = finished ? OrderStatus::Canceled : OrderStatus::New;
    return binance::algo_order_from_raw(market, raw, &unfilled);
}

Status BinanceClient::cancel_algo(const Symbol& market, const std::string& algo_id) {
    // The delete below names just the algoId, so the venue cannot notice a wrong market. An id not
    // yet remembered is looked up first, and a failed lookup or another market's order ends the
    // call with nothing cancelled.
    if (!algo_ids.contains(algo_id)) {
        OLV_TRY(binance::RawAlgoOrder raw, algo_record(market, algo_id));
        (void)raw;
        algo_ids.remember(algo_id);
    }
    return signed_perform(HttpMethod::Delete, binance::kAlgoOrder, kit::encode_query({{"algoId", algo_id}}));
}

// Spot has a single order book. On futures an id may belong to the plain or the algo book, so both
// ways of asking are handed to kit::in_order_book together with the remembered algo ids.
// submit_cancel follows the same pattern and must stay in step with it.
Result<Order> BinanceClient::fetch_order(const Symbol& market, const std::string& order_id) {
    if (!futures()) return query_plain(market, order_id);
    return kit::in_order_book(
        algo_ids, order_id, [&] { return query_plain(market, order_id); },
        [&] { return query_algo(market, order_id); });
}

Status BinanceClient::submit_cancel(const Symbol& market, const std::string& order_id) {
    if (!futures()) return cancel_plain(market, order_id);
    return kit::in_order_book(
        algo_ids, order_id, [&] { return cancel_plain(market, order_id); },
        [&] { return cancel_algo(market, order_id); });
}

// Lists one market, or all of them when none is given. Futures needs a second request for the algo
// book, and a failure in either one fails the whole call, so a caller never takes half a list for
// the full one.
Result<std::vector<Order>> BinanceClient::open_orders(const std::optional<Symbol>& market) {
    std::string query = market ? kit::encode_query({{"symbol", binance::market_id(*market)}}) : "";
    // The reply's document goes once its records are read, so that a long
    // list is never held as document, records and orders at once.
    const auto read_raws = [&]() -> Result<std::vector<binance::RawOrder>> {
        // Two readers are supplied: scan_raw_orders works on the reply's text and gives no reason
        // when it cannot read it, while read_raw_orders works on a parsed document and returns an
        // error that says what failed.
        return call_read({HttpMethod::Get, std::string(binance::kOpenOrders.of(market_kind)), query, {},
                          kit::Auth::Signed},
                         binance::scan_raw_orders,
                         [](const kit::Document& reply) { return binance::read_raw_orders(reply); });
    };
    OLV_TRY(std::vector<binance::RawOrder> raws, read_raws());
    OLV_TRY(std::vector<Order> out, orders_from_raw(raws, market, futures()));
    if (!futures()) return out;
    // Futures stop orders rest in the algo book, listed apart.
    OLV_TRY(kit::Document algo_reply, signed_call(HttpMethod::Get, binance::kOpenAlgoOrders, std::move(query)));
    OLV_TRY(std::vector<binance::RawAlgoOrder> algos, binance::read_raw_algo_orders(algo_reply));
    out.reserve(out.size() + algos.size());
    for (const auto& raw : algos) {
        OLV_TRY(Order order, binance::algo_order_from_raw(market ? *market : binance::split_market_id(raw.symbol), raw));
        // Remembering listed ids lets a stop placed elsewhere be fetched or cancelled later
        // without first being taken for an unknown id.
        algo_ids.remember(order.id);
        out.push_back(std::move(order));
    }
    return out;
}

// The two market kinds answer in different shapes: futures with a list of balances at the root,
// spot with an account object that holds the list. Each shape therefore has its own reader and its
// own conversion.
Result<std::vector<Balance>> BinanceClient::balances() {
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, binance::kAccount.of(market_kind), ""));
    if (futures()) {
        OLV_TRY(std::vector<binance::RawFuturesBalance> raws, binance::read_raw_futures_balances(reply));
        return futures_balances(raws);
    }
    OLV_TRY(binance::RawAccount account, binance::read_raw_account(reply));
    return spot_balances(account.balances);
}

}  // namespace olvane
