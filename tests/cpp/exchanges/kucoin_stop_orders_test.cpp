// KuCoin stop orders through their whole life: spot stops rest in a stop
// book of their own (/api/v1/stop-order), futures stops are plain orders with
// a trigger, listed apart while untriggered; and orders whose placement reply
// names no id.
#include <string>
#include <vector>

#include "exchanges/kucoin_fixture.hpp"

namespace olvane::testing {
namespace {

using Kind = ExchangeError::Kind;
using nlohmann::json;

constexpr const char* kStopId = "vs8hoo8q2ceshiue003b67c0";

// The stop book's record of an untriggered stop-limit buy, as the venue
// documents it.
std::string stop_record(std::string_view status = "NEW", std::string_view id = kStopId) {
    return std::string(R"({"id":")") + std::string(id) +
           R"(","symbol":"BTC-USDT","userId":"60fe4956c43cbc0006562c2c","status":")" + std::string(status) +
           R"(","type":"limit","side":"buy","price":"30100.00000000000000000000","size":"1.00000000000000000000",)"
           R"("funds":null,"stp":null,"timeInForce":"GTC","cancelAfter":-1,"postOnly":false,"hidden":false,)"
           R"("iceberg":false,"visibleSize":null,"channel":"API","clientOid":"olex-5","remark":null,"tags":null,)"
           R"("orderTime":1629098781127530345,"domainId":"kucoin","tradeSource":"USER","tradeType":"TRADE",)"
           R"("feeCurrency":"USDT","takerFeeRate":"0.00200000000000000000","makerFeeRate":"0.00200000000000000000",)"
           R"("createdAt":1629098781128,"stop":"entry","stopTriggerTime":null,"stopPrice":"30000.00000000000000000000"})";
}

std::string plain_record(std::string_view id, bool active = true) {
    return std::string(R"({"id":")") + std::string(id) +
           R"(","symbol":"BTC-USDT","opType":"DEAL","type":"limit","side":"sell","price":"31000","size":"0.5",)"
           R"("funds":"0","dealFunds":"0","dealSize":"0","fee":"0","feeCurrency":"USDT","stp":"","stop":"",)"
           R"("stopTriggered":false,"stopPrice":"0","timeInForce":"GTC","postOnly":false,"hidden":false,)"
           R"("iceberg":false,"visibleSize":"0","cancelAfter":0,"channel":"API","clientOid":"","remark":"",)"
           R"("tags":"","isActive":)" +
           (active ? "true" : "false") + R"(,"cancelExist":false,"createdAt":1547026471000,"tradeType":"TRADE"})";
}

std::string page(std::string_view items) {
    return ok(R"({"currentPage":1,"pageSize":100,"totalNum":1,"totalPage":1,"items":[)" + std::string(items) + "]}");
}

constexpr const char* kNotInPlainBook = R"({"code":"400100","msg":"order not exist."})";
constexpr const char* kNotInStopBook = R"({"code":"400100","msg":"order not exist"})";

OrderRequest spot_stop(OrderType type) {
    OrderRequest r = type == OrderType::StopLimit ? limit(Side::Buy, "1", "30100") : market(Side::Sell, "1");
    r.type = type;
    r.stop_price = dec(type == OrderType::StopLimit ? "30000" : "29000");
    return r;
}

