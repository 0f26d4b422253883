// Bybit streams: subscribe and auth texts, the keep-alive every connection
// asks for, frame decoding (hot and document readers), draining, and the
// restore of both streams after a drop.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "core/digest.hpp"
#include "core/exchanges/bybit/stream_decode.hpp"
#include "exchanges/bybit_fixture.hpp"
#include "support/event_render.hpp"

namespace olvane::testing::bybit_test {
namespace {

using Kind = ExchangeError::Kind;

// Two trades of two markets in one frame, so one text gives two events. BTCUSDT is known to kBtc
// and ETHUSDT is not, and the trade times (…865 and …866) differ from the frame's own "ts" (…868),
// so a reader that takes the wrong one shows.
constexpr const char* kTrade =
    R"({"topic":"publicTrade.BTCUSDT","type":"snapshot","ts":1672304486868,"data":[{"T":1672304486865,"s":"BTCUSDT",)"
    R"("S":"Buy","v":"0.001","p":"16578.50","L":"PlusTick","i":"20f43950-d8dd-5b31-9112-a178eb6023af","BT":false},)"
    R"({"T":1672304486866,"s":"ETHUSDT","S":"Sell","v":"2","p":"1200","L":"MinusTick","i":"x","BT":false}]})";
// Holds a removed-size level ("0") on each side. "ts" (…466) and "cts" (…464) differ on purpose,
// to tell which one becomes the event's timestamp.
constexpr const char* kBookDelta =
    R"({"topic":"orderbook.50.BTCUSDT","type":"delta","ts":1687940967466,"data":{"s":"BTCUSDT","b":[["30247.20","30.028"],)"
    R"(["30245.40","0"]],"a":[["30248.70","0"]],"u":177400507,"seq":66544703342},"cts":1687940967464})";

// Decodes with a fresh ticker cache per call, so nothing carries over from one frame to the next.
// Tests of ticker deltas need that carry-over and hold a cache of their own.
Result<std::vector<Event>> read(std::string_view frame) {
    bybit::TickerCache tickers;
    return bybit::decode_frame(frame, kBtc, tickers);
}

// Answers the auth on every new private or trade connection.
void accept_auth(WsLine& line) {
    // Runs inside the client's send, so the verdict is already on the line when the client starts
    // to look for it. The subscribe text gets no answer here: the client must not depend on one.
    line.on_send = [](WsLine& l, const std::string& sent) {
        if (sent.find(R"("op":"auth")") != std::string::npos)
            l.text(R"({"success":true,"ret_msg":"","op":"auth","conn_id":"c1"})");
    };
}

TEST_F(BybitTest, SubscriptionsShareOneConnectionThatPingsByItself) {
    auto client = make();
    // The first subscribe opens the connection and the later ones reuse it, which is why the line
    // count below stays at one.
    ASSERT_TRUE(client->subscribe_book(btc_usdt()));
    ASSERT_TRUE(client->subscribe_ticker(btc_usdt()));
    ASSERT_TRUE(client->subscribe_trades(btc_usdt()));
    ASSERT_TRUE(client->subscribe_trades(btc_usdt()));
    ASSERT_EQ(ws->lines.size(), 1u);
    EXPECT_EQ(ws->line().url, "wss://stream.bybit.com/v5/public/spot");
    const std::vector<std::string> texts{R"({"op":"subscribe","args":["orderbook.50.BTCUSDT"]})",
                                         R"({"op":"subscribe","args":["tickers.BTCUSDT"]})",
                                         R"({"op":"subscribe","args":["publicTrade.BTCUSDT"]})",
                                         R"({"op":"subscribe","args":["publicTrade.BTCUSDT"]})"};
    EXPECT_EQ(ws->line().sent, texts);
    // Sent again, remembered once.
    EXPECT_EQ(client->market_stream.subscriptions(), std::vector<std::string>(texts.begin(), texts.begin() + 3));
    // Four calls on one market leave a single id: ids are kept per market, subscriptions per
    // topic.
    EXPECT_EQ(client->market_stream.ids(), std::vector<std::string>{"BTCUSDT"});
    const WsOptions& options = ws->line().options;
    // Must hold before the next line calls it; an empty function cannot be called.
    ASSERT_TRUE(options.keepalive);
    EXPECT_EQ(options.keepalive(), R"({"op":"ping"})");
    EXPECT_EQ(options.keepalive_interval, std::chrono::seconds(20));

    // A market text cannot break the subscribe message.
    ASSERT_TRUE(client->subscribe_trades(Symbol("BTC\"", "USDT")));
    // The quote in the base is escaped, so "args" still holds one string. Pasted in raw, it would
    // end the string after BTC and leave text that is not JSON.
    EXPECT_EQ(ws->line().sent.back(), R"({"op":"subscribe","args":["publicTrade.BTC\"USDT"]})");
}

