// OKX WebSocket streams: subscribe texts, frame decoding (document and hot
// readers), keep-alive on every connection, the user stream's login, and
// restore after a drop.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/exchanges/okx/stream_decode.hpp"
#include "exchanges/okx_fixture.hpp"
#include "support/event_render.hpp"
#include "support/stream_agreement.hpp"

namespace olvane::testing {
namespace {

using nlohmann::json;

// The test compares this text byte for byte, so the order of the members and of the three channels
// counts. The two order channels carry an instType, SPOT for the client that make() builds; the
// account channel takes none.
constexpr std::string_view kUserSubscribe =
    R"({"op":"subscribe","args":[{"channel":"orders","instType":"SPOT"},{"channel":"orders-algo","instType":"SPOT"},)"
    R"({"channel":"account"}]})";

// The venue's answer to each login text.
void answer_logins(WsLine& line) {
    // The answer is pushed from inside the send hook, so a client that waits for it within the
    // same call finds it. Texts other than a login get no answer. Tests assign this function to
    // ws->on_connect before the connection is made, since the hook is set per connection.
    line.on_send = [](WsLine& l, const std::string& sent) {
        if (sent.find(R"("op":"login")") != std::string::npos) l.text(std::string(kLoginOk));
    };
}

class OkxStreamTest : public OkxTest {
protected:
    // Each call starts with an empty vector, so the result is exactly what this one frame appended
    // and a dropped frame shows as an empty result. With the default empty map no venue id is
    // known, and the symbol has to be derived from the id's own text.
    std::vector<Event> decode(std::string_view frame, const kit::VenueSymbolMap& symbols = {}) {
        std::vector<Event> events;
        okx::decode_frame(frame, symbols, events);
        return events;
    }
};

// The ASSERT leaves only this helper, not the test that called it: it keeps an empty callback from
// being invoked on the next line, while the caller's own checks go on. Both bounds are strict, so
// an interval of 0 or of exactly 30 seconds fails.
void expect_keepalive(const WsLine& line) {
    ASSERT_TRUE(line.options.keepalive);
    EXPECT_EQ(line.options.keepalive(), "ping");
    EXPECT_GT(line.options.keepalive_interval.count(), 0);
    EXPECT_LT(line.options.keepalive_interval, std::chrono::seconds(30));
}

TEST_F(OkxStreamTest, PublicSubscriptionsOnPort443WithKeepalive) {
    auto client = swap();
    ASSERT_TRUE(client->subscribe_trades(btc_usdt()));
    ASSERT_TRUE(client->subscribe_book(btc_usdt()));
    // Repeats the first call on purpose: the text goes out again, but the stream records the
    // subscription once.
    ASSERT_TRUE(client->subscribe_trades(btc_usdt()));
    ASSERT_EQ(ws->lines.size(), 1u);
    EXPECT_EQ(ws->line().url, "wss://ws.okx.com:443/ws/v5/public");
    expect_keepalive(ws->line());
    const std::string trades = R"({"op":"subscribe","args":[{"channel":"trades","instId":"BTC-USDT-SWAP"}]})";
    // Three calls give three texts in call order on the one connection; the repeated trades call
    // is not swallowed.
    EXPECT_EQ(ws->line().sent,
              (std::vector<std::string>{trades, R"({"op":"subscribe","args":[{"channel":"books","instId":"BTC-USDT-SWAP"}]})",
                                        trades}));
    // Two and not three, because the second trades call matches a recorded one. This set is what
    // gets replayed after a drop, so a duplicate here would be sent twice on the new connection.
    EXPECT_EQ(client->market_stream.subscriptions().size(), 2u);

    // A drop: Disconnected, then the two recorded subscriptions on a new connection.
    ws->line().drop();
    // One poll both reports the drop and reconnects, so the two events arrive together in this
    // order. The public stream has no login to wait for; the user stream needs a further poll
    // before it reports Reconnected.
    const auto events = client->poll_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<Disconnected>(events[0]));
    EXPECT_TRUE(std::holds_alternative<Reconnected>(events[1]));
    ASSERT_EQ(ws->lines.size(), 2u);
    EXPECT_EQ(ws->line(1).sent.size(), 2u);
    // The keep-alive options belong to a connection, so the replacement has to be given them
    // again.
    expect_keepalive(ws->line(1));

