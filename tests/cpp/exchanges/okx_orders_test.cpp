// OKX order entry, order records, balances, positions, leverage and close.
#include <gtest/gtest.h>

#include <string>

#include "exchanges/okx_fixture.hpp"

namespace olvane::testing {
namespace {

using nlohmann::json;
using Kind = ExchangeError::Kind;

// Each test queues the venue's replies first and then makes the call, since the client takes them
// from the script in the order its requests go out. All clients made in one test share that one
// script, so positions in `http->requests` run on from one client to the next, and a reply left
// unread would answer a later call.
class OkxOrdersTest : public OkxTest {
protected:
    // Places `r` against an accepting reply and gives the body sent.
    json sent_for(OkxClient& client, const OrderRequest& r) {
        // The reply has an `ordId` but no `algoId`. Stop orders can go through this helper too,
        // because an algo result without an id is still an acceptance and merely gives an order
        // with an empty id.
        http->ok(okx_ok(json::array({okx_result("1")})));
        const Result<Order> placed = client.place_order(r);
        // ASSERT_TRUE returns from the function without a value, which a function returning json
        // can't do, so this is an EXPECT. The streamed error is evaluated only when the check
        // fails, so `error()` isn't read on a successful result.
        EXPECT_TRUE(placed) << placed.error().to_string();
        return last_body();
    }
};

// `order_type` is called without a client, so this pins the choice of `ordType` by itself. A null
// `ord_type` marks a refused combination, and `feature` is then the text the refusal has to name.
TEST_F(OkxOrdersTest, OrderTypeTable) {
    struct Case {
        OrderType type;
        TimeInForce tif;
        bool post_only;
        const char* ord_type;  // null: refused
        const char* feature;
    };
    // The order of the checks shows in the fourth row: a market order that is both FOK and
    // post-only is refused for the FOK, so the time in force is looked at before the post-only
    // flag. IOC on a market order is accepted and adds nothing, giving plain "market", while on a
    // limit order it becomes the type itself.
    const Case cases[] = {
        {OrderType::Market, TimeInForce::Gtc, false, "market", nullptr},
        {OrderType::Market, TimeInForce::Ioc, false, "market", nullptr},
        {OrderType::Market, TimeInForce::Fok, false, nullptr, "a FOK time-in-force on a market order"},
        {OrderType::Market, TimeInForce::Fok, true, nullptr, "a FOK time-in-force on a market order"},
        {OrderType::Market, TimeInForce::Gtc, true, nullptr, "post_only on a market order"},
        {OrderType::Limit, TimeInForce::Gtc, false, "limit", nullptr},
        {OrderType::Limit, TimeInForce::Ioc, false, "ioc", nullptr},
        {OrderType::Limit, TimeInForce::Fok, false, "fok", nullptr},
        {OrderType::Limit, TimeInForce::Gtc, true, "post_only", nullptr},
        {OrderType::Limit, TimeInForce::Ioc, true, nullptr, "post_only together with a non-GTC time-in-force"},
        {OrderType::Limit, TimeInForce::Fok, true, nullptr, "post_only together with a non-GTC time-in-force"},
    };
    for (const Case& c : cases) {
        OrderRequest r = limit(Side::Buy, "1", "10");
        r.type = c.type;
        r.time_in_force = c.tif;
        r.post_only = c.post_only;
        const Result<std::string> got = OkxClient::order_type(r);
        if (c.ord_type) {
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, c.ord_type);
        } else {
            ASSERT_FALSE(got);
            EXPECT_TRUE(got.error().is_unsupported());
            // `rfind(text, 0)` can match only at position 0, so this is a prefix test. The message
            // has to begin with "OKX: " and the feature, and whatever follows may change without
            // breaking the table.
            EXPECT_EQ(got.error().message().rfind(std::string("OKX: ") + c.feature, 0), 0u) << got.error().message();
        }
    }
}

TEST_F(OkxOrdersTest, ChecksComeBeforeAnythingIsSent) {
    auto client = make();
    OrderRequest reduce = market(Side::Sell, "1");
    reduce.reduce_only = true;
    // The refusal is copied out of the temporary result, so it can be examined twice after that
    // result is gone.
    const ExchangeError refusal = client->place_order(reduce).error();
    EXPECT_TRUE(refusal.is_unsupported());
    EXPECT_NE(refusal.message().find("reduce_only on a spot order"), std::string::npos);
    EXPECT_EQ(client->place_order(market(Side::Buy, "0")).error(),
              ExchangeError::invalid_order("quantity must be positive"));
    // `market` leaves the stop price unset, so changing the type to StopMarket gives a stop with
    // nothing to trigger on. It is refused as an invalid order, whereas the reduce-only and FOK
    // orders around it are valid in themselves and count as unsupported.
    OrderRequest stop = market(Side::Buy, "1");
    stop.type = OrderType::StopMarket;
    EXPECT_EQ(client->place_order(stop).error(), ExchangeError::invalid_order("stop order requires a stop price"));
    OrderRequest fok = market(Side::Buy, "1");
    fok.time_in_force = TimeInForce::Fok;
    EXPECT_TRUE(client->place_order(fok).error().is_unsupported());
    // The refusals alone would not prove that the checks run first. An empty request list shows
    // that none of the four orders reached the transport.
    EXPECT_TRUE(http->requests.empty());
}

TEST_F(OkxOrdersTest, SpotMarketOrdersCountTheirQuantityInTheBaseAsset) {
    auto client = make();
    // Without tgtCcy the venue would spend 0.5 USDT instead of buying 0.5 BTC.
    EXPECT_EQ(without_made_id(sent_for(*client, market(Side::Buy, "0.5"))),
              json::parse(R"({"instId":"BTC-USDT","ordType":"market","side":"buy","sz":"0.5","tdMode":"cash",)"
                          R"("tgtCcy":"base_ccy"})"));
    EXPECT_EQ(sent_for(*client, market(Side::Sell, "0.5")).at("tgtCcy"), "base_ccy");
    // A limit order carries no `tgtCcy`; only the spot orders that execute at market need the unit
    // stated. The stop-market order below does, although it goes out as an algo order.
    EXPECT_FALSE(sent_for(*client, limit(Side::Buy, "0.5", "100")).contains("tgtCcy"));
    OrderRequest stop = market(Side::Buy, "0.5");
    stop.type = OrderType::StopMarket;
    stop.stop_price = dec("90");
    EXPECT_EQ(sent_for(*client, stop).at("tgtCcy"), "base_ccy");
    // Swaps count in contracts; the parameter is spot's alone.
    auto contracts = swap();
    EXPECT_FALSE(sent_for(*contracts, market(Side::Buy, "3")).contains("tgtCcy"));
}

TEST_F(OkxOrdersTest, PositionSideAndReduceOnly) {
    OrderRequest reduce_sell = limit(Side::Sell, "1", "10");
    reduce_sell.reduce_only = true;
    auto hedge = swap(PositionMode::Hedge);
    // In hedge mode the position side carries the meaning of reduce-only. A reducing sell can only
    // shrink a long, so it names "long" and sends no `reduceOnly`. The plain sell further down
    // opens or adds to a short and names "short", so the same side of the book gives opposite
    // values of `posSide`.
    json b = sent_for(*hedge, reduce_sell);
    EXPECT_EQ(b.at("posSide"), "long");
    EXPECT_FALSE(b.contains("reduceOnly"));
    EXPECT_EQ(b.at("instId"), "BTC-USDT-SWAP");
    EXPECT_EQ(b.at("tdMode"), "cross");
    EXPECT_EQ(sent_for(*hedge, limit(Side::Sell, "1", "10")).at("posSide"), "short");
    EXPECT_EQ(sent_for(*hedge, limit(Side::Buy, "1", "10")).at("posSide"), "long");

    // The algo form of the same reducing sell differs from the plain one: it names the long side
    // and also keeps `reduceOnly`. Its limit price 10 travels as `slOrdPx` and its stop price 9 as
    // `slTriggerPx`, and the made-up id sits under `algoClOrdId`.
    OrderRequest stop_limit = reduce_sell;
    stop_limit.type = OrderType::StopLimit;
    stop_limit.stop_price = dec("9");
    http->ok(okx_ok(json::array({{{"algoId", "a1"}, {"sCode", "0"}, {"sMsg", ""}}})));
    ASSERT_TRUE(hedge->place_order(stop_limit));
    EXPECT_EQ(path_of(http->last()), "/api/v5/trade/order-algo");
    EXPECT_EQ(without_made_id(last_body(), "algoClOrdId"),
              json::parse(R"({"instId":"BTC-USDT-SWAP","ordType":"conditional","posSide":"long",)"
                                       R"("reduceOnly":true,"side":"sell","slOrdPx":"10","slTriggerPx":"9",)"
                                       R"("sz":"1","tdMode":"cross"})"));

    // In one-way mode there is no side to name, so the flag itself has to be sent and `posSide`
    // must be absent. The client's isolated margin mode shows up as the order's `tdMode`.
    auto one_way = make({.kind = MarketKind::UsdMFutures, .margin_mode = MarginMode::Isolated});
    b = sent_for(*one_way, reduce_sell);
    EXPECT_EQ(b.at("reduceOnly"), true);
    EXPECT_FALSE(b.contains("posSide"));
    EXPECT_EQ(b.at("tdMode"), "isolated");
}

TEST_F(OkxOrdersTest, StopOrdersRestAsConditionalAlgoOrders) {
    auto client = swap();
    OrderRequest stop = market(Side::Buy, "2");
    stop.type = OrderType::StopMarket;
    stop.stop_price = dec("95.50");
    // FOK is refused on a plain market order, yet a stop with it is accepted. Neither the time in
    // force nor the self-trade setting has a key in the algo body, which the comparison of the
    // whole body below confirms.
    stop.time_in_force = TimeInForce::Fok;
    stop.stp = SelfTradePrevention::ExpireBoth;
    stop.client_order_id = "s1";
    http->ok(okx_ok(json::array({{{"algoId", "a7"}, {"sCode", "0"}, {"sMsg", ""}}})));
    const Result<Order> placed = client->place_order(stop);
    ASSERT_TRUE(placed) << placed.error().to_string();
    // A stop-market order has no limit price, and "-1" in `slOrdPx` tells the venue to execute at
    // market once triggered. The stop price 95.50 is written as "95.5", so trailing zeros are
    // dropped. The caller's own id is sent unchanged, which lets the body be compared without
    // removing it.
    EXPECT_EQ(last_body(), json::parse(R"({"algoClOrdId":"s1","instId":"BTC-USDT-SWAP","ordType":"conditional",)"
                                       R"("side":"buy","slOrdPx":"-1","slTriggerPx":"95.5","sz":"2","tdMode":"cross"})"));
    EXPECT_EQ(placed->id, "a7");
    EXPECT_EQ(placed->client_order_id, "s1");
    EXPECT_EQ(placed->order_type, OrderType::StopMarket);

    http->ok(okx_ok(json::array({json::object()})));
    EXPECT_EQ(client->place_order(stop)->id, "");  // accepted without an id, as the reply says nothing else
    // An empty result object is still a result, but a reply without `data` holds none. It is an
    // error even though its code is "0", since nothing shows that the stop was taken.
    http->ok(R"({"code":"0"})");
    EXPECT_EQ(client->place_order(stop).error(), ExchangeError::deserialization("no algo order in the reply"));
    // The outer code "1" says only that the operation failed. The error comes from the `sCode` of
    // the order's own result, here 51008, which becomes the insufficient-balance kind.
    http->ok(okx_envelope("1", "Operation failed.",
                          json::array({{{"algoId", ""}, {"sCode", "51008"}, {"sMsg", "Insufficient USDT"}}})));
    EXPECT_EQ(client->place_order(stop).error(), ExchangeError::insufficient_balance());
}

TEST_F(OkxOrdersTest, PlacementReplies) {
    auto client = make();
    OrderRequest r = limit(Side::Sell, "1.5", "30000");
    r.stp = SelfTradePrevention::ExpireMaker;
    http->ok(okx_ok(json::array({okx_result("312269865356374016", "0", "", "")})));
    const Result<Order> placed = client->place_order(r);
    ASSERT_TRUE(placed);
    // The model's ExpireMaker is the venue's "cancel_maker": the resting order gives way. The
    // setting does travel with plain orders, unlike with stops.
    EXPECT_EQ(last_body().at("stpMode"), "cancel_maker");
    // An order sent without a client order id gets one, and the caller gets
    // it back (the reply here echoes none).
    const std::string made = last_body().at("clOrdId");
    EXPECT_TRUE(okx_made_id(made)) << made;
    // The reply holds little more than ids, so the other values are those of the request: side,
    // type, quantity 1.5 and price 30000. A fresh order reads as New with nothing filled and no
    // average price.
    EXPECT_EQ(*placed, (Order{"312269865356374016", made, btc_usdt(), Side::Sell, OrderType::Limit, OrderStatus::New,
                              dec("1.5"), dec("0"), dec("30000"), std::nullopt, std::nullopt}));
    http->ok(okx_ok(json::array({okx_result("2", "0", "", "mine")})));
    r.client_order_id = "mine";
    EXPECT_EQ(client->place_order(r)->client_order_id, "mine");
    EXPECT_EQ(last_body().at("clOrdId"), "mine");

    struct Case {
        std::string body;
        ExchangeError expected;
    };
    // The order's own result comes first: 51008 under an outer code of "0" is still a refusal.
    // With no result to read, the outer code decides, so "1" with empty data is a venue error
    // carrying the outer message, and 50113 is an authentication failure. Empty data under code
    // "0" is an error too, not an accepted order.
    const Case cases[] = {
        {okx_ok(json::array()), ExchangeError::venue("empty", "empty order response")},
        // Refused orders come back "1" with the reason in the order's result.
        {okx_envelope("1", "Operation failed.",
                      json::array({okx_result("", "51008", "Order failed. Insufficient USDT balance in account.")})),
         ExchangeError::insufficient_balance()},
        {okx_envelope("1", "All operations failed",
                      json::array({okx_result("", "51121", "Order quantity must be a multiple of the lot size.")})),
         ExchangeError::order_rejected("51121", "Order quantity must be a multiple of the lot size.")},
        {okx_envelope("1", "Operation failed.", json::array({okx_result("", "51000", "Parameter sz error")})),
         ExchangeError::order_rejected("51000", "Parameter sz error")},
        {okx_ok(json::array({okx_result("", "51008", "x")})), ExchangeError::insufficient_balance()},
        {okx_envelope("1", "Operation failed.", json::array()), ExchangeError::venue("1", "Operation failed.")},
        {okx_envelope("50113", "Invalid Sign", json::array()),
         from_code(ExchangeError::authentication_failed("Invalid Sign"), "50113")},
        {R"({"code":"0"})", ExchangeError::deserialization("")},
        {okx_ok(json::array({{{"ordId", 5}}})), ExchangeError::deserialization("")},
    };
    for (const Case& c : cases) {
        http->ok(c.body);
        const Result<Order> got = client->place_order(r);
        ASSERT_FALSE(got) << c.body;
        // Only the kind is compared for malformed replies, so the empty texts in the table are
        // placeholders and the wording of the JSON reader's message is left open. Other expected
        // errors have to match in full.
        if (c.expected.kind() == Kind::Deserialization) {
            EXPECT_EQ(got.error().kind(), Kind::Deserialization) << got.error().to_string();
        } else {
            EXPECT_EQ(got.error(), c.expected) << c.body;
        }
    }
}

TEST_F(OkxOrdersTest, CancelReadsTheOrdersOwnResult) {
    auto client = swap();
    http->ok(okx_ok(json::array({okx_result("2510789768709120")})));
    ASSERT_TRUE(client->cancel_order(btc_usdt(), "2510789768709120"));
    // The raw text is compared here, not the parsed object, so the order of the keys and the
    // absence of further fields are fixed as well.
    EXPECT_EQ(*http->last().body, R"({"instId":"BTC-USDT-SWAP","ordId":"2510789768709120"})");
    EXPECT_EQ(path_of(http->last()), "/api/v5/trade/cancel-order");
    // A cancel needs nothing from `data`. With code "0" an unexpected object in place of the list
    // doesn't turn a successful cancel into an error.
    http->ok(R"({"code":"0","msg":"","data":{"odd":1}})");
    EXPECT_TRUE(client->cancel_order(btc_usdt(), "1"));
    // An order that was filled before the cancel arrived is not reported as
    // cancelled: the plain book does not know it, nor does the algo book.
    const std::string gone = "Order cancellation failed as the order has been filled, canceled or does not exist";
    // Two replies are queued because an id unknown to the plain book may be that of a stop, so the
    // client asks the algo book next. When both refuse, the caller gets the first refusal: the
    // error below carries the plain book's longer text and not "Order does not exist".
    http->ok(okx_envelope("1", "Operation failed.", json::array({okx_result("1", "51400", gone)})))
        .ok(okx_envelope("1", "Operation failed.",
                         json::array({{{"algoId", "1"}, {"sCode", "51400"}, {"sMsg", "Order does not exist"}}})));
    EXPECT_EQ(client->cancel_order(btc_usdt(), "1").error(), from_code(ExchangeError::not_found(gone), "51400"));
    EXPECT_EQ(path_of(http->last()), "/api/v5/trade/cancel-algos");
    // The same fallback holds for code 51603. This time the algo book refuses in the envelope with
    // no per-order result, and that counts as not knowing the order just as a refusal in the
    // result does.
    http->ok(okx_envelope("1", "Operation failed.", json::array({okx_result("1", "51603", "Order does not exist")})))
        .ok(okx_envelope("51603", "Order does not exist", json::array()));
    EXPECT_EQ(client->cancel_order(btc_usdt(), "1").error(),
              from_code(ExchangeError::not_found("Order does not exist"), "51603"));
    // Refusals that say the order is there are not taken for another book's.
    const std::size_t sent = http->requests.size();
    // 51401 means that the plain book knows the order, so asking the algo book would be pointless.
    // One reply is queued, and the request count below rises by exactly one.
    http->ok(okx_envelope("1", "Operation failed.", json::array({okx_result("1", "51401", "already canceled")})));
    EXPECT_EQ(client->cancel_order(btc_usdt(), "1").error(), ExchangeError::order_rejected("51401", "already canceled"));
    EXPECT_EQ(http->requests.size(), sent + 1);
    // Caller text in the body stays a text.
    http->ok(okx_ok(json::array()));
    // Were the id pasted into the body as plain text, its quote would close the string and the
    // rest would become a second `instId` for ETH-USDT. Read back, the whole text is still the
    // `ordId` and the market is unchanged.
    ASSERT_TRUE(client->cancel_order(btc_usdt(), R"(1","instId":"ETH-USDT)"));
    EXPECT_EQ(last_body().at("ordId"), R"(1","instId":"ETH-USDT)");
    EXPECT_EQ(last_body().at("instId"), "BTC-USDT-SWAP");
    // The byte 0xff can't occur in UTF-8, so such an id can't be written as JSON. The caller gets
    // an invalid-order error in place of an exception from the serializer.
    EXPECT_EQ(client->cancel_order(btc_usdt(), "\xff").error().kind(), Kind::InvalidOrder);
}

// Gives a full order record with `changes` laid over it, so a test states only the fields it is
// about. The defaults describe a limit buy of 2 at 30000 with 0.5 filled.
json venue_order(json changes = json::object()) {
    // As the venue documents it (most fields left out).
    json o{{"instType", "SPOT"},  {"instId", "BTC-USDT"}, {"ordId", "312269865356374016"}, {"clOrdId", "b1"},
           {"side", "buy"},       {"ordType", "limit"},   {"state", "partially_filled"},   {"sz", "2"},
           {"accFillSz", "0.5"},  {"px", "30000"},        {"avgPx", "29999.5"},            {"fee", "-0.01"},
           {"attachAlgoOrds", json::array()}, {"cTime", "1597026383085"}};
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        // A null in `changes` removes the field and is not stored as a null. Tests can thus show
        // what a missing field does, but this helper can't produce a record with a JSON null in
        // it.
        if (it.value().is_null()) {
            o.erase(it.key());
        } else {
            o[it.key()] = it.value();
        }
    }
    return o;
}

