// HTX stop orders through their whole life: placed in the venue's
// trigger-order books (spot algo orders, swap trigger orders among the algo
// orders),
// then cancelled, queried, listed, cancelled in batches and streamed, each
// against the venue's documented request and reply shapes. Client order ids
// on every order.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "exchanges/htx_fixture.hpp"

namespace olvane::testing {
namespace {

using Kind = ExchangeError::Kind;
using nlohmann::json;

std::string v2(const std::string& data) { return R"({"code":200,"data":)" + data + "}"; }
std::string swap_page(const std::string& orders) { return v5("[" + orders + "]"); }
const std::string kNoSwapOrders = swap_page("");
// The venue's "no such order" on each book.
const std::string kSpotUnknown = R"({"status":"error","err-code":"base-record-invalid","err-msg":"record invalid","data":null})";
const std::string kSwapUnknown = R"({"code":1061,"message":"This order doesnt exist.","data":null,"ts":1})";
// A batch cancel's answer for each id: cancelled, or not in that book.
std::string swap_cancelled(const std::vector<std::string>& done, const std::vector<std::string>& unknown = {},
                           std::string_view key = "order_id") {
    std::string out;
    for (const std::string& id : done)
        out += std::string(out.empty() ? "" : ",") + "{\"" + std::string(key) + "\":\"" + id + R"(","code":200,"message":"Success"})";
    for (const std::string& id : unknown)
        out += std::string(out.empty() ? "" : ",") + "{\"" + std::string(key) + "\":\"" + id +
               R"(","code":1061,"message":"This order doesnt exist."})";
    return v5("[" + out + "]");
}

OrderRequest stop(OrderRequest r, OrderType type, std::string_view trigger) {
    r.type = type;
    r.stop_price = dec(trigger);
    return r;
}

// {"accountId":123,...,"orderStatus":"created"}: an open spot algo order.
std::string algo_record(const std::string& id, const std::string& status = "created", const std::string& extra = "") {
    return R"({"accountId":123,"source":"api","clientOrderId":")" + id +
           R"(","symbol":"btcusdt","orderPrice":"29000","orderSize":"2","orderSide":"sell","timeInForce":"gtc",)"
           R"("orderType":"limit","stopPrice":"29500","orderOrigTime":1630000000000,"lastActTime":1630000000000,)"
           R"("orderStatus":")" +
           status + "\"" + extra + "}";
}
// An algo-book trigger order: a stop-limit sell of 3 at 28900, triggered at 29000.
std::string trigger_record(const std::string& id, const std::string& state, const std::string& extra = "") {
    return R"({"id":")" + id + R"(","algo_id":")" + id + R"(","algo_client_order_id":"9)" + id +
           R"(","contract_code":"BTC-USDT","type":"trigger","state":")" + state +
           R"(","side":"sell","position_side":"both","margin_mode":"cross","volume":"3","price":"28900",)"
           R"("price_match":"","trigger_price":"29000","trigger_price_type":"last","reduce_only":true,)"
           R"("actual_volume":"","actual_price":"","created_time":"1749714583106")" +
           extra + "}";
}

