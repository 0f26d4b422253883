// Gate streams: public subscriptions, keep-alive on every connection, frame
// decoding of the public and account channels, reconnect and replay.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/digest.hpp"
#include "core/exchanges/gate/stream_decode.hpp"
#include "exchanges/gate_fixture.hpp"
#include "support/event_render.hpp"
#include "support/stream_agreement.hpp"

namespace olvane::testing {
namespace {

using nlohmann::json;

// Checks the Gate streaming client in two ways: some tests pass raw frames straight to the
// decoders, others drive a client over scripted sockets. In the second kind a subscribe call
// leaves its messages in the socket line's sent list, the test feeds frames or a drop into that
// line, and poll_events hands back the decoded events. The ws and http scripts belong to the
// fixture and are shared by the clients a test makes, so line and request counts add up across
// them. Answers, connect failures and clock changes have to be set before the call that meets
// them, because subscribing and polling react at once.
class GateStreamTest : public GateTest {};

// Decodes a frame that must succeed. A failure is recorded without stopping the test, and the
// empty vector returned then trips the caller's size check before an element is read. Frames
// expected to fail go to gate::decode_frame directly, since passing through here would fail the
// test.
std::vector<Event> decode(const std::string& frame, const kit::VenueSymbolMap& symbols = kBtc) {
    const auto events = gate::decode_frame(frame, symbols);
    EXPECT_TRUE(events) << frame << " " << events.error().to_string();
    return events ? events.value() : std::vector<Event>{};
}

// Wraps a result in an update envelope. nlohmann's default object sorts its keys, so the dump
// starts with "channel" and ends with "time"; tests that need the member order of the venue write
// the frame out as a raw literal instead.
std::string update(std::string_view channel, const json& result) {
    return json{{"time", 1700000000}, {"channel", channel}, {"event", "update"}, {"result", result}}.dump();
}

// Checks that a line has a keep-alive, its interval and its text. The first check is an ASSERT
// because the keep-alive is called further down; it leaves only this helper, so the calling test
// carries on. Pass seconds when the client's clock has been moved.
void expect_pings(const WsLine& line, std::string_view channel, std::int64_t seconds = 1700000000) {
    ASSERT_TRUE(line.options.keepalive) << line.url;
    EXPECT_EQ(line.options.keepalive_interval, std::chrono::milliseconds(10000));
    // The message is produced by the call, so its time is the clock's reading now and not that of
    // the connect. The comparison is byte for byte, with "time" before "channel".
    EXPECT_EQ(line.options.keepalive(),
              "{\"time\":" + std::to_string(seconds) + ",\"channel\":\"" + std::string(channel) + "\"}");
}

TEST_F(GateStreamTest, PublicSubscriptionsAndTheirKeepAlive) {
    auto spot = make();
    ASSERT_TRUE(spot->subscribe_trades(btc_usdt()));
    ASSERT_TRUE(spot->subscribe_book(btc_usdt()));
    ASSERT_TRUE(spot->subscribe_ticker(btc_usdt()));
    // Three subscriptions travel over one connection; a line per channel would make this 3.
    ASSERT_EQ(ws->lines.size(), 1u);
    EXPECT_EQ(ws->line().url, "wss://api.gateio.ws/ws/v4/");
    // Messages are compared as whole texts and in call order, so a change in member order or in
    // the number of messages fails here too. Only the book channel adds an update interval to its
    // payload.
    EXPECT_EQ(ws->line().sent, (std::vector<std::string>{
                                   R"({"time":1700000000,"channel":"spot.trades","event":"subscribe","payload":["BTC_USDT"]})",
                                   R"({"time":1700000000,"channel":"spot.order_book_update","event":"subscribe","payload":["BTC_USDT","100ms"]})",
                                   R"({"time":1700000000,"channel":"spot.tickers","event":"subscribe","payload":["BTC_USDT"]})"}));
    expect_pings(ws->line(), "spot.ping");
    // The symbol map counts pairs, not subscriptions: three channels on the same pair leave one
    // entry.
    EXPECT_EQ(spot->market_stream.symbols().size(), 1u);

    // From here on last() is used, because the spot connection is still the first line of the
    // shared script.
    auto fut = futures();
    ASSERT_TRUE(fut->subscribe_book(btc_usdt()));
    EXPECT_EQ(ws->last().url, "wss://fx-ws.gateio.ws/v4/ws/usdt");
    // The futures book takes a third payload item, "20", which the spot book does not have.
    EXPECT_EQ(ws->last().sent.at(0),
              R"({"time":1700000000,"channel":"futures.order_book_update","event":"subscribe","payload":["BTC_USDT","100ms","20"]})");
    expect_pings(ws->last(), "futures.ping");

    // The keep-alive carries its own time, as the client's clock reads it.
    fut->set_clock(fixed_clock(1800000000500));
    // The ETH subscription goes out over the futures connection that is already open, so the total
    // stays at two: one spot line and one futures line.
    ASSERT_TRUE(fut->subscribe_trades(Symbol("ETH", "USDT")));
    EXPECT_EQ(ws->lines.size(), 2u);
}

TEST_F(GateStreamTest, SubscribeWithoutConnectorOrRouteRecordsNothing) {
    ClientConfig config;
    // Built by hand instead of through make(), so that the client has an HTTP transport but no
    // socket connector.
    GateSpotClient bare(std::make_unique<ScriptedTransport>(http), config, gate_credentials());
    EXPECT_EQ(bare.subscribe_trades(btc_usdt()).error(), ExchangeError::not_connected());
    // A subscribe that failed must leave nothing behind in either list. An entry kept here would
    // count as a live subscription although the caller was told it failed.
    EXPECT_TRUE(bare.market_stream.subscriptions().empty());
    EXPECT_TRUE(bare.public_subscriptions.empty());
    EXPECT_TRUE(bare.poll_events().empty());
    // Margin has no public stream route, so the call is refused before a connection is tried; the
    // empty urls list below proves that nothing was dialled.
    auto margin = make({.kind = MarketKind::Margin});
    EXPECT_TRUE(margin->subscribe_trades(btc_usdt()).error().is_unsupported());
    EXPECT_TRUE(ws->urls.empty());
}

TEST_F(GateStreamTest, ReconnectReplaysEachSubscriptionOnceWithAFreshTime) {
    auto client = futures();
    ASSERT_TRUE(client->subscribe_trades(btc_usdt()));
    ASSERT_TRUE(client->subscribe_trades(btc_usdt()));  // same second: stored once
    // One second is the smallest step that changes the message, as its "time" is in whole seconds.
    // Comparing whole messages would now see a new subscription and replay the channel twice.
    client->set_clock(fixed_clock(kGateNow + 1000));
    ASSERT_TRUE(client->subscribe_trades(btc_usdt()));  // a second later: still one subscription
    ASSERT_TRUE(client->subscribe_ticker(btc_usdt()));
    // Two entries remain from four calls: one for trades and one for tickers.
    EXPECT_EQ(client->public_subscriptions.size(), 2u);
    // Queued before the drop, so the trade has been received and must still be delivered ahead of
    // the loss.
    ws->line().text(update("futures.trades", json::array({{{"size", 1}, {"contract", "BTC_USDT"}, {"price", "1"}}})));
    ws->line().drop();

    // The clock moves before the poll because the poll itself reconnects and stamps the replayed
    // messages with the time it reads then.
    client->set_clock(fixed_clock(1800000000000));
    const std::vector<Event> events = client->poll_events();
    // On the public stream one poll covers it all: the frame still waiting, the loss and the
    // restored connection, in that order. The account stream needs a further poll before it
    // reports Reconnected.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<TradePrint>(events[0]));
    EXPECT_TRUE(std::holds_alternative<Disconnected>(events[1]));
    EXPECT_TRUE(std::holds_alternative<Reconnected>(events[2]));
    ASSERT_EQ(ws->lines.size(), 2u);
    EXPECT_EQ(ws->last().url, "wss://fx-ws.gateio.ws/v4/ws/usdt");
    // Each channel is sent once, in the order first subscribed, with 1800000000 in place of the
    // time of the original call.
    EXPECT_EQ(ws->last().sent, (std::vector<std::string>{
                                   R"({"time":1800000000,"channel":"futures.trades","event":"subscribe","payload":["BTC_USDT"]})",
                                   R"({"time":1800000000,"channel":"futures.tickers","event":"subscribe","payload":["BTC_USDT"]})"}));
    expect_pings(ws->last(), "futures.ping", 1800000000);
    // The next texts arrive on the new connection.
    ws->last().text(update("futures.tickers", json::array({{{"contract", "BTC_USDT"}, {"last", "5"}}})));
    EXPECT_EQ(client->poll_events().size(), 1u);
}

TEST_F(GateStreamTest, SpotTradesAndBooksInTheVenuesShape) {
    // create_time_ms comes as a text with a fraction: its whole milliseconds.
    const auto trades = decode(
        R"({"time":1606292218,"time_ms":1606292218231,"channel":"spot.trades","event":"update","result":{"id":309143071,)"
        R"("create_time":1606292218,"create_time_ms":"1606292218213.4578","side":"sell","currency_pair":"BTC_USDT",)"
        R"("amount":"16.4700000000","price":"0.4705000000","range":"2390902-2390902"}})");
    ASSERT_EQ(trades.size(), 1u);
    // The expected time is create_time_ms cut at the point, 1606292218213, and not the envelope's
    // time_ms, which ends in 231. The amounts are equal by value although the frame writes 16.47
    // with trailing zeros.
    EXPECT_EQ(std::get<TradePrint>(trades[0]),
              (TradePrint{btc_usdt(), dec("0.4705"), dec("16.47"), Side::Sell, 1606292218213}));

    // Each pair is a create_time_ms value and the timestamp it must give. A text may have a sign
    // and a fraction, and the fraction is cut towards zero, so "-5.9" gives -5. An exponent, a
    // leading space, a point with no digits after it or a number too large for 64 bits gives 0. A
    // JSON number is cut as well: 12.75 gives 12.
    const std::pair<json, std::int64_t> times[] = {
        {"1606292218213", 1606292218213}, {1606292218213, 1606292218213}, {"-5.9", -5}, {"+7.0", 7},
        {"1e3", 0}, {" 1", 0}, {"1.", 0}, {"99999999999999999999", 0}, {nullptr, 0}, {12.75, 12}};
    for (const auto& [value, expected] : times) {
        json result{{"currency_pair", "BTC_USDT"}, {"price", "1"}, {"amount", "1"}, {"side", "buy"}};
        // Null in the table means that the member is left out, not that it is sent as null.
        if (!value.is_null()) result["create_time_ms"] = value;
        const auto e = decode(update("spot.trades", result));
        // An unreadable time does not cost the trade: the event still comes, with timestamp 0.
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(std::get<TradePrint>(e[0]).timestamp, expected) << value.dump();
    }

    // "U" is the first update of the delta, "u" the last.
    const auto books = decode(
        R"({"time":1606294781,"channel":"spot.order_book_update","event":"update","result":{"t":1606294781123,)"
        R"("e":"depthUpdate","E":1606294781,"s":"BTC_USDT","U":48776301,"u":48776306,)"
        R"("b":[["19137.74","0.0001"],["19088.37","0"]],"a":[["19137.75","0.6135"]]}})");
    ASSERT_EQ(books.size(), 1u);
    const auto& d = std::get<BookDelta>(books[0]);
    EXPECT_EQ(d.symbol, btc_usdt());
    EXPECT_EQ(d.first_update_id, 48776301u);
    EXPECT_EQ(d.final_update_id, 48776306u);
    // The time is taken from "t", which is in milliseconds; "E" and the envelope's "time" hold the
    // same moment in seconds only.
    EXPECT_EQ(d.timestamp, 1606294781123);
    // The level with quantity 0 is passed on as it came. Dropping it here would hide that change
    // from whoever applies the delta.
    EXPECT_EQ(d.bids, (std::vector<BookLevel>{{dec("19137.74"), dec("0.0001")}, {dec("19088.37"), dec("0")}}));
    EXPECT_EQ(d.asks, (std::vector<BookLevel>{{dec("19137.75"), dec("0.6135")}}));

    // Ids as texts of digits; a time beyond the signed range reads 0.
    const auto texts = decode(update("spot.order_book_update", {{"U", "+5"}, {"u", "9"}, {"t", 18446744073709551615ULL},
                                                               {"b", json::array()}, {"a", json::array()}}));
    // The id is sent as "+5", so a leading plus is accepted in the texts as well.
    EXPECT_EQ(std::get<BookDelta>(texts[0]).first_update_id, 5u);
    EXPECT_EQ(std::get<BookDelta>(texts[0]).final_update_id, 9u);
    // The value sent is 2^64 - 1. Cast to a signed 64-bit integer it would become -1; the reader
    // gives 0 instead.
    EXPECT_EQ(std::get<BookDelta>(texts[0]).timestamp, 0);
    // A spot delta without "s" is not an error: it decodes with an empty symbol.
    EXPECT_EQ(std::get<BookDelta>(texts[0]).symbol, Symbol("", ""));
}

TEST_F(GateStreamTest, FramesThatYieldNothing) {
    // These are well-formed JSON that carries no market data: an accepted and a refused
    // subscription, a pong, a channel that is not read, a channel that is not a text, and a top
    // level that is not an object.
    const char* frames[] = {
        R"({"time":1,"channel":"spot.trades","event":"subscribe","result":{"status":"success"}})",
        R"({"time":1,"channel":"spot.trades","event":"subscribe","error":{"code":2,"message":"unknown"}})",
        R"({"time":1,"channel":"spot.pong","event":"","result":null})",
        R"({"time":1,"channel":"spot.candlesticks","event":"update","result":{}})",
        R"({"time":1,"channel":5,"event":"update","result":{}})",
        R"([1,2])",
    };
    // Two things are checked at once: the decode helper fails the test if there is an error, and
    // the result must hold no event.
    for (const char* frame : frames) EXPECT_TRUE(decode(frame).empty()) << frame;

    // Each row breaks one rule for a spot trade. The side is matched with its case, so "BUY" is
    // unknown, and a price sent as a number is reported just like a missing one.
    const std::pair<json, const char*> failing[] = {
        {{{"currency_pair", "BTC_USDT"}, {"price", "1"}, {"amount", "1"}, {"side", "BUY"}},
         "deserialization error: unknown side \"BUY\""},
        {{{"price", "1"}, {"amount", "1"}, {"side", "buy"}},
         "deserialization error: missing string field \"currency_pair\""},
        {{{"currency_pair", "BTC_USDT"}, {"price", 1}, {"amount", "1"}, {"side", "buy"}},
         "deserialization error: missing string field \"price\""},
    };
    for (const auto& [result, text] : failing) {
        const auto r = gate::decode_frame(update("spot.trades", result), kBtc);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), text);
    }
    const auto bad_level = gate::decode_frame(
        update("spot.order_book_update", {{"b", json::array({"x"})}, {"a", json::array()}}), kBtc);
    EXPECT_EQ(bad_level.error().to_string(), "deserialization error: depth level not an array");
    // Here "b" is absent. Spot deltas need their level lists, so a missing one is an error and is
    // not read as an empty side.
    EXPECT_EQ(gate::decode_frame(update("spot.order_book_update", {{"a", json::array()}}), kBtc).error().to_string(),
              "deserialization error: missing depth levels");
    EXPECT_FALSE(gate::decode_frame("not json", kBtc));