    auto demo = make({.testnet = true});
    ASSERT_TRUE(demo->subscribe_ticker(btc_usdt()));
    // The testnet client differs in the host only, with the same port and path. It is a spot
    // client, so its instId below is BTC-USDT without the -SWAP suffix seen above.
    EXPECT_EQ(ws->last().url, "wss://wspap.okx.com:443/ws/v5/public");
    EXPECT_EQ(ws->last().sent.at(0), R"({"op":"subscribe","args":[{"channel":"tickers","instId":"BTC-USDT"}]})");
}

TEST_F(OkxStreamTest, SubscribeTextsAreWrittenAsJson) {
    auto client = make();
    // The base asset holds the characters that would end the args array and add a second op member
    // if the text were put together by plain concatenation.
    ASSERT_TRUE(client->subscribe_trades(Symbol(R"(BTC"}],"op":"unsubscribe)", "USDT")));
    const json sent = json::parse(ws->line().sent.at(0));
    EXPECT_EQ(sent.at("op"), "subscribe");
    // The whole asset stays inside one string value. It is upper-cased on the way, which is why op
    // and unsubscribe appear here as OP and UNSUBSCRIBE, followed by the usual dash and quote
    // asset.
    EXPECT_EQ(sent.at("args").at(0).at("instId"), R"(BTC"}],"OP":"UNSUBSCRIBE-USDT)");
    // The byte 0xff is not valid UTF-8 and cannot stand in JSON text, so the call returns an error
    // value for the symbol.
    EXPECT_EQ(client->subscribe_trades(Symbol("\xff", "USDT")).error().kind(), ExchangeError::Kind::InvalidSymbol);
    // The market kind decides this: the coin-margined client reports the call as unsupported.
    EXPECT_EQ(make({.kind = MarketKind::CoinMFutures})->subscribe_trades(btc_usdt()).error().is_unsupported(), true);
    auto bare = make();
    // A client without a connector must answer with an error value and not use the null pointer.
    bare->with_ws_connector(nullptr);
    EXPECT_EQ(bare->subscribe_trades(btc_usdt()).error(), ExchangeError::not_connected());
}

TEST_F(OkxStreamTest, TradesPushes) {
    // Keyed by the venue's id. An id found here gives the subscribed symbol; any other id is split
    // at its dashes.
    const kit::VenueSymbolMap subscribed{{"BTC-USDT-SWAP", btc_usdt()}};
    const auto events = decode(
        R"({"arg":{"channel":"trades","instId":"BTC-USDT-SWAP"},"data":[{"instId":"BTC-USDT-SWAP","tradeId":"130639474",)"
        R"("px":"42219.9","sz":"12","side":"sell","ts":"1630048897897","count":"3","source":"0","seqId":1234},)"
        R"({"instId":"ETH-USDT","px":"1","sz":"2","side":"buy"}]})",
        subscribed);
    // One event per item, in the order of the data array.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<TradePrint>(events[0]),
              (TradePrint{btc_usdt(), dec("42219.9"), dec("12"), Side::Sell, 1630048897897}));
    // This id is not in the map, so ETH-USDT is split into base and quote. The item has no ts,
    // which is allowed and reads as timestamp 0.
    EXPECT_EQ(std::get<TradePrint>(events[1]), (TradePrint{Symbol("ETH", "USDT"), dec("1"), dec("2"), Side::Buy, 0}));

    // Derivation without a map: the -SWAP suffix is dropped; an id without a dash becomes the base
    // with an empty quote; and "-USDT", whose base would be empty, is likewise kept whole as the
    // base.
    const std::pair<std::string, Symbol> ids[] = {
        {"ETH-USDT-SWAP", Symbol("ETH", "USDT")}, {"ETHUSDT", Symbol("ETHUSDT", "")}, {"-USDT", Symbol("-USDT", "")}};
    for (const auto& [id, symbol] : ids) {
        const auto got = decode(R"({"arg":{"channel":"trades"},"data":[{"instId":")" + id +
                                R"(","px":"1","sz":"1","side":"buy","ts":"-5"}]})");
        ASSERT_EQ(got.size(), 1u) << id;
        EXPECT_EQ(std::get<TradePrint>(got[0]).symbol, symbol);
        // A trade's ts is read as a signed number, so "-5" is kept. The book test below shows the
        // same text reading as 0.
        EXPECT_EQ(std::get<TradePrint>(got[0]).timestamp, -5);
    }
    // One bad item drops the whole frame; the next frame reads.
    EXPECT_TRUE(decode(R"({"arg":{"channel":"trades"},"data":[{"instId":"A-B","px":"1","sz":"1","side":"buy"},)"
                       R"({"instId":"A-B","sz":"1","side":"buy"},{"instId":"A-B","px":"1","sz":"1","side":"buy"}]})")
                    .empty());
    // Sides are matched in lower case only. An unknown side drops the frame, so it can't turn into
    // a default side.
    EXPECT_TRUE(decode(R"({"arg":{"channel":"trades"},"data":[{"instId":"A-B","px":"1","sz":"1","side":"BUY"}]})").empty());
}