TEST_F(OkxOrdersTest, QueryUsesTheRequestedMarket) {
    auto client = swap();
    // The record names ETH while BTC is asked for, and the order comes back as BTC/USDT. A query
    // takes the symbol from the caller and doesn't derive it from the venue's `instId`.
    http->ok(okx_ok(json::array({venue_order({{"instId", "ETH-USDT-SWAP"}})})));
    const Result<Order> o = client->query_order(btc_usdt(), "312269865356374016");
    ASSERT_TRUE(o) << o.error().to_string();
    EXPECT_EQ(query_of(http->last()), "instId=BTC-USDT-SWAP&ordId=312269865356374016");
    EXPECT_EQ(*o, (Order{"312269865356374016", "b1", btc_usdt(), Side::Buy, OrderType::Limit,
                         OrderStatus::PartiallyFilled, dec("2"), dec("0.5"), dec("30000"), dec("29999.5"),
                         std::nullopt}));
    // An empty plain answer isn't final: the second reply answers a further lookup, which doesn't
    // know the order either. The outcome is one not-found error naming the requested id, with
    // neither the venue's code nor its text.
    http->ok(okx_ok(json::array())).ok(okx_envelope("51603", "Order does not exist", json::array()));
    EXPECT_EQ(client->query_order(btc_usdt(), "9").error(), ExchangeError::not_found("order 9"));
    // A reply without `data` is malformed and must not be mistaken for "no such order", or a
    // caller could believe that a live order is gone.
    http->ok(R"({"code":"0"})");
    EXPECT_EQ(client->query_order(btc_usdt(), "9").error().kind(), Kind::Deserialization);
}