TEST_F(BybitTest, StreamHostsFollowCategoryAndEnvironment) {
    // An empty kind means spot, the default of Options, so the last case changes the environment
    // alone.
    const std::pair<Options, const char*> cases[] = {
        {{.kind = MarketKind::UsdMFutures}, "wss://stream.bybit.com/v5/public/linear"},
        {{.kind = MarketKind::UsdMFutures, .testnet = true}, "wss://stream-testnet.bybit.com/v5/public/linear"},
        {{.testnet = true}, "wss://stream-testnet.bybit.com/v5/public/spot"},
    };
    for (const auto& [options, url] : cases) {
        // The client is a temporary and gone after this statement; the connection it opened is
        // still readable through the fixture's ws.
        ASSERT_TRUE(make(options)->subscribe_trades(btc_usdt()));
        EXPECT_EQ(ws->last().url, url);
    }
}

TEST_F(BybitTest, SubscribeRefusalsRememberNothing) {
    // A refused subscribe must leave no trace: a remembered text would be replayed by the next
    // restore, though the caller was told it failed.
    auto bare = make({.connector = false});
    EXPECT_EQ(bare->subscribe_trades(btc_usdt()).error().kind(), Kind::NotConnected);
    EXPECT_TRUE(bare->market_stream.subscriptions().empty());
    // The market kind is refused before any connection is tried, as the empty url list below
    // shows.
    EXPECT_TRUE(make({.kind = MarketKind::CoinMFutures})->subscribe_book(btc_usdt()).error().is_unsupported());
    EXPECT_TRUE(ws->urls.empty());
    auto client = make();
    // Polling a client without subscriptions is harmless: it gives no events and opens no
    // connection.
    EXPECT_TRUE(client->poll_events().empty());
    EXPECT_TRUE(ws->urls.empty());
}

// The decoders are free functions over text, an id map and a cache, so these tests need no client,
// no sockets and no fixture.
TEST(BybitStreamDecode, TradesBooksAndAnswers) {
    const auto trades = read(kTrade);
    ASSERT_TRUE(trades) << trades.error().to_string();
    ASSERT_EQ(trades->size(), 2u);
    // The whole value is compared, so the timestamp must be the trade's own "T", 1672304486865,
    // not the frame's "ts".
    EXPECT_EQ(std::get<TradePrint>(trades->at(0)),
              (TradePrint{btc_usdt(), dec("16578.50"), dec("0.001"), Side::Buy, 1672304486865}));
    // A market never subscribed keeps its id as base.
    EXPECT_EQ(std::get<TradePrint>(trades->at(1)).symbol, Symbol("ETHUSDT", ""));
    EXPECT_EQ(std::get<TradePrint>(trades->at(1)).aggressor, Side::Sell);

    const auto delta = read(kBookDelta);
    ASSERT_TRUE(delta);
    const auto& d = std::get<BookDelta>(delta->at(0));
    // The venue sends one id, "u", so both ends of the delta's id range take it.
    EXPECT_EQ(d.first_update_id, 177400507u);
    EXPECT_EQ(d.final_update_id, 177400507u);
    EXPECT_EQ(d.timestamp, 1687940967466);
    // A level of size zero is passed on as it came, not filtered out; whoever applies the delta
    // has to see it. 30245.40 and 30245.4 compare equal as decimals.
    EXPECT_EQ(d.bids.at(1), (BookLevel{dec("30245.4"), dec("0")}));
    const auto snap = read(
        R"({"topic":"orderbook.50.BTCUSDT","type":"snapshot","ts":5,"data":{"s":"BTCUSDT","b":[],"a":[["1","2"]],"u":9}})");
    ASSERT_TRUE(snap);
    // "type":"snapshot" is what selects the snapshot event; the same members under another type,
    // or none, read as a delta, as the next frame shows.
    EXPECT_EQ(std::get<OrderBookSnapshot>(snap->at(0)).last_update_id, 9u);
    const auto odd = read(R"({"topic":"orderbook.1.BTCUSDT","data":{"s":"BTCUSDT","b":[],"a":[],"u":"9"}})");
    ASSERT_TRUE(odd);
    // An id sent as the string "9" is not parsed as a number: it reads as 0 and the frame still
    // decodes. A missing "type" and "ts" do not fail it either.
    EXPECT_EQ(std::get<BookDelta>(odd->at(0)).final_update_id, 0u);

    // Answers, pongs and topics not read give nothing and no error.
    for (const char* quiet : {R"({"success":true,"ret_msg":"pong","conn_id":"x","op":"ping"})",
                              R"({"success":true,"ret_msg":"","conn_id":"x","req_id":"","op":"subscribe"})",
                              R"({"topic":"kline.1.BTCUSDT","data":[]})", R"({"topic":5})", "[1,2]"}) {
        // Success with an empty list is the point: an error here would make ordinary control
        // traffic look like broken data. A topic that is not a string and a frame that is not an
        // object count as quiet too.
        const auto r = read(quiet);
        ASSERT_TRUE(r) << quiet;
        EXPECT_TRUE(r->empty()) << quiet;
    }
    // A frame gives all of its events or none.
    const std::pair<const char*, const char*> failing[] = {
        {R"({"topic":"publicTrade.BTCUSDT","data":[{"s":"BTCUSDT","S":"Buy","v":"1","p":"1"},{"s":"BTCUSDT","S":"buy","v":"1","p":"1"}]})",
         "deserialization error: unknown side \"buy\""},
        {R"({"topic":"publicTrade.BTCUSDT","data":{}})", "deserialization error: trade data not an array"},
        {R"({"topic":"publicTrade.BTCUSDT","data":[{"s":"BTCUSDT","S":"Buy","v":"1"}]})",
         "deserialization error: missing string field \"p\""},
        {R"({"topic":"orderbook.50.BTCUSDT","data":{"s":"BTCUSDT","b":[]}})", "deserialization error: missing depth levels"},
        {R"({"topic":"order","data":{}})", "deserialization error: order data not an array"},
        {R"({"topic":"wallet","data":null})", "deserialization error: wallet data not an array"},
        {"not json", "deserialization error: "},
    };
    // In the first case the first trade is good and the second has side "buy" in lower case. The
    // result is an error, so the good trade is not delivered either.
    for (const auto& [frame, text] : failing) {
        const auto r = read(frame);
        ASSERT_FALSE(r) << frame;
        // rfind from position 0 is a starts-with test. The "not json" case needs it, as the rest
        // of that message is the JSON parser's own wording.
        EXPECT_EQ(r.error().to_string().rfind(text, 0), 0u) << r.error().to_string();
    }
}