TEST_F(HtxTest, EachStopKindIsPlacedInItsTriggerBook) {
    struct Case {
        const char* name;
        MarketKind kind;
        OrderRequest request;
        std::string reply, path, body;  // the body without the made-up client id
        std::string id;
    };
    OrderRequest ioc = stop(limit(Side::Buy, "1", "31100"), OrderType::StopLimit, "31000");
    ioc.time_in_force = TimeInForce::Ioc;
    OrderRequest maker = stop(limit(Side::Buy, "1", "31100"), OrderType::StopLimit, "31000");
    maker.post_only = true;
    OrderRequest reduce = stop(market(Side::Sell, "3"), OrderType::StopMarket, "29000");
    reduce.reduce_only = true;
    const std::vector<Case> cases{
        {"spot stop-limit", MarketKind::Spot, stop(limit(Side::Sell, "2", "29000"), OrderType::StopLimit, "29500"),
         v2(R"({"clientOrderId":"olalgo-1"})"), "/v2/algo-orders",
         R"({"accountId":"123","orderPrice":"29000","orderSide":"sell","orderSize":"2","orderType":"limit",)"
         R"("stopPrice":"29500","symbol":"btcusdt"})",
         "olalgo-1"},
        {"spot stop-market", MarketKind::Spot, stop(market(Side::Sell, "0.5"), OrderType::StopMarket, "29500"),
         v2(R"({"clientOrderId":"olalgo-2"})"), "/v2/algo-orders",
         R"({"accountId":"123","orderSide":"sell","orderSize":"0.5","orderType":"market","stopPrice":"29500",)"
         R"("symbol":"btcusdt"})",
         "olalgo-2"},
        {"spot stop-limit IOC", MarketKind::Spot, ioc, v2(R"({"clientOrderId":"olalgo-3"})"), "/v2/algo-orders",
         R"({"accountId":"123","orderPrice":"31100","orderSide":"buy","orderSize":"1","orderType":"limit",)"
         R"("stopPrice":"31000","symbol":"btcusdt","timeInForce":"ioc"})",
         "olalgo-3"},
        {"spot stop-limit post-only", MarketKind::Spot, maker, v2(R"({"clientOrderId":"olalgo-4"})"),
         "/v2/algo-orders",
         R"({"accountId":"123","orderPrice":"31100","orderSide":"buy","orderSize":"1","orderType":"limit",)"
         R"("stopPrice":"31000","symbol":"btcusdt","timeInForce":"boc"})",
         "olalgo-4"},
        {"swap stop-market", MarketKind::UsdMFutures, reduce,
         v5(R"([{"algo_id":"1551218163888664577","algo_client_order_id":"1"}])"), "/v5/algo/order",
         R"({"contract_code":"BTC-USDT","margin_mode":"cross","position_side":"both","price_match":"optimal_5",)"
         R"("reduce_only":true,"side":"sell","trigger_price":"29000","trigger_price_type":"last","type":"trigger",)"
         R"("volume":"3"})",
         "1551218163888664577"},
        // The id may come as a bare number; it keeps every digit.
        {"swap stop-limit", MarketKind::UsdMFutures,
         stop(limit(Side::Buy, "2", "31100"), OrderType::StopLimit, "31000"),
         v5(R"([{"algo_id":1551218163888664578,"algo_client_order_id":"2"}])"), "/v5/algo/order",
         R"({"contract_code":"BTC-USDT","margin_mode":"cross","position_side":"both","price":"31100","side":"buy",)"
         R"("trigger_price":"31000","trigger_price_type":"last","type":"trigger","volume":"2"})",
         "1551218163888664578"},
    };
    for (const Case& c : cases) {
        auto client = make(c.kind);
        client->spot_account_id = "123";
        http->requests.clear();
        http->ok(c.reply);
        const auto placed = client->place_order(c.request);
        ASSERT_TRUE(placed) << c.name << ": " << placed.error().to_string();
        ASSERT_EQ(http->requests.size(), 1u) << c.name;
        EXPECT_EQ(path_of(last()), c.path) << c.name;
        json sent = json::parse(body());
        const bool spot = c.kind == MarketKind::Spot;
        if (spot) {
            // The algo book addresses the order by this id alone: one is made up.
            ASSERT_TRUE(sent["clientOrderId"].is_string()) << c.name;
            EXPECT_EQ(sent["clientOrderId"].get<std::string>().rfind("olalgo-", 0), 0u) << c.name;
            EXPECT_EQ(placed->client_order_id, sent["clientOrderId"].get<std::string>()) << c.name;
            sent.erase("clientOrderId");
        } else {
            // Named with a positive integer, as plain swap orders are.
            ASSERT_TRUE(sent["algo_client_order_id"].is_string()) << c.name;
            EXPECT_EQ(placed->client_order_id, sent["algo_client_order_id"].get<std::string>()) << c.name;
            sent.erase("algo_client_order_id");
        }
        EXPECT_EQ(sent.dump(), c.body) << c.name;
        EXPECT_EQ(placed->id, c.id) << c.name;
        EXPECT_EQ(placed->order_type, c.request.type) << c.name;
        EXPECT_EQ(placed->status, OrderStatus::New) << c.name;
        // The returned id is known as a stop order: a cancel goes straight to its book.
        http->ok(spot ? v2(R"({"accepted":[")" + c.id + R"("],"rejected":[]})")
                      : v5(R"([{"algo_id":")" + c.id + R"(","success":true,"error_msg":"","error_code":0}])"));
        ASSERT_TRUE(client->cancel_order(btc_usdt(), c.id)) << c.name;
        ASSERT_EQ(http->requests.size(), 2u) << c.name;
        EXPECT_EQ(path_of(last()), spot ? "/v2/algo-orders/cancellation" : "/v5/algo/cancel_orders") << c.name;
        // The swaps' algo cancel takes a bare array of orders.
        EXPECT_EQ(body(), spot ? R"({"clientOrderIds":[")" + c.id + R"("]})"
                               : R"([{"algo_id":")" + c.id + R"(","contract_code":"BTC-USDT"}])")
            << c.name;
    }

    // What the trigger books cannot carry is refused before anything is sent.
    OrderRequest fok_market = stop(market(Side::Sell, "1"), OrderType::StopMarket, "29000");
    fok_market.time_in_force = TimeInForce::Fok;
    OrderRequest swap_ioc = stop(limit(Side::Buy, "1", "31100"), OrderType::StopLimit, "31000");
    swap_ioc.time_in_force = TimeInForce::Ioc;
    OrderRequest swap_maker = stop(limit(Side::Buy, "1", "31100"), OrderType::StopLimit, "31000");
    swap_maker.post_only = true;
    OrderRequest named = stop(market(Side::Sell, "1"), OrderType::StopMarket, "29000");
    named.client_order_id = "olex-7";
    http->requests.clear();
    EXPECT_TRUE(spot()->place_order(fok_market).error().is_unsupported());
    EXPECT_TRUE(swap()->place_order(fok_market).error().is_unsupported());
    EXPECT_TRUE(swap()->place_order(swap_ioc).error().is_unsupported());
    EXPECT_TRUE(swap()->place_order(swap_maker).error().is_unsupported());
    EXPECT_EQ(swap()->place_order(named).error().kind(), Kind::InvalidOrder);
    EXPECT_TRUE(http->requests.empty());

    // A swap trigger order whose reply names no id is no order with id "".
    http->ok(v5(R"([{"algo_id":null}])")).ok(v5("[]"));
    EXPECT_EQ(swap()->place_order(reduce).error(), ExchangeError::deserialization("missing order id"));
    EXPECT_EQ(swap()->place_order(reduce).error(), ExchangeError::deserialization("missing order data"));
    // A spot plain order whose reply names no id is reported under its
    // client order id, which cancel_order and query_order take.
    auto named_spot = spot();
    http->ok(R"({"status":"ok"})");
    const auto placed_plain = named_spot->place_order(limit(Side::Buy, "1", "2"));
    ASSERT_TRUE(placed_plain) << placed_plain.error().to_string();
    EXPECT_EQ(placed_plain->id, *placed_plain->client_order_id);
    EXPECT_EQ(placed_plain->id, json::parse(body())["client-order-id"].get<std::string>());
    // A caller's id that reads as an order number cannot stand for one.
    OrderRequest numbered = limit(Side::Buy, "1", "2");
    numbered.client_order_id = "12345";
    http->ok(R"({"status":"ok"})");
    EXPECT_EQ(named_spot->place_order(numbered).error(), ExchangeError::deserialization("missing order id"));
    // A spot trigger order is named by the clientOrderId it was sent with.
    auto s = spot();
    http->ok(v2("{}"));
    const auto unnamed = s->place_order(stop(limit(Side::Sell, "2", "29000"), OrderType::StopLimit, "29500"));
    ASSERT_TRUE(unnamed) << unnamed.error().to_string();
    EXPECT_EQ(unnamed->id, json::parse(body())["clientOrderId"].get<std::string>());
}

