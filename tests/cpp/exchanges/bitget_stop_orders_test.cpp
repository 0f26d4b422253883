// Bitget stop orders through their life: placed as plan orders, then
// cancelled, queried, listed (beside plain orders, page by page) and streamed,
// against the venue's documented requests and replies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exchanges/bitget/stream_decode.hpp"
#include "exchanges/bitget_fixture.hpp"
#include "support/event_render.hpp"

namespace olvane::testing::bitget_test {
namespace {

using Kind = ExchangeError::Kind;

// Starts from the plain market request, so a stop differs from it only in its type and trigger
// price. It sets no limit price.
OrderRequest stop_market(Side side, const char* quantity, const char* trigger) {
    OrderRequest r = market(side, quantity);
    r.type = OrderType::StopMarket;
    r.stop_price = dec(trigger);
    return r;
}

// The limit price comes before the trigger and both are strings, so swapping them still compiles.
// "24900", "25000" means a sell that triggers at 25000 and then rests at 24900.
OrderRequest stop_limit(Side side, const char* quantity, const char* price, const char* trigger) {
    OrderRequest r = limit(side, quantity, price);
    r.type = OrderType::StopLimit;
    r.stop_price = dec(trigger);
    return r;
}

// A futures plan order as "Get Pending Trigger Order" and the plan history list it.
std::string mix_plan(const std::string& id, const std::string& status, const std::string& type = "limit") {
    // The row says side "buy" with posSide "long" and tradeSide "close", which has to be read as a
    // sell. The limit price sits in price, while executePrice is "0". With type "market" the row
    // still carries price 24900, so a reader must go by orderType to decide whether the order has
    // a limit price. The client id is "c" plus the order id.
    return R"({"planType":"normal_plan","symbol":"BTCUSDT","size":"0.5","orderId":")" + id +
           R"(","clientOid":"c)" + id + R"(","price":"24900","executePrice":"0","callbackRatio":"","triggerPrice":"25000",
        "triggerType":"mark_price","planStatus":")" + status + R"(","side":"buy","posSide":"long","marginCoin":"USDT",
        "marginMode":"crossed","enterPointSource":"API","tradeSide":"close","posMode":"hedge_mode","orderType":")" + type +
           R"(","orderSource":"normal","cTime":"1695808949356","uTime":"1695808949356"})";
}

// A spot plan order as "Get Current Plan Orders" and "Get History Plan Orders" list it.
std::string spot_plan(const std::string& id, const std::string& status = "live") {
    // Unlike the futures row, the limit price is in executePrice, there is no price field, and the
    // state is in status instead of planStatus. The client id is "c" plus the order id; the lookup
    // of "c6" further down relies on that.
    return R"({"orderId":")" + id + R"(","clientOid":"c)" + id + R"(","symbol":"BTCUSDT","triggerPrice":"25000",
        "orderType":"limit","executePrice":"24900","planType":"amount","size":"0.5","status":")" + status +
           R"(","side":"sell","triggerType":"fill_price","enterPointSource":"API","cTime":"1","uTime":"2"})";
}

// The defaults make a last page: nextFlag false and an empty cursor. To make the client ask for
// another page, pass true and the id of the last row, which comes back as idLessThan in the next
// request.
std::string spot_plan_page(const std::vector<std::string>& rows, bool next = false, const std::string& cursor = "") {
    std::string list;
    // The comma goes in front of every row but the first, because only then is the list still
    // empty. No rows gives "[]".
    for (const std::string& r : rows) list += (list.empty() ? "" : ",") + r;
    return std::string(R"({"nextFlag":)") + (next ? "true" : "false") + R"(,"idLessThan":")" + cursor +
           R"(","orderList":[)" + list + "]}";
}

// Plain and plan listings on futures share this envelope, so it wraps rows from plain_row as well
// as from mix_plan. No rows gives an empty array and an empty endId; the null form of both is
// written out by hand where it is tested.
std::string entrusted(const std::vector<std::string>& rows, const std::string& end_id = "") {
    std::string list;
    for (const std::string& r : rows) list += (list.empty() ? "" : ",") + r;
    return R"({"entrustedList":[)" + list + R"(],"endId":")" + end_id + R"("})";
}

