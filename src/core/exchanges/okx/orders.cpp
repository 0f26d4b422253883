// Order entry: placing, cancelling, querying and listing orders, balances,
// and the translation of an OrderRequest into OKX's order object.
#include <string>
#include <utility>

#include "core/exchanges/kit/pages.hpp"
#include "core/exchanges/kit/rest.hpp"
#include "core/exchanges/kit/stop_orders.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/exchanges/okx/client.hpp"
#include "core/exchanges/okx/venue.hpp"
#include "core/text.hpp"

namespace olvane {

namespace {

using nlohmann::json;

// A hedge-mode order names the position it touches: a buy that opens or a
// sell that reduces touches the long one.
std::string_view position_side(Side side, bool reduce_only) {
    // The two flags are compared, not combined with "or": a buy that reduces gives true != true,
    // so "short", and a sell that opens gives false != false, also "short".
    return (side == Side::Buy) != reduce_only ? "long" : "short";
}

// The view returned points into the constant table, so it outlives the call. A mode with no row
// yields an empty text, and order_body asks only when the mode is not None.
std::string_view stp_text(SelfTradePrevention stp) {
    for (const auto& [mode, text] : okx::kStpModes)
        if (mode == stp) return text;
    return "";
}

// A stop-market order ends as a market order once triggered, so order_type puts it under the same
// exclusions as a plain one.
bool market_like(OrderType type) { return type == OrderType::Market || type == OrderType::StopMarket; }

ExchangeError cannot_express(std::string_view feature, std::string_view reason) {
    return kit::unsupported_feature(okx::kCapabilities.display, feature, reason);
}

}  // namespace

// OKX folds time-in-force and post-only into the one `ordType`, so combinations that need two of
// its words are refused before anything is sent. The tests run from the most exclusive wish down:
// a limit order gives "fok", "post_only", "ioc" or "limit", and a market order with an IOC wish
// still gives "market".
Result<std::string> OkxClient::order_type(const OrderRequest& r) {
    const bool market = market_like(r.type);
    if (r.time_in_force == TimeInForce::Fok) {
        if (market)
            return cannot_express("a FOK time-in-force on a market order",
                                  "OKX spells FOK as an order type of its own, which excludes `market`");
        if (r.post_only)
            return cannot_express("post_only together with a non-GTC time-in-force",
                                  "both are OKX order types and only one `ordType` is sent");
        return std::string("fok");
    }
    if (r.post_only) {
        if (market)
            return cannot_express("post_only on a market order",
                                  "`post_only` is an OKX order type, which excludes `market`");
        // FOK has already returned above, so IOC is the one time-in-force left for this test to
        // exclude.
        if (r.time_in_force == TimeInForce::Ioc)
            return cannot_express("post_only together with a non-GTC time-in-force",
                                  "both are OKX order types and only one `ordType` is sent");
        return std::string("post_only");
    }
    if (market) return std::string("market");  // an IOC wish is what a market order does anyway
    return std::string(r.time_in_force == TimeInForce::Ioc ? "ioc" : "limit");
}

// Without a target the order follows the client's own position mode and `td_mode`; with one, both
// come from the position being closed, which may differ from the client's settings. A refusal by
// order_type ends the call before any field is written.
Result<json> OkxClient::order_body(const OrderRequest& r, const PositionTarget* target) const {
    OLV_TRY(std::string type, order_type(r));
    json o = json::object();
    if (r.client_order_id) o["clOrdId"] = *r.client_order_id;
    o["instId"] = inst_id(r.market);
    o["ordType"] = type;
    if (target != nullptr) {
        // A close is sent in the position's own modes: a long/short position
        // is named, a net one is reduced.
        if (target->side) {
            // The side is the one the position reports, not one worked out from the request's buy
            // or sell. `reduceOnly` is left out here even when the request asks for it.
            o["posSide"] = *target->side;
        } else if (r.reduce_only) {
            o["reduceOnly"] = true;
        }
    } else if (hedge()) {
        // Side and `posSide` together already tell an opening order from a reducing one: a
        // reducing buy goes out as "buy" on "short". Hence `reduceOnly` is sent only in the
        // net-mode branch below.
        o["posSide"] = position_side(r.side, r.reduce_only);
    } else if (r.reduce_only) {
        o["reduceOnly"] = true;
    }
    if (r.price) o["px"] = kit::decimal_text(*r.price);
    o["side"] = okx::kSides.text(r.side);
    if (r.stp != SelfTradePrevention::None) o["stpMode"] = stp_text(r.stp);
    o["sz"] = kit::decimal_text(r.quantity);
    o["tdMode"] = target != nullptr ? target->td_mode : std::string_view(td_mode);
    // A spot market buy reads "sz" in the quote currency unless told
    // otherwise: the quantity is always in the base asset here.
    if (market_kind == MarketKind::Spot && type == "market") o["tgtCcy"] = "base_ccy";
    return o;
}

BatchLeg OkxClient::accepted_order(const OrderRequest& request, const okx::PlaceResult& result) {
    // Each element of a reply has its own result code, apart from the envelope's. Anything but
    // "0", an empty code included, becomes an error for this order alone.
    if (result.sCode != "0") return okx::order_error(result.sCode, result.sMsg);
    // The client id echoed by the venue wins; when the reply has none, the request's own is kept,
    // so the caller can still match the order.
    return kit::accepted_order(request, result.ordId,
                               result.clOrdId.empty() ? request.client_order_id : std::optional(result.clOrdId));
}

// The spot reduce-only check stands before the split so that it covers both the plain and the algo
// path. Neither path repeats it.
Result<Order> OkxClient::submit_order(const OrderRequest& request) {
    OLV_CHECK(check_spot_reduce_only(request.reduce_only));
    if (is_stop(request.type)) return place_algo(request);
    return place_plain(request);
}

// Builds the body, sends it and reads the reply as a list, of which only the first element matters
// because one order was sent. A null target means an ordinary order; a close passes the position's
// target through to order_body.
Result<Order> OkxClient::place_plain(const OrderRequest& request, const PositionTarget* target) {
    OLV_TRY(json body, order_body(request, target));
    OLV_TRY(json data, order_request(okx::kOrder, body));
    OLV_TRY(std::vector<okx::PlaceResult> results, okx::read_place_results(data));
    // An empty list still reads as a valid one, so this test is what makes `front()` below legal.
    if (results.empty()) return ExchangeError::venue("empty", "empty order response");
    return accepted_order(request, results.front());
}

// A stop order rests as a conditional algo order until its trigger.
Result<Order> OkxClient::place_algo(const OrderRequest& r) {
    // The body is built here and not by order_body, because an algo order has other field names
    // and a fixed `ordType`. The request must carry a `stop_price`, which is dereferenced below.
    json o = json::object();
    if (r.client_order_id) o["algoClOrdId"] = *r.client_order_id;
    o["instId"] = inst_id(r.market);
    o["ordType"] = okx::kStopKind;
    // A hedge-mode stop that reduces carries both `posSide` and `reduceOnly`, where order_body
    // sends `posSide` alone.
    if (hedge()) o["posSide"] = position_side(r.side, r.reduce_only);
    if (r.reduce_only) o["reduceOnly"] = true;
    o["side"] = okx::kSides.text(r.side);
    // "-1" asks for a market order at the trigger. A stop at 90 with price 89.5 sends "89.5" here
    // and rests as a stop-limit; with no price it sends "-1". optional_price in records.cpp reads
    // that "-1" back as no price.
    o["slOrdPx"] = r.price ? kit::decimal_text(*r.price) : std::string("-1");
    o["slTriggerPx"] = kit::decimal_text(*r.stop_price);
    o["sz"] = kit::decimal_text(r.quantity);
    o["tdMode"] = td_mode;
    // A spot stop-market buy, like a market buy, reads "sz" in the quote
    // currency unless told otherwise.
    if (market_kind == MarketKind::Spot && !r.price) o["tgtCcy"] = "base_ccy";
    OLV_TRY(json data, order_request(okx::kAlgoOrder, o));
    // Both the refusal check and `data.front()` below need a list with at least one element.
    if (!data.is_array() || data.empty()) return ExchangeError::deserialization("no algo order in the reply");
    if (std::optional<ExchangeError> refused = okx::first_refusal(data)) return std::move(*refused);
    std::string id(kit::str_or_empty(data.front(), "algoId"));
    // From now on a cancel or a query of this id starts at the algo book. The id is remembered
    // before the next line moves it into the Order.
    stop_ids.remember(id);
    return kit::accepted_order(r, std::move(id), r.client_order_id);
}

// An id this client knows as an algo order's goes to the algo book; any
// other to the plain book, and to the algo book only when the plain book
// does not know it (an algo order placed elsewhere).
Status OkxClient::submit_cancel(const Symbol& market, const std::string& order_id) {
    // Each lookup is wrapped in a lambda so that a request goes out only for the book actually
    // tried.
    return kit::in_order_book(
        stop_ids, order_id, [&] { return cancel_plain(market, order_id); },
        [&] { return cancel_algo(market, order_id); });
}

Status OkxClient::cancel_plain(const Symbol& market, const std::string& order_id) {
    OLV_TRY(json data, order_request(okx::kCancelOrder, json{{"instId", inst_id(market)}, {"ordId", order_id}}));
    // The order's own result says whether it was cancelled.
    if (std::optional<ExchangeError> refused = okx::first_refusal(data)) return std::move(*refused);
    return {};
}

Status OkxClient::cancel_algo(const Symbol& market, const std::string& algo_id) {
    // This endpoint takes a list even for a single order, so the one object is wrapped in an
    // array.
    OLV_TRY(json data, order_request(okx::kCancelAlgos,
                                     json::array({json{{"algoId", algo_id}, {"instId", inst_id(market)}}})));
    if (std::optional<ExchangeError> refused = okx::first_refusal(data)) return std::move(*refused);
    // The id may have come here as an unknown one, after the plain book. Once the algo book has
    // accepted the cancel, a later fetch_order can go straight there.
    stop_ids.remember(algo_id);
    return {};
}

// Routes the id between the two books just as submit_cancel does, so an order can be fetched under
// the same id it is cancelled by.
Result<Order> OkxClient::fetch_order(const Symbol& market, const std::string& order_id) {
    return kit::in_order_book(
        stop_ids, order_id, [&] { return query_plain(market, order_id); },
        [&] { return query_algo(market, order_id); });
}

Result<Order> OkxClient::query_plain(const Symbol& market, const std::string& order_id) {
    OLV_TRY(json data, signed_request(HttpMethod::Get, okx::kOrder,
                                      kit::encode_query({{"instId", inst_id(market)}, {"ordId", order_id}})));
    OLV_TRY(std::vector<okx::RawOrder> raws, okx::read_raw_orders(data));
    // An empty list is how a query that matched nothing reads. It must be reported as not found
    // and must not reach `front()`.
    if (raws.empty()) return ExchangeError::not_found("order " + order_id);
    return okx::parse_order(market, raws.front());
}

// The query goes by algo id alone; `market` is used only as the symbol of the resulting Order.
Result<Order> OkxClient::query_algo(const Symbol& market, const std::string& algo_id) {
    OLV_TRY(json data, signed_request(HttpMethod::Get, okx::kAlgoOrder, kit::encode_query({{"algoId", algo_id}})));
    OLV_TRY(std::vector<okx::RawAlgoOrder> raws, okx::read_raw_algo_orders(data));
    if (raws.empty()) return ExchangeError::not_found("order " + algo_id);
    OLV_TRY(Order o, okx::parse_algo_order(market, raws.front()));
    stop_ids.remember(o.id);
    return o;
}

// Walks a listing from the newest page to older ones and gathers every record. A page is read by
// `fast` from its bytes where that works, else item by item through `read_one` over the parsed
// document. Items stay separate Results, so an unreadable record still counts towards the page
// size and paging goes on; the caller meets its error when it unwraps the item.
template <class Raw, class Fast, class ReadOne>
Result<std::vector<Result<Raw>>> OkxClient::all_pages(std::string_view path, const kit::ParamList& params,
                                                      std::string_view what, std::string_view id_key,
                                                      std::string Raw::*id, Fast&& fast, ReadOne&& read_one) {
    using Items = std::vector<Result<Raw>>;
    Items items;
    std::string after;
    OLV_CHECK(kit::follow_pages(what, kit::kMaxListingPages, [&](int) -> Result<kit::More> {
        // The query starts afresh from `params` for each page; appending to one shared list would
        // send `after` and `limit` several times.
        kit::ParamList query = params;
        if (!after.empty()) query.emplace_back("after", after);
        query.emplace_back("limit", std::to_string(okx::kPageSize));
        // The page's items and the id of its last one (none when it has no
        // such text member), as the document gives it.
        std::string last;
        const auto scanned = [&](std::string_view body) -> std::optional<Items> {
            std::optional<std::vector<Raw>> raws = fast(body);
            if (!raws) return std::nullopt;
            // `last` must be copied before the next line moves the records out.
            if (!raws->empty()) last = raws->back().*id;
            return Items(std::make_move_iterator(raws->begin()), std::make_move_iterator(raws->end()));
        };
        const auto read = [&](const json& data) -> Result<Items> {
            if (!data.is_array()) return kit::invalid_type(data, "a sequence");
            // The id is taken from the document and not from the read record, because the last
            // item may fail to read and still be needed for the next page.
            if (!data.empty()) last = std::string(kit::str_or_empty(data.back(), id_key));
            Items page;
            page.reserve(data.size());
            for (const json& item : data) page.push_back(read_one(item));
            return page;
        };
        OLV_TRY(Items page, exchange_read({HttpMethod::Get, std::string(path), kit::encode_query(query), {},
                                           kit::Auth::Signed},
                                          scanned, okx::envelope_data, read));
        // A short page ends the walk. Were the page size 100, 250 orders would take requests of
        // 100, 100 and 50, and exactly 200 would take a third request that comes back empty.
        const bool full = page.size() >= static_cast<std::size_t>(okx::kPageSize);
        if (full) {
            after = std::move(last);
            // Without the last id there is no asking for the older page.
            if (after.empty())
                return ExchangeError::deserialization(std::string(what) + ": a full page whose last entry has no " +
                                                      quoted(id_key));
        }
        for (Result<Raw>& item : page) items.push_back(std::move(item));
        return full ? kit::More::Yes : kit::More::No;
    }));
    return items;
}

Status OkxClient::list_algo_orders(std::string_view kind, const std::optional<Symbol>& market,
                                   std::vector<Order>& out) {
    // One call covers one algo kind, so open_orders calls this once per listed kind and lets each
    // call append to `out`.
    kit::ParamList params{{"ordType", std::string(kind)}, {"instType", std::string(inst_type())}};
    if (market) params.emplace_back("instId", inst_id(*market));
    OLV_TRY(std::vector<Result<okx::RawAlgoOrder>> items,
            all_pages(okx::kAlgoOrders, params, "the open algo orders", "algoId", &okx::RawAlgoOrder::algoId,
                      okx::scan_algo_order_page, okx::read_raw_algo_order));
    for (Result<okx::RawAlgoOrder>& item : items) {
        // The first record that cannot be read or converted fails the listing. By then `out` may
        // already hold earlier orders; open_orders drops them with its own error.
        OLV_TRY(okx::RawAlgoOrder raw, std::move(item));
        OLV_TRY(Order o, okx::parse_algo_order(market ? *market : okx::symbol_of_inst_id(raw.instId), raw));
        // Remembering listed ids lets a stop placed elsewhere be cancelled through the algo book
        // at once, without trying the plain book first.
        stop_ids.remember(o.id);
        out.push_back(std::move(o));
    }
    return {};
}

// The plain orders, then the stop orders and brackets resting beside them.
Result<std::vector<Order>> OkxClient::open_orders(const std::optional<Symbol>& market) {
    kit::ParamList params{{"instType", std::string(inst_type())}};
    if (market) params.emplace_back("instId", inst_id(*market));
    OLV_TRY(std::vector<Result<okx::RawOrder>> items,
            all_pages(okx::kPendingOrders, params, "the open orders", "ordId", &okx::RawOrder::ordId,
                      okx::scan_order_page, okx::read_raw_order));
    std::vector<Order> out;
    out.reserve(items.size());
    for (Result<okx::RawOrder>& item : items) {
        OLV_TRY(okx::RawOrder raw, std::move(item));
        // With a market given, its symbol is used as it is; without one, each order's symbol comes
        // from its own `instId`.
        OLV_TRY(Order o, okx::parse_order(market ? *market : okx::symbol_of_inst_id(raw.instId), raw));
        out.push_back(std::move(o));
    }
    // A failure in any kind fails the whole call, so the caller gets a complete list or an error,
    // never the plain orders alone.
    for (const std::string_view kind : okx::kListedAlgoKinds) OLV_CHECK(list_algo_orders(kind, market, out));
    return out;
}

Result<std::vector<Balance>> OkxClient::balances() {
    OLV_TRY(json data, signed_request(HttpMethod::Get, okx::kBalance, ""));
    OLV_TRY(std::vector<okx::RawBalance> accounts, okx::read_raw_balances(data));
    // Only the first account record is converted; an empty list is an error, not an empty set of
    // balances.
    if (accounts.empty()) return ExchangeError::not_found("no balance account");
    return okx::balances_of(accounts.front());
}

}  // namespace olvane