TEST(BybitStreamDecode, TickerDeltasKeepWhatTheyLeaveOut) {
    // One cache for the whole test, so the order of the frames below matters: each delta builds on
    // what earlier frames left in it.
    bybit::TickerCache tickers;
    const auto decode = [&](std::string_view frame) { return bybit::decode_frame(frame, kBtc, tickers); };
    // Spot tickers carry no best quotes: zero.
    auto spot = decode(R"({"topic":"tickers.BTCUSDT","ts":1673853746003,"type":"snapshot","cs":2588407389,)"
                       R"("data":{"symbol":"BTCUSDT","lastPrice":"21109.77","highPrice24h":"21426.99",)"
                       R"("volume24h":"6780.866843","turnover24h":"141946527.22907118"}})");
    ASSERT_TRUE(spot) << spot.error().to_string();
    // Bid and ask are the two zeros. A caller must read zero as "not given" on spot, not as a
    // price.
    EXPECT_EQ(std::get<Ticker>(spot->at(0)),
              (Ticker{btc_usdt(), dec("21109.77"), dec("0"), dec("0"), dec("6780.866843"), 1673853746003}));
    auto full = decode(R"({"topic":"tickers.BTCUSDT","type":"snapshot","ts":1,"data":{"symbol":"BTCUSDT",)"
                       R"("lastPrice":"17216.00","bid1Price":"17215.50","ask1Price":"17216.00","volume24h":"91705.276"}})");
    ASSERT_TRUE(full);
    auto delta = decode(R"({"topic":"tickers.BTCUSDT","type":"delta","ts":2,"data":{"symbol":"BTCUSDT","bid1Price":"17215.00"}})");
    ASSERT_TRUE(delta) << delta.error().to_string();
    // Only the bid was in the delta: it goes from 17215.50 to 17215. Last price 17216, ask 17216
    // and volume 91705.276 come from the snapshot before it, while the timestamp 2 is the delta's
    // own.
    EXPECT_EQ(std::get<Ticker>(delta->at(0)),
              (Ticker{btc_usdt(), dec("17216"), dec("17215"), dec("17216"), dec("91705.276"), 2}));
    // A delta for a market without a snapshot needs its last price.
    EXPECT_EQ(decode(R"({"topic":"tickers.ETHUSDT","type":"delta","data":{"symbol":"ETHUSDT","bid1Price":"1"}})")
                  .error()
                  .to_string(),
              "deserialization error: missing string field \"lastPrice\"");
    // With a last price the same market decodes, even without a "type" and without quotes or
    // volume: "lastPrice" is the one price a first frame must bring.
    auto unknown = decode(R"({"topic":"tickers.ETHUSDT","data":{"symbol":"ETHUSDT","lastPrice":"5"}})");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(std::get<Ticker>(unknown->at(0)).symbol, Symbol("ETHUSDT", ""));
    // A frame without "ts" gives timestamp 0, not an error.
    EXPECT_EQ(std::get<Ticker>(unknown->at(0)).timestamp, 0);
}