TEST_F(OkxStreamTest, BooksPushes) {
    // The action member selects the event type: "snapshot" gives an OrderBookSnapshot, while
    // "update" or no action at all gives a BookDelta, as the table further down shows.
    const std::string snapshot =
        R"({"arg":{"channel":"books","instId":"BTC-USDT"},"action":"snapshot","data":[{"asks":[["8476.98","415","0","13"]],)"
        R"("bids":[["8476.97","256","0","12"],["8475.55","101","0","1"]],"ts":"1597026383085","checksum":-855196043,)"
        R"("prevSeqId":-1,"seqId":123456}]})";
    const auto events = decode(snapshot, {{"BTC-USDT", btc_usdt()}});
    ASSERT_EQ(events.size(), 1u);
    const auto& book = std::get<OrderBookSnapshot>(events[0]);
    EXPECT_EQ(book.symbol, btc_usdt());
    // The update id is taken from ts and not from seqId: 1597026383085, where seqId is 123456. Id
    // and timestamp therefore hold the same number.
    EXPECT_EQ(book.last_update_id, 1597026383085u);
    EXPECT_EQ(book.timestamp, 1597026383085);
    EXPECT_EQ(book.bids.size(), 2u);
    // A level has four strings, of which the first two, price and amount, are used.
    EXPECT_EQ(book.asks.at(0), (BookLevel{dec("8476.98"), dec("415")}));

    // Each row pairs the rest of a frame with the expected update id (unsigned 64-bit) and
    // timestamp (signed 64-bit), both read from ts. "12" fits both; "abc" and "-5" give 0 for
    // both; 18446744073709551615 is the largest unsigned value, so the id keeps it while the
    // timestamp, which cannot hold it, becomes 0.
    const std::pair<std::string, std::pair<std::uint64_t, std::int64_t>> deltas[] = {
        {R"("action":"update","data":[{"asks":[],"bids":[],"ts":"12"}])", {12, 12}},
        {R"("data":[{"asks":[],"bids":[],"ts":"abc"}])", {0, 0}},
        {R"("data":[{"asks":[],"bids":[],"ts":"-5"}])", {0, 0}},
        {R"("data":[{"asks":[],"bids":[],"ts":"18446744073709551615"}])", {18446744073709551615u, 0}},
    };
    for (const auto& [rest, ids] : deltas) {
        const auto got = decode(R"({"arg":{"channel":"books"},)" + rest + "}");
        ASSERT_EQ(got.size(), 1u) << rest;
        const auto& d = std::get<BookDelta>(got[0]);
        // The arg here has no instId, and the delta is still delivered, with an empty symbol.
        EXPECT_EQ(d.symbol, Symbol("", ""));
        // The venue's single number serves as both ends of the id range.
        EXPECT_EQ(d.first_update_id, ids.first);
        EXPECT_EQ(d.final_update_id, ids.first);
        EXPECT_EQ(d.timestamp, ids.second);
    }
    // A missing side of the book drops the frame, whereas an empty array, as in the rows above, is
    // a valid side without changes.
    EXPECT_TRUE(decode(R"({"arg":{"channel":"books"},"data":[{"asks":[],"ts":"1"}]})").empty());
}

