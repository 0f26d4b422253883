// Coinbase streams: subscribe texts with their tokens, the heartbeats channel
// that keeps a quiet connection open, frames in the venue's documented shapes
// (both readers), and the replay with fresh tokens after a drop.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/exchanges/coinbase/stream_decode.hpp"
#include "core/exchanges/kit/values.hpp"
#include "exchanges/coinbase_fixture.hpp"
#include "support/event_render.hpp"
#include "support/stream_agreement.hpp"

namespace olvane::testing {
namespace {

using nlohmann::json;
using Kind = ExchangeError::Kind;

// Two prints in one event. The times differ in fraction length, ".265Z" and ".3Z", so a reader
// that takes the digits as a plain count of milliseconds gets the second one wrong. The sides
// differ too, which covers both aggressors.
constexpr std::string_view kTrades =
    R"({"channel":"market_trades","client_id":"","timestamp":"2023-02-09T20:19:35.39625135Z","sequence_num":0,)"
    R"("events":[{"type":"snapshot","trades":[{"trade_id":"000000000","product_id":"ETH-USD","price":"1260.01",)"
    R"("size":"0.3","side":"BUY","time":"2019-08-14T20:42:27.265Z"},{"trade_id":"000000001","product_id":"ETH-USD",)"
    R"("price":"1260.00","size":"1.5","side":"SELL","time":"2019-08-14T20:42:27.3Z"}]}]})";
// One level on each side. The event_time of 1970 is a trap for the time check: the book has to be
// stamped from the message's own timestamp.
constexpr std::string_view kBookSnapshot =
    R"({"channel":"l2_data","client_id":"","timestamp":"2023-02-09T20:32:50.714964855Z","sequence_num":0,)"
    R"("events":[{"type":"snapshot","product_id":"BTC-USD","updates":[{"side":"bid",)"
    R"("event_time":"1970-01-01T00:00:00Z","price_level":"21921.73","new_quantity":"0.06317902"},)"
    R"({"side":"offer","event_time":"1970-01-01T00:00:00Z","price_level":"21921.74","new_quantity":"1.5"}]}]})";
// The first entry removes the ask that kBookSnapshot set, by quantity 0. The second has no "side"
// member at all, and its event_time is earlier than the message's timestamp, so the two can be
// told apart in the result.
constexpr std::string_view kBookUpdate =
    R"({"channel":"l2_data","client_id":"","timestamp":"2023-02-09T20:32:51.001Z","sequence_num":1,)"
    R"("events":[{"type":"update","product_id":"BTC-USD","updates":[{"side":"offer",)"
    R"("event_time":"2023-02-09T20:32:50.99Z","price_level":"21921.74","new_quantity":"0"},)"
    R"({"event_time":"2023-02-09T20:32:50.99Z","price_level":"21922","new_quantity":"2"}]}]})";
// The ticker entry has no time of its own; the only one in the frame is the message's timestamp,
// given in nanoseconds.
constexpr std::string_view kTicker =
    R"({"channel":"ticker","client_id":"","timestamp":"2023-02-09T20:30:37.167359596Z","sequence_num":0,)"
    R"("events":[{"type":"snapshot","tickers":[{"type":"ticker","product_id":"BTC-USD","price":"21932.98",)"
    R"("volume_24_h":"16038.28770938","low_24_h":"21835.29","high_24_h":"22290.2","low_52_w":"15460",)"
    R"("high_52_w":"48240","price_percent_chg_24_h":"-1.08","best_bid":"21932.97","best_bid_quantity":"0.1",)"
    R"("best_ask":"21933.01","best_ask_quantity":"0.2"}]}]})";
// The current_time here is not in the ISO form of the other frames, and the message must still
// decode without error to no events.
constexpr std::string_view kHeartbeat =
    R"({"channel":"heartbeats","client_id":"","timestamp":"2023-06-23T20:31:26.122969572Z","sequence_num":0,)"
    R"("events":[{"current_time":"2023-06-23 20:31:56.121961769 +0000 UTC m=+91717.525857105",)"
    R"("heartbeat_counter":"3049"}]})";
// The venue's answer to a subscribe. It names channels but holds no market data, so it must yield
// an empty list and not an error.
constexpr std::string_view kSubscriptions =
    R"({"channel":"subscriptions","client_id":"","timestamp":"2023-02-09T20:32:50.714964855Z","sequence_num":2,)"
    R"("events":[{"subscriptions":{"level2":["BTC-USD"],"heartbeats":["heartbeats"]}}]})";

// Builds the exact text a subscribe must send. Tests compare whole strings, so the member order
// (type, product_ids, channel, jwt) is part of what is checked. An empty product leaves
// product_ids out entirely, as the heartbeats channel needs. Nothing is escaped, so arguments must
// be plain text.
std::string subscribe_text(std::string_view channel, std::string_view product, std::string_view token) {
    std::string out = R"({"type":"subscribe",)";
    if (!product.empty()) out += R"("product_ids":[")" + std::string(product) + R"("],)";
    return out + R"("channel":")" + std::string(channel) + R"(","jwt":")" + std::string(token) + R"("})";
}

// Both readers, which must agree; the result of the document reader.
Result<std::vector<Event>> decode(std::string_view frame) {
    // The document reader is the reference: its result is what the other two calls are measured
    // against and what the test goes on to inspect.
    const Result<std::vector<Event>> document = coinbase::decode_document(frame);
    // The hot reader appends to what the list holds, or leaves it as it was.
    std::vector<Event> hot(1, Event(Subscribed{"earlier"}));
    // On success the "earlier" event must still be in front, so it is taken off before comparing.
    // For kTrades the list goes from 1 to 3 events and back to 2. If decode_hot had cleared the
    // list, the erase would remove a real event and the comparison would fail.
    if (coinbase::decode_hot(frame, hot)) {
        hot.erase(hot.begin());
        EXPECT_EQ(render(Result<std::vector<Event>>(std::move(hot))), render(document)) << frame;
    } else {
        // Declining a frame is allowed here, whatever the document reader makes of it; the only
        // demand is that no half-read events stay behind. Which frames the hot reader must take is
        // fixed by the case table in the last test.
        EXPECT_EQ(hot.size(), 1u) << frame;
    }
    // decode_message must give the document reader's result for every frame passed here, errors
    // included, whether or not the hot reader took it.
    EXPECT_EQ(render(coinbase::decode_message(frame)), render(document));
    return document;
}

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class CoinbaseStreamTest : public CoinbaseTest {};

// Holds the client to one connection for all its channels, with heartbeats asked for once, ahead
// of the first channel.
TEST_F(CoinbaseStreamTest, FirstSubscribeSendsHeartbeatsThenTheChannel) {
    auto client = make();
    ASSERT_TRUE(client->subscribe_book(Symbol("ETH", "USD")));
    ASSERT_TRUE(client->subscribe_trades(Symbol("ETH", "USD")));
    ASSERT_EQ(ws->lines.size(), 1u);
    EXPECT_EQ(ws->line().url, "wss://advanced-trade-ws.coinbase.com");
    // Comparing the full list also proves that the second subscribe did not ask for heartbeats
    // again. The tokens are compared as whole texts, so signing must give the same token on every
    // run.
    EXPECT_EQ(ws->line().sent,
              (std::vector<std::string>{subscribe_text("heartbeats", "", kCoinbaseStreamToken),
                                        subscribe_text("level2", "ETH-USD", kCoinbaseStreamToken),
                                        subscribe_text("market_trades", "ETH-USD", kCoinbaseStreamToken)}));
    ASSERT_TRUE(client->subscribe_ticker(Symbol("ETH", "USD")));
    // The ticker text goes out on the line that is already open, after the earlier three.
    EXPECT_EQ(ws->line().sent.back(), subscribe_text("ticker", "ETH-USD", kCoinbaseStreamToken));
    // Subscribing alone must queue nothing: a first connection is not reported as a Reconnected
    // event.
    EXPECT_TRUE(client->poll_events().empty());
}

// Each refusal has to come back from the subscribe call itself, before any connection is opened
// and without leaving an event to poll.
TEST_F(CoinbaseStreamTest, SubscribeRefusals) {
    auto no_key = make({.pem = std::nullopt});
    EXPECT_NE(no_key->subscribe_trades(btc_usd()).error().to_string().find("Coinbase requires an EC private key"),
              std::string::npos);
    // An empty url list shows that the key is checked before connecting, not after.
    EXPECT_TRUE(ws->urls.empty());

    auto client = make();
    // With no connector set there is nothing to open a stream with, and the call must report that
    // as an error instead of using the null.
    client->with_ws_connector(nullptr);
    EXPECT_EQ(client->subscribe_trades(btc_usd()).error().kind(), Kind::NotConnected);

    // A valid key does not help here: the market kind alone decides, and the code "unsupported"
    // tells callers that a retry is pointless.
    auto futures = make({.kind = MarketKind::UsdMFutures});
    EXPECT_EQ(futures->subscribe_trades(btc_usd()).error().code(), "unsupported");
    EXPECT_TRUE(ws->urls.empty());
    EXPECT_TRUE(client->poll_events().empty());
}

TEST_F(CoinbaseStreamTest, ReplayAfterADropCarriesFreshTokens) {
    // The time is shared between the test and the client's clock, so adding to it moves the client
    // forward at once, with no waiting. The lambda holds its own shared pointer, which keeps the
    // value alive as long as the clock is in use.
    auto now = std::make_shared<std::int64_t>(kCoinbaseNow);
    auto client = make();
    client->set_clock([now] { return *now; });
    ASSERT_TRUE(client->subscribe_trades(btc_usd()));
    ASSERT_TRUE(client->subscribe_book(btc_usd()));
    // The frame is queued before the drop, so its two trades must still be delivered. They are
    // ETH-USD prints on a BTC-USD subscription and count all the same: the events follow what the
    // frame says.
    ws->line().text(std::string(kTrades));
    ws->line().drop();
    // Ten minutes later the first tokens have long expired.
    *now += 600000;
    // One poll does all of it: it hands out the two trades, reports the drop, reconnects and
    // reports that, which makes four events in this order.
    const auto events = client->poll_events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<TradePrint>(events[0]));
    EXPECT_TRUE(std::holds_alternative<Disconnected>(events[2]));
    EXPECT_TRUE(std::holds_alternative<Reconnected>(events[3]));
    ASSERT_EQ(ws->lines.size(), 2u);
    const auto& replay = ws->line(1).sent;
    // This must stop the test on a mismatch, since the loop below uses the same index into the
    // three expected pairs.
    ASSERT_EQ(replay.size(), 3u);
    // Heartbeats come first again, then the channels in the order they were subscribed. That order
    // is trades before book here, the reverse of the first test, so a fixed channel order would be
    // noticed. An empty product stands for a text without product_ids.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"heartbeats", ""}, {"market_trades", "BTC-USD"}, {"level2", "BTC-USD"}};
    for (std::size_t i = 0; i < replay.size(); ++i) {
        const json sent = json::parse(replay[i]);
        EXPECT_EQ(sent.at("channel"), expected[i].first);
        EXPECT_EQ(sent.contains("product_ids"), !expected[i].second.empty());
        // Part 1 of a JWT, counted from 0, holds the claims.
        const json claims = json::parse(token_part(sent.at("jwt").get<std::string>(), 1));
        // The claim is in seconds while the clock runs in milliseconds: the start at 1700000000
        // plus 600000 ms gives 1700000600. A replay of the stored first texts would still show
        // 1700000000.
        EXPECT_EQ(claims.at("nbf"), 1700000600);
        // A stream token is not bound to one request, so it must not name one.
        EXPECT_FALSE(claims.contains("uri"));
    }