// A spot market buy placed on the venue's site is sized in the quote ("sz" 10
// USDT): it reads as the base it bought, not as an order of 10 base.
TEST_F(OkxOrdersTest, AQuoteSizedMarketBuyReadsAsTheBaseBought) {
    auto client = make();
    // With `tgtCcy` "quote_ccy" the `sz` of 10 is an amount of USDT. The filled amount, 0.00016
    // BTC, is in the base, so it serves as the quantity too; otherwise a filled order would seem
    // to have 9.99984 left.
    http->ok(okx_ok(json::array({venue_order(
        {{"ordType", "market"}, {"tgtCcy", "quote_ccy"}, {"state", "filled"}, {"sz", "10"}, {"accFillSz", "0.00016"}, {"px", ""}})})));
    const Result<Order> o = client->query_order(btc_usdt(), "312269865356374016");
    ASSERT_TRUE(o) << o.error().to_string();
    EXPECT_EQ(o->quantity, dec("0.00016"));
    EXPECT_EQ(o->filled_quantity, dec("0.00016"));
    EXPECT_EQ(o->status, OrderStatus::Filled);
    // Sized in the base, it stays as the venue gives it.
    http->ok(okx_ok(json::array({venue_order({{"ordType", "market"}, {"tgtCcy", "base_ccy"}, {"px", ""}})})));
    EXPECT_EQ(client->query_order(btc_usdt(), "312269865356374016")->quantity, dec("2"));
}

