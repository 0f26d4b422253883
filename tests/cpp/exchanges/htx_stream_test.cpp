// HTX streams over the fake connector: subscribe texts, the three ping
// dialects answered on arrival on every connection, frame decoding (books as
// whole snapshots), the account streams' authentication and pushes, and the
// restore of each connection after a drop.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "core/exchanges/htx/internal.hpp"
#include "core/exchanges/htx/stream_decode.hpp"
#include "exchanges/htx_fixture.hpp"

namespace olvane::testing {
namespace {

using Kind = ExchangeError::Kind;

std::vector<Event> decoded(const std::string& frame) {
    std::vector<Event> events;
    htx::decode_market_frame(frame, kBtc, events);
    return events;
}

TEST_F(HtxTest, SubscribeTextsAndTheirConnections) {
    auto client = make();
    ASSERT_TRUE(client->subscribe_book(btc_usdt()));
    ASSERT_TRUE(client->subscribe_trades(btc_usdt()));
    ASSERT_TRUE(client->subscribe_ticker(btc_usdt()));
    ASSERT_TRUE(client->subscribe_book(btc_usdt()));  // sent again, stored once
    ASSERT_EQ(ws->lines.size(), 1u);
    EXPECT_EQ(ws->line().url, "wss://api.huobi.pro/ws");
    const std::vector<std::string> stored{
        R"({"sub":"market.btcusdt.depth.step0","id":"btcusdt"})",
        R"({"sub":"market.btcusdt.trade.detail","id":"btcusdt"})",
        R"({"sub":"market.btcusdt.ticker","id":"btcusdt"})",
    };
    EXPECT_EQ(client->market_stream.subscriptions(), stored);
    EXPECT_EQ(ws->line().sent.size(), 4u);
    EXPECT_EQ(client->market_stream.ids(), std::vector<std::string>{"btcusdt"});

    auto linear = swap();
    ASSERT_TRUE(linear->subscribe_book(btc_usdt()));
    ASSERT_TRUE(linear->subscribe_ticker(btc_usdt()));
    EXPECT_EQ(ws->last().url, "wss://api.hbdm.com/linear-swap-ws");
    EXPECT_EQ(ws->last().sent, (std::vector<std::string>{R"({"sub":"market.BTC-USDT.depth.step0","id":"BTC-USDT"})",
                                                          R"({"sub":"market.BTC-USDT.detail","id":"BTC-USDT"})"}));

    auto bare = make(MarketKind::Spot, true, false);
    EXPECT_EQ(bare->subscribe_trades(btc_usdt()).error().kind(), Kind::NotConnected);
    EXPECT_TRUE(bare->market_stream.subscriptions().empty());
}

TEST(HtxPing, EachDialectIsAnsweredExactly) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {R"({"ping":1492420473027})", R"({"pong":1492420473027})"},
        {R"({"ping":"abc"})", R"({"pong":"abc"})"},
        {R"({"op":"ping","ts":"1489474081631"})", R"({"op":"pong","ts":"1489474081631"})"},
        {R"({"op":"ping"})", R"({"op":"pong","ts":null})"},
        {R"({"action":"ping","data":{"ts":1575537778295}})", R"({"action":"pong","data":{"ts":1575537778295}})"},
        {R"({"action":"ping","data":{"ts":"15"}})", R"({"action":"pong","data":{"ts":"15"}})"},
        {R"({"action":"ping"})", R"({"action":"pong","data":{"ts":null}})"},
        {R"({"op":"notify","topic":"ping"})", std::nullopt},
        {R"({"action":"pong","data":{"ts":1}})", std::nullopt},
        {"ping", std::nullopt},
        {R"({"ch":"market.btcusdt.trade.detail","tick":{"data":[]}})", std::nullopt},
    };
    for (const auto& [frame, answer] : cases) EXPECT_EQ(htx::answer_ping(frame), answer) << frame;
}

