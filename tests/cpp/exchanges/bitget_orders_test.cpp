// Bitget order placement (plain and plan orders) and batch orders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchanges/bitget_fixture.hpp"

namespace olvane::testing::bitget_test {
namespace {

using Kind = ExchangeError::Kind;

// A body with the client id the client made up taken out ("olex-<n>",
// checked here); a caller's own id stays.
std::string without_generated_id(const std::string& text) {
    // Parsing and dumping also puts the keys in alphabetical order, because nlohmann's default
    // object type is sorted. Expected bodies must therefore list their keys alphabetically.
    nlohmann::json body = nlohmann::json::parse(text);
    const auto it = body.find("clientOid");
    // rfind with position 0 can match only at the start, so it works as a prefix test: "olex-7" is
    // removed and "mine" stays. A clientOid that is not a string makes get throw, which fails the
    // test.
    if (it != body.end() && it->get<std::string>().rfind("olex-", 0) == 0) body.erase(it);
    return body.dump();
}

// Compares whole bodies rather than single fields, so an unexpected extra field fails a case just
// as a missing one does.
TEST_F(BitgetTest, PlainOrderBodies) {
    struct Case {
        const char* name;
        MarketKind kind;
        PositionMode mode;
        OrderRequest request;
        std::string body;
    };
    // The arguments are side, size and price: this order goes out with size "1" and price "2".
    OrderRequest post_only = limit(Side::Sell, "1", "2");
    post_only.post_only = true;
    // Three optional fields are set on one order, so a single case covers the self-trade mode, the
    // caller's id and the time in force: they become "cancel_taker", "mine" and "ioc".
    OrderRequest stp = limit(Side::Buy, "1", "2");
    stp.stp = SelfTradePrevention::ExpireTaker;
    stp.client_order_id = "mine";
    stp.time_in_force = TimeInForce::Ioc;
    // This request is used in both position modes. One-way mode marks it with "reduceOnly":"YES"
    // and keeps the side "sell"; hedge mode drops that flag and sends "buy" with
    // "tradeSide":"close".
    OrderRequest reduce = market(Side::Sell, "0.5");
    reduce.reduce_only = true;
    OrderRequest reduce_short = market(Side::Buy, "0.5");
    reduce_short.reduce_only = true;
    const Case cases[] = {
        {"post-only", MarketKind::Spot, PositionMode::OneWay, post_only,
         R"({"force":"post_only","orderType":"limit","price":"2","side":"sell","size":"1","symbol":"BTCUSDT"})"},
        {"stp and client id", MarketKind::Spot, PositionMode::OneWay, stp,
         R"({"clientOid":"mine","force":"ioc","orderType":"limit","price":"2","side":"buy","size":"1","stpMode":"cancel_taker","symbol":"BTCUSDT"})"},
        {"spot market sell", MarketKind::Spot, PositionMode::OneWay, market(Side::Sell, "0.5"),
         R"({"force":"gtc","orderType":"market","side":"sell","size":"0.5","symbol":"BTCUSDT"})"},
        {"one-way reduce", MarketKind::UsdMFutures, PositionMode::OneWay, reduce,
         R"({"force":"gtc","marginCoin":"USDT","marginMode":"crossed","orderType":"market","productType":"USDT-FUTURES","reduceOnly":"YES","side":"sell","size":"0.5","symbol":"BTCUSDT"})"},
        // In hedge mode the side names the position: a sell that reduces a
        // long is "buy" + "close", a buy that reduces a short "sell" + "close".
        {"hedge reduce of a long", MarketKind::UsdMFutures, PositionMode::Hedge, reduce,
         R"({"force":"gtc","marginCoin":"USDT","marginMode":"crossed","orderType":"market","productType":"USDT-FUTURES","side":"buy","size":"0.5","symbol":"BTCUSDT","tradeSide":"close"})"},
        {"hedge reduce of a short", MarketKind::UsdMFutures, PositionMode::Hedge, reduce_short,
         R"({"force":"gtc","marginCoin":"USDT","marginMode":"crossed","orderType":"market","productType":"USDT-FUTURES","side":"sell","size":"0.5","symbol":"BTCUSDT","tradeSide":"close"})"},
        {"hedge open short", MarketKind::UsdMFutures, PositionMode::Hedge, market(Side::Sell, "0.5"),
         R"({"force":"gtc","marginCoin":"USDT","marginMode":"crossed","orderType":"market","productType":"USDT-FUTURES","side":"sell","size":"0.5","symbol":"BTCUSDT","tradeSide":"open"})"},
        {"one-way open", MarketKind::UsdMFutures, PositionMode::OneWay, market(Side::Buy, "0.5"),
         R"({"force":"gtc","marginCoin":"USDT","marginMode":"crossed","orderType":"market","productType":"USDT-FUTURES","side":"buy","size":"0.5","symbol":"BTCUSDT"})"},
        {"hedge open", MarketKind::UsdMFutures, PositionMode::Hedge, market(Side::Buy, "0.5"),
         R"({"force":"gtc","marginCoin":"USDT","marginMode":"crossed","orderType":"market","productType":"USDT-FUTURES","side":"buy","size":"0.5","symbol":"BTCUSDT","tradeSide":"open"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Market kind and position mode belong to the client's configuration, not to the order, so
        // each case needs a client of its own. They all share the fixture's HTTP script.
        auto client = make({.kind = c.kind, .position_mode = c.mode});
        // The reply has to be queued before the order is placed, since the scripted transport
        // answers from what is already there.
        ok(R"({"orderId":"1","clientOid":""})");
        // An assertion rather than an expectation, because the checks below read the last request
        // and would say nothing useful about an order that failed.
        ASSERT_TRUE(client->place_order(c.request).ok());
        EXPECT_EQ(without_generated_id(*http->last().body), c.body);
        EXPECT_EQ(path_of(http->last()),
                  c.kind == MarketKind::Spot ? "/api/v2/spot/trade/place-order" : "/api/v2/mix/order/place-order");
    }
}

// Plan orders go to their own endpoints and carry a trigger. Futures use "mark_price" as the
// trigger type and spot uses "fill_price"; an order with a limit price, a protective stop in hedge
// mode and a spot market stop are each sent once.
TEST_F(BitgetTest, PlanOrderBodies) {
    OrderRequest stop_limit = limit(Side::Buy, "1", "30000");
    stop_limit.type = OrderType::StopLimit;
    // The trailing zero does not reach the wire: "29000.0" is sent as "29000".
    stop_limit.stop_price = dec("29000.0");
    stop_limit.client_order_id = "plan-1";
    // The expected plan body has no "stpMode" and no "force", so none of these three settings
    // shows up in it. Post-only with fill-or-kill, which a plain order is refused for, is accepted
    // here.
    stop_limit.stp = SelfTradePrevention::ExpireBoth;
    stop_limit.post_only = true;
    stop_limit.time_in_force = TimeInForce::Fok;
    // The futures plan order takes its limit price as "price" (the spot one
    // as "executePrice").
    auto fut = futures();
    ok(R"({"orderId":"7","clientOid":""})");
    const Order placed = fut->place_order(stop_limit).value();
    EXPECT_EQ(path_of(http->last()), "/api/v2/mix/order/place-plan-order");
    EXPECT_EQ(*http->last().body,
              R"({"clientOid":"plan-1","marginCoin":"USDT","marginMode":"crossed","orderType":"limit","planType":"normal_plan","price":"30000","productType":"USDT-FUTURES","side":"buy","size":"1","symbol":"BTCUSDT","triggerPrice":"29000","triggerType":"mark_price"})");
    // A plan order keeps the caller's id whatever the reply says.
    EXPECT_EQ(placed.client_order_id, "plan-1");
    // The reply holds ids alone, so the order type in the result has to come from the request.
    EXPECT_EQ(placed.order_type, OrderType::StopLimit);

    // A protective stop of a long in hedge mode closes the long: "buy" + "close".
    OrderRequest protect = market(Side::Sell, "1");
    // Turning a market order into a stop takes both the type and a stop price. The market base
    // leaves the order without a limit price.
    protect.type = OrderType::StopMarket;
    protect.stop_price = dec("25000");
    protect.reduce_only = true;
    auto hedge = futures(PositionMode::Hedge);
    ok(R"({"orderId":"9","clientOid":""})");
    // The returned order keeps the caller's side, Sell, although the body says "buy". The
    // hedge-mode flip is confined to the wire and must not leak into results.
    EXPECT_EQ(hedge->place_order(protect).value().side, Side::Sell);
    EXPECT_EQ(last_body()["side"], "buy");
    EXPECT_EQ(last_body()["tradeSide"], "close");

    OrderRequest stop = market(Side::Sell, "2");
    stop.type = OrderType::StopMarket;
    stop.stop_price = dec("25000");
    auto spot = make();
    // This reply leaves "clientOid" out altogether, where the earlier ones send it empty; both are
    // accepted.
    ok(R"({"orderId":"8"})");
    ASSERT_TRUE(spot->place_order(stop).ok());
    EXPECT_EQ(path_of(http->last()), "/api/v2/spot/trade/place-plan-order");
    // The id was generated here, so it is stripped before the comparison. A market plan order
    // carries no price field.
    EXPECT_EQ(without_generated_id(*http->last().body),
              R"({"orderType":"market","side":"sell","size":"2","symbol":"BTCUSDT","triggerPrice":"25000","triggerType":"fill_price"})");
}

// The reply supplies the order id, and the other values of the result are taken from the request
// or are those of a fresh order, such as the status New.
TEST_F(BitgetTest, PlacedOrderComesFromTheRequestAndTheReply) {
    auto client = make();
    // Quantity and price have trailing zeros on purpose: the result is compared with decimals
    // built from the same texts.
    OrderRequest r = limit(Side::Buy, "0.010", "30000.50");
    r.client_order_id = "mine";
    ok(R"({"orderId":"1001","clientOid":"mine"})");
    EXPECT_EQ(client->place_order(r).value(), (Order{"1001", "mine", btc_usdt(), Side::Buy, OrderType::Limit,
                                                     OrderStatus::New, dec("0.010"), dec("0"), dec("30000.50"),
                                                     std::nullopt, std::nullopt}));
    // The venue keeps the client id as sent: a reply that leaves it out
    // still gives the order its id.
    ok(R"({"orderId":"1","clientOid":""})");
    EXPECT_EQ(client->place_order(r).value().client_order_id, "mine");
    // Three malformed payloads: a bare number, an order id given as a number, and null. An id of
    // the wrong type is an error, unlike an absent one, which falls back to the client id.
    for (const std::string data : {"5", R"({"orderId":1})", "null"}) {
        ok(data);
        EXPECT_EQ(client->place_order(r).error().kind(), Kind::Deserialization) << data;
    }
}

// Each request is expected to fail inside the client with an exact error, text included. The
// closing futures order shows that the refusal of a market buy is specific to spot.
TEST_F(BitgetTest, OrdersRefusedBeforeAnythingIsSent) {
    OrderRequest reduce_only = market(Side::Sell, "1");
    reduce_only.reduce_only = true;
    // Copied from reduce_only, so it breaks two rules at once. The expected error is the one about
    // quantity, which pins the order of the checks.
    OrderRequest reduce_zero = reduce_only;
    reduce_zero.quantity = dec("0");
    OrderRequest post_ioc = limit(Side::Buy, "1", "2");
    post_ioc.post_only = true;
    post_ioc.time_in_force = TimeInForce::Ioc;
    // Has a limit price but no stop price, so the missing trigger is the sole reason to refuse it.
    OrderRequest no_stop = limit(Side::Buy, "1", "2");
    no_stop.type = OrderType::StopLimit;
    // Builds the expected error through the same helper library, with the venue name filled in, so
    // the table below needs only the feature and the reason.
    const auto unsupported = [](const char* feature, const char* reason) {
        return kit::unsupported_feature("Bitget", feature, reason);
    };
    const std::pair<OrderRequest, ExchangeError> cases[] = {
        {reduce_only, unsupported("reduce_only on a spot order",
                                  "spot holds balances, not positions, and has none to reduce")},
        // The order's own values are checked before the venue's refusals.
        {reduce_zero, ExchangeError::invalid_order("quantity must be positive")},
        // The venue reads a spot market buy's size in the quote coin.
        {market(Side::Buy, "0.5"),
         unsupported("a spot market buy sized in the base coin",
                     "Bitget reads a spot market buy's size in the quote coin; place a limit buy with IOC instead")},
        {post_ioc, unsupported("post_only together with a non-GTC time-in-force",
                               "`post_only` is one of the values Bitget's `force` field takes")},
        {limit(Side::Buy, "0", "2"), ExchangeError::invalid_order("quantity must be positive")},
        {limit(Side::Buy, "1", "0"), ExchangeError::invalid_order("price must be positive")},
        {no_stop, ExchangeError::invalid_order("stop order requires a stop price")},
    };
    for (const auto& [request, error] : cases) {
        auto client = make();
        EXPECT_EQ(client->place_order(request).error(), error) << error.to_string();
    }
    // The script is shared by the clients made in the loop, so one check at the end proves that
    // none of them sent a request.
    EXPECT_TRUE(http->requests.empty());
    // A futures market buy is sized in contracts of the base coin and goes out.
    auto fut = futures();
    ok(R"({"orderId":"1"})");
    EXPECT_TRUE(fut->place_order(market(Side::Buy, "0.5")).ok());
}

// Follows one generated id through its life: it is sent with the closing order, returned as that
// order's id, then used to cancel and to query. Spot repeats the lookup with a caller's id, and
// the end checks that generated ids differ.
TEST_F(BitgetTest, EveryOrderCarriesAClientIdThatFindsItWithoutAnOrderId) {
    // A reduce-only order in one-way mode may be answered without "orderId":
    // the client id sent with every order then stands for the order.
    auto fut = futures();
    // The prefix is reported without the dash that the ids themselves have after it, as in
    // "olex-<n>".
    ASSERT_EQ(fut->client_id_form()->prefix, "olex");
    // close_position makes two requests, so two replies are queued in that order: first the open
    // position, a long of 0.7, then the answer to the order that closes it.
    ok("[" + std::string(R"({"symbol":"BTCUSDT","holdSide":"long","total":"0.7","openPriceAvg":"1","markPrice":"1","leverage":"10","unrealizedPL":"0"})") + "]");
    ok(R"({"clientOid":""})");
    const Order closed = fut->close_position(btc_usdt()).value();
    // The closing order is the later of the two requests, so its body is the last one.
    const std::string sent = last_body()["clientOid"];
    ASSERT_EQ(sent.rfind("olex-", 0), 0u);
    EXPECT_EQ(closed.client_order_id, sent);
    // With no "orderId" in the reply, the client id fills both fields. Callers can then hand
    // closed.id back to the client without knowing which kind of id it is.
    EXPECT_EQ(closed.id, sent);

    // That id is sent as "clientOid" by cancel and query; a venue id as "orderId".
    ok(R"({"orderId":"1201","clientOid":")" + sent + R"("})");
    ASSERT_TRUE(fut->cancel_order(btc_usdt(), closed.id).ok());
    EXPECT_EQ(*http->last().body, R"({"clientOid":")" + sent +
                                      R"(","marginCoin":"USDT","productType":"USDT-FUTURES","symbol":"BTCUSDT"})");
    ok(R"({"symbol":"BTCUSDT","orderId":"1201","clientOid":")" + sent +
       R"(","side":"sell","orderType":"market","state":"filled","size":"0.7","baseVolume":"0.7"})");
    // The query was made by client id, yet the result carries the venue's own id from the reply,
    // here "1201".
    EXPECT_EQ(fut->query_order(btc_usdt(), closed.id).value().id, "1201");
    EXPECT_EQ(query_of(http->last()), "symbol=BTCUSDT&productType=USDT-FUTURES&clientOid=" + sent);

    auto spot = make();
    // The spot query is answered with an array holding the order, where the futures one above is
    // answered with the bare object.
    ok(R"([{"symbol":"BTCUSDT","orderId":"7","clientOid":"mine-1","side":"buy","orderType":"limit","status":"live","size":"1"}])");
    // "mine-1" lacks the generated prefix and is still sent as "clientOid", so recognising client
    // ids cannot rest on "olex-" alone.
    ASSERT_TRUE(spot->query_order(btc_usdt(), "mine-1").ok());
    EXPECT_EQ(query_of(http->last()), "clientOid=mine-1");
    // An empty object is enough for a cancel to succeed; the reply need not repeat any id.
    ok("{}");
    ASSERT_TRUE(spot->cancel_order(btc_usdt(), "mine-1").ok());
    EXPECT_EQ(*http->last().body, R"({"clientOid":"mine-1","symbol":"BTCUSDT"})");

    // Every path without a caller's id makes one up, each new.
    ok(R"({"orderId":"2"})");
    ok(R"({"orderId":"3"})");
    const Order a = spot->place_order(limit(Side::Buy, "1", "2")).value();
    const Order b = spot->place_order(limit(Side::Buy, "1", "2")).value();
    // Guards the dereferences below: comparing two empty optionals through the star operator would
    // be undefined behaviour.
    ASSERT_TRUE(a.client_order_id && b.client_order_id);
    EXPECT_NE(*a.client_order_id, *b.client_order_id);
    // Placing an order makes one request, so b's body is the last and a's is the one before it, at
    // size minus 2.
    EXPECT_EQ(a.client_order_id, sent_body(http->requests.size() - 2)["clientOid"].get<std::string>());
}

