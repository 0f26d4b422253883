// Order entry: placing (plain and plan orders), querying, cancelling and
// listing orders, and balances. Plain orders and plan (stop) orders live in
// two books with their own endpoints; an id is looked for in the plain book
// first unless it is known to be a plan order (kit::in_order_book). Stop
// orders rest in the plan book as plan (trigger) orders until their trigger
// price is met, with a cancel, a listing and a history of their own; the
// venue has no plan-order detail: a query looks the id up in the listing,
// then in the history.
#include <algorithm>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/bitget/client.hpp"
#include "core/exchanges/bitget/internal.hpp"
#include "core/exchanges/bitget/records.hpp"
#include "core/exchanges/bitget/venue.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/pages.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/text.hpp"

namespace olvane {

namespace {

using nlohmann::json;
using bitget::in;

// Either id counts as a match, because callers may hold the venue's id or the client id that stood
// for it.
bool names(const bitget::RawPlanOrder& raw, std::string_view id) { return raw.orderId == id || raw.clientOid == id; }

// A failure entry of a plan cancel: its code through the error table (an
// unknown id is NotFound), else refused with the venue's words.
ExchangeError cancel_failure(const bitget::BatchEntry& e) {
    if (!e.errorCode.empty()) return kit::venue_error(bitget::kErrors, e.errorCode, e.errorMsg);
    return ExchangeError::order_rejected("cancel", e.errorMsg.empty() ? "not cancelled" : e.errorMsg);
}

}  // namespace

Result<Order> BitgetClient::submit_order(const OrderRequest& r) {
    // place does not run these refusals itself, so a path that reaches it another way must call
    // check_order_path first.
    OLV_CHECK(check_order_path(r));
    return place(r);
}

// Builds one body for both books: the common fields first, then those of a plan or a plain order,
// then the futures account fields. The type decides the endpoint too, and whether the resulting id
// is remembered as a plan order's.
Result<Order> BitgetClient::place(const OrderRequest& r) {
    const bool plan = is_stop(r.type);
    json body = json::object();
    body["symbol"] = bitget::market_id(r.market);
    bitget::add_side_fields(body, r.side, r.reduce_only, futures(), position_mode == PositionMode::Hedge);
    // Says how the order executes, not that it waits for a trigger: a stop order is also sent as
    // "limit" or "market" here, and the trigger fields below make it a plan order.
    body["orderType"] = is_limit_priced(r.type) ? "limit" : "market";
    body["size"] = kit::decimal_text(r.quantity);
    if (r.client_order_id) body["clientOid"] = *r.client_order_id;
    // A stop order must arrive with stop_price set, since it is dereferenced without a test. The
    // limit price is optional: a stop without one sends no price field.
    if (plan) {
        // Plan orders carry no force and no self-trade mode.
        body["triggerPrice"] = kit::decimal_text(*r.stop_price);
        body["triggerType"] = bitget::kTriggerType.of(market_kind);
        if (r.price) body[bitget::kPlanPriceKey.of(market_kind)] = kit::decimal_text(*r.price);
        if (futures()) body["planType"] = bitget::kPlanType;
    } else {
        // A refused combination, such as post-only with FOK, returns from here before anything is
        // sent.
        OLV_TRY(body["force"], force_text(r));
        if (r.price) body["price"] = kit::decimal_text(*r.price);
        // None is expressed by leaving the field out, as stp_text has only an empty text for it.
        if (r.stp != SelfTradePrevention::None) body["stpMode"] = bitget::stp_text(r.stp);
    }
    if (futures()) {
        body["productType"] = bitget::kProductType;
        body["marginMode"] = margin_mode_text();
        body["marginCoin"] = bitget::kMarginCoin;
    }
    OLV_TRY(std::string text, bitget::request_text(body));
    const kit::MarketText& path = plan ? bitget::kPlacePlanOrder : bitget::kPlaceOrder;
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Post, path.of(market_kind), {}, std::move(text)));
    OLV_TRY(bitget::PlaceResult placed, bitget::read_place_result(data_of(reply), in(reply)));

    // Every order goes out with a client id, which the venue keeps as sent.
    // A reduce-only order may be answered without an order id: its client id
    // then stands for it, and cancel and query send it as "clientOid".
    std::optional<std::string> client_id = r.client_order_id;
    // For a plain order the client id in the reply replaces the caller's, which also covers an
    // order the caller sent without one. A plan order keeps the caller's.
    if (!plan && !placed.clientOid.empty()) client_id = std::move(placed.clientOid);
    // With orderId "123" the id is "123". With an empty orderId and client id "abc" it is "abc",
    // which id_key later sends as "clientOid". value_or copies here, so client_id is still whole
    // when it is moved into the result.
    std::string id = !placed.orderId.empty() ? std::move(placed.orderId) : client_id.value_or(std::string());
    // Has to come before the id is moved into the result below. From then on a cancel or query by
    // this id goes to the plan book.
    if (plan) stop_ids.remember(id);
    return kit::accepted_order(r, std::move(id), std::move(client_id));
}

