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
    const std::string reply =
        json::array({spot_order({{"text", "t-one"}}),
                     {{"succeeded", false}, {"label", "BALANCE_NOT_ENOUGH"}, {"message", "Not enough balance"}},
                     spot_order({{"id", "3"}})})
            .dump();
    http->ok(reply);
    const auto legs = client->place_batch({first, second});
    ASSERT_TRUE(legs) << legs.error().to_string();
    EXPECT_EQ(http->last().url, "https://api.gateio.ws/api/v4/spot/batch_orders");
    EXPECT_EQ(http->last().body,
              R"([{"amount":"1","currency_pair":"BTC_USDT","price":"100","side":"buy","text":"t-one","type":"limit"},)"
              R"({"amount":"2","currency_pair":"ETH_USDT","price":"200","side":"sell","type":"limit"}])");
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
    json broken = spot_order();
    broken.erase("side");
    http->ok(json::array({broken, spot_order({{"succeeded", true}})}).dump());
    const auto mixed = client->place_batch({first, second});
    ASSERT_TRUE(mixed);
    EXPECT_EQ((*mixed)[0].error().kind(), Kind::Deserialization);
    EXPECT_TRUE((*mixed)[1]);
    EXPECT_EQ((*mixed)[1]->symbol, Symbol("ETH", "USDT"));
    http->ok("{}");
    EXPECT_EQ(client->place_batch({first}).error().kind(), Kind::Deserialization);
    http->ok("[]");
    ASSERT_TRUE(client->place_batch({}));
    EXPECT_EQ(http->last().body, "[]");
}

TEST_F(GateAdvancedTest, BatchRefusalsSendNothing) {
    auto spot = make();
    const OrderRequest ok = limit(Side::Buy, "1", "100");
    OrderRequest stop = ok;
    stop.type = OrderType::StopLimit;
    stop.stop_price = dec("90");
    OrderRequest reduce = ok;
    reduce.reduce_only = true;
    OrderRequest post_ioc = ok;
    post_ioc.post_only = true;
    post_ioc.time_in_force = TimeInForce::Ioc;
    const auto refused = [](Result<std::vector<BatchLeg>> r) { return r ? ExchangeError::timeout() : r.error(); };
    EXPECT_EQ(refused(spot->place_batch({ok, stop})).message().rfind(
                  "Gate.io: trigger (stop) orders are not implemented on this path;", 0),
              0u);
    EXPECT_EQ(refused(spot->place_batch({ok, reduce})).message().rfind("Gate.io: reduce_only on a spot order", 0), 0u);
    EXPECT_EQ(refused(spot->place_batch({ok, post_ioc})).message().rfind(
                  "Gate.io: post_only together with a non-GTC time-in-force", 0),
              0u);
    EXPECT_TRUE(refused(spot->place_batch({ok, market(Side::Buy, "1")})).is_unsupported());
    auto fut = futures();
    EXPECT_EQ(refused(fut->place_batch({ok, market(Side::Buy, "1.5")})).kind(), Kind::InvalidOrder);
    EXPECT_TRUE(refused(fut->place_batch({stop})).is_unsupported());
    EXPECT_TRUE(http->requests.empty());
}

TEST_F(GateAdvancedTest, FuturesBatchBuildsFuturesLegs) {
    auto client = futures();
    OrderRequest reduce = market(Side::Sell, "2");
    reduce.reduce_only = true;
    http->ok(json::array({futures_order(), {{"succeeded", false}, {"label", "INSUFFICIENT_AVAILABLE"},
                                            {"detail", "margin too low"}}})
                 .dump());
    const auto legs = client->place_batch({limit(Side::Buy, "3", "25.5"), reduce});
    ASSERT_TRUE(legs) << legs.error().to_string();
    EXPECT_EQ(http->last().url, "https://api.gateio.ws/api/v4/futures/usdt/batch_orders");
    EXPECT_EQ(body(), json::array({{{"contract", "BTC_USDT"}, {"price", "25.5"}, {"reduce_only", false}, {"size", 3}},
                                   {{"contract", "BTC_USDT"}, {"price", "0"}, {"reduce_only", true}, {"size", -2},
                                    {"tif", "ioc"}}}));
    ASSERT_EQ(legs->size(), 2u);
    EXPECT_EQ((*legs)[0]->id, "4872460");
    EXPECT_EQ((*legs)[1].error(), ExchangeError::order_rejected("batch", "margin too low"));
}

// The futures size carries the side in its sign: a leg or an amend whose
// quantity is not positive must not go out as its magnitude.
TEST_F(GateAdvancedTest, FuturesQuantitiesThatAreNotPositiveAreNeverSentAsTheirMagnitude) {
    auto client = futures();
    // A batch leg of -3 is an error in its place; the good leg alone is sent.
    http->ok(json::array({futures_order()}).dump());
    const auto legs = client->place_batch({limit(Side::Buy, "-3", "25.5"), limit(Side::Buy, "2", "25.5")});
    ASSERT_TRUE(legs) << legs.error().to_string();
    ASSERT_EQ(http->requests.size(), 1u);
    EXPECT_EQ(body(),
              json::array({{{"contract", "BTC_USDT"}, {"price", "25.5"}, {"reduce_only", false}, {"size", 2}}}));
    ASSERT_EQ(legs->size(), 2u);
    EXPECT_EQ((*legs)[0].error(), ExchangeError::invalid_order("quantity must be positive"));
    EXPECT_EQ((*legs)[1]->id, "4872460");

    // An amend to -8 or 0 contracts is refused before the order is even read.
    for (const char* quantity : {"-8", "0"}) {
        EXPECT_EQ(client->amend_order(btc_usdt(), "4872460", std::nullopt, dec(quantity)).error(),
                  ExchangeError::invalid_order("quantity must be positive"))
            << quantity;
    }
    EXPECT_EQ(http->requests.size(), 1u);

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
    const auto partly = spot->cancel_batch(btc_usdt(), {"1", "2", "3"});
    ASSERT_FALSE(partly);
    EXPECT_EQ(partly.error(), ExchangeError::order_rejected(
                                  "batch", "not cancelled: \"2\" (Order not found); \"3\" (no outcome reported)"));
    http->ok("{}");
    EXPECT_EQ(spot->cancel_batch(btc_usdt(), {"1"}).error().kind(), Kind::Deserialization);
    http->ok("[]");
    ASSERT_TRUE(spot->cancel_batch(btc_usdt(), {}));
    EXPECT_EQ(http->last().body, "[]");

    auto fut = futures();
    http->ok(R"([{"user_id":1,"id":"7","succeeded":true},{"user_id":1,"id":"8","succeeded":false,"message":"finished"}])");
    const auto r = fut->cancel_batch(btc_usdt(), {"7", "8"});
    EXPECT_EQ(http->last().url, "https://api.gateio.ws/api/v4/futures/usdt/batch_cancel_orders");
    EXPECT_EQ(http->last().body, R"(["7","8"])");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ExchangeError::order_rejected("batch", "not cancelled: \"8\" (finished)"));
}

TEST_F(GateAdvancedTest, CallerIdsStayInsideTheirJsonTexts) {
    auto client = make();
    http->ok(R"([{"id":"1\",\"x\":\"y","succeeded":true}])");
    ASSERT_TRUE(client->cancel_batch(btc_usdt(), {R"(1","x":"y)"}));
    EXPECT_EQ(body(), json::array({{{"currency_pair", "BTC_USDT"}, {"id", R"(1","x":"y)"}}}));
}

}  // namespace
}  // namespace olvane::testing