    // A bad frame costs only itself: the ones after it are still read.
    auto client = make();
    ASSERT_TRUE(client->subscribe_trades(btc_usdt()));
    // The first text fails to decode and the second yields nothing. Neither may end the poll,
    // close the stream or show up as an event.
    ws->line().text("not json").text(update("spot.candlesticks", json::object()));
    ws->line().text(update("spot.trades", {{"currency_pair", "ETH_USDT"}, {"price", "2"}, {"amount", "3"}, {"side", "buy"}}));
    const auto events = client->poll_events();
    ASSERT_EQ(events.size(), 1u);
    // A pair never subscribed keeps its text as the base.
    EXPECT_EQ(std::get<TradePrint>(events[0]).symbol, Symbol("ETH_USDT", ""));
}

TEST(GateStreamDecode, HotReaderTakesTheVenueLayoutAndOtherLayoutsAlike) {
    // The venue's own layout is read by its bytes; a frame that holds it only
    // in part (a member added, missing, moved or of another type, in the frame
    // or its result) goes through the member loop, with the document reader's
    // result, or is declined as the member loop declines it.
    const std::string trade_head = R"({"time":1606292218,"time_ms":1606292218231,"channel":"spot.trades","event":"update","result":)";
    const std::string book_head =
        R"({"time":1606294781,"time_ms":1606294781236,"channel":"spot.order_book_update","event":"update","result":)";
    const std::string trade = R"({"id":309143071,"create_time":1606292218,"create_time_ms":"1606292218213.4578","side":"sell",)"
                              R"("currency_pair":"BTC_USDT","amount":"16.47","price":"0.4705","range":"2390902-2390902")";
    const std::string book = R"({"t":1606294781123,"e":"depthUpdate","E":1606294781,"s":"BTC_USDT","U":48776301,"u":48776306,)"
                             R"("b":[["19137.74","0.0001"]],"a":[["19137.75","0.6135"]])";
    // The flag says whether the hot reader reads the frame itself or declines it. Extra members,
    // moved members and numbers sent as texts are taken, and so is a repeated top-level "time". It
    // declines a repeated "price", "b" or "result", the amount "-1", a level whose quantity is a
    // number, and text after the closing brace.
    const std::vector<HotCase> cases = {
        {trade_head + trade + "}}", true},
        {book_head + book + "}}", true},
        {trade_head + trade + R"(,"x":1}})", true},
        {book_head + book + R"(,"x":1}})", true},
        {trade_head + trade + R"(},"x":1})", true},
        {book_head + book + "}" + R"(,"time":"later"})", true},
        {R"({"time":"1","time_ms":2,"channel":"spot.trades","event":"update","result":)" + trade + "}}", true},
        {trade_head + R"({"id":"1","create_time":1,"create_time_ms":1606292218213,"side":"buy","currency_pair":"BTC_USDT",)"
                      R"("amount":"1","price":"2","range":"x"})" + "}",
         true},
        {book_head + R"({"t":"5","e":"depthUpdate","E":1,"s":"BTC_USDT","U":"3","u":4,"b":[],"a":[]}})", true},
        {book_head + R"({"e":"depthUpdate","E":1,"s":"BTC_USDT","U":3,"u":4,"b":[],"a":[],"t":5}})", true},
        {trade_head + trade + R"(,"price":"1"}})", false},
        {book_head + book + R"(,"b":[]}})", false},
        {trade_head + R"({"id":1,"create_time":1,"create_time_ms":"1","side":"sell","currency_pair":"BTC_USDT","amount":"-1",)"
                      R"("price":"2","range":"x"}})",
         false},
        {book_head + R"({"t":1,"e":"depthUpdate","E":1,"s":"BTC_USDT","U":3,"u":4,"b":[["1",2]],"a":[]}})", false},
        {trade_head + trade + R"(},"result":{}})", false},
        {trade_head + trade + "}} x", false},
    };
    // The hot reader appends to a vector it is given, while the document reader returns its
    // result; the two adapters let the same frame go through both, and decode_document serves as
    // the reference. Both get the same symbol map, so a difference can only come from the reading.
    expect_hot_cases(
        cases,
        appending_scan([](std::string_view f, std::vector<Event>& out) { return gate::decode_hot_frame(f, kBtc, out); }),
        [](std::string_view f) { return render(gate::decode_document(f, kBtc)); });
}