// ---- the plain book ----

Result<Order> BitgetClient::query_plain(const Symbol& market, const std::string& order_id) {
    // The two endpoints differ in shape: futures wants symbol and product type and answers with
    // one order, spot takes the id alone and answers with a list.
    if (futures()) {
        const std::string query = kit::encode_query({{"symbol", bitget::market_id(market)},
                                                     {"productType", std::string(bitget::kProductType)},
                                                     {std::string(bitget::id_key(order_id)), order_id}});
        OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, bitget::kOrderInfo.futures, query));
        OLV_TRY(bitget::RawOrder raw, bitget::read_order(data_of(reply), in(reply)));
        return bitget::order_from_raw(raw, market, bitget::OrderFrom::Futures);
    }
    OLV_TRY(kit::Document reply,
            signed_call(HttpMethod::Get, bitget::kOrderInfo.spot,
                        kit::encode_query({{std::string(bitget::id_key(order_id)), order_id}})));
    OLV_TRY(std::vector<bitget::RawOrder> raws, bitget::read_orders(data_of(reply), in(reply)));
    // On spot an unknown id can show as an empty list under a success code, so it is turned into
    // NotFound here, before front() is used.
    if (raws.empty()) return ExchangeError::not_found("order " + quoted(order_id));
    return bitget::order_from_raw(raws.front(), market, bitget::OrderFrom::Spot);
}

Status BitgetClient::cancel_plain(const Symbol& market, const std::string& order_id) {
    json body = json::object();
    // The id goes under the key that fits its form: "1234" as "orderId", any id with another
    // character as "clientOid".
    body[bitget::id_key(order_id)] = order_id;
    body["symbol"] = bitget::market_id(market);
    if (futures()) {
        body["marginCoin"] = bitget::kMarginCoin;
        body["productType"] = bitget::kProductType;
    }
    OLV_TRY(std::string text, bitget::request_text(body));
    // Only the envelope's code is judged; the reply's data is not read. Success means that the
    // venue accepted the cancel request.
    OLV_CHECK(signed_call(HttpMethod::Post, bitget::kCancelOrder.of(market_kind), {}, std::move(text)));
    return {};
}

Status BitgetClient::follow_listing(std::string_view what, std::string_view path, const kit::ParamList& params,
                                    const PageReader& read) const {
    return follow_cursor(what, params, [&](std::string query) -> Result<std::optional<std::string>> {
        // The reply lives only for this one page, so `read` must copy whatever it wants to keep
        // from the data it is given.
        OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, path, std::move(query)));
        return read(data_of(reply), in(reply));
    });
}

// Defined in this source file and not in the header, so it can be instantiated only for the row
// types used here, unless an explicit instantiation is added.
template <class Row>
Status BitgetClient::follow_order_listing(std::string_view what, std::string_view path, const kit::ParamList& params,
                                          const OrderPageScan<Row>& fast, const OrderPageRead<Row>& read,
                                          const RowConvert<Row>& convert, const std::optional<Symbol>& market,
                                          std::vector<Order>& out) const {
    return follow_cursor(what, params, [&](std::string query) -> Result<std::optional<std::string>> {
        OLV_TRY(bitget::Page<Row> page,
                call_read({HttpMethod::Get, std::string(path), std::move(query), {}, kit::Auth::Signed}, fast,
                          [&](const kit::Document& reply) { return read(data_of(reply), in(reply)); }));
        // Appends the page's orders to `out` and returns the next cursor. If a later page fails,
        // `out` still holds the earlier rows, so a caller must drop it on error, as open_plain and
        // open_plans do by returning at once.
        return bitget::take_page(page, convert, market, out);
    });
}

