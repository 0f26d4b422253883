// Binance market streams: SUBSCRIBE messages, frame decoding, draining and
// reconnecting, over a scripted WebSocket connector.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/exchanges/binance/stream_decode.hpp"
#include "core/wsutil.hpp"
#include "exchanges/binance_ws_fixture.hpp"

namespace olvane::testing {
namespace {

using BinanceStreamTest = BinanceWsTest;

// Folds an error and a frame without an event into the same nullopt, so a test that must tell the
// two apart calls binance::decode_stream_message itself or uses decode_error.
std::optional<Event> decode(const std::string& frame, const kit::VenueSymbolMap& map = kBtc) {
    auto r = binance::decode_stream_message(frame, map);
    return r ? r.value() : std::nullopt;
}

// A frame that decodes without error, even to no event, yields "(no error)", so a failed text
// match prints something readable.
std::string decode_error(const std::string& frame) {
    auto r = binance::decode_stream_message(frame, kBtc);
    return r ? std::string("(no error)") : r.error().to_string();
}

// The first subscribe opens the connection and the next two reuse it, which is why one line holds
// all three messages. Ids count up from 1 across stream kinds and symbols.
TEST_F(BinanceStreamTest, FirstSubscriptionsShareOneConnectionAndCountTheirIds) {
    auto client = connected();
    ASSERT_TRUE(client->subscribe_trades(btc_usdt()));
    ASSERT_TRUE(client->subscribe_book(btc_usdt()));
    ASSERT_TRUE(client->subscribe_ticker(Symbol("eth", "btc")));

    ASSERT_EQ(ws->lines.size(), 1u);
    EXPECT_EQ(ws->line().url, "wss://stream.binance.com:9443/ws");
    // Whole strings are compared, so key order and spacing count too. The same list must match
    // what was sent and what was stored, because the stored text is what a reconnect sends again.
    const std::vector<std::string> expected{
        R"({"method":"SUBSCRIBE","params":["btcusdt@trade"],"id":1})",
        R"({"method":"SUBSCRIBE","params":["btcusdt@depth"],"id":2})",
        R"({"method":"SUBSCRIBE","params":["ethbtc@ticker"],"id":3})",
    };
    EXPECT_EQ(ws->line().sent, expected);
    EXPECT_EQ(client->market_stream.subscriptions(), expected);
    // Three subscriptions give two market ids: BTCUSDT is recorded once although both its trades
    // and its book were asked for.
    ASSERT_EQ(client->market_stream.ids(), (std::vector<std::string>{"BTCUSDT", "ETHBTC"}));
    EXPECT_EQ(client->market_stream.symbols().at("BTCUSDT"), btc_usdt());
}

TEST_F(BinanceStreamTest, StreamHostFollowsMarketAndEnvironment) {
    const std::pair<ClientOptions, const char*> cases[] = {
        {{.kind = MarketKind::Spot, .testnet = true}, "wss://testnet.binance.vision/ws"},
        {{.kind = MarketKind::UsdMFutures}, "wss://fstream.binance.com/ws"},
        {{.kind = MarketKind::UsdMFutures, .testnet = true}, "wss://fstream.binancefuture.com/ws"},
    };
    for (const auto& [options, url] : cases) {
        auto client = connected(options);
        ASSERT_TRUE(client->subscribe_trades(btc_usdt()));
        // The recorder outlives each client in the loop and keeps earlier lines, so the newest one
        // has to be looked at.
        EXPECT_EQ(ws->last().url, url);
    }
}

// Three refusals at different stages: no connector at all, a market kind without stream support,
// and a connector that fails. None may leave an id, a symbol or a subscription behind that a later
// replay would pick up.
TEST_F(BinanceStreamTest, SubscribeRefusalsRecordNothing) {
    auto bare = make();  // no connector
    const Status no_connector = bare->subscribe_trades(btc_usdt());
    ASSERT_FALSE(no_connector);
    EXPECT_EQ(no_connector.error().kind(), ExchangeError::Kind::NotConnected);
    // The counter moves only once there is a connection to send on; compare the failed send in the
    // next test, which does use up an id.
    EXPECT_EQ(bare->subscribe_id, 0u);
    EXPECT_TRUE(bare->market_stream.ids().empty());
    EXPECT_TRUE(bare->market_stream.subscriptions().empty());

    auto coin = connected({.kind = MarketKind::CoinMFutures});
    const Status routed = coin->subscribe_book(btc_usdt());
    ASSERT_FALSE(routed);
    EXPECT_TRUE(routed.error().is_unsupported());
    // The market kind is refused before the connector is asked for anything, so no URL was
    // recorded.
    EXPECT_TRUE(ws->urls.empty());

    // The failure is queued ahead of time and is used up by the subscribe, not by connected(),
    // since the client connects on its first subscription.
    ws->connect_failures.push_back(ExchangeError::network("refused"));
    auto failing = connected();
    EXPECT_EQ(failing->subscribe_trades(btc_usdt()).error(), ExchangeError::network("refused"));
    EXPECT_EQ(failing->market_stream.connection(), nullptr);
    EXPECT_EQ(failing->subscribe_id, 0u);
}

TEST_F(BinanceStreamTest, FailedSendConsumesTheIdButRecordsNothing) {
    auto client = connected();
    // The line does not exist until the subscribe creates it, so the refusal is set from the
    // connect hook, before the first message goes out.
    ws->on_connect = [](WsLine& line) { line.refuse_sends = true; };
    EXPECT_EQ(client->subscribe_trades(btc_usdt()).error().kind(), ExchangeError::Kind::NotConnected);
    // The id was spent on the message that could not be sent; a later subscribe continues with 2
    // and does not reuse 1.
    EXPECT_EQ(client->subscribe_id, 1u);
    EXPECT_TRUE(client->market_stream.subscriptions().empty());
    EXPECT_TRUE(client->market_stream.ids().empty());
}

TEST(BinanceStreamDecode, TradeFrames) {
    // The frame is left open after "T" so that each case can add its own "m" field; extra is
    // either empty or starts with a comma.
    const auto trade = [](const std::string& extra) {
        return decode(R"({"e":"trade","E":1,"s":"BTCUSDT","p":"30000.10","q":"0.5","T":1700000000123)" + extra +
                      "}");
    };
    auto sell = trade(R"(,"m":true)");
    ASSERT_TRUE(sell && std::holds_alternative<TradePrint>(*sell));
    const auto& t = std::get<TradePrint>(*sell);
    EXPECT_EQ(t.symbol, btc_usdt());
    EXPECT_EQ(t.price, dec("30000.10"));
    EXPECT_EQ(t.quantity, dec("0.5"));
    EXPECT_EQ(t.timestamp, 1700000000123);
    // "m" says whether the buyer was the maker. When it is true the seller took the liquidity, so
    // the aggressor is Sell.
    EXPECT_EQ(t.aggressor, Side::Sell);
    // Only the JSON boolean true means Sell. A missing field, false, the string "true" and the
    // number 1 all read as Buy and are not errors.
    for (const char* buyer : {"", R"(,"m":false)", R"(,"m":"true")", R"(,"m":1)"}) {
        auto buy = trade(buyer);
        ASSERT_TRUE(buy) << buyer;
        EXPECT_EQ(std::get<TradePrint>(*buy).aggressor, Side::Buy) << buyer;
    }
    // A market that no subscription recorded keeps its id as base.
    auto unknown = decode(R"({"e":"trade","s":"ETHBTC","p":"0.05","q":"1","T":5})");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(std::get<TradePrint>(*unknown).symbol, Symbol("ETHBTC", ""));
    // The combined-stream wrapper is read from its "data".
    auto wrapped = decode(R"({"stream":"btcusdt@trade","data":{"e":"trade","s":"BTCUSDT","p":"1","q":"2","T":3}})");
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(std::get<TradePrint>(*wrapped).price, dec("1"));
}

TEST(BinanceStreamDecode, TickerAndDepthFrames) {
    auto ticker = decode(R"({"e":"24hrTicker","s":"BTCUSDT","c":"101","b":"100.5","a":"101.5","v":"12.25"})");
    ASSERT_TRUE(ticker);
    const auto& t = std::get<Ticker>(*ticker);
    EXPECT_EQ(t.last, dec("101"));
    EXPECT_EQ(t.bid, dec("100.5"));
    EXPECT_EQ(t.ask, dec("101.5"));
    EXPECT_EQ(t.volume, dec("12.25"));
    EXPECT_EQ(t.timestamp, 0);  // no "E"

    auto depth = decode(
        R"({"e":"depthUpdate","E":1700000000000,"s":"BTCUSDT","U":-1,"u":18446744073709551615,)"
        R"("b":[["100.0","1.5"],["99.5","0"]],"a":[]})");
    ASSERT_TRUE(depth);
    const auto& d = std::get<BookDelta>(*depth);
    // "U" was sent as -1, which no unsigned id can hold; it reads as 0 and does not refuse the
    // frame.
    EXPECT_EQ(d.first_update_id, 0u);
    // This is the largest 64-bit unsigned value. Reading it through a signed integer or a double
    // would change it.
    EXPECT_EQ(d.final_update_id, 18446744073709551615u);
    ASSERT_EQ(d.bids.size(), 2u);
    // A level with quantity 0 is passed on, not filtered out: in a depth update it tells the
    // receiver to remove that price.
    EXPECT_EQ(d.bids[1], (BookLevel{dec("99.5"), dec("0")}));
    EXPECT_TRUE(d.asks.empty());
    EXPECT_EQ(d.timestamp, 1700000000000);
}

// The futures 24-hour ticker carries no best bid and ask; its events must
// still arrive (quotes read as zero), while a quote that is there but
// unreadable is an error, not a zero.
TEST(BinanceStreamDecode, FuturesTickerWithoutQuotesStillArrives) {
    auto futures = decode(R"({"e":"24hrTicker","E":7,"s":"BTCUSDT","p":"1","c":"64000.1","v":"99","q":"5"})");
    ASSERT_TRUE(futures);
    const auto& t = std::get<Ticker>(*futures);
    // The last price comes from "c". The frame also has "p" and "q", which must not be taken for
    // the price or the volume.
    EXPECT_EQ(t.last, dec("64000.1"));
    EXPECT_TRUE(t.bid.is_zero());
    EXPECT_TRUE(t.ask.is_zero());
    EXPECT_EQ(t.timestamp, 7);
    // A number where the venue sends decimal strings is treated like a missing field, so "b":100
    // is refused while an absent "b" above reads as zero.
    EXPECT_EQ(decode_error(R"({"e":"24hrTicker","s":"BTCUSDT","c":"1","b":100,"a":"2","v":"3"})"),
              "deserialization error: missing string field \"b\"");
    EXPECT_NE(decode_error(R"({"e":"24hrTicker","s":"BTCUSDT","c":"1","b":"x","a":"2","v":"3"})")
                  .find("invalid decimal \"x\""),
              std::string::npos);
}

TEST(BinanceStreamDecode, FramesThatYieldNothing) {
    // No event and no error.
    for (const char* frame : {R"({"result":null,"id":1})", R"({"e":42,"s":"BTCUSDT"})",
                              R"({"e":"aggTrade","s":"BTCUSDT"})", R"([1,2])", R"("text")"}) {
        // The decoder is called directly here because decode() would also return nullopt for an
        // error, and these frames must succeed without an event.
        auto r = binance::decode_stream_message(frame, kBtc);
        ASSERT_TRUE(r) << frame;
        EXPECT_FALSE(r.value()) << frame;
    }
    // Errors, which the poll drops.
    const std::pair<const char*, const char*> errors[] = {
        {R"({"e":"trade","p":"1","q":"1"})", "missing string field \"s\""},
        {R"({"e":"trade","s":"BTCUSDT","p":1,"q":"1"})", "missing string field \"p\""},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":[[1.5,2]],"a":[]})", "depth price missing"},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":[]})", "missing depth levels"},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":[],"a":{}})", "missing depth levels"},
        {"not json", "deserialization error: parse error at line 1, column 2"},
        {"{\"e\":\"trade\",\"s\":\"\xff\"}", "deserialization error: parse error"},
    };
    // Only a part of each text is matched. "not json" fails at column 2 because "n" could start
    // null but "o" cannot follow it; the last frame holds a byte that is not valid UTF-8.
    for (const auto& [frame, text] : errors) {
        EXPECT_NE(decode_error(frame).find(text), std::string::npos) << frame << " -> " << decode_error(frame);
    }
}