    // A reconnect that fails is tried again once the back-off allows, with
    // tokens made then; the outage is reported once.
    *now += 1000;
    ws->line(1).drop();
    // Makes the next connection attempt fail, so this poll can report the drop but not a recovery.
    ws->connect_failures.push_back(ExchangeError::network("refused"));
    const auto failed = client->poll_events();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Disconnected>(failed[0]));
    *now += 600000;
    // Only the recovery is reported. A second Disconnected for the failed attempt would make the
    // list two long.
    const auto restored = client->poll_events();
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Reconnected>(restored[0]));
    const auto& again = ws->last().sent;
    ASSERT_EQ(again.size(), 3u);
    // The tokens date from the attempt that succeeded: 1700000600 plus 1 second before the drop
    // plus 600 seconds of waiting is 1700001201. Tokens kept from the failed attempt would show
    // 1700000601.
    for (const std::string& text : again)
        EXPECT_EQ(json::parse(token_part(json::parse(text).at("jwt").get<std::string>(), 1)).at("nbf"), 1700001201);
}

TEST_F(CoinbaseStreamTest, TradesCarryTheirTimes) {
    const auto events = decode(kTrades);
    ASSERT_TRUE(events);
    ASSERT_EQ(events.value().size(), 2u);
    const auto& first = std::get<TradePrint>(events.value()[0]);
    EXPECT_EQ(first.symbol, Symbol("ETH", "USD"));
    EXPECT_EQ(first.price, dec("1260.01"));
    EXPECT_EQ(first.quantity, dec("0.3"));
    // "side" is the maker's: a "BUY" print was taken by a seller.
    EXPECT_EQ(first.aggressor, Side::Sell);
    // 20:42:27.265 UTC in milliseconds since the epoch.
    EXPECT_EQ(first.timestamp, 1565815347265);
    const auto& second = std::get<TradePrint>(events.value()[1]);
    EXPECT_EQ(second.aggressor, Side::Buy);
    // ".3" is a fraction of a second, so it adds 300 ms and not 3.
    EXPECT_EQ(second.timestamp, 1565815347300);
}