Status BitgetClient::follow_cursor(std::string_view what, const kit::ParamList& params,
                                   const std::function<Result<std::optional<std::string>>(std::string)>& page) const {
    // Empty until a page names a cursor. The first query then has no "idLessThan"; if its page
    // gives "900", the second asks for ids below 900, and a page that gives none ends the walk.
    std::optional<std::string> cursor;
    return kit::follow_pages(what, kit::kMaxListingPages, [&](int) -> Result<kit::More> {
        // A fresh copy for each page: appending to the same list would send "limit" and
        // "idLessThan" again with every round.
        kit::ParamList query = params;
        query.emplace_back("limit", std::to_string(bitget::kPageLimit));
        if (cursor) query.emplace_back("idLessThan", *cursor);
        OLV_TRY(std::optional<std::string> next, page(kit::encode_query(query)));
        // Must stand before the comparison below. When the first page is also the last, both next
        // and cursor are empty and would compare equal, and the error text would dereference an
        // empty optional.
        if (!next) return kit::More::No;
        // A cursor that does not move would read the same page for ever.
        if (next == cursor) return ExchangeError::deserialization(std::string(what) + " does not go on past " + quoted(*next));
        cursor = std::move(next);
        return kit::More::Yes;
    });
}

Result<std::vector<Order>> BitgetClient::open_plain(const std::optional<Symbol>& market) {
    kit::ParamList params;
    if (futures()) params.emplace_back("productType", bitget::kProductType);
    // Without a market the listing covers every symbol, and each order takes its symbol from its
    // own row.
    if (market) params.emplace_back("symbol", bitget::market_id(*market));
    std::vector<Order> out;
    // The row conversion is told which endpoint a row came from. The spot listing has a value of
    // its own, apart from the Spot that query_plain uses.
    const bitget::OrderFrom from = futures() ? bitget::OrderFrom::Futures : bitget::OrderFrom::SpotUnfilled;
    // The byte scan and the document reader must be picked by the same test, since each
    // understands only the page layout of its own market kind.
    OLV_CHECK(follow_order_listing<bitget::RawOrder>(
        "the open orders", bitget::kOpenOrders.of(market_kind), params,
        futures() ? bitget::scan_mix_orders_page : bitget::scan_spot_orders_page,
        futures() ? bitget::read_mix_orders_page : bitget::read_spot_orders_page,
        [from](const bitget::RawOrder& raw, Symbol symbol) { return bitget::order_from_raw(raw, std::move(symbol), from); },
        market, out));
    return out;
}

// ---- the plan book ----

