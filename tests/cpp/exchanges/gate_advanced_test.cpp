// Gate amend, batch placement and batch cancel, spot and futures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/gate/internal.hpp"
#include "exchanges/gate_fixture.hpp"

namespace olvane::testing {
namespace {

using nlohmann::json;
using Kind = ExchangeError::Kind;

class GateAdvancedTest : public GateTest {};

TEST_F(GateAdvancedTest, SpotAmendSendsOnlyWhatChanges) {
    auto client = make();
    const std::pair<std::pair<std::optional<Decimal>, std::optional<Decimal>>, const char*> cases[] = {
        {{dec("2.500"), std::nullopt}, R"({"price":"2.5"})"},
        {{std::nullopt, dec("3")}, R"({"amount":"3"})"},
        {{dec("1"), dec("0.10")}, R"({"amount":"0.1","price":"1"})"},
    };
    for (const auto& [change, expected] : cases) {
        http->ok(spot_order().dump());
        const auto o = client->amend_order(btc_usdt(), "a/1", change.first, change.second);
        ASSERT_TRUE(o) << o.error().to_string();
        EXPECT_EQ(method(), "PATCH");
        EXPECT_EQ(http->last().url, "https://api.gateio.ws/api/v4/spot/orders/a%2F1?currency_pair=BTC_USDT");
        EXPECT_EQ(http->last().body, expected);
        EXPECT_EQ(o->symbol, btc_usdt());
    }
    http->ok(R"({"id":"1"})");
    EXPECT_EQ(client->amend_order(btc_usdt(), "1", dec("1"), std::nullopt).error().kind(), Kind::Deserialization);
}

TEST_F(GateAdvancedTest, FuturesAmendBuildsTheFuturesRequest) {
    auto client = futures();
    http->ok(futures_order({{"size", -5}}).dump());
    ASSERT_TRUE(client->amend_order(btc_usdt(), "4872460", dec("26"), std::nullopt));
    EXPECT_EQ(method(), "PUT");
    EXPECT_EQ(http->last().url, "https://api.gateio.ws/api/v4/futures/usdt/orders/4872460");
    EXPECT_EQ(http->last().body, R"({"price":"26"})");
    ASSERT_EQ(http->requests.size(), 1u);

    // A new size keeps the order's side: it is read from the order first.
    http->ok(futures_order({{"size", -5}}).dump());
    http->ok(futures_order({{"size", -8}}).dump());
    const auto amended = client->amend_order(btc_usdt(), "4872460", std::nullopt, dec("8"));
    ASSERT_TRUE(amended) << amended.error().to_string();
    ASSERT_EQ(http->requests.size(), 3u);
    EXPECT_EQ(method_text(http->requests[1].method), "GET");
    EXPECT_EQ(http->last().body, R"({"size":-8})");
    EXPECT_EQ(amended->quantity, dec("8"));
    EXPECT_EQ(amended->side, Side::Sell);

    const auto fraction = client->amend_order(btc_usdt(), "1", std::nullopt, dec("1.5"));
    EXPECT_EQ(fraction.error().kind(), Kind::InvalidOrder);
    EXPECT_EQ(http->requests.size(), 3u);
}

TEST_F(GateAdvancedTest, SpotBatchPairsLegsWithElements) {
    auto client = make();
    OrderRequest first = limit(Side::Buy, "1", "100");
    first.client_order_id = "one";
    const OrderRequest second = limit(Side::Sell, "2", "200", Symbol("ETH", "USDT"));
    // The venue answers in the legs' order; a refused element may carry no text.
    http->ok(json::array({spot_order({{"text", "t-one"}}),
                          {{"succeeded", false}, {"label", "BALANCE_NOT_ENOUGH"}, {"message", "Not enough balance"}}})
                 .dump());
    const auto legs = client->place_batch({first, second});
    ASSERT_TRUE(legs) << legs.error().to_string();
    EXPECT_EQ(http->last().url, "https://api.gateio.ws/api/v4/spot/batch_orders");
    const json sent = body();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], json::parse(R"({"amount":"1","currency_pair":"BTC_USDT","price":"100","side":"buy",)"
                                   R"("text":"t-one","type":"limit"})"));
    // The leg without a client order id has one made up.
    EXPECT_EQ(sent[1].at("text").get<std::string>().rfind("t-olex-", 0), 0u) << sent[1].dump();
    EXPECT_EQ(sent[1].size(), 6u);
    ASSERT_EQ(legs->size(), 2u);
    ASSERT_TRUE((*legs)[0]);
    EXPECT_EQ((*legs)[0]->client_order_id, "t-one");
    ASSERT_FALSE((*legs)[1]);
    EXPECT_EQ((*legs)[1].error(), ExchangeError::order_rejected("batch", "Not enough balance"));