// A trade at the best ask was taken by a buyer, one at the best bid by a
// seller. Coinbase prints such a trade with the maker's side ("SELL" at the
// ask): a sequence of books and trades in the venue's shapes, each trade's
// aggressor told from the book it met.
TEST_F(CoinbaseStreamTest, TheAggressorIsTheSideTheBookTells) {
    const auto book = [](std::string_view type, std::string_view updates) {
        return R"({"channel":"l2_data","client_id":"","timestamp":"2024-05-01T12:00:00.5Z","sequence_num":1,)"
               R"("events":[{"type":")" + std::string(type) + R"(","product_id":"BTC-USD","updates":[)" +
               std::string(updates) + "]}]}";
    };
    // The quantity is the new total at that price, not a change to it; "0" removes the level.
    const auto level = [](std::string_view side, std::string_view price, std::string_view quantity) {
        return R"({"side":")" + std::string(side) + R"(","event_time":"2024-05-01T12:00:00Z","price_level":")" +
               std::string(price) + R"(","new_quantity":")" + std::string(quantity) + R"("})";
    };
    const auto trade = [](std::string_view id, std::string_view price, std::string_view size, std::string_view side) {
        return R"({"channel":"market_trades","client_id":"","timestamp":"2024-05-01T12:00:01Z","sequence_num":2,)"
               R"("events":[{"type":"update","trades":[{"trade_id":")" + std::string(id) +
               R"(","product_id":"BTC-USD","price":")" + std::string(price) + R"(","size":")" + std::string(size) +
               R"(","side":")" + std::string(side) + R"(","time":"2024-05-01T12:00:01.5Z"}]}]})";
    };
    // Best ask is 60000.01 and best bid 60000.00 at first. Trades 1 and 2 hit that ask. Its
    // removal leaves 60000.50 as best ask, then trade 3 hits the bid. Removing the bid makes
    // 59999.50 the best, where trade 4 lands, and trade 5 meets the ask at 60000.50. Each trade
    // must come before the update that removes its level.
    const std::vector<std::string> frames = {
        book("snapshot", level("bid", "60000.00", "0.5") + "," + level("bid", "59999.50", "1.2") + "," +
                             level("offer", "60000.01", "0.3") + "," + level("offer", "60000.50", "2")),
        trade("1", "60000.01", "0.1", "SELL"),
        book("update", level("offer", "60000.01", "0.2")),
        trade("2", "60000.01", "0.2", "SELL"),
        book("update", level("offer", "60000.01", "0")),
        trade("3", "60000.00", "0.5", "BUY"),
        book("update", level("bid", "60000.00", "0")),
        trade("4", "59999.50", "0.2", "BUY"),
        book("update", level("bid", "59999.50", "1")),
        trade("5", "60000.50", "2", "SELL"),
    };
    // Both maps sort by rising price, so the best bid is the last key and the best ask the first.
    std::map<Decimal, Decimal> bids, asks;
    // Quantities replace what was there. The ask at 60000.01 goes from 0.3 to 0.2 after a trade of
    // 0.1; adding would leave 0.5.
    const auto apply = [](std::map<Decimal, Decimal>& side, const std::vector<BookLevel>& levels) {
        for (const BookLevel& l : levels) {
            if (l.quantity.is_zero()) {
                side.erase(l.price);
            } else {
                side[l.price] = l.quantity;
            }
        }
    };
    std::vector<Side> aggressors;
    for (const std::string& frame : frames) {
        const auto events = decode(frame);
        ASSERT_TRUE(events) << frame;
        for (const Event& e : events.value()) {
            if (const auto* snapshot = std::get_if<OrderBookSnapshot>(&e)) {
                // A snapshot is the whole book, so levels it does not list must go.
                bids.clear();
                asks.clear();
                apply(bids, snapshot->bids);
                apply(asks, snapshot->asks);
            } else if (const auto* delta = std::get_if<BookDelta>(&e)) {
                apply(bids, delta->bids);
                apply(asks, delta->asks);
            } else {
                // std::get throws on any other kind of event, so an unexpected one fails the test
                // instead of being skipped.
                const TradePrint& t = std::get<TradePrint>(e);
                // Reading the first or last key of an empty map is undefined, so both sides must
                // hold a level first.
                ASSERT_FALSE(bids.empty() || asks.empty());
                const Decimal best_bid = bids.rbegin()->first, best_ask = asks.begin()->first;
                // A price strictly between bid and ask would say nothing about who took it, and
                // the check below would wrongly call it a sell.
                ASSERT_TRUE(t.price >= best_ask || t.price <= best_bid) << frame;
                EXPECT_EQ(t.aggressor, t.price >= best_ask ? Side::Buy : Side::Sell) << frame;
                aggressors.push_back(t.aggressor);
            }
        }
    }
    // The checks inside the loop pass if no trade is ever decoded; the full list makes sure that
    // all five were seen.
    EXPECT_EQ(aggressors, (std::vector<Side>{Side::Buy, Side::Buy, Side::Sell, Side::Sell, Side::Buy}));
}