TEST_F(HtxTest, EveryPlainOrderCarriesAClientIdOfTheVenuesForm) {
    auto s = spot();
    http->ok(ok_data(R"("356501383558845")"));
    const auto placed = s->place_order(limit(Side::Buy, "1", "2"));
    ASSERT_TRUE(placed) << placed.error().to_string();
    const std::string sent = json::parse(body())["client-order-id"];
    EXPECT_EQ(sent.rfind("olex-", 0), 0u) << sent;
    EXPECT_EQ(placed->client_order_id, sent);

    // Batch legs too, each its own.
    http->ok(ok_data(R"([{"order-id":1,"err-code":""},{"order-id":2,"err-code":""}])"));
    const auto legs = s->place_batch({limit(Side::Buy, "1", "2"), limit(Side::Sell, "1", "3")});
    ASSERT_TRUE(legs) << legs.error().to_string();
    const json batch = json::parse(body());
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_NE(batch[0]["client-order-id"], batch[1]["client-order-id"]);
    EXPECT_EQ((*legs)[1]->client_order_id, batch[1]["client-order-id"].get<std::string>());

    // The swaps take a positive integer, in its digits.
    auto f = swap();
    http->ok(v5(R"({"order_id":"918800256249405440","client_order_id":"1"})"));
    const auto swap_order = f->place_order(market(Side::Buy, "1"));
    ASSERT_TRUE(swap_order) << swap_order.error().to_string();
    const json swap_body = json::parse(body());
    ASSERT_TRUE(swap_body["client_order_id"].is_string()) << body();
    const std::string digits = swap_body["client_order_id"];
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
    EXPECT_GT(std::stoull(digits), 0u);
    EXPECT_EQ(swap_order->client_order_id, digits);
}