TEST(OkxStreamDecode, HotReaderTakesTheVenueLayoutAndOtherLayoutsAlike) {
    // The venue's own layout is read by its bytes; a frame that holds it only
    // in part (a member added, missing, moved or of another type, in the frame
    // or an item) goes through the member loop, with the document reader's
    // result, or is declined as the member loop declines it.
    const kit::VenueSymbolMap symbols{{"BTC-USDT", btc_usdt()}};
    // These pieces leave their last brackets open so that a case can add members before closing
    // them. For instance trade + "}]}" completes a plain frame, while trade + ",x:1" style endings
    // put an unknown member into the item first.
    const std::string trades = R"({"arg":{"channel":"trades","instId":"BTC-USDT"},"data":[)";
    const std::string books = R"({"arg":{"channel":"books","instId":"BTC-USDT"},"action":"update","data":[)";
    const std::string trade = R"({"instId":"BTC-USDT","tradeId":"1","px":"42219.9","sz":"0.12","side":"buy","ts":"1630048897897",)"
                              R"("count":"3","source":"0","seqId":1234)";
    const std::string book = R"({"asks":[["8476.98","415","0","13"]],"bids":[["8476.97","256","0","12"]],"ts":"1597026383085",)"
                             R"("checksum":-855196043,"prevSeqId":-1,"seqId":123456)";
    // The flag says whether the hot reader is to take the frame. It takes unknown, missing or
    // moved members, and accepts ts, tradeId, seqId or checksum as either number or string. It
    // declines a repeated px or data member, a negative size, a level amount that is a bare
    // number, and text after the closing brace.
    const std::vector<HotCase> cases = {
        {trades + trade + "}]}", true},
        {books + book + "}]}", true},
        {trades + trade + "}," + trade + R"(,"x":1}]})", true},
        {books + book + R"(,"x":[]}]})", true},
        {books + book + "}]" + R"(,"x":1})", true},
        {R"({"arg":{"channel":"books","instId":"BTC-USDT"},"data":[)" + book + "}]}", true},
        {R"({"arg":{"channel":"books","instId":"BTC-USDT","uid":"7"},"action":"snapshot","data":[)" + book + "}]}", true},
        {R"({"data":[)" + book + R"(}],"action":"snapshot","arg":{"channel":"books","instId":"BTC-USDT"}})", true},
        {trades + R"({"instId":"BTC-USDT","tradeId":"1","px":"1","sz":"2","side":"sell","ts":4,"count":"3","source":"0","seqId":1}]})",
         true},
        {trades + R"({"instId":"BTC-USDT","tradeId":1,"px":"1","sz":"2","side":"sell","ts":"4","count":"3","source":"0","seqId":"1"}]})",
         true},
        {books + R"({"asks":[],"bids":[["1","2"]],"ts":"4","checksum":"-5","prevSeqId":6,"seqId":7}]})", true},
        {trades + trade + R"(,"px":"2"}]})", false},
        {trades + R"({"instId":"BTC-USDT","tradeId":"1","px":"1","sz":"-2","side":"sell","ts":"4","count":"3","source":"0","seqId":1}]})",
         false},
        {books + book + "}]," + R"("data":[]})", false},
        {books + R"({"asks":[["1",2]],"bids":[],"ts":"4","checksum":-5,"prevSeqId":6,"seqId":7}]})", false},
        {trades + trade + "}]} x", false},
    };
    // The first function is the reader under test, which appends to a vector and tells whether it
    // took the frame; the second renders the document reader's result as the reference. Both use
    // the same symbol map, so a difference can only come from the reading.
    expect_hot_cases(
        cases,
        appending_scan([&](std::string_view f, std::vector<Event>& out) { return okx::decode_hot_frame(f, symbols, out); }),
        [&](std::string_view f) { return render(okx::decode_frame_document(f, symbols)); });
}

TEST_F(OkxStreamTest, TickersOrdersAndAccountPushes) {
    const auto ticker = decode(R"({"arg":{"channel":"tickers","instId":"BTC-USDT"},"data":[{"instType":"SPOT",)"
                               R"("instId":"BTC-USDT","last":"9999.99","askPx":"9999.99","vol24h":"2222","ts":"1"}]})");
    ASSERT_EQ(ticker.size(), 1u);
    // The item has no bidPx, and the missing bid reads as 0 without dropping the ticker.
    EXPECT_EQ(std::get<Ticker>(ticker[0]),
              (Ticker{btc_usdt(), dec("9999.99"), dec("0"), dec("9999.99"), dec("2222"), 1}));
    // A bid alone, with no last price, is not enough for a ticker.
    EXPECT_TRUE(decode(R"({"arg":{"channel":"tickers"},"data":[{"instId":"BTC-USDT","bidPx":"1"}]})").empty());

    const auto order = decode(
        R"({"arg":{"channel":"orders","instType":"SWAP","uid":"1"},"data":[{"instId":"ETH-USDT-SWAP","ordId":"5",)"
        R"("clOrdId":"","side":"sell","ordType":"market","state":"filled","sz":"3","accFillSz":"3","px":"",)"
        R"("avgPx":"2000.5","fillSz":"3","attachAlgoOrds":[],"linkedAlgoOrd":{"algoId":""}}]})");
    ASSERT_EQ(order.size(), 1u);
    // The venue sends "" for a value that is not set: the empty clOrdId and px become nullopt, not
    // an empty id or a price of zero. The avgPx of 2000.5 is present and is kept apart from the
    // order's own price.
    EXPECT_EQ(std::get<Order>(order[0]), (Order{"5", std::nullopt, Symbol("ETH", "USDT"), Side::Sell,
                                                      OrderType::Market, OrderStatus::Filled, dec("3"), dec("3"),
                                                      std::nullopt, dec("2000.5"), std::nullopt}));

    const auto account = decode(
        R"({"arg":{"channel":"account","uid":"1"},"data":[{"uTime":"1","totalEq":"2","details":[)"
        R"({"ccy":"USDT","availBal":"10","frozenBal":"1"},{"ccy":"BTC","availBal":"0.5"},{"ccy":"ETH"}]}]})");
    ASSERT_EQ(account.size(), 1u);
    // One push gives one event that carries all its balances. ETH counts although it names neither
    // an available nor a frozen amount.
    EXPECT_EQ(std::get<BalanceUpdate>(account[0]).balances.size(), 3u);

    // Frames that are normal on a connection but carry no event for the caller: the keep-alive's
    // reply, text that is not JSON, acknowledgements, a push without data, and a channel that is
    // not decoded. They must pass silently, with no throw.
    for (const char* nothing : {"pong", "not json", R"({"event":"subscribe","arg":{"channel":"trades"}})",
                                R"({"arg":{"channel":"trades"}})", R"({"arg":{"channel":"candle1m"},"data":[[]]})",
                                R"({"event":"login","code":"0"})"})
        EXPECT_TRUE(decode(nothing).empty()) << nothing;
}