    const std::pair<json, std::string> refusals[] = {
        {{{"succeeded", false}, {"label", "BALANCE_NOT_ENOUGH"}}, "BALANCE_NOT_ENOUGH"},
        {{{"succeeded", false}}, "order rejected in batch"},
        {{{"succeeded", false}, {"message", nullptr}, {"label", "X"}}, "order rejected in batch"},
    };
    for (const auto& [element, text] : refusals) {
        http->ok(json::array({element}).dump());
        const auto one = client->place_batch({first, second});
        ASSERT_TRUE(one);
        // The leg the reply does not answer is not dropped: it may or may not rest.
        ASSERT_EQ(one->size(), 2u);
        EXPECT_EQ((*one)[0].error(), ExchangeError::order_rejected("batch", text));
        EXPECT_EQ((*one)[1].error().kind(), Kind::Venue);
        EXPECT_NE((*one)[1].error().message().find("look it up before placing it again"), std::string::npos);
    }
    // An element that is no order fails its own leg only.
    OrderRequest named = second;
    named.client_order_id = "two";
    json broken = spot_order({{"text", "t-one"}});
    broken.erase("side");
    http->ok(json::array({broken, spot_order({{"succeeded", true}, {"text", "t-two"}})}).dump());
    const auto mixed = client->place_batch({first, named});
    ASSERT_TRUE(mixed);
    ASSERT_EQ(mixed->size(), 2u);
    EXPECT_EQ((*mixed)[0].error().kind(), Kind::Deserialization);
    EXPECT_TRUE((*mixed)[1]);
    EXPECT_EQ((*mixed)[1]->symbol, Symbol("ETH", "USDT"));
    http->ok("{}");
    EXPECT_EQ(client->place_batch({first}).error().kind(), Kind::Deserialization);
    http->ok("[]");
    ASSERT_TRUE(client->place_batch({}));
    EXPECT_EQ(http->last().body, "[]");
}

// Each leg carries its own text, and the venue echoes it: an answer out of
// place, or missing, or one no leg sent, is never given to the wrong leg.
TEST_F(GateAdvancedTest, BatchLegsAreMatchedByTheirTextNotTheirPlace) {
    auto client = make();
    std::vector<OrderRequest> legs;
    for (const char* id : {"a", "b", "c"}) {
        legs.push_back(limit(Side::Buy, "1", "100"));
        legs.back().client_order_id = id;
    }
    // "c" answered first, "a" last, "b" not at all, and one element for an
    // order no leg asked for.
    http->ok(json::array({spot_order({{"id", "30"}, {"text", "t-c"}}), spot_order({{"id", "99"}, {"text", "t-x"}}),
                          {{"succeeded", false}, {"text", "t-a"}, {"label", "BALANCE_NOT_ENOUGH"},
                           {"message", "Not enough balance"}}})
                 .dump());
    const auto out = client->place_batch(legs);
    ASSERT_TRUE(out) << out.error().to_string();
    ASSERT_EQ(out->size(), 4u);
    EXPECT_EQ((*out)[0].error(), ExchangeError::order_rejected("batch", "Not enough balance"));
    EXPECT_EQ((*out)[1].error(), kit::unanswered_leg());
    ASSERT_TRUE((*out)[2]);
    EXPECT_EQ((*out)[2]->id, "30");
    EXPECT_EQ((*out)[2]->client_order_id, "t-c");
    // The order nobody claims is not dropped: it rests at the venue all the same.
    ASSERT_TRUE((*out)[3]);
    EXPECT_EQ((*out)[3]->id, "99");
    EXPECT_EQ((*out)[3]->symbol, btc_usdt());

    // Legs without a text of the caller's get one the client makes up, and are matched by it too.
    http->responder = [](const HttpRequest& request) -> Result<HttpResponse> {
        const json sent = json::parse(*request.body);
        json elements = json::array();
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            elements.push_back(spot_order({{"id", (*it).at("side") == "buy" ? "1" : "2"}, {"text", (*it).at("text")}}));
        return HttpResponse{200, {}, elements.dump()};
    };
    const auto made_up = client->place_batch({limit(Side::Buy, "1", "100"), limit(Side::Sell, "1", "100")});
    http->responder = nullptr;
    ASSERT_TRUE(made_up) << made_up.error().to_string();
    ASSERT_EQ(made_up->size(), 2u);
    EXPECT_EQ((*made_up)[0]->id, "1");
    EXPECT_EQ((*made_up)[1]->id, "2");
    EXPECT_NE((*made_up)[0]->client_order_id, (*made_up)[1]->client_order_id);
}

