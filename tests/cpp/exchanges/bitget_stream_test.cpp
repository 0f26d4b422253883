// Bitget streams: subscribe and login messages, keep-alive on every
// connection, decoding of every channel, and the restore after a drop.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/exchanges/bitget/internal.hpp"
#include "core/exchanges/bitget/stream_decode.hpp"
#include "exchanges/bitget_fixture.hpp"
#include "support/event_render.hpp"

namespace olvane::testing::bitget_test {
namespace {

using Kind = ExchangeError::Kind;

// ASSERT_TRUE returns from this helper alone, so the calling test carries on after a failure. It
// stands first because the next line calls keepalive, and an empty one cannot be called.
void expect_keepalive(const WsLine& line) {
    ASSERT_TRUE(line.options.keepalive);
    // The keep-alive is a function that makes the text to send, so it is called here rather than
    // compared as a value.
    EXPECT_EQ(line.options.keepalive(), "ping");
    EXPECT_EQ(line.options.keepalive_interval, std::chrono::milliseconds(30000));
}

// Three subscriptions, one of them a repeat, go out over one connection. What was sent and what is
// remembered for a restore are counted apart, because the repeat is sent again but remembered
// once.
TEST_F(BitgetTest, PublicSubscriptionsShareOneKeptAliveConnection) {
    auto client = make();
    ASSERT_TRUE(client->subscribe_trades(btc_usdt()).ok());
    ASSERT_TRUE(client->subscribe_trades(btc_usdt()).ok());
    ASSERT_TRUE(client->subscribe_book(btc_usdt()).ok());
    ASSERT_EQ(ws->lines.size(), 1u);
    EXPECT_EQ(ws->line().url, "wss://ws.bitget.com/v2/ws/public");
    expect_keepalive(ws->line());
    const std::string trade = R"({"op":"subscribe","args":[{"instType":"SPOT","channel":"trade","instId":"BTCUSDT"}]})";
    // The texts are compared byte for byte, so the member order instType, channel, instId is part
    // of what is checked.
    EXPECT_EQ(ws->line().sent, (std::vector<std::string>{trade, trade,
                                                          R"({"op":"subscribe","args":[{"instType":"SPOT","channel":"books","instId":"BTCUSDT"}]})"}));
    // Three messages were sent but two subscriptions are held: the second trade request falls
    // together with the first. The ids go by market, so trade and books on BTCUSDT give a single
    // entry.
    EXPECT_EQ(client->market_stream.subscriptions().size(), 2u);
    EXPECT_EQ(client->market_stream.ids(), (std::vector<std::string>{"BTCUSDT"}));

    // This second client dials its own connection on the same hub. From here ws->last() is the
    // futures line, while ws->line() is still the first client's.
    auto fut = futures();
    ASSERT_TRUE(fut->subscribe_ticker(btc_usdt()).ok());
    EXPECT_EQ(ws->last().sent.back(),
              R"({"op":"subscribe","args":[{"instType":"USDT-FUTURES","channel":"ticker","instId":"BTCUSDT"}]})");
    // A market text cannot break out of its string.
    ASSERT_TRUE(client->subscribe_trades(Symbol("X\",\"op\":\"login", "USDT")).ok());
    // Parsing the message back proves the quotes were escaped: unescaped, instId would end at X
    // and a second op member would follow. The id is the upper-cased base with the quote appended,
    // hence OP and LOGINUSDT.
    EXPECT_EQ(nlohmann::json::parse(ws->line().sent.back())["args"][0]["instId"], "X\",\"OP\":\"LOGINUSDT");
}

// The order of the checks matters here. A client that lacks both a connector and credentials
// reports the credentials for user data, but a public subscription needs none and so reports the
// connection.
TEST_F(BitgetTest, WithoutAConnectorSubscriptionsAreNotConnected) {
    auto client = make({.credentials = false});
    client->with_ws_connector(nullptr);
    EXPECT_EQ(client->subscribe_trades(btc_usdt()).error(), ExchangeError::not_connected());
    EXPECT_EQ(client->subscribe_user_data().error(),
              ExchangeError::invalid_credentials("user-data stream requires credentials"));
    // This client still has its connector, so the error comes from the missing passphrase and not
    // from a failed dial.
    auto no_passphrase = make({.passphrase = false});
    EXPECT_EQ(no_passphrase->subscribe_user_data().error(), ExchangeError::invalid_credentials("Bitget requires a passphrase"));
    // Both user-data errors are found before a connection is opened, so the hub has seen no url at
    // all.
    EXPECT_TRUE(ws->urls.empty());
}

// One message carries all three private channels. The account channel is selected by coin, the two
// order channels by instId. The instType is the futures one, so this text fits clients made by
// futures() and not those made by make().
const std::string kPrivateSubscription =
    R"({"op":"subscribe","args":[{"instType":"USDT-FUTURES","channel":"orders","instId":"default"},{"instType":"USDT-FUTURES","channel":"account","coin":"default"},{"instType":"USDT-FUTURES","channel":"orders-algo","instId":"default"}]})";

// The login is answered within subscribe_user_data() itself: it returns with both messages already
// sent and no poll in between. The answer therefore has to be set up before the call.
TEST_F(BitgetTest, UserStreamLogsInAndSubscribesOnceTheLoginIsAdmitted) {
    answer_logins();
    auto client = futures();
    ASSERT_TRUE(client->subscribe_user_data().ok());
    WsLine& line = ws->line();
    EXPECT_EQ(line.url, "wss://ws.bitget.com/v2/ws/private");
    expect_keepalive(line);
    // Base64 HMAC-SHA256 of "1700000000GET/user/verify", computed independently;
    // the subscription goes out on the venue's admission, plan orders included.
    EXPECT_EQ(line.sent, (std::vector<std::string>{
                             R"({"op":"login","args":[{"apiKey":"bg_0123456789abcdef0123456789abcdef","passphrase":"pass-phrase-42","timestamp":"1700000000","sign":"pm1+aj9ZKSuabrrZa8FZ6cDmurFpzb3J7BrMECN8rCo="}]})",
                             kPrivateSubscription}));
    EXPECT_FALSE(line.closed_by_client);
    // The admission of a first login is not an event; Reconnected is kept for a stream that was
    // lost and came back.
    EXPECT_TRUE(client->poll_events().empty());

    // The code may be written as a text; frames before the verdict are passed over.
    ws->on_connect = [](WsLine& l) {
        // The handler runs for each text the client sends and answers the login alone, so the
        // subscription that follows gets no reply. The pong ahead of the verdict is not JSON and
        // must not end the wait.
        l.on_send = [](WsLine& me, const std::string& text) {
            if (text.find(R"("op":"login")") != std::string::npos) me.text("pong").text(R"({"event":"login","code":"0"})");
        };
    };
    ASSERT_TRUE(client->subscribe_user_data().ok());
    EXPECT_EQ(ws->line(1).sent.back(), kPrivateSubscription);
}

// Each row gives one way for the login to fail and the error that subscribe_user_data() must
// return for it. Whatever the cause, the same clean-up is checked at the end of the loop.
TEST_F(BitgetTest, ARefusedOrUnansweredLoginIsTheSubscriptionsError) {
    struct Case {
        const char* name;
        std::optional<std::string> verdict;  // none: the venue stays silent
        // Read only when there is no verdict. It tells a connection that ends at once
        // (not_connected) from one that stays open without a word (timeout).
        bool peer_leaves = false;
        ExchangeError error;
    };
    // The code appears in the error as quoted text even where the venue wrote a number: 30005
    // becomes "30005". In the row with the repeated keys, a reader that kept the last value of
    // each would see event login with code 0 and take it for an admission.
    const Case cases[] = {
        {"refused", R"({"event":"error","code":30005,"msg":"Invalid ACCESS_KEY"})", false,
         ExchangeError::authentication_failed("Bitget refused the user-data login: \"Invalid ACCESS_KEY\" (code \"30005\")")},
        {"login refused", R"({"event":"login","code":"30012","msg":"Invalid ACCESS_PASSPHRASE"})", false,
         ExchangeError::authentication_failed(
             "Bitget refused the user-data login: \"Invalid ACCESS_PASSPHRASE\" (code \"30012\")")},
        // A refusal that quotes the key back does not show it.
        {"quoting the key", R"({"event":"error","code":30005,"msg":"bad key bg_0123456789abcdef0123456789abcdef"})", false,
         ExchangeError::authentication_failed("Bitget refused the user-data login: \"bad key [withheld]\" (code \"30005\")")},
        // A verdict that gives a key twice is no admission.
        {"a key twice", R"({"event":"error","code":30001,"event":"login","code":0})", false,
         ExchangeError::deserialization("duplicate field `event`")},
        {"silent", std::nullopt, false, ExchangeError::timeout()},
        {"gone", std::nullopt, true, ExchangeError::not_connected()},
    };
    // The hub is shared by all rows, so its lines are cleared each time; otherwise the count of
    // one connection below would hold for the first row alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ws->lines.clear();
        if (c.verdict) {
            answer_logins(*c.verdict);
        } else {
            // A handler is set for the silent row too. Without it the one left by the previous row
            // would go on answering the login.
            ws->on_connect = [leaves = c.peer_leaves](WsLine& line) {
                if (leaves) line.drop();
            };
        }
        auto client = futures();
        const Status subscribed = client->subscribe_user_data();
        ASSERT_FALSE(subscribed.ok());
        // For a message that does not parse, the kind is compared and the wording is left open;
        // the other rows compare the whole error.
        if (c.error.kind() == Kind::Deserialization) {
            EXPECT_EQ(subscribed.error().kind(), Kind::Deserialization) << subscribed.error().to_string();
        } else {
            EXPECT_EQ(subscribed.error(), c.error) << subscribed.error().to_string();
        }
        // Nothing was subscribed, the connection is let go, and the stream is
        // not one to restore.
        ASSERT_EQ(ws->lines.size(), 1u);
        // A peer that leaves during the connect gets no login at all. In the other rows the single
        // message is the login, which shows that no subscription followed it.
        EXPECT_EQ(ws->line().sent.size(), c.peer_leaves ? 0u : 1u);
        EXPECT_TRUE(ws->line().closed_by_client);
        // An inactive stream is what keeps the poll below from dialling again, so the line count
        // must still be one after it.
        EXPECT_FALSE(client->user_stream.active());
        EXPECT_TRUE(client->poll_events().empty());
        EXPECT_EQ(ws->lines.size(), 1u);
    }
}

// The clock counts milliseconds and the login carries seconds. -1999 / 1000 truncates to -1, where
// rounding down would give -2.
TEST_F(BitgetTest, LoginTimeIsTruncatedTowardZero) {
    answer_logins();
    auto client = make();
    client->set_clock(fixed_clock(-1999));
    ASSERT_TRUE(client->subscribe_user_data().ok());
    const nlohmann::json login = nlohmann::json::parse(ws->line().sent[0]);
    EXPECT_EQ(login["args"][0]["timestamp"], "-1");
    // The signature has to cover the same text as the timestamp member. If the two were rounded
    // differently, the signed payload would not match the time sent beside it.
    EXPECT_EQ(login["args"][0]["sign"], bitget::sign_payload(kSecret, "-1GET/user/verify"));
}

// Follows the user stream through its life on one client: absent, opened, replaced, kept alive,
// and left in place when a further login fails.
TEST_F(BitgetTest, ASecondUserStreamReplacesTheFirstAndKeepaliveSendsPing) {
    answer_logins();
    auto client = make();
    // With no user stream there is nothing to keep alive: the call succeeds and must not open a
    // connection by itself.
    ASSERT_TRUE(client->keepalive_user_data().ok());
    EXPECT_TRUE(ws->lines.empty());
    ASSERT_TRUE(client->subscribe_user_data().ok());
    ASSERT_TRUE(client->subscribe_user_data().ok());
    ASSERT_EQ(ws->lines.size(), 2u);
    // The replaced connection is closed by the client, so two user streams do not deliver the same
    // account side by side.
    EXPECT_TRUE(ws->line(0).closed_by_client);
    EXPECT_FALSE(ws->line(1).closed_by_client);
    ASSERT_TRUE(client->keepalive_user_data().ok());
    EXPECT_EQ(ws->line(1).sent.back(), "ping");
    // The stream exists but its line takes no more texts, so the same call that succeeded without
    // a stream now reports an error.
    ws->line(1).refuse_sends = true;
    EXPECT_EQ(client->keepalive_user_data().error(), ExchangeError::not_connected());

    // A login that cannot be sent leaves the stream as it was.
    ws->on_connect = [](WsLine& l) { l.refuse_sends = true; };
    EXPECT_EQ(client->subscribe_user_data().error(), ExchangeError::not_connected());
    // The new connection is closed and the old one stays open, so the old stream must not be let
    // go before the new login has gone out.
    EXPECT_TRUE(ws->line(2).closed_by_client);
    EXPECT_FALSE(ws->line(1).closed_by_client);
}

// A table of frames and the events they decode to. It also fixes how absent or odd values read: a
// missing bidPr or baseVolume gives 0, an "available" of "null" gives 0, and an empty or missing
// clientOid gives no client id.
TEST(BitgetDecode, EveryChannel) {
    struct Case {
        const char* name;
        // The frame exactly as it comes off the wire, which need not be JSON.
        std::string frame;
        // Empty means that the frame is read without error and yields nothing. The pong row is the
        // exception and is handled apart in the loop.
        std::vector<Event> events;
    };
    // Trades, books and tickers take their market from the arg: the ticker row has ETHUSDT in its
    // item and still gives BTCUSDT. Orders take it from the item, since their arg says "default",
    // and ETHBTC is split into ETH and BTC.
    const Symbol btc = btc_usdt();
    // Times are read from text. In a trade "+5" gives 5 and "-5" gives -5, while the number 5
    // gives 0; in a book "-5" gives 0. A book's item ts also fills its update numbers: ts "7"
    // gives 7, 7 and 7, and seq is not used. Without an action a book is a delta, so a snapshot
    // has to say that it is one.
    const Case cases[] = {
        {"trade", R"({"action":"snapshot","arg":{"instType":"SPOT","channel":"trade","instId":"BTCUSDT"},"data":[{"ts":"1695716760565","price":"27000.5","size":"0.001","side":"buy","tradeId":"1"},{"ts":"+5","price":"1","size":"2","side":"sell"}],"ts":1695716761589})",
         {TradePrint{btc, dec("27000.5"), dec("0.001"), Side::Buy, 1695716760565}, TradePrint{btc, dec("1"), dec("2"), Side::Sell, 5}}},
        {"trade ts as number and negative", R"({"arg":{"channel":"trade","instId":"BTCUSDT"},"data":[{"ts":5,"price":"1","size":"2","side":"sell"},{"ts":"-5","price":"1","size":"2","side":"sell"}]})",
         {TradePrint{btc, dec("1"), dec("2"), Side::Sell, 0}, TradePrint{btc, dec("1"), dec("2"), Side::Sell, -5}}},
        {"book snapshot", R"({"action":"snapshot","arg":{"instType":"SPOT","channel":"books","instId":"BTCUSDT"},"data":[{"asks":[["27000.5","8.760"]],"bids":[["27000.0","2.710"],["26999.5","1.460"]],"checksum":0,"seq":123,"ts":"1695716059516"}],"ts":1695716059516})",
         {OrderBookSnapshot{btc, 1695716059516, {{dec("27000.0"), dec("2.710")}, {dec("26999.5"), dec("1.460")}}, {{dec("27000.5"), dec("8.760")}}, 1695716059516}}},
        {"book update", R"({"action":"update","arg":{"channel":"books","instId":"BTCUSDT"},"data":[{"asks":[],"bids":[["1","0"]],"ts":"-5"}]})",
         {BookDelta{btc, 0, 0, {{dec("1"), dec("0")}}, {}, 0}}},
        {"book without action", R"({"arg":{"channel":"books","instId":"BTCUSDT"},"data":[{"asks":[],"bids":[],"ts":"7"}]})",
         {BookDelta{btc, 7, 7, {}, {}, 7}}},
        {"ticker", R"({"action":"snapshot","arg":{"instType":"SPOT","channel":"ticker","instId":"BTCUSDT"},"data":[{"instId":"ETHUSDT","lastPr":"27000.5","open24h":"1","bidPr":"27000","askPr":"27000.5","bidSz":"2","baseVolume":"1349.43","ts":"1695702438018"}]})",
         {Ticker{btc, dec("27000.5"), dec("27000"), dec("27000.5"), dec("1349.43"), 1695702438018}}},
        {"ticker without bid", R"({"arg":{"channel":"ticker","instId":"BTCUSDT"},"data":[{"lastPr":"2","askPr":"3"}]})",
         {Ticker{btc, dec("2"), dec("0"), dec("3"), dec("0"), 0}}},
        // The stream's "baseVolume" is the last fill; "accBaseVolume" the order's whole fill.
        {"order", R"({"action":"snapshot","arg":{"instType":"SPOT","channel":"orders","instId":"default"},"data":[{"instId":"ETHBTC","orderId":"1","clientOid":"c","size":"0.01","orderType":"limit","force":"gtc","side":"buy","price":"27000","fillPrice":"27000","baseVolume":"0.004","accBaseVolume":"0.006","priceAvg":"27000","status":"partially_filled","cTime":"1","uTime":"2"}]})",
         {Order{"1", "c", Symbol("ETH", "BTC"), Side::Buy, OrderType::Limit, OrderStatus::PartiallyFilled, dec("0.01"), dec("0.006"), dec("27000"), dec("27000"), std::nullopt}}},
        // A spot market buy's "size" is quote: it reads as the base bought; a futures one as sized.
        {"spot market buy", R"({"action":"snapshot","arg":{"instType":"SPOT","channel":"orders","instId":"default"},"data":[{"instId":"LTCUSDT","orderId":"2","clientOid":"","size":"6","notional":"6","orderType":"market","side":"buy","fillPrice":"65.5","baseVolume":"0.05","accBaseVolume":"0.0915","priceAvg":"65.521","status":"filled"}]})",
         {Order{"2", std::nullopt, Symbol("LTC", "USDT"), Side::Buy, OrderType::Market, OrderStatus::Filled, dec("0.0915"), dec("0.0915"), std::nullopt, dec("65.521"), std::nullopt}}},
        {"futures market buy", R"({"action":"snapshot","arg":{"instType":"USDT-FUTURES","channel":"orders","instId":"default"},"data":[{"instId":"BTCUSDT","orderId":"3","size":"0.01","orderType":"market","side":"buy","tradeSide":"open","accBaseVolume":"0.004","status":"partially_filled"}]})",
         {Order{"3", std::nullopt, btc, Side::Buy, OrderType::Market, OrderStatus::PartiallyFilled, dec("0.01"), dec("0.004"), std::nullopt, std::nullopt, std::nullopt}}},
        {"spot account", R"({"action":"snapshot","arg":{"instType":"SPOT","channel":"account","coin":"default"},"data":[{"coin":"USDT","available":"10.5","frozen":"1","uTime":"1"},{"coin":"BTC","available":"null"}]})",
         {BalanceUpdate{{{"USDT", dec("10.5"), dec("1")}, {"BTC", dec("0"), dec("0")}}}}},
        {"futures account", R"({"action":"snapshot","arg":{"instType":"USDT-FUTURES","channel":"account","coin":"default"},"data":[{"marginCoin":"USDT","frozen":"0.5","available":"11.9","maxOpenPosAvailable":"11.9","equity":"12.4"}]})",
         {BalanceUpdate{{{"USDT", dec("11.9"), dec("0.5")}}}}},
        {"account without data", R"({"arg":{"channel":"account"}})", {BalanceUpdate{}}},
        {"unsubscribed market", R"({"arg":{"channel":"trade","instId":"ethusdc"},"data":[{"price":"1","size":"1","side":"buy"}]})",
         {TradePrint{Symbol("ETHUSDC", ""), dec("1"), dec("1"), Side::Buy, 0}}},
        {"pong", "pong", {}},
        {"no arg", R"({"data":[{"price":"1"}]})", {}},
        {"channel not a text", R"({"arg":{"channel":5},"data":[]})", {}},
        {"other channel", R"({"arg":{"channel":"candle1m"},"data":[[1]]})", {}},
        // Acknowledgements name the channel but carry no data: no event, not an empty balance list.
        {"subscribe ack", R"({"event":"subscribe","arg":{"instType":"SPOT","channel":"account","coin":"default"}})", {}},
        {"error event", R"({"event":"error","code":30001,"msg":"instType:SPOT,channel:trade,instId:X doesn't exist"})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = bitget::decode_ws_message(c.frame, kBtc);
        // The bare pong is not JSON, so this decoder returns an error for it and the row's empty
        // event list is not compared.
        if (c.frame == "pong") {
            EXPECT_FALSE(decoded.ok());
            continue;
        }
        ASSERT_TRUE(decoded.ok()) << decoded.error().to_string();
        // The expected events are wrapped in a Result so that both sides pass through the same
        // render() and are compared as text, which also shows the difference when a row fails.
        EXPECT_EQ(render(decoded), render(Result<std::vector<Event>>(c.events)));
    }
}

// A message is decoded whole or not at all. In the first row a good trade comes before the bad
// one, and the result is still an error with no partial list.
TEST(BitgetDecode, OneBadItemFailsTheWholeMessage) {
    // A value of the wrong type counts as missing: the number 1 as price is a "missing string
    // field", and null or {} as bids are "missing depth levels". Sides are case-sensitive, so BUY
    // is unknown although buy is read. No frame has an instId, yet the error named is the item's.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"arg":{"channel":"trade"},"data":[{"price":"1","size":"1","side":"buy"},{"price":"1","size":"1","side":"BUY"}]})",
         "deserialization error: unknown side \"BUY\""},
        {R"({"arg":{"channel":"trade"},"data":[{"price":1,"size":"1","side":"buy"}]})",
         "deserialization error: missing string field \"price\""},
        {R"({"arg":{"channel":"ticker"},"data":[{"bidPr":"1"}]})", "deserialization error: missing string field \"lastPr\""},
        {R"({"arg":{"channel":"books"},"data":[{"bids":null,"asks":[]}]})", "deserialization error: missing depth levels"},
        {R"({"arg":{"channel":"books"},"data":[{"bids":{},"asks":[]}]})", "deserialization error: missing depth levels"},
        {R"({"arg":{"channel":"orders"},"data":[{"orderId":"1"}]})", "deserialization error: missing field `side`"},
        {R"({"arg":{"channel":"account"},"data":[{"available":"1"}]})", "deserialization error: missing field `coin`"},
    };
    for (const auto& [frame, text] : cases) {
        const auto decoded = bitget::decode_ws_message(frame, kBtc);
        ASSERT_FALSE(decoded.ok()) << frame;
        EXPECT_EQ(decoded.error().to_string(), text);
    }
}