TEST_F(HtxTest, SpotStopIdsAreFoundInTheAlgoBook) {
    auto s = spot();
    // An id that is no number is a clientOrderId (placed by another program or
    // an earlier run): straight to the algo book, no plain request first.
    http->ok(v2(algo_record("olalgo-9")));
    const auto order = s->query_order(btc_usdt(), "olalgo-9");
    ASSERT_TRUE(order) << order.error().to_string();
    ASSERT_EQ(http->requests.size(), 1u);
    EXPECT_EQ(path_of(last()), "/v2/algo-orders/specific");
    EXPECT_EQ(decode_params(query_of(last()))["clientOrderId"], "olalgo-9");
    EXPECT_EQ(order->id, "olalgo-9");
    EXPECT_EQ(order->client_order_id, "olalgo-9");
    EXPECT_EQ(order->order_type, OrderType::StopLimit);
    EXPECT_EQ(order->side, Side::Sell);
    EXPECT_EQ(order->status, OrderStatus::New);
    EXPECT_EQ(order->quantity, dec("2"));
    EXPECT_EQ(order->price, dec("29000"));
    EXPECT_EQ(order->stop_price, dec("29500"));

    // Once triggered, the order it placed speaks for it.
    http->ok(v2(algo_record("olalgo-9", "triggered", R"(,"orderId":777)")))
        .ok(ok_data(R"({"id":777,"symbol":"btcusdt","amount":"2","price":"29000","type":"sell-limit",)"
                    R"("field-amount":"2","state":"filled","client-order-id":"olalgo-9"})"));
    const auto triggered = s->query_order(btc_usdt(), "olalgo-9");
    ASSERT_TRUE(triggered) << triggered.error().to_string();
    EXPECT_EQ(path_of(last()), "/v1/order/orders/777");
    EXPECT_EQ(triggered->id, "olalgo-9");
    EXPECT_EQ(triggered->order_type, OrderType::StopLimit);
    EXPECT_EQ(triggered->status, OrderStatus::Filled);
    EXPECT_EQ(triggered->filled_quantity, dec("2"));
    for (const auto& [state, status] : std::vector<std::pair<std::string, OrderStatus>>{
             {"canceled", OrderStatus::Canceled}, {"rejected", OrderStatus::Rejected}}) {
        http->ok(v2(algo_record("olalgo-9", state)));
        EXPECT_EQ(s->query_order(btc_usdt(), "olalgo-9")->status, status) << state;
    }

    // A number this client has not seen: the plain book first; its "not
    // found" sends the query on to the algo book.
    http->requests.clear();
    http->ok(kSpotUnknown).ok(v2(algo_record("5001")));
    const auto numbered = s->query_order(btc_usdt(), "5001");
    ASSERT_TRUE(numbered) << numbered.error().to_string();
    ASSERT_EQ(http->requests.size(), 2u);
    EXPECT_EQ(path_of(http->requests[0]), "/v1/order/orders/5001");
    EXPECT_EQ(path_of(http->requests[1]), "/v2/algo-orders/specific");
    EXPECT_EQ(numbered->order_type, OrderType::StopLimit);
    // Now known: straight to the algo book.
    http->ok(v2(R"({"accepted":["5001"],"rejected":[]})"));
    ASSERT_TRUE(s->cancel_order(btc_usdt(), "5001"));
    EXPECT_EQ(http->requests.size(), 3u);
    EXPECT_EQ(path_of(last()), "/v2/algo-orders/cancellation");

    // A plain order costs one request.
    http->requests.clear();
    http->ok(ok_data(R"("5002")"));
    ASSERT_TRUE(s->cancel_order(btc_usdt(), "5002"));
    EXPECT_EQ(http->requests.size(), 1u);
    // Neither book knows it (nor as a client order id): the plain book's "not found".
    http->ok(kSpotUnknown).ok(v2(R"({"accepted":[],"rejected":["5003"]})")).ok(kSpotUnknown);
    EXPECT_EQ(s->cancel_order(btc_usdt(), "5003").error(),
              from_code(ExchangeError::not_found("record invalid"), "base-record-invalid"));
    http->ok(kSpotUnknown).ok(v2("null")).ok(kSpotUnknown);
    EXPECT_EQ(s->query_order(btc_usdt(), "5004").error(),
              from_code(ExchangeError::not_found("record invalid"), "base-record-invalid"));
    EXPECT_EQ(http->requests.size(), 7u);

    // A stop that has triggered is no open trigger order: its cancel reaches
    // the order it placed, which carries its clientOrderId.
    http->requests.clear();
    http->ok(v2(R"({"accepted":[],"rejected":["olalgo-9"]})")).ok(ok_data("10"));
    ASSERT_TRUE(s->cancel_order(btc_usdt(), "olalgo-9"));
    ASSERT_EQ(http->requests.size(), 2u);
    EXPECT_EQ(path_of(last()), "/v1/order/orders/submitCancelClientOrder");
    EXPECT_EQ(body(), R"({"client-order-id":"olalgo-9"})");
    // Already filled: the venue's cancel state says so.
    http->ok(v2(R"({"accepted":[],"rejected":["olalgo-9"]})")).ok(ok_data("6"));
    EXPECT_EQ(s->cancel_order(btc_usdt(), "olalgo-9").error(),
              ExchangeError::venue("6", "HTX did not cancel order \"olalgo-9\": it is no longer open"));
    // Neither: the algo book's refusal.
    http->ok(v2(R"({"accepted":[],"rejected":["olalgo-9"]})")).ok(kSpotUnknown);
    const Status refused = s->cancel_order(btc_usdt(), "olalgo-9");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), Kind::NotFound);
    EXPECT_NE(refused.error().message().find("not an open trigger order"), std::string::npos);

    // A client order id of a plain order is found too.
    http->ok(v2("null")).ok(ok_data(R"({"id":356501383558845,"symbol":"btcusdt","amount":"1","price":"30000",)"
                                    R"("type":"buy-limit","field-amount":"0","state":"submitted","client-order-id":"olex-5"})"));
    const auto by_client = s->query_order(btc_usdt(), "olex-5");
    ASSERT_TRUE(by_client) << by_client.error().to_string();
    EXPECT_EQ(path_of(last()), "/v1/order/orders/getClientOrder");
    EXPECT_EQ(decode_params(query_of(last()))["clientOrderId"], "olex-5");
    EXPECT_EQ(by_client->id, "356501383558845");
    EXPECT_EQ(by_client->order_type, OrderType::Limit);
}