TEST_F(OkxOrdersTest, OrderRecordTables) {
    struct Case {
        json changes;
        bool reads;
        std::string error;  // checked when not empty
    };
    // A null here removes the field, as `venue_order` applies it. Unknown order types are
    // tolerated, but an unknown state or side is not, and the side is case-sensitive. Optional
    // numbers may be missing or empty, whereas `sz` is required, and a number must come as a
    // string: `px` as a bare 1 fails.
    const Case cases[] = {
        {{{"state", "mmp_canceled"}}, true, ""},
        {{{"state", "expired"}}, false, R"(deserialization error: unknown state "expired")"},
        {{{"ordType", "post_only"}}, true, ""},
        {{{"ordType", "fok"}}, true, ""},
        {{{"ordType", "ioc"}}, true, ""},
        // Kinds the model lacks read as the nearest: a market order limited to
        // the best prices, options kinds, a kind the venue added later.
        {{{"ordType", "optimal_limit_ioc"}, {"px", ""}}, true, ""},
        {{{"ordType", "mmp_and_post_only"}}, true, ""},
        {{{"ordType", "some_new_kind"}}, true, ""},
        {{{"ordType", "some_new_kind"}, {"px", ""}}, true, ""},
        {{{"side", "BUY"}}, false, R"(deserialization error: unknown side "BUY")"},
        {{{"px", "0"}, {"avgPx", ""}, {"accFillSz", ""}, {"clOrdId", ""}}, true, ""},
        {{{"clOrdId", nullptr}, {"px", nullptr}, {"avgPx", nullptr}, {"accFillSz", nullptr}}, true, ""},
        {{{"sz", nullptr}}, false, "deserialization error: missing field `sz`"},
        {{{"sz", "abc"}}, false, ""},
        {{{"px", 1}}, false, ""},
        // A price that is there and does not read is no absent price.
        {{{"px", "abc"}}, false, R"(deserialization error: invalid decimal "abc": Invalid decimal: unknown character in field `px`)"},
        {{{"avgPx", "1..2"}}, false, ""},
    };
    for (const Case& c : cases) {
        auto client = make();
        // The script outlives the client of each case. A listing that fails on its first page can
        // leave the two algo replies unread, and they would then answer the next case's requests.
        http->replies.clear();
        // One bad record among many fails the whole listing.
        http->ok(okx_ok(json::array({venue_order(), venue_order(c.changes)})));
        no_algo_orders();
        const Result<std::vector<Order>> got = client->open_orders(std::nullopt);
        if (c.reads) {
            ASSERT_TRUE(got) << c.changes.dump() << got.error().to_string();
            // Record 0 is the unchanged one, so the record under test is at index 1.
            const Order& o = got->at(1);
            if (c.changes.contains("state")) {
                EXPECT_EQ(o.status, OrderStatus::Canceled);
            }
            // An unknown type is judged by its price. "some_new_kind" with the default price 30000
            // reads as Limit, and with an empty `px` as Market. In these rows `px` is changed only
            // to empty it, so its presence in `changes` is enough to tell which is expected.
            if (c.changes.contains("ordType")) {
                EXPECT_EQ(o.order_type, c.changes.contains("px") ? OrderType::Market : OrderType::Limit)
                    << c.changes.dump();
            }
            // Two rows get here, one with "0" and empty strings and one with the fields removed.
            // Both must read alike: a price of "0" is no price, a missing fill is zero, and an
            // empty client order id is none.
            if (c.changes.contains("px") && c.changes.contains("accFillSz")) {
                EXPECT_EQ(o.price, std::nullopt);
                EXPECT_EQ(o.average_price, std::nullopt);
                EXPECT_EQ(o.filled_quantity, dec("0"));
                EXPECT_EQ(o.client_order_id, std::nullopt);
            }
        } else {
            ASSERT_FALSE(got) << c.changes.dump();
            EXPECT_EQ(got.error().kind(), Kind::Deserialization);
            if (!c.error.empty()) {
                EXPECT_EQ(got.error().to_string(), c.error);
            }
        }
    }
    // The array form: seven strings read, five do not.
    auto client = make();
    http->replies.clear();
    // The record may also be a list, read by position: market, order id, client order id, side,
    // type, state and size. The four fields after these may be left off, so the filled amount
    // becomes 0. Five strings end before the state and size, which are required.
    http->ok(okx_ok(json::array({json::array({"BTC-USDT", "1", "", "sell", "market", "filled", "3"})})));
    no_algo_orders();
    const auto seven = client->open_orders(std::nullopt);
    ASSERT_TRUE(seven) << seven.error().to_string();
    EXPECT_EQ(seven->at(0).filled_quantity, dec("0"));
    // No algo replies are queued this time, because the call fails on the first listing.
    http->ok(okx_ok(json::array({json::array({"BTC-USDT", "1", "", "sell", "market"})})));
    EXPECT_NE(client->open_orders(std::nullopt).error().to_string().find("struct RawOrder with 11 elements"),
              std::string::npos);
}

