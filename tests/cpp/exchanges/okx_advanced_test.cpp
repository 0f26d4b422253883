// OKX advanced orders: amend, batch place and cancel with per-order results,
// one-cancels-other brackets.
#include <gtest/gtest.h>

#include <string>

#include "exchanges/okx_fixture.hpp"

namespace olvane::testing {
namespace {

using nlohmann::json;
using Kind = ExchangeError::Kind;

class OkxAdvancedTest : public OkxTest {};

TEST_F(OkxAdvancedTest, AmendSendsWhatChangesAndReadsTheOrderBack) {
    auto client = make();
    http->ok(okx_ok(json::array({{{"clOrdId", ""}, {"ordId", "12344"}, {"reqId", "b12344"}, {"sCode", "0"},
                                  {"sMsg", ""}}})))
        .ok(okx_ok(json::array({{{"instId", "BTC-USDT"}, {"ordId", "12344"}, {"side", "buy"}, {"ordType", "limit"},
                                 {"state", "live"}, {"sz", "2.5"}, {"px", "100"}}})));
    const Result<Order> amended = client->amend_order(btc_usdt(), "12344", std::nullopt, dec("2.50"));
    ASSERT_TRUE(amended) << amended.error().to_string();
    EXPECT_EQ(*http->requests.at(0).body, R"({"instId":"BTC-USDT","newSz":"2.5","ordId":"12344"})");
    EXPECT_EQ(path_of(http->requests.at(1)), "/api/v5/trade/order");
    EXPECT_EQ(amended->quantity, dec("2.5"));

    http->ok(okx_envelope("1", "Operation failed.", json::array({okx_result("12344", "51000", "Parameter newPx error")})));
    EXPECT_EQ(client->amend_order(btc_usdt(), "12344", dec("0.5"), std::nullopt).error(),
              ExchangeError::order_rejected("51000", "Parameter newPx error"));
    EXPECT_EQ(*http->last().body, R"({"instId":"BTC-USDT","newPx":"0.5","ordId":"12344"})");
    http->ok(okx_ok(json::array()));
    EXPECT_EQ(client->amend_order(btc_usdt(), "1", dec("7"), std::nullopt).error(),
              ExchangeError::venue("empty", "empty amend response"));
    EXPECT_EQ(*http->last().body, R"({"instId":"BTC-USDT","newPx":"7","ordId":"1"})");
    // A price of 0 and an amend that changes nothing are refused, not sent.
    const std::size_t sent = http->requests.size();
    EXPECT_EQ(client->amend_order(btc_usdt(), "12344", dec("0"), std::nullopt).error(),
              ExchangeError::invalid_order("price must be positive"));
    EXPECT_EQ(client->amend_order(btc_usdt(), "1", std::nullopt, std::nullopt).error(),
              ExchangeError::invalid_order("amend requires a new price or a new quantity"));
    EXPECT_EQ(http->requests.size(), sent);
}

TEST_F(OkxAdvancedTest, BatchRefusalsBeforeAnythingIsSent) {
    auto client = make();
    OrderRequest stop = limit(Side::Buy, "1", "10");
    stop.type = OrderType::StopLimit;
    stop.stop_price = dec("9");
    OrderRequest reduce = limit(Side::Sell, "1", "10");
    reduce.reduce_only = true;
    const auto trigger = client->place_batch({reduce, limit(Side::Buy, "1", "10"), stop});
    EXPECT_EQ(trigger.error(), kit::trigger_refusal("OKX"));
    const auto spot = client->place_batch({limit(Side::Buy, "1", "10"), reduce});
    EXPECT_NE(spot.error().message().find("reduce_only on a spot order"), std::string::npos);
    OrderRequest fok = market(Side::Buy, "1");
    fok.time_in_force = TimeInForce::Fok;
    EXPECT_TRUE(client->place_batch({fok}).error().is_unsupported());
    EXPECT_TRUE(http->requests.empty());
}

TEST_F(OkxAdvancedTest, BatchLegsFollowEachOrdersOwnResult) {
    auto client = swap();
    const std::vector<OrderRequest> orders{limit(Side::Buy, "1", "10"), limit(Side::Buy, "2", "11"),
                                           market(Side::Sell, "3")};
    struct Case {
        std::string envelope_code;
        json data;
        std::vector<std::string> legs;  // an order id, or "!" and the error's code
    };
    const Case cases[] = {
        {"0", json::array({okx_result("a"), okx_result("b"), okx_result("c")}), {"a", "b", "c"}},
        // Partly placed: the placed orders must reach the caller.
        {"2", json::array({okx_result("a"), okx_result("", "51121", "lot size"), okx_result("c")}),
         {"a", "!51121", "c"}},
        {"1", json::array({okx_result("", "51008", "x"), okx_result("", "51121", "y"), okx_result("", "51131", "z")}),
         {"!balance", "!51121", "!balance"}},
        // A leg the reply does not answer is not dropped: it may or may not rest.
        {"0", json::array({okx_result("a"), okx_result("b")}), {"a", "b", "!batch"}},
    };
    for (const Case& c : cases) {
        http->ok(okx_envelope(c.envelope_code, c.envelope_code == "0" ? "" : "failed", c.data));
        const auto legs = client->place_batch(orders);
        ASSERT_TRUE(legs) << c.data.dump() << legs.error().to_string();
        ASSERT_EQ(legs->size(), c.legs.size());
        for (std::size_t i = 0; i < c.legs.size(); ++i) {
            const BatchLeg& leg = legs->at(i);
            if (c.legs[i] == "!balance") {
                EXPECT_EQ(leg.error(), ExchangeError::insufficient_balance());
            } else if (c.legs[i][0] == '!') {
                EXPECT_EQ(leg.error().code(), c.legs[i].substr(1));
            } else {
                ASSERT_TRUE(leg);
                EXPECT_EQ(leg->id, c.legs[i]);
                EXPECT_EQ(leg->quantity, orders[i].quantity);
            }
        }
    }
    EXPECT_EQ(path_of(http->last()), "/api/v5/trade/batch-orders");
    const json sent = last_body();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2], json::parse(R"({"instId":"BTC-USDT-SWAP","ordType":"market","side":"sell","sz":"3","tdMode":"cross"})"));