TEST_F(GateStreamTest, FuturesPublicChannels) {
    // Futures trades have no side member: the sign of "size" gives it, so -3 is a sell of 3. Rows
    // that do not read are skipped one by one: the third has no price, INT64_MIN has no positive
    // counterpart in 64 bits, and 1.5 is not whole. Two of the five rows are left.
    const auto trades = decode(update(
        "futures.trades", json::array({{{"size", -3}, {"id", 1}, {"create_time_ms", 1545136464123}, {"price", "96.4"},
                                        {"contract", "BTC_USDT"}},
                                       {{"size", "2"}, {"contract", "BTC_USDT"}, {"price", "96.5"}},
                                       {{"size", 1}, {"contract", "BTC_USDT"}},
                                       {{"size", INT64_MIN}, {"contract", "BTC_USDT"}, {"price", "1"}},
                                       {{"size", 1.5}, {"contract", "BTC_USDT"}, {"price", "1"}}})));
    ASSERT_EQ(trades.size(), 2u);
    EXPECT_EQ(std::get<TradePrint>(trades[0]), (TradePrint{btc_usdt(), dec("96.4"), dec("3"), Side::Sell, 1545136464123}));
    EXPECT_EQ(std::get<TradePrint>(trades[1]).aggressor, Side::Buy);
    // A result that is not an array gives no trades and no error on this channel, whereas
    // spot.orders reports one.
    EXPECT_TRUE(decode(update("futures.trades", json::object())).empty());

    // The middle row has no "last" and is skipped. The others stay even when members are missing:
    // volume and time then read 0, and the envelope's time is not used in place of "t".
    const auto tickers = decode(update(
        "futures.tickers", json::array({{{"contract", "BTC_USDT"}, {"last", "118.4"}, {"volume_24h_base", "26"}},
                                        {{"contract", "BTC_USDT"}, {"mark_price", "1"}},
                                        {{"contract", "BTC_USDT"}, {"last", "1"}, {"t", 5}}})));
    ASSERT_EQ(tickers.size(), 2u);
    EXPECT_EQ(std::get<Ticker>(tickers[0]), (Ticker{btc_usdt(), dec("118.4"), dec("0"), dec("0"), dec("26"), 0}));
    EXPECT_EQ(std::get<Ticker>(tickers[1]).volume, dec("0"));
    EXPECT_EQ(std::get<Ticker>(tickers[1]).timestamp, 5);

    // Futures levels are objects with "p" and "s" where spot levels are pairs, and the size may be
    // a number or a text. Both forms occur in the bids here.
    const auto books = decode(update(
        "futures.order_book_update",
        {{"t", 1615366381417}, {"s", "BTC_USDT"}, {"U", 2517661101}, {"u", 2517661113},
         {"b", json::array({{{"p", "54672.1"}, {"s", 0}}, {{"p", "54664.5"}, {"s", "58794"}}})},
         {"a", json::array({{{"p", "54743.6"}, {"s", 10}}})}}));
    ASSERT_EQ(books.size(), 1u);
    const auto& d = std::get<BookDelta>(books[0]);
    EXPECT_EQ(d.first_update_id, 2517661101u);
    EXPECT_EQ(d.final_update_id, 2517661113u);
    EXPECT_EQ(d.timestamp, 1615366381417);
    EXPECT_EQ(d.bids, (std::vector<BookLevel>{{dec("54672.1"), dec("0")}, {dec("54664.5"), dec("58794")}}));
    // A level that does not read fails the delta: no book takes half of one.
    EXPECT_FALSE(gate::decode_frame(
        update("futures.order_book_update", {{"s", "BTC_USDT"}, {"b", json::array({{{"p", 1}, {"s", 1}}})}}), kBtc));
    // This delta has no "s", no "a" and an empty "b". It ends as no event, not as an error.
    EXPECT_TRUE(decode(update("futures.order_book_update", {{"b", json::array()}})).empty());
}