TEST_F(BinanceStreamTest, PollDecodesQueuedFramesInOrderAndDropsTheRest) {
    auto client = connected();
    EXPECT_TRUE(client->poll_events().empty());  // nothing open yet
    ASSERT_TRUE(client->subscribe_trades(btc_usdt()));
    ws->line()
        .text(R"({"result":null,"id":1})")
        .text(R"({"e":"trade","s":"BTCUSDT","p":"1","q":"1","T":1})")
        .text("garbage")
        .text(R"({"e":"depthUpdate","s":"BTCUSDT","U":5,"u":6,"b":[],"a":[]})")
        .error(ExchangeError::network("reset"))
        .text(R"({"e":"trade","s":"BTCUSDT","p":"2","q":"1","T":2})");
    // Six items are queued. The subscribe reply and the garbage give nothing, the trade and the
    // depth update give one event each, and the error adds Disconnected and Reconnected, so four
    // events come back.
    const std::vector<Event> events = client->poll_events();
    // The error item ends the drain (the frame behind it is lost with the
    // connection), and the stream is reopened.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(std::get<TradePrint>(events[0]).price, dec("1"));
    EXPECT_EQ(std::get<BookDelta>(events[1]).final_update_id, 6u);
    EXPECT_TRUE(std::holds_alternative<Disconnected>(events[2]));
    EXPECT_TRUE(std::holds_alternative<Reconnected>(events[3]));
}