TEST(BybitStreamDecode, PrivateTopics) {
    bybit::TickerCache tickers;
    const auto orders = bybit::decode_frame(
        R"({"id":"5923240c6880ab-c59f-420b-9adb-3639adc9dd90","topic":"order","creationTime":1672364262474,"data":[)"
        R"({"category":"linear","symbol":"ETHUSDT","orderId":"5cf98598","side":"Sell","orderType":"Market",)"
        R"("cancelType":"UNKNOWN","price":"72.5","qty":"1","timeInForce":"IOC","orderStatus":"Filled","orderLinkId":"",)"
        R"("reduceOnly":false,"cumExecQty":"1","cumExecValue":"75","avgPrice":"75","positionIdx":0,"triggerDirection":0}]})",
        kBtc, tickers);
    ASSERT_TRUE(orders) << orders.error().to_string();
    const Order& o = std::get<Order>(orders->at(0));
    // kBtc does not hold ETHUSDT, yet the order comes back split into ETH and USDT. Public frames
    // differ: there an unknown id stays whole as the base with an empty quote.
    EXPECT_EQ(o.symbol, Symbol("ETH", "USDT"));
    EXPECT_EQ(o.status, OrderStatus::Filled);
    // The average comes from "avgPrice" (75), not from the order's price of 72.5.
    EXPECT_EQ(o.average_price, dec("75"));
    // A spot market buy sized in USDT reads as the base it bought.
    const auto bought = bybit::decode_frame(
        R"({"topic":"order","creationTime":1672364262474,"data":[{"category":"spot","symbol":"BTCUSDT",)"
        R"("orderId":"7","side":"Buy","orderType":"Market","price":"0","qty":"50","marketUnit":"quoteCoin",)"
        R"("orderStatus":"PartiallyFilled","orderLinkId":"","cumExecQty":"0.001","avgPrice":"30000"}]})",
        kBtc, tickers);
    ASSERT_TRUE(bought) << bought.error().to_string();
    // "qty" is 50 USDT here, since marketUnit is quoteCoin. Taken as it stands it would read as 50
    // BTC, so the executed base, 0.001, stands in as the quantity, even while the order is only
    // partly filled.
    EXPECT_EQ(std::get<Order>(bought->at(0)).quantity, dec("0.001"));
    EXPECT_EQ(std::get<Order>(bought->at(0)).filled_quantity, dec("0.001"));
    const auto wallets = bybit::decode_frame(
        R"({"topic":"wallet","creationTime":1700034722104,"data":[{"accountType":"UNIFIED","coin":[{"coin":"USDT",)"
        R"("walletBalance":"1000","availableToWithdraw":"","locked":"50"}]},{"coin":[]}]})",
        kBtc, tickers);
    ASSERT_TRUE(wallets) << wallets.error().to_string();
    // One event per account entry, so the entry with an empty coin list still gives an update,
    // with no balances in it.
    ASSERT_EQ(wallets->size(), 2u);
    // "availableToWithdraw" is empty, so the free amount is derived: wallet balance 1000 less
    // locked 50 gives 950 free and 50 locked.
    EXPECT_EQ(std::get<BalanceUpdate>(wallets->at(0)).balances,
              (std::vector<Balance>{{"USDT", dec("950"), dec("50")}}));
    EXPECT_TRUE(std::get<BalanceUpdate>(wallets->at(1)).balances.empty());
}