TEST_F(GateStreamTest, UserDataSubscriptionSignsEachMessage) {
    auto anonymous = make({.credentials = false});
    EXPECT_EQ(anonymous->subscribe_user_data().error(),
              ExchangeError::invalid_credentials("user-data stream requires credentials"));
    // The credentials are checked before the connector is used, so no connection was opened.
    EXPECT_TRUE(ws->urls.empty());
    // With no account stream running there is nothing to keep alive, and the call still reports
    // success.
    EXPECT_TRUE(anonymous->keepalive_user_data());

    auto client = make();
    // The answers have to be scripted first: subscribe_user_data waits for them and ends in a
    // time-out when none come.
    accept_subscriptions();
    ASSERT_TRUE(client->subscribe_user_data());
    ASSERT_EQ(ws->lines.size(), 1u);
    EXPECT_EQ(ws->line().url, "wss://api.gateio.ws/ws/v4/");
    expect_pings(ws->line(), "spot.ping");
    // SIGN: HMAC-SHA512 of "channel=spot.orders&event=subscribe&time=1700000000"
    // (computed independently).
    EXPECT_EQ(ws->line().sent.at(0),
              R"({"time":1700000000,"channel":"spot.orders","event":"subscribe","payload":["!all"],)"
              R"("auth":{"method":"api_key","KEY":")" + std::string(kGateKey) +
                  R"(","SIGN":"3beda604a933c5d3c3f7aad2208202749af10fabd96cbf85b7c481f01496ea92e07acd9970d5a928c16454302f4d4be3bb1d53245214065f8a8a3d8425a7d678"}})");
    const json price_orders = json::parse(ws->line().sent.at(1));
    EXPECT_EQ(price_orders.at("channel"), "spot.priceorders");
    EXPECT_EQ(price_orders.at("payload"), json::array({"!all"}));
    // The helper may be used for this and the next signature because the literal above has already
    // pinned the digest. The channel name is part of the signed text, so each message needs a
    // signature of its own.
    EXPECT_EQ(price_orders.at("auth").at("SIGN"),
              hmac_sha512_hex(kGateSecret, "channel=spot.priceorders&event=subscribe&time=1700000000"));
    const json balances = json::parse(ws->line().sent.at(2));
    EXPECT_EQ(balances.at("channel"), "spot.balances");
    // The balances channel takes no "!all": its payload must be an empty array.
    EXPECT_EQ(balances.at("payload"), json::array());
    EXPECT_EQ(balances.at("time"), 1700000000);
    EXPECT_EQ(balances.at("auth").at("SIGN"),
              hmac_sha512_hex(kGateSecret, "channel=spot.balances&event=subscribe&time=1700000000"));

    // A second subscription retires the first connection.
    ASSERT_TRUE(client->subscribe_user_data());
    EXPECT_TRUE(ws->line(0).closed_by_client);
    EXPECT_EQ(client->user_stream.connection() != nullptr, true);
    ASSERT_TRUE(client->keepalive_user_data());
    // The ping goes out on the second line, the live one, and carries no signature, unlike the
    // subscriptions.
    EXPECT_EQ(ws->line(1).sent.back(), R"({"time":1700000000,"channel":"spot.ping"})");
}