TEST_F(HtxTest, SwapStopIdsAreFoundInTheTriggerBook) {
    auto f = swap();
    // An id this client has not seen: the plain book's 1061 (under the id and
    // as a client order id) sends the cancel on to the algo book.
    http->ok(kSwapUnknown).ok(kSwapUnknown).ok(swap_cancelled({"40"}, {}, "algo_id"));
    ASSERT_TRUE(f->cancel_order(btc_usdt(), "40"));
    ASSERT_EQ(http->requests.size(), 3u);
    EXPECT_EQ(path_of(http->requests[0]), "/v5/trade/cancel_order");
    EXPECT_EQ(path_of(http->requests[2]), "/v5/algo/cancel_orders");
    EXPECT_EQ(*http->requests[2].body, R"([{"algo_id":"40","contract_code":"BTC-USDT"}])");

    // The algo book answers for one order; a triggered one reports the order it placed.
    http->requests.clear();
    http->ok(kSwapUnknown)
        .ok(kSwapUnknown)
        .ok(v5(trigger_record("41", "effective", R"(,"relation_order_id":"918800256249405440")")))
        .ok(v5(R"({"order_id":"918800256249405440","side":"sell","type":"limit","price":"28900","volume":"3",)"
               R"("trade_volume":"1","trade_avg_price":"28900","state":"partially_filled"})"));
    const auto found = f->query_order(btc_usdt(), "41");
    ASSERT_TRUE(found) << found.error().to_string();
    ASSERT_EQ(http->requests.size(), 4u);
    EXPECT_EQ(path_of(http->requests[2]), "/v5/algo/order");
    EXPECT_EQ(decode_params(query_of(http->requests[2])).at("type"), "trigger");
    EXPECT_EQ(decode_params(query_of(http->requests[3])).at("order_id"), "918800256249405440");
    EXPECT_EQ(found->id, "41");
    EXPECT_EQ(found->client_order_id, "941");
    EXPECT_EQ(found->order_type, OrderType::StopLimit);
    EXPECT_EQ(found->quantity, dec("3"));
    EXPECT_EQ(found->price, dec("28900"));
    EXPECT_EQ(found->stop_price, dec("29000"));
    EXPECT_EQ(found->status, OrderStatus::PartiallyFilled);
    EXPECT_EQ(found->filled_quantity, dec("1"));

    // Now known as a stop order: the algo book at once. One it does not show
    // yet, or any more, is looked for in the open list page by page, then
    // the history.
    http->requests.clear();
    std::string full;
    for (int i = 0; i < 100; ++i) full += std::string(i ? "," : "") + trigger_record(std::to_string(1000 + i), "active");
    http->ok(v5("null")).ok(swap_page(full)).ok(swap_page(trigger_record("41", "active")));
    const auto resting = f->query_order(btc_usdt(), "41");
    ASSERT_TRUE(resting) << resting.error().to_string();
    ASSERT_EQ(http->requests.size(), 3u);
    EXPECT_EQ(path_of(http->requests[1]), "/v5/algo/order/opens");
    EXPECT_EQ(decode_params(query_of(http->requests[2])).at("from"), "1099");
    EXPECT_EQ(resting->status, OrderStatus::New);
    // A refusal in the venue's words is left to the lists as well.
    http->requests.clear();
    http->ok(R"({"code":1067,"message":"The field is invalid.","data":null})")
        .ok(kNoSwapOrders)
        .ok(swap_page(trigger_record("41", "failed")));  // its placement failed
    const auto failed = f->query_order(btc_usdt(), "41");
    ASSERT_TRUE(failed) << failed.error().to_string();
    ASSERT_EQ(http->requests.size(), 3u);
    EXPECT_EQ(path_of(http->requests[2]), "/v5/algo/order/history");
    EXPECT_EQ(decode_params(query_of(http->requests[2])).at("margin_mode"), "cross");
    EXPECT_EQ(failed->status, OrderStatus::Rejected);
    http->ok(v5(trigger_record("41", "canceled")));
    EXPECT_EQ(f->query_order(btc_usdt(), "41")->status, OrderStatus::Canceled);
    // A state this client does not know is no answer for one order.
    http->ok(v5(trigger_record("41", "paused")));
    EXPECT_EQ(f->query_order(btc_usdt(), "41").error().kind(), Kind::Deserialization);
    // Nowhere.
    http->ok(v5("{}")).ok(kNoSwapOrders).ok(kNoSwapOrders);
    EXPECT_EQ(f->query_order(btc_usdt(), "41").error(), ExchangeError::not_found("order \"41\""));
}