TEST(BybitStreamDecode, HotReaderTakesTheVenueFramesAndDeclinesTheRest) {
    // Both readers are called directly, not through decode_frame, so that a decline by the hot
    // reader shows instead of passing unseen behind the right events. Member order, extra members
    // and odd values in "u", "seq" or "cts" are no reason to decline.
    for (const char* frame : {kTrade, kBookDelta,
                              // data before topic, members in another order
                              R"({"data":{"u":7,"a":[],"b":[["1","2",3]],"s":"BTCUSDT"},"ts":-4,"topic":"orderbook.200.BTCUSDT","type":"snapshot"})",
                              // the venue's layouts in part: a trade of its own layout beside one
                              // with a member more, or with its members moved; a book without
                              // "cts" or "seq", or with a member more
                              R"({"topic":"publicTrade.BTCUSDT","type":"snapshot","ts":5,"data":[{"T":1,"s":"BTCUSDT","S":"Buy","v":"1","p":"2","L":"x","i":"y","BT":false},)"
                              R"({"T":2,"s":"ETHUSDT","S":"Sell","v":"3","p":"4","L":"x","i":"y","BT":false,"seq":9},{"s":"BTCUSDT","T":3,"S":"Buy","v":"5","p":"6"}]})",
                              R"({"topic":"publicTrade.BTCUSDT","type":"snapshot","ts":5,"data":[{"T":1,"s":"BTCUSDT","S":"Buy","v":"1","p":"2","L":"x","i":"y","BT":false}],"cts":1})",
                              R"({"topic":"orderbook.50.BTCUSDT","type":"snapshot","ts":5,"data":{"s":"BTCUSDT","b":[["1","2"]],"a":[],"u":3,"seq":4}})",
                              R"({"topic":"orderbook.50.BTCUSDT","type":"delta","ts":5,"data":{"s":"BTCUSDT","b":[["1","2"]],"a":[],"u":3},"cts":6})",
                              R"({"topic":"orderbook.50.BTCUSDT","type":"delta","ts":5,"data":{"s":"BTCUSDT","b":[["1","2"]],"a":[],"u":3,"seq":4,"x":1},"cts":6})",
                              R"({"topic":"orderbook.50.BTCUSDT","type":"delta","ts":5,"data":{"s":"BTCUSDT","b":[["1","2"]],"a":[],"u":-3,"seq":4.5},"cts":"6"})"}) {
        std::vector<Event> hot;
        ASSERT_TRUE(bybit::decode_hot_frame(frame, kBtc, hot)) << frame;
        bybit::TickerCache tickers;
        // The rule between the two readers: what the hot one accepts must mean just what the
        // document one reads. Rendering to text compares whole event lists and prints a readable
        // difference.
        EXPECT_EQ(render(hot), render(bybit::decode_frame_document(frame, kBtc, tickers))) << frame;
    }
    for (const char* frame :
         {R"({"topic":"tickers.BTCUSDT","data":{}})", R"({"topic":"publicTrade.BTCUSDT","topic":"x","data":[]})",
          R"({"topic":"publicTrade.BTCUSDT","data":[{"s":"BTCUSDT","S":"buy","v":"1","p":"1"}]})",
          R"({"topic":"publicTrade.BTCUSDT","data":[{"s":"BTCUSDT","S":"Buy","v":"1","p":"1"}]} x)",
          R"({"topic":"publicTrade.BTCUSDT","data":[{"s":"BTC\u0055SDT","S":"Buy","v":"1","p":"1"}]})",
          R"({"topic":"publicTrade.BTCUSDT","type":"snapshot","ts":5,"data":[{"T":1,"s":"BTCUSDT","S":"Buy","v":"-1","p":"2","L":"x","i":"y","BT":false}]})",
          R"({"topic":"publicTrade.BTCUSDT","type":"snapshot","ts":5,"data":[{"T":1,"s":"BTCUSDT","S":"Buy","v":"1","p":"2","L":"x","i":"y","BT":false,"p":"3"}]})",
          R"({"topic":"orderbook.50.BTCUSDT","type":"delta","ts":5,"data":{"s":"BTCUSDT","b":[["1","2"]],"a":[["x","1"]],"u":3,"seq":4},"cts":6})",
          R"({"topic":"orderbook.50.BTCUSDT","type":"delta","ts":5,"data":{"s":"BTCUSDT","b":[["1","2"]],"a":[],"u":3,"seq":4},"cts":6,"ts":7})"}) {
        // Starts with one event so that the size check catches both faults: an event left over
        // from a half-read frame would make it 2, a cleared list 0. The bad ask after a good bid
        // is such a half-read frame.
        std::vector<Event> hot{Event(Disconnected{})};
        EXPECT_FALSE(bybit::decode_hot_frame(frame, kBtc, hot)) << frame;
        EXPECT_EQ(hot.size(), 1u) << frame;  // nothing appended
    }
}