TEST_F(GateStreamTest, FuturesUserDataReadsTheUserIdOnce) {
    auto client = futures();
    accept_subscriptions();
    // This account reply has no "user", so the payloads cannot be built, and the call fails before
    // a connection is opened.
    http->ok(R"({"total":"1","available":"1","currency":"USDT"})");
    EXPECT_EQ(client->subscribe_user_data().error(),
              ExchangeError::deserialization("futures account has no user id"));
    EXPECT_TRUE(ws->urls.empty());
    // The id comes as the number 123, but the payloads below must carry it as the text "123".
    http->ok(R"({"user":123,"currency":"USDT"})");
    ASSERT_TRUE(client->subscribe_user_data());
    EXPECT_EQ(http->last().url, "https://api.gateio.ws/api/v4/futures/usdt/accounts");
    EXPECT_EQ(ws->line().url, "wss://fx-ws.gateio.ws/v4/ws/usdt");
    expect_pings(ws->line(), "futures.ping");
    EXPECT_EQ(json::parse(ws->line().sent.at(0)).at("payload"), json::array({"123", "!all"}));
    EXPECT_EQ(json::parse(ws->line().sent.at(1)).at("channel"), "futures.autoorders");
    EXPECT_EQ(json::parse(ws->line().sent.at(1)).at("payload"), json::array({"123", "!all"}));
    // Balances take the user id alone; the two order channels before it add "!all".
    EXPECT_EQ(json::parse(ws->line().sent.at(2)).at("payload"), json::array({"123"}));
    // The id is remembered after the first success, so subscribing again makes no request. The
    // failed read earlier was not remembered, or the second call could not have succeeded.
    const std::size_t requests = http->requests.size();
    ASSERT_TRUE(client->subscribe_user_data());
    EXPECT_EQ(http->requests.size(), requests);
}