TEST_F(OkxOrdersTest, ListingSymbols) {
    auto client = swap();
    // A market without a usable dash is kept whole and not guessed at: "ETHUSDT" becomes the base
    // with an empty quote. "-USDT" is treated the same way, as splitting it would give an empty
    // base.
    http->ok(okx_ok(json::array({venue_order({{"instId", "BTC-USDT-SWAP"}}), venue_order({{"instId", "ETHUSDT"}}),
                                 venue_order({{"instId", "-USDT"}})})));
    no_algo_orders();
    const auto orders = client->open_orders(std::nullopt);
    ASSERT_TRUE(orders) << orders.error().to_string();
    EXPECT_EQ(query_of(http->requests.at(0)), "instType=SWAP&limit=100");
    EXPECT_EQ(orders->at(0).symbol, btc_usdt());
    EXPECT_EQ(orders->at(1).symbol, Symbol("ETHUSDT", ""));
    EXPECT_EQ(orders->at(2).symbol, Symbol("-USDT", ""));
    http->ok(okx_ok(json::array({venue_order({{"instId", "ETH-USDT-SWAP"}})})));
    no_algo_orders();
    // When a symbol is given, the orders carry it even if the record names another market, as in a
    // query for one order.
    EXPECT_EQ(client->open_orders(btc_usdt())->at(0).symbol, btc_usdt());
    // The first call made three requests, one for plain orders and two for algo orders. Index 3 is
    // therefore the plain listing of the second call, now narrowed by `instId`.
    EXPECT_EQ(query_of(http->requests.at(3)), "instType=SWAP&instId=BTC-USDT-SWAP&limit=100");
}