TEST_F(HtxTest, EveryConnectionAnswersTheVenuesPingsOnArrival) {
    auto client = make();
    ASSERT_TRUE(client->subscribe_trades(btc_usdt()));
    ASSERT_TRUE(client->subscribe_user_data());
    auto linear = swap();
    ASSERT_TRUE(linear->subscribe_trades(btc_usdt()));
    ASSERT_TRUE(linear->subscribe_user_data());
    ASSERT_EQ(ws->lines.size(), 4u);
    const std::vector<std::pair<std::string, std::string>> pings{
        {R"({"ping":1492420473027})", R"({"pong":1492420473027})"},
        {R"({"action":"ping","data":{"ts":1575537778295}})", R"({"action":"pong","data":{"ts":1575537778295}})"},
        {R"({"ping":5})", R"({"pong":5})"},
        {R"({"op":"ping","ts":"1489474081631"})", R"({"op":"pong","ts":"1489474081631"})"},
    };
    for (std::size_t i = 0; i < pings.size(); ++i) {
        WsLine& line = ws->line(i);
        EXPECT_TRUE(line.options.reply_to) << line.url;
        EXPECT_EQ(line.options.keepalive_interval.count(), 0) << line.url;  // the venue drives the pings
        const std::size_t before = line.sent.size();
        line.text(pings[i].first);  // answered by the connection, without a poll
        ASSERT_EQ(line.sent.size(), before + 1) << line.url;
        EXPECT_EQ(line.sent.back(), pings[i].second);
    }
    EXPECT_TRUE(client->poll_events().empty());
    EXPECT_TRUE(linear->poll_events().empty());
    // Market lines: a subscribe and the pong; account lines: the
    // authentication, the subscriptions and the pong.
    const std::vector<std::size_t> sent{2, 4, 2, 5};
    for (std::size_t i = 0; i < pings.size(); ++i) EXPECT_EQ(ws->line(i).sent.size(), sent[i]) << i;
}

TEST(HtxStreamDecode, BookPushesAreWholeBooks) {
    const auto events =
        decoded(R"({"ch":"market.btcusdt.depth.step0","ts":1630983549503,"tick":{"bids":[[52690.69,0.36281],)"
                R"(["52690.6","1"]],"asks":[[52690.7,2.2627]],"version":42,"ts":1630983549500}})");
    ASSERT_EQ(events.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<OrderBookSnapshot>(events[0]));
    const auto& book = std::get<OrderBookSnapshot>(events[0]);
    EXPECT_EQ(book.symbol, btc_usdt());
    EXPECT_EQ(book.last_update_id, 42u);
    EXPECT_EQ(book.timestamp, 1630983549500);
    ASSERT_EQ(book.bids.size(), 2u);
    EXPECT_TRUE(book.bids[0].quantity.identical(dec("0.36281")));
    EXPECT_EQ(book.asks[0].price, dec("52690.7"));
    EXPECT_TRUE(decoded(R"({"ch":"market.btcusdt.depth.step0","tick":{"bids":[],"version":1}})").empty());
    EXPECT_TRUE(decoded(R"({"ch":"market.btcusdt.depth.step0","tick":{"bids":[[1]],"asks":[]}})").empty());
}