TEST_F(GateStreamTest, AccountChannelsInTheVenuesShape) {
    // The order stream carries no "status": what happened and how it ended do.
    const auto put = decode(update(
        "spot.orders", json::array({{{"id", "399123456"}, {"text", "t-abc"}, {"currency_pair", "BTC_USDT"},
                                     {"type", "limit"}, {"account", "spot"}, {"side", "sell"}, {"amount", "0.0001"},
                                     {"price", "26253.3"}, {"left", "0.0001"}, {"filled_total", "0"},
                                     {"avg_deal_price", "0"}, {"user", 3497082}, {"event", "put"},
                                     {"finish_as", "open"}}})));
    ASSERT_EQ(put.size(), 1u);
    const auto& o = std::get<Order>(put[0]);
    EXPECT_EQ(o.id, "399123456");
    EXPECT_EQ(o.client_order_id, "t-abc");
    EXPECT_EQ(o.symbol, btc_usdt());
    EXPECT_EQ(o.side, Side::Sell);
    // The event is "put" and "left" still equals "amount", so nothing has been filled and the
    // order is New.
    EXPECT_EQ(o.status, OrderStatus::New);
    EXPECT_EQ(o.price, dec("26253.3"));
    // Each entry lists the members that replace those of the base row. With 0.00004 of 0.0001
    // left, an update means PartiallyFilled, while an "ioc" ending with the same rest is Canceled
    // although part of it was filled. In the last entry "status" decides, even though the row
    // still says "put" and has all of its amount left.
    const std::pair<json, OrderStatus> endings[] = {
        {{{"event", "update"}, {"left", "0.00004"}}, OrderStatus::PartiallyFilled},
        {{{"event", "finish"}, {"finish_as", "filled"}, {"left", "0"}}, OrderStatus::Filled},
        {{{"event", "finish"}, {"finish_as", "cancelled"}}, OrderStatus::Canceled},
        {{{"event", "finish"}, {"finish_as", "ioc"}, {"left", "0.00004"}}, OrderStatus::Canceled},
        {{{"status", "closed"}}, OrderStatus::Filled},  // a row that does carry one
    };
    for (const auto& [with, status] : endings) {
        json row{{"id", "1"}, {"currency_pair", "BTC_USDT"}, {"type", "limit"}, {"side", "buy"}, {"amount", "0.0001"},
                 {"left", "0.0001"}, {"event", "put"}, {"finish_as", "open"}};
        // The base row alone would read as New, so a different status in a case comes from the
        // members copied in here.
        for (auto it = with.begin(); it != with.end(); ++it) row[it.key()] = it.value();
        const auto e = decode(update("spot.orders", json::array({row})));
        ASSERT_EQ(e.size(), 1u) << with.dump();
        EXPECT_EQ(std::get<Order>(e[0]).status, status) << with.dump();
    }
    // A market buy's figures are quote: the row reads as the base bought.
    const auto bought = decode(update(
        "spot.orders", json::array({{{"id", "2"}, {"currency_pair", "LTC_USDT"}, {"type", "market"}, {"side", "buy"},
                                     {"amount", "5"}, {"left", "0"}, {"filled_total", "5"}, {"avg_deal_price", "62.5"},
                                     {"event", "finish"}, {"finish_as", "filled"}}})));
    ASSERT_EQ(bought.size(), 1u);
    EXPECT_EQ(std::get<Order>(bought[0]).quantity, dec("0.08"));
    EXPECT_EQ(std::get<Order>(bought[0]).filled_quantity, dec("0.08"));
    EXPECT_EQ(std::get<Order>(bought[0]).status, OrderStatus::Filled);
    EXPECT_TRUE(decode(update("spot.orders", json::array())).empty());
    EXPECT_EQ(gate::decode_frame(update("spot.orders", json::object()), kBtc).error().to_string(),
              "deserialization error: spot.orders result not an array");

    // Futures prices come as numbers on this channel.
    const auto fut = decode(update(
        "futures.orders", json::array({{{"contract", "BTC_USDT"}, {"id", 4872460}, {"size", -5}, {"left", 2},
                                        {"price", 40000.4}, {"fill_price", "40000.5"}, {"status", "open"},
                                        {"finish_as", ""}, {"text", "t-abc"}},
                                       {{"contract", "ETH_USDT"}, {"id", "9"}, {"size", 5}, {"left", "5"},
                                        {"price", "0"}, {"status", "finished"}, {"finish_as", "cancelled"},
                                        {"text", "web"}}})));
    // In the first row size -5 with 2 left gives a sell of 5 with 3 filled, hence PartiallyFilled
    // although the venue says "open". In the second the price "0" marks a market order, so it has
    // no price, and 5 - 5 leaves 0 filled. The text "t-abc" becomes the client order id, while
    // "web" does not.
    ASSERT_EQ(fut.size(), 2u);
    EXPECT_EQ(std::get<Order>(fut[0]), (Order{"4872460", "t-abc", btc_usdt(), Side::Sell, OrderType::Limit,
                                              OrderStatus::PartiallyFilled, dec("5"), dec("3"), dec("40000.4"),
                                              dec("40000.5"), std::nullopt}));
    EXPECT_EQ(std::get<Order>(fut[1]), (Order{"9", std::nullopt, Symbol("ETH", "USDT"), Side::Buy, OrderType::Market,
                                              OrderStatus::Canceled, dec("5"), dec("0"), std::nullopt, std::nullopt,
                                              std::nullopt}));
    // An order row that does not read fails the whole frame, whereas a futures trade row is
    // skipped. The size must be a JSON number here, so "5" is refused. A null text means that only
    // the failure is checked, not its wording.
    const std::pair<json, const char*> bad_rows[] = {
        {{{"contract", "BTC_USDT"}, {"id", 1}, {"size", "5"}}, "deserialization error: futures order has no size"},
        {{{"contract", "BTC_USDT"}, {"size", 5}}, "deserialization error: futures order has no id"},
        {{{"contract", "BTC_USDT"}, {"id", 1}, {"size", INT64_MIN}}, nullptr},
    };
    for (const auto& [row, text] : bad_rows) {
        const auto r = gate::decode_frame(update("futures.orders", json::array({row})), kBtc);
        ASSERT_FALSE(r) << row.dump();
        if (text != nullptr) {
            EXPECT_EQ(r.error().to_string(), text);
        }
    }
    const auto finished = decode(update("futures.orders", json::array({{{"contract", "BTC_USDT"}, {"id", 1},
                                                                         {"size", 5}, {"left", 0}, {"status", "finished"},
                                                                         {"finish_as", "filled"}, {"text", "t"}}})));
    EXPECT_EQ(std::get<Order>(finished[0]).status, OrderStatus::Filled);
    // The text "t" on its own is not taken as a client order id.
    EXPECT_EQ(std::get<Order>(finished[0]).client_order_id, std::nullopt);

    const auto spot_balances = decode(update(
        "spot.balances", json::array({{{"currency", "USDT"}, {"total", "10"}, {"available", "4"}},
                                      {{"currency", "BTC"}, {"total", "3"}, {"available", "4"}}})));
    // The last figure is total less available: 10 - 4 = 6 for USDT. For BTC 3 - 4 would be -1, and
    // it is held at 0.
    EXPECT_EQ(std::get<BalanceUpdate>(spot_balances[0]).balances,
              (std::vector<Balance>{{"USDT", dec("4"), dec("6")}, {"BTC", dec("4"), dec("0")}}));
    EXPECT_FALSE(gate::decode_frame(update("spot.balances", json::array({{{"total", "1"}}})), kBtc));
    // The total is 2^96 - 1 and the available amount is its negative, so the subtraction would
    // need twice the total. The overflow has to fail the frame and must not produce a wrong
    // balance.
    EXPECT_FALSE(gate::decode_frame(
        update("spot.balances", json::array({{{"currency", "X"}, {"total", "79228162514264337593543950335"},
                                              {"available", "-79228162514264337593543950335"}}})),
        kBtc));
    // An empty balance list still gives one event with no balances in it, while an empty order
    // list gives no event.
    const auto empty = decode(update("futures.balances", json::array()));
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_TRUE(std::get<BalanceUpdate>(empty[0]).balances.empty());
    const auto fb = decode(update("futures.balances", json::array({{{"balance", 9.998739899488}, {"currency", "USDT"}}})));
    // This channel sends a single "balance" figure: all of it counts as available and nothing as
    // locked. The JSON number keeps all its decimals on the way to a decimal.
    EXPECT_EQ(std::get<BalanceUpdate>(fb[0]).balances, (std::vector<Balance>{{"USDT", dec("9.998739899488"), dec("0")}}));
}

