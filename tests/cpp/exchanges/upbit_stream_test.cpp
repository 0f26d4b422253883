// Upbit public streams: subscribe messages, the keep-alive, decoding into
// events, and the restore after a drop.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/exchanges/upbit/stream_decode.hpp"
#include "exchanges/upbit_fixture.hpp"
#include "support/event_render.hpp"

namespace olvane::testing {
namespace {

// Both the first connection and the one after a drop must go to this address.
constexpr std::string_view kUrl = "wss://api.upbit.com/websocket/v1";

// The venue's frames (DEFAULT format).
constexpr std::string_view kTrade =
    R"({"type":"trade","code":"KRW-BTC","timestamp":1676965262177,"trade_date":"2023-02-21","trade_time":"07:41:02",)"
    R"("trade_timestamp":1676965262139,"trade_price":32476000.0,"trade_volume":0.00021,"ask_bid":"ASK",)"
    R"("prev_closing_price":32470000.0,"change":"RISE","change_price":6000.0,"sequential_id":1676965262139000,)"
    R"("stream_type":"REALTIME"})";
// The size 1.0E-4 matters to the fast reader test below: an exponent makes that reader decline the
// frame.
constexpr std::string_view kBook =
    R"({"type":"orderbook","code":"KRW-ETH","timestamp":1676965262177,"total_ask_size":4.79,"total_bid_size":2.97,)"
    R"("orderbook_units":[{"ask_price":2490000.0,"bid_price":2470000.0,"ask_size":0.18,"bid_size":0.03},)"
    R"({"ask_price":2500000.0,"bid_price":2460000.0,"ask_size":1.0E-4,"bid_size":12}],"stream_type":"REALTIME",)"
    R"("level":0})";
// There is no bid or ask here, so the decoder has to fill both from the last price.
constexpr std::string_view kTicker =
    R"({"type":"ticker","code":"KRW-BTC","opening_price":31883000,"high_price":32500000,"low_price":31855000,)"
    R"("trade_price":32476000.0,"acc_trade_volume_24h":2429.58,"trade_timestamp":1676965262139,)"
    R"("timestamp":1676965262177,"stream_type":"REALTIME"})";

// The client is built by hand because make() would give it a stream connector. Without one the
// subscription fails at once and leaves no trace that a later connection could replay.
TEST_F(UpbitTest, SubscribingWithoutAConnectorRemembersNothing) {
    UpbitClient client(std::make_unique<ScriptedTransport>(http), ClientConfig{}, std::nullopt);
    const Status s = client.subscribe_trades(btc_krw());
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind(), ExchangeError::Kind::NotConnected);
    EXPECT_TRUE(client.market_stream.subscriptions().empty());
    EXPECT_TRUE(client.poll_events().empty());
}

// The connection opens with the first subscription and is shared by the later ones; the line count
// stays at one throughout.
TEST_F(UpbitTest, EachSubscribeSendsEveryStreamOfTheConnection) {
    auto client = make();
    EXPECT_TRUE(client->poll_events().empty());  // never subscribed
    ASSERT_TRUE(client->subscribe_trades(btc_krw()));
    ASSERT_EQ(ws->lines.size(), 1U);
    EXPECT_EQ(ws->line().url, kUrl);
    // The ticket holds the clock in decimal, unlike the hexadecimal nonce of the signed calls.
    EXPECT_EQ(ws->line().sent.back(),
              R"([{"ticket":"olex-1700000000123"},{"type":"trade","codes":["KRW-BTC"]},{"format":"DEFAULT"}])");

    // The venue replaces a connection's streams with each request, so the
    // later messages name the earlier streams too, grouped by type.
    ASSERT_TRUE(client->subscribe_book(Symbol("ETH", "KRW")));
    ASSERT_TRUE(client->subscribe_trades(Symbol("ETH", "KRW")));
    // Five subscriptions give five messages: the repeated one is sent as well, but its market is
    // not listed twice.
    ASSERT_TRUE(client->subscribe_trades(btc_krw()));  // already held: the list stays
    ASSERT_TRUE(client->subscribe_ticker(btc_krw()));
    ASSERT_EQ(ws->lines.size(), 1U);
    const std::vector<std::string>& sent = ws->line().sent;
    ASSERT_EQ(sent.size(), 5U);
    EXPECT_EQ(sent[1], R"([{"ticket":"olex-1700000000123"},{"type":"trade","codes":["KRW-BTC"]},)"
                       R"({"type":"orderbook","codes":["KRW-ETH"]},{"format":"DEFAULT"}])");
    // Markets of one type share one entry, in the order they were subscribed: KRW-BTC, then
    // KRW-ETH.
    EXPECT_EQ(sent[4], R"([{"ticket":"olex-1700000000123"},{"type":"trade","codes":["KRW-BTC","KRW-ETH"]},)"
                       R"({"type":"orderbook","codes":["KRW-ETH"]},{"type":"ticker","codes":["KRW-BTC"]},)"
                       R"({"format":"DEFAULT"}])");
    // Just the newest message is remembered, since it already names the earlier streams. Keeping
    // the older ones would replay shorter lists after a reconnect.
    EXPECT_EQ(client->market_stream.subscriptions(), std::vector<std::string>{sent[4]});
}

// Sending must start before the venue's idle limit of 120 seconds runs out, and an interval of
// zero would not do, so the interval is checked from both sides.
TEST_F(UpbitTest, AQuietConnectionIsKeptWithPing) {
    auto client = make();
    ASSERT_TRUE(client->subscribe_book(btc_krw()));
    const WsOptions& options = ws->line().options;
    // The keep-alive is a callable that returns the text to send; an empty one could not be called
    // below.
    ASSERT_TRUE(options.keepalive);
    EXPECT_EQ(options.keepalive(), "PING");
    EXPECT_GT(options.keepalive_interval, std::chrono::milliseconds(0));
    EXPECT_LT(options.keepalive_interval, std::chrono::seconds(120));  // the venue's idle limit
    // The answer to it is no event.
    ws->line().text(R"({"status":"UP"})");
    EXPECT_TRUE(client->poll_events().empty());
}

// Nine frames go in and five events come out. Frames that are unreadable or of an unknown type
// vanish without an error and do not stop the ones behind them.
TEST_F(UpbitTest, FramesDecodeIntoEventsInArrivalOrder) {
    auto client = make();
    ASSERT_TRUE(client->subscribe_trades(btc_krw()));
    ws->line()
        .text(std::string(kTrade))
        .text("not json")
        .text(std::string(kBook))
        .text(R"({"type":"candle.1s","code":"KRW-BTC"})")
        .text(std::string(kTicker))
        .text(R"({"type":"trade","trade_price":"1","trade_volume":"2","ask_bid":"ask"})")
        .text(R"({"type":"trade","code":"KRW-BTC","trade_price":"1"})")  // no volume: dropped
        .text(R"({"type":"orderbook","code":"KRW-BTC"})")
        .text(R"({"type":"orderbook","orderbook_units":[{"ask_price":1,"bid_price":1,"ask_size":1}]})");
    const std::vector<Event> events = client->poll_events();
    ASSERT_EQ(events.size(), 5U);

    const auto& trade = std::get<TradePrint>(events[0]);
    EXPECT_EQ(trade.symbol, btc_krw());
    EXPECT_EQ(trade.price, dec("32476000"));
    EXPECT_EQ(trade.quantity, dec("0.00021"));
    EXPECT_EQ(trade.aggressor, Side::Sell);
    // Trades use trade_timestamp, ending in 139, and so does the ticker below. Books use
    // "timestamp", ending in 177.
    EXPECT_EQ(trade.timestamp, 1676965262139);

    const auto& book = std::get<OrderBookSnapshot>(events[1]);
    EXPECT_EQ(book.symbol, Symbol("ETH", "KRW"));
    EXPECT_EQ(book.timestamp, 1676965262177);
    EXPECT_EQ(book.last_update_id, 0U);
    ASSERT_EQ(book.bids.size(), 2U);
    EXPECT_EQ(book.bids[1].quantity, dec("12"));
    EXPECT_EQ(book.asks[1].quantity, dec("0.0001"));

    const auto& ticker = std::get<Ticker>(events[2]);
    EXPECT_EQ(ticker.last, dec("32476000"));
    EXPECT_EQ(ticker.bid, ticker.last);  // the venue's ticker has no quotes
    EXPECT_EQ(ticker.ask, ticker.last);
    EXPECT_EQ(ticker.volume, dec("2429.58"));
    EXPECT_EQ(ticker.timestamp, 1676965262139);

    // "ask" in lower case is not "ASK", so it counts as a buy. A missing market or time does not
    // drop a trade: they read as an empty symbol and zero, whereas a missing volume does drop it.
    const auto& lower = std::get<TradePrint>(events[3]);
    EXPECT_EQ(lower.aggressor, Side::Buy);  // only "ASK" is a sell
    EXPECT_EQ(lower.symbol, Symbol("", ""));
    EXPECT_EQ(lower.timestamp, 0);

    // Of the last two book frames just one becomes an event, and it is a book without levels.
    const auto& bare = std::get<OrderBookSnapshot>(events[4]);
    EXPECT_TRUE(bare.bids.empty() && bare.asks.empty());
    EXPECT_EQ(bare.timestamp, 0);
}

// The fast reader must either give the same events as the document reader or decline the frame.
// Both results are rendered to text and compared, so a difference in any rendered field shows.
TEST_F(UpbitTest, TheFastReaderTakesTheVenuesTradeAndBookFrames) {
    std::string plain_book(kBook);
    // Both spellings are six characters long and mean the same size. The plain one is needed
    // because the fast reader takes no exponents.
    plain_book.replace(plain_book.find("1.0E-4"), 6, "0.0001");
    // Units in another order, or with blanks, read as the venue's own do.
    const std::string other_order =
        R"({"type":"orderbook","code":"KRW-ETH","timestamp":1,"orderbook_units":[{"bid_size":1,"ask_size":2,)"
        R"("bid_price":3,"ask_price":4,"x":[5]},{ "ask_price":6,"bid_price":7,"ask_size":8,"bid_size":9},)"
        R"({"ask_price":1,"bid_price":2,"ask_size":3,"bid_size":4,"n":0}]})";
    // The two strings are converted by hand because a braced list in a range loop needs one
    // element type.
    for (std::string_view frame : {kTrade, std::string_view(plain_book), std::string_view(other_order)}) {
        std::vector<Event> hot;
        ASSERT_TRUE(upbit::decode_hot(frame, hot)) << frame;
        EXPECT_EQ(render(Result<std::vector<Event>>(std::move(hot))), render(upbit::decode_document(frame))) << frame;
    }
    // A negative size in the venue's own layout is the document reader's to refuse.
    const std::string negative =
        R"({"type":"orderbook","code":"KRW-ETH","orderbook_units":[{"ask_price":1,"bid_price":2,"ask_size":-3,"bid_size":4}]})";
    std::vector<Event> none;
    EXPECT_FALSE(upbit::decode_hot(negative, none));
    // Declining must leave the output untouched. A half-read unit left behind would reach the
    // caller beside the document reader's result.
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(upbit::decode_message(negative));
    // Declined (tickers, exponents), and read by the document reader instead.
    for (std::string_view frame : {kTicker, kBook}) {
        std::vector<Event> hot;
        EXPECT_FALSE(upbit::decode_hot(frame, hot)) << frame;
        EXPECT_TRUE(hot.empty()) << frame;
        // kTicker is declined for its type and kBook for its exponent. The first check says that
        // the frame was read, the second that it yielded something.
        const auto read = upbit::decode_message(frame);
        ASSERT_TRUE(read && read->has_value()) << frame;
    }
}

// One poll notices the drop, reconnects and subscribes again. The trade that arrived before the
// drop is still delivered, ahead of Disconnected and Reconnected.
TEST_F(UpbitTest, ADroppedConnectionIsRestoredWithItsStreams) {
    auto client = make();
    ASSERT_TRUE(client->subscribe_trades(btc_krw()));
    ASSERT_TRUE(client->subscribe_book(btc_krw()));
    ws->line().text(std::string(kTrade));
    ws->line().drop();
    const std::vector<Event> events = client->poll_events();
    ASSERT_EQ(events.size(), 3U);
    EXPECT_TRUE(std::holds_alternative<TradePrint>(events[0]));
    EXPECT_TRUE(std::holds_alternative<Disconnected>(events[1]));
    EXPECT_TRUE(std::holds_alternative<Reconnected>(events[2]));
    ASSERT_EQ(ws->lines.size(), 2U);
    // The new line gets exactly one message, the last one sent on the old line. The first message
    // named only the trades and is not replayed.
    EXPECT_EQ(ws->line(1).url, kUrl);
    // One message holds both streams; the new connection is kept alive too.
    EXPECT_EQ(ws->line(1).sent, std::vector<std::string>{ws->line(0).sent.back()});
    ASSERT_TRUE(ws->line(1).options.keepalive);
    EXPECT_EQ(ws->line(1).options.keepalive(), "PING");

    // Frames on the new line are decoded as before, and the earlier events are not delivered a
    // second time.
    ws->line(1).text(std::string(kBook));
    const std::vector<Event> after = client->poll_events();
    ASSERT_EQ(after.size(), 1U);
    EXPECT_TRUE(std::holds_alternative<OrderBookSnapshot>(after[0]));
}

// The connection opens, but its sends are refused.
TEST_F(UpbitTest, AFailedSendRemembersNothing) {
    auto client = make();
    ws->on_connect = [](WsLine& line) { line.refuse_sends = true; };
    ASSERT_FALSE(client->subscribe_trades(btc_krw()));
    // Both records must stay empty. A leftover in the first would be replayed after a reconnect;
    // one in stream_topics would slip into the next message, which names the streams held so far.
    EXPECT_TRUE(client->market_stream.subscriptions().empty());
    EXPECT_TRUE(client->stream_topics.empty());
}

}  // namespace
}  // namespace olvane::testing