// ---- batches ----

std::vector<std::string> sent_client_ids(const nlohmann::json& body) {
    std::vector<std::string> out;
    // Keeps the order of the legs as sent, which the tests rely on when they match ids to legs by
    // position.
    for (const auto& leg : body["orderList"]) out.push_back(leg["clientOid"]);
    return out;
}

// Results are matched to legs by client id and returned in leg order. The reply deliberately lists
// one success, one unknown id and two failures, and leaves the fourth leg out.
TEST_F(BitgetTest, BatchLegsGetAscendingIdsAndTheirOwnResults) {
    auto client = make();
    OrderRequest own = limit(Side::Sell, "2.50", "31000");
    own.client_order_id = "own";
    const std::vector<OrderRequest> legs{limit(Side::Buy, "1", "30000"), limit(Side::Buy, "1", "29000"), own,
                                         limit(Side::Buy, "1", "28000")};
    // The generated ids follow the client's counter, the one of single
    // orders: learn it from a first batch.
    ok(R"({"successList":[],"failureList":[]})");
    // Both lists in the reply are empty, yet the call as a whole succeeds: what becomes of a leg
    // is reported in that leg's own result.
    ASSERT_TRUE(client->place_batch({limit(Side::Buy, "1", "1")}).ok());
    const std::string first = sent_client_ids(last_body())[0];
    ASSERT_EQ(first.rfind("olex-", 0), 0u);
    // "olex-" is five characters long, so substr(5) leaves the number, and the assertion above
    // makes that cut valid. If the first id were "olex-1", n would be 2 and the next three ids
    // "olex-2", "olex-3" and "olex-4".
    const std::uint64_t n = std::stoull(first.substr(5)) + 1;
    const std::string a = "olex-" + std::to_string(n), b = "olex-" + std::to_string(n + 1),
                      c = "olex-" + std::to_string(n + 2);
    // "stranger" belongs to no leg and must not disturb the results. The entry for "own" has a
    // null order id and no error code, and its message must still get through.
    ok(R"({"successList":[{"orderId":"11","clientOid":")" + a + R"("},{"orderId":"99","clientOid":"stranger"}],
           "failureList":[{"orderId":"","clientOid":")" + b + R"(","errorMsg":"price too low","errorCode":"40808"},
                          {"orderId":null,"clientOid":"own","errorMsg":"x"}]})");
    const auto results = client->place_batch(legs).value();
    const nlohmann::json body = last_body();
    EXPECT_EQ(path_of(http->last()), "/api/v2/spot/trade/batch-orders");
    // The leg with its own id uses up no number: the fourth leg gets n + 2, not n + 3.
    EXPECT_EQ(sent_client_ids(body), (std::vector<std::string>{a, b, "own", c}));
    EXPECT_EQ(body["symbol"], "BTCUSDT");
    // The symbol stands once at the top of the body and is not repeated in the leg. The quantity
    // "2.50" is sent as "2.5".
    EXPECT_EQ(body["orderList"][2].dump(),
              R"({"clientOid":"own","force":"gtc","orderType":"limit","price":"31000","side":"sell","size":"2.5"})");
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].value(), (Order{"11", a, btc_usdt(), Side::Buy, OrderType::Limit, OrderStatus::New,
                                         dec("1"), dec("0"), dec("30000"), std::nullopt, std::nullopt}));
    EXPECT_EQ(results[1].error(), ExchangeError::order_rejected("batch", "price too low"));
    EXPECT_EQ(results[2].error(), ExchangeError::order_rejected("batch", "x"));
    // Neither list names the fourth leg, so it gets a fallback message. A leg the reply is silent
    // about counts as rejected, not as placed.
    EXPECT_EQ(results[3].error(), ExchangeError::order_rejected("batch", "order rejected in batch"));
}