TEST_F(GateAdvancedTest, BatchRefusalsSendNothing) {
    auto spot = make();
    const OrderRequest ok = limit(Side::Buy, "1", "100");
    OrderRequest reduce = ok;
    reduce.reduce_only = true;
    OrderRequest post_ioc = ok;
    post_ioc.post_only = true;
    post_ioc.time_in_force = TimeInForce::Ioc;
    const auto refused = [](Result<std::vector<BatchLeg>> r) { return r ? ExchangeError::timeout() : r.error(); };
    EXPECT_EQ(refused(spot->place_batch({ok, reduce})).message().rfind("Gate.io: reduce_only on a spot order", 0), 0u);
    EXPECT_EQ(refused(spot->place_batch({ok, post_ioc})).message().rfind(
                  "Gate.io: post_only together with a non-GTC time-in-force", 0),
              0u);
    EXPECT_TRUE(refused(spot->place_batch({ok, market(Side::Buy, "1")})).is_unsupported());
    auto fut = futures();
    EXPECT_EQ(refused(fut->place_batch({ok, market(Side::Buy, "1.5")})).kind(), Kind::InvalidOrder);
    EXPECT_TRUE(http->requests.empty());
}

// The batch endpoint takes no price-triggered order: a stop leg is placed
// where single stops go and answers for itself, the other legs go together.
TEST_F(GateAdvancedTest, StopLegsArePlacedAsPriceTriggeredOrders) {
    auto spot = make();
    OrderRequest plain = limit(Side::Buy, "1", "100");
    plain.client_order_id = "p";
    OrderRequest stop = limit(Side::Sell, "1", "90");
    stop.type = OrderType::StopLimit;
    stop.stop_price = dec("95");
    OrderRequest stop_market = market(Side::Sell, "1");
    stop_market.type = OrderType::StopMarket;
    stop_market.stop_price = dec("95");
    http->ok(json::array({spot_order({{"text", "t-p"}})}).dump()).ok(R"({"id":1432329})");
    const auto legs = spot->place_batch({stop, plain, stop_market});
    ASSERT_TRUE(legs) << legs.error().to_string();
    ASSERT_EQ(http->requests.size(), 2u);
    EXPECT_EQ(http->requests[0].url, "https://api.gateio.ws/api/v4/spot/batch_orders");
    EXPECT_EQ(json::parse(*http->requests[0].body).size(), 1u);
    EXPECT_EQ(http->requests[1].url, "https://api.gateio.ws/api/v4/spot/price_orders");
    EXPECT_EQ(json::parse(*http->requests[1].body).at("trigger").at("rule"), "<=");
    ASSERT_EQ(legs->size(), 3u);
    EXPECT_EQ((*legs)[0]->id, "1432329");
    EXPECT_EQ((*legs)[0]->order_type, OrderType::StopLimit);
    // A price-triggered order takes no client order id: none is made up for it.
    EXPECT_EQ((*legs)[0]->client_order_id, std::nullopt);
    EXPECT_EQ((*legs)[1]->client_order_id, "t-p");
    // The spot price order cannot place a market order: that leg alone is refused.
    EXPECT_TRUE((*legs)[2].error().is_unsupported());
    // Its id is the stop book's from now on.
    http->ok("{}");
    ASSERT_TRUE(spot->cancel_order(btc_usdt(), "1432329"));
    EXPECT_EQ(http->last().url, "https://api.gateio.ws/api/v4/spot/price_orders/1432329");

    // Only stops: the batch endpoint is not asked.
    auto fut = futures();
    http->requests.clear();
    http->reply(400, R"({"label":"INVALID_PARAM_VALUE","message":"bad trigger"})");
    const auto only = fut->place_batch({stop});
    ASSERT_TRUE(only);
    ASSERT_EQ(http->requests.size(), 1u);
    EXPECT_EQ(http->last().url, "https://api.gateio.ws/api/v4/futures/usdt/price_orders");
    EXPECT_EQ((*only)[0].error(), ExchangeError::venue("INVALID_PARAM_VALUE", "bad trigger"));
}