TEST_F(CoinbaseStreamTest, BookSnapshotThenUpdates) {
    const auto snapshot = decode(kBookSnapshot);
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot.value().size(), 1u);
    // The first level2 message holds the whole book: the caller replaces its own.
    const auto& book = std::get<OrderBookSnapshot>(snapshot.value()[0]);
    EXPECT_EQ(book.symbol, btc_usd());
    ASSERT_EQ(book.bids.size(), 1u);
    ASSERT_EQ(book.asks.size(), 1u);
    EXPECT_EQ(book.asks[0].price, dec("21921.74"));
    // Taken from the message, 20:32:50.714964855, with the digits below a millisecond cut off, and
    // not from the levels' event_time of 1970.
    EXPECT_EQ(book.timestamp, 1675974770714);

    const auto update = decode(kBookUpdate);
    ASSERT_TRUE(update);
    const auto& delta = std::get<BookDelta>(update.value().at(0));
    EXPECT_TRUE(delta.bids.empty());
    // An update without a side goes to the asks; a quantity of 0 is passed on.
    ASSERT_EQ(delta.asks.size(), 2u);
    // The zero must reach the caller, who needs it to know that the level is gone.
    EXPECT_EQ(delta.asks[0].quantity, Decimal());
    EXPECT_EQ(delta.asks[1].price, dec("21922"));
    // The message's 20:32:51.001, not the 20:32:50.99 of its entries.
    EXPECT_EQ(delta.timestamp, 1675974771001);

    // With neither updates nor a timestamp the frame still gives one delta, empty and with time 0.
    // A product without a dash cannot be split, so it becomes the base as it stands, with an empty
    // quote.
    const auto empty = decode(R"({"channel":"l2_data","events":[{"type":"update","product_id":"BTCUSD"}]})");
    const auto& bare = std::get<BookDelta>(empty.value().at(0));
    EXPECT_EQ(bare.symbol, Symbol("BTCUSD", ""));
    EXPECT_TRUE(bare.bids.empty() && bare.asks.empty());
    EXPECT_EQ(bare.timestamp, 0);
}