TEST_F(BinanceStreamTest, ClosedStreamIsReopenedWithEverySubscriptionReplayed) {
    auto client = connected();
    ASSERT_TRUE(client->subscribe_trades(btc_usdt()));
    ASSERT_TRUE(client->subscribe_book(btc_usdt()));
    // The trade is queued ahead of the close, so it must still be delivered before the
    // Disconnected event.
    ws->line().text(R"({"e":"trade","s":"BTCUSDT","p":"1","q":"1","T":1})").close_frame();

    // One poll drains the old line, notices the close, connects again and replays, so both
    // connection events arrive together.
    const std::vector<Event> events = client->poll_events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<TradePrint>(events[0]));
    EXPECT_TRUE(std::holds_alternative<Disconnected>(events[1]));
    EXPECT_TRUE(std::holds_alternative<Reconnected>(events[2]));
    ASSERT_EQ(ws->lines.size(), 2u);
    EXPECT_EQ(ws->line(1).url, ws->line(0).url);
    // The replay sends the stored texts unchanged, with their first ids 1 and 2; it does not
    // number them anew.
    EXPECT_EQ(ws->line(1).sent, client->market_stream.subscriptions());

    ws->line(1).text(R"({"e":"trade","s":"BTCUSDT","p":"3","q":"1","T":1})");
    const std::vector<Event> after = client->poll_events();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(std::get<TradePrint>(after[0]).price, dec("3"));
}