TEST_F(BitgetTest, FuturesBatchBody) {
    // Isolated margin is set here because the other futures bodies in these tests use the default,
    // cross margin, sent as "crossed".
    auto fut = make({.kind = MarketKind::UsdMFutures, .position_mode = PositionMode::OneWay,
                     .margin_mode = MarginMode::Isolated});
    OrderRequest reduce = market(Side::Sell, "1");
    reduce.reduce_only = true;
    reduce.client_order_id = "r";
    // The reply has no "failureList" at all, which is read the same way as an empty one.
    ok(R"({"successList":[{"orderId":"1","clientOid":"r"}]})");
    ASSERT_EQ(fut->place_batch({reduce}).value()[0].value().client_order_id, "r");
    EXPECT_EQ(path_of(http->last()), "/api/v2/mix/order/batch-place-order");
    // Margin coin, margin mode, product type and symbol are stated once for the batch, while side,
    // size and "reduceOnly" belong to the leg.
    EXPECT_EQ(*http->last().body,
              R"({"marginCoin":"USDT","marginMode":"isolated","orderList":[{"clientOid":"r","force":"gtc","orderType":"market","reduceOnly":"YES","side":"sell","size":"1"}],"productType":"USDT-FUTURES","symbol":"BTCUSDT"})");
    // In hedge mode a leg that reduces a long names the long: "buy" + "close".
    auto hedge = futures(PositionMode::Hedge);
    OrderRequest open_short = limit(Side::Sell, "1", "30000");
    open_short.client_order_id = "o";
    // With neither list in the reply the batch call still succeeds. The legs' own results are not
    // looked at, since this part is about the body that was sent.
    ok("{}");
    ASSERT_TRUE(hedge->place_batch({reduce, open_short}).ok());
    EXPECT_EQ(last_body()["orderList"][0].dump(),
              R"({"clientOid":"r","force":"gtc","orderType":"market","side":"buy","size":"1","tradeSide":"close"})");
    EXPECT_EQ(last_body()["orderList"][1]["side"], "sell");
    EXPECT_EQ(last_body()["orderList"][1]["tradeSide"], "open");
}