// Each spot stop kind: placed on the stop book's path with the venue's
// trigger words, its id then cancelled and read there directly, with no
// request to the plain book.
TEST_F(KucoinTest, SpotStopOrdersArePlacedCancelledAndReadInTheStopBook) {
    struct Case {
        OrderType type;
        const char* body;  // after "clientOid"
    };
    const Case cases[] = {
        {OrderType::StopLimit,
         R"("price":"30100","side":"buy","size":"1","stop":"entry","stopPrice":"30000","symbol":"BTC-USDT","type":"limit"})"},
        {OrderType::StopMarket,
         R"("side":"sell","size":"1","stop":"loss","stopPrice":"29000","symbol":"BTC-USDT","type":"market"})"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.type));
        http->requests.clear();
        auto c = make();
        const std::string client = "olex-" + std::to_string(c->client_id_counter.next() + 1);
        http->ok(ok(R"({"orderId":"vs8hoo8q2ceshiue003b67c0"})"));
        const auto placed = c->place_order(spot_stop(k.type));
        ASSERT_TRUE(placed) << placed.error().to_string();
        EXPECT_EQ(http->last().url, "https://api.kucoin.com/api/v1/stop-order");
        EXPECT_EQ(body_text(0), R"({"clientOid":")" + client + R"(",)" + k.body);
        EXPECT_EQ(placed.value().id, kStopId);
        EXPECT_EQ(placed.value().client_order_id, client);
        EXPECT_EQ(placed.value().order_type, k.type);

        http->ok(ok(stop_record()));
        const auto read = c->query_order(btc_usdt(), kStopId);
        ASSERT_TRUE(read) << read.error().to_string();
        EXPECT_EQ(http->last().method, HttpMethod::Get);
        EXPECT_EQ(path_of(http->last()), "/api/v1/stop-order/vs8hoo8q2ceshiue003b67c0");
        EXPECT_EQ(read.value().order_type, OrderType::StopLimit);
        EXPECT_EQ(read.value().status, OrderStatus::New);
        EXPECT_EQ(read.value().quantity, dec("1"));
        EXPECT_EQ(read.value().price, dec("30100"));
        EXPECT_EQ(read.value().stop_price, dec("30000"));
        EXPECT_EQ(read.value().client_order_id, "olex-5");

        http->ok(ok(R"({"cancelledOrderIds":["vs8hoo8q2ceshiue003b67c0"]})"));
        ASSERT_TRUE(c->cancel_order(btc_usdt(), kStopId));
        EXPECT_EQ(http->last().method, HttpMethod::Delete);
        EXPECT_EQ(path_of(http->last()), "/api/v1/stop-order/vs8hoo8q2ceshiue003b67c0");
        EXPECT_EQ(http->requests.size(), 3u);
    }
}

// An id this client has not seen (another program's, an earlier run's) goes
// to the plain book first and to the stop book on the plain book's "not
// found"; a plain order costs one request, and an id neither book holds is
// the plain book's "not found".
TEST_F(KucoinTest, AnUnknownIdTriesThePlainBookThenTheStopBook) {
    auto c = make();
    http->reply(400, kNotInPlainBook).ok(ok(stop_record()));
    const auto stop = c->query_order(btc_usdt(), kStopId);
    ASSERT_TRUE(stop) << stop.error().to_string();
    EXPECT_EQ(stop.value().order_type, OrderType::StopLimit);
    ASSERT_EQ(http->requests.size(), 2u);
    EXPECT_EQ(path_of(http->requests[0]), "/api/v1/orders/vs8hoo8q2ceshiue003b67c0");
    EXPECT_EQ(path_of(http->requests[1]), "/api/v1/stop-order/vs8hoo8q2ceshiue003b67c0");

    // Read there once, the id is known: its cancel goes straight to the stop book.
    http->ok(ok(R"({"cancelledOrderIds":["vs8hoo8q2ceshiue003b67c0"]})"));
    ASSERT_TRUE(c->cancel_order(btc_usdt(), kStopId));
    EXPECT_EQ(path_of(http->last()), "/api/v1/stop-order/vs8hoo8q2ceshiue003b67c0");
    EXPECT_EQ(http->requests.size(), 3u);

    // A cancel of an unknown stop id: the plain book's cancel answers with
    // its own text for an order it does not hold.
    auto fresh = make();
    http->requests.clear();
    http->reply(400, R"({"code":"400100","msg":"order_not_exist_or_not_allow_to_cancel"})")
        .ok(ok(R"({"cancelledOrderIds":["vs8hoo8q2ceshiue003b67c0"]})"));
    ASSERT_TRUE(fresh->cancel_order(btc_usdt(), kStopId));
    ASSERT_EQ(http->requests.size(), 2u);
    EXPECT_EQ(path_of(http->requests[1]), "/api/v1/stop-order/vs8hoo8q2ceshiue003b67c0");

    // A plain order: one request.
    http->requests.clear();
    http->ok(ok(plain_record("5c35c02703aa673ceec2a168")));
    const auto plain = fresh->query_order(btc_usdt(), "5c35c02703aa673ceec2a168");
    ASSERT_TRUE(plain) << plain.error().to_string();
    EXPECT_EQ(plain.value().order_type, OrderType::Limit);
    EXPECT_EQ(http->requests.size(), 1u);

    // Neither book: the plain book's answer.
    http->requests.clear();
    http->reply(400, kNotInPlainBook).reply(400, kNotInStopBook);
    const auto none = fresh->query_order(btc_usdt(), "nothing");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind(), Kind::NotFound);
    EXPECT_EQ(none.error().text(), "order not exist.");
    EXPECT_EQ(http->requests.size(), 2u);

    // A success without a record is a book's "not found" too.
    http->requests.clear();
    http->ok(ok("null")).ok(ok(stop_record("NEW", "s9")));
    const auto found = fresh->query_order(btc_usdt(), "s9");
    ASSERT_TRUE(found) << found.error().to_string();
    EXPECT_EQ(found.value().id, "s9");
    http->requests.clear();
    http->ok(ok("null")).ok(ok("null"));
    EXPECT_EQ(fresh->query_order(btc_usdt(), "gone").error(), ExchangeError::not_found("no order \"gone\""));

    // Another failure of the plain book is its verdict: the stop book is not asked.
    http->requests.clear();
    http->reply(400, R"({"code":"400100","msg":"Parameter Error"})");
    EXPECT_EQ(fresh->query_order(btc_usdt(), "x").error().kind(), Kind::Venue);
    EXPECT_EQ(http->requests.size(), 1u);
}

