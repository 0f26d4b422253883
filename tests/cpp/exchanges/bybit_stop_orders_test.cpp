// Bybit conditional (stop) orders over REST: placed with their trigger; on
// spot kept in a book of their own (orderFilter=StopOrder) that cancel,
// query, listing and the batch paths reach; on linear plain orders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchanges/bybit_fixture.hpp"

namespace olvane::testing::bybit_test {
namespace {

using nlohmann::json;
using Kind = ExchangeError::Kind;

// The venue's "order not exists" on spot and on linear.
constexpr const char* kSpotNotExists =
    R"({"retCode":170213,"retMsg":"Order does not exist.","result":{},"retExtInfo":{},"time":1700000000123})";
constexpr const char* kLinearNotExists =
    R"({"retCode":110001,"retMsg":"order not exists or too late to cancel","result":{},"retExtInfo":{},"time":1})";

std::string created(std::string_view id) {
    return ok(R"({"orderId":")" + std::string(id) + R"(","orderLinkId":""})");
}

// An order record as "Get Open & Closed Orders" lists it.
std::string record(std::string_view id, std::string_view type = "Limit", std::string_view stop_type = "Stop",
                   std::string_view trigger = "28000", std::string_view status = "Untriggered") {
    json r = json::parse(
        R"({"orderLinkId":"","blockTradeId":"","symbol":"BTCUSDT","price":"29000","qty":"0.01","side":"Sell",)"
        R"("isLeverage":"0","positionIdx":0,"cancelType":"UNKNOWN","rejectReason":"EC_NoError","avgPrice":"",)"
        R"("leavesQty":"0.01","leavesValue":"290","cumExecQty":"0","cumExecValue":"0","cumExecFee":"0",)"
        R"("timeInForce":"GTC","orderIv":"","takeProfit":"","stopLoss":"","tpTriggerBy":"","slTriggerBy":"",)"
        R"("triggerDirection":2,"triggerBy":"LastPrice","reduceOnly":false,"closeOnTrigger":false,)"
        R"("smpType":"None","createdTime":"1672214887000","updatedTime":"1672214887000"})");
    r["orderId"] = id;
    r["orderType"] = type;
    r["stopOrderType"] = stop_type;
    r["triggerPrice"] = trigger;
    r["orderStatus"] = status;
    if (type == "Market") r["price"] = "0";
    return r.dump();
}

std::string listing(const std::vector<std::string>& records, std::string_view cursor = "") {
    std::string list;
    for (const std::string& r : records) list += (list.empty() ? "" : ",") + r;
    return ok(R"({"category":"spot","list":[)" + list + R"(],"nextPageCursor":")" + std::string(cursor) + "\"}");
}

OrderRequest stop(OrderType type, Side side = Side::Sell) {
    OrderRequest r = type == OrderType::StopLimit ? limit(side, "0.01", "29000") : market(side, "0.01");
    r.type = type;
    r.stop_price = dec("28000");
    return r;
}

TEST_F(BybitTest, StopOrdersArePlacedWithTheirTrigger) {
    struct Case {
        MarketKind kind;
        OrderType type;
        std::string body;  // without the orderLinkId made up for it
    };
    const std::vector<Case> cases{
        {MarketKind::Spot, OrderType::StopMarket,
         R"({"category":"spot","marketUnit":"baseCoin","orderFilter":"StopOrder","orderType":"Market","qty":"0.01","side":"Sell","symbol":"BTCUSDT","timeInForce":"GTC","triggerDirection":2,"triggerPrice":"28000"})"},
        {MarketKind::Spot, OrderType::StopLimit,
         R"({"category":"spot","orderFilter":"StopOrder","orderType":"Limit","price":"29000","qty":"0.01","side":"Sell","symbol":"BTCUSDT","timeInForce":"GTC","triggerDirection":2,"triggerPrice":"28000"})"},
        {MarketKind::UsdMFutures, OrderType::StopMarket,
         R"({"category":"linear","orderType":"Market","qty":"0.01","side":"Sell","symbol":"BTCUSDT","timeInForce":"GTC","triggerDirection":2,"triggerPrice":"28000"})"},
        {MarketKind::UsdMFutures, OrderType::StopLimit,
         R"({"category":"linear","orderType":"Limit","price":"29000","qty":"0.01","side":"Sell","symbol":"BTCUSDT","timeInForce":"GTC","triggerDirection":2,"triggerPrice":"28000"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        auto client = make({.kind = c.kind});
        http->ok(created("1321052653536515584"));
        const Result<Order> placed = client->place_order(stop(c.type));
        ASSERT_TRUE(placed) << placed.error().to_string();
        EXPECT_EQ(path_of(http->last()), "/v5/order/create");
        EXPECT_EQ(without_link(*http->last().body), c.body);
        EXPECT_EQ(placed->order_type, c.type);
        EXPECT_EQ(placed->stop_price, dec("28000"));
        // Only a spot conditional order rests apart.
        EXPECT_EQ(client->stop_ids.contains("1321052653536515584"), c.kind == MarketKind::Spot);
    }
}

TEST_F(BybitTest, SpotStopIdGoesStraightToTheConditionalBook) {
    auto client = make();
    http->ok(created("1321052653536515584"));
    ASSERT_TRUE(client->place_order(stop(OrderType::StopLimit)));

    http->ok(ok(R"({"orderId":"1321052653536515584","orderLinkId":""})"));
    ASSERT_TRUE(client->cancel_order(btc_usdt(), "1321052653536515584"));
    EXPECT_EQ(http->last().body,
              R"({"category":"spot","orderFilter":"StopOrder","orderId":"1321052653536515584","symbol":"BTCUSDT"})");

    http->ok(listing({record("1321052653536515584")}));
    const Result<Order> queried = client->query_order(btc_usdt(), "1321052653536515584");
    ASSERT_TRUE(queried) << queried.error().to_string();
    EXPECT_EQ(query_of(http->last()), "category=spot&symbol=BTCUSDT&orderId=1321052653536515584&orderFilter=StopOrder");
    EXPECT_EQ(queried->order_type, OrderType::StopLimit);
    EXPECT_EQ(queried->status, OrderStatus::New);
    EXPECT_EQ(queried->price, dec("29000"));
    EXPECT_EQ(queried->stop_price, dec("28000"));
    // Place, cancel and query: one request each.
    EXPECT_EQ(http->requests.size(), 3u);
}

TEST_F(BybitTest, AnIdNotPlacedHereTriesThePlainBookFirst) {
    auto client = make();
    // A plain order costs one request.
    http->ok(ok(R"({"orderId":"1","orderLinkId":""})"));
    ASSERT_TRUE(client->cancel_order(btc_usdt(), "1"));
    EXPECT_EQ(http->requests.size(), 1u);
    EXPECT_FALSE(body().contains("orderFilter"));

    // A conditional order of another program: the plain book does not know it.
    http->ok(kSpotNotExists).ok(ok(R"({"orderId":"2","orderLinkId":""})"));
    ASSERT_TRUE(client->cancel_order(btc_usdt(), "2"));
    ASSERT_EQ(http->requests.size(), 3u);
    EXPECT_FALSE(body(1).contains("orderFilter"));
    EXPECT_EQ(body(2)["orderFilter"], "StopOrder");

    // The query looks at the plain live list and history, then the conditional
    // book; the id found there is remembered.
    http->ok(listing({})).ok(listing({})).ok(listing({record("3", "Market")}));
    const Result<Order> found = client->query_order(btc_usdt(), "3");
    ASSERT_TRUE(found) << found.error().to_string();
    EXPECT_EQ(found->order_type, OrderType::StopMarket);
    EXPECT_FALSE(found->price);
    EXPECT_EQ(found->stop_price, dec("28000"));
    EXPECT_EQ(path_of(http->requests[4]), "/v5/order/history");
    EXPECT_EQ(query_of(http->requests[5]), "category=spot&symbol=BTCUSDT&orderId=3&orderFilter=StopOrder");
    http->ok(ok("{}"));
    ASSERT_TRUE(client->cancel_order(btc_usdt(), "3"));
    EXPECT_EQ(http->requests.size(), 7u);
    EXPECT_EQ(body()["orderFilter"], "StopOrder");

    // Neither book: the plain book's answer.
    http->ok(kSpotNotExists).ok(kSpotNotExists);
    EXPECT_EQ(client->cancel_order(btc_usdt(), "4").error(),
              from_code(ExchangeError::not_found("Order does not exist."), "170213"));
    http->ok(listing({})).ok(listing({})).ok(listing({})).ok(listing({}));
    EXPECT_EQ(client->query_order(btc_usdt(), "4").error(), ExchangeError::not_found("order \"4\""));
    // Any other failure of the plain book is the answer: nothing more is sent.
    const std::size_t before = http->requests.size();
    http->ok(R"({"retCode":10002,"retMsg":"invalid request, please check your server timestamp"})");
    EXPECT_EQ(client->cancel_order(btc_usdt(), "5").error().code(), "10002");
    EXPECT_EQ(http->requests.size(), before + 1);
}

TEST_F(BybitTest, ATriggeredStopIsFoundAmongThePlainOrders) {
    auto client = make();
    client->stop_ids.remember("6");
    http->ok(kSpotNotExists).ok(ok("{}"));
    ASSERT_TRUE(client->cancel_order(btc_usdt(), "6"));
    EXPECT_EQ(body(0)["orderFilter"], "StopOrder");
    EXPECT_FALSE(body(1).contains("orderFilter"));
    http->ok(listing({})).ok(listing({})).ok(listing({record("6", "Limit", "Stop", "28000", "Filled")}));
    const Result<Order> done = client->query_order(btc_usdt(), "6");
    ASSERT_TRUE(done) << done.error().to_string();
    EXPECT_EQ(done->status, OrderStatus::Filled);
    EXPECT_EQ(query_of(http->last()), "category=spot&symbol=BTCUSDT&orderId=6");
}

TEST_F(BybitTest, SpotListingHoldsPlainAndConditionalOrders) {
    auto client = make();
    const std::string plain = record("1", "Limit", "", "0", "New");
    // The plain listing may already hold a conditional order (the venue's
    // default lists every kind); the conditional listing tells its kind, and
    // it is listed once.
    http->ok(listing({plain, record("2", "Limit", "", "")}, "c1"))
        .ok(listing({}))
        .ok(listing({record("2", "Limit", "", ""), record("3", "Market", "Stop")}));
    const auto orders = client->open_orders(btc_usdt());
    ASSERT_TRUE(orders) << orders.error().to_string();
    ASSERT_EQ(orders->size(), 3u);
    EXPECT_EQ(orders->at(0).order_type, OrderType::Limit);
    EXPECT_EQ(orders->at(1).id, "2");
    EXPECT_EQ(orders->at(1).order_type, OrderType::StopLimit);
    EXPECT_EQ(orders->at(2).order_type, OrderType::StopMarket);
    EXPECT_EQ(orders->at(2).status, OrderStatus::New);
    EXPECT_EQ(orders->at(0).stop_price, std::nullopt);  // "triggerPrice":"0"
    EXPECT_EQ(orders->at(2).stop_price, dec("28000"));
    ASSERT_EQ(http->requests.size(), 3u);
    EXPECT_EQ(query_of(http->requests[0]), "category=spot&symbol=BTCUSDT&limit=50");
    EXPECT_EQ(query_of(http->requests[1]), "category=spot&symbol=BTCUSDT&limit=50&cursor=c1");
    EXPECT_EQ(query_of(http->requests[2]), "category=spot&symbol=BTCUSDT&orderFilter=StopOrder&limit=50");
    // Listed conditional orders are cancelled in their book at once.
    http->ok(ok("{}"));
    ASSERT_TRUE(client->cancel_order(btc_usdt(), "3"));
    EXPECT_EQ(body()["orderFilter"], "StopOrder");
    EXPECT_EQ(http->requests.size(), 4u);

    // Without a market, each order's own symbol.
    http->ok(listing({})).ok(listing({record("4")}));
    const auto all = client->open_orders(std::nullopt);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->at(0).symbol, btc_usdt());
    EXPECT_EQ(query_of(http->last()), "category=spot&orderFilter=StopOrder&limit=50");
}

TEST_F(BybitTest, OrderKindsTheModelLacksAreReadOntoTheNearest) {
    auto client = linear();
    // The venue's other conditional kinds are stop kinds; an order type the
    // model lacks is a limit when priced, else a market order, and neither
    // fails the list.
    json odd = json::parse(record("3", "Limit", "", "", "New"));
    odd["orderType"] = "UNKNOWN";
    json unpriced = odd;
    unpriced["orderId"] = "4";
    unpriced["price"] = "";
    http->ok(listing({record("1", "Market", "TakeProfit", ""), record("2", "Limit", "tpslOrder", "0"), odd.dump(),
                      unpriced.dump(), record("5", "Market", "UNKNOWN", "0", "New")}));
    const auto orders = client->open_orders(btc_usdt());
    ASSERT_TRUE(orders) << orders.error().to_string();
    const std::vector<OrderType> kinds{OrderType::StopMarket, OrderType::StopLimit, OrderType::Limit,
                                       OrderType::Market, OrderType::Market};
    ASSERT_EQ(orders->size(), kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(orders->at(i).order_type, kinds[i]) << i;
}

TEST_F(BybitTest, LinearStopsArePlainOrders) {
    auto client = linear();
    http->ok(listing({record("1", "Market", "Stop", "28000", "Untriggered"),
                      record("2", "Limit", "Stop", "28000", "Triggered"), record("3", "Limit", "", "0", "New")}));
    const auto orders = client->open_orders(btc_usdt());
    ASSERT_TRUE(orders) << orders.error().to_string();
    ASSERT_EQ(orders->size(), 3u);
    EXPECT_EQ(orders->at(0).order_type, OrderType::StopMarket);
    EXPECT_EQ(orders->at(1).order_type, OrderType::StopLimit);
    EXPECT_EQ(orders->at(1).status, OrderStatus::New);
    EXPECT_EQ(orders->at(2).order_type, OrderType::Limit);
    // One listing, cancel and query as for any order, no filter.
    EXPECT_EQ(http->requests.size(), 1u);
    EXPECT_EQ(query_of(http->last()), "category=linear&symbol=BTCUSDT&limit=50");
    http->ok(kLinearNotExists);
    EXPECT_EQ(client->cancel_order(btc_usdt(), "1").error().kind(), Kind::NotFound);
    EXPECT_EQ(http->requests.size(), 2u);
    EXPECT_EQ(http->last().body, R"({"category":"linear","orderId":"1","symbol":"BTCUSDT"})");
    http->ok(listing({record("1", "Market")}));
    const Result<Order> queried = client->query_order(btc_usdt(), "1");
    ASSERT_TRUE(queried);
    EXPECT_EQ(queried->order_type, OrderType::StopMarket);
    EXPECT_EQ(query_of(http->last()), "category=linear&symbol=BTCUSDT&orderId=1");
}

TEST_F(BybitTest, BatchesPlaceConditionalLegs) {
    // Linear: the trigger goes in the batch element.
    auto futures = linear();
    http->ok(ok(R"({"list":[{"orderId":"A","orderLinkId":""},{"orderId":"B","orderLinkId":""}]})"));
    const auto legs = futures->place_batch({limit(Side::Buy, "1", "100"), stop(OrderType::StopMarket)});
    ASSERT_TRUE(legs) << legs.error().to_string();
    ASSERT_EQ(http->requests.size(), 1u);
    const json element = body()["request"][1];
    EXPECT_EQ(element["triggerPrice"], "28000");
    EXPECT_EQ(element["triggerDirection"], 2);
    EXPECT_FALSE(element.contains("orderFilter"));
    EXPECT_EQ(legs->at(1)->order_type, OrderType::StopMarket);

    // Spot: the batch takes no orderFilter, so a conditional leg is placed
    // on its own, after the others; the legs come back in the caller's order.
    auto spot = make();
    http->ok(ok(R"({"list":[{"orderId":"P1"},{"orderId":"P2"}]})")).ok(created("S1"));
    const auto mixed = spot->place_batch({limit(Side::Buy, "1", "100"), stop(OrderType::StopLimit),
                                          limit(Side::Buy, "2", "100")});
    ASSERT_TRUE(mixed) << mixed.error().to_string();
    ASSERT_EQ(http->requests.size(), 3u);
    EXPECT_EQ(path_of(http->requests[1]), "/v5/order/create-batch");
    EXPECT_EQ(body(1)["request"].size(), 2u);
    EXPECT_EQ(path_of(http->requests[2]), "/v5/order/create");
    EXPECT_EQ(body(2)["orderFilter"], "StopOrder");
    EXPECT_EQ(body(2)["triggerPrice"], "28000");
    ASSERT_EQ(mixed->size(), 3u);
    EXPECT_EQ(mixed->at(0)->id, "P1");
    EXPECT_EQ(mixed->at(1)->id, "S1");
    EXPECT_EQ(mixed->at(1)->order_type, OrderType::StopLimit);
    EXPECT_EQ(mixed->at(2)->id, "P2");
    EXPECT_TRUE(spot->stop_ids.contains("S1"));

    // A conditional leg the venue refuses is that leg's error alone; a batch of
    // conditional legs only sends no batch.
    http->ok(created("S2")).ok(R"({"retCode":170131,"retMsg":"Insufficient balance."})");
    const auto alone = spot->place_batch({stop(OrderType::StopMarket), stop(OrderType::StopLimit)});
    ASSERT_TRUE(alone) << alone.error().to_string();
    EXPECT_EQ(alone->at(0)->id, "S2");
    EXPECT_EQ(alone->at(1).error(), ExchangeError::insufficient_balance());
    EXPECT_EQ(http->requests.size(), 5u);
}

TEST_F(BybitTest, BatchCancelReachesConditionalOrders) {
    auto client = make();
    client->stop_ids.remember("S");
    // P is plain; U is a conditional order of another program, which the
    // batch (plain orders only) does not know.
    http->ok(ok(R"({"list":[{"orderId":"P","orderLinkId":""},{"orderId":"","orderLinkId":""}]})",
                R"({"list":[{"code":0,"msg":"OK"},{"code":170213,"msg":"Order does not exist."}]})"))
        .ok(ok(R"({"orderId":"S"})"))
        .ok(ok(R"({"orderId":"U"})"));
    ASSERT_TRUE(client->cancel_batch(btc_usdt(), {"S", "P", "U"}));
    ASSERT_EQ(http->requests.size(), 3u);
    EXPECT_EQ(http->requests[0].body,
              R"({"category":"spot","request":[{"orderId":"P","symbol":"BTCUSDT"},{"orderId":"U","symbol":"BTCUSDT"}]})");
    EXPECT_EQ(http->requests[1].body,
              R"({"category":"spot","orderFilter":"StopOrder","orderId":"S","symbol":"BTCUSDT"})");
    EXPECT_EQ(http->requests[2].body,
              R"({"category":"spot","orderFilter":"StopOrder","orderId":"U","symbol":"BTCUSDT"})");

    // What neither book cancelled is reported, with the batch's own verdict.
    http->ok(ok(R"({"list":[{"orderId":""}]})", R"({"list":[{"code":170213,"msg":"Order does not exist."}]})"))
        .ok(kSpotNotExists)
        .ok(kSpotNotExists)
        .ok(kSpotNotExists);
    EXPECT_EQ(client->cancel_batch(btc_usdt(), {"S", "X"}).error(),
              ExchangeError::order_rejected("batch", R"(2 of 2 orders not cancelled ("S", "X"): )"
                                                     R"(order "S" (code "170213"): "Order does not exist."; )"
                                                     R"(order "X" (code "170213"): "Order does not exist.")"));
    // Only remembered ids: no batch at all.
    const std::size_t before = http->requests.size();
    http->ok(ok("{}"));
    ASSERT_TRUE(client->cancel_batch(btc_usdt(), {"S"}));
    EXPECT_EQ(http->requests.size(), before + 1);
    EXPECT_EQ(path_of(http->last()), "/v5/order/cancel");

    // Linear: one batch, not-found verdicts reported as they are.
    auto futures = linear();
    futures->stop_ids.remember("S");
    http->ok(ok(R"({"list":[{"orderId":"S"}]})", R"({"list":[{"code":0,"msg":"OK"}]})"));
    ASSERT_TRUE(futures->cancel_batch(btc_usdt(), {"S"}));
    EXPECT_EQ(path_of(http->last()), "/v5/order/cancel-batch");
}

}  // namespace
}  // namespace olvane::testing::bybit_test