// The hot reader is held to the document decoder: for a frame it takes, both must render the same
// events. For a frame it declines it returns false and leaves the caller's list as it was.
TEST(BitgetDecode, TheHotReaderTakesTradesAndBooksAndLeavesTheRest) {
    const std::string trade = R"({"action":"update","arg":{"instType":"SPOT","channel":"trade","instId":"BTCUSDT"},"data":[{"ts":"1","price":"2","size":"3","side":"sell","tradeId":"9"}],"ts":1})";
    // What is already in the caller's list stays; a declined message adds nothing to it.
    std::vector<Event> hot(1, Event(Subscribed{"earlier"}));
    ASSERT_TRUE(bitget::decode_hot_frame(trade, kBtc, hot));
    // The earlier entry plus the one trade. The earlier one is then erased so that the rest can be
    // compared with the document decoder, which starts from an empty list.
    ASSERT_EQ(hot.size(), 2u);
    hot.erase(hot.begin());
    EXPECT_EQ(render(Result<std::vector<Event>>(std::move(hot))), render(bitget::decode_ws_document(trade, kBtc)));
    // Taken in any member order: a book's action decides snapshot or update
    // wherever it stands, and an item's members its kind does not read are passed over.
    for (const std::string& taken : {
             // Here data comes before both arg and action, so the reader meets the levels before
             // it knows the channel or whether they form a snapshot. It cannot settle the event's
             // type until the frame has ended.
             std::string(R"({"data":[{"bids":[["1","2"]],"asks":[],"ts":"5"}],"arg":{"channel":"books","instId":"BTCUSDT"},)"
                         R"("action":"snapshot"})"),
             std::string(R"({"arg":{"channel":"books","instId":"BTCUSDT"},"data":[{"bids":[],"asks":[["1","2"]],"ts":"5"}],)"
                         R"("action":"snapshot"})"),
             std::string(R"({"action":"snapshot","data":[{"price":"2","size":"3","side":"buy","bids":[["1","2"]]}],)"
                         R"("arg":{"channel":"trade","instId":"BTCUSDT"}})"),
             std::string(R"({"arg":{"channel":"books","instId":"BTCUSDT"},"data":[{"bids":[],"asks":[],"price":{"x":1}}]})"),
             // The venue's own layout in part: a member added, moved, missing
             // or of another type, at the frame, the item and the arg.
             std::string(R"({"action":"snapshot","arg":{"instType":"SPOT","channel":"books","instId":"BTCUSDT"},"data":[{"asks":[["1","2"]],)"
                         R"("bids":[],"checksum":0,"seq":3,"ts":"4"}],"ts":1,"x":2})"),
             std::string(R"({"action":"update","arg":{"instType":"SPOT","channel":"books","instId":"BTCUSDT"},"data":[{"asks":[["1","2"]],)"
                         R"("bids":[],"checksum":"0","seq":3,"ts":"4","x":[]}],"ts":"1"})"),
             std::string(R"({"action":"update","arg":{"instType":"SPOT","channel":"books","instId":"BTCUSDT"},"data":[{"asks":[],)"
                         R"("bids":[["1","2"]],"seq":3,"ts":"4"}],"ts":1})"),
             std::string(R"({"action":"update","arg":{"instType":"SPOT","instId":"BTCUSDT","channel":"trade"},"data":[{"ts":"1",)"
                         R"("price":"2","size":"3","side":"buy","tradeId":9}],"ts":1})"),
             std::string(R"({"action":"update","arg":{"instType":"SPOT","channel":"trade","instId":"BTCUSDT","x":1},"data":[{"ts":"1",)"
                         R"("price":"2","size":"3","side":"buy"},{"ts":"1","price":"2","size":"3","side":"buy","tradeId":"9","x":1}],"ts":1})"),
         }) {
        // A fresh list for each frame, so that the comparison sees this frame's events alone.
        std::vector<Event> read;
        EXPECT_TRUE(bitget::decode_hot_frame(taken, kBtc, read)) << taken;
        EXPECT_EQ(render(Result<std::vector<Event>>(std::move(read))), render(bitget::decode_ws_document(taken, kBtc)))
            << taken;
    }
    // Declined does not mean malformed. A ticker is a sound message of a kind this reader does not
    // take, and a numeric ts such as 7 is one the document path reads as 0. Others repeat a key,
    // have an unknown side or a negative size; repeats are declined even when the second data
    // array comes at the very end.
    for (const std::string& declined : {
             std::string(R"({"arg":{"channel":"ticker","instId":"BTCUSDT"},"data":[{"lastPr":"1"}]})"),
             std::string(R"({"event":"subscribe","arg":{"channel":"trade","instId":"BTCUSDT"}})"),
             std::string(R"({"arg":{"channel":"trade"},"data":[{"price":"1","price":"2","size":"1","side":"buy"}]})"),
             std::string(R"({"arg":{"channel":"trade"},"data":[{"price":"1","size":"1","side":"BUY"}]})"),
             std::string(R"({"arg":{"channel":"trade"},"data":[{"ts":7,"price":"1","size":"1","side":"buy"}]})"),
             std::string(R"({"action":"update","arg":{"instType":"SPOT","channel":"trade","instId":"BTCUSDT"},"data":[{"ts":"1",)"
                         R"("price":"2","size":"3","side":"buy","tradeId":"9","size":"4"}],"ts":1})"),
             std::string(R"({"action":"update","arg":{"instType":"SPOT","channel":"books","instId":"BTCUSDT"},"data":[{"asks":[],)"
                         R"("bids":[["1","-2"]],"checksum":0,"seq":3,"ts":"4"}],"ts":1})"),
             std::string(R"({"action":"update","arg":{"instType":"SPOT","channel":"books","instId":"BTCUSDT"},"data":[],"ts":1,"data":[]})"),
             // The first item reads, the second does not: the whole message is declined.
             std::string(R"({"arg":{"channel":"trade"},"data":[{"ts":"1","price":"2","size":"3","side":"sell"},)"
                         R"({"ts":"1","price":"1","size":"1","side":"BUY"}]})")}) {
        // The list starts with one entry to catch leftovers. In the last frame the first item is a
        // good sell; if it were not taken back when the second fails, the size would be 2.
        std::vector<Event> untouched(1, Event(Subscribed{"earlier"}));
        EXPECT_FALSE(bitget::decode_hot_frame(declined, kBtc, untouched)) << declined;
        EXPECT_EQ(untouched.size(), 1u) << declined;
    }
}