TEST_F(HtxTest, OpenOrdersListPlainAndStopOrdersTogether) {
    auto s = spot();
    http->ok(ok_data(R"([{"symbol":"btcusdt","id":1,"amount":"1","price":"30000","type":"buy-limit",)"
                     R"("state":"submitted","client-order-id":"olex-1"},{"symbol":"btcusdt","id":2,"amount":"1",)"
                     R"("price":"28000","stop-price":"28100","operator":"lte","type":"sell-stop-limit",)"
                     R"("state":"pre-submitted"},{"symbol":"btcusdt","id":3,)"
                     R"("amount":"1","price":"1","type":"buy-grid","state":"new-state"}])"))
        .ok(R"({"code":200,"data":[)" + algo_record("olalgo-1") + "," +
            R"({"clientOrderId":"olalgo-2","symbol":"btcusdt","orderSize":"1","orderSide":"sell",)"
            R"("timeInForce":"ioc","orderType":"market","stopPrice":"29500","orderStatus":"created"})" +
            R"(],"nextId":8899})")
        .ok(v2("[]"));
    const auto open = s->open_orders(btc_usdt());
    ASSERT_TRUE(open) << open.error().to_string();
    ASSERT_EQ(http->requests.size(), 3u);
    EXPECT_EQ(path_of(http->requests[1]), "/v2/algo-orders/opening");
    const auto second = decode_params(query_of(http->requests[2]));
    EXPECT_EQ(second.at("fromId"), "8899");
    EXPECT_EQ(second.at("symbol"), "btcusdt");
    ASSERT_EQ(open->size(), 5u);
    // An order of a kind or state this client does not know is read onto the
    // nearest one, never failing the list.
    const std::vector<std::pair<std::string, OrderType>> kinds{{"1", OrderType::Limit},
                                                                {"2", OrderType::StopLimit},
                                                                {"3", OrderType::Limit},
                                                                {"olalgo-1", OrderType::StopLimit},
                                                                {"olalgo-2", OrderType::StopMarket}};
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ((*open)[i].id, kinds[i].first);
        EXPECT_EQ((*open)[i].order_type, kinds[i].second) << kinds[i].first;
        EXPECT_EQ((*open)[i].status, OrderStatus::New) << kinds[i].first;
    }
    EXPECT_FALSE((*open)[4].price);
    const std::optional<Decimal> triggers[] = {std::nullopt, dec("28100"), std::nullopt, dec("29500"), dec("29500")};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ((*open)[i].stop_price, triggers[i]) << i;
    // A listed stop order is known: its query goes straight to the algo book.
    http->requests.clear();
    http->ok(v2(algo_record("olalgo-1")));
    ASSERT_TRUE(s->query_order(btc_usdt(), "olalgo-1"));
    EXPECT_EQ(http->requests.size(), 1u);

    auto f = swap();
    http->requests.clear();
    http->ok(swap_page(R"({"id":"7","order_id":"7","side":"buy","state":"new","volume":"1","type":"limit",)"
                       R"("price":"30000"})"))
        .ok(swap_page(trigger_record("35", "active") + "," + trigger_record("36", "paused") + "," +
                      R"({"id":"37","algo_id":"37","side":"buy","volume":"1","price_match":"optimal_5",)"
                      R"("trigger_price":"31000","state":"active"})"));
    const auto listed = f->open_orders(btc_usdt());
    ASSERT_TRUE(listed) << listed.error().to_string();
    ASSERT_EQ(listed->size(), 4u);
    EXPECT_EQ(path_of(http->requests[1]), "/v5/algo/order/opens");
    EXPECT_EQ((*listed)[0].order_type, OrderType::Limit);
    EXPECT_EQ((*listed)[0].stop_price, std::nullopt);
    EXPECT_EQ((*listed)[1].id, "35");
    EXPECT_EQ((*listed)[1].stop_price, dec("29000"));
    EXPECT_EQ((*listed)[1].order_type, OrderType::StopLimit);
    EXPECT_EQ((*listed)[1].side, Side::Sell);
    EXPECT_EQ((*listed)[1].price, dec("28900"));
    EXPECT_EQ((*listed)[2].status, OrderStatus::New);  // a state this client does not know
    // No price: the triggered order is a market order.
    EXPECT_EQ((*listed)[3].order_type, OrderType::StopMarket);
    EXPECT_FALSE((*listed)[3].price);
    http->ok(swap_cancelled({"36"}, {}, "algo_id"));
    ASSERT_TRUE(f->cancel_order(btc_usdt(), "36"));
    EXPECT_EQ(path_of(last()), "/v5/algo/cancel_orders");
}