// One unacceptable leg fails the whole call before sending, even when the other legs are fine.
// This differs from a leg the venue rejects, which fails alone.
TEST_F(BitgetTest, BatchesRefusedBeforeAnythingIsSent) {
    OrderRequest stop = market(Side::Sell, "1");
    stop.type = OrderType::StopMarket;
    stop.stop_price = dec("1");
    OrderRequest reduce = limit(Side::Sell, "1", "2");
    reduce.reduce_only = true;
    OrderRequest post_fok = limit(Side::Buy, "1", "2");
    post_fok.post_only = true;
    post_fok.time_in_force = TimeInForce::Fok;
    // The good limit order comes first in most cases, so the client has to look past the first leg
    // to find the reason for refusing.
    const std::pair<std::vector<OrderRequest>, Kind> cases[] = {
        {{post_fok, limit(Side::Buy, "1", "2"), stop}, Kind::Venue},
        {{limit(Side::Buy, "1", "2"), reduce}, Kind::Venue},
        {{limit(Side::Buy, "1", "2"), post_fok}, Kind::Venue},
        {{limit(Side::Buy, "1", "2"), market(Side::Buy, "1")}, Kind::Venue},
        // One request names one market: a second market would be placed on the first's.
        {{limit(Side::Buy, "1", "2"), limit(Side::Buy, "1", "2", Symbol("ETH", "USDT"))}, Kind::InvalidOrder},
    };
    auto client = make();
    for (const auto& [legs, kind] : cases) {
        const auto result = client->place_batch(legs);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), kind) << result.error().to_string();
    }
    // The first case holds a post-only leg and, further on, a stop leg. The error reported is that
    // of the post-only leg, which comes first.
    EXPECT_EQ(client->place_batch(cases[0].first).error(),
              kit::unsupported_feature("Bitget", "post_only together with a non-GTC time-in-force",
                                       "`post_only` is one of the values Bitget's `force` field takes"));
    // The message names both markets in leg order, so the caller can see which leg does not
    // belong.
    EXPECT_EQ(client->place_batch(cases[4].first).error(),
              ExchangeError::invalid_order(std::string("a Bitget batch carries one market; its legs name BTC/USDT and ETH/USDT")));
    // An empty batch succeeds with an empty result even on a client without credentials, so it is
    // settled before credentials are needed.
    auto without = make({.credentials = false});
    EXPECT_TRUE(without->place_batch({}).value().empty());
    EXPECT_TRUE(http->requests.empty());
}

