// OKX advanced orders: amend, batch place and cancel with per-order results,
// one-cancels-other brackets.
#include <gtest/gtest.h>

#include <string>

#include "core/text.hpp"
#include "exchanges/okx_fixture.hpp"

namespace olvane::testing {
namespace {

using nlohmann::json;
using Kind = ExchangeError::Kind;

// Runs the OKX client against scripted HTTP and checks both sides of it: the request bodies it
// sends and the results or errors its caller gets. Most tests queue replies on http, which are
// used up in order, so the queue must match the requests a call makes. Where a reply must repeat
// an id the client made up, a responder builds it from the request instead. make() gives a spot
// client and swap() a perpetual one, and the same call is sent differently by each. Local refusals
// are shown by an empty or unchanged request list.
class OkxAdvancedTest : public OkxTest {};

// An amend takes two requests: the amend itself, whose reply holds only ids and a result code, and
// then a read of the order, which supplies the quantity and state returned to the caller.
TEST_F(OkxAdvancedTest, AmendSendsWhatChangesAndReadsTheOrderBack) {
    auto client = make();
    http->ok(okx_ok(json::array({{{"clOrdId", ""}, {"ordId", "12344"}, {"reqId", "b12344"}, {"sCode", "0"},
                                  {"sMsg", ""}}})))
        .ok(okx_ok(json::array({{{"instId", "BTC-USDT"}, {"ordId", "12344"}, {"side", "buy"}, {"ordType", "limit"},
                                 {"state", "live"}, {"sz", "2.5"}, {"px", "100"}}})));
    const Result<Order> amended = client->amend_order(btc_usdt(), "12344", std::nullopt, dec("2.50"));
    ASSERT_TRUE(amended) << amended.error().to_string();
    // The body is compared as text, so key order and number format count. The absent price leaves
    // newPx out altogether, and 2.50 goes out as "2.5" with its trailing zero dropped.
    EXPECT_EQ(*http->requests.at(0).body, R"({"instId":"BTC-USDT","newSz":"2.5","ordId":"12344"})");
    EXPECT_EQ(path_of(http->requests.at(1)), "/api/v5/trade/order");
    EXPECT_EQ(amended->quantity, dec("2.5"));

    // The error is built from the element's sCode and sMsg, not from the envelope's general
    // "Operation failed." One reply is enough here, because a refused amend is not followed by a
    // read.
    http->ok(okx_envelope("1", "Operation failed.", json::array({okx_result("12344", "51000", "Parameter newPx error")})));
    EXPECT_EQ(client->amend_order(btc_usdt(), "12344", dec("0.5"), std::nullopt).error(),
              ExchangeError::order_rejected("51000", "Parameter newPx error"));
    EXPECT_EQ(*http->last().body, R"({"instId":"BTC-USDT","newPx":"0.5","ordId":"12344"})");
    // A success envelope with no element confirms nothing, so it becomes an error and not an
    // amended order.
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
    // The count taken before the two calls is unchanged, which shows that both were refused
    // locally.
    EXPECT_EQ(http->requests.size(), sent);
}

// One bad leg refuses the whole batch, even when legs before it are valid. The checks must cover
// every leg before the first request, because stop legs and plain legs travel in separate requests
// and a late refusal would leave some orders already placed.
TEST_F(OkxAdvancedTest, BatchRefusalsBeforeAnythingIsSent) {
    auto client = make();
    OrderRequest stop = limit(Side::Buy, "1", "10");
    stop.type = OrderType::StopLimit;
    stop.stop_price = dec("9");
    OrderRequest reduce = limit(Side::Sell, "1", "10");
    reduce.reduce_only = true;
    const auto spot = client->place_batch({limit(Side::Buy, "1", "10"), stop, reduce});
    // Only part of the message is matched, which leaves its other wording free to change.
    EXPECT_NE(spot.error().message().find("reduce_only on a spot order"), std::string::npos);
    // A market order with Fok is the leg meant to be refused. It stands behind a stop leg, so the
    // stop must not have been sent by the time the refusal is found.
    OrderRequest fok = market(Side::Buy, "1");
    fok.time_in_force = TimeInForce::Fok;
    EXPECT_TRUE(client->place_batch({stop, fok}).error().is_unsupported());
    EXPECT_TRUE(http->requests.empty());
}

// A reply element naming the client order id `id`.
json result_for(std::string_view ord_id, const json& leg, std::string_view s_code = "0", std::string_view s_msg = "") {
    // The id is copied from the leg as it was sent, because the client makes one up for an order
    // that has none and a test cannot know it beforehand. at() throws if a leg went out without an
    // id.
    return okx_result(ord_id, s_code, s_msg, leg.at("clOrdId").get<std::string>());
}

// The same three orders meet several replies. The outer result succeeds whenever the reply holds
// results for single orders, even if each of them failed; it is an error only when the envelope
// fails with no results at all.
TEST_F(OkxAdvancedTest, BatchLegsFollowEachOrdersOwnResult) {
    auto client = swap();
    const std::vector<OrderRequest> orders{limit(Side::Buy, "1", "10"), limit(Side::Buy, "2", "11"),
                                           market(Side::Sell, "3")};
    // Replies that echo no client order id are read by position.
    struct Case {
        // The expected outcome does not follow from this code: with "1" or "2" the elements are
        // still read one by one.
        std::string envelope_code;
        json data;
        std::vector<std::string> legs;  // an order id, or "!" and the error's code
    };
    // Codes 51008 and 51131 both turn into the insufficient balance error, while 51121 keeps its
    // own code. In the last case two results answer three orders, so the third leg gets an error
    // with code "batch".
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
        // Stops the test before the loop indexes legs by the expected count.
        ASSERT_EQ(legs->size(), c.legs.size());
        for (std::size_t i = 0; i < c.legs.size(); ++i) {
            const BatchLeg& leg = legs->at(i);
            // This marker stands for a whole error value and not for a code, so it must be tested
            // before the general "!" branch.
            if (c.legs[i] == "!balance") {
                EXPECT_EQ(leg.error(), ExchangeError::insufficient_balance());
            } else if (c.legs[i][0] == '!') {
                // substr(1) drops the mark: "!51121" is compared as "51121".
                EXPECT_EQ(leg.error().code(), c.legs[i].substr(1));
            } else {
                ASSERT_TRUE(leg);
                EXPECT_EQ(leg->id, c.legs[i]);
                // Ties leg i to orders[i]: the second order must come back with quantity 2, not
                // with a neighbour's.
                EXPECT_EQ(leg->quantity, orders[i].quantity);
                // The id it was sent under comes back with it.
                EXPECT_EQ(leg->client_order_id, last_body()[i].at("clOrdId"));
            }
        }
    }
    EXPECT_EQ(path_of(http->last()), "/api/v5/trade/batch-orders");
    const json sent = last_body();
    ASSERT_EQ(sent.size(), 3u);
    // The made-up id differs from run to run, so it is taken out before the comparison. A market
    // leg carries no px.
    EXPECT_EQ(without_made_id(sent[2]),
              json::parse(R"({"instId":"BTC-USDT-SWAP","ordType":"market","side":"sell","sz":"3","tdMode":"cross"})"));
    // Two orders of one batch must not share an id, since results are matched to legs by it.
    EXPECT_NE(sent[0].at("clOrdId"), sent[1].at("clOrdId"));