// Once triggered, a stop order rests in the plain book under the same id:
// the stop book's "not found" or "TRIGGERED" leads there.
TEST_F(KucoinTest, ATriggeredStopOrderIsFoundInThePlainBook) {
    auto c = make();
    http->ok(ok(R"({"orderId":"vs8hoo8q2ceshiue003b67c0"})"));
    ASSERT_TRUE(c->place_order(spot_stop(OrderType::StopLimit)));

    http->ok(ok(stop_record("TRIGGERED"))).ok(ok(plain_record(kStopId, false)));
    const auto read = c->query_order(btc_usdt(), kStopId);
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(read.value().status, OrderStatus::Filled);
    EXPECT_EQ(path_of(http->requests[1]), "/api/v1/stop-order/vs8hoo8q2ceshiue003b67c0");
    EXPECT_EQ(path_of(http->requests[2]), "/api/v1/orders/vs8hoo8q2ceshiue003b67c0");

    // Forgotten as a stop order: the next cancel asks the plain book first.
    http->ok(ok(R"({"cancelledOrderIds":["vs8hoo8q2ceshiue003b67c0"]})"));
    ASSERT_TRUE(c->cancel_order(btc_usdt(), kStopId));
    EXPECT_EQ(path_of(http->last()), "/api/v1/orders/vs8hoo8q2ceshiue003b67c0");

    // A remembered id that the stop book no longer holds.
    auto d = make();
    http->requests.clear();
    http->ok(ok(R"({"orderId":"vs8hoo8q2ceshiue003b67c0"})"));
    ASSERT_TRUE(d->place_order(spot_stop(OrderType::StopMarket)));
    http->reply(400, kNotInStopBook).ok(ok(R"({"cancelledOrderIds":["vs8hoo8q2ceshiue003b67c0"]})"));
    ASSERT_TRUE(d->cancel_order(btc_usdt(), kStopId));
    ASSERT_EQ(http->requests.size(), 3u);
    EXPECT_EQ(path_of(http->requests[1]), "/api/v1/stop-order/vs8hoo8q2ceshiue003b67c0");
    EXPECT_EQ(path_of(http->requests[2]), "/api/v1/orders/vs8hoo8q2ceshiue003b67c0");
}