// A connection that ended before any subscription was stored on it would
// never be reopened by the poll (nothing to replay) and every later subscribe
// would fail on it: it is replaced instead.
TEST_F(BinanceStreamTest, DeadStreamWithoutSubscriptionsIsReplacedBySubscribe) {
    auto client = connected();
    ws->on_connect = [](WsLine& line) { line.refuse_sends = true; };
    // The connect works and the send is refused, which leaves a connection in the slot with no
    // subscription stored.
    ASSERT_FALSE(client->subscribe_trades(btc_usdt()));
    ws->line().ended = true;
    // The hook would make the replacement line refuse sends as well, so it is removed before the
    // second try.
    ws->on_connect = nullptr;
    ASSERT_TRUE(client->subscribe_trades(btc_usdt()));
    ASSERT_EQ(ws->lines.size(), 2u);
    // The id is 2 because the refused send already used up 1.
    EXPECT_EQ(ws->line(1).sent, std::vector<std::string>{R"({"method":"SUBSCRIBE","params":["btcusdt@trade"],"id":2})"});
}

// When a reconnect could not replay, the slot is left empty; the next
// subscribe opens a connection and must restore the stored markets too, not
// only the new one.
TEST_F(BinanceStreamTest, SubscribeAfterFailedReplayRestoresStoredSubscriptions) {
    auto client = connected();
    ASSERT_TRUE(client->subscribe_trades(btc_usdt()));
    ws->line().close_frame();
    // Set only after the first subscribe has gone through, so the refusal hits the reconnect's
    // line and not the first one.
    ws->on_connect = [](WsLine& line) { line.refuse_sends = true; };
    const std::vector<Event> events = client->poll_events();
    // The new connection opened but its replay failed, and that does not count as a reconnect:
    // Disconnected arrives without Reconnected.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Disconnected>(events[0]));
    EXPECT_EQ(client->market_stream.connection(), nullptr);

    ws->on_connect = nullptr;
    ASSERT_TRUE(client->subscribe_book(Symbol("ETH", "USDT")));
    const std::vector<std::string> expected{
        R"({"method":"SUBSCRIBE","params":["btcusdt@trade"],"id":1})",
        R"({"method":"SUBSCRIBE","params":["ethusdt@depth"],"id":2})",
    };
    // The stored trade subscription goes out first with its old id 1, then the new one with id 2.
    // The failed replay took no id from the counter.
    EXPECT_EQ(ws->last().sent, expected);
    EXPECT_EQ(client->market_stream.subscriptions(), expected);
}

// A failed reconnect is tried again once the back-off's first wait is over,
// not at every poll, and the outage is reported once.
TEST_F(BinanceStreamTest, FailedReconnectIsRetriedAfterTheBackOff) {
    auto client = connected();
    ASSERT_TRUE(client->subscribe_trades(btc_usdt()));
    ws->line().close_frame();
    // Queued after the first connection was made, so it is the reconnect inside the next poll that
    // fails.
    ws->connect_failures.push_back(ExchangeError::network("down"));
    auto first = client->poll_events();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Disconnected>(first[0]));
    // The clock has not moved, so this poll neither tries again nor reports the same outage a
    // second time.
    EXPECT_TRUE(client->poll_events().empty());
    EXPECT_EQ(ws->urls.size(), 2u);  // the first connection and the failed attempt
    // The clock lands exactly on the end of the first wait, so a retry must be allowed at that
    // moment and not only after it.
    client->set_clock(fixed_clock(kNow + ReconnectBackoff::kFirstWaitMs));
    auto second = client->poll_events();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Reconnected>(second[0]));
    EXPECT_EQ(ws->urls.size(), 3u);
    EXPECT_EQ(ws->last().sent, client->market_stream.subscriptions());
}

}  // namespace
}  // namespace olvane::testing