TEST_F(OkxOrdersTest, Balances) {
    auto client = make();
    // Only the first account's details are used, so XRP from the second doesn't appear. Amounts
    // that are absent, empty or the text "null" all count as 0, and currency names keep their
    // case, as "usdt" shows.
    http->ok(okx_ok(json::array(
        {{{"totalEq", "41624.32"},
          {"details", json::array({{{"ccy", "usdt"}, {"availBal", "4834.3"}, {"frozenBal", "0.5"}, {"eq", "1"}},
                                   {{"ccy", "BTC"}, {"frozenBal", "null"}},
                                   {{"ccy", "ETH"}, {"availBal", ""}, {"frozenBal", "0"}}})}},
         {{"details", json::array({{{"ccy", "XRP"}, {"availBal", "1"}}})}}})));
    const auto balances = client->balances();
    ASSERT_TRUE(balances) << balances.error().to_string();
    EXPECT_EQ(path_of(http->last()), "/api/v5/account/balance");
    EXPECT_EQ(*balances, (std::vector<Balance>{{"usdt", dec("4834.3"), dec("0.5")},
                                               {"BTC", dec("0"), dec("0")},
                                               {"ETH", dec("0"), dec("0")}}));
    http->ok(okx_ok(json::array()));
    EXPECT_EQ(client->balances().error(), ExchangeError::not_found("no balance account"));
    // An account without details is a valid empty wallet and gives an empty list. Having no
    // account at all, just above, is a not-found error.
    http->ok(okx_ok(json::array({{{"details", json::array()}}})));
    EXPECT_TRUE(client->balances()->empty());
    // The whole list is read before the first account is picked, so a bad second element fails the
    // call although its content would not be used.
    http->ok(okx_ok(json::array({{{"details", json::array()}}, 5})));
    EXPECT_EQ(client->balances().error().kind(), Kind::Deserialization);
    // A JSON null is not the text "null" accepted above: it is an error, while leaving the field
    // out gives 0.
    http->ok(okx_ok(json::array({{{"details", json::array({{{"ccy", "BTC"}, {"frozenBal", nullptr}}})}}})));
    EXPECT_EQ(client->balances().error().kind(), Kind::Deserialization);
}

// Builds a position record in the manner of `venue_order`: a null change removes the field. With
// the default side "net", the sign of `pos` carries the direction, so "-1" is a short of 1.
json venue_position(std::string pos, std::string pos_side = "net", json changes = json::object()) {
    json p{{"instType", "SWAP"}, {"instId", "BTC-USDT-SWAP"}, {"posSide", pos_side}, {"pos", pos},
           {"avgPx", "30000"},   {"markPx", "30100"},         {"lever", "10.00"},     {"upl", "12.5"},
           {"mgnMode", "cross"}, {"margin", ""}};
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it.value().is_null()) {
            p.erase(it.key());
        } else {
            p[it.key()] = it.value();
        }
    }
    return p;
}

TEST_F(OkxOrdersTest, Positions) {
    auto client = swap();
    // Of six records four remain, as sizes "0" and "-0" are no positions. The zero record has an
    // empty average price and still does no harm, so it is skipped before its prices are read.
    // Sides match by exact case: "SHORT" isn't recognised, and the positive size makes it a long.
    // The margin mode ignores case, but "isolated " with its trailing space falls back to cross.
    http->ok(okx_ok(json::array({venue_position("-2.5"), venue_position("3", "short"),
                                 venue_position("3", "SHORT", {{"mgnMode", "Isolated"}, {"instId", "BTCUSDT"}}),
                                 venue_position("0", "net", {{"avgPx", ""}}), venue_position("-0"),
                                 venue_position("1", "long", {{"mgnMode", "isolated "}})})));
    // The symbol only narrows the request. What the venue returns isn't filtered again, so BTC
    // records come back from a call for ETH, each with the symbol of its own `instId`.
    const auto positions = client->positions(Symbol("ETH", "USDT"));
    ASSERT_TRUE(positions) << positions.error().to_string();
    EXPECT_EQ(query_of(http->last()), "instType=SWAP&instId=ETH-USDT-SWAP");
    ASSERT_EQ(positions->size(), 4u);
    EXPECT_EQ(positions->at(0), (Position{btc_usdt(), PositionSide::Short, dec("2.5"), dec("30000"), dec("30100"),
                                          dec("10.00"), dec("12.5"), MarginMode::Cross}));
    EXPECT_EQ(positions->at(1).side, PositionSide::Short);
    EXPECT_EQ(positions->at(2).side, PositionSide::Long);
    EXPECT_EQ(positions->at(2).margin_mode, MarginMode::Isolated);
    EXPECT_EQ(positions->at(2).symbol, Symbol("BTCUSDT", ""));
    EXPECT_EQ(positions->at(3).margin_mode, MarginMode::Cross);

    // For an open position the average price is required. A missing field is read as an empty
    // text, so the error is that of an invalid decimal and not of a missing field.
    http->ok(okx_ok(json::array({venue_position("1", "net", {{"avgPx", nullptr}})})));
    EXPECT_EQ(client->positions(std::nullopt).error().to_string(),
              R"(deserialization error: invalid decimal "": Invalid decimal: empty)");
    EXPECT_EQ(query_of(http->last()), "instType=SWAP");
}