// Open orders list the resting stop orders of the stop book beside the plain
// ones, each with its kind and status; their ids are then known.
TEST_F(KucoinTest, SpotOpenOrdersMixPlainAndStopOrders) {
    auto c = make();
    http->ok(page(plain_record("5c35c02703aa673ceec2a168"))).ok(page(stop_record()));
    const auto all = c->open_orders(btc_usdt());
    ASSERT_TRUE(all) << all.error().to_string();
    ASSERT_EQ(all.value().size(), 2u);
    EXPECT_EQ(all.value()[0].order_type, OrderType::Limit);
    EXPECT_EQ(all.value()[0].stop_price, std::nullopt);  // "stopPrice":"0"
    EXPECT_EQ(all.value()[1].id, kStopId);
    EXPECT_EQ(all.value()[1].stop_price, dec("30000"));
    EXPECT_EQ(all.value()[1].order_type, OrderType::StopLimit);
    EXPECT_EQ(all.value()[1].status, OrderStatus::New);
    EXPECT_EQ(all.value()[1].symbol, btc_usdt());
    EXPECT_EQ(http->requests[1].url,
              "https://api.kucoin.com/api/v1/stop-order?tradeType=TRADE&symbol=BTC-USDT&currentPage=1&pageSize=100");

    // cancel_batch reaches each order in its own book.
    http->requests.clear();
    http->ok(ok(R"({"cancelledOrderIds":["5c35c02703aa673ceec2a168"]})"))
        .ok(ok(R"({"cancelledOrderIds":["vs8hoo8q2ceshiue003b67c0"]})"));
    ASSERT_TRUE(c->cancel_batch(btc_usdt(), {"5c35c02703aa673ceec2a168", kStopId}));
    ASSERT_EQ(http->requests.size(), 2u);
    EXPECT_EQ(path_of(http->requests[0]), "/api/v1/orders/5c35c02703aa673ceec2a168");
    EXPECT_EQ(path_of(http->requests[1]), "/api/v1/stop-order/vs8hoo8q2ceshiue003b67c0");
}

// Futures stop orders are plain orders with a trigger: cancelled and read
// through the plain paths, listed while untriggered from a listing of their own.
TEST_F(KucoinTest, FuturesStopOrdersUseThePlainPathsAndTheirOwnListing) {
    auto c = futures();
    const std::string untriggered =
        R"({"id":"5cdfc138b21023a909e5ad55","symbol":"XBTUSDTM","type":"market","side":"sell","price":null,"size":2,)"
        R"("value":"0","dealValue":"0","dealSize":0,"stp":"","stop":"down","stopPriceType":"TP","stopTriggered":false,)"
        R"("stopPrice":"41000","timeInForce":"GTC","postOnly":false,"hidden":false,"iceberg":false,"leverage":"5",)"
        R"("forceHold":false,"closeOrder":false,"visibleSize":null,"clientOid":"olex-7","remark":null,"tags":null,)"
        R"("isActive":false,"cancelExist":false,"createdAt":1558167872000,"updatedAt":1558167872000,)"
        R"("settleCurrency":"USDT","status":"open","filledValue":"0","filledSize":0,"reduceOnly":true})";
    http->ok(ok(R"({"orderId":"5cdfc138b21023a909e5ad55"})"));
    OrderRequest stop = market(Side::Sell, "2");
    stop.type = OrderType::StopMarket;
    stop.stop_price = dec("41000");
    const auto placed = c->place_order(stop);
    ASSERT_TRUE(placed) << placed.error().to_string();
    EXPECT_EQ(path_of(http->last()), "/api/v1/orders");

    http->ok(ok(untriggered));
    const auto read = c->query_order(btc_usdt(), "5cdfc138b21023a909e5ad55");
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(path_of(http->last()), "/api/v1/orders/5cdfc138b21023a909e5ad55");
    EXPECT_EQ(read.value().order_type, OrderType::StopMarket);
    EXPECT_EQ(read.value().status, OrderStatus::New);
    EXPECT_EQ(read.value().quantity, dec("2"));
    EXPECT_EQ(read.value().stop_price, dec("41000"));

    http->ok(ok(R"({"cancelledOrderIds":["5cdfc138b21023a909e5ad55"]})"));
    ASSERT_TRUE(c->cancel_order(btc_usdt(), "5cdfc138b21023a909e5ad55"));
    EXPECT_EQ(path_of(http->last()), "/api/v1/orders/5cdfc138b21023a909e5ad55");
    EXPECT_EQ(http->requests.size(), 3u);

    // Futures has one book: its "not found" is the answer.
    http->reply(404, R"({"code":"404000","msg":"order not exist"})");
    EXPECT_EQ(c->cancel_order(btc_usdt(), "gone").error().kind(), Kind::NotFound);
    EXPECT_EQ(http->requests.size(), 4u);

    http->requests.clear();
    http->ok(ok(R"({"currentPage":1,"pageSize":100,"totalNum":1,"totalPage":1,"items":[{"id":"p1","symbol":"XBTUSDTM",)"
                R"("type":"limit","side":"buy","price":"40000","size":1,"dealSize":0,"stop":"","isActive":true,)"
                R"("cancelExist":false,"status":"open"}]})"))
        .ok(page(untriggered));
    const auto all = c->open_orders(std::nullopt);
    ASSERT_TRUE(all) << all.error().to_string();
    ASSERT_EQ(all.value().size(), 2u);
    EXPECT_EQ(all.value()[0].order_type, OrderType::Limit);
    EXPECT_EQ(all.value()[1].order_type, OrderType::StopMarket);
    EXPECT_EQ(all.value()[1].status, OrderStatus::New);
    EXPECT_EQ(all.value()[1].symbol, btc_usdt());
    EXPECT_EQ(path_of(http->requests[1]), "/api/v1/stopOrders");
}