TEST_F(CoinbaseStreamTest, TickersCarryTheMessageTime) {
    const auto events = decode(kTicker);
    ASSERT_TRUE(events);
    const auto& t = std::get<Ticker>(events.value().at(0));
    EXPECT_EQ(t.symbol, btc_usd());
    EXPECT_EQ(t.last, dec("21932.98"));
    EXPECT_EQ(t.bid, dec("21932.97"));
    EXPECT_EQ(t.ask, dec("21933.01"));
    EXPECT_EQ(t.volume, dec("16038.28770938"));
    // The message's time, 20:30:37.167359596, cut to milliseconds.
    EXPECT_EQ(t.timestamp, 1675974637167);

    // A figure left out (or empty) reads as zero; one that is there must read,
    // a number as its value (never as zero).
    const auto lenient = decode(R"({"channel":"ticker","events":[{"tickers":[{"product_id":"BTC-USD","price":"1",)"
                                R"("best_ask":7,"volume_24_h":""}]}]})");
    ASSERT_TRUE(lenient) << lenient.error().to_string();
    const auto& l = std::get<Ticker>(lenient.value().at(0));
    EXPECT_EQ(l.bid, Decimal());
    EXPECT_EQ(l.ask, dec("7"));
    EXPECT_EQ(l.volume, Decimal());
    // Each pair is a member to put in the ticker and the full error it must cause. Where the
    // number parser words the failure, its own text is used, so only the field name added behind
    // it is fixed here.
    const std::pair<const char*, std::string> refused[] = {
        {R"("volume_24_h":"x")", kit::parse_decimal("x").error().text() + " in field `volume_24_h`"},
        {R"("volume_24_h":"-1")", "negative quantity -1 in field `volume_24_h`"},
        {R"("best_bid":"abc")", kit::parse_decimal("abc").error().text() + " in field `best_bid`"},
        {R"("best_bid":true)", "invalid type: boolean `true`, expected a decimal string or number in field `best_bid`"},
    };
    for (const auto& [member, text] : refused) {
        // The product and price are valid, so the tested member is the only possible reason for a
        // refusal.
        const auto bad = decode(std::string(R"({"channel":"ticker","events":[{"tickers":[{"product_id":"BTC-USD",)") +
                                R"("price":"1",)" + member + "}]}]}");
        ASSERT_FALSE(bad) << member;
        EXPECT_EQ(bad.error(), ExchangeError::deserialization(text));
    }
}