TEST_F(OkxOrdersTest, LeverageAndMarginModeTravelTogether) {
    // Without a position, leverage is set for the mode this client's orders
    // trade in: set as cross, it would not apply to them.
    auto client = make({.kind = MarketKind::UsdMFutures, .margin_mode = MarginMode::Isolated});
    // Each change takes two replies: the position listing, which is read first to find the mode
    // and side in use, and then the setting itself.
    http->ok(okx_ok(json::array())).ok(okx_ok(json::array()));
    ASSERT_TRUE(client->set_leverage(btc_usdt(), 20));
    EXPECT_EQ(*http->last().body, R"({"instId":"BTC-USDT-SWAP","lever":"20","mgnMode":"isolated"})");
    auto cross = swap();
    http->ok(okx_ok(json::array())).ok(okx_ok(json::array()));
    ASSERT_TRUE(cross->set_leverage(btc_usdt(), 20));
    EXPECT_EQ(last_body().at("mgnMode"), "cross");

    // The listing holds an isolated position followed by a cross one. The isolated mode is sent,
    // so the later record doesn't override the first. Both are net positions, so no side is named.
    http->ok(okx_ok(json::array({venue_position("1", "net", {{"mgnMode", "isolated"}}), venue_position("-1")})))
        .ok(okx_ok(json::array()));
    ASSERT_TRUE(client->set_leverage(btc_usdt(), 5));
    EXPECT_EQ(last_body().at("mgnMode"), "isolated");
    EXPECT_FALSE(last_body().contains("posSide"));

    // The venue sets margin mode and leverage in one request, so the current leverage has to be
    // sent along. It is taken from the position, where "10.00" becomes "10"; otherwise changing
    // the mode would also change the leverage.
    http->ok(okx_ok(json::array({venue_position("1")}))).ok(okx_ok(json::array()));
    ASSERT_TRUE(client->set_margin_mode(btc_usdt(), MarginMode::Cross));
    EXPECT_EQ(*http->last().body, R"({"instId":"BTC-USDT-SWAP","lever":"10","mgnMode":"cross"})");
    EXPECT_EQ(client->td_mode, "cross");

    // `td_mode` follows the venue and not the wish: it changes only once the request is accepted.
    // After this refusal, orders still go out as cross.
    http->ok(okx_ok(json::array())).ok(okx_envelope("59000", "Setting failed", json::array()));
    EXPECT_EQ(client->set_margin_mode(btc_usdt(), MarginMode::Isolated).error().code(), "59000");
    EXPECT_EQ(client->td_mode, "cross");
    http->ok(okx_ok(json::array())).ok(okx_ok(json::array()));
    ASSERT_TRUE(client->set_margin_mode(btc_usdt(), MarginMode::Isolated));
    // Without a position there is no leverage to carry over, and the client sends 3. A caller who
    // wants another value has to set it afterwards.
    EXPECT_EQ(last_body().at("lever"), "3");
    EXPECT_EQ(client->td_mode, "isolated");

    auto spot = make();
    http->ok(okx_ok(json::array())).ok(okx_ok(json::array()));
    ASSERT_TRUE(spot->set_margin_mode(btc_usdt(), MarginMode::Isolated));
    // Spot orders trade as "cash" whatever margin mode is set, so the call succeeds without
    // touching the trade mode.
    EXPECT_EQ(spot->td_mode, "cash");
}

TEST_F(OkxOrdersTest, ClosePositionFlattensTheFirstMatchingPosition) {
    auto client = swap(PositionMode::Hedge);
    // Both sides are open, and only the first in the listing is closed: the short of 2.5 is bought
    // back. The long stays, so flattening both sides takes a second call.
    http->ok(okx_ok(json::array({venue_position("2.5", "short"), venue_position("1", "long")})))
        .ok(okx_ok(json::array({okx_result("9")})));
    const Result<Order> closed = client->close_position(btc_usdt());
    ASSERT_TRUE(closed) << closed.error().to_string();
    EXPECT_EQ(without_made_id(last_body()), json::parse(R"({"instId":"BTC-USDT-SWAP","ordType":"market","posSide":"short",)"
                                                        R"("side":"buy","sz":"2.5","tdMode":"cross"})"));
    EXPECT_EQ(closed->side, Side::Buy);
    // The close can be found again by its client order id.
    EXPECT_EQ(closed->client_order_id, last_body().at("clOrdId"));

    // Neither record fits, one being of size zero and the other of another market. Unlike
    // `positions`, a close does check the symbol, since it would otherwise send an order for a
    // position the caller didn't mean.
    http->ok(okx_ok(json::array({venue_position("0"), venue_position("1", "net", {{"instId", "ETH-USDT-SWAP"}})})));
    EXPECT_EQ(client->close_position(btc_usdt()).error(), ExchangeError::not_found("no open position for BTC/USDT"));
    // Two requests belong to the first close and one to this listing, so no order was sent.
    EXPECT_EQ(http->requests.size(), 3u);
}

