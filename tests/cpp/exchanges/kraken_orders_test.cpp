// Kraken order entry, advanced orders and derivatives over REST: the forms
// sent, the refusals before anything is sent, and the readers of the venue's
// order, balance and position replies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exchanges/kraken/venue.hpp"
#include "exchanges/kraken_fixture.hpp"

namespace olvane::testing {
namespace {

using Kind = ExchangeError::Kind;

const Symbol kBtcUsd("BTC", "USD");

class KrakenOrdersTest : public KrakenTest {
protected:
    // The body of the last futures request.
    std::string body() const { return http->last().body.value_or(""); }
};

OrderRequest stop_order(OrderType type, std::string_view stop, std::optional<std::string_view> price,
                        Symbol m = kBtcUsd) {
    OrderRequest r = market(Side::Sell, "1", std::move(m));
    r.type = type;
    r.stop_price = dec(stop);
    if (price) r.price = dec(*price);
    return r;
}

TEST_F(KrakenOrdersTest, SpotOrderFormsInTheirOrder) {
    auto client = make();
    OrderRequest ioc = limit(Side::Buy, "1.50", "300.50", kBtcUsd);
    ioc.post_only = true;
    ioc.time_in_force = TimeInForce::Ioc;
    ioc.client_order_id = "my id&1";
    OrderRequest gtc = limit(Side::Buy, "2", "300", kBtcUsd);
    const std::pair<OrderRequest, std::string> cases[] = {
        {ioc, "pair=XBTUSD&type=buy&ordertype=limit&volume=1.5&price=300.50&oflags=post&timeinforce=IOC&"
              "cl_ord_id=my%20id%261"},
        {gtc, "pair=XBTUSD&type=buy&ordertype=limit&volume=2&price=300"},
        {stop_order(OrderType::StopLimit, "250", "249"),
         "pair=XBTUSD&type=sell&ordertype=stop-loss-limit&volume=1&price=250&price2=249"},
        {stop_order(OrderType::StopMarket, "240", std::nullopt),
         "pair=XBTUSD&type=sell&ordertype=stop-loss&volume=1&price=240"},
        {market(Side::Sell, "0.25", Symbol("ETH", "BTC")), "pair=ETHBTC&type=sell&ordertype=market&volume=0.25"},
    };
    for (const auto& [request, expected] : cases) {
        spot_ok(R"({"descr":{"order":"buy 1.5 XBTUSD @ limit 300.50"},"txid":["OU22CG-KLAF2-FWUDD7","X"]})");
        const Result<Order> placed = client->place_order(request);
        ASSERT_TRUE(placed) << placed.error().to_string();
        EXPECT_EQ(http->last().url, "https://api.kraken.com/0/private/AddOrder");
        EXPECT_EQ(form(), expected);
        EXPECT_EQ(placed->id, "OU22CG-KLAF2-FWUDD7");
        EXPECT_EQ(placed->status, OrderStatus::New);
        EXPECT_TRUE(placed->filled_quantity.is_zero());
        EXPECT_EQ(placed->price, request.price);
        EXPECT_EQ(placed->client_order_id, request.client_order_id);
    }
    spot_ok(R"({"txid":[]})");
    EXPECT_EQ(client->place_order(gtc).error(), ExchangeError::deserialization("missing txid"));
}

TEST_F(KrakenOrdersTest, FuturesOrderFormsInTheirOrder) {
    auto client = futures();
    OrderRequest stop_limit = stop_order(OrderType::StopLimit, "600.0", "601.00", btc_usdt());
    stop_limit.side = Side::Buy;
    OrderRequest ioc = limit(Side::Sell, "2", "30000", btc_usdt());
    ioc.time_in_force = TimeInForce::Ioc;
    ioc.reduce_only = true;
    ioc.client_order_id = "c1";
    OrderRequest post = limit(Side::Sell, "2", "30000", btc_usdt());
    post.post_only = true;
    const std::pair<OrderRequest, std::string> cases[] = {
        {stop_limit,
         "orderType=stp&symbol=PF_XBTUSD&side=buy&size=1&reduceOnly=false&stopPrice=600&triggerSignal=mark&"
         "limitPrice=601"},
        {stop_order(OrderType::StopMarket, "590", std::nullopt, btc_usdt()),
         "orderType=stp&symbol=PF_XBTUSD&side=sell&size=1&reduceOnly=false&stopPrice=590&triggerSignal=mark"},
        {market(Side::Buy, "1", btc_usdt()), "orderType=mkt&symbol=PF_XBTUSD&side=buy&size=1&reduceOnly=false"},
        {ioc, "orderType=ioc&symbol=PF_XBTUSD&side=sell&size=2&reduceOnly=true&limitPrice=30000&cliOrdId=c1"},
        {post, "orderType=post&symbol=PF_XBTUSD&side=sell&size=2&reduceOnly=false&limitPrice=30000"},
    };
    for (const auto& [request, expected] : cases) {
        http->ok(R"({"result":"success","sendStatus":{"order_id":"179f9af8-e45e","status":"placed",)"
                 R"("receivedTime":"2019-09-05T16:33:50.734Z","orderEvents":[]}})");
        const Result<Order> placed = client->place_order(request);
        ASSERT_TRUE(placed) << placed.error().to_string();
        EXPECT_EQ(http->last().url, "https://futures.kraken.com/derivatives/api/v3/sendorder");
        EXPECT_EQ(body(), expected);
        EXPECT_EQ(placed->id, "179f9af8-e45e");
    }
}

// The venue answers "success" also for an order it did not place; the
// sendStatus's status says so.
TEST_F(KrakenOrdersTest, FuturesPlacementThatWasNotPlacedIsAnError) {
    auto client = futures();
    const OrderRequest order = limit(Side::Buy, "1", "30000", btc_usdt());
    const std::pair<std::string, std::optional<ExchangeError>> cases[] = {
        {R"({"result":"success","sendStatus":{"status":"insufficientAvailableFunds","receivedTime":"x"}})",
         ExchangeError::insufficient_balance()},
        {R"({"result":"success","sendStatus":{"order_id":"a-1","status":"postWouldExecute","orderEvents":[]}})",
         ExchangeError::order_rejected("kraken-futures", "postWouldExecute")},
        {R"({"result":"success","sendStatus":{"order_id":"a-1","status":"iocWouldNotExecute"}})",
         ExchangeError::order_rejected("kraken-futures", "iocWouldNotExecute")},
        {R"({"result":"success"})", ExchangeError::deserialization("missing sendStatus")},
        {R"({"result":"success","sendStatus":{"status":"placed"}})", ExchangeError::deserialization("missing order_id")},
        {R"({"result":"success","sendStatus":{"order_id":"a-1"}})", std::nullopt},
    };
    for (const auto& [reply, error] : cases) {
        SCOPED_TRACE(reply);
        http->ok(reply);
        const Result<Order> placed = client->place_order(order);
        if (!error) {
            EXPECT_TRUE(placed);
        } else {
            ASSERT_FALSE(placed);
            EXPECT_EQ(placed.error(), *error) << placed.error().to_string();
        }
    }
}

TEST_F(KrakenOrdersTest, RefusalsAndChecksComeBeforeAnythingIsSent) {
    const std::string blanks(18, ' ');
    const auto feature = [&](const char* f, const char* reason) {
        return ExchangeError::unsupported(std::string("Kraken: ") + f + " cannot be expressed on this order path (" +
                                          reason + ");" + blanks +
                                          "sending the order without it would place a different order than requested");
    };
    OrderRequest reduce = market(Side::Buy, "1", kBtcUsd);
    reduce.reduce_only = true;
    OrderRequest reduce_zero = reduce;
    reduce_zero.quantity = dec("0");
    OrderRequest stp = limit(Side::Buy, "1", "1", kBtcUsd);
    stp.stp = SelfTradePrevention::ExpireBoth;
    OrderRequest fok = limit(Side::Buy, "1", "1", kBtcUsd);
    fok.time_in_force = TimeInForce::Fok;
    OrderRequest post_ioc = fok;
    post_ioc.time_in_force = TimeInForce::Ioc;
    post_ioc.post_only = true;
    OrderRequest no_price = limit(Side::Buy, "1", "1", kBtcUsd);
    no_price.price.reset();
    OrderRequest stop_without = stop_order(OrderType::StopMarket, "1", std::nullopt);
    stop_without.stop_price.reset();
    struct Case {
        MarketKind kind;
        PositionMode mode;
        OrderRequest request;
        ExchangeError error;
    };
    const Case cases[] = {
        {MarketKind::Spot, PositionMode::OneWay, reduce,
         feature("reduce_only on a spot order", "spot holds balances, not positions, and has none to reduce")},
        // The order's own values are checked before the venue's refusals.
        {MarketKind::Spot, PositionMode::OneWay, reduce_zero,
         ExchangeError::invalid_order("quantity must be positive")},
        {MarketKind::UsdMFutures, PositionMode::Hedge, market(Side::Buy, "1", kBtcUsd),
         ExchangeError::unsupported(std::string("Kraken Futures is one-way only; PositionMode::Hedge cannot be") +
                                    std::string(27, ' ') + "expressed on its orders")},
        {MarketKind::Spot, PositionMode::OneWay, market(Side::Buy, "-1", kBtcUsd),
         ExchangeError::invalid_order("quantity must be positive")},
        {MarketKind::Spot, PositionMode::OneWay, no_price, ExchangeError::invalid_order("limit order requires a price")},
        {MarketKind::Spot, PositionMode::OneWay, limit(Side::Buy, "1", "0", kBtcUsd),
         ExchangeError::invalid_order("price must be positive")},
        {MarketKind::Spot, PositionMode::OneWay, stop_without,
         ExchangeError::invalid_order("stop order requires a stop price")},
        {MarketKind::Spot, PositionMode::OneWay, stp,
         feature("a self-trade-prevention policy", "Kraken's order APIs carry no STP field")},
        {MarketKind::Spot, PositionMode::OneWay, fok, feature("a FOK time-in-force", "Kraken's timeinforce is GTC, IOC or GTD")},
        {MarketKind::UsdMFutures, PositionMode::OneWay, fok,
         feature("a FOK time-in-force", "Kraken Futures orderType is mkt, lmt, post or ioc")},
        {MarketKind::UsdMFutures, PositionMode::OneWay, post_ioc,
         feature("post_only together with an IOC time-in-force",
                 "both are Kraken Futures order types and only one is sent")},
    };
    for (const Case& c : cases) {
        auto client = make({.kind = c.kind, .position_mode = c.mode});
        const Result<Order> placed = client->place_order(c.request);
        ASSERT_FALSE(placed);
        EXPECT_EQ(placed.error(), c.error) << placed.error().to_string();
    }
    EXPECT_TRUE(http->requests.empty());
}

TEST_F(KrakenOrdersTest, CancelsAndTheFuturesCancelStatus) {
    auto client = make();
    spot_ok(R"({"count":1})");
    ASSERT_TRUE(client->cancel_order(kBtcUsd, "OU22CG-KLAF2"));
    EXPECT_EQ(http->last().url, "https://api.kraken.com/0/private/CancelOrder");
    EXPECT_EQ(form(), "txid=OU22CG-KLAF2");
    http->ok(R"({"error":["EOrder:Unknown order"]})");
    EXPECT_EQ(client->cancel_order(kBtcUsd, "x").error(), ExchangeError::not_found("EOrder:Unknown order"));

    auto fut = futures();
    const std::pair<std::string, std::optional<ExchangeError>> cases[] = {
        {R"({"result":"success","cancelStatus":{"status":"cancelled","order_id":"o-1","orderEvents":[]}})",
         std::nullopt},
        // An id the venue does not know, or an order already filled, is no cancel.
        {R"({"result":"success","cancelStatus":{"status":"notFound","receivedTime":"x"}})",
         ExchangeError::not_found("order \"o-1\"")},
        {R"({"result":"success","cancelStatus":{"status":"filled","order_id":"o-1"}})",
         ExchangeError::order_rejected("kraken-futures", "filled")},
        {R"({"result":"success"})", std::nullopt},
    };
    for (const auto& [reply, error] : cases) {
        http->ok(reply);
        const Status s = fut->cancel_order(btc_usdt(), "o-1");
        EXPECT_EQ(http->last().url, "https://futures.kraken.com/derivatives/api/v3/cancelorder");
        EXPECT_EQ(body(), "order_id=o-1");
        EXPECT_EQ(s ? std::nullopt : std::optional<ExchangeError>(s.error()), error) << reply;
    }
}

TEST_F(KrakenOrdersTest, SpotQueryReadsTheOrderOfTheRequestedId) {
    auto client = make();
    const std::string open = R"({"OBCMZD-JIEE7":{"status":"open","descr":{"pair":"XBTUSD","type":"buy",)"
                             R"("ordertype":"limit","price":"30010.0","price2":"0"},"vol":"2","vol_exec":"0.5",)"
                             R"("cost":"11253.7","price":"30005.5","cl_ord_id":"mine"}})";
    spot_ok(open);
    const Result<Order> o = client->query_order(kBtcUsd, "OBCMZD-JIEE7");
    ASSERT_TRUE(o) << o.error().to_string();
    EXPECT_EQ(http->last().url, "https://api.kraken.com/0/private/QueryOrders");
    EXPECT_EQ(form(), "txid=OBCMZD-JIEE7");
    EXPECT_EQ(o->id, "OBCMZD-JIEE7");
    EXPECT_EQ(o->client_order_id, "mine");
    EXPECT_EQ(o->status, OrderStatus::New);  // partly executed, still open
    EXPECT_EQ(o->quantity.to_string(), "2");
    EXPECT_EQ(o->filled_quantity.to_string(), "0.5");
    EXPECT_EQ(o->price->to_string(), "30010.0");
    EXPECT_EQ(o->average_price->to_string(), "30005.5");

    spot_ok(open);
    EXPECT_EQ(client->query_order(kBtcUsd, "OTHER").error(), ExchangeError::not_found("order \"OTHER\""));

    // The stop orders this client places read back; the venue's other types do not.
    const std::tuple<std::string, std::string, std::optional<OrderType>, std::optional<std::string>> types[] = {
        {"stop-loss", "closed", OrderType::StopMarket, std::nullopt},
        {"stop-loss-limit", "canceled", OrderType::StopLimit, "249"},
        {"take-profit", "open", std::nullopt, std::nullopt},
    };
    for (const auto& [type, status, parsed, price] : types) {
        spot_ok(R"({"O1":{"status":")" + status + R"(","descr":{"type":"sell","ordertype":")" + type +
                R"(","price":"250","price2":"249"},"vol":"1","vol_exec":"0","price":"0"}})");
        const Result<Order> read = client->query_order(kBtcUsd, "O1");
        if (!parsed) {
            EXPECT_EQ(read.error(), ExchangeError::deserialization("unknown order type \"take-profit\""));
            continue;
        }
        ASSERT_TRUE(read) << read.error().to_string();
        EXPECT_EQ(read->order_type, *parsed);
        EXPECT_EQ(read->price ? std::optional<std::string>(read->price->to_string()) : std::nullopt, price);
        EXPECT_FALSE(read->average_price.has_value());
    }
    const std::pair<std::string, std::string> broken[] = {
        {R"({"O1":{"status":"open","descr":{"type":"hold","ordertype":"limit"},"vol":"1"}})", "unknown side \"hold\""},
        {R"({"O1":{"status":"done","descr":{"type":"buy","ordertype":"limit"},"vol":"1"}})", "unknown status \"done\""},
        {R"({"O1":{"status":"open","descr":{"type":"buy","ordertype":"limit"}}})", "missing field vol"},
        {R"({"O1":{"status":"open","descr":{"type":"buy","ordertype":"limit","price":[]},"vol":"1"}})",
         "not a number: []"},
    };
    for (const auto& [result, text] : broken) {
        spot_ok(result);
        EXPECT_EQ(client->query_order(kBtcUsd, "O1").error(), ExchangeError::deserialization(text)) << result;
    }
}