// A batch holding stop legs: each goes to the stop book on its own, the plain
// legs together; the answers come back in the caller's order.
TEST_F(KucoinTest, ABatchPlacesItsStopLegsInTheStopBook) {
    auto c = make();
    http->ok(ok(R"({"orderId":"vs8hoo8q2ceshiue003b67c0"})"))
        .ok(ok(R"({"data":[{"id":"p1","status":"success"},{"id":"p2","status":"success"}]})"));
    const auto legs = c->place_batch(
        {limit(Side::Buy, "1", "29000"), spot_stop(OrderType::StopLimit), limit(Side::Buy, "1", "28000")});
    ASSERT_TRUE(legs) << legs.error().to_string();
    ASSERT_EQ(legs.value().size(), 3u);
    EXPECT_EQ(path_of(http->requests[0]), "/api/v1/stop-order");
    EXPECT_EQ(path_of(http->requests[1]), "/api/v1/orders/multi");
    EXPECT_EQ(body_of(1)["orderList"].size(), 2u);
    EXPECT_EQ(legs.value()[0].value().id, "p1");
    EXPECT_EQ(legs.value()[1].value().id, kStopId);
    EXPECT_EQ(legs.value()[1].value().order_type, OrderType::StopLimit);
    EXPECT_EQ(legs.value()[2].value().id, "p2");
    // The stop leg is known: its cancel goes to the stop book.
    http->ok(ok(R"({"cancelledOrderIds":["vs8hoo8q2ceshiue003b67c0"]})"));
    ASSERT_TRUE(c->cancel_order(btc_usdt(), kStopId));
    EXPECT_EQ(path_of(http->last()), "/api/v1/stop-order/vs8hoo8q2ceshiue003b67c0");

    // A refused stop leg is its own error; the others go as before.
    http->requests.clear();
    http->reply(400, R"({"code":"200004","msg":"Balance insufficient!"})").ok(ok(R"({"data":[{"id":"p3","status":"success"}]})"));
    const auto mixed = c->place_batch({spot_stop(OrderType::StopMarket), limit(Side::Buy, "1", "28000")});
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed.value()[0].error().kind(), Kind::InsufficientBalance);
    EXPECT_EQ(mixed.value()[1].value().id, "p3");
}