TEST_F(GateStreamTest, AFailedSymbolSplitKeepsTheWholeText) {
    // A contract is split at the underscore only when there is text on both sides. Otherwise the
    // whole text, underscore included, becomes the base with an empty quote, and the order is
    // still delivered.
    for (const auto& [contract, expected] :
         {std::pair<const char*, Symbol>{"BTC_USDT", btc_usdt()}, {"BTCUSDT", Symbol("BTCUSDT", "")},
          {"_USDT", Symbol("_USDT", "")}, {"BTC_", Symbol("BTC_", "")}}) {
        const auto rows = decode(update("futures.orders", json::array({{{"contract", contract}, {"id", 1}, {"size", 1}}})));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(std::get<Order>(rows[0]).symbol, expected) << contract;
    }
}

TEST_F(GateStreamTest, UserStreamIsRestoredAfterADrop) {
    auto client = make();
    accept_subscriptions();
    ASSERT_TRUE(client->subscribe_user_data());
    // This frame arrives before the drop and must come out ahead of Disconnected.
    ws->line().text(update("spot.balances", json::array({{{"currency", "USDT"}, {"total", "1"}, {"available", "1"}}})));
    ws->line().drop();
    const auto events = client->poll_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<BalanceUpdate>(events[0]));
    EXPECT_TRUE(std::holds_alternative<Disconnected>(events[1]));
    // The same poll has already opened a new line and sent the three subscriptions again, yet
    // Reconnected is missing from its events because the answers have not been read.
    ASSERT_EQ(ws->lines.size(), 2u);
    EXPECT_EQ(ws->last().sent.size(), 3u);
    expect_pings(ws->last(), "spot.ping");
    // Reconnected once the venue has accepted the new subscriptions; the
    // frames after its answers arrive as before.
    ws->last().text(update("spot.balances", json::array({{{"currency", "BTC"}, {"total", "2"}, {"available", "2"}}})));
    const auto back = client->poll_events();
    // Reconnected follows the balance although the answers came in before it: the frames of a poll
    // are handed out first.
    ASSERT_EQ(back.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<BalanceUpdate>(back[0]));
    EXPECT_TRUE(std::holds_alternative<Reconnected>(back[1]));

    // When the new connection cannot be made the loss is reported once and
    // tried again after the back-off.
    ws->last().drop();
    // Queued after the drop and before the poll, so that it is the attempt to restore the stream
    // that meets the failure.
    ws->connect_failures.push_back(ExchangeError::network("down"));
    const auto lost = client->poll_events();
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Disconnected>(lost[0]));
    // The test clock stands still, so the back-off has not run out: there is no second attempt and
    // no second Disconnected.
    EXPECT_TRUE(client->poll_events().empty());
}