TEST_F(KrakenOrdersTest, FuturesQueryAndItsStatusWords) {
    auto client = futures();
    const std::pair<const char*, OrderStatus> statuses[] = {
        {"FULLY_EXECUTED", OrderStatus::Filled}, {"partiallyFilled", OrderStatus::PartiallyFilled},
        {"untouched", OrderStatus::New},          {"ENTERED_BOOK", OrderStatus::New},
        {"order expired", OrderStatus::Canceled}, {"CANCELLED", OrderStatus::Canceled},
        {"REJECTED", OrderStatus::Rejected},
    };
    for (const auto& [word, status] : statuses) {
        http->ok(std::string(R"({"result":"success","orders":[{"order":{"type":"ORDER","orderId":"abc",)") +
                 R"("cliOrdId":"c","symbol":"PF_XBTUSD","side":"sell","quantity":2,"filled":0.5,"limitPrice":30000,)" +
                 R"("orderType":"lmt"},"status":")" + word + R"("}]})");
        const Result<Order> o = client->query_order(btc_usdt(), "abc");
        ASSERT_TRUE(o) << o.error().to_string();
        EXPECT_EQ(o->status, status) << word;
        EXPECT_EQ(http->last().url, "https://futures.kraken.com/derivatives/api/v3/orders/status");
        EXPECT_EQ(decode_params(body())["orderIds"], R"(["abc"])");
        EXPECT_EQ(o->symbol, btc_usdt());
        EXPECT_EQ(o->side, Side::Sell);
        EXPECT_EQ(o->order_type, OrderType::Limit);
        EXPECT_EQ(o->quantity.to_string(), "2");
        EXPECT_EQ(o->filled_quantity.to_string(), "0.5");
        EXPECT_EQ(o->client_order_id, "c");
    }
    http->ok(R"({"result":"success","orders":[]})");
    EXPECT_EQ(client->query_order(btc_usdt(), "abc").error(), ExchangeError::not_found("order \"abc\""));
}