TEST_F(OkxOrdersTest, ClosePositionTradesInThePositionsOwnModes) {
    struct Case {
        PositionMode client_mode;
        MarginMode client_margin;
        json position;
        std::string expected;  // the order object without its client order id
    };
    // The position decides each field. A long/short position is named by `posSide`; a net one gets
    // `reduceOnly`, so that the order can't open the opposite side. For the net size "-2" the
    // order is a buy of "2". The margin mode is the position's as well, since an order in the
    // other mode would not meet it.
    const Case cases[] = {
        // An isolated long/short position on a one-way cross client.
        {PositionMode::OneWay, MarginMode::Cross, venue_position("1", "long", {{"mgnMode", "isolated"}}),
         R"({"instId":"BTC-USDT-SWAP","ordType":"market","posSide":"long","side":"sell","sz":"1","tdMode":"isolated"})"},
        // A net position on a client configured for long/short: reduced, not named.
        {PositionMode::Hedge, MarginMode::Cross, venue_position("-2", "net", {{"mgnMode", "isolated"}}),
         R"({"instId":"BTC-USDT-SWAP","ordType":"market","reduceOnly":true,"side":"buy","sz":"2","tdMode":"isolated"})"},
        {PositionMode::OneWay, MarginMode::Isolated, venue_position("3"),
         R"({"instId":"BTC-USDT-SWAP","ordType":"market","reduceOnly":true,"side":"sell","sz":"3","tdMode":"cross"})"},
    };
    for (const Case& c : cases) {
        auto client = make({.kind = MarketKind::UsdMFutures, .position_mode = c.client_mode, .margin_mode = c.client_margin});
        http->ok(okx_ok(json::array({c.position}))).ok(okx_ok(json::array({okx_result("9")})));
        ASSERT_TRUE(client->close_position(btc_usdt())) << c.expected;
        EXPECT_EQ(path_of(http->last()), "/api/v5/trade/order");
        EXPECT_EQ(without_made_id(last_body()), json::parse(c.expected));
        // The client's own mode is left as it was.
        EXPECT_EQ(client->td_mode, c.client_margin == MarginMode::Isolated ? "isolated" : "cross");
    }
}

TEST_F(OkxOrdersTest, IsolatedLeverageInLongShortModeIsSetForBothSides) {
    const std::string both[] = {R"({"instId":"BTC-USDT-SWAP","lever":"7","mgnMode":"isolated","posSide":"long"})",
                                R"({"instId":"BTC-USDT-SWAP","lever":"7","mgnMode":"isolated","posSide":"short"})"};
    // A long/short client without a position, and a one-way client whose
    // account holds a long/short position.
    auto hedged = make({.kind = MarketKind::UsdMFutures, .position_mode = PositionMode::Hedge,
                        .margin_mode = MarginMode::Isolated});
    // One listing and two settings: in isolated long/short mode each side has its own leverage, so
    // a single request would leave the other side at its old value.
    http->ok(okx_ok(json::array())).ok(okx_ok(json::array())).ok(okx_ok(json::array()));
    ASSERT_TRUE(hedged->set_leverage(btc_usdt(), 7));
    ASSERT_EQ(http->requests.size(), 3u);
    EXPECT_EQ(*http->requests[1].body, both[0]);
    EXPECT_EQ(*http->requests[2].body, both[1]);
    auto one_way = swap();
    // The position's own mode and side outweigh the client's one-way cross set-up. Only a short is
    // held, yet the long side is set too. This client's requests begin at index 3, after the three
    // of the client before it, so the settings are at 4 and 5.
    http->ok(okx_ok(json::array({venue_position("1", "short", {{"mgnMode", "isolated"}})})))
        .ok(okx_ok(json::array()))
        .ok(okx_ok(json::array()));
    ASSERT_TRUE(one_way->set_leverage(btc_usdt(), 7));
    EXPECT_EQ(*http->requests[4].body, both[0]);
    EXPECT_EQ(*http->requests[5].body, both[1]);

    // Cross margin takes one request without a side.
    auto hedged_cross = swap(PositionMode::Hedge);
    http->ok(okx_ok(json::array())).ok(okx_ok(json::array()));
    ASSERT_TRUE(hedged_cross->set_leverage(btc_usdt(), 7));
    EXPECT_EQ(*http->last().body, R"({"instId":"BTC-USDT-SWAP","lever":"7","mgnMode":"cross"})");

    // Switching a long/short client to isolated sets both sides too; the first
    // refusal stops it and leaves the trade mode.
    http->ok(okx_ok(json::array())).ok(okx_ok(json::array())).ok(okx_ok(json::array()));
    ASSERT_TRUE(hedged_cross->set_margin_mode(btc_usdt(), MarginMode::Isolated));
    // The last request is the one for the short side, which shows that the long side went first
    // and was accepted.
    EXPECT_EQ(last_body().at("posSide"), "short");
    EXPECT_EQ(hedged_cross->td_mode, "isolated");
    auto refused = swap(PositionMode::Hedge);
    const std::size_t sent = http->requests.size();
    // The listing is answered and the first side is refused. The count of two below shows that the
    // second side isn't attempted, and `td_mode` stays cross because not every setting was
    // accepted.
    http->ok(okx_ok(json::array())).ok(okx_envelope("51000", "Parameter posSide error", json::array()));
    // The meaning of code 51000 depends on the call: here it becomes an invalid-symbol error,
    // while in order placement the same code is a rejected order.
    EXPECT_EQ(refused->set_margin_mode(btc_usdt(), MarginMode::Isolated).error().kind(), Kind::InvalidSymbol);
    EXPECT_EQ(http->requests.size(), sent + 2);
    EXPECT_EQ(refused->td_mode, "cross");
}

}  // namespace
}  // namespace olvane::testing