TEST_F(GateAdvancedTest, FuturesBatchBuildsFuturesLegs) {
    auto client = futures();
    OrderRequest buy = limit(Side::Buy, "3", "25.5");
    buy.client_order_id = "b";
    OrderRequest reduce = market(Side::Sell, "2");
    reduce.reduce_only = true;
    reduce.client_order_id = "r";
    http->ok(json::array({futures_order({{"text", "t-b"}}), {{"succeeded", false}, {"label", "INSUFFICIENT_AVAILABLE"},
                                                             {"detail", "margin too low"}, {"text", "t-r"}}})
                 .dump());
    const auto legs = client->place_batch({buy, reduce});
    ASSERT_TRUE(legs) << legs.error().to_string();
    EXPECT_EQ(http->last().url, "https://api.gateio.ws/api/v4/futures/usdt/batch_orders");
    EXPECT_EQ(body(), json::array({{{"contract", "BTC_USDT"}, {"price", "25.5"}, {"reduce_only", false}, {"size", 3},
                                    {"text", "t-b"}},
                                   {{"contract", "BTC_USDT"}, {"price", "0"}, {"reduce_only", true}, {"size", -2},
                                    {"text", "t-r"}, {"tif", "ioc"}}}));
    ASSERT_EQ(legs->size(), 2u);
    EXPECT_EQ((*legs)[0]->id, "4872460");
    EXPECT_EQ((*legs)[1].error(), ExchangeError::order_rejected("batch", "margin too low"));
}

// The futures size carries the side in its sign: a leg or an amend whose
// quantity is not positive must not go out as its magnitude.
TEST_F(GateAdvancedTest, FuturesQuantitiesThatAreNotPositiveAreNeverSentAsTheirMagnitude) {
    auto client = futures();
    // A batch leg of -3 is an error in its place; the good leg alone is sent.
    OrderRequest good = limit(Side::Buy, "2", "25.5");
    good.client_order_id = "g";
    http->ok(json::array({futures_order({{"text", "t-g"}})}).dump());
    const auto legs = client->place_batch({limit(Side::Buy, "-3", "25.5"), good});
    ASSERT_TRUE(legs) << legs.error().to_string();
    ASSERT_EQ(http->requests.size(), 1u);
    EXPECT_EQ(body(), json::array({{{"contract", "BTC_USDT"}, {"price", "25.5"}, {"reduce_only", false}, {"size", 2},
                                    {"text", "t-g"}}}));
    ASSERT_EQ(legs->size(), 2u);
    EXPECT_EQ((*legs)[0].error(), ExchangeError::invalid_order("quantity must be positive"));
    EXPECT_EQ((*legs)[1]->id, "4872460");

    // A post-only market leg would go out as an IOC taker: refused in its place.
    OrderRequest post_market = market(Side::Sell, "1");
    post_market.post_only = true;
    http->ok(json::array({futures_order({{"text", "t-g"}})}).dump());
    const auto post = client->place_batch({post_market, good});
    ASSERT_TRUE(post);
    EXPECT_EQ((*post)[0].error(), ExchangeError::invalid_order("post-only order requires a limit price"));
    EXPECT_EQ(body().size(), 1u);
    EXPECT_EQ(http->requests.size(), 2u);

    // An amend to -8 or 0 contracts is refused before the order is even read.
    for (const char* quantity : {"-8", "0"}) {
        EXPECT_EQ(client->amend_order(btc_usdt(), "4872460", std::nullopt, dec(quantity)).error(),
                  ExchangeError::invalid_order("quantity must be positive"))
            << quantity;
    }
    EXPECT_EQ(http->requests.size(), 2u);

    // The contract count itself refuses what it cannot sign.
    for (const char* quantity : {"-3", "0", "-0.0"}) {
        EXPECT_EQ(gate::whole_contracts(dec(quantity)).error(),
                  ExchangeError::invalid_order("quantity must be positive"));
    }
    EXPECT_EQ(gate::whole_contracts(dec("3")).value(), 3);
}

