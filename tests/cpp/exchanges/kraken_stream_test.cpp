// Kraken public streams: subscribe texts, the keep-alive every connection
// asks for, decoding of the spot v2 and futures v1 messages, the fast reader
// of the hot frames, and reconnecting with replay.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/exchanges/kraken/client.hpp"
#include "core/exchanges/kraken/stream_decode.hpp"
#include "core/exchanges/kraken/venue.hpp"
#include "exchanges/kraken_fixture.hpp"
#include "support/event_render.hpp"
#include "support/stream_agreement.hpp"

namespace olvane::testing {
namespace {

// Drives a client over a scripted HTTP transport and a fake WebSocket connector, and checks both
// the texts it sends and the events its frames turn into. Subscribing writes JSON to one shared
// connection and remembers it; poll_events() later decodes the queued frames and, after a drop,
// reconnects and replays what was remembered. The decoding tests bypass the client and call
// decode_ws directly, with a null order memory because these streams carry no orders.
// decode_hot_frame is a quicker path for trade and book frames that may decline a frame, and the
// full decoder is the reference for its results.
class KrakenStreamTest : public KrakenTest {};

// What a connection asked for: the keep-alive text and its interval.
void expect_keepalive(const WsLine& line, std::string_view text) {
    // This has to be an assertion, because the next line calls the keep-alive and an empty
    // callable must not be reached. A fatal failure here returns from this helper only, so the
    // calling test goes on with its later checks.
    ASSERT_TRUE(line.options.keepalive) << line.url;
    EXPECT_EQ(line.options.keepalive(), text) << line.url;
    EXPECT_EQ(line.options.keepalive_interval, std::chrono::seconds(30)) << line.url;
}

// Decodes one public frame with a null order memory and fails the test on an error. The failure
// text, and with it r.error(), is evaluated only when the check fails, so a good result is never
// asked for its error. On failure the caller gets an empty list, which also means that a frame
// expected to be quiet must decode without error, not merely yield nothing.
std::vector<Event> decode(const std::string& frame, const kit::VenueSymbolMap& products = {}) {
    auto r = kraken::decode_ws(frame, products, nullptr);
    EXPECT_TRUE(r) << frame << ": " << r.error().to_string();
    return r ? r.value() : std::vector<Event>{};
}

// The counterpart of decode() for frames that must fail. A frame that unexpectedly reads gives
// "(no error)", which matches none of the expected texts and so shows up as a plain mismatch
// instead of a call to error() on a success.
std::string decode_error(const std::string& frame) {
    auto r = kraken::decode_ws(frame, {}, nullptr);
    return r ? std::string("(no error)") : r.error().to_string();
}

// The BTC trade subscription is made twice on purpose. It goes out both times, so four texts are
// sent, but it is remembered once, at its first place, so three texts are replayed after the drop.
TEST_F(KrakenStreamTest, SpotSubscriptionsAndTheirReplay) {
    auto client = make();
    ASSERT_TRUE(client->subscribe_trades(kBtcUsd));
    // The lower-case symbol has to reach the venue as ETH/USD, which the expected book text below
    // checks.
    ASSERT_TRUE(client->subscribe_book(Symbol("eth", "usd")));
    ASSERT_TRUE(client->subscribe_trades(kBtcUsd));
    ASSERT_TRUE(client->subscribe_ticker(kBtcUsd));
    // Trades, book and ticker share one connection. A second entry here would mean that a channel
    // had opened its own.
    ASSERT_EQ(ws->lines.size(), 1u);
    EXPECT_EQ(ws->line().url, "wss://ws.kraken.com/v2");
    expect_keepalive(ws->line(), R"({"method":"ping"})");
    // Trades ask for no snapshot: the venue would otherwise replay its last
    // trades as new ones on every subscription and every reconnect.
    const std::string trades = R"({"method":"subscribe","params":{"channel":"trade","symbol":["BTC/USD"],"snapshot":false}})";
    const std::string book = R"({"method":"subscribe","params":{"channel":"book","symbol":["ETH/USD"]}})";
    const std::string ticker = R"({"method":"subscribe","params":{"channel":"ticker","symbol":["BTC/USD"]}})";
    EXPECT_EQ(ws->line().sent, (std::vector<std::string>{trades, book, trades, ticker}));
    EXPECT_EQ(client->market_stream.subscriptions(), (std::vector<std::string>{trades, book, ticker}));

    // The drop is noticed and repaired inside the next poll: it reports Disconnected, opens a
    // second connection, replays there and reports Reconnected, all in one call. The replay must
    // keep the order of the first subscriptions, and the new connection needs the same keep-alive
    // as the old one.
    ws->line().drop();
    const std::vector<Event> events = client->poll_events();
    EXPECT_EQ(events, (std::vector<Event>{Disconnected{}, Reconnected{}}));
    ASSERT_EQ(ws->lines.size(), 2u);
    EXPECT_EQ(ws->line(1).url, "wss://ws.kraken.com/v2");
    EXPECT_EQ(ws->line(1).sent, (std::vector<std::string>{trades, book, ticker}));
    expect_keepalive(ws->line(1), R"({"method":"ping"})");
}

// BTC/USD and BTC/USDT both map to the product PF_XBTUSD, so two subscriptions share one venue id.
// Frames carry just that id, and the client has to settle on one market to report for it.
TEST_F(KrakenStreamTest, FuturesSubscriptionsMapTheirProducts) {
    auto client = futures();
    ASSERT_TRUE(client->subscribe_book(kBtcUsd));
    ASSERT_TRUE(client->subscribe_trades(btc_usdt()));
    EXPECT_EQ(ws->line().url, "wss://futures.kraken.com/ws/v1");
    expect_keepalive(ws->line(), R"({"event":"subscribe","feed":"heartbeat"})");
    EXPECT_EQ(ws->line().sent, (std::vector<std::string>{R"({"event":"subscribe","feed":"book","product_ids":["PF_XBTUSD"]})",
                                                         R"({"event":"subscribe","feed":"trade","product_ids":["PF_XBTUSD"]})"}));
    // The id is held once although a book and a trade subscription both use it.
    EXPECT_EQ(client->market_stream.ids(), (std::vector<std::string>{"PF_XBTUSD"}));

    // Five frames give two events. The acknowledgement and the heartbeat carry no market data, and
    // PF_ETHUSD was not subscribed, so its book change has no market to be reported under. The
    // sell-side change becomes an ask, its zero quantity is kept as a level of size 0, and its
    // single seq fills both the first and the last update number of the delta.
    ws->line()
        .text(R"({"event":"subscribed","feed":"book","product_ids":["PF_XBTUSD"]})")
        .text(R"({"feed":"book","product_id":"PF_XBTUSD","side":"sell","seq":326094134,"price":34981,"qty":0,)"
              R"("timestamp":1612269953629})")
        .text(R"({"feed":"book","product_id":"PF_ETHUSD","side":"sell","seq":1,"price":1,"qty":1,"timestamp":1})")
        .text(R"({"feed":"trade","product_id":"PF_XBTUSD","uid":"05af78ac","side":"buy","type":"fill","seq":653355,)"
              R"("time":1612269825817,"qty":440,"price":34893})")
        .text(R"({"feed":"heartbeat","time":1534262350627})");
    const std::vector<Event> events = client->poll_events();
    // The first subscription's market names the product.
    const std::vector<Event> expected{
        BookDelta{kBtcUsd, 326094134, 326094134, {}, {BookLevel{dec("34981"), dec("0")}}, 1612269953629},
        TradePrint{kBtcUsd, dec("34893"), dec("440"), Side::Buy, 1612269825817},
    };
    // The trade was subscribed as BTC/USDT but arrives as BTC/USD, because the book subscription
    // claimed the product first.
    EXPECT_EQ(events, expected);

    ws->line().drop();
    EXPECT_EQ(client->poll_events(), (std::vector<Event>{Disconnected{}, Reconnected{}}));
    EXPECT_EQ(ws->line(1).url, "wss://futures.kraken.com/ws/v1");
    // Both texts are replayed even though they name the same product: the replay follows the
    // subscriptions, not the ids.
    EXPECT_EQ(ws->line(1).sent.size(), 2u);
}

// Covers two refusals that come back as errors from the subscribe call itself: a client built
// without a connector, and a market kind for which this venue has no stream here.
TEST_F(KrakenStreamTest, SubscribingNeedsAConnectorAndARoutedMarket) {
    ClientConfig config;
    auto bare = kraken::make_client(std::make_unique<ScriptedTransport>(http), config, std::nullopt, nullptr);
    EXPECT_EQ(bare->subscribe_trades(kBtcUsd).error(), ExchangeError::not_connected());
    // Polling a client that has no connector is allowed and simply yields nothing.
    EXPECT_TRUE(bare->poll_events().empty());
    config.market_kind = MarketKind::CoinMFutures;
    auto inverse = kraken::make_client(std::make_unique<ScriptedTransport>(http), config, std::nullopt,
                                       std::make_unique<FakeWsConnector>(ws));
    EXPECT_TRUE(inverse->subscribe_book(kBtcUsd).error().is_unsupported());
    // The second client does have a working connector, so an empty url list shows that the
    // unsupported market was refused before any connection was tried.
    EXPECT_TRUE(ws->urls.empty());
}

// Checks field by field what each spot channel becomes. The first trade's fraction .925533 ends as
// 925 milliseconds, so the time is cut off and not rounded to 926, and a trade without a timestamp
// gets time 0. Prices and quantities may be JSON numbers or quoted strings.
TEST_F(KrakenStreamTest, SpotMessages) {
    // Trades carry the venue's time, in milliseconds.
    EXPECT_EQ(decode(R"({"channel":"trade","type":"update","data":[{"symbol":"BTC/USD","side":"buy","price":43000.10,)"
                     R"("qty":0.0123,"ord_type":"limit","trade_id":4665846,"timestamp":"2023-09-25T07:48:36.925533Z"},)"
                     R"({"symbol":"BTC/USD","side":"sell","price":"43000.2","qty":1,"trade_id":4665847}]})"),
              (std::vector<Event>{TradePrint{kBtcUsd, dec("43000.10"), dec("0.0123"), Side::Buy, 1695628116925},
                                  TradePrint{kBtcUsd, dec("43000.2"), dec("1"), Side::Sell, 0}}));
    // A symbol written with a dash reads like one with a slash. A level of quantity 0 must survive
    // decoding, since it tells the book to remove that price, and both update numbers are 0
    // because the message has no sequence number.
    EXPECT_EQ(decode(R"({"channel":"book","type":"update","data":[{"symbol":"ETH-USD","bids":[{"price":2300.5,"qty":0}],)"
                     R"("asks":[],"checksum":1,"timestamp":"2023-10-06T17:35:55.440295Z"}]})"),
              (std::vector<Event>{BookDelta{Symbol("ETH", "USD"), 0, 0, {BookLevel{dec("2300.5"), dec("0")}}, {},
                                            1696613755440}}));
    // The same channel with type "snapshot" gives a full book instead of a delta. One side may be
    // empty, and the absent timestamp becomes 0.
    EXPECT_EQ(decode(R"({"channel":"book","type":"snapshot","data":[{"symbol":"BTC/USD","bids":[],)"
                     R"("asks":[{"price":1,"qty":2}],"checksum":7}]})"),
              (std::vector<Event>{OrderBookSnapshot{kBtcUsd, 0, {}, {BookLevel{dec("1"), dec("2")}}, 0}}));
    // Only "last" is required of a ticker: the absent bid becomes 0 here, while the table of
    // broken frames below shows that leaving out "last" is an error.
    EXPECT_EQ(decode(R"({"channel":"ticker","type":"snapshot","data":[{"symbol":"BTC/USD","ask":2,"last":1.5,"volume":9}]})"),
              (std::vector<Event>{Ticker{kBtcUsd, dec("1.5"), dec("0"), dec("2"), dec("9"), 0}}));
    // Acknowledgements, pongs, heartbeats and status messages give nothing.
    for (const char* quiet :
         {R"({"method":"subscribe","result":{"channel":"trade","snapshot":false,"symbol":"BTC/USD"},"success":true})",
          R"({"method":"pong","req_id":1,"time_in":"x","time_out":"y"})", R"({"channel":"heartbeat"})",
          R"({"channel":"status","type":"update","data":[{"system":"online","version":"2.0.0"}]})",
          R"({"channel":"trade","type":"update"})"})
        EXPECT_TRUE(decode(quiet).empty()) << quiet;

    // One unreadable item fails its whole frame. In the first entry the buy trade is good, but the
    // unknown side in the second item means that neither is reported. A book also needs both of
    // its sides, so bids without asks is an error, whereas an empty array for a side is accepted.
    const std::pair<std::string, std::string> broken[] = {
        {R"({"channel":"trade","data":[{"symbol":"BTC/USD","side":"buy","price":1,"qty":1},)"
         R"({"symbol":"BTC/USD","side":"hold","price":1,"qty":1}]})",
         "deserialization error: unknown side \"hold\""},
        {R"({"channel":"trade","data":[{"symbol":"BTC/USD","side":"buy","qty":1}]})",
         "deserialization error: missing field price"},
        {R"({"channel":"trade","data":[{"symbol":"BTC/USD","side":"buy","price":1,"qty":1,"timestamp":"yesterday"}]})",
         "deserialization error: invalid timestamp \"yesterday\""},
        {R"({"channel":"ticker","data":[{"symbol":"BTC/USD","bid":1}]})", "deserialization error: missing field last"},
        {R"({"channel":"book","data":[{"symbol":"BTC/USD","bids":[]}]})", "deserialization error: missing depth levels"},
        {R"({"channel":"book","data":[{"symbol":"BTC/USD","bids":[{"price":1}],"asks":[]}]})",
         "deserialization error: missing field qty"},
        {R"({"channel":"trade","data":[{"side":"buy","price":1,"qty":1}]})", "deserialization error: missing ws symbol"},
        {R"({"channel":"trade","data":[{"symbol":"BTCUSD","side":"buy","price":1,"qty":1}]})",
         "deserialization error: bad ws symbol \"BTCUSD\""},
    };
    for (const auto& [frame, text] : broken) EXPECT_EQ(decode_error(frame), text) << frame;
    // Only the kind of error is looked for here, which leaves the wording of the JSON parser free
    // to change.
    EXPECT_NE(decode_error("{not json").find("deserialization error"), std::string::npos);
}

// Futures frames name a product id, which is resolved through the map passed in. Unlike the spot
// messages above, an unreadable futures message is passed over without an error.
TEST_F(KrakenStreamTest, FuturesFeeds) {
    const kit::VenueSymbolMap products{{"PF_XBTUSD", btc_usdt()}};
    EXPECT_EQ(decode(R"({"time":1612270825253,"feed":"ticker","product_id":"PF_XBTUSD","bid":34832.5,"ask":34847.5,)"
                     R"("volume":100,"last":34852})",
                     products),
              (std::vector<Event>{Ticker{btc_usdt(), dec("34852"), dec("34832.5"), dec("34847.5"), dec("100"),
                                         1612270825253}}));
    // The level whose price is "x" is left out and its neighbour is kept, where a spot book with a
    // bad level fails as a whole. The seq number becomes the snapshot's update number.
    EXPECT_EQ(decode(R"({"feed":"book_snapshot","product_id":"PF_XBTUSD","timestamp":1612269825817,"seq":326072249,)"
                     R"("tickSize":null,"bids":[{"price":34892.5,"qty":6385},{"price":"x","qty":1}],"asks":[]})",
                     products),
              (std::vector<Event>{OrderBookSnapshot{btc_usdt(), 326072249, {BookLevel{dec("34892.5"), dec("6385")}}, {},
                                                    1612269825817}}));
    // These decode successfully to nothing: a ticker without "last", a trade without a quantity, a
    // book change on no known side, and an id in the wrong case, since the map lookup is
    // case-sensitive.
    for (const char* quiet : {
             R"({"feed":"ticker","product_id":"PF_XBTUSD","bid":1})",
             R"({"feed":"trade","product_id":"PF_XBTUSD","side":"buy","price":1})",
             R"({"feed":"book","product_id":"PF_XBTUSD","side":"both","price":1,"qty":1})",
             R"({"feed":"trade","product_id":"pf_xbtusd","side":"buy","price":1,"qty":1})",
             // Trades of the past, sent again on each subscription and replay.
             R"({"feed":"trade_snapshot","product_id":"PF_XBTUSD","trades":[{"side":"buy","price":1,"qty":1,"time":1}]})",
             R"({"event":"subscribed","feed":"trade","product_ids":["PF_XBTUSD"]})",
         })
        EXPECT_TRUE(decode(quiet, products).empty()) << quiet;
    // The same kind of frame is readable, but without a map the product belongs to no market and
    // the trade is not reported.
    EXPECT_TRUE(decode(R"({"feed":"trade","product_id":"PF_XBTUSD","side":"buy","price":1,"qty":1})").empty());
}

TEST_F(KrakenStreamTest, TheHotReaderNamesEachFramesOwnMarketThroughAPoll) {
    // The market kept from frame to frame is the one each frame names, also
    // after a frame whose symbol does not read.
    const auto trade = [](const std::string& symbol) {
        return R"({"channel":"trade","type":"update","data":[{"symbol":")" + symbol +
               R"(","side":"buy","price":1,"qty":2}]})";
    };
    const auto book = [](const std::string& symbol) {
        return R"({"channel":"book","type":"update","data":[{"symbol":")" + symbol +
               R"(","bids":[{"price":1,"qty":2}],"asks":[]}]})";
    };
    // One object is handed to every call below, because reuse between frames is what is being
    // tested. A fresh one for each frame would hide a market carried over wrongly.
    kit::LastMarket last;
    // The order of the frames matters. BTC/USD repeats across channels, eth/eur is followed by the
    // unreadable ETHEUR and then by ETH/EUR, and BTC/USDT comes right after BTC/USD, so that a
    // comparison by prefix alone would report the wrong market.
    for (const std::string& frame : {trade(""), trade("BTC/USD"), book("BTC/USD"), trade("eth/eur"), trade("ETHEUR"),
                                     book("ETH/EUR"), trade("BTC/USD"), trade("BTC/USDT")}) {
        std::vector<Event> hot;
        const bool taken = kraken::decode_hot_frame(frame, hot, last);
        // The slash occurs nowhere else in these frames, so its presence tells whether the symbol
        // is readable. Six of the eight frames must be taken.
        EXPECT_EQ(taken, frame.find('/') != std::string::npos) << frame;
        if (taken) {
            EXPECT_EQ(hot, decode(frame)) << frame;
        }
    }
}