TEST(HtxStreamDecode, TradesAndTickers) {
    const std::string two =
        R"({"ch":"market.BTC-USDT.trade.detail","ts":1,"tick":{"id":1,"ts":2,"data":[{"amount":"2","quantity":"0.002",)"
        R"("ts":1603708208335,"id":131602265,"price":"13083","direction":"buy"},{"amount":1,"ts":5,)"
        R"("id":137005445109359286410323766,"price":13084.5,"direction":"sell"}]}})";
    const auto trades = decoded(two);
    ASSERT_EQ(trades.size(), 2u);
    const auto& first = std::get<TradePrint>(trades[0]);
    EXPECT_EQ(first.price, dec("13083"));
    EXPECT_EQ(first.quantity, dec("2"));
    EXPECT_EQ(first.aggressor, Side::Buy);
    EXPECT_EQ(first.timestamp, 1603708208335);
    EXPECT_EQ(std::get<TradePrint>(trades[1]).aggressor, Side::Sell);
    std::string bad = two;
    bad.replace(bad.rfind("sell"), 4, "long");
    EXPECT_TRUE(decoded(bad).empty());
    const auto unknown = decoded(R"({"ch":"market.ethbtc.trade.detail","tick":{"data":[{"price":1,"amount":2,"direction":"buy"}]}})");
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(std::get<TradePrint>(unknown[0]).symbol, Symbol("ETHBTC", ""));

    // The spot ticker's base volume is "amount"; "vol" is the quote turnover.
    const auto spot = decoded(R"({"ch":"market.btcusdt.ticker","ts":1630982370526,"tick":{"close":52735.63,)"
                              R"("amount":13259.24,"vol":687640987.4,"ask":52732.89}})");
    ASSERT_EQ(spot.size(), 1u);
    const auto& t = std::get<Ticker>(spot[0]);
    EXPECT_EQ(t.last, dec("52735.63"));  // no lastPrice: the close
    EXPECT_EQ(t.bid, dec("0"));
    EXPECT_EQ(t.ask, dec("52732.89"));
    EXPECT_EQ(t.volume, dec("13259.24"));
    EXPECT_EQ(t.timestamp, 1630982370526);
    const auto detail = decoded(R"({"ch":"market.BTC-USDT.detail","ts":3,"tick":{"close":"13081.9","amount":"0.31",)"
                                R"("ask":[13081.9,43],"bid":[]}})");
    ASSERT_EQ(detail.size(), 1u);
    EXPECT_EQ(std::get<Ticker>(detail[0]).ask, dec("13081.9"));
    EXPECT_EQ(std::get<Ticker>(detail[0]).bid, dec("0"));  // no bid in the book
    EXPECT_EQ(std::get<Ticker>(detail[0]).volume, dec("0.31"));
    // A quote that is there and does not read is no zero: the push is dropped.
    for (const char* bad : {R"("bid":["abc",1])", R"("bid":{"price":1})", R"("bid":"x")"}) {
        EXPECT_TRUE(decoded(R"({"ch":"market.BTC-USDT.detail","ts":3,"tick":{"close":"1","amount":"1","ask":[2,1],)" +
                            std::string(bad) + "}}")
                        .empty())
            << bad;
    }
    for (const char* nothing : {R"({"id":"btcusdt","status":"ok","subbed":"market.btcusdt.trade.detail","ts":1})",
                                R"({"ch":"market.btcusdt"})", "not json", R"({"ping":1})"}) {
        EXPECT_TRUE(decoded(nothing).empty()) << nothing;
    }
}