TEST_F(CoinbaseStreamTest, WholeMessagesAreDroppedOrIgnored) {
    // Messages without market data: nothing.
    for (const std::string_view frame : {kHeartbeat, kSubscriptions, std::string_view(R"({"type":"error","message":"x"})"),
                                         std::string_view(R"({"channel":"ticker"})")}) {
        const auto events = decode(frame);
        // These must succeed with an empty list: an error here would make ordinary control
        // messages look like broken data.
        ASSERT_TRUE(events) << frame;
        EXPECT_TRUE(events.value().empty()) << frame;
    }
    // One bad trade drops its whole message, good trades included.
    const std::vector<std::string> bad = {
        R"({"channel":"market_trades","events":[{"trades":[{"product_id":"BTC-USD","price":"1","size":"1","side":"BUY"},)"
        R"({"product_id":"BTC-USD","price":"1","size":"1","side":"buy"}]}]})",
        R"({"channel":"ticker","events":[{"tickers":[{"product_id":"BTC-USD","price":21932.98}]}]})",
        R"({"channel":"l2_data","events":[{"updates":[{"side":"bid","price_level":"1","new_quantity":1}]}]})",
        R"({"channel":"market_trades","events":[{"trades":[{"product_id":"BTC-USD","price":"1","size":"1",)"
        R"("side":"BUY","time":"not a time"}]}]})",
        R"({"channel":"l2_data","timestamp":"soon","events":[]})",
        "not json",
    };
    // Numbers in place of strings are refused for the ticker's price and for new_quantity, though
    // best_ask takes one. A side in lower case is refused, and so is an unreadable book timestamp
    // even when there are no events to stamp.
    for (const std::string& frame : bad) EXPECT_FALSE(decode(frame)) << frame;

    auto client = make();
    ASSERT_TRUE(client->subscribe_trades(btc_usd()));
    // A broken frame must not end the stream: the messages behind it on the same line are still
    // read.
    ws->line().text(bad[0]).text(std::string(kHeartbeat)).text(std::string(kTrades));
    const auto events = client->poll_events();
    ASSERT_EQ(events.size(), 2u);
    // The price tells the source apart: 1260.01 comes from kTrades, while the good trade in the
    // dropped message was priced 1.
    EXPECT_EQ(std::get<TradePrint>(events[0]).price, dec("1260.01"));
}