// A placement reply without the venue's id (which it documents on every
// reply): the order is looked up once by the client id it was placed with;
// when that fails too, it comes back with its client id, never as a failure.
TEST_F(KucoinTest, APlacementWithoutAnIdIsFoundByItsClientId) {
    auto c = make();
    std::string client = "olex-" + std::to_string(c->client_id_counter.next() + 1);
    http->ok(ok("{}")).ok(ok(plain_record("5c35c02703aa673ceec2a168")));
    auto placed = c->place_order(limit(Side::Sell, "0.5", "31000"));
    ASSERT_TRUE(placed) << placed.error().to_string();
    EXPECT_EQ(http->last().url, "https://api.kucoin.com/api/v1/order/client-order/" + client);
    EXPECT_EQ(placed.value().id, "5c35c02703aa673ceec2a168");
    EXPECT_EQ(placed.value().client_order_id, client);

    // A stop order is looked up in the stop book, which answers a list.
    client = "olex-" + std::to_string(c->client_id_counter.next() + 1);
    http->ok(ok(R"({"orderId":null})")).ok(ok("[" + stop_record() + "]"));
    placed = c->place_order(spot_stop(OrderType::StopLimit));
    ASSERT_TRUE(placed) << placed.error().to_string();
    EXPECT_EQ(http->last().url,
              "https://api.kucoin.com/api/v1/stop-order/queryOrderByClientOid?symbol=BTC-USDT&clientOid=" + client);
    EXPECT_EQ(placed.value().id, kStopId);

    // The lookup fails: the placed order stands, named by its client id.
    client = "olex-" + std::to_string(c->client_id_counter.next() + 1);
    http->ok(ok("{}")).reply(500, R"({"code":"500000","msg":"busy"})");
    placed = c->place_order(limit(Side::Sell, "0.5", "31000"));
    ASSERT_TRUE(placed) << placed.error().to_string();
    EXPECT_EQ(placed.value().id, "");
    EXPECT_EQ(placed.value().client_order_id, client);
    EXPECT_EQ(placed.value().status, OrderStatus::New);

    // Futures look an order up by a query.
    auto f = futures();
    client = "olex-" + std::to_string(f->client_id_counter.next() + 1);
    http->ok(ok("{}")).ok(ok(R"({"id":"f1","symbol":"XBTUSDTM","type":"market","side":"buy","size":1,"status":"open"})"));
    placed = f->place_order(market(Side::Buy, "1"));
    ASSERT_TRUE(placed) << placed.error().to_string();
    EXPECT_EQ(http->last().url, "https://api-futures.kucoin.com/api/v1/orders/byClientOid?clientOid=" + client);
    EXPECT_EQ(placed.value().id, "f1");

    // A batch leg the venue took without naming it.
    client = "olex-" + std::to_string(c->client_id_counter.next() + 1);
    http->ok(ok(R"({"data":[{"id":"","status":"success","failMsg":null}]})")).ok(ok(plain_record("b1")));
    const auto legs = c->place_batch({limit(Side::Buy, "1", "1")});
    ASSERT_TRUE(legs) << legs.error().to_string();
    EXPECT_EQ(legs.value().at(0).value().id, "b1");
    EXPECT_EQ(legs.value().at(0).value().client_order_id, client);
}

// The generated client id stays within the venue's 40 characters, and a
// caller's own id goes out unchanged.
TEST_F(KucoinTest, EveryOrderCarriesAClientId) {
    auto c = make();
    http->ok(ok(R"({"orderId":"1"})"));
    ASSERT_TRUE(c->place_order(market(Side::Buy, "1")));
    const std::string sent = body_of(0)["clientOid"];
    EXPECT_EQ(sent.rfind("olex-", 0), 0u);
    EXPECT_LE(sent.size(), 40u);
    const kit::ClientIdForm* form = c->client_id_form();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->max_length, 40u);
    ASSERT_NE(futures()->client_id_form(), nullptr);

    // A close of a position is named too.
    auto f = futures();
    http->ok(ok(R"([{"symbol":"XBTUSDTM","currentQty":3}])")).ok(ok(R"({"orderId":"2"})"));
    const auto closed = f->close_position(btc_usdt());
    ASSERT_TRUE(closed) << closed.error().to_string();
    ASSERT_TRUE(closed.value().client_order_id);
    EXPECT_EQ(body_of(2)["clientOid"], *closed.value().client_order_id);
}

}  // namespace
}  // namespace olvane::testing