// A spot market buy is sized in the quote. Its pushes carry the quote to
// spend ("orderValue", no "orderSize"), the quote spent so far ("execAmt")
// and left ("remainAmt"), and one trade's base ("tradeVolume"): none of
// them is the base bought so far, and no quote amount is a quantity.
TEST(HtxStreamDecode, AMarketBuyPushNeverReadsItsQuoteAsAQuantity) {
    const auto push = [](const std::string& data) {
        return R"({"action":"push","ch":"orders#btcusdt","data":{"symbol":"btcusdt","orderId":27163540,)"
               R"("clientOrderId":"","orderSource":"spot-web",)" +
               data + "}}";
    };
    struct Case {
        std::string frame;
        OrderStatus status;
        std::string quantity, filled;
    };
    const Case cases[] = {
        {push(R"("eventType":"creation","type":"buy-market","orderValue":"100","orderStatus":"submitted",)"
              R"("orderPrice":"0","orderCreateTime":1583853365586)"),
         OrderStatus::New, "0", "0"},
        {push(R"("eventType":"trade","type":"buy-market","orderValue":"100","orderPrice":"0",)"
              R"("tradePrice":"50000","tradeVolume":"0.001","tradeId":301,"tradeTime":1583854188883,"aggressor":true,)"
              R"("execAmt":"50","remainAmt":"50","orderStatus":"partial-filled")"),
         OrderStatus::PartiallyFilled, "0", "0"},
        {push(R"("eventType":"trade","type":"buy-market","orderValue":"100","orderPrice":"0",)"
              R"("tradePrice":"50010","tradeVolume":"0.00099980","tradeId":302,"execAmt":"100","remainAmt":"0",)"
              R"("orderStatus":"filled")"),
         OrderStatus::Filled, "0", "0"},
        {push(R"("eventType":"cancellation","type":"buy-market","orderValue":"100","execAmt":"50",)"
              R"("remainAmt":"50","orderStatus":"partial-canceled","lastActTime":1583853475406)"),
         OrderStatus::Canceled, "0", "0"},
        // Any other kind is sized in the base: its figures are the base.
        {push(R"("eventType":"trade","type":"sell-market","orderSize":"2","tradePrice":"50000",)"
              R"("tradeVolume":"0.5","execAmt":"0.5","remainAmt":"1.5","orderStatus":"partial-filled")"),
         OrderStatus::PartiallyFilled, "2", "0.5"},
        {push(R"("eventType":"trade","type":"buy-limit","orderSize":"2","orderPrice":"50000","tradePrice":"50000",)"
              R"("tradeVolume":"2","execAmt":"2","remainAmt":"0","orderStatus":"filled")"),
         OrderStatus::Filled, "2", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        const Result<std::vector<Event>> events = htx::decode_market_document(c.frame, {});
        ASSERT_TRUE(events) << events.error().to_string();
        ASSERT_EQ(events->size(), 1u);
        const Order& order = std::get<Order>(events->front());
        EXPECT_EQ(order.id, "27163540");
        EXPECT_EQ(order.status, c.status);
        EXPECT_EQ(order.quantity, dec(c.quantity));
        EXPECT_EQ(order.filled_quantity, dec(c.filled));
    }
    // A figure that is there and does not read still fails the push.
    EXPECT_FALSE(htx::decode_market_document(
        push(R"("eventType":"trade","type":"buy-market","execAmt":"fifty","orderStatus":"partial-filled")"), {}));
}

TEST_F(HtxTest, PublicConnectionIsRestoredAndReplayed) {
    auto client = make();
    ASSERT_TRUE(client->subscribe_trades(btc_usdt()));
    ASSERT_TRUE(client->subscribe_trades(btc_usdt()));
    ws->line().text(R"({"ch":"market.btcusdt.trade.detail","tick":{"data":[{"price":1,"amount":2,"direction":"buy"}]}})");
    ws->line().drop();
    const auto events = client->poll_events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<TradePrint>(events[0]));
    EXPECT_TRUE(std::holds_alternative<Disconnected>(events[1]));
    EXPECT_TRUE(std::holds_alternative<Reconnected>(events[2]));
    ASSERT_EQ(ws->lines.size(), 2u);
    EXPECT_EQ(ws->line(1).url, "wss://api.huobi.pro/ws");
    EXPECT_EQ(ws->line(1).sent, (std::vector<std::string>{R"({"sub":"market.btcusdt.trade.detail","id":"btcusdt"})"}));
    EXPECT_TRUE(ws->line(1).options.reply_to);  // the new connection answers pings too
}