TEST_F(OkxStreamTest, UserStreamLogsInThenSubscribes) {
    auto client = make();
    // Has to be set before the call below, because subscribe_user_data sends the login and waits
    // for its answer before it returns. Without an answer it ends in a time-out, as the refusals
    // test shows.
    ws->on_connect = answer_logins;
    ASSERT_TRUE(client->subscribe_user_data());
    ASSERT_EQ(ws->lines.size(), 1u);
    WsLine& line = ws->line();
    EXPECT_EQ(line.url, "wss://ws.okx.com:443/ws/v5/private");
    expect_keepalive(line);
    // Signed with whole seconds: HMAC-SHA256 of "1700000000GET/users/self/verify", computed independently.
    ASSERT_EQ(line.sent.size(), 2u);
    // The text is pinned as a whole, including the order of the members. The key and passphrase
    // are the fixture's constants, and the signature holds only for this exact timestamp.
    EXPECT_EQ(line.sent[0], std::string(R"({"op":"login","args":[{"apiKey":")") + std::string(kOkxKey) +
                                R"(","passphrase":")" + std::string(kOkxPassphrase) +
                                R"(","timestamp":"1700000000","sign":"TJciVYXq3J7GA5bdLZsn+a7e9LF68Raynfu18KI2oGg="}]})");
    // The subscription follows the venue's admission of the login.
    EXPECT_EQ(line.sent[1], kUserSubscribe);

    line.text(R"({"arg":{"channel":"account","uid":"1"},"data":[{"details":[{"ccy":"USDT","availBal":"1"}]}]})");
    // Just the balance comes out: the login's answer was used up inside subscribe_user_data and is
    // no event.
    auto events = client->poll_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<BalanceUpdate>(events[0]));

    ASSERT_TRUE(client->keepalive_user_data());
    // A manual keep-alive sends the same text on the same connection as the automatic one.
    EXPECT_EQ(line.sent.back(), "ping");

    // A drop: the new connection logs in again and subscribes once admitted;
    // the stream is back once a poll has read the admission.
    line.drop();
    // This single poll reports the drop, opens the new connection, logs in and, since the answer
    // is already there, sends the subscription. Reconnected is held back until the next poll.
    events = client->poll_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Disconnected>(events[0]));
    ASSERT_EQ(ws->lines.size(), 2u);
    EXPECT_EQ(ws->line(1).sent.size(), 2u);
    EXPECT_EQ(ws->line(1).sent[1], kUserSubscribe);
    events = client->poll_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Reconnected>(events[0]));
    // Reconnected is reported once per outage, so a further poll is empty.
    EXPECT_TRUE(client->poll_events().empty());
    ws->line(1).text(R"({"arg":{"channel":"account","uid":"1"},"data":[{"details":[]}]})");
    // An account push without any details still gives an event, which proves that the restored
    // connection is being read.
    EXPECT_EQ(client->poll_events().size(), 1u);

    // Called again: a new connection replaces the first.
    ASSERT_TRUE(client->subscribe_user_data());
    // The old connection is closed by the client, so two user streams never deliver the same
    // updates side by side. ws->lines keeps closed connections too: the first, the restored one
    // and this one make three.
    EXPECT_TRUE(ws->line(1).closed_by_client);
    EXPECT_EQ(ws->lines.size(), 3u);
}