    // With no element to read, the envelope's own code and message become the error of the whole
    // call.
    http->ok(okx_envelope("1", "failed", json::array()));
    EXPECT_EQ(client->place_batch(orders).error(), ExchangeError::venue("1", "failed"));
    http->ok(okx_ok(json::array()));
    // An empty list is not refused or cut short: "[]" is sent and an empty list of legs comes
    // back, which is why a reply is queued for it.
    const auto none = client->place_batch({});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(*http->last().body, "[]");
}

TEST_F(OkxAdvancedTest, BatchLegsAreMatchedByTheirClientOrderIds) {
    auto client = swap();
    std::vector<OrderRequest> orders{limit(Side::Buy, "1", "10"), limit(Side::Buy, "2", "11"),
                                     limit(Side::Buy, "3", "12")};
    // Only this leg has an id from the caller; the other two get made-up ones, so both kinds are
    // matched.
    orders[0].client_order_id = "first";
    // The reply answers the third leg first and leaves the second out.
    http->responder = [](const HttpRequest& r) -> Result<HttpResponse> {
        // The reply is built from the request, because the made-up ids exist only once the batch
        // is sent.
        const json legs = json::parse(*r.body);
        // Read by position, this reply would give "c" to the first order and "a" to the second.
        // Read by id, "a" goes to the first, "c" to the third, and the second is left unanswered.
        return HttpResponse{200, {}, okx_ok(json::array({result_for("c", legs[2]), result_for("a", legs[0])}))};
    };
    const auto legs = client->place_batch(orders);
    ASSERT_TRUE(legs) << legs.error().to_string();
    ASSERT_EQ(legs->size(), 3u);
    ASSERT_TRUE(legs->at(0));
    EXPECT_EQ(legs->at(0)->id, "a");
    EXPECT_EQ(legs->at(0)->client_order_id, "first");
    EXPECT_EQ(legs->at(1).error(), kit::unanswered_leg());
    ASSERT_TRUE(legs->at(2));
    EXPECT_EQ(legs->at(2)->id, "c");
    EXPECT_EQ(legs->at(2)->quantity, dec("3"));

    // A result that no leg claims is not dropped: it names an order that rests.
    http->responder = [](const HttpRequest& r) -> Result<HttpResponse> {
        const json legs = json::parse(*r.body);
        // One order is sent and three results return: its own, a success under the unknown id
        // "other", and a failure under the unknown id "gone".
        return HttpResponse{200, {}, okx_ok(json::array({result_for("a", legs[0]), okx_result("z", "0", "", "other"),
                                                         okx_result("", "51008", "x", "gone")}))};
    };
    const auto extra = client->place_batch({orders[0]});
    ASSERT_TRUE(extra);
    // The list can be longer than the batch. The caller's orders come first, in their own order,
    // and unclaimed results follow.
    ASSERT_EQ(extra->size(), 3u);
    EXPECT_EQ(extra->at(0)->id, "a");
    EXPECT_EQ(extra->at(1).error().code(), "batch");
    // The unclaimed success is reported as an error that names order "z", so the caller can still
    // find and cancel it.
    EXPECT_NE(extra->at(1).error().message().find(R"("z")"), std::string::npos);
    EXPECT_EQ(extra->at(2).error(), ExchangeError::insufficient_balance());
}

// Plain legs go out first in one batch request, then each stop leg in an algo request of its own.
// The results are put back in the caller's order, so the plain order, second in the list, is again
// second in the result although it was sent first.
TEST_F(OkxAdvancedTest, BatchStopLegsRestAsAlgoOrders) {
    auto client = swap();
    OrderRequest stop = market(Side::Sell, "1");
    stop.type = OrderType::StopMarket;
    stop.stop_price = dec("90");
    stop.reduce_only = true;
    OrderRequest stop_limit = limit(Side::Buy, "2", "110");
    stop_limit.type = OrderType::StopLimit;
    stop_limit.stop_price = dec("105");
    http->responder = [](const HttpRequest& r) -> Result<HttpResponse> {
        const json sent = json::parse(*r.body);
        // The one responder serves both endpoints. Only the single plain leg is in the batch, so
        // sent[0] is that leg.
        if (path_of(r) == "/api/v5/trade/batch-orders")
            return HttpResponse{200, {}, okx_ok(json::array({result_for("p1", sent[0])}))};
        // The trigger price tells the two stops apart: 105 is the stop limit leg, which is
        // refused, and 90 is the market stop, which is placed.
        if (sent.at("slTriggerPx") == "105")
            return HttpResponse{200, {}, okx_envelope("1", "Operation failed.",
                                                      json::array({{{"algoId", ""}, {"sCode", "51277"}, {"sMsg", "x"}}}))};
        return HttpResponse{200, {}, okx_ok(json::array({{{"algoId", "s1"}, {"sCode", "0"}, {"sMsg", ""},
                                                          {"algoClOrdId", sent.at("algoClOrdId")}}}))};
    };
    const auto legs = client->place_batch({stop, limit(Side::Buy, "1", "10"), stop_limit});
    ASSERT_TRUE(legs) << legs.error().to_string();
    ASSERT_EQ(legs->size(), 3u);
    ASSERT_TRUE(legs->at(0));
    EXPECT_EQ(legs->at(0)->id, "s1");
    EXPECT_EQ(legs->at(0)->order_type, OrderType::StopMarket);
    EXPECT_EQ(legs->at(1)->id, "p1");
    // A refused stop fails only its own leg; the two orders already placed are still returned.
    EXPECT_EQ(legs->at(2).error(), ExchangeError::order_rejected("51277", "x"));
    ASSERT_EQ(http->requests.size(), 3u);
    EXPECT_EQ(path_of(http->requests[0]), "/api/v5/trade/batch-orders");
    EXPECT_EQ(body(0).size(), 1u);
    EXPECT_EQ(path_of(http->requests[1]), "/api/v5/trade/order-algo");
    // A stop with no limit price sends "-1" as slOrdPx, and reduceOnly is carried over from the
    // request.
    EXPECT_EQ(without_made_id(body(1), "algoClOrdId"),
              json::parse(R"({"instId":"BTC-USDT-SWAP","ordType":"conditional","reduceOnly":true,"side":"sell",)"
                          R"("slOrdPx":"-1","slTriggerPx":"90","sz":"1","tdMode":"cross"})"));
    // The placed stop is cancelled in the algo book straight away.
    http->responder = {};
    http->ok(okx_ok(json::array({{{"algoId", "s1"}, {"sCode", "0"}, {"sMsg", ""}}})));
    // A single reply is queued, so the cancel has to go directly to the algo endpoint. The client
    // remembers "s1" from the batch.
    ASSERT_TRUE(client->cancel_order(btc_usdt(), "s1"));
    EXPECT_EQ(path_of(http->last()), "/api/v5/trade/cancel-algos");
}

TEST_F(OkxAdvancedTest, CancelBatchReportsEveryOrderNotCancelled) {
    auto client = swap();
    http->ok(okx_ok(json::array({okx_result("1"), okx_result("2")})));
    ASSERT_TRUE(client->cancel_batch(btc_usdt(), {"1", "2"}));
    EXPECT_EQ(*http->last().body,
              R"([{"instId":"BTC-USDT-SWAP","ordId":"1"},{"instId":"BTC-USDT-SWAP","ordId":"2"}])");

    // The envelope reports partial success, so each element decides for its own order: "1" is
    // cancelled, "2" and "3" are not.
    http->ok(okx_envelope("2", "Bulk operation partially succeeded.",
                          json::array({okx_result("1"), okx_result("2", "51402", "filled"),
                                       okx_result("3", "51401", "already canceled")})));
    const Status partly = client->cancel_batch(btc_usdt(), {"1", "2", "3"});
    ASSERT_FALSE(partly);
    EXPECT_EQ(partly.error().kind(), Kind::OrderRejected);
    EXPECT_EQ(partly.error().code(), "batch");
    // The message first gives the count and the ids, then the code and text for each failed order.
    // The total is the number of ids asked for.
    EXPECT_EQ(partly.error().message(), R"(2 of 3 orders not cancelled ("2", "3"): )"
                                        R"(order "2" (code "51402"): "filled"; )"
                                        R"(order "3" (code "51401"): "already canceled")");

    // Results are matched to the ids they name, whatever their order; an
    // order the reply does not account for is not taken as cancelled.
    http->ok(okx_ok(json::array({okx_result("3"), okx_result("1")})));
    // Three ids are asked for and the reply names "3" and "1". By position "3" would seem
    // unanswered; by id it is "2", which is reported with the code "missing".
    const Status short_reply = client->cancel_batch(btc_usdt(), {"1", "2", "3"});
    ASSERT_FALSE(short_reply);
    EXPECT_EQ(short_reply.error().message(), R"(1 of 3 orders not cancelled ("2"): order "2" (code "missing"): )"
                                             R"("the reply says nothing of this order; it may still be working")");

    // A batch that fails as a whole is the caller's error as it came.
    http->ok(okx_envelope("50113", "Invalid Sign", json::array()));
    // The authentication error keeps its kind and its venue code and is not wrapped in a "batch"
    // error, so a caller can tell a failed login from orders that were refused.
    EXPECT_EQ(client->cancel_batch(btc_usdt(), {"1"}).error(),
              from_code(ExchangeError::authentication_failed("Invalid Sign"), "50113"));
}

TEST_F(OkxAdvancedTest, CancelBatchReachesStopOrdersInTheAlgoBook) {
    auto client = swap();
    // "s1" was placed here as a stop; "s2" is a stop placed elsewhere, which
    // the plain book does not know; "p" is a plain order; "x" neither book knows.
    http->ok(okx_ok(json::array({{{"algoId", "s1"}, {"sCode", "0"}, {"sMsg", ""}}})));
    OrderRequest stop = market(Side::Sell, "1");
    stop.type = OrderType::StopMarket;
    stop.stop_price = dec("90");
    // Placing the stop through the client is what makes "s1" known as an algo order before the
    // cancel below.
    ASSERT_TRUE(client->place_order(stop));
    const std::string gone = "Order cancellation failed as the order has been filled, canceled or does not exist";
    // The first reply is for the plain book and the second for the algo book. "s2" and "x" fail in
    // the first with 51400, which sends both on to the second.
    http->ok(okx_envelope("2", "partly", json::array({okx_result("p"), okx_result("s2", "51400", gone),
                                                      okx_result("x", "51400", gone)})))
        .ok(okx_envelope("2", "partly",
                         json::array({{{"algoId", "s1"}, {"sCode", "0"}, {"sMsg", ""}},
                                      {{"algoId", "s2"}, {"sCode", "0"}, {"sMsg", ""}},
                                      {{"algoId", "x"}, {"sCode", "51603"}, {"sMsg", "Order does not exist"}}})));
    const Status got = client->cancel_batch(btc_usdt(), {"s1", "p", "s2", "x"});
    ASSERT_FALSE(got);
    // "x" fails in both books, and the error kept is the plain book's 51400, not the algo book's
    // 51603.
    EXPECT_EQ(got.error().message(), R"(1 of 4 orders not cancelled ("x"): order "x" (code "51400"): )" + quoted(gone));
    // One placement and two cancels. "s1" skips the plain request, being a known stop.
    ASSERT_EQ(http->requests.size(), 3u);
    EXPECT_EQ(path_of(http->requests[1]), "/api/v5/trade/cancel-batch-orders");
    EXPECT_EQ(*http->requests[1].body, R"([{"instId":"BTC-USDT-SWAP","ordId":"p"},{"instId":"BTC-USDT-SWAP","ordId":"s2"},)"
                                       R"({"instId":"BTC-USDT-SWAP","ordId":"x"}])");
    EXPECT_EQ(path_of(http->requests[2]), "/api/v5/trade/cancel-algos");
    // Known stops and the ids the plain book did not find share one algo request, with the known
    // stop in front.
    EXPECT_EQ(*http->requests[2].body, R"([{"algoId":"s1","instId":"BTC-USDT-SWAP"},{"algoId":"s2","instId":"BTC-USDT-SWAP"},)"
                                       R"({"algoId":"x","instId":"BTC-USDT-SWAP"}])");
    // "s2" is known as a stop from now on.
    EXPECT_TRUE(client->stop_ids.contains("s2"));

    // The venue takes 20 plain ids and 10 algo ids a request.
    std::vector<std::string> many;
    for (int i = 0; i < 25; ++i) many.push_back("p" + std::to_string(i));
    std::vector<std::string> stops;
    for (int i = 0; i < 12; ++i) {
        stops.push_back("a" + std::to_string(i));
        // Marks the id as a stop directly, without placing an order for each.
        client->stop_ids.remember(stops.back());
    }
    many.insert(many.end(), stops.begin(), stops.end());
    // Clears the earlier requests so that body(0) is the first one of this call.
    http->requests.clear();
    http->responder = [](const HttpRequest& r) -> Result<HttpResponse> {
        json results = json::array();
        for (const json& leg : json::parse(*r.body)) {
            // Answers both books with one responder, by echoing whichever id key the leg uses.
            const std::string key = leg.contains("algoId") ? "algoId" : "ordId";
            results.push_back({{key, leg.at(key)}, {"sCode", "0"}, {"sMsg", ""}});
        }
        return HttpResponse{200, {}, okx_ok(results)};
    };
    ASSERT_TRUE(client->cancel_batch(btc_usdt(), many));
    // 25 plain ids split into 20 and 5, and 12 stop ids into 10 and 2. The plain requests are sent
    // first.
    ASSERT_EQ(http->requests.size(), 4u);
    EXPECT_EQ(body(0).size(), 20u);
    EXPECT_EQ(body(1).size(), 5u);
    EXPECT_EQ(body(2).size(), 10u);
    EXPECT_EQ(body(3).size(), 2u);
}

TEST_F(OkxAdvancedTest, OcoBracket) {
    OcoRequest oco;
    oco.symbol = btc_usdt();
    oco.side = Side::Sell;
    oco.quantity = dec("1");
    oco.price = dec("1100");
    oco.stop_price = dec("900");
    // In hedge mode an order must name its position side. A bracket closes a position, so a sell
    // gives posSide "long" and a buy, further down, gives "short".
    auto hedge = swap(PositionMode::Hedge);
    http->ok(okx_ok(json::array({{{"algoId", "12345689"}, {"clOrdId", ""}, {"algoClOrdId", ""}, {"sCode", "0"},
                                  {"sMsg", ""}, {"tag", ""}}})));
    const auto placed = hedge->place_oco(oco);
    ASSERT_TRUE(placed) << placed.error().to_string();
    const std::string made = last_body().at("algoClOrdId");
    EXPECT_EQ(without_made_id(last_body(), "algoClOrdId"),
              json::parse(R"({"instId":"BTC-USDT-SWAP","ordType":"oco","posSide":"long","side":"sell",)"
                          R"("slOrdPx":"-1","slTriggerPx":"900","sz":"1","tdMode":"cross",)"
                          R"("tpOrdPx":"1100","tpTriggerPx":"1100"})"));
    // The bracket comes back as one order under its algo id, with the take-profit as price and the
    // stop trigger as stop price. Its client order id is the one that was sent, since the reply's
    // algoClOrdId is empty.
    EXPECT_EQ(placed->at(0), (Order{"12345689", made, btc_usdt(), Side::Sell, OrderType::StopLimit, OrderStatus::New,
                                    dec("1"), dec("0"), dec("1100"), std::nullopt, dec("900")}));
    // The bracket is an algo order: cancelled there straight away.
    http->ok(okx_ok(json::array({{{"algoId", "12345689"}, {"sCode", "0"}, {"sMsg", ""}}})));
    ASSERT_TRUE(hedge->cancel_order(btc_usdt(), "12345689"));
    EXPECT_EQ(path_of(http->last()), "/api/v5/trade/cancel-algos");

    oco.side = Side::Buy;
    oco.stop_limit_price = dec("950.0");
    // The caller's list id takes the place of the made-up one, both in the request and in the
    // returned order.
    oco.list_client_order_id = "bracket7";
    // This reply has neither sMsg nor algoClOrdId, and the bracket still counts as placed.
    http->ok(okx_ok(json::array({{{"algoId", "1"}, {"sCode", "0"}}})));
    EXPECT_EQ(hedge->place_oco(oco)->at(0).client_order_id, "bracket7");
    EXPECT_EQ(last_body().at("posSide"), "short");
    EXPECT_EQ(last_body().at("slOrdPx"), "950");
    EXPECT_EQ(last_body().at("algoClOrdId"), "bracket7");
    EXPECT_FALSE(last_body().contains("tgtCcy"));
    auto spot = make();
    http->ok(okx_ok(json::array({{{"algoId", "1"}, {"sCode", "0"}}})));
    ASSERT_TRUE(spot->place_oco(oco));
    EXPECT_FALSE(last_body().contains("posSide"));
    EXPECT_EQ(last_body().at("tdMode"), "cash");
    EXPECT_FALSE(last_body().contains("tgtCcy"));  // both legs are priced
    // A spot bracket's market stop leg counts its size in the base asset, as
    // a single stop does.
    OcoRequest market_stop = oco;
    // Without a limit price the stop leg becomes a market order, the one case here in which tgtCcy
    // is sent.
    market_stop.stop_limit_price = std::nullopt;
    http->ok(okx_ok(json::array({{{"algoId", "1"}, {"sCode", "0"}}})));
    ASSERT_TRUE(spot->place_oco(market_stop));
    EXPECT_EQ(last_body().at("tgtCcy"), "base_ccy");

    http->ok(okx_ok(json::array()));
    EXPECT_EQ(spot->place_oco(oco).error(), ExchangeError::venue("empty", "empty algo response"));
    http->ok(okx_envelope("1", "Operation failed.", json::array({{{"algoId", ""}, {"sCode", "51277"}, {"sMsg", "TP"}}})));
    EXPECT_EQ(spot->place_oco(oco).error(), ExchangeError::order_rejected("51277", "TP"));

    const std::size_t sent = http->requests.size();
    OcoRequest bad = oco;
    bad.price = dec("0");
    EXPECT_EQ(spot->place_oco(bad).error(), ExchangeError::invalid_order("OCO prices must be positive"));
    bad = oco;
    // bad was reset from oco just before, so the stop limit price is its only fault.
    bad.stop_limit_price = dec("0");
    EXPECT_EQ(spot->place_oco(bad).error(), ExchangeError::invalid_order("stop limit price must be positive"));
    // All three values are now zero, so the error shows which check comes first: quantity is
    // tested ahead of the prices.
    bad.quantity = dec("0");
    bad.price = dec("0");
    EXPECT_EQ(spot->place_oco(bad).error(), ExchangeError::invalid_order("quantity must be positive"));
    EXPECT_EQ(http->requests.size(), sent);
}

}  // namespace
}  // namespace olvane::testing