TEST_F(BitgetTest, BatchCancelReportsEveryOrderNotCancelled) {
    auto client = make();
    // The second success has an empty client id and is recognised by its order id alone.
    ok(R"({"successList":[{"orderId":"1","clientOid":"a"},{"orderId":"3","clientOid":""}],"failureList":[]})");
    ASSERT_TRUE(client->cancel_batch(btc_usdt(), {"1", "3"}).ok());
    EXPECT_EQ(*http->last().body, R"({"orderList":[{"orderId":"1"},{"orderId":"3"}],"symbol":"BTCUSDT"})");
    EXPECT_EQ(path_of(http->last()), "/api/v2/spot/trade/batch-cancel-order");

    // An order the plain book does not know is looked for among the plan
    // orders; known to neither, the plain book's words say why.
    ok(R"({"successList":[{"orderId":"1","clientOid":"a"}],
           "failureList":[{"orderId":"2","clientOid":"","errorMsg":"order does not exist","errorCode":"43001"}]})");
    // Queued as the second reply: the first answers the batch cancel, this one the follow-up
    // cancel of order "2" among the plan orders.
    http->reply(400, R"({"code":"43025","msg":"Plan order does not exist"})");
    // Three ids went in and one came back as cancelled. Order "2" keeps the venue's code and words
    // from the batch reply, and order "3", found in neither list, gets the client's own code
    // "missing", so silence is not mistaken for success.
    EXPECT_EQ(client->cancel_batch(btc_usdt(), {"1", "2", "3"}).error(),
              ExchangeError::order_rejected("batch", R"(2 of 3 orders not cancelled ("2", "3"): )"
                                                     R"(order "2" (code "43001"): "order does not exist"; )"
                                                     R"(order "3" (code "missing"): "the reply says nothing of )"
                                                     R"(this order; it may still be working")"));
    EXPECT_EQ(path_of(http->last()), "/api/v2/spot/trade/cancel-plan-order");
    EXPECT_EQ(*http->last().body, R"({"orderId":"2"})");

    auto fut = futures();
    // No ids, nothing sent: the venue reads a list left empty as every order of the pair.
    const std::size_t sent = http->requests.size();
    ASSERT_TRUE(fut->cancel_batch(btc_usdt(), {}).ok());
    EXPECT_EQ(http->requests.size(), sent);
    ok(R"({"successList":[{"orderId":"1","clientOid":""}],"failureList":[]})");
    ASSERT_TRUE(fut->cancel_batch(btc_usdt(), {"1"}).ok());
    EXPECT_EQ(path_of(http->last()), "/api/v2/mix/order/batch-cancel-orders");
    // Futures put the ids in "orderIdList", while the spot body above calls the same list
    // "orderList".
    EXPECT_EQ(*http->last().body,
              R"({"marginCoin":"USDT","orderIdList":[{"orderId":"1"}],"productType":"USDT-FUTURES","symbol":"BTCUSDT"})");
    // A payload that is not an object is an error, not a batch in which nothing failed.
    ok("5");
    EXPECT_EQ(fut->cancel_batch(btc_usdt(), {"1"}).error().kind(), Kind::Deserialization);

    // A success without an order id is known by its client id, and is
    // cancelled by it.
    OrderRequest named = limit(Side::Buy, "1", "2");
    named.client_order_id = "olex-5";
    ok(R"({"successList":[{"clientOid":"olex-5"}],"failureList":[]})");
    // The id field falls back to the client id, so the result can be passed straight to
    // cancel_batch below.
    EXPECT_EQ(client->place_batch({named}).value()[0].value().id, "olex-5");
    // The reply names a venue id the caller has not seen, "77", so the success must be matched
    // through "clientOid".
    ok(R"({"successList":[{"orderId":"77","clientOid":"olex-5"}],"failureList":[]})");
    ASSERT_TRUE(client->cancel_batch(btc_usdt(), {"olex-5"}).ok());
    EXPECT_EQ(*http->last().body, R"({"orderList":[{"clientOid":"olex-5"}],"symbol":"BTCUSDT"})");
}

}  // namespace
}  // namespace olvane::testing::bitget_test