TEST_F(KrakenOrdersTest, OpenOrdersFilterByMarket) {
    auto client = make();
    const std::string open = R"({"open":{"O2":{"status":"open","descr":{"pair":"ETHXBT","type":"sell",)"
                             R"("ordertype":"market"},"vol":"3"},"O1":{"status":"pending","descr":{"pair":"XBTUSDT",)"
                             R"("type":"buy","ordertype":"limit","price":"1"},"vol":"1"},"O3":{"status":"open"}}})";
    spot_ok(open);
    const auto mine = client->open_orders(btc_usdt());
    ASSERT_TRUE(mine) << mine.error().to_string();
    ASSERT_EQ(mine->size(), 1u);
    EXPECT_EQ(mine->at(0).id, "O1");
    spot_ok(open);
    const auto all = client->open_orders(std::nullopt);
    ASSERT_FALSE(all);  // O3 carries no side: the whole list fails
    EXPECT_EQ(all.error(), ExchangeError::deserialization("unknown side \"\""));
    spot_ok(R"({"open":{"O2":{"status":"open","descr":{"pair":"ETHXBT","type":"sell","ordertype":"market"},"vol":"3"}}})");
    const auto listed = client->open_orders(std::nullopt);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->at(0).symbol, Symbol("ETH", "XBT"));
    spot_ok(R"({"closed":{}})");
    EXPECT_EQ(client->open_orders(std::nullopt).error(), ExchangeError::deserialization("missing open orders"));

    auto fut = futures();
    const std::string fopen = R"({"result":"success","openOrders":[{"order_id":"f1","symbol":"pf_xbtusd","side":"buy",)"
                              R"("orderType":"lmt","limitPrice":10640,"unfilledSize":2,"filledSize":1,)"
                              R"("status":"partiallyFilled"},{"order_id":"f2","symbol":"PF_ETHUSD","side":"sell",)"
                              R"("orderType":"stp","unfilledSize":1,"status":"untouched"}]})";
    http->ok(fopen);
    const auto btc = fut->open_orders(btc_usdt());
    ASSERT_TRUE(btc) << btc.error().to_string();
    EXPECT_EQ(http->last().method, HttpMethod::Get);
    ASSERT_EQ(btc->size(), 1u);
    EXPECT_EQ(btc->at(0).quantity.to_string(), "3");
    EXPECT_EQ(btc->at(0).filled_quantity.to_string(), "1");
    EXPECT_EQ(btc->at(0).status, OrderStatus::PartiallyFilled);
    http->ok(fopen);
    const auto every = fut->open_orders(std::nullopt);
    ASSERT_TRUE(every);
    ASSERT_EQ(every->size(), 2u);
    EXPECT_EQ(every->at(1).symbol, Symbol("ETH", "USD"));
    EXPECT_EQ(every->at(1).order_type, OrderType::Market);
    http->ok(R"({"result":"success"})");
    EXPECT_EQ(fut->open_orders(std::nullopt).error(), ExchangeError::deserialization("missing openOrders"));
}