TEST_F(HtxTest, SpotOpenOrdersFollowEveryPage) {
    auto s = spot();
    // Full pages of 500, newest first; the next page starts from the last id
    // seen (the venue may give that order again).
    const auto page = [](int first, int count) {
        std::string records;
        for (int i = 0; i < count; ++i) {
            if (i > 0) records += ",";
            records += R"({"symbol":"btcusdt","id":)" + std::to_string(first - i) +
                       R"(,"amount":"1","price":"1","type":"buy-limit","state":"submitted"})";
        }
        return ok_data("[" + records + "]");
    };
    http->ok(page(10000, 500)).ok(page(9501, 500)).ok(page(9002, 3)).ok(v2("[]"));
    const auto open = s->open_orders(std::nullopt);
    ASSERT_TRUE(open) << open.error().to_string();
    ASSERT_EQ(http->requests.size(), 4u);
    EXPECT_EQ(open->size(), 1001u);  // 500 + 499 + 2: the repeated ones read once
    EXPECT_EQ(open->back().id, "9000");
    const auto second = decode_params(query_of(http->requests[1]));
    EXPECT_EQ(second.at("from"), "9501");
    EXPECT_EQ(second.at("direct"), "next");
    EXPECT_EQ(second.at("size"), "500");
    EXPECT_EQ(decode_params(query_of(http->requests[2])).at("from"), "9002");
    EXPECT_EQ(decode_params(query_of(http->requests[0])).count("from"), 0u);

    // A full page that brings nothing new cannot be followed: an error, not a short list.
    http->ok(page(10000, 500)).ok(page(10000, 500));
    EXPECT_EQ(s->open_orders(std::nullopt).error().kind(), Kind::Deserialization);
    // The trigger orders' pages follow "nextId" and end with it.
    http->requests.clear();
    http->responder = [](const HttpRequest& r) -> Result<HttpResponse> {
        if (path_of(r) == "/v1/order/openOrders") return HttpResponse{200, {}, ok_data("[]")};
        const auto params = decode_params(query_of(r));
        const std::string from = params.count("fromId") ? params.at("fromId") : "0";
        return HttpResponse{200, {}, R"({"code":200,"data":[)" + algo_record("olalgo-" + from) +
                                         R"(],"nextId":)" + std::to_string(std::stoi(from) + 1) + "}"};
    };
    EXPECT_EQ(s->open_orders(std::nullopt).error(),
              ExchangeError::deserialization("HTX open trigger orders goes on past 100 pages"));
    EXPECT_EQ(http->requests.size(), 101u);
}

TEST_F(HtxTest, CancelBatchReachesStopOrders) {
    auto s = spot();
    s->stop_ids.remember("5005");
    // "1" and "2" go to the plain book; "2" is not there, so it is tried in
    // the algo book with the stop ids ("olalgo-7": no number; "5005": known).
    http->ok(ok_data(R"({"success":["1"],"failed":[{"err-msg":"record invalid","order-id":"2",)"
                     R"("err-code":"base-record-invalid"}]})"))
        .ok(v2(R"({"accepted":["olalgo-7","2"],"rejected":["5005"]})"));
    const Status partly = s->cancel_batch(btc_usdt(), {"1", "olalgo-7", "2", "5005"});
    ASSERT_EQ(http->requests.size(), 2u);
    EXPECT_EQ(*http->requests[0].body, R"({"order-ids":["1","2"]})");
    EXPECT_EQ(*http->requests[1].body, R"({"clientOrderIds":["olalgo-7","5005","2"]})");
    EXPECT_EQ(partly.error(), ExchangeError::order_rejected(
                                  "batch", R"(1 of 4 orders not cancelled ("5005"): order "5005": )"
                                           R"("not an open trigger order")"));
    // An id neither book has: the plain book's reason.
    http->ok(ok_data(R"({"success":[],"failed":[{"err-msg":"record invalid","order-id":"3",)"
                     R"("err-code":"base-record-invalid"}]})"))
        .ok(v2(R"({"accepted":[],"rejected":["3"]})"));
    EXPECT_EQ(s->cancel_batch(btc_usdt(), {"3"}).error(),
              ExchangeError::order_rejected("batch", R"(1 of 1 orders not cancelled ("3"): order "3" )"
                                                     R"((code "base-record-invalid"): "record invalid")"));

    auto f = swap();
    f->stop_ids.remember("35");
    http->requests.clear();
    // "40" is not in the plain book: tried in the algo book with "35"; the
    // algo book's two reply forms read alike.
    http->ok(swap_cancelled({}, {"40"}))
        .ok(v5(R"([{"algo_id":"35","algo_client_order_id":"","success":true,"error_msg":"","error_code":0},)"
               R"({"code":200,"message":"Success","algo_id":"40","algo_client_order_id":""}])"));
    ASSERT_TRUE(f->cancel_batch(btc_usdt(), {"35", "40"}));
    ASSERT_EQ(http->requests.size(), 2u);
    EXPECT_EQ(*http->requests[0].body, R"({"contract_code":"BTC-USDT","order_id":["40"]})");
    EXPECT_EQ(path_of(http->requests[1]), "/v5/algo/cancel_orders");
    EXPECT_EQ(*http->requests[1].body,
              R"([{"algo_id":"35","contract_code":"BTC-USDT"},{"algo_id":"40","contract_code":"BTC-USDT"}])");
    // Refused in either form: the venue's reason.
    http->requests.clear();
    http->ok(v5(R"([{"algo_id":"35","success":false,"error_msg":"The order has been triggered.","error_code":1203},)"
                R"({"code":1071,"message":"Repeated withdraw.","algo_id":"36"}])"));
    f->stop_ids.remember("36");
    EXPECT_EQ(f->cancel_batch(btc_usdt(), {"35", "36"}).error(),
              ExchangeError::order_rejected("batch", R"(2 of 2 orders not cancelled ("35", "36"): )"
                                                     R"(order "35" (code "1203"): "The order has been triggered."; )"
                                                     R"(order "36" (code "1071"): "Repeated withdraw.")"));
    EXPECT_EQ(http->requests.size(), 1u);
}