TEST_F(BybitTest, PollDrainsAndRestoresThePublicStream) {
    auto client = make();
    ASSERT_TRUE(client->subscribe_trades(btc_usdt()));
    ASSERT_TRUE(client->subscribe_book(btc_usdt()));
    // All of this is queued before the poll, with the drop last, so one poll meets data, a bad
    // frame and the loss in this order.
    ws->line().text(kTrade).text("not json").text(kBookDelta).drop();
    const std::vector<Event> events = client->poll_events();
    // Two trades, nothing for the bad frame, one delta, then Disconnected and Reconnected: 2 + 0 +
    // 1 + 1 + 1 = 5. A frame that fails to decode does not stop the ones behind it.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(std::get<TradePrint>(events[0]).symbol, btc_usdt());
    EXPECT_TRUE(std::holds_alternative<BookDelta>(events[2]));
    EXPECT_TRUE(std::holds_alternative<Disconnected>(events[3]));
    EXPECT_TRUE(std::holds_alternative<Reconnected>(events[4]));
    ASSERT_EQ(ws->lines.size(), 2u);
    EXPECT_EQ(ws->line(1).url, "wss://stream.bybit.com/v5/public/spot");
    // The new connection gets the remembered texts in their first order; without the replay it
    // would be open but silent.
    EXPECT_EQ(ws->line(1).sent, client->market_stream.subscriptions());
    EXPECT_EQ(ws->line(1).options.keepalive_interval, std::chrono::seconds(20));
}

TEST_F(BybitTest, UserStreamAuthenticatesAndWaitsForTheVerdict) {
    // Set on the fixture, so it applies to each connection opened from here on; it has to be in
    // place before the subscribe that connects.
    ws->on_connect = accept_auth;
    auto client = make();
    ASSERT_TRUE(client->subscribe_user_data());
    ASSERT_EQ(ws->lines.size(), 1u);
    EXPECT_EQ(ws->line().url, "wss://stream.bybit.com/v5/private");
    // expires = clock + window; signature over "GET/realtime" + expires,
    // computed apart from the code under test.
    EXPECT_EQ(ws->line().sent,
              (std::vector<std::string>{
                  std::string(R"({"op":"auth","args":[")") + std::string(kKey) +
                      R"(",1700000005000,"69bb90868514655c53ed385ed7ba893852949685784435cf4e59dee8979267dc"]})",
                  R"({"op":"subscribe","args":["order","wallet"]})"}));
    EXPECT_EQ(ws->line().options.keepalive(), R"({"op":"ping"})");
    EXPECT_EQ(ws->line().options.keepalive_interval, std::chrono::seconds(20));
    // The caller's own ping goes out at once on the same connection, beside the one the connection
    // sends on its interval.
    ASSERT_TRUE(client->keepalive_user_data());
    EXPECT_EQ(ws->line().sent.back(), R"({"op":"ping"})");
}

TEST_F(BybitTest, UserStreamRefusals) {
    // Credentials and connector are both missing, so the error tells the order of the checks:
    // credentials come first.
    EXPECT_EQ(make({.credentials = false, .connector = false})->subscribe_user_data().error(),
              ExchangeError::invalid_credentials("user-data stream requires credentials"));
    EXPECT_EQ(make({.connector = false})->subscribe_user_data().error().kind(), Kind::NotConnected);
    EXPECT_TRUE(make({.kind = MarketKind::Margin})->subscribe_user_data().error().is_unsupported());
    // Succeeds without a user stream, so a caller may run it on a timer before subscribing.
    EXPECT_TRUE(make()->keepalive_user_data());  // nothing to ping yet
    EXPECT_TRUE(ws->urls.empty());

    // A refused auth is the caller's error, not a silent stream.
    ws->on_connect = [](WsLine& line) {
        // Answers whatever is sent, not just the auth, so the refusal comes back at once.
        line.on_send = [](WsLine& l, const std::string&) {
            l.text(R"({"success":false,"ret_msg":"Params Error","op":"auth","conn_id":"c"})");
        };
    };
    auto refused = make();
    EXPECT_EQ(refused->subscribe_user_data().error(), ExchangeError::authentication_failed("Params Error"));
    EXPECT_TRUE(ws->last().closed_by_client);
    EXPECT_EQ(ws->last().sent.size(), 1u);  // no subscribe after the refusal
    // The refused connection is let go as well as closed, so no later call can take it for a
    // working stream.
    EXPECT_EQ(refused->user_stream.connection(), nullptr);
    // No verdict at all: the wait ends.
    ws->on_connect = {};
    // With on_connect emptied the line accepts the auth and stays silent. The caller gets a
    // timeout, which it can tell apart from the refusal above.
    EXPECT_EQ(make()->subscribe_user_data().error().kind(), Kind::Timeout);
}