// Both streams drop with a frame still unread. One poll must deliver those frames, report the
// losses and dial again; the private stream then needs a second poll for its login.
TEST_F(BitgetTest, PollDrainsBothStreamsThenRestoresThem) {
    answer_logins();
    auto client = make();
    // The clock reads a shared value, so the test can move time on after the client has been given
    // the clock.
    auto now = std::make_shared<std::int64_t>(kNow);
    client->set_clock([now] { return *now; });
    ASSERT_TRUE(client->subscribe_trades(btc_usdt()).ok());
    ASSERT_TRUE(client->subscribe_user_data().ok());
    // These references are used again after more connections have been added, so the hub has to
    // keep its lines in place as it grows.
    WsLine& pub = ws->line(0);
    WsLine& priv = ws->line(1);
    // The frame is queued before the drop, so it still has to reach the caller ahead of the
    // Disconnected.
    pub.text(R"({"arg":{"channel":"trade","instId":"BTCUSDT"},"data":[{"price":"1","size":"1","side":"buy"}]})").drop();
    priv.text(R"({"arg":{"channel":"account"},"data":[{"coin":"USDT","available":"1"}]})").drop();
    const std::vector<Event> events = client->poll_events();
    // Two data events, two Disconnected and one Reconnected. The public stream is back as soon as
    // it is dialled, while the private one still waits for its verdict and is missing here.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_TRUE(std::holds_alternative<TradePrint>(events[0]));
    EXPECT_TRUE(std::holds_alternative<BalanceUpdate>(events[1]));
    EXPECT_TRUE(std::holds_alternative<Disconnected>(events[2]));
    EXPECT_TRUE(std::holds_alternative<Disconnected>(events[3]));
    EXPECT_TRUE(std::holds_alternative<Reconnected>(events[4]));
    ASSERT_EQ(ws->lines.size(), 4u);
    // The private stream logs in afresh; the public one replays its subscription.
    EXPECT_EQ(ws->line(2).url, "wss://ws.bitget.com/v2/ws/private");
    EXPECT_EQ(nlohmann::json::parse(ws->line(2).sent[0])["op"], "login");
    EXPECT_EQ(ws->line(3).sent, pub.sent);
    expect_keepalive(ws->line(2));
    expect_keepalive(ws->line(3));
    // The private stream is back once the venue has admitted its login.
    const std::vector<Event> back = client->poll_events();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Reconnected>(back[0]));
    // The login and then the subscription, which was held back until this poll read the admission.
    EXPECT_EQ(ws->line(2).sent.size(), 2u);
    ws->line(2).text(R"({"arg":{"channel":"account"},"data":[]})");
    // An account frame with an empty data list still gives one event, a balance update without
    // entries. It shows that the restored line is being read.
    ASSERT_EQ(client->poll_events().size(), 1u);
    EXPECT_TRUE(client->poll_events().empty());

    // A failed redo is tried again after the back-off, the outage reported once.
    ws->line(2).drop();
    // The failure is queued for the next dial, which uses it up and adds no line to the hub.
    ws->connect_failures.push_back(ExchangeError::network("refused"));
    const std::vector<Event> lost = client->poll_events();
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Disconnected>(lost[0]));
    EXPECT_TRUE(client->poll_events().empty());
    *now += 600;
    EXPECT_TRUE(client->poll_events().empty());
    // By 600 ms the queued failure has been used, yet the count stays at four. The failed attempt
    // gives no event, since the outage was already reported.
    EXPECT_TRUE(ws->connect_failures.empty());
    EXPECT_EQ(ws->lines.size(), 4u);
    *now += 1000;
    EXPECT_TRUE(client->poll_events().empty());
    // At 1600 ms the dial succeeds. That poll is silent because the login is merely sent in it;
    // the next one reads the admission and reports Reconnected.
    EXPECT_EQ(ws->lines.size(), 5u);
    const std::vector<Event> again = client->poll_events();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Reconnected>(again[0]));
}