TEST_F(KrakenOrdersTest, BalancesAreSortedByAsset) {
    auto client = make();
    spot_ok(R"({"ZUSD":{"balance":"25435.21","hold_trade":"8249.76"},"XXBT":{"balance":1.0,"hold_trade":0.25},)"
            R"("USDT":{"balance":"1","hold_trade":"2"},"XETH":{"credit":"1"}})");
    const auto spot = client->balances();
    ASSERT_TRUE(spot) << spot.error().to_string();
    EXPECT_EQ(http->last().url, "https://api.kraken.com/0/private/BalanceEx");
    // Free is worked out from the two figures and never goes below zero.
    const std::vector<Balance> expected{{"USDT", dec("0"), dec("2")},
                                        {"XETH", dec("0"), dec("0")},
                                        {"XXBT", dec("0.75"), dec("0.25")},
                                        {"ZUSD", dec("17185.45"), dec("8249.76")}};
    EXPECT_EQ(*spot, expected);

    auto fut = futures();
    http->ok(R"({"result":"success","accounts":{"cash":{"balances":{"xbt":1}},"flex":{"currencies":{)"
             R"("USD":{"quantity":10,"available":12},"XBT":{"quantity":10,"available":4},"ETH":{"quantity":10}}}}})");
    const auto flex = fut->balances();
    ASSERT_TRUE(flex) << flex.error().to_string();
    const std::vector<Balance> fexpected{
        {"ETH", dec("10"), dec("0")}, {"USD", dec("12"), dec("0")}, {"XBT", dec("4"), dec("6")}};
    EXPECT_EQ(*flex, fexpected);
    http->ok(R"({"result":"success","accounts":{}})");
    EXPECT_EQ(fut->balances().error(), ExchangeError::deserialization("missing flex currencies"));
    spot_ok("[]");
    EXPECT_EQ(client->balances().error(), ExchangeError::deserialization("missing balances"));
}