Result<std::vector<Status>> BitgetClient::cancel_plans(const Symbol& market, const std::vector<std::string>& order_ids) {
    // Holds one outcome per id in the caller's order; each branch of the loops below must add
    // exactly one, or later outcomes would be matched to the wrong ids.
    std::vector<Status> out;
    out.reserve(order_ids.size());
    if (!futures()) {
        // The spot plan cancel takes one order; its batch form cancels
        // every plan order of whole markets.
        for (const std::string& id : order_ids) {
            json body = json::object();
            body[bitget::id_key(id)] = id;
            Result<std::string> text = bitget::request_text(body);
            // A failure belongs to its id alone: it is recorded and the loop goes on, so cancels
            // already made for earlier ids are still reported.
            if (!text) {
                out.emplace_back(std::move(text).error());
                continue;
            }
            Result<kit::Document> reply =
                signed_call(HttpMethod::Post, bitget::kCancelPlanOrder.spot, {}, std::move(text).value());
            if (!reply) {
                out.emplace_back(std::move(reply).error());
                continue;
            }
            // {"result":"success"}
            const std::string_view result = kit::str_or_empty(data_of(reply.value()), "result");
            // The envelope has already reported success here, so a missing or empty result counts
            // as cancelled. Another word than "success" makes this id's outcome a rejection that
            // quotes it.
            if (!result.empty() && result != "success") {
                out.emplace_back(ExchangeError::order_rejected("cancel", "plan order " + quoted(id) +
                                                                             " not cancelled: " + quoted(result)));
                continue;
            }
            out.emplace_back();
        }
        return out;
    }
    // The futures plan cancel is always given the ids: without them it
    // cancels every plan order of the market.
    json list = json::array();
    // Each id becomes an object of its own: "123" and "abc" give
    // [{"orderId":"123"},{"clientOid":"abc"}].
    for (const std::string& id : order_ids) list.push_back(json{{bitget::id_key(id), id}});
    json body = json::object();
    body["orderIdList"] = std::move(list);
    body["symbol"] = bitget::market_id(market);
    body["productType"] = bitget::kProductType;
    body["marginCoin"] = bitget::kMarginCoin;
    // Unlike the spot loop, one request carries all the ids: a malformed id text, a failed call or
    // an unreadable reply fails the whole call instead of one entry.
    OLV_TRY(std::string text, bitget::request_text(body));
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Post, bitget::kCancelPlanOrder.futures, {}, std::move(text)));
    OLV_TRY(bitget::BatchResult result, bitget::read_batch_result(data_of(reply), kit::ReadContext{&reply, false}));
    // Walks the caller's ids, not the reply's lists, so the outcomes keep the order asked for
    // whatever order the venue answers in.
    for (const std::string& id : order_ids) {
        const auto is_id = [&id](const bitget::BatchEntry& e) { return e.orderId == id || e.clientOid == id; };
        if (std::any_of(result.successList.begin(), result.successList.end(), is_id)) {
            out.emplace_back();
            continue;
        }
        // An id found in neither list is reported as rejected, not assumed cancelled. The success
        // list was searched first, so it wins if an id is in both.
        const auto failed = std::find_if(result.failureList.begin(), result.failureList.end(), is_id);
        out.emplace_back(failed != result.failureList.end()
                             ? cancel_failure(*failed)
                             : ExchangeError::order_rejected("cancel", "plan order " + quoted(id) +
                                                                           " not reported as cancelled"));
    }
    return out;
}

Result<Order> BitgetClient::query_plan(const Symbol& market, const std::string& order_id) {
    std::optional<bitget::RawPlanOrder> found;
    if (futures()) {
        // Both the listing and the history take the id.
        const kit::ParamList params{{std::string(bitget::id_key(order_id)), order_id},
                                    {"symbol", bitget::market_id(market)},
                                    {"planType", std::string(bitget::kPlanType)},
                                    {"productType", std::string(bitget::kProductType)}};
        // The open listing is read before the history, so an order that leaves the listing between
        // the two requests can still turn up in the second. A match in the first saves the second
        // request.
        for (const kit::MarketText* book : {&bitget::kOpenPlanOrders, &bitget::kPlanHistory}) {
            OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, book->futures, kit::encode_query(params)));
            OLV_TRY(bitget::Page<bitget::RawPlanOrder> page,
                    bitget::read_mix_plan_page(data_of(reply), kit::ReadContext{&reply, false}));
            // The query already names the id, but the rows are checked again so that a row for
            // another order is not returned as this one.
            for (bitget::RawPlanOrder& raw : page.rows)
                if (names(raw, order_id)) found = std::move(raw);
            if (found) break;
        }
    } else {
        // The spot listings take no id: they are read until it turns up.
        const PageReader look = [&](const json& data, const kit::ReadContext& ctx) -> Result<std::optional<std::string>> {
            OLV_TRY(bitget::Page<bitget::RawPlanOrder> page, bitget::read_spot_plan_page(data, ctx));
            for (bitget::RawPlanOrder& raw : page.rows) {
                if (!names(raw, order_id)) continue;
                found = std::move(raw);
                // An empty cursor ends the paging early. It looks the same as reaching the last
                // page, so the code after the walk tests `found` to tell the two apart.
                return std::optional<std::string>();
            }
            return page.next;
        };
        const std::string symbol = bitget::market_id(market);
        OLV_CHECK(follow_listing("the open plan orders", bitget::kOpenPlanOrders.spot, {{"symbol", symbol}}, look));
        if (!found) {
            // Read once, so that start and end span exactly kPlanHistoryWindowMs. An order older
            // than that is not searched for and ends as NotFound.
            const std::int64_t now = now_ms();
            OLV_CHECK(follow_listing("the plan order history", bitget::kPlanHistory.spot,
                                     {{"symbol", symbol},
                                      {"startTime", std::to_string(now - bitget::kPlanHistoryWindowMs)},
                                      {"endTime", std::to_string(now)}},
                                     look));
        }
    }
    if (!found) return ExchangeError::not_found("order " + quoted(order_id));
    // Remembered in the form the caller used, so that a later query or cancel with the same id
    // goes to the plan book without trying the plain one.
    stop_ids.remember(order_id);
    return bitget::plan_order_from_raw(*found, market);
}