// Holds no client id and no trigger price. The same row serves the futures listing and the bare
// array that spot returns.
std::string plain_row(const std::string& id) {
    return R"({"symbol":"BTCUSDT","orderId":")" + id +
           R"(","side":"buy","orderType":"limit","status":"live","size":"1","price":"20000"})";
}

TEST_F(BitgetTest, StopOrdersArePlacedAsPlanOrdersAndRemembered) {
    struct Case {
        const char* name;
        MarketKind kind;
        PositionMode mode;
        OrderRequest request;
        std::string path, body;
    };
    // A sell that may only reduce closes a long, and the two position modes say so differently.
    // One-way sends side "sell" with reduceOnly "YES"; hedge sends side "buy" with tradeSide
    // "close" and no reduceOnly.
    OrderRequest protect = stop_market(Side::Sell, "0.5", "25000");
    protect.reduce_only = true;
    OrderRequest protect_limit = stop_limit(Side::Sell, "0.5", "24900", "25000");
    protect_limit.reduce_only = true;
    // The limit price of a stop-limit goes out as executePrice on spot and as price on futures,
    // and the trigger type is fill_price on spot but mark_price on futures. A stop-market sends
    // neither price field.
    const Case cases[] = {
        {"spot stop-market", MarketKind::Spot, PositionMode::OneWay, stop_market(Side::Sell, "0.5", "25000"),
         "/api/v2/spot/trade/place-plan-order",
         R"({"orderType":"market","side":"sell","size":"0.5","symbol":"BTCUSDT","triggerPrice":"25000","triggerType":"fill_price"})"},
        {"spot stop-limit", MarketKind::Spot, PositionMode::OneWay, stop_limit(Side::Buy, "0.5", "31000", "30900"),
         "/api/v2/spot/trade/place-plan-order",
         R"({"executePrice":"31000","orderType":"limit","side":"buy","size":"0.5","symbol":"BTCUSDT","triggerPrice":"30900","triggerType":"fill_price"})"},
        {"futures stop-market one-way", MarketKind::UsdMFutures, PositionMode::OneWay, protect,
         "/api/v2/mix/order/place-plan-order",
         R"({"marginCoin":"USDT","marginMode":"crossed","orderType":"market","planType":"normal_plan","productType":"USDT-FUTURES","reduceOnly":"YES","side":"sell","size":"0.5","symbol":"BTCUSDT","triggerPrice":"25000","triggerType":"mark_price"})"},
        {"futures stop-limit hedge", MarketKind::UsdMFutures, PositionMode::Hedge, protect_limit,
         "/api/v2/mix/order/place-plan-order",
         R"({"marginCoin":"USDT","marginMode":"crossed","orderType":"limit","planType":"normal_plan","price":"24900","productType":"USDT-FUTURES","side":"buy","size":"0.5","symbol":"BTCUSDT","tradeSide":"close","triggerPrice":"25000","triggerType":"mark_price"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Market kind and position mode are given when the client is made, so each case needs its
        // own client.
        auto client = make({.kind = c.kind, .position_mode = c.mode});
        // The documented reply: {"orderId":"121211212122","clientOid":"121211212122"}.
        ok(R"({"orderId":"1203","clientOid":"x"})");
        const Order placed = client->place_order(c.request).value();
        EXPECT_EQ(path_of(http->last()), c.path);
        nlohmann::json body = last_body();
        // With a start position of 0, rfind can match only at the very beginning, so this tests
        // the prefix. The rest of the id is not pinned, which is why the field is erased before
        // the body is compared.
        EXPECT_EQ(body["clientOid"].get<std::string>().rfind("olex-", 0), 0u);
        body.erase("clientOid");
        // The JSON object keeps its keys sorted, so the dump is stable whatever order the client
        // filled them in. The expected bodies must therefore list their keys alphabetically.
        EXPECT_EQ(body.dump(), c.body);
        EXPECT_EQ(placed.id, "1203");
        // The reply carries only the two ids, so the type and side of the returned order have to
        // come from the request.
        EXPECT_EQ(placed.order_type, c.request.type);
        EXPECT_EQ(placed.side, c.request.side);
        // What is remembered is the venue's order id, not the client id of the same reply. Later
        // cancels and queries use this set to choose the book.
        EXPECT_TRUE(client->stop_ids.contains("1203"));
        EXPECT_FALSE(client->stop_ids.contains("x"));
    }
}

// Placing the stop puts its id into stop_ids, and the cancel then goes straight to the plan
// endpoint. Futures answers with lists of ids and spot with a result word, so success is read
// differently on each.
TEST_F(BitgetTest, ARememberedStopIsCancelledInThePlanBook) {
    auto fut = futures();
    ok(R"({"orderId":"1203","clientOid":"x"})");
    ASSERT_TRUE(fut->place_order(stop_market(Side::Sell, "1", "25000")).ok());
    // The futures plan cancel always names the ids: without them it would
    // cancel every plan order of the market.
    ok(R"({"successList":[{"orderId":"1203","clientOid":"x"}],"failureList":[]})");
    ASSERT_TRUE(fut->cancel_order(btc_usdt(), "1203").ok());
    EXPECT_EQ(path_of(http->last()), "/api/v2/mix/order/cancel-plan-order");
    EXPECT_EQ(*http->last().body,
              R"({"marginCoin":"USDT","orderIdList":[{"orderId":"1203"}],"productType":"USDT-FUTURES","symbol":"BTCUSDT"})");
    // One request placed the order and one cancelled it. A third would mean that the plain book
    // had been tried first.
    EXPECT_EQ(http->requests.size(), 2u);
    // A plan cancel the venue lists as failed is no success.
    ok(R"({"successList":[],"failureList":[{"orderId":"1203","clientOid":"x","errorMsg":"status changed"}]})");
    EXPECT_EQ(fut->cancel_order(btc_usdt(), "1203").error(), ExchangeError::order_rejected("cancel", "status changed"));
    // Here the order is in neither list. That is a rejection too: success needs the id in
    // successList, and an empty failureList is not enough.
    ok(R"({"successList":[],"failureList":[]})");
    EXPECT_EQ(fut->cancel_order(btc_usdt(), "1203").error().kind(), Kind::OrderRejected);

    auto spot = make();
    ok(R"({"orderId":"88","clientOid":"x"})");
    ASSERT_TRUE(spot->place_order(stop_market(Side::Sell, "1", "25000")).ok());
    ok(R"({"result":"success"})");
    ASSERT_TRUE(spot->cancel_order(btc_usdt(), "88").ok());
    EXPECT_EQ(path_of(http->last()), "/api/v2/spot/trade/cancel-plan-order");
    EXPECT_EQ(*http->last().body, R"({"orderId":"88"})");
    // The refusal comes inside a successful reply, so the result word has to be checked as well as
    // the envelope.
    ok(R"({"result":"fail"})");
    EXPECT_EQ(spot->cancel_order(btc_usdt(), "88").error().kind(), Kind::OrderRejected);
}

// The id "5" was never placed, listed or streamed by these clients, so nothing tells them which
// book it is in. They try the plain book and go on to the plan book only when the first answer is
// "not found".
TEST_F(BitgetTest, AnUnknownIdIsCancelledInThePlainBookFirstThenThePlanBook) {
    struct Case {
        const char* name;
        MarketKind kind;
        std::string plain_not_found;  // the plain cancel's documented "not found"
        std::string plan_reply;       // status 200 unless it is an error envelope
        std::string plan_path;
        // Empty when the cancel has to succeed; otherwise the exact error it has to return.
        std::optional<ExchangeError> result;
    };
    // The plan book refuses in two ways: spot with an error envelope, futures with a successful
    // envelope whose failureList names the order. Both must end in the plain book's error. The
    // spot case can tell the two apart, since the plain answer is 43001 and the plan answer 43025.
    const Case cases[] = {
        {"spot, a plan order", MarketKind::Spot, R"({"code":"43001","msg":"The order does not exist"})",
         R"({"code":"00000","msg":"success","data":{"result":"success"}})", "/api/v2/spot/trade/cancel-plan-order",
         std::nullopt},
        {"futures, a plan order", MarketKind::UsdMFutures, R"({"code":"40768","msg":"Order does not exist"})",
         R"({"code":"00000","msg":"success","data":{"successList":[{"orderId":"5","clientOid":""}],"failureList":[]}})",
         "/api/v2/mix/order/cancel-plan-order", std::nullopt},
        // Known to neither book: the plain book's answer.
        {"spot, no such order", MarketKind::Spot, R"({"code":"43001","msg":"The order does not exist"})",
         R"({"code":"43025","msg":"Plan order does not exist"})", "/api/v2/spot/trade/cancel-plan-order",
         from_code(ExchangeError::not_found("The order does not exist"), "43001")},
        {"futures, no such order", MarketKind::UsdMFutures, R"({"code":"40768","msg":"Order does not exist"})",
         R"({"code":"00000","msg":"success","data":{"successList":[],"failureList":[{"orderId":"5","clientOid":"","errorMsg":"Order does not exist","errorCode":"40768"}]}})",
         "/api/v2/mix/order/cancel-plan-order", from_code(ExchangeError::not_found("Order does not exist"), "40768")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The requests of earlier cases have to go, because the checks below take index 0 as the
        // plain cancel and index 1 as the plan cancel.
        http->requests.clear();
        auto client = make({.kind = c.kind});
        http->reply(400, c.plain_not_found);
        // The status follows from the envelope's code. The futures refusal inside failureList
        // still has code 00000 and so goes out with 200, while the 43025 envelope goes out with
        // 400.
        http->reply(c.plan_reply.find("00000") != std::string::npos ? 200 : 400, c.plan_reply);
        const Status cancelled = client->cancel_order(btc_usdt(), "5");
        if (c.result) {
            EXPECT_EQ(cancelled.error(), *c.result);
        } else {
            // The streamed message is evaluated only when the check fails, so error() is not
            // called on a successful status.
            EXPECT_TRUE(cancelled.ok()) << cancelled.error().to_string();
        }
        ASSERT_EQ(http->requests.size(), 2u);
        EXPECT_EQ(path_of(http->requests[0]),
                  c.kind == MarketKind::Spot ? "/api/v2/spot/trade/cancel-order" : "/api/v2/mix/order/cancel-order");
        EXPECT_EQ(path_of(http->requests[1]), c.plan_path);
    }
    // A plain order costs one request, and another refusal is not a "not found".
    http->requests.clear();
    auto client = make();
    ok(R"({"orderId":"5","clientOid":""})");
    ASSERT_TRUE(client->cancel_order(btc_usdt(), "5").ok());
    http->reply(400, R"({"code":"43012","msg":"Insufficient balance"})");
    EXPECT_EQ(client->cancel_order(btc_usdt(), "5").error(), ExchangeError::insufficient_balance());
    // One request for the successful cancel and one for the refused one. A fallback to the plan
    // book after either would make three.
    EXPECT_EQ(http->requests.size(), 2u);
}

// A remembered stop skips the plain order detail. Its query reads the pending list and, if the id
// is not there, the plan history.
TEST_F(BitgetTest, FuturesStopQueriesReadThePendingListThenTheHistory) {
    auto fut = futures(PositionMode::Hedge);
    ok(R"({"orderId":"1203","clientOid":"c1203"})");
    ASSERT_TRUE(fut->place_order(stop_limit(Side::Sell, "0.5", "24900", "25000")).ok());
    // Both plan endpoints are asked with the same parameters, so one string serves the pending and
    // the history checks.
    const std::string query = "orderId=1203&symbol=BTCUSDT&planType=normal_plan&productType=USDT-FUTURES";
    // Resting: "buy" + "close" of the long is a sell.
    ok(entrusted({mix_plan("1203", "live")}, "1203"));
    EXPECT_EQ(fut->query_order(btc_usdt(), "1203").value(),
              (Order{"1203", "c1203", btc_usdt(), Side::Sell, OrderType::StopLimit, OrderStatus::New, dec("0.5"),
                     dec("0"), dec("24900"), std::nullopt, dec("25000")}));
    EXPECT_EQ(path_of(http->last()), "/api/v2/mix/order/orders-plan-pending");
    EXPECT_EQ(query_of(http->last()), query);
    // Finished: no longer pending, found in the history.
    const std::pair<std::string, OrderStatus> finished[] = {
        {"executed", OrderStatus::Filled}, {"cancelled", OrderStatus::Canceled}, {"fail_execute", OrderStatus::Rejected}};
    for (const auto& [status, expected] : finished) {
        // The pending list is null here, not an empty array, and must still read as "no rows" so
        // that the query moves on to the history.
        ok(R"({"entrustedList":null,"endId":null})");
        ok(entrusted({mix_plan("1203", status, "market")}));
        const Order o = fut->query_order(btc_usdt(), "1203").value();
        EXPECT_EQ(o.status, expected) << status;
        EXPECT_EQ(o.order_type, OrderType::StopMarket);
        // The history row does contain price 24900, but its orderType is "market", so the order
        // must come back without a limit price.
        EXPECT_FALSE(o.price);
        EXPECT_EQ(path_of(http->last()), "/api/v2/mix/order/orders-plan-history");
        EXPECT_EQ(query_of(http->last()), query);
    }
    // Two empty replies are needed because both lists are read before the query gives up. The
    // error then names the id that was asked for.
    ok(entrusted({}));
    ok(entrusted({}));
    EXPECT_EQ(fut->query_order(btc_usdt(), "1203").error(), ExchangeError::not_found("order \"1203\""));

    // An id this client has not seen: the plain detail first (the venue's
    // "not found" there), then the plan book; once found it is remembered.
    const std::size_t before = http->requests.size();
    http->reply(400, R"({"code":"40109","msg":"The data of the order cannot be found, please confirm the order number"})");
    ok(entrusted({mix_plan("77", "live")}));
    EXPECT_EQ(fut->query_order(btc_usdt(), "77").value().order_type, OrderType::StopLimit);
    EXPECT_EQ(path_of(http->requests[before]), "/api/v2/mix/order/detail");
    EXPECT_TRUE(fut->stop_ids.contains("77"));
    ok(entrusted({mix_plan("77", "live")}));
    ASSERT_TRUE(fut->query_order(btc_usdt(), "77").ok());
    // The first query of "77" took two requests, the plain detail and the pending list. The second
    // took only the pending list, so 2 + 1 = 3.
    EXPECT_EQ(http->requests.size(), before + 3);
}

// Spot plan orders are found here by reading listings page by page and comparing ids. The cost of
// a query therefore depends on where the order stands.
TEST_F(BitgetTest, SpotStopQueriesWalkTheListingsUntilTheIdTurnsUp) {
    auto spot = make();
    // Not a plain order; on the second page of the open plan orders.
    ok("[]");
    ok(spot_plan_page({spot_plan("9"), spot_plan("8")}, true, "8"));
    // This page also announces a next one, but it holds id "6". The walk has to stop there, which
    // the count of three requests checks.
    ok(spot_plan_page({spot_plan("7"), spot_plan("6")}, true, "6"));
    const Result<Order> queried = spot->query_order(btc_usdt(), "6");
    ASSERT_TRUE(queried.ok()) << queried.error().to_string();
    const Order found = queried.value();
    EXPECT_EQ(found, (Order{"6", "c6", btc_usdt(), Side::Sell, OrderType::StopLimit, OrderStatus::New, dec("0.5"),
                            dec("0"), dec("24900"), std::nullopt, dec("25000")}));
    ASSERT_EQ(http->requests.size(), 3u);
    EXPECT_EQ(query_of(http->requests[0]), "orderId=6");
    EXPECT_EQ(path_of(http->requests[1]), "/api/v2/spot/trade/current-plan-order");
    EXPECT_EQ(query_of(http->requests[1]), "symbol=BTCUSDT&limit=100");
    EXPECT_EQ(query_of(http->requests[2]), "symbol=BTCUSDT&limit=100&idLessThan=8");

    // Remembered now: straight to the plan book; finished, in the history
    // (over the last 90 days, which the venue requires).
    ok(spot_plan_page({}));
    ok(spot_plan_page({spot_plan("6", "executed")}));
    const Result<Order> finished = spot->query_order(btc_usdt(), "6");
    ASSERT_TRUE(finished.ok()) << finished.error().to_string();
    EXPECT_EQ(finished.value().status, OrderStatus::Filled);
    EXPECT_EQ(http->requests.size(), 5u);
    EXPECT_EQ(path_of(http->last()), "/api/v2/spot/trade/history-plan-order");
    // The span is in milliseconds: 90 days × 86,400,000 = 7,776,000,000. The exact comparison
    // works because the client's clock reads kNow in this test.
    EXPECT_EQ(query_of(http->last()), "symbol=BTCUSDT&startTime=" + std::to_string(kNow - 7776000000) +
                                          "&endTime=" + std::to_string(kNow) + "&limit=100");
    // A client id finds the order too, sent as one to the plain book.
    ok("[]");
    // The match is made on the row's clientOid, "c6", and the order that comes back carries the
    // venue's id "6".
    ok(spot_plan_page({spot_plan("6")}));
    const Result<Order> by_client_id = spot->query_order(btc_usdt(), "c6");
    ASSERT_TRUE(by_client_id.ok()) << by_client_id.error().to_string();
    EXPECT_EQ(by_client_id.value().id, "6");
    // Three requests for the first query and two for the second came before, so index 5 is the
    // plain lookup of the third. The id "6" was sent as orderId, this one as clientOid.
    EXPECT_EQ(query_of(http->requests[5]), "clientOid=c6");
}

// The result holds the plain orders first, across all their pages, and then the plan orders. A
// page with the full 100 rows leads to another request; a shorter one ends that book.
TEST_F(BitgetTest, OpenOrdersListPlainAndPlanOrdersOnEveryPage) {
    auto fut = futures();
    // 100 plain orders on the first page, one on the second; the plan book
    // holds two.
    std::vector<std::string> first;
    // The ids run from 1000 down to 901, so the endId of the first page is the id of its last row.
    for (int i = 0; i < 100; ++i) first.push_back(plain_row(std::to_string(1000 - i)));
    ok(entrusted(first, "901"));
    ok(entrusted({plain_row("900")}, "900"));
    ok(entrusted({mix_plan("5", "live"), mix_plan("4", "live", "market")}, "4"));
    const auto orders = fut->open_orders(btc_usdt()).value();
    // 100 + 1 plain orders and 2 plan orders. Index 100 is thus the last plain order, and 101 and
    // 102 are the plan orders.
    ASSERT_EQ(orders.size(), 103u);
    EXPECT_EQ(orders[100].id, "900");
    EXPECT_EQ(orders[100].order_type, OrderType::Limit);
    EXPECT_EQ(orders[101].order_type, OrderType::StopLimit);
    EXPECT_EQ(orders[101].status, OrderStatus::New);
    EXPECT_EQ(orders[102].order_type, OrderType::StopMarket);
    // Two plain pages and one plan page. The short pages still carry an endId, "900" and "4", but
    // it is not followed.
    ASSERT_EQ(http->requests.size(), 3u);
    EXPECT_EQ(query_of(http->requests[0]), "productType=USDT-FUTURES&symbol=BTCUSDT&limit=100");
    EXPECT_EQ(query_of(http->requests[1]), "productType=USDT-FUTURES&symbol=BTCUSDT&limit=100&idLessThan=901");
    EXPECT_EQ(path_of(http->requests[2]), "/api/v2/mix/order/orders-plan-pending");
    EXPECT_EQ(query_of(http->requests[2]), "planType=normal_plan&productType=USDT-FUTURES&symbol=BTCUSDT&limit=100");
    // Listed plan orders are cancelled in the plan book at once.
    EXPECT_TRUE(fut->stop_ids.contains("5"));
    EXPECT_FALSE(fut->stop_ids.contains("900"));

    // Spot: 100 plain orders, then an empty page; plan orders of the market.
    auto spot = make();
    // The futures listing above left its requests in the shared record, and the indexes below
    // count from the spot listing.
    http->requests.clear();
    std::vector<std::string> spot_first;
    for (int i = 0; i < 100; ++i) spot_first.push_back(plain_row(std::to_string(500 - i)));
    // The spot listing is a bare array with no envelope and no endId, so the client has to take
    // the next cursor from the last row. The ids run from 500 down to 401, hence idLessThan=401.
    ok("[" + [&] {
        std::string list;
        for (const std::string& r : spot_first) list += (list.empty() ? "" : ",") + r;
        return list;
    }() + "]");
    // A full page cannot show that it is the last one. With exactly 100 orders, one more request
    // is needed, and its empty answer ends the plain listing.
    ok("[]");
    ok(spot_plan_page({spot_plan("3")}));
    const auto spot_orders = spot->open_orders(btc_usdt()).value();
    ASSERT_EQ(spot_orders.size(), 101u);
    EXPECT_EQ(spot_orders.back().order_type, OrderType::StopLimit);
    ASSERT_EQ(http->requests.size(), 3u);
    EXPECT_EQ(query_of(http->requests[1]), "symbol=BTCUSDT&limit=100&idLessThan=401");
    EXPECT_EQ(query_of(http->requests[2]), "symbol=BTCUSDT&limit=100");
}

// Paging relies on the cursor changing from page to page. If it stays the same, the client would
// ask for the same page forever, so the listing has to end in an error.
TEST_F(BitgetTest, AListingWhoseCursorDoesNotMoveFailsLoudly) {
    auto fut = futures();
    std::vector<std::string> full;
    for (int i = 0; i < 100; ++i) full.push_back(plain_row(std::to_string(1000 - i)));
    ok(entrusted(full, "901"));
    // The second page is asked for with idLessThan=901 and ends at 901 again, so there is no
    // progress.
    ok(entrusted(full, "901"));
    EXPECT_EQ(fut->open_orders(std::nullopt).error(),
              ExchangeError::deserialization("the open orders does not go on past \"901\""));
    // A plan page that fails to read fails the listing, not a part of it.
    ok(entrusted({plain_row("1")}));
    // status and planStatus are read into the same field, so a row with both is refused as a
    // duplicate. The plain order read just before is not returned as a partial result.
    ok(R"({"entrustedList":[{"orderId":"1","side":"buy","orderType":"limit","size":"1","status":"live","planStatus":"live"}]})");
    EXPECT_EQ(fut->open_orders(std::nullopt).error(), ExchangeError::deserialization("duplicate field `status`"));
}

TEST_F(BitgetTest, BatchesPlaceStopLegsOnThePlanEndpointAndCancelThemThere) {
    auto fut = futures();
    OrderRequest plain = limit(Side::Buy, "1", "20000");
    plain.client_order_id = "p";
    OrderRequest stop = stop_market(Side::Sell, "1", "19000");
    stop.client_order_id = "s";
    ok(R"({"successList":[{"orderId":"10","clientOid":"p"}],"failureList":[]})");
    ok(R"({"orderId":"11","clientOid":"s"})");
    // The stop comes first in the request but is sent second, after the batch of plain orders. The
    // results must follow the order of the request, so leg 0 is the stop with id "11" and leg 1
    // the plain order with id "10".
    const auto legs = fut->place_batch({stop, plain}).value();
    ASSERT_EQ(legs.size(), 2u);
    EXPECT_EQ(legs[0].value().id, "11");
    EXPECT_EQ(legs[0].value().order_type, OrderType::StopMarket);
    EXPECT_EQ(legs[1].value().id, "10");
    ASSERT_EQ(http->requests.size(), 2u);
    EXPECT_EQ(path_of(http->requests[0]), "/api/v2/mix/order/batch-place-order");
    // Only the plain order may be in the batch body; the stop travels in its own request.
    EXPECT_EQ(sent_body(0)["orderList"].size(), 1u);
    EXPECT_EQ(path_of(http->requests[1]), "/api/v2/mix/order/place-plan-order");
    // A stop leg the venue refuses is that leg's error.
    http->reply(400, R"({"code":"40808","msg":"trigger price invalid"})");
    // The batch call itself still succeeds. The refusal is found in the leg, so a caller has to
    // check each leg.
    const auto alone = fut->place_batch({stop}).value();
    EXPECT_EQ(alone[0].error(), ExchangeError::venue("40808", "trigger price invalid"));

    // Batch cancel: the remembered stop to the plan book; an unknown id the
    // plain book does not know follows it there, in one request.
    ok(R"({"successList":[{"orderId":"10","clientOid":"p"}],
           "failureList":[{"orderId":"12","clientOid":"","errorMsg":"Order does not exist","errorCode":"40768"}]})");
    ok(R"({"successList":[{"orderId":"11","clientOid":"s"},{"orderId":"12","clientOid":""}],"failureList":[]})");
    // "10" is a plain order, "11" a remembered stop and "12" unknown. The plain request names 10
    // and 12; after 12 is not found there, the plan request names 11 and 12. The batch succeeds
    // because each id was cancelled in one of the two books.
    ASSERT_TRUE(fut->cancel_batch(btc_usdt(), {"10", "11", "12"}).ok());
    EXPECT_EQ(*http->requests[http->requests.size() - 2].body,
              R"({"marginCoin":"USDT","orderIdList":[{"orderId":"10"},{"orderId":"12"}],"productType":"USDT-FUTURES","symbol":"BTCUSDT"})");
    EXPECT_EQ(path_of(http->last()), "/api/v2/mix/order/cancel-plan-order");
    EXPECT_EQ(*http->last().body,
              R"({"marginCoin":"USDT","orderIdList":[{"orderId":"11"},{"orderId":"12"}],"productType":"USDT-FUTURES","symbol":"BTCUSDT"})");
    // Only stops: no plain request; a stop not cancelled is reported.
    const std::size_t before = http->requests.size();
    ok(R"({"successList":[],"failureList":[{"orderId":"11","clientOid":"s","errorMsg":"status changed","errorCode":"43020"}]})");
    // The message gives the number of orders left, their ids, and then the venue's code and text
    // for each, so that a caller can see which orders are still open.
    EXPECT_EQ(fut->cancel_batch(btc_usdt(), {"11"}).error(),
              ExchangeError::order_rejected(
                  "batch", R"(1 of 1 orders not cancelled ("11"): order "11" (code "43020"): "status changed")"));
    EXPECT_EQ(http->requests.size(), before + 1);
}

// This client did not place the order; it learns of it from the stream. That has to be enough to
// send a later cancel to the right book.
TEST_F(BitgetTest, PlanOrderUpdatesArriveOnTheUserStreamAndAreRemembered) {
    answer_logins();
    auto fut = futures();
    ASSERT_TRUE(fut->subscribe_user_data().ok());
    // The documented push of the plan-order channel.
    ws->line().text(R"({"action":"snapshot","arg":{"instType":"USDT-FUTURES","channel":"orders-algo","instId":"default"},
        "data":[{"instId":"BTCUSDT","orderId":"1203","clientOid":"c","triggerPrice":"25000","triggerType":"mark_price",
        "triggerTime":"","planType":"normal_plan","price":"24900","executePrice":"","size":"0.5","actualSize":"0",
        "orderType":"limit","side":"sell","tradeSide":"open","posSide":"short","marginCoin":"USDT","status":"live",
        "posMode":"hedge_mode","enterPointSource":"API","cTime":"1","uTime":"2"}],"ts":1})");
    const std::vector<Event> events = fut->poll_events();
    ASSERT_EQ(events.size(), 1u);
    // The side "sell" stays a sell because the order opens a short; only closing orders in hedge
    // mode have their side turned round. The limit price is taken from price, and the empty
    // executePrice does no harm.
    EXPECT_EQ(std::get<Order>(events[0]), (Order{"1203", "c", btc_usdt(), Side::Sell, OrderType::StopLimit,
                                                 OrderStatus::New, dec("0.5"), dec("0"), dec("24900"), std::nullopt,
                                                 dec("25000")}));
    EXPECT_TRUE(fut->stop_ids.contains("1203"));
    ok(R"({"successList":[{"orderId":"1203","clientOid":"c"}],"failureList":[]})");
    ASSERT_TRUE(fut->cancel_order(btc_usdt(), "1203").ok());
    // The cancel is the only HTTP request of the test, so the plain book was not tried first.
    EXPECT_EQ(http->requests.size(), 1u);
    EXPECT_EQ(path_of(http->last()), "/api/v2/mix/order/cancel-plan-order");

    // Spot's plan channel, a cancelled market plan.
    const kit::VenueSymbolMap none;
    const auto decoded = bitget::decode_ws_message(
        R"({"action":"snapshot","arg":{"instType":"SPOT","channel":"orders-algo","instId":"default"},"data":[{"instId":"ETHUSDT","orderId":"9","clientOid":"","triggerPrice":"1","triggerType":"fill_price","planType":"amount","price":"","size":"2","orderType":"market","side":"buy","status":"cancelled","executePrice":"","cTime":"1","uTime":"2"}]})",
        none);
    ASSERT_TRUE(decoded.ok()) << decoded.error().to_string();
    // Both sides are rendered to text and compared as strings. The empty clientOid and the empty
    // price must come out as absent values, not as an empty id or a price of zero.
    EXPECT_EQ(render(decoded), render(Result<std::vector<Event>>(std::vector<Event>{
                                   Order{"9", std::nullopt, Symbol("ETH", "USDT"), Side::Buy, OrderType::StopMarket,
                                         OrderStatus::Canceled, dec("2"), dec("0"), std::nullopt, std::nullopt,
                                         dec("1")}})));
    // A push that cannot be read has to come back as an error. An empty list of events would look
    // to the caller as if nothing had happened.
    EXPECT_FALSE(bitget::decode_ws_message(
                     R"({"arg":{"channel":"orders-algo"},"data":[{"orderId":"9","side":"buy","orderType":"market","size":"2","status":"armed"}]})",
                     none)
                     .ok());
}

}  // namespace
}  // namespace olvane::testing::bitget_test