TEST_F(KrakenOrdersTest, BatchFormAndLegResults) {
    auto client = make();
    OrderRequest leg0 = limit(Side::Buy, "1.200", "40000", kBtcUsd);
    OrderRequest leg1 = limit(Side::Sell, "0.5", "41000.50", kBtcUsd);
    leg1.post_only = true;
    leg1.time_in_force = TimeInForce::Ioc;
    leg1.client_order_id = "b1";
    spot_ok(R"({"orders":[{"txid":"65LRD3-AHGRA","descr":{"order":"x"}},{"error":"EOrder:Insufficient funds"}]})");
    const auto legs = client->place_batch({leg0, leg1});
    ASSERT_TRUE(legs) << legs.error().to_string();
    EXPECT_EQ(http->last().url, "https://api.kraken.com/0/private/AddOrderBatch");
    EXPECT_EQ(form(),
              "pair=XBTUSD&orders[0][ordertype]=limit&orders[0][type]=buy&orders[0][volume]=1.2&"
              "orders[0][price]=40000&orders[1][ordertype]=limit&orders[1][type]=sell&orders[1][volume]=0.5&"
              "orders[1][price]=41000.5&orders[1][oflags]=post&orders[1][timeinforce]=IOC&orders[1][cl_ord_id]=b1");
    ASSERT_EQ(legs->size(), 2u);
    ASSERT_TRUE(legs->at(0));
    EXPECT_EQ(legs->at(0)->id, "65LRD3-AHGRA");
    EXPECT_EQ(legs->at(0)->status, OrderStatus::New);
    EXPECT_EQ(legs->at(1).error(), ExchangeError::insufficient_balance());

    // Fewer reply entries than legs: the unanswered leg is an error of its
    // own, not dropped; a txid list counts.
    spot_ok(R"({"orders":[{"txid":["T1"]}]})");
    const auto short_reply = client->place_batch({leg0, leg1});
    ASSERT_TRUE(short_reply);
    ASSERT_EQ(short_reply->size(), 2u);
    EXPECT_EQ(short_reply->at(0)->id, "T1");
    EXPECT_NE(short_reply->at(1).error().message().find("look it up before placing it again"), std::string::npos);
    spot_ok(R"({"orders":[{"descr":{}}]})");
    EXPECT_EQ(client->place_batch({leg0})->at(0).error(),
              ExchangeError::deserialization("missing txid in AddOrderBatch entry"));
    spot_ok(R"({})");
    EXPECT_EQ(client->place_batch({leg0}).error(), ExchangeError::deserialization("missing orders in AddOrderBatch"));
}