TEST_F(OkxStreamTest, UserStreamRefusals) {
    // Credentials and passphrase are checked before anything is opened, which the empty url list
    // below confirms.
    EXPECT_EQ(make({.credentials = false})->subscribe_user_data().error(),
              ExchangeError::invalid_credentials("signed WebSocket requires credentials"));
    EXPECT_EQ(make({.passphrase = false})->subscribe_user_data().error(),
              ExchangeError::invalid_credentials("OKX requires a passphrase"));
    EXPECT_TRUE(ws->urls.empty());
    // Without a user stream there is nothing to keep alive, and that counts as success.
    EXPECT_TRUE(make()->keepalive_user_data());

    // A refused login is the caller's error, and the connection is not kept.
    ws->on_connect = [](WsLine& line) {
        // Answers whatever is sent, so a subscription sent after the refusal would show up as a
        // second text on the line.
        line.on_send = [](WsLine& l, const std::string&) {
            l.text(R"({"event":"error","code":"60009","msg":"Login failed.","connId":"x"})");
        };
    };
    auto client = make();
    const Status refused = client->subscribe_user_data();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ExchangeError::Kind::AuthenticationFailed);
    // The venue's code and message are both carried into the text, so a caller can tell a wrong
    // key from other refusals.
    EXPECT_EQ(refused.error().to_string(),
              R"(authentication failed: OKX refused the WebSocket login (code "60009"): "Login failed.")");
    EXPECT_EQ(ws->last().sent.size(), 1u);  // no subscription after a refusal
    EXPECT_TRUE(ws->last().closed_by_client);
    EXPECT_EQ(client->user_stream.connection(), nullptr);

    // A refusal that repeats its keys, read by the last ones, would be an
    // admission: it is none, neither for the caller nor for the connection's
    // own answer that subscribes.
    constexpr std::string_view kRepeated = R"({"event":"error","code":"60009","event":"login","code":"0"})";
    // Copying the view into the hooks is enough: it points at a string literal, which lives as
    // long as the program, so the hooks may run later.
    ws->on_connect = [kRepeated](WsLine& line) {
        line.on_send = [kRepeated](WsLine& l, const std::string&) { l.text(std::string(kRepeated)); };
    };
    // The same client is used again after its refused login, which leaves nothing behind that
    // blocks a new try.
    const Status repeated = client->subscribe_user_data();
    ASSERT_FALSE(repeated);
    // The answer is rejected at the first key that repeats, event, before the later code of "0"
    // can be taken for a success.
    EXPECT_EQ(repeated.error(), ExchangeError::deserialization("duplicate field `event`"));
    EXPECT_EQ(ws->last().sent.size(), 1u);

    // With no hook installed the connection opens but the login is never answered.
    ws->on_connect = {};
    EXPECT_EQ(make()->subscribe_user_data().error(), ExchangeError::timeout());
}