TEST(CoinbaseStreamDecode, HotReaderTakesTheVenueLayoutAndOtherLayoutsAlike) {
    // The venue's own layout is read by its bytes; a frame that holds it only
    // in part (a member added, missing, moved or of another type, at each
    // level) goes through the member loop, with the same result, or is
    // declined as the member loop declines it. decode() holds both readers
    // to one result.
    const std::string head = R"({"channel":"l2_data","client_id":"","timestamp":"2023-02-09T20:32:51.001Z","sequence_num":1,)";
    const std::string update = R"({"side":"bid","event_time":"2023-02-09T20:32:50.99Z","price_level":"21921.74","new_quantity":"2"})";
    const std::string trade = R"({"trade_id":"7","product_id":"BTC-USD","price":"1260.01","size":"0.3","side":"SELL","time":"2019-08-14T20:42:27.265Z"})";
    // The timestamp "x" is no time, yet frames built on it are expected to be read: prints carry
    // their own times, unlike books, where an unreadable message time is an error.
    const std::string trades_head = R"({"channel":"market_trades","client_id":"","timestamp":"x","sequence_num":1,)";
    // The second argument lands right after the updates list, inside the event, for members the
    // venue does not send or sends twice.
    const auto book = [&](const std::string& updates, const std::string& rest = "") {
        return head + R"("events":[{"type":"update","product_id":"BTC-USD","updates":[)" + updates + "]" + rest + "}]}";
    };
    const auto trades = [&](const std::string& list, const std::string& rest = "") {
        return trades_head + R"("events":[{"type":"update","trades":[)" + list + "]" + rest + "}]}";
    };
    // The flag says whether the hot reader must take the frame. Repeating a member it uses
    // (price_level, side, updates, trades, timestamp) makes it decline, while a second
    // sequence_num does no harm. Types matter only for members in use: trade_id may be a number,
    // price_level may not. A space after the frame is accepted, an "x" is not.
    const std::vector<HotCase> cases = {
        {std::string(kTrades), true},
        {std::string(kBookSnapshot), true},
        {book(update + "," + update), true},
        {book(update, R"(,"x":[1])"), true},
        {book(R"({"side":"offer","price_level":"1","new_quantity":"2"})"), true},
        {book(R"({"side":"bid","event_time":null,"price_level":"1","new_quantity":"2"})"), true},
        {book(R"({"side":"bid","event_time":"t","price_level":"1","new_quantity":"2","x":{}})"), true},
        {book(R"({"event_time":"t","price_level":"1","new_quantity":"2","side":"bid"})"), true},
        {book(R"({"side":"bid","event_time":"t","price_level":"1","new_quantity":"2","price_level":"3"})"), false},
        {book(R"({"side":"bid","event_time":"t","price_level":"1","new_quantity":"-2"})"), false},
        {book(R"({"side":"bid","event_time":"t","price_level":1,"new_quantity":"2"})"), false},
        {book(update, R"(,"updates":[])"), false},
        {book(update) + " ", true},
        {book(update) + "x", false},
        {head + R"("events":[],"sequence_num":2})", true},
        {head + R"("events":[],"timestamp":"2023-02-09T20:32:52Z"})", false},
        {head + R"("events":[],"extra":"\u0041"})", true},
        {R"({"channel":"l2_data","client_id":"","timestamp":7,"sequence_num":1,"events":[]})", false},
        {R"({"channel":"l2_data","client_id":"","timestamp":"2023-02-09T20:32:51Z","sequence_num":"1","events":[]})", true},
        {trades(trade + "," + trade), true},
        {trades(trade, R"(,"x":1)"), true},
        {trades(R"({"trade_id":7,"product_id":"BTC-USD","price":"1","size":"2","side":"BUY","time":"2019-08-14T20:42:27Z"})"), true},
        {trades(R"({"trade_id":"7","product_id":"BTC-USD","price":"1","size":"2","side":"BUY"})"), true},
        {trades(R"({"product_id":"BTC-USD","trade_id":"7","price":"1","size":"2","side":"BUY","time":"2019-08-14T20:42:27Z"})"), true},
        {trades(R"({"trade_id":"7","product_id":"BTC-USD","price":"1","size":"2","side":"BUY","time":"2019-08-14T20:42:27Z","side":"SELL"})"), false},
        {trades(R"({"trade_id":"7","product_id":"BTC-USD","price":"1","size":"2","side":"buy","time":"2019-08-14T20:42:27Z"})"), false},
        {trades(trade, R"(,"trades":[])"), false},
    };
    // The first function is the reader under test, wrapped because it appends to a list; the
    // second gives the document reader's rendering to compare with.
    expect_hot_cases(
        cases, appending_scan([](std::string_view f, std::vector<Event>& out) { return coinbase::decode_hot(f, out); }),
        [](std::string_view f) { return render(coinbase::decode_document(f)); });
}

}  // namespace
}  // namespace olvane::testing