TEST_F(GateAdvancedTest, BatchCancelReportsEveryOrderNotCancelled) {
    auto spot = make();
    http->ok(R"([{"currency_pair":"BTC_USDT","id":"1","succeeded":true},)"
             R"({"currency_pair":"BTC_USDT","id":"2","succeeded":true}])");
    ASSERT_TRUE(spot->cancel_batch(btc_usdt(), {"1", "2"}));
    EXPECT_EQ(http->last().url, "https://api.gateio.ws/api/v4/spot/cancel_batch_orders");
    EXPECT_EQ(http->last().body,
              R"([{"currency_pair":"BTC_USDT","id":"1"},{"currency_pair":"BTC_USDT","id":"2"}])");

    http->ok(R"([{"id":"1","succeeded":true},{"id":"2","succeeded":false,"label":"ORDER_NOT_FOUND",)"
             R"("message":"Order not found"}])");
    // An order the plain book does not know may be a price-triggered one: not there either.
    http->reply(404, R"({"label":"AUTO_ORDER_NOT_FOUND","message":"no such price order"})");
    const auto partly = spot->cancel_batch(btc_usdt(), {"1", "2", "3"});
    EXPECT_EQ(http->last().url, "https://api.gateio.ws/api/v4/spot/price_orders/2");
    ASSERT_FALSE(partly);
    EXPECT_EQ(partly.error(), ExchangeError::order_rejected(
                                  "batch", R"(2 of 3 orders not cancelled ("2", "3"): )"
                                           R"(order "2" (code "ORDER_NOT_FOUND"): "Order not found"; )"
                                           R"(order "3" (code "missing"): "the reply says nothing of this order; )"
                                           R"(it may still be working")"));
    http->ok("{}");
    EXPECT_EQ(spot->cancel_batch(btc_usdt(), {"1"}).error().kind(), Kind::Deserialization);

    auto fut = futures();
    http->ok(R"([{"user_id":1,"id":"7","succeeded":true},{"user_id":1,"id":"8","succeeded":false,"message":"finished"}])");
    const auto r = fut->cancel_batch(btc_usdt(), {"7", "8"});
    EXPECT_EQ(http->last().url, "https://api.gateio.ws/api/v4/futures/usdt/batch_cancel_orders");
    EXPECT_EQ(http->last().body, R"(["7","8"])");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              ExchangeError::order_rejected("batch", R"(1 of 2 orders not cancelled ("8"): order "8": "finished")"));
}

TEST_F(GateAdvancedTest, CallerIdsStayInsideTheirJsonTexts) {
    auto client = make();
    http->ok(R"([{"id":"1\",\"x\":\"y","succeeded":true}])");
    ASSERT_TRUE(client->cancel_batch(btc_usdt(), {R"(1","x":"y)"}));
    EXPECT_EQ(body(), json::array({{{"currency_pair", "BTC_USDT"}, {"id", R"(1","x":"y)"}}}));
}

}  // namespace
}  // namespace olvane::testing