// A refused key is answered once on the stream, then the stream stays
// silent: the caller must hear of it, first and after every restore.
TEST_F(GateStreamTest, ARefusedSubscriptionIsReported) {
    // Builds a connect handler that answers each subscription as it is sent, refusing one channel
    // and accepting the others. The name is copied into a string because the handler is stored in
    // ws and runs later, when a view might no longer be valid.
    const auto refuse = [](std::string_view refused_channel) {
        return [channel = std::string(refused_channel)](WsLine& line) {
            line.on_send = [channel](WsLine& l, const std::string& sent) {
                const json message = json::parse(sent);
                // Keep-alive messages have no "event" and get no answer.
                if (message.value("event", "") != "subscribe") return;
                json answer{{"time", message.at("time")}, {"channel", message.at("channel")}, {"event", "subscribe"}};
                if (message.at("channel") == channel) {
                    answer["error"] = {{"code", 4}, {"message", "invalid key"}};
                    answer["result"] = nullptr;
                } else {
                    answer["error"] = nullptr;
                    answer["result"] = {{"status", "success"}};
                }
                l.text(answer.dump());
            };
        };
    };
    auto client = make();
    // The refused channel is the second of three, so an accepted first one must not make the call
    // succeed.
    ws->on_connect = refuse("spot.priceorders");
    // Code 4 becomes an authentication error that still carries the venue's code. The connection
    // is then closed and dropped, with no event left for the next poll.
    EXPECT_EQ(client->subscribe_user_data().error(),
              from_code(ExchangeError::authentication_failed("invalid key"), "4"));
    EXPECT_TRUE(ws->line().closed_by_client);
    EXPECT_EQ(client->user_stream.connection(), nullptr);
    EXPECT_TRUE(client->poll_events().empty());

    // Another refusal keeps its code; silence is a time-out, not a success.
    ws->on_connect = [](WsLine& line) {
        line.on_send = [](WsLine& l, const std::string& sent) {
            const json message = json::parse(sent);
            l.text(json{{"channel", message.at("channel")}, {"event", "subscribe"},
                        {"error", {{"code", 2}, {"message", "invalid argument"}}}}
                       .dump());
        };
    };
    EXPECT_EQ(client->subscribe_user_data().error(), ExchangeError::venue("2", "invalid argument"));
    ws->on_connect = [](WsLine& line) {
        line.on_send = [](WsLine& l, const std::string& sent) {
            const json message = json::parse(sent);
            l.text(json{{"channel", message.at("channel")}, {"event", "subscribe"}, {"error", nullptr},
                        {"result", {{"status", "fail"}}}}
                       .dump());
        };
    };
    // Here "error" is null but the status is not "success". That counts as a refusal too, with the
    // status text serving as the code.
    EXPECT_EQ(client->subscribe_user_data().error(), ExchangeError::venue("fail", "subscription refused"));
    // Without a handler the subscriptions are sent and nobody answers.
    ws->on_connect = nullptr;
    EXPECT_EQ(client->subscribe_user_data().error(), ExchangeError::timeout());
    EXPECT_EQ(client->user_stream.connection(), nullptr);

    // An update that comes before the last answer is kept, not dropped.
    ws->on_connect = [](WsLine& line) {
        line.on_send = [](WsLine& l, const std::string& sent) {
            const json message = json::parse(sent);
            // Balances is the last channel to be subscribed, so the update lands while the call is
            // still waiting for the final answer.
            if (message.at("channel") == "spot.balances")
                l.text(update("spot.balances", json::array({{{"currency", "USDT"}, {"total", "1"}, {"available", "1"}}})));
            l.text(json{{"channel", message.at("channel")}, {"event", "subscribe"}, {"error", nullptr},
                        {"result", {{"status", "success"}}}}
                       .dump());
        };
    };
    ASSERT_TRUE(client->subscribe_user_data());
    const auto kept = client->poll_events();
    // Only the kept update comes out; a first connection does not report Reconnected.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<BalanceUpdate>(kept[0]));

    // Restored with a key the venue now refuses: Disconnected, never Reconnected,
    // and the next attempt waits for the back-off.
    ws->on_connect = refuse("spot.orders");
    ws->last().drop();
    std::int64_t now = kGateNow;
    // The clock reads the local variable by reference, so changing now moves the client's time
    // without another set_clock.
    client->set_clock([&now] { return now; });
    const auto dropped = client->poll_events();
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Disconnected>(dropped[0]));
    // Counted after the poll that reported the loss, so the line opened by that first attempt is
    // already included.
    const std::size_t lines = ws->lines.size();
    EXPECT_TRUE(client->poll_events().empty());  // the refusal is read; the stream is closed again
    EXPECT_TRUE(client->poll_events().empty());
    // Two more polls at the same time opened no line, so the refusal started a back-off and not a
    // loop of reconnects.
    EXPECT_EQ(ws->lines.size(), lines);
    // One minute is enough for the back-off to have run out, so the next poll tries again.
    now += 60000;
    accept_subscriptions();
    EXPECT_TRUE(client->poll_events().empty());  // a new attempt, its answers not read yet
    EXPECT_EQ(ws->lines.size(), lines + 1);
    // The answers are read in the poll after the one that connected, and only then is the stream
    // reported as restored.
    const auto restored = client->poll_events();
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Reconnected>(restored[0]));
}

}  // namespace
}  // namespace olvane::testing