TEST_F(HtxTest, AccountStreamsAuthenticateAndSubscribe) {
    EXPECT_EQ(make(MarketKind::Spot, false)->subscribe_user_data().error(),
              ExchangeError::invalid_credentials("user-data stream requires credentials"));
    EXPECT_EQ(make(MarketKind::Spot, true, false)->subscribe_user_data().error().kind(), Kind::NotConnected);
    EXPECT_TRUE(ws->urls.empty());

    auto client = make();
    ASSERT_TRUE(client->subscribe_user_data());
    EXPECT_EQ(ws->last().url, "wss://api.huobi.pro/ws/v2");
    // HMAC-SHA256 (Python's hmac) over "GET\napi.huobi.pro\n/ws/v2\naccessKey=...&timestamp=2017-05-11T15%3A19%3A30".
    EXPECT_EQ(ws->last().sent,
              (std::vector<std::string>{
                  R"({"action":"req","ch":"auth","params":{"authType":"api","accessKey":"e2xxxxxx-99xxxxxx-84xxxxxx-7xxxx",)"
                  R"("signatureMethod":"HmacSHA256","signatureVersion":"2.1","timestamp":"2017-05-11T15:19:30",)"
                  R"("signature":"6kTTsBweGfmpiIxi7/ghRE4RGVvFpKt/H3opDPT00Hw="}})",
                  R"({"action":"sub","ch":"orders#*"})", R"({"action":"sub","ch":"accounts.update#2"})"}));
    ASSERT_TRUE(client->keepalive_user_data());
    EXPECT_EQ(ws->last().sent.back(), R"({"action":"ping"})");

    auto linear = swap();
    EXPECT_TRUE(linear->keepalive_user_data());  // nothing subscribed: nothing sent
    ASSERT_TRUE(linear->subscribe_user_data());
    EXPECT_EQ(ws->last().url, "wss://api.hbdm.com/ws/v5/notification");
    // HMAC-SHA256 (Python's hmac) over "GET\napi.hbdm.com\n/ws/v5/notification\nAccessKeyId=...&Timestamp=2017-05-11T15%3A19%3A30";
    // the subscriptions name their contract apart ("*": every one), the account none.
    EXPECT_EQ(ws->last().sent,
              (std::vector<std::string>{
                  R"({"op":"auth","type":"api","AccessKeyId":"e2xxxxxx-99xxxxxx-84xxxxxx-7xxxx","SignatureMethod":"HmacSHA256",)"
                  R"("SignatureVersion":"2","Timestamp":"2017-05-11T15:19:30","Signature":"Y0bT47JHkrN0NIVxV7UtaQbEo8c2DU4yhi4lMNSnsLM="})",
                  R"({"op":"sub","cid":"orders","topic":"orders","contract_code":"*"})",
                  R"({"op":"sub","cid":"account","topic":"account"})",
                  R"({"op":"sub","cid":"algo_orders","topic":"algo_orders","contract_code":"*"})"}));
    // The notification stream knows no ping from the client: its own pings are answered.
    ASSERT_TRUE(linear->keepalive_user_data());
    EXPECT_EQ(ws->last().sent.size(), 4u);
}

TEST_F(HtxTest, SpotAccountPushes) {
    auto client = make();
    ASSERT_TRUE(client->subscribe_user_data());
    WsLine& line = ws->line();
    line.text(R"({"action":"req","code":200,"ch":"auth","data":{}})");
    line.text(R"({"action":"push","ch":"orders#btcusdt","data":{"orderSize":"2.0","orderPrice":"0","type":"sell-limit",)"
              R"("orderId":27163533,"clientOrderId":"abc","orderStatus":"partial-filled","symbol":"btcusdt","execAmt":"0.5",)"
              R"("tradePrice":"76.5","eventType":"trade"}})");
    line.text(R"({"action":"push","ch":"orders#btcusdt","data":{"type":"sell-limit","orderStatus":"filled","symbol":"btcusdt"}})");
    line.text(R"({"action":"push","ch":"accounts.update#2","data":{"currency":"btc","balance":"2","available":"1.5"}})");
    line.text(R"({"action":"push","ch":"accounts.update#2","data":{"currency":"usdt","balance":"2"}})");
    // A negative balance is refused (its locked amount would lie beyond the
    // decimal's range), never wrapped.
    line.text(R"({"action":"push","ch":"accounts.update#2","data":{"currency":"x","balance":"-79228162514264337593543950335",)"
              R"("available":"79228162514264337593543950335"}})");
    const auto events = client->poll_events();
    ASSERT_EQ(events.size(), 3u);
    const auto& order = std::get<Order>(events[0]);
    EXPECT_EQ(order.id, "27163533");
    EXPECT_EQ(order.client_order_id, "abc");
    EXPECT_EQ(order.symbol, btc_usdt());
    EXPECT_EQ(order.status, OrderStatus::PartiallyFilled);
    EXPECT_EQ(order.side, Side::Sell);
    EXPECT_FALSE(order.price);
    EXPECT_EQ(order.filled_quantity, dec("0.5"));
    EXPECT_EQ(order.quantity, dec("2"));
    // Named as the symbols and balances() name the assets.
    EXPECT_EQ(std::get<BalanceUpdate>(events[1]).balances, (std::vector<Balance>{{"BTC", dec("1.5"), dec("0.5")}}));
    EXPECT_EQ(std::get<BalanceUpdate>(events[2]).balances, (std::vector<Balance>{{"USDT", dec("2"), dec("0")}}));
}

TEST_F(HtxTest, SwapNotifications) {
    auto client = swap();
    ASSERT_TRUE(client->subscribe_user_data());
    WsLine& line = ws->line();
    const auto notify = [](const std::string& topic, const std::string& event, const std::string& data) {
        return R"({"op":"notify","topic":")" + topic + R"(","contract_code":"BTC-USDT","ts":1734516850688,"uid":"41312018",)"
               R"("event":")" + event + R"(","data":)" + data + "}";
    };
    // The venue's answers to the subscriptions, and its ping (answered on arrival).
    line.text(R"({"op":"sub","cid":"orders","topic":"orders","ts":1734516850688,"err-code":0,"contract_code":"*"})");
    line.text(R"({"op":"ping","ts":"1734516850688"})");
    const std::string filled =
        R"({"order_id":1551218163888664576,"client_order_id":"1700000000001","contract_code":"BTC-USDT","side":"buy",)"
        R"("position_side":"both","type":"post_only","price":"48000","volume":"2","state":"filled","reduce_only":true,)"
        R"("lever_rate":30,"margin_mode":"cross","trade_volume":"2","trade_avg_price":"47999.5",)"
        R"("trade_turnover":"95.999","created_time":1734516850000,"updated_time":1734516850600})";
    line.text(notify("orders", "filled", filled));
    // The venue may push a fill's last state twice: each event carries the
    // whole fill, so it is never counted twice.
    line.text(notify("orders", "filled", filled));
    // IOC remainder cancelled, pushed again; the state as a legacy number.
    const std::string ioc = R"({"order_id":"9","contract_code":"BTC-USDT","side":"sell","type":"limit","price":"1",)"
                            R"("volume":"3","trade_volume":"1","state":"partially_canceled"})";
    line.text(notify("orders", "cancel_order", ioc));
    line.text(notify("orders", "cancel_order", ioc));
    line.text(notify("orders", "update", R"({"order_id":"10","contract_code":"BTC-USDT","side":"buy","state":4})"));
    // No id, a state no one knows, no market: no event.
    line.text(notify("orders", "update", R"({"order_id":1.5,"contract_code":"BTC-USDT","side":"buy","state":"new"})"));
    line.text(notify("orders", "update", R"({"order_id":"11","contract_code":"BTC-USDT","side":"buy","state":99})"));
    line.text(notify("orders", "update", R"({"order_id":"12","side":"buy","state":"new"})"));
    // The account, its rows' figures read as the balance reply's (free the
    // free margin); the account push names no contract.
    line.text(R"({"op":"notify","topic":"account","contract_code":"","ts":1,"event":"snapshot","data":{"state":"normal",)"
              R"("equity":"0","available_margin":"96","details":[{"currency":"USDT","equity":"100","available":"100",)"
              R"("initial_margin":"4","available_margin":"96","withdraw_available":"96"},)"
              R"({"currency":"BTC","equity":"0.5","available":"0.5"}],"version":3}})");
    line.text(R"({"op":"notify","topic":"account","contract_code":"","ts":1,"event":"snapshot","data":{"details":[]}})");
    // Positions carry no event of this client; nor does a topic it does not know.
    line.text(notify("positions", "snapshot", "[]"));
    line.text(notify("positions", "filled", R"([{"contract_code":"BTC-USDT","direction":"buy","volume":"2"}])"));
    line.text(notify("trade", "filled", R"([{"trade_id":"1","order_id":"1"}])"));
    const auto events = client->poll_events();
    EXPECT_EQ(line.sent.back(), R"({"op":"pong","ts":"1734516850688"})");
    ASSERT_EQ(events.size(), 6u);
    const auto& order = std::get<Order>(events[0]);
    EXPECT_EQ(order.id, "1551218163888664576");
    EXPECT_EQ(order.client_order_id, "1700000000001");
    EXPECT_EQ(order.symbol, btc_usdt());
    EXPECT_EQ(order.order_type, OrderType::Limit);  // a post-only order is a limit order
    EXPECT_EQ(order.status, OrderStatus::Filled);
    EXPECT_EQ(order.quantity, dec("2"));
    EXPECT_EQ(order.filled_quantity, dec("2"));
    EXPECT_EQ(order.average_price, dec("47999.5"));
    EXPECT_EQ(std::get<Order>(events[1]), order);
    const auto& partly = std::get<Order>(events[2]);
    EXPECT_EQ(partly.status, OrderStatus::Canceled);
    EXPECT_EQ(partly.filled_quantity, dec("1"));
    EXPECT_EQ(std::get<Order>(events[3]), partly);
    EXPECT_EQ(std::get<Order>(events[4]).status, OrderStatus::PartiallyFilled);
    EXPECT_EQ(std::get<BalanceUpdate>(events[5]).balances,
              (std::vector<Balance>{{"USDT", dec("96"), dec("4")}, {"BTC", dec("0.5"), dec("0")}}));
}

TEST_F(HtxTest, AccountConnectionIsRestoredOnce) {
    auto client = make();
    ASSERT_TRUE(client->subscribe_user_data());
    ws->line().drop();
    auto events = client->poll_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<Disconnected>(events[0]));
    EXPECT_TRUE(std::holds_alternative<Reconnected>(events[1]));
    ASSERT_EQ(ws->lines.size(), 2u);
    EXPECT_EQ(ws->line(1).sent.size(), 3u);  // authenticated and subscribed again

    // A restore that fails leaves no connection and is tried again after the
    // back-off, not at every poll.
    client->set_clock(fixed_clock(kHtxNow + 1000));
    ws->line(1).drop();
    ws->connect_failures.push_back(ExchangeError::network("refused"));
    events = client->poll_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Disconnected>(events[0]));
    EXPECT_TRUE(client->poll_events().empty());
    EXPECT_TRUE(client->keepalive_user_data());  // no connection: nothing sent
    EXPECT_EQ(ws->urls.size(), 3u);
    client->set_clock(fixed_clock(kHtxNow + 2000));
    events = client->poll_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Reconnected>(events[0]));
    EXPECT_EQ(ws->urls.size(), 4u);
}

}  // namespace
}  // namespace olvane::testing

namespace olvane::testing {
namespace {

// The venue takes the account subscriptions only after admitting the key,
// and a refused key is otherwise a silent stream: the first subscribe waits
// for the verdict and reports a refusal; a restore reports Reconnected only
// once the key is admitted again.
TEST_F(HtxTest, AccountStreamLoginsAwaitTheVenuesVerdict) {
    const std::string spot_refusal = R"({"action":"req","code":2002,"ch":"auth","message":"invalid.auth.state"})";
    const std::string swap_refusal = R"({"op":"auth","type":"api","err-code":2003,"err-msg":"Authentication failed.","ts":1})";
    htx_answer_auth(*ws, spot_refusal, swap_refusal);
    for (const MarketKind kind : {MarketKind::Spot, MarketKind::UsdMFutures}) {
        const Status refused = make(kind)->subscribe_user_data();
        ASSERT_FALSE(refused) << static_cast<int>(kind);
        EXPECT_EQ(refused.error().kind(), Kind::AuthenticationFailed);
        EXPECT_NE(refused.error().message().find("authentication"), std::string::npos) << refused.error().message();
        EXPECT_EQ(ws->last().sent.size(), 1u);  // the authentication, no subscription
        EXPECT_TRUE(ws->last().closed_by_client);
    }
    // No answer in the time allowed.
    ws->on_connect = {};
    auto silent = make();
    silent->login_timeout = std::chrono::milliseconds(5);
    EXPECT_EQ(silent->subscribe_user_data().error().kind(), Kind::Timeout);

    // Admitted, then dropped; the venue refuses the key on the restore: the
    // outage goes on, without Reconnected, and nothing is subscribed.
    htx_answer_auth(*ws);
    auto client = make();
    ASSERT_TRUE(client->subscribe_user_data());
    const std::size_t first = ws->lines.size() - 1;
    EXPECT_EQ(ws->line(first).sent.size(), 3u);
    htx_answer_auth(*ws, spot_refusal, swap_refusal);
    ws->line(first).drop();
    auto events = client->poll_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Disconnected>(events[0]));
    ASSERT_EQ(ws->lines.size(), first + 2);
    EXPECT_EQ(ws->last().sent.size(), 1u);
    EXPECT_TRUE(ws->last().closed_by_client);
    EXPECT_TRUE(client->poll_events().empty());

    // A restore whose verdict comes at a later poll: Reconnected then, with
    // the subscriptions sent after the admission.
    ws->on_connect = {};
    client->set_clock(fixed_clock(kHtxNow + 60000));
    EXPECT_TRUE(client->poll_events().empty());
    WsLine& restored = ws->last();
    EXPECT_EQ(restored.sent.size(), 1u);
    restored.text(std::string(kHtxSpotAuthOk));
    events = client->poll_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Reconnected>(events[0]));
    EXPECT_EQ(restored.sent, (std::vector<std::string>{restored.sent[0], R"({"action":"sub","ch":"orders#*"})",
                                                       R"({"action":"sub","ch":"accounts.update#2"})"}));
}

}  // namespace
}  // namespace olvane::testing