TEST_F(BybitTest, DroppedUserStreamIsRestoredWithinOnePoll) {
    ws->on_connect = accept_auth;
    auto client = make();
    ASSERT_TRUE(client->subscribe_user_data());
    ws->line().text(R"({"topic":"wallet","data":[{"coin":[{"coin":"BTC","availableToWithdraw":"1","locked":"0"}]}]})")
        .drop();
    // A verdict that has come by the end of the restore completes it in the same poll.
    const std::vector<Event> events = client->poll_events();
    // The balance that arrived before the drop is delivered before Disconnected, so events keep
    // the order in which things happened.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<BalanceUpdate>(events[0]));
    EXPECT_TRUE(std::holds_alternative<Disconnected>(events[1]));
    EXPECT_TRUE(std::holds_alternative<Reconnected>(events[2]));
    ASSERT_EQ(ws->lines.size(), 2u);
    EXPECT_EQ(ws->line(1).url, "wss://stream.bybit.com/v5/private");
    // Auth first, subscribe second, as on the first connection: a private stream has to log in
    // again after each reconnect.
    ASSERT_EQ(ws->line(1).sent.size(), 2u);
    EXPECT_EQ(ws->line(1).sent[1], R"({"op":"subscribe","args":["order","wallet"]})");
    EXPECT_EQ(ws->line(1).sent[0].rfind(R"({"op":"auth","args":[")", 0), 0u);
    // A failed restore is dropped; the missing Reconnected tells.
    ws->line(1).drop();
    // Queued before the poll, because the poll itself makes the reconnect attempt and must meet
    // the failure there.
    ws->connect_failures.push_back(ExchangeError::network("refused"));
    const std::vector<Event> lost = client->poll_events();
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Disconnected>(lost[0]));
}

TEST_F(BybitTest, RestoredUserStreamWaitsForTheVenuesVerdict) {
    // Shared with the client's clock below, so the test moves time by adding to it. The back-off
    // and the auth timeout then pass without any real waiting.
    auto now = std::make_shared<std::int64_t>(kNow);
    ws->on_connect = accept_auth;
    auto client = make();
    client->set_clock([now] { return *now; });
    ASSERT_TRUE(client->subscribe_user_data());
    // One letter per event, in order, so a poll's outcome is checked as a short text; "?" gives
    // away an event that has no place here, and "" means no events.
    const auto kinds = [](const std::vector<Event>& events) {
        std::string out;
        for (const Event& e : events) {
            out += std::holds_alternative<Disconnected>(e)   ? "D"
                   : std::holds_alternative<Reconnected>(e)  ? "R"
                   : std::holds_alternative<Order>(e)        ? "O"
                   : std::holds_alternative<BalanceUpdate>(e) ? "B"
                                                              : "?";
        }
        return out;
    };

    // The venue answers later: no Reconnected and no subscribe before it does.
    ws->on_connect = {};
    ws->line(0).drop();
    // The poll reconnects and sends the auth but does not wait for the answer, unlike
    // subscribe_user_data, which waits for its verdict. Blocking here would hold up the caller's
    // loop.
    EXPECT_EQ(kinds(client->poll_events()), "D");
    ASSERT_EQ(ws->lines.size(), 2u);
    EXPECT_EQ(ws->line(1).sent.size(), 1u);  // the auth alone
    // With the verdict still open, a further poll reports nothing: the outage was told once and is
    // not repeated.
    EXPECT_EQ(kinds(client->poll_events()), "");
    ws->line(1).text(R"({"success":true,"ret_msg":"","op":"auth","conn_id":"c2"})");
    ws->line(1).text(R"({"topic":"wallet","data":[{"coin":[{"coin":"BTC","walletBalance":"1","locked":"0"}]}]})");
    // The verdict came first on the line, yet Reconnected is last: the poll drains what has
    // arrived and then completes the restore. The subscribe goes out in that same step.
    EXPECT_EQ(kinds(client->poll_events()), "BR");
    EXPECT_EQ(ws->line(1).sent.back(), R"({"op":"subscribe","args":["order","wallet"]})");

    // A refusal: Disconnected without Reconnected, nothing subscribed, and the
    // next attempt only after the back-off.
    ws->on_connect = [](WsLine& line) {
        line.on_send = [](WsLine& l, const std::string& sent) {
            if (sent.find(R"("op":"auth")") != std::string::npos)
                l.text(R"({"success":false,"ret_msg":"Params Error","op":"auth","conn_id":"c3"})");
        };
    };
    *now += 1000;
    ws->line(1).drop();
    EXPECT_EQ(kinds(client->poll_events()), "D");
    // The drop is followed by an attempt in the same poll. Its refusal is read there too, so the
    // line is already closed when the poll returns.
    ASSERT_EQ(ws->lines.size(), 3u);
    EXPECT_EQ(ws->line(2).sent.size(), 1u);
    EXPECT_TRUE(ws->line(2).closed_by_client);
    EXPECT_EQ(kinds(client->poll_events()), "");
    EXPECT_EQ(ws->lines.size(), 3u);  // held back
    *now += 60000;
    // A minute is past the back-off, so the poll tries again and is refused again. There is no
    // second "D": it is still the same outage.
    EXPECT_EQ(kinds(client->poll_events()), "");
    ASSERT_EQ(ws->lines.size(), 4u);
    EXPECT_TRUE(ws->line(3).closed_by_client);

    // No verdict in time: the connection is given up, and tried again later.
    ws->on_connect = {};
    *now += 60000;
    EXPECT_EQ(kinds(client->poll_events()), "");
    ASSERT_EQ(ws->lines.size(), 5u);
    *now += client->auth_timeout.count();
    // Exactly the timeout has passed since the auth was sent, which is enough to give up. The
    // silent line is closed without an event, and no new connection is opened in this poll.
    EXPECT_EQ(kinds(client->poll_events()), "");
    EXPECT_TRUE(ws->line(4).closed_by_client);
    EXPECT_EQ(ws->line(4).sent.size(), 1u);
    // Accepted at last: the outage ends.
    ws->on_connect = accept_auth;
    *now += 60000;
    // One "R" closes the outage that one "D" opened, whatever number of attempts lay between, so a
    // caller can pair the two.
    EXPECT_EQ(kinds(client->poll_events()), "R");
    // The first connection, the restored one, two refused, one silent and the accepted one: six.
    EXPECT_EQ(ws->lines.size(), 6u);
}