TEST_F(KrakenOrdersTest, BatchRefusalsSendNothing) {
    auto client = make();
    const OrderRequest ok = limit(Side::Buy, "1", "40000", kBtcUsd);
    OrderRequest fok = ok;
    fok.time_in_force = TimeInForce::Fok;
    OrderRequest reduce = ok;
    reduce.reduce_only = true;
    std::vector<OrderRequest> ten(9, ok);
    ten.push_back(stop_order(OrderType::StopLimit, "1", "1"));
    ten.front().quantity = dec("0");  // the trigger refusal comes first

    const auto empty = client->place_batch({});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_TRUE(client->place_batch(ten).error().is_unsupported());
    EXPECT_NE(client->place_batch(ten).error().message().find("trigger (stop) orders"), std::string::npos);
    EXPECT_TRUE(client->place_batch({ok, ok, fok}).error().is_unsupported());
    EXPECT_TRUE(client->place_batch({ok, reduce}).error().is_unsupported());
    // A leg that fails the order checks is its own error leg; with no other, nothing is sent.
    const auto invalid = client->place_batch({market(Side::Buy, "0", kBtcUsd)});
    ASSERT_TRUE(invalid);
    ASSERT_EQ(invalid->size(), 1u);
    EXPECT_EQ(invalid->at(0).error(), ExchangeError::invalid_order("quantity must be positive"));
    // Legs of two markets would all be placed on the first leg's pair.
    EXPECT_EQ(client->place_batch({ok, limit(Side::Buy, "1", "2000", Symbol("ETH", "USD"))}).error(),
              ExchangeError::invalid_order(
                  "every order of a Kraken batch must be for one market; BTC/USD and ETH/USD were given"));
    // Kraken Futures has no such request: the spot one would reach its host signed the spot way.
    auto fut = futures();
    const auto refused = fut->place_batch({ok, ok});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), ExchangeError::unsupported(std::string(kraken::kFuturesBatchRefusal)));
    EXPECT_TRUE(fut->place_batch({}).error().is_unsupported());
    EXPECT_TRUE(http->requests.empty());
}