    http->ok(okx_envelope("1", "failed", json::array()));
    EXPECT_EQ(client->place_batch(orders).error(), ExchangeError::venue("1", "failed"));
    http->ok(okx_ok(json::array()));
    const auto none = client->place_batch({});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(*http->last().body, "[]");
}

TEST_F(OkxAdvancedTest, CancelBatchReportsEveryOrderNotCancelled) {
    auto client = swap();
    http->ok(okx_ok(json::array({okx_result("1"), okx_result("2")})));
    ASSERT_TRUE(client->cancel_batch(btc_usdt(), {"1", "2"}));
    EXPECT_EQ(*http->last().body,
              R"([{"instId":"BTC-USDT-SWAP","ordId":"1"},{"instId":"BTC-USDT-SWAP","ordId":"2"}])");

    http->ok(okx_envelope("2", "Bulk operation partially succeeded.",
                          json::array({okx_result("1"), okx_result("2", "51400", "filled"),
                                       okx_result("3", "51401", "already canceled")})));
    const Status partly = client->cancel_batch(btc_usdt(), {"1", "2", "3"});
    ASSERT_FALSE(partly);
    EXPECT_EQ(partly.error().kind(), Kind::OrderRejected);
    EXPECT_EQ(partly.error().code(), "51400");
    EXPECT_EQ(partly.error().message(),
              R"(2 of 3 orders not cancelled: order "2" ("51400"): "filled"; order "3" ("51401"): "already canceled")");

    // An order the reply does not account for is not taken as cancelled.
    http->ok(okx_ok(json::array({okx_result("1")})));
    const Status short_reply = client->cancel_batch(btc_usdt(), {"1", "2"});
    ASSERT_FALSE(short_reply);
    EXPECT_EQ(short_reply.error().message(), R"(1 of 2 orders not cancelled: order "2": no result)");

    http->ok(okx_ok(json::array()));
    ASSERT_TRUE(client->cancel_batch(btc_usdt(), {}));
    EXPECT_EQ(*http->last().body, "[]");
}

TEST_F(OkxAdvancedTest, OcoBracket) {
    OcoRequest oco;
    oco.symbol = btc_usdt();
    oco.side = Side::Sell;
    oco.quantity = dec("1");
    oco.price = dec("1100");
    oco.stop_price = dec("900");
    auto hedge = swap(PositionMode::Hedge);
    http->ok(okx_ok(json::array({{{"algoId", "12345689"}, {"clOrdId", ""}, {"algoClOrdId", ""}, {"sCode", "0"},
                                  {"sMsg", ""}, {"tag", ""}}})));
    const auto placed = hedge->place_oco(oco);
    ASSERT_TRUE(placed) << placed.error().to_string();
    EXPECT_EQ(last_body(), json::parse(R"({"instId":"BTC-USDT-SWAP","ordType":"oco","posSide":"long","side":"sell",)"
                                       R"("slOrdPx":"-1","slTriggerPx":"900","sz":"1","tdMode":"cross",)"
                                       R"("tpOrdPx":"1100","tpTriggerPx":"1100"})"));
    EXPECT_EQ(placed->at(0), (Order{"12345689", std::nullopt, btc_usdt(), Side::Sell, OrderType::StopLimit,
                                    OrderStatus::New, dec("1"), dec("0"), dec("1100"), std::nullopt}));

    oco.side = Side::Buy;
    oco.stop_limit_price = dec("950.0");
    http->ok(okx_ok(json::array({{{"algoId", "1"}, {"sCode", "0"}}})));
    ASSERT_TRUE(hedge->place_oco(oco));
    EXPECT_EQ(last_body().at("posSide"), "short");
    EXPECT_EQ(last_body().at("slOrdPx"), "950");
    auto spot = make();
    http->ok(okx_ok(json::array({{{"algoId", "1"}, {"sCode", "0"}}})));
    ASSERT_TRUE(spot->place_oco(oco));
    EXPECT_FALSE(last_body().contains("posSide"));
    EXPECT_EQ(last_body().at("tdMode"), "cash");

    http->ok(okx_ok(json::array()));
    EXPECT_EQ(spot->place_oco(oco).error(), ExchangeError::venue("empty", "empty algo response"));
    http->ok(okx_envelope("1", "Operation failed.", json::array({{{"algoId", ""}, {"sCode", "51277"}, {"sMsg", "TP"}}})));
    EXPECT_EQ(spot->place_oco(oco).error(), ExchangeError::order_rejected("51277", "TP"));

    const std::size_t sent = http->requests.size();
    OcoRequest bad = oco;
    bad.price = dec("0");
    EXPECT_EQ(spot->place_oco(bad).error(), ExchangeError::invalid_order("OCO prices must be positive"));
    bad = oco;
    bad.stop_limit_price = dec("0");
    EXPECT_EQ(spot->place_oco(bad).error(), ExchangeError::invalid_order("stop limit price must be positive"));
    bad.quantity = dec("0");
    bad.price = dec("0");
    EXPECT_EQ(spot->place_oco(bad).error(), ExchangeError::invalid_order("quantity must be positive"));
    EXPECT_EQ(http->requests.size(), sent);
}

}  // namespace
}  // namespace olvane::testing