TEST_F(OkxStreamTest, StopOrderUpdatesArriveAsOrderUpdates) {
    auto client = swap();
    ws->on_connect = answer_logins;
    ASSERT_TRUE(client->subscribe_user_data());
    // As the venue documents the "orders-algo" push.
    ws->line().text(
        R"({"arg":{"channel":"orders-algo","uid":"77982378738415879","instType":"SWAP"},"data":[{"instType":"SWAP",)"
        R"("instId":"BTC-USDT-SWAP","ordId":"","ccy":"","clOrdId":"","algoId":"581878926302093312","sz":"2",)"
        R"("ordType":"conditional","side":"sell","posSide":"net","tdMode":"cross","tgtCcy":"","lever":"",)"
        R"("state":"live","tpTriggerPx":"","tpOrdPx":"","slTriggerPx":"95","slOrdPx":"94.5","triggerPx":"",)"
        R"("ordPx":"","actualSz":"","actualPx":"","notionalUsd":"","tag":"","actualSide":"","triggerTime":"",)"
        R"("algoClOrdId":"olex7","reduceOnly":"true","cTime":"1695190491421","uTime":"1695190491421"}]})");
    const auto events = client->poll_events();
    ASSERT_EQ(events.size(), 1u);
    // The push has an empty ordId, so algoId becomes the order's id and algoClOrdId its client id.
    // slTriggerPx 95 is the stop price, and slOrdPx 94.5 the limit price, which makes the type
    // StopLimit. State "live" maps to New, and the empty actualSz reads as 0 filled.
    EXPECT_EQ(std::get<Order>(events[0]), (Order{"581878926302093312", "olex7", btc_usdt(), Side::Sell,
                                                 OrderType::StopLimit, OrderStatus::New, dec("2"), dec("0"),
                                                 dec("94.5"), std::nullopt, dec("95")}));
    // Its id goes straight to the algo book.
    http->ok(okx_ok(json::array({{{"algoId", "581878926302093312"}, {"sCode", "0"}, {"sMsg", ""}}})));
    ASSERT_TRUE(client->cancel_order(btc_usdt(), "581878926302093312"));
    EXPECT_EQ(path_of(http->last()), "/api/v5/trade/cancel-algos");
    // One request in all: the client remembers from the push that this is an algo id, so it does
    // not try the ordinary cancel first.
    EXPECT_EQ(http->requests.size(), 1u);
    // The order channel cannot cancel it: said plainly, nothing sent.
    const Status ws_cancel = client->cancel_order_ws(btc_usdt(), "581878926302093312");
    ASSERT_FALSE(ws_cancel);
    EXPECT_TRUE(ws_cancel.error().is_unsupported());
    // The message has to name the call that does work for such an order.
    EXPECT_NE(ws_cancel.error().message().find("cancel_order"), std::string::npos);
    // The refusal comes before any order connection is opened; the one line is the user stream.
    EXPECT_EQ(ws->lines.size(), 1u);

    // A triggered stop, and a bracket, as the venue pushes them.
    const auto more = decode(
        R"({"arg":{"channel":"orders-algo","instType":"SWAP"},"data":[{"instId":"ETH-USDT-SWAP","algoId":"9",)"
        R"("ordType":"conditional","side":"buy","state":"effective","sz":"3","slTriggerPx":"10","slOrdPx":"-1",)"
        R"("actualSz":"3","actualPx":"10.1"},{"instId":"ETH-USDT-SWAP","algoId":"10","ordType":"oco","side":"sell",)"
        R"("state":"canceled","sz":"1","slTriggerPx":"9","slOrdPx":"-1","tpTriggerPx":"12","tpOrdPx":"12"}]})");
    ASSERT_EQ(more.size(), 2u);
    // An slOrdPx of "-1" stands for a market order once triggered, hence StopMarket and no price.
    // State "effective" maps to Filled, with actualSz 3 as the filled amount and actualPx 10.1 as
    // the average.
    EXPECT_EQ(std::get<Order>(more[0]), (Order{"9", std::nullopt, Symbol("ETH", "USDT"), Side::Buy,
                                               OrderType::StopMarket, OrderStatus::Filled, dec("3"), dec("3"),
                                               std::nullopt, dec("10.1"), dec("10")}));
    // The stop leg alone would be a market order, since its slOrdPx is "-1". The take-profit leg's
    // tpOrdPx of 12 supplies a limit price, so the bracket as a whole reads as StopLimit with
    // price 12.
    EXPECT_EQ(std::get<Order>(more[1]).order_type, OrderType::StopLimit);
    EXPECT_EQ(std::get<Order>(more[1]).stop_price, dec("9"));  // the bracket's stop leg
    EXPECT_EQ(std::get<Order>(more[1]).status, OrderStatus::Canceled);
    EXPECT_EQ(std::get<Order>(more[1]).price, dec("12"));
}

// The user stream of a client whose clock the test moves.
class OkxRestoreTest : public OkxStreamTest {
protected:
    // Shared with the client's clock function, so a test that writes *now moves the client's time
    // without sleeping. The shared ownership keeps the value alive for as long as the client holds
    // that function.
    std::shared_ptr<std::int64_t> now = std::make_shared<std::int64_t>(kOkxNow);
    // Returns a client whose first login was admitted. The clock and the time-out are set before
    // subscribing so that they apply from the first connection on. EXPECT is used because an
    // ASSERT cannot return from a function that has a result.
    std::unique_ptr<OkxClient> subscribed() {
        auto client = make();
        client->set_clock([now = now] { return *now; });
        client->login_timeout = std::chrono::milliseconds(5000);
        ws->on_connect = answer_logins;
        EXPECT_TRUE(client->subscribe_user_data());
        return client;
    }
    // Compares the variant's index only, so events count by type whatever they contain.
    static std::size_t count_of(const std::vector<Event>& events, std::size_t index) {
        return static_cast<std::size_t>(
            std::count_if(events.begin(), events.end(), [index](const Event& e) { return e.index() == index; }));
    }
    // Taken from a constructed Event, so the index follows the variant's list of types when that
    // is reordered.
    static constexpr std::size_t kDisconnected = Event(Disconnected{}).index();
    static constexpr std::size_t kReconnected = Event(Reconnected{}).index();
};