TEST_F(KrakenOrdersTest, CancelBatchAndAmend) {
    auto client = make();
    EXPECT_TRUE(client->cancel_batch(kBtcUsd, {}));
    spot_ok(R"({"count":2})");
    ASSERT_TRUE(client->cancel_batch(kBtcUsd, {"A", "B&C"}));
    EXPECT_EQ(http->last().url, "https://api.kraken.com/0/private/CancelOrderBatch");
    EXPECT_EQ(form(), "orders[]=A&orders[]=B%26C");

    auto fut = futures();
    http->ok(R"({"result":"success","cancelStatus":{"status":"cancelled"}})")
        .ok(R"({"result":"error","error":"requiredArgumentMissing"})");
    EXPECT_EQ(fut->cancel_batch(btc_usdt(), {"f1", "f2", "f3"}).error(),
              ExchangeError::venue("kraken-futures", "requiredArgumentMissing"));
    EXPECT_EQ(http->requests.size(), 3u);  // the third id is never tried
    EXPECT_EQ(body(), "order_id=f2");

    spot_ok(R"({"status":"ok","txid":"OFVXHJ-KPQ3B","originaltxid":"OHYO67"})");
    spot_ok(R"({"OFVXHJ-KPQ3B":{"status":"open","descr":{"type":"buy","ordertype":"limit","price":"19500.0"},)"
            R"("vol":"2.5","vol_exec":"0"}})");
    const Result<Order> amended = client->amend_order(kBtcUsd, "OHYO67", std::nullopt, dec("2.50"));
    ASSERT_TRUE(amended) << amended.error().to_string();
    EXPECT_EQ(http->requests.at(3).url, "https://api.kraken.com/0/private/EditOrder");
    EXPECT_EQ(decode_params(*http->requests.at(3).body).count("price"), 0u);
    EXPECT_NE(http->requests.at(3).body->find("&txid=OHYO67&pair=XBTUSD&volume=2.5"), std::string::npos);
    EXPECT_EQ(form(), "txid=OFVXHJ-KPQ3B");
    EXPECT_EQ(amended->id, "OFVXHJ-KPQ3B");
    spot_ok(R"({"status":"ok"})");
    EXPECT_EQ(client->amend_order(kBtcUsd, "O", dec("1"), std::nullopt).error(),
              ExchangeError::deserialization("missing txid"));

    const std::size_t sent = http->requests.size();
    EXPECT_EQ(fut->amend_order(btc_usdt(), "f1", dec("1"), std::nullopt).error(),
              ExchangeError::unsupported("Kraken Futures edit is a separate endpoint"));
    OcoRequest oco;
    oco.symbol = kBtcUsd;
    oco.quantity = dec("1");
    for (KrakenClient* c : {client.get(), fut.get()})
        EXPECT_EQ(c->place_oco(oco).error(),
                  ExchangeError::unsupported("Kraken has no OCO order-list; use conditional-close orders"));
    EXPECT_EQ(http->requests.size(), sent);
}