// During a restore the login is not waited for inside a call; each poll moves it on by a step. The
// clock is moved by hand, so a dial that comes too early or too late shows in the number of lines.
TEST_F(BitgetTest, ARestoredStreamWhoseLoginIsRefusedStaysDown) {
    answer_logins();
    auto client = futures();
    auto now = std::make_shared<std::int64_t>(kNow);
    client->set_clock([now] { return *now; });
    ASSERT_TRUE(client->subscribe_user_data().ok());
    // Changed after the first login was admitted, so the refusal meets the restore and not the
    // original subscription.
    answer_logins(R"({"event":"error","code":30005,"msg":"Invalid ACCESS_KEY"})");
    ws->line(0).drop();
    const std::vector<Event> lost = client->poll_events();
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Disconnected>(lost[0]));
    // The first attempt to restore comes in the same poll that reports the loss, without any
    // back-off.
    ASSERT_EQ(ws->lines.size(), 2u);
    // The refusal ends the new connection: no Reconnected, nothing subscribed,
    // and the next login waits for the back-off.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(client->poll_events().empty());
    EXPECT_TRUE(ws->line(1).closed_by_client);
    EXPECT_EQ(ws->line(1).sent.size(), 1u);
    EXPECT_EQ(ws->lines.size(), 2u);
    *now += 500;
    // 500 ms are enough for the next attempt. This poll dials and sends the login, and the one
    // after it reads the refusal and closes the line.
    EXPECT_TRUE(client->poll_events().empty());
    ASSERT_EQ(ws->lines.size(), 3u);
    EXPECT_TRUE(client->poll_events().empty());
    EXPECT_TRUE(ws->line(2).closed_by_client);

    // A venue that does not answer at all: the login is given up at its
    // deadline, still without Reconnected.
    ws->on_connect = nullptr;
    *now += 1000;
    EXPECT_TRUE(client->poll_events().empty());
    ASSERT_EQ(ws->lines.size(), 4u);
    EXPECT_TRUE(client->poll_events().empty());
    // With no time passed the login is still pending, so an unanswered line has to stay open here.
    EXPECT_FALSE(ws->line(3).closed_by_client);
    *now += client->login_timeout.count();
    // The clock now stands exactly login_timeout after the login was sent, and that already counts
    // as expired.
    EXPECT_TRUE(client->poll_events().empty());
    EXPECT_TRUE(ws->line(3).closed_by_client);

    // Once the venue admits a login again, the stream is back.
    answer_logins();
    *now += 10000;
    // Ten seconds outlast the back-off that has built up over the failures. The same two steps
    // follow: this poll dials and logs in, the next one reports the stream.
    EXPECT_TRUE(client->poll_events().empty());
    ASSERT_EQ(ws->lines.size(), 5u);
    const std::vector<Event> back = client->poll_events();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Reconnected>(back[0]));
    // The login and the subscription on the fifth connection; the refused ones before it stopped
    // after the login.
    EXPECT_EQ(ws->line(4).sent.size(), 2u);
}

}  // namespace
}  // namespace olvane::testing::bitget_test