Result<std::vector<Order>> BitgetClient::open_plans(const std::optional<Symbol>& market) {
    kit::ParamList params;
    if (futures()) {
        params.emplace_back("planType", bitget::kPlanType);
        params.emplace_back("productType", bitget::kProductType);
    } else if (!market) {
        return std::vector<Order>{};
    }
    if (market) params.emplace_back("symbol", bitget::market_id(*market));
    std::vector<Order> out;
    OLV_CHECK(follow_order_listing<bitget::RawPlanOrder>(
        "the open plan orders", bitget::kOpenPlanOrders.of(market_kind), params,
        futures() ? bitget::scan_mix_plan_page : bitget::scan_spot_plan_page,
        futures() ? bitget::read_mix_plan_page : bitget::read_spot_plan_page, bitget::plan_order_from_raw, market,
        out));
    // Runs once the whole listing has been read, so a listing that fails halfway adds no ids.
    for (const Order& order : out) stop_ids.remember(order.id);
    return out;
}

// ---- either book ----

Result<Order> BitgetClient::fetch_order(const Symbol& market, const std::string& order_id) {
    // Both lookups are passed as callables, so that only the book chosen by stop_ids, or the
    // second one tried, costs a request.
    return kit::in_order_book(
        stop_ids, order_id, [&] { return query_plain(market, order_id); },
        [&] { return query_plan(market, order_id); });
}

Status BitgetClient::submit_cancel(const Symbol& market, const std::string& order_id) {
    return kit::in_order_book(
        stop_ids, order_id, [&] { return cancel_plain(market, order_id); },
        [&]() -> Status {
            // One id in gives one outcome back, which is what makes front() valid below. A failure
            // of the request as a whole returns from this line instead.
            OLV_TRY(std::vector<Status> outcomes, cancel_plans(market, {order_id}));
            return std::move(outcomes.front());
        });
}

Result<std::vector<Order>> BitgetClient::open_orders(const std::optional<Symbol>& market) {
    // The two books are joined into one list, plain orders first. If either listing fails the
    // whole call fails, so a caller never takes half the open orders for all of them.
    OLV_TRY(std::vector<Order> out, open_plain(market));
    OLV_TRY(std::vector<Order> plans, open_plans(market));
    for (Order& plan : plans) out.push_back(std::move(plan));
    return out;
}

Result<std::vector<Balance>> BitgetClient::balances() {
    if (futures()) {
        OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, bitget::kBalances.futures,
                                                 kit::encode_query({{"productType", std::string(bitget::kProductType)}})));
        OLV_TRY(std::vector<kit::RawBalance> rows, bitget::read_mix_accounts(data_of(reply), in(reply)));
        // The names tell the conversion which fields to use: funds held back are "locked" on
        // futures and "frozen" on spot.
        return kit::balance_from_raw(rows, {"available", "locked"});
    }
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, bitget::kBalances.spot, {}));
    OLV_TRY(std::vector<kit::RawBalance> rows, bitget::read_spot_assets(data_of(reply), in(reply)));
    return kit::balance_from_raw(rows, {"available", "frozen"});
}

}  // namespace olvane