// Each case pairs a frame with whether the hot reader must take it. Declining is not the same as
// being malformed: a ticker, a price written as 1e2 or an escaped slash is left to the full
// decoder. Member order, extra members and quoted numbers must not cause a refusal, but a repeated
// member must.
TEST_F(KrakenStreamTest, TheHotReaderTakesTheHotFramesAndLeavesTheRest) {
    // The venue's own layout of a trade and of a book update.
    const std::string trade = R"({"symbol":"BTC/USD","side":"buy","price":43000.1,"qty":0.10001,"ord_type":"market",)"
                              R"("trade_id":4665906,"timestamp":"2023-09-25T07:49:37.708706Z")";
    // Neither sample object has its closing brace, so the cases can append further members to it
    // before closing the frame.
    const std::string book = R"({"symbol":"BTC/USD","bids":[{"price":43000.0,"qty":0.50100000}],)"
                             R"("asks":[{"price":43000.1,"qty":1.25}],"checksum":2114181697,)"
                             R"("timestamp":"2023-10-06T17:35:55.440295Z")";
    const std::string trades = R"({"channel":"trade","type":"update","data":[)";
    const std::string books = R"({"channel":"book","type":"update","data":[)";
    const std::vector<HotCase> cases = {
        {trades + trade + "}," + trade + "}]}", true},
        {books + book + "}]}", true},
        // A member after the data: the frame reads once, through the member loop.
        {trades + trade + R"(}],"extra":{"a":[1]}})", true},
        {books + book + "}]} ", true},
        // Members the layout passes over, of another type than it expects.
        {trades + R"({"symbol":"BTC/USD","side":"sell","price":1,"qty":2,"ord_type":null,"trade_id":"7",)"
                  R"("timestamp":"2023-09-25T07:49:37Z"}]})",
         true},
        // A member repeated after the layout's last.
        {trades + trade + R"(,"price":2}]})", false},
        {books + book + R"(,"bids":[]}]})", false},
        {books + book + "}]} x", false},
        {R"({"channel":"trade","type":"update","data":[{"symbol":"BTC/USD","side":"sell","price":1.5,"qty":"2",)"
         R"("timestamp":"2023-09-25T07:48:36.925Z"}]})",
         true},
        {R"({"data":[{"asks":[{"qty":1,"price":2,"x":null}],"bids":[],"symbol":"A/B"}],"type":"update","channel":"book"})",
         true},
        {R"({"channel":"trade","type":"update","data":[]})", true},
        // A book's type decides snapshot or update wherever it stands, or the frame is an update without it.
        {R"({"channel":"book","data":[{"symbol":"A/B","bids":[{"price":1,"qty":2}],"asks":[]}],"type":"snapshot"})",
         true},
        {R"({"channel":"book","data":[{"symbol":"A/B","bids":[],"asks":[{"price":1,"qty":2}]}]})", true},
        {R"({"type":"snapshot","data":[{"symbol":"A/B","bids":[],"asks":[]}],"channel":"book"})", true},
        {R"({"channel":"ticker","type":"update","data":[{"symbol":"BTC/USD","last":1}]})", false},
        {R"({"channel":"trade","data":[{"symbol":"BTC/USD","side":"buy","price":1e2,"qty":1}]})", false},
        {R"({"channel":"trade","data":[{"symbol":"BTC/USD","side":"buy","price":1,"qty":1,"price":2}]})", false},
        {R"({"channel":"trade","channel":"trade","data":[]})", false},
        {R"({"channel":"trade","data":[{"symbol":"BTC\/USD","side":"buy","price":1,"qty":1}]})", false},
        {R"({"channel":"trade","data":[{"symbol":"BTC/USD","side":"buy","price":1,"qty":1,"timestamp":"x"}]})", false},
        {R"({"channel":"trade","data":[{"symbol":"BTC/USD","side":"hold","price":1,"qty":1}]})", false},
        {R"({"channel":"book","data":[{"symbol":"BTC/USD","bids":[{"price":1}],"asks":[]}]})", false},
        {R"({"feed":"trade","channel":"trade","data":[]})", false},
        {R"({"method":"pong"})", false},
        // The first trade reads, the second does not: the whole frame is left.
        {R"({"channel":"trade","data":[{"symbol":"BTC/USD","side":"buy","price":1,"qty":1},)"
         R"({"symbol":"BTC/USD","side":"hold","price":1,"qty":1}]})",
         false},
    };
    // The two functions passed along are the hot reader, called here without a kept market, and
    // the full decoder, whose rendered result is what the hot one is measured against.
    expect_hot_cases(
        cases,
        appending_scan([](std::string_view f, std::vector<Event>& out) { return kraken::decode_hot_frame(f, out); }),
        [](std::string_view f) { return render(kraken::decode_ws(f, {}, nullptr)); });
}