TEST_F(HtxTest, StopOrderUpdatesArriveOnTheAccountStreams) {
    auto s = make();
    ASSERT_TRUE(s->subscribe_user_data());
    WsLine& spot_line = ws->line();
    // The trigger failed; a cancel before the trigger; the order a trigger
    // placed (its own id, the trigger's clientOrderId); one without a name.
    spot_line.text(R"({"action":"push","ch":"orders#btcusdt","data":{"orderSide":"buy","lastActTime":1583853365586,)"
                   R"("clientOrderId":"olalgo-1","orderStatus":"rejected","symbol":"btcusdt","eventType":"trigger",)"
                   R"("errCode":2002,"errMessage":"invalid.client.order.id"}})");
    spot_line.text(R"({"action":"push","ch":"orders#btcusdt","data":{"orderSide":"sell","lastActTime":1583853365586,)"
                   R"("clientOrderId":"olalgo-2","orderStatus":"canceled","symbol":"btcusdt","eventType":"deletion"}})");
    spot_line.text(R"({"action":"push","ch":"orders#btcusdt","data":{"orderSize":"2","orderPrice":"29000",)"
                   R"("type":"sell-limit","orderId":27163533,"clientOrderId":"olalgo-3","orderStatus":"submitted",)"
                   R"("symbol":"btcusdt","eventType":"creation"}})");
    spot_line.text(R"({"action":"push","ch":"orders#btcusdt","data":{"orderSide":"sell","orderStatus":"canceled",)"
                   R"("symbol":"btcusdt","eventType":"deletion"}})");
    const auto events = s->poll_events();
    ASSERT_EQ(events.size(), 3u);
    const auto& rejected = std::get<Order>(events[0]);
    EXPECT_EQ(rejected.id, "olalgo-1");
    EXPECT_EQ(rejected.status, OrderStatus::Rejected);
    EXPECT_EQ(rejected.side, Side::Buy);
    EXPECT_EQ(rejected.symbol, btc_usdt());
    EXPECT_TRUE(is_stop(rejected.order_type));
    EXPECT_EQ(std::get<Order>(events[1]).status, OrderStatus::Canceled);
    const auto& placed = std::get<Order>(events[2]);
    EXPECT_EQ(placed.id, "27163533");
    EXPECT_EQ(placed.client_order_id, "olalgo-3");
    EXPECT_EQ(placed.order_type, OrderType::Limit);
    // A streamed stop order is known as one.
    EXPECT_TRUE(s->stop_ids.contains("olalgo-1"));
    EXPECT_FALSE(s->stop_ids.contains("27163533"));

    auto f = swap();
    ASSERT_TRUE(f->subscribe_user_data());
    WsLine& swap_line = ws->line(1);
    const auto notify = [](const std::string& event, const std::string& records) {
        return R"({"op":"notify","topic":"algo_orders","contract_code":"BTC-USDT","ts":1639536215373,"event":")" +
               event + R"(","uid":"1","data":[)" + records + "]}";
    };
    swap_line.text(notify("create_order", trigger_record("35", "active")));
    swap_line.text(notify("cancel_order", trigger_record("36", "canceled")));
    swap_line.text(notify("update", trigger_record("37", "failed")));
    // An entry that does not read leaves the others standing.
    swap_line.text(notify("update", R"({"contract_code":"BTC-USDT","side":"up","algo_id":"38"},)" +
                                        trigger_record("39", "active")));
    swap_line.text(notify("snapshot", ""));
    const auto swap_events = f->poll_events();
    ASSERT_EQ(swap_events.size(), 4u);
    const auto& resting = std::get<Order>(swap_events[0]);
    EXPECT_EQ(resting.id, "35");
    EXPECT_EQ(resting.client_order_id, "935");
    EXPECT_EQ(resting.symbol, btc_usdt());
    EXPECT_EQ(resting.order_type, OrderType::StopLimit);
    EXPECT_EQ(resting.status, OrderStatus::New);
    EXPECT_EQ(resting.quantity, dec("3"));
    EXPECT_EQ(resting.stop_price, dec("29000"));
    EXPECT_EQ(std::get<Order>(swap_events[1]).status, OrderStatus::Canceled);
    EXPECT_EQ(std::get<Order>(swap_events[2]).status, OrderStatus::Rejected);
    EXPECT_EQ(std::get<Order>(swap_events[3]).id, "39");
    // A streamed stop order is known as one: its cancel goes to the algo book at once.
    http->ok(swap_cancelled({"35"}, {}, "algo_id"));
    ASSERT_TRUE(f->cancel_order(btc_usdt(), "35"));
    EXPECT_EQ(http->requests.size(), 1u);
    EXPECT_EQ(path_of(last()), "/v5/algo/cancel_orders");
}

}  // namespace
}  // namespace olvane::testing
