// Gate stop orders through their whole life: placed as price-triggered
// orders, then cancelled, queried, listed beside the plain orders, cancelled
// in batches and streamed, under the venue's own ids.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "exchanges/gate_fixture.hpp"

namespace olvane::testing {
namespace {

using nlohmann::json;
using Kind = ExchangeError::Kind;

// "Get a price-triggered order" (spot), as the venue documents it.
json spot_price_order(json with = json::object()) {
    json o = json::parse(
        R"({"trigger":{"price":"100","rule":">=","expiration":3600},"put":{"type":"limit","side":"buy",)"
        R"("price":"2.15","amount":"2.00000000","account":"normal","time_in_force":"gtc","auto_borrow":false,)"
        R"("auto_repay":false,"text":"api"},"id":1283293,"user":1234,"market":"BTC_USDT","ctime":1616397800,)"
        R"("ftime":1616397801,"fired_order_id":0,"status":"open","reason":""})");
    o.merge_patch(with);
    return o;
}

// "Get a price-triggered order" (USDT futures), as the venue documents it.
json futures_price_order(json with = json::object()) {
    json o = json::parse(
        R"({"initial":{"contract":"BTC_USDT","size":-100,"price":"5.03","close":false,"tif":"gtc","text":"web",)"
        R"("reduce_only":false,"auto_size":"","is_reduce_only":false,"is_close":false},"trigger":{)"
        R"("strategy_type":0,"price_type":0,"price":"5.03","rule":2,"expiration":0},"id":1283293,"user":1234,)"
        R"("create_time":1514764800,"finish_time":1514764900,"trade_id":0,"status":"open","finish_as":"",)"
        R"("reason":"","order_type":"","me_order_id":213867453823})");
    o.merge_patch(with);
    return o;
}

constexpr const char* kNotFound = R"({"label":"ORDER_NOT_FOUND","message":"Order not found"})";
constexpr const char* kNoPriceOrder = R"({"label":"AUTO_ORDER_NOT_FOUND","message":"Price order not found"})";

class GateStopOrdersTest : public GateTest {
protected:
    static OrderRequest stop_limit(Side side, std::string_view qty, std::string_view price, std::string_view stop) {
        OrderRequest r = limit(side, qty, price);
        r.type = OrderType::StopLimit;
        r.stop_price = dec(stop);
        return r;
    }
    static OrderRequest stop_market(Side side, std::string_view qty, std::string_view stop) {
        OrderRequest r = market(side, qty);
        r.type = OrderType::StopMarket;
        r.stop_price = dec(stop);
        return r;
    }
    static std::string url(std::string_view path) { return "https://api.gateio.ws/api/v4" + std::string(path); }
};

// "Create a price-triggered order", spot and futures, for each stop kind.
TEST_F(GateStopOrdersTest, EachStopKindIsPlacedAsAPriceTriggeredOrder) {
    struct Case {
        bool futures;
        OrderRequest request;
        const char* path;
        json body;
    };
    OrderRequest ioc = stop_limit(Side::Sell, "2", "29000", "29500");
    ioc.time_in_force = TimeInForce::Ioc;
    const std::vector<Case> cases = {
        {false, stop_limit(Side::Buy, "0.5", "31000", "30500"), "/spot/price_orders",
         json::parse(R"({"market":"BTC_USDT","put":{"account":"normal","amount":"0.5","price":"31000","side":"buy",)"
                     R"("time_in_force":"gtc","type":"limit"},"trigger":{"expiration":0,"price":"30500","rule":">="}})")},
        {false, ioc, "/spot/price_orders",
         json::parse(R"({"market":"BTC_USDT","put":{"account":"normal","amount":"2","price":"29000","side":"sell",)"
                     R"("time_in_force":"ioc","type":"limit"},"trigger":{"expiration":0,"price":"29500","rule":"<="}})")},
        {true, stop_market(Side::Sell, "4", "42000"), "/futures/usdt/price_orders",
         json::parse(R"({"initial":{"contract":"BTC_USDT","price":"0","size":-4,"tif":"ioc"},)"
                     R"("trigger":{"price":"42000","price_type":0,"rule":2,"strategy_type":0}})")},
        {true, stop_limit(Side::Buy, "1", "41000", "40000"), "/futures/usdt/price_orders",
         json::parse(R"({"initial":{"contract":"BTC_USDT","price":"41000","size":1},)"
                     R"("trigger":{"price":"40000","price_type":0,"rule":1,"strategy_type":0}})")},
        // An IOC stop-limit stays IOC when it fires.
        {true, ioc, "/futures/usdt/price_orders",
         json::parse(R"({"initial":{"contract":"BTC_USDT","price":"29000","size":-2,"tif":"ioc"},)"
                     R"("trigger":{"price":"29500","price_type":0,"rule":2,"strategy_type":0}})")},
    };
    for (const Case& c : cases) {
        auto client = make(c.futures ? MarketKind::UsdMFutures : MarketKind::Spot);
        http->ok(R"({"id":1432329})");
        const auto placed = client->place_order(c.request);
        ASSERT_TRUE(placed) << placed.error().to_string();
        EXPECT_EQ(http->last().url, url(c.path));
        EXPECT_EQ(method(), "POST");
        // No made-up order text: the venue keeps none for these orders.
        EXPECT_EQ(body(), c.body);
        EXPECT_EQ(placed->id, "1432329");
        EXPECT_EQ(placed->client_order_id, std::nullopt);
        EXPECT_EQ(placed->order_type, c.request.type);
        EXPECT_EQ(placed->status, OrderStatus::New);
        EXPECT_EQ(placed->quantity, c.request.quantity);
        // The id is the price-triggered book's: cancel and query go straight there.
        http->ok("{}");
        ASSERT_TRUE(client->cancel_order(btc_usdt(), "1432329"));
        EXPECT_EQ(http->last().url, url(std::string(c.path) + "/1432329"));
        EXPECT_EQ(method(), "DELETE");
    }

    // What the trigger's order cannot be is refused before anything is sent.
    auto spot = make();
    auto fut = futures();
    OrderRequest fok = stop_limit(Side::Buy, "1", "1", "1");
    fok.time_in_force = TimeInForce::Fok;
    OrderRequest post = stop_limit(Side::Buy, "1", "1", "1");
    post.post_only = true;
    const std::size_t sent = http->requests.size();
    for (GateClient* client : std::initializer_list<GateClient*>{spot.get(), fut.get()}) {
        EXPECT_TRUE(client->place_order(fok).error().is_unsupported());
        EXPECT_TRUE(client->place_order(post).error().is_unsupported());
    }
    EXPECT_TRUE(spot->place_order(stop_market(Side::Sell, "1", "90")).error().is_unsupported());
    EXPECT_EQ(http->requests.size(), sent);
}

TEST_F(GateStopOrdersTest, QueryReadsThePriceTriggeredOrder) {
    struct Case {
        json reply;
        OrderStatus status;
    };
    const std::vector<Case> spot_cases = {
        {spot_price_order(), OrderStatus::New},
        {spot_price_order({{"status", "finish"}, {"fired_order_id", 123}}), OrderStatus::Filled},
        {spot_price_order({{"status", "cancelled"}}), OrderStatus::Canceled},
        // The venue's replies also spell it with one l.
        {spot_price_order({{"status", "canceled"}}), OrderStatus::Canceled},
        {spot_price_order({{"status", "failed"}}), OrderStatus::Rejected},
        {spot_price_order({{"status", "expired"}}), OrderStatus::Expired},
    };
    auto spot = make();
    spot->stop_ids.remember("1283293");
    for (const Case& c : spot_cases) {
        http->ok(c.reply.dump());
        const auto o = spot->query_order(btc_usdt(), "1283293");
        ASSERT_TRUE(o) << o.error().to_string();
        EXPECT_EQ(http->last().url, url("/spot/price_orders/1283293"));
        EXPECT_EQ(o->status, c.status) << c.reply.at("status");
        EXPECT_EQ(*o, (Order{"1283293", std::nullopt, btc_usdt(), Side::Buy, OrderType::StopLimit, c.status, dec("2"),
                             dec("0"), dec("2.15"), std::nullopt, dec("100")}));
    }
    http->ok(spot_price_order({{"status", "gone"}}).dump());
    EXPECT_EQ(spot->query_order(btc_usdt(), "1283293").error(),
              ExchangeError::deserialization("unknown status gone"));
    http->ok(spot_price_order({{"put", {{"amount", "-1"}}}}).dump());
    EXPECT_EQ(spot->query_order(btc_usdt(), "1283293").error().kind(), Kind::Deserialization);
    // A trigger that is there must read.
    http->ok(spot_price_order({{"trigger", {{"price", "abc"}}}}).dump());
    EXPECT_NE(spot->query_order(btc_usdt(), "1283293").error().text().find("trigger.price"), std::string::npos);
    // A kind the venue may add reads as the nearest one.
    http->ok(spot_price_order({{"put", {{"type", "market"}, {"price", "0"}}}}).dump());
    const auto market_stop = spot->query_order(btc_usdt(), "1283293");
    ASSERT_TRUE(market_stop);
    EXPECT_EQ(market_stop->order_type, OrderType::StopMarket);
    EXPECT_EQ(market_stop->price, std::nullopt);

    const std::vector<Case> futures_cases = {
        {futures_price_order(), OrderStatus::New},
        {futures_price_order({{"status", "inactive"}}), OrderStatus::New},
        {futures_price_order({{"status", "invalid"}}), OrderStatus::Rejected},
        {futures_price_order({{"status", "finished"}, {"finish_as", "succeeded"}, {"trade_id", 13566}}),
         OrderStatus::Filled},
        {futures_price_order({{"status", "finished"}, {"finish_as", "cancelled"}}), OrderStatus::Canceled},
        {futures_price_order({{"status", "finished"}, {"finish_as", "failed"}}), OrderStatus::Rejected},
        {futures_price_order({{"status", "finished"}, {"finish_as", "expired"}}), OrderStatus::Expired},
    };
    auto fut = futures();
    fut->stop_ids.remember("1283293");
    for (const Case& c : futures_cases) {
        http->ok(c.reply.dump());
        const auto o = fut->query_order(btc_usdt(), "1283293");
        ASSERT_TRUE(o) << o.error().to_string();
        EXPECT_EQ(http->last().url, url("/futures/usdt/price_orders/1283293"));
        EXPECT_EQ(*o, (Order{"1283293", std::nullopt, btc_usdt(), Side::Sell, OrderType::StopLimit, c.status,
                             dec("100"), dec("0"), dec("5.03"), std::nullopt, dec("5.03")}))
            << c.reply.dump();
    }
    // A close of the whole position: size 0, the side from the position it closes.
    http->ok(futures_price_order({{"initial", {{"size", 0}, {"price", "0"}, {"auto_size", "close_short"}}}}).dump());
    const auto close_short = fut->query_order(btc_usdt(), "1283293");
    ASSERT_TRUE(close_short);
    EXPECT_EQ(close_short->side, Side::Buy);
    EXPECT_EQ(close_short->order_type, OrderType::StopMarket);
    http->ok(futures_price_order({{"initial", {{"size", 0}}}, {"order_type", "close-long-order"}}).dump());
    EXPECT_EQ(fut->query_order(btc_usdt(), "1283293")->side, Side::Sell);
}

// An id the client has not seen goes to the plain book first; only the
// venue's own "not found" there sends it on to the price-triggered book.
TEST_F(GateStopOrdersTest, AnUnknownIdTriesThePlainBookFirst) {
    auto spot = make();
    http->ok(spot_order().dump());
    ASSERT_TRUE(spot->query_order(btc_usdt(), "12345"));
    EXPECT_EQ(http->requests.size(), 1u);  // a plain order costs one request

    http->reply(404, kNotFound).ok(spot_price_order({{"id", 77}}).dump());
    const auto found = spot->query_order(btc_usdt(), "77");
    ASSERT_TRUE(found) << found.error().to_string();
    EXPECT_EQ(found->order_type, OrderType::StopLimit);
    ASSERT_EQ(http->requests.size(), 3u);
    EXPECT_EQ(http->requests[1].url, url("/spot/orders/77?currency_pair=BTC_USDT"));
    EXPECT_EQ(http->requests[2].url, url("/spot/price_orders/77"));
    // Found there once, it is looked for there from now on.
    http->ok("{}");
    ASSERT_TRUE(spot->cancel_order(btc_usdt(), "77"));
    EXPECT_EQ(http->requests.size(), 4u);
    EXPECT_EQ(http->last().url, url("/spot/price_orders/77"));

    // In neither book: the plain book's answer.
    http->reply(404, kNotFound).reply(404, kNoPriceOrder);
    EXPECT_EQ(spot->cancel_order(btc_usdt(), "5").error(),
              from_code(ExchangeError::not_found("Order not found"), "ORDER_NOT_FOUND"));
    EXPECT_EQ(http->last().url, url("/spot/price_orders/5"));
    // Any other refusal of the plain book is the answer: no second request.
    const std::size_t sent = http->requests.size();
    http->reply(400, R"({"label":"ORDER_CLOSED","message":"Order closed"})");
    EXPECT_EQ(spot->cancel_order(btc_usdt(), "6").error(), ExchangeError::venue("ORDER_CLOSED", "Order closed"));
    EXPECT_EQ(http->requests.size(), sent + 1);

    auto fut = futures();
    http->reply(404, kNotFound).ok(futures_price_order().dump());
    ASSERT_TRUE(fut->cancel_order(btc_usdt(), "1283293"));
    EXPECT_EQ(http->last().url, url("/futures/usdt/price_orders/1283293"));
    // A stop the price-triggered book no longer has is its "not found".
    http->reply(404, kNoPriceOrder);
    EXPECT_EQ(fut->query_order(btc_usdt(), "1283293").error(),
              from_code(ExchangeError::not_found("Price order not found"), "AUTO_ORDER_NOT_FOUND"));
}

TEST_F(GateStopOrdersTest, OpenOrdersListPlainAndStopOrdersToTheLastPage) {
    // Spot: plain orders by page number, 100 a page; then the price-triggered ones.
    auto spot = make();
    json full = json::array();
    for (int i = 0; i < 100; ++i) full.push_back(spot_order({{"id", std::to_string(i)}}));
    // The last order of page 1 moved up while the pages were read: listed once.
    http->ok(full.dump())
        .ok(json::array({spot_order({{"id", "99"}}), spot_order({{"id", "100"}})}).dump())
        .ok(json::array({spot_price_order({{"id", 7}}), spot_price_order({{"id", 99}, {"put", {{"side", "sell"}}}})})
                .dump());
    const auto open = spot->open_orders(btc_usdt());
    ASSERT_TRUE(open) << open.error().to_string();
    ASSERT_EQ(http->requests.size(), 3u);
    EXPECT_EQ(query_of(http->requests[0]), "currency_pair=BTC_USDT&status=open&limit=100&page=1");
    EXPECT_EQ(query_of(http->requests[1]), "currency_pair=BTC_USDT&status=open&limit=100&page=2");
    EXPECT_EQ(http->requests[2].url, url("/spot/price_orders?status=open&market=BTC_USDT&limit=100&offset=0"));
    ASSERT_EQ(open->size(), 103u);
    EXPECT_EQ((*open)[100].id, "100");
    EXPECT_EQ((*open)[100].order_type, OrderType::Limit);
    EXPECT_EQ((*open)[100].stop_price, std::nullopt);
    EXPECT_EQ((*open)[101], (Order{"7", std::nullopt, btc_usdt(), Side::Buy, OrderType::StopLimit, OrderStatus::New,
                                   dec("2"), dec("0"), dec("2.15"), std::nullopt, dec("100")}));
    // The same id in the other book is another order.
    EXPECT_EQ((*open)[102].id, "99");
    EXPECT_EQ((*open)[102].side, Side::Sell);
    // Listed stops are cancelled in their own book.
    http->ok("{}");
    ASSERT_TRUE(spot->cancel_order(btc_usdt(), "7"));
    EXPECT_EQ(http->last().url, url("/spot/price_orders/7"));

    // Futures: both listings by offset, 1000 a page.
    auto fut = futures();
    http->requests.clear();
    json stops = json::array();
    for (int i = 0; i < 1000; ++i) stops.push_back(futures_price_order({{"id", i}}));
    http->ok(json::array({futures_order()}).dump()).ok(stops.dump()).ok("[]");
    const auto both = fut->open_orders(btc_usdt());
    ASSERT_TRUE(both) << both.error().to_string();
    ASSERT_EQ(http->requests.size(), 3u);
    EXPECT_EQ(query_of(http->requests[0]), "contract=BTC_USDT&status=open&limit=1000&offset=0");
    EXPECT_EQ(http->requests[1].url, url("/futures/usdt/price_orders?status=open&contract=BTC_USDT&limit=1000&offset=0"));
    EXPECT_EQ(query_of(http->requests[2]), "status=open&contract=BTC_USDT&limit=1000&offset=1000");
    ASSERT_EQ(both->size(), 1001u);
    EXPECT_EQ(both->front().order_type, OrderType::Limit);
    EXPECT_EQ(both->back().order_type, OrderType::StopLimit);

    // A stop that does not read fails the listing as a plain one would.
    http->ok("[]").ok(json::array({futures_price_order({{"status", "gone"}})}).dump());
    EXPECT_EQ(fut->open_orders(btc_usdt()).error(), ExchangeError::deserialization("unknown status gone"));
}

TEST_F(GateStopOrdersTest, BatchCancelReachesTheStopBook) {
    auto spot = make();
    spot->stop_ids.remember("s1");
    // "s1" is known to be a stop; "u" is not known to the plain book, and is one.
    http->ok(R"([{"currency_pair":"BTC_USDT","id":"p","succeeded":true},)"
             R"({"currency_pair":"BTC_USDT","id":"u","succeeded":false,"label":"ORDER_NOT_FOUND","message":"Order not found"}])")
        .ok("{}")
        .ok("{}");
    ASSERT_TRUE(spot->cancel_batch(btc_usdt(), {"s1", "p", "u"}));
    ASSERT_EQ(http->requests.size(), 3u);
    EXPECT_EQ(json::parse(*http->requests[0].body),
              json::parse(R"([{"currency_pair":"BTC_USDT","id":"p"},{"currency_pair":"BTC_USDT","id":"u"}])"));
    EXPECT_EQ(http->requests[1].url, url("/spot/price_orders/s1"));
    EXPECT_EQ(http->requests[2].url, url("/spot/price_orders/u"));

    // A stop that could not be cancelled is named like any other order.
    http->requests.clear();
    http->reply(400, R"({"label":"ORDER_FINISHED","message":"finished"})");
    const auto refused = spot->cancel_batch(btc_usdt(), {"s1"});
    EXPECT_EQ(http->requests.size(), 1u);  // nothing plain to send
    EXPECT_EQ(refused.error(),
              ExchangeError::order_rejected(
                  "batch", R"(1 of 1 orders not cancelled ("s1"): order "s1" (code "ORDER_FINISHED"): "finished")"));

    // Futures report a missing order in the message.
    auto fut = futures();
    http->ok(R"([{"user_id":1,"id":"9","succeeded":false,"message":"ORDER_NOT_FOUND"}])").ok("{}");
    ASSERT_TRUE(fut->cancel_batch(btc_usdt(), {"9"}));
    EXPECT_EQ(http->last().url, url("/futures/usdt/price_orders/9"));
}

TEST_F(GateStopOrdersTest, StreamedPriceOrdersAreOrderUpdates) {
    auto spot = make();
    accept_subscriptions();
    ASSERT_TRUE(spot->subscribe_user_data());
    // "spot.priceorders": one order an update, as an object, without a status.
    const auto frame = [](json with) {
        json result = json::parse(
            R"({"market":"BTC_USDT","uid":"13679450","id":"247480109","currency_type":"BTC","exchange_type":"USDT",)"
            R"("reason":"","err_msg":"","fired_order_id":0,"instant_cancel":false,"trigger_price":"30000",)"
            R"("trigger_rule":"<=","trigger_expiration":900,"price":"29900","amount":"0.5","source":"",)"
            R"("order_type":"limit","side":"sell","engine_type":"normal","is_stop_order":false,)"
            R"("stop_trigger_price":"","stop_trigger_rule":"","stop_price":"","ctime":"1691517983131",)"
            R"("ftime":"-62135596800000"})");
        result.merge_patch(with);
        return json{{"time", 1691847986}, {"channel", "spot.priceorders"}, {"event", "update"}, {"result", result}}
            .dump();
    };
    ws->line().text(frame(json::object()));
    ws->line().text(frame({{"ftime", "1691517990000"}, {"fired_order_id", 399123456}}));
    ws->line().text(frame({{"ftime", "1691517990000"}}));
    ws->line().text(frame({{"ftime", "1691517990000"}, {"err_msg", "balance not enough"}}));
    ws->line().text(frame({{"status", "expired"}}));
    const auto events = spot->poll_events();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(std::get<Order>(events[0]), (Order{"247480109", std::nullopt, btc_usdt(), Side::Sell,
                                                 OrderType::StopLimit, OrderStatus::New, dec("0.5"), dec("0"),
                                                 dec("29900"), std::nullopt, dec("30000")}));
    const OrderStatus statuses[] = {OrderStatus::Filled, OrderStatus::Canceled, OrderStatus::Rejected,
                                    OrderStatus::Expired};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(std::get<Order>(events[i + 1]).status, statuses[i]) << i;
    // Seen on the stream, the id goes straight to its book.
    http->ok("{}");
    ASSERT_TRUE(spot->cancel_order(btc_usdt(), "247480109"));
    EXPECT_EQ(http->last().url, url("/spot/price_orders/247480109"));

    // "futures.autoorders": a list of orders as REST reports them.
    auto fut = futures();
    http->ok(R"({"user":123})");
    ASSERT_TRUE(fut->subscribe_user_data());
    ws->last().text(json{{"time", 1596798126},
                         {"channel", "futures.autoorders"},
                         {"event", "update"},
                         {"error", nullptr},
                         {"result", json::array({futures_price_order({{"id", 9256}}),
                                                 futures_price_order({{"id", 9257}, {"status", "finished"},
                                                                      {"finish_as", ""}, {"trade_id", 5}})})}}
                        .dump());
    const auto auto_orders = fut->poll_events();
    ASSERT_EQ(auto_orders.size(), 2u);
    EXPECT_EQ(std::get<Order>(auto_orders[0]).id, "9256");
    EXPECT_EQ(std::get<Order>(auto_orders[0]).order_type, OrderType::StopLimit);
    EXPECT_EQ(std::get<Order>(auto_orders[0]).side, Side::Sell);
    EXPECT_EQ(std::get<Order>(auto_orders[0]).quantity, dec("100"));
    EXPECT_EQ(std::get<Order>(auto_orders[0]).stop_price, dec("5.03"));
    // Finished without how: the order it placed says it fired.
    EXPECT_EQ(std::get<Order>(auto_orders[1]).status, OrderStatus::Filled);
    http->ok("{}");
    ASSERT_TRUE(fut->cancel_order(btc_usdt(), "9256"));
    EXPECT_EQ(http->last().url, url("/futures/usdt/price_orders/9256"));
}

}  // namespace
}  // namespace olvane::testing