TEST_F(KrakenOrdersTest, LeverageIsKeptOnlyOnceTheVenueTookIt) {
    auto client = futures();
    const std::string position = R"({"result":"success","openPositions":[{"side":"long","symbol":"PF_XBTUSD",)"
                                 R"("price":9392.749993345933,"size":10000}]})";
    http->ok(R"({"result":"success"})").ok(position);
    ASSERT_TRUE(client->set_leverage(btc_usdt(), 1));
    EXPECT_EQ(http->requests.at(0).url, "https://futures.kraken.com/derivatives/api/v3/leveragepreferences");
    EXPECT_EQ(http->requests.at(0).method, HttpMethod::Put);
    EXPECT_EQ(*http->requests.at(0).body, "symbol=PF_XBTUSD&maxLeverage=1");
    auto positions = client->positions(std::nullopt);
    ASSERT_TRUE(positions) << positions.error().to_string();
    EXPECT_EQ(positions->at(0).leverage.to_string(), "1");

    http->ok(R"({"result":"error","error":"invalidArgument"})").ok(position);
    EXPECT_EQ(client->set_leverage(btc_usdt(), 20).error(), ExchangeError::invalid_symbol("invalidArgument"));
    positions = client->positions(btc_usdt());
    ASSERT_TRUE(positions);
    EXPECT_EQ(positions->at(0).leverage.to_string(), "1");

    http->ok(R"({"result":"success"})").ok(position);
    ASSERT_TRUE(client->set_leverage(btc_usdt(), 20));
    positions = client->positions(btc_usdt());
    ASSERT_TRUE(positions);
    const Position& p = positions->at(0);
    EXPECT_EQ(p.leverage.to_string(), "20");
    EXPECT_EQ(p.symbol, Symbol("BTC", "USD"));
    EXPECT_EQ(p.side, PositionSide::Long);
    EXPECT_EQ(p.quantity.to_string(), "10000");
    EXPECT_EQ(p.entry_price.to_string(), "9392.749993345933");
    EXPECT_EQ(p.margin_mode, MarginMode::Cross);
}

TEST_F(KrakenOrdersTest, PositionsMarginModeAndClose) {
    auto client = futures();
    http->ok(R"({"result":"success","openPositions":[{"side":"both","symbol":"PF_XBTUSD"}]})");
    EXPECT_EQ(client->positions(std::nullopt).error(), ExchangeError::deserialization("unknown position side \"both\""));
    http->ok(R"({"result":"success","openPositions":[{"side":"long","symbol":"PF_ETHUSD","size":1}]})");
    EXPECT_TRUE(client->positions(btc_usdt())->empty());
    http->ok(R"({"result":"success"})");
    EXPECT_EQ(client->positions(std::nullopt).error(), ExchangeError::deserialization("missing openPositions"));

    http->ok(R"({"result":"success","openPositions":[]})");
    EXPECT_EQ(client->close_position(kBtcUsd).error(), ExchangeError::not_found("no open position for BTC/USD"));
    http->ok(R"({"result":"success","openPositions":[{"side":"short","symbol":"PF_XBTUSD","size":3,"price":1}]})")
        .ok(R"({"result":"success","sendStatus":{"order_id":"close-1","status":"placed"}})");
    const Result<Order> closed = client->close_position(kBtcUsd);
    ASSERT_TRUE(closed) << closed.error().to_string();
    EXPECT_EQ(body(), "orderType=mkt&symbol=PF_XBTUSD&side=buy&size=3&reduceOnly=true");
    EXPECT_EQ(closed->side, Side::Buy);

    const std::size_t sent = http->requests.size();
    EXPECT_TRUE(client->set_margin_mode(kBtcUsd, MarginMode::Cross));
    auto spot = make();
    for (KrakenClient* c : {client.get(), spot.get()})
        EXPECT_EQ(c->set_margin_mode(kBtcUsd, MarginMode::Isolated).error(),
                  ExchangeError::unsupported(
                      "Kraken Futures flex account is cross-margin; isolated is not switchable per-symbol"));
    EXPECT_EQ(futures(PositionMode::Hedge)->close_position(kBtcUsd).error().message().substr(0, 30),
              "Kraken Futures is one-way only");
    // A spot client has no futures account to send these to.
    EXPECT_TRUE(spot->positions(std::nullopt).error().is_unsupported());
    EXPECT_TRUE(spot->set_leverage(kBtcUsd, 5).error().is_unsupported());
    EXPECT_TRUE(spot->close_position(kBtcUsd).error().is_unsupported());
    EXPECT_EQ(http->requests.size(), sent);
}

}  // namespace
}  // namespace olvane::testing