// Four frames are queued and two trades come out: the status message has nothing to report and
// "garbage" does not parse. The trade queued behind the bad frame must still arrive, so a decoding
// failure may not end the poll.
TEST_F(KrakenStreamTest, PollDrainsEveryFrameAndDropsOnlyWhatDoesNotRead) {
    auto client = make();
    ASSERT_TRUE(client->subscribe_trades(kBtcUsd));
    ws->line()
        .text(R"({"channel":"status","type":"update","data":[{"system":"online"}]})")
        .text(R"({"channel":"trade","type":"update","data":[{"symbol":"BTC/USD","side":"buy","price":1,"qty":1,)"
              R"("timestamp":"2023-09-25T07:48:36Z"}]})")
        .text("garbage")
        .text(R"({"channel":"trade","type":"update","data":[{"symbol":"BTC/USD","side":"sell","price":2,"qty":1}]})");
    const std::vector<Event> events = client->poll_events();
    EXPECT_EQ(events, (std::vector<Event>{TradePrint{kBtcUsd, dec("1"), dec("1"), Side::Buy, 1695628116000},
                                          TradePrint{kBtcUsd, dec("2"), dec("1"), Side::Sell, 0}}));
    // The queue is empty after one poll, and the unreadable frame is neither kept nor tried again.
    EXPECT_TRUE(client->poll_events().empty());
}

}  // namespace
}  // namespace olvane::testing