TEST_F(OkxRestoreTest, ARestoredLoginThatIsRefusedIsNoReconnect) {
    auto client = subscribed();
    // Replaced only after subscribed() has returned: the first connection was admitted, and the
    // refusal meets the one that replaces it.
    ws->on_connect = [](WsLine& line) {
        line.on_send = [](WsLine& l, const std::string& sent) {
            if (sent.find(R"("op":"login")") != std::string::npos)
                l.text(R"({"event":"error","code":"60009","msg":"Login failed.","connId":"x"})");
        };
    };
    ws->line().drop();
    std::vector<Event> events = client->poll_events();
    EXPECT_EQ(count_of(events, kDisconnected), 1u);
    // The clock stands still during these polls, so the back-off has not run out and no third
    // connection may appear.
    for (int i = 0; i < 3; ++i) {
        const auto more = client->poll_events();
        events.insert(events.end(), more.begin(), more.end());
    }
    // No subscription on the refused connection, which is closed; the
    // caller sees the outage go on.
    ASSERT_EQ(ws->lines.size(), 2u);
    EXPECT_EQ(ws->line(1).sent.size(), 1u);
    EXPECT_TRUE(ws->line(1).closed_by_client);
    EXPECT_EQ(count_of(events, kReconnected), 0u);
    // The failed attempt belongs to the outage already reported, so it adds no second
    // Disconnected.
    EXPECT_EQ(count_of(events, kDisconnected), 1u);

    // After the back-off, another try; admitted, the stream is back.
    *now += 500;
    // Set before the poll, since that poll opens the third connection and hooks are installed on
    // connecting.
    ws->on_connect = answer_logins;
    // This poll connects, logs in and subscribes; Reconnected follows in the next one, as after an
    // ordinary drop.
    EXPECT_EQ(count_of(client->poll_events(), kReconnected), 0u);
    ASSERT_EQ(ws->lines.size(), 3u);
    EXPECT_EQ(ws->line(2).sent.at(1), kUserSubscribe);
    const auto back = client->poll_events();
    EXPECT_EQ(count_of(back, kReconnected), 1u);
    EXPECT_EQ(count_of(back, kDisconnected), 0u);
}

TEST_F(OkxRestoreTest, ARestoredLoginTheVenueNeverAnswersIsGivenUp) {
    auto client = subscribed();
    // The replacement connection opens normally but nothing on it ever answers.
    ws->on_connect = {};
    ws->line().drop();
    EXPECT_EQ(count_of(client->poll_events(), kDisconnected), 1u);
    ASSERT_EQ(ws->lines.size(), 2u);
    EXPECT_EQ(ws->line(1).sent.size(), 1u);  // the login
    *now += 4999;
    // At 4999 ms the login is still within its limit of 5000 ms: no event, and the connection
    // stays open. One millisecond more reaches the limit.
    EXPECT_TRUE(client->poll_events().empty());
    EXPECT_FALSE(ws->line(1).closed_by_client);
    *now += 1;
    const auto events = client->poll_events();
    EXPECT_EQ(count_of(events, kReconnected), 0u);
    // The poll that gives up the silent connection also opens the next one, because the wait
    // before a new try has passed in the meantime.
    EXPECT_TRUE(ws->line(1).closed_by_client);
    // The next try follows the back-off (doubled since the first attempt).
    ASSERT_EQ(ws->lines.size(), 3u);
}

TEST_F(OkxRestoreTest, ARefusedLoginDoesNotCutTheBackOffShort) {
    auto client = subscribed();
    // Every restored login is refused at once, so each try ends quickly and only the back-off
    // spaces them.
    ws->on_connect = [](WsLine& line) {
        line.on_send = [](WsLine& l, const std::string&) {
            l.text(R"({"event":"error","code":"60009","msg":"Login failed."})");
        };
    };
    ws->line().drop();
    // Tries at the outage's start and then at waits that double: a refused
    // login's answer is no delivery that would start them again.
    std::vector<std::int64_t> tries;
    // One poll for every 100 ms of the client's time, so a try is noted at the first step at or
    // after it falls due.
    for (std::int64_t t = 0; t <= 8000; t += 100) {
        *now = kOkxNow + t;
        const std::size_t before = ws->lines.size();
        (void)client->poll_events();
        // Connections are never removed from ws->lines, so a longer list after the poll means that
        // this poll made a try.
        if (ws->lines.size() > before) tries.push_back(t);
    }
    // The gaps are 500, 1000, 2000 and 4000 ms. If a refusal reset the back-off, tries would
    // follow every 500 ms.
    EXPECT_EQ(tries, (std::vector<std::int64_t>{0, 500, 1500, 3500, 7500}));
}

}  // namespace
}  // namespace olvane::testing