TEST_F(BybitTest, SpotConditionalOrdersComeThroughTheOrderTopic) {
    ws->on_connect = accept_auth;
    auto client = make();
    ASSERT_TRUE(client->subscribe_user_data());
    // As the venue pushes a spot conditional order: placed (Untriggered),
    // triggered, then the order it placed fills.
    const auto update = [](std::string_view status, std::string_view filled) {
        // Only the status and the filled quantity vary; id, type and trigger stay the same, so the
        // three frames read as the life of one order.
        return std::string(R"({"id":"592324803b2785-26fa-4214-9963-bdd4727f07be","topic":"order",)"
                           R"("creationTime":1672364262474,"data":[{"category":"spot","symbol":"BTCUSDT",)"
                           R"("orderId":"1321052653536515584","orderLinkId":"olex-1","side":"Sell",)"
                           R"("orderType":"Market","cancelType":"UNKNOWN","price":"0","qty":"0.01",)"
                           R"("timeInForce":"GTC","orderStatus":")") +
               std::string(status) + R"(","stopOrderType":"Stop","triggerPrice":"28000","triggerDirection":2,)"
                                     R"("triggerBy":"LastPrice","cumExecQty":")" +
               std::string(filled) + R"(","avgPrice":"","reduceOnly":false,"createdTime":"1672364262444"}]})";
    };
    ws->line().text(update("Untriggered", "0")).text(update("Triggered", "0")).text(update("Filled", "0.01"));
    const std::vector<Event> events = client->poll_events();
    ASSERT_EQ(events.size(), 3u);
    // Untriggered and Triggered both map to New: until something fills, the order is simply open
    // to the caller.
    const std::vector<OrderStatus> statuses{OrderStatus::New, OrderStatus::New, OrderStatus::Filled};
    for (std::size_t i = 0; i < 3; ++i) {
        const Order& o = std::get<Order>(events[i]);
        // The stop kind comes from "stopOrderType" together with "orderType", and it holds after
        // the trigger and the fill, so the order does not turn into a plain market order midway.
        EXPECT_EQ(o.order_type, OrderType::StopMarket) << i;
        EXPECT_EQ(o.status, statuses[i]) << i;
        EXPECT_EQ(o.symbol, btc_usdt());
        // The venue's price "0" on a market order reads as no price, not as a price of zero.
        EXPECT_FALSE(o.price);
        EXPECT_EQ(o.stop_price, dec("28000")) << i;
    }
    EXPECT_EQ(std::get<Order>(events[2]).filled_quantity, dec("0.01"));
    // A conditional order seen on the stream is cancelled in its own book.
    http->ok(ok("{}"));
    ASSERT_TRUE(client->cancel_order(btc_usdt(), "1321052653536515584"));
    // One request shows that the stream had remembered the id. An unknown id would go to the plain
    // book first, and this body would then lack the filter.
    EXPECT_EQ(http->requests.size(), 1u);
    EXPECT_EQ(body()["orderFilter"], "StopOrder");
}

}  // namespace
}  // namespace olvane::testing::bybit_test
