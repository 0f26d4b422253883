// KuCoin streams: connection tokens for public and private streams, the
// venue's ping on every connection, subscribe texts, restore after a drop,
// and the decoding of every topic.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/exchanges/kucoin/stream_decode.hpp"
#include "core/wsutil.hpp"
#include "exchanges/kucoin_fixture.hpp"
#include "support/event_render.hpp"
#include "support/stream_agreement.hpp"

namespace olvane::testing {
namespace {

using Kind = ExchangeError::Kind;

// Shared by the restore, poll-order, decoding and hot-reader tests, so a change here moves their
// expectations too. The time is a text in nanoseconds: 1700000000123456789 becomes 1700000000123
// in the decoded event. Members stand in the order the hot reader takes by its bytes; the
// hot-reader test also inserts text just before the closing brace.
constexpr const char* kTrade =
    R"({"type":"message","topic":"/market/match:BTC-USDT","subject":"trade.l3match","data":{"makerOrderId":"m1",)"
    R"("price":"43000.1","sequence":"1545896669198","side":"buy","size":"0.0012","symbol":"BTC-USDT",)"
    R"("takerOrderId":"t1","time":"1700000000123456789","tradeId":"11","type":"match"}})";

// One subscribe call does the whole start-up: it posts for a token, builds the connection address
// from the reply, opens the line and sends the topic. The reply has to be queued before the call,
// because the request is made inside it.
TEST_F(KucoinTest, PublicStreamsConnectWithATokenFromTheSpotHost) {
    auto c = make();
    http->ok(bullet("tok-1", "wss://ws-api-spot.kucoin.com/", 18000));
    ASSERT_TRUE(c->subscribe_trades(btc_usdt()));
    ASSERT_EQ(http->requests.size(), 1u);
    const HttpRequest& token = http->last();
    EXPECT_EQ(token.method, HttpMethod::Post);
    EXPECT_EQ(token.url, "https://api.kucoin.com/api/v1/bullet-public");
    EXPECT_TRUE(token.headers.empty());  // unsigned
    // Having no body is checked apart from having an empty one: the public token request carries
    // neither headers nor body, while the private one further down must carry a signature header.
    EXPECT_FALSE(token.body);

    ASSERT_EQ(ws->lines.size(), 1u);
    WsLine& line = ws->line();
    // The address is the endpoint from the token reply, then the token, then a connectId taken
    // from the client's clock. The fixture's clock stands at 1700000000000, which is why the same
    // number returns as the id of the subscribe and ping texts.
    EXPECT_EQ(line.url, "wss://ws-api-spot.kucoin.com/?token=tok-1&connectId=1700000000000");
    ASSERT_EQ(line.sent.size(), 1u);
    EXPECT_EQ(line.sent[0], R"({"id":"1700000000000","type":"subscribe","topic":"/market/match:BTC-USDT","response":true})");
    // The venue's own keep-alive, at the interval the token reply asks for.
    EXPECT_EQ(line.options.keepalive_interval, std::chrono::milliseconds(18000));
    // The keep-alive is a callable that makes its text on demand, so the test stops here if none
    // was set, before the next check calls it.
    ASSERT_TRUE(line.options.keepalive);
    EXPECT_EQ(line.options.keepalive(), R"({"id":"1700000000000","type":"ping"})");

    // Further topics share the connection.
    ASSERT_TRUE(c->subscribe_book(btc_usdt()));
    // The counts below stay at one request and one line: later topics are appended to the texts
    // sent on the open connection. All three texts carry the same id because the clock does not
    // move between the calls.
    ASSERT_TRUE(c->subscribe_ticker(Symbol("ETH", "USDT")));
    EXPECT_EQ(http->requests.size(), 1u);
    EXPECT_EQ(ws->lines.size(), 1u);
    EXPECT_EQ(line.sent[1], R"({"id":"1700000000000","type":"subscribe","topic":"/market/level2:BTC-USDT","response":true})");
    EXPECT_EQ(line.sent[2], R"({"id":"1700000000000","type":"subscribe","topic":"/market/ticker:ETH-USDT","response":true})");
}

// The futures client differs in three places: the token host, the topic prefix and the market's
// name. BTC/USDT is written XBTUSDTM here, where the spot topic says BTC-USDT. The connection
// address is put together the same way.
TEST_F(KucoinTest, FuturesStreamsTakeTheirTokenFromTheFuturesHost) {
    auto c = futures();
    http->ok(bullet("ftok", "wss://ws-api-futures.kucoin.com/", 25000));
    ASSERT_TRUE(c->subscribe_trades(btc_usdt()));
    EXPECT_EQ(http->last().url, "https://api-futures.kucoin.com/api/v1/bullet-public");
    EXPECT_EQ(ws->line().url, "wss://ws-api-futures.kucoin.com/?token=ftok&connectId=1700000000000");
    EXPECT_EQ(ws->line().sent[0],
              R"({"id":"1700000000000","type":"subscribe","topic":"/contractMarket/execution:XBTUSDTM","response":true})");
    EXPECT_EQ(ws->line().options.keepalive_interval, std::chrono::milliseconds(25000));
}

// Each call uses a new client and must fail before anything leaves it, which the two checks at the
// end prove for all three at once. A missing connector, a market kind without streams and an
// unusable symbol each have their own error.
TEST_F(KucoinTest, SubscribeRefusals) {
    EXPECT_EQ(make({.connector = false})->subscribe_trades(btc_usdt()).error().kind(), Kind::NotConnected);
    EXPECT_TRUE(make({.kind = MarketKind::CoinMFutures})->subscribe_trades(btc_usdt()).error().is_unsupported());
    // A market text cannot name a second topic.
    EXPECT_EQ(make()->subscribe_trades(Symbol("BTC", "USDT,ETH-USDT")).error().kind(), Kind::InvalidSymbol);
    // Without a connector the public subscribe fails before it asks for a token. The private
    // subscribe behaves differently: it fetches its token first and then reports NotConnected, as
    // the private failure test shows.
    EXPECT_TRUE(http->requests.empty());
    EXPECT_TRUE(ws->urls.empty());
}

// Error kinds tell the replies apart: NotFound when no server is offered, Deserialization when a
// token or endpoint is absent or unusable, and Venue when the body carries an error code. No
// connection may be tried in any of them.
TEST_F(KucoinTest, TokenRepliesThatCannotBeUsed) {
    struct Case {
        std::string reply;
        Kind kind;
    };
    // The client appends "?token=...&connectId=..." itself, so an endpoint that already has a
    // query would give a malformed address. A token holding "&connectId=1" would add a second
    // connectId of its own. Both are refused rather than escaped.
    const Case cases[] = {
        {ok(R"({"token":"t","instanceServers":[]})"), Kind::NotFound},
        {ok(R"({"token":"t"})"), Kind::NotFound},
        {bullet("t", "ws://ws-api-spot.kucoin.com/"), Kind::Deserialization},  // no TLS
        {bullet("t", "wss://ws-api-spot.kucoin.com/?x=1"), Kind::Deserialization},
        {bullet("t&connectId=1", "wss://ws-api-spot.kucoin.com/"), Kind::Deserialization},
        {ok(R"({"instanceServers":[]})"), Kind::Deserialization},
        {R"({"code":"400001","msg":"nope"})", Kind::Venue},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.reply);
        // A new client for each reply keeps state left by one failure, such as a pending wait,
        // from deciding the next result. The fake transport is shared, so the check after the loop
        // covers every reply.
        auto c = make();
        http->ok(k.reply);
        const auto r = c->subscribe_trades(btc_usdt());
        ASSERT_FALSE(r);
        // The full error text is printed on a mismatch, since the kind alone would not show which
        // part of the reply was rejected.
        EXPECT_EQ(r.error().kind(), k.kind) << r.error().to_string();
    }
    EXPECT_TRUE(ws->urls.empty());
    // A reply that does not read is not quoted: it may hold the token.
    auto c = make();
    // The endpoint is a number where a text is needed, so reading fails although a token is
    // present. That puts the token within reach of the error message, which is where a quoted
    // reply would expose it.
    http->ok(ok(R"({"token":"secret-token-text","instanceServers":[{"endpoint":5}]})"));
    EXPECT_EQ(c->subscribe_trades(btc_usdt()).error().text().find("secret-token-text"), std::string::npos);
}

// Restoring happens inside poll_events, not in the background: the poll notices the drop, asks for
// a token, connects and sends the topics again, all before it returns.
TEST_F(KucoinTest, APublicDropIsRestoredWithANewToken) {
    auto c = make();
    http->ok(bullet("tok-1"));
    ASSERT_TRUE(c->subscribe_trades(btc_usdt()));
    ASSERT_TRUE(c->subscribe_book(btc_usdt()));
    // The trade arrives before the drop and neither has been polled yet. The poll must hand over
    // what was already received before it reports the loss, hence the order TradePrint,
    // Disconnected, Reconnected below.
    ws->line().text(kTrade).drop();
    // This reply answers the token request that the next poll makes. Its interval of 30000 differs
    // from the one used before, so the later check shows that the new connection takes its
    // keep-alive from the new reply.
    http->ok(bullet("tok-2", "wss://ws-api-spot.kucoin.com/", 30000));
    const std::vector<Event> events = c->poll_events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<TradePrint>(events[0]));
    EXPECT_TRUE(std::holds_alternative<Disconnected>(events[1]));
    EXPECT_TRUE(std::holds_alternative<Reconnected>(events[2]));
    ASSERT_EQ(ws->lines.size(), 2u);
    EXPECT_EQ(ws->line(1).url, "wss://ws-api-spot.kucoin.com/?token=tok-2&connectId=1700000000000");
    // Both topics go out again in their first order and with identical texts. One restore costs
    // one further token request, however many topics it brings back, which gives the total of two
    // below.
    EXPECT_EQ(ws->line(1).sent, ws->line(0).sent);
    EXPECT_EQ(ws->line(1).options.keepalive_interval, std::chrono::milliseconds(30000));
    EXPECT_EQ(http->requests.size(), 2u);

    // No token now: the loss is reported, and the token is asked for again
    // once the back-off allows.
    c->set_clock(fixed_clock(kKcNow + 1000));
    ws->line(1).drop();
    // An outage where the token request itself fails: the poll returns Disconnected without a
    // Reconnected, and the topics stay remembered for a later attempt.
    http->reply(503, "<html>down</html>");
    const std::vector<Event> lost = c->poll_events();
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Disconnected>(lost[0]));
    // One second after the failed attempt is past the first wait of 500 ms, so this poll may ask
    // again. Disconnected was already delivered, so Reconnected is all that remains to report.
    c->set_clock(fixed_clock(kKcNow + 2000));
    http->ok(bullet("tok-3"));
    const std::vector<Event> back = c->poll_events();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Reconnected>(back.back()));
    // The connectId is read from the clock at the moment of connecting, kKcNow + 2000, and not
    // kept from the first connection.
    EXPECT_EQ(ws->last().url, "wss://ws-api-spot.kucoin.com/?token=tok-3&connectId=1700000002000");
}

// While the venue refuses the token, a poll neither asks for it again nor
// reports the loss again: the token request follows the reconnect back-off,
// and the outage is one Disconnected. Every poll here would otherwise make a
// request (with none scripted, an unexpected one fails loudly).
TEST_F(KucoinTest, ARefusedTokenIsAskedForAgainOnlyAfterTheBackOff) {
    // The time is shared between the test and the clock callable held by the client, so the test
    // can move it in place. The callable owns a share too, which keeps the value alive for as long
    // as the client may read it.
    auto now = std::make_shared<std::int64_t>(kKcNow);
    auto c = make();
    c->set_clock([now] { return *now; });
    http->ok(bullet("tok-1"));
    ASSERT_TRUE(c->subscribe_trades(btc_usdt()));
    ws->line().drop();

    // Events from every poll are gathered in one list. The comparison at the end then proves that
    // no poll in between repeated the Disconnected, which checking single polls could miss.
    std::vector<Event> events;
    const auto poll = [&] {
        for (Event& e : c->poll_events()) events.push_back(std::move(e));
    };
    http->reply(503, "<html>busy</html>");
    // Twenty polls at one instant: the first finds the drop and spends the scripted 503, the other
    // nineteen must stay silent. The total of two is the token of the first subscribe plus this
    // attempt.
    for (int i = 0; i < 20; ++i) poll();  // one request, at the first poll
    EXPECT_EQ(http->requests.size(), 2u);
    *now += 499;
    // At 499 ms the wait has one millisecond left, so no request is made. The next step reaches
    // 500 ms exactly, and the limit itself counts as elapsed.
    poll();
    EXPECT_EQ(http->requests.size(), 2u);
    *now += 1;
    http->reply(503, "<html>busy</html>");
    // The second refusal doubles the wait from 500 to 1000 ms, counted from this attempt. Again
    // one of the twenty polls makes the request.
    for (int i = 0; i < 20; ++i) poll();
    EXPECT_EQ(http->requests.size(), 3u);
    *now += 999;
    // This is 999 ms after the second refusal and 1499 ms after the drop: still too early. One
    // more millisecond lets the fourth request through.
    poll();
    EXPECT_EQ(http->requests.size(), 3u);
    *now += 1;
    http->ok(bullet("tok-2"));
    poll();
    EXPECT_EQ(http->requests.size(), 4u);
    EXPECT_EQ(events, (std::vector<Event>{Disconnected{}, Reconnected{}}));
    // The waits add up in the connectId: 500 + 1000 gives 1700000001500.
    EXPECT_EQ(ws->last().url, "wss://ws-api-spot.kucoin.com/?token=tok-2&connectId=1700000001500");
    // The clock has moved by 1500 ms, yet the texts equal those of the first connection, ids
    // included. Subscribe texts are therefore kept and sent again as they were, while the
    // connectId is made anew.
    EXPECT_EQ(ws->last().sent, ws->line(0).sent);
}

// The private stream's token and connection follow the same back-off.
TEST_F(KucoinTest, APrivateRestoreThatFailsIsRetriedAfterTheBackOff) {
    // The same movable clock as in the public test, so that the retry can be placed exactly at the
    // end of the wait.
    auto now = std::make_shared<std::int64_t>(kKcNow);
    auto c = make();
    c->set_clock([now] { return *now; });
    http->ok(bullet("ptok"));
    ASSERT_TRUE(c->subscribe_user_data());
    ws->line().drop();
    http->reply(500, R"({"code":"500000","msg":"busy"})");
    std::vector<Event> events = c->poll_events();
    // The failed token request still lets the loss through at once. The caller learns of the
    // outage on the first poll and need not wait until a restore succeeds or is given up.
    EXPECT_EQ(events, (std::vector<Event>{Disconnected{}}));
    EXPECT_TRUE(c->poll_events().empty());
    // The count is one token for the subscribe and one failed attempt. The empty poll just before
    // was at the same instant and so added no request.
    EXPECT_EQ(http->requests.size(), 2u);
    *now += ReconnectBackoff::kFirstWaitMs;
    // The wait is taken from the client's own constant, so this test follows a change of it; the
    // public test spells the milliseconds out and would have to be edited.
    http->ok(bullet("ptok-2"));
    events = c->poll_events();
    EXPECT_EQ(events, (std::vector<Event>{Reconnected{}}));
    EXPECT_EQ(ws->lines.size(), 2u);
    EXPECT_EQ(ws->last().sent.size(), 3u);  // every private topic again
}

// The private stream subscribes three topics in one call, in a fixed order: orders, balances, stop
// orders. The token comes from a different path than the public one and its request has to be
// signed.
TEST_F(KucoinTest, ThePrivateStreamSubscribesBothTopicsOnASignedToken) {
    auto c = make();
    http->ok(bullet("ptok", "wss://ws-api-spot.kucoin.com/", 18000));
    ASSERT_TRUE(c->subscribe_user_data());
    const HttpRequest& token = http->last();
    EXPECT_EQ(token.url, "https://api.kucoin.com/api/v1/bullet-private");
    EXPECT_EQ(token.method, HttpMethod::Post);
    EXPECT_FALSE(header_of(token, "KC-API-SIGN").empty());
    WsLine& line = ws->line();
    EXPECT_EQ(line.url, "wss://ws-api-spot.kucoin.com/?token=ptok&connectId=1700000000000");
    // Here the ids count up from the clock, 1700000000000 to 1700000000002, because the three
    // texts are made together. Each is marked as a private channel, which the public texts are
    // not.
    const std::vector<std::string> expected{
        R"({"id":"1700000000000","type":"subscribe","topic":"/spotMarket/tradeOrders","privateChannel":true,"response":true})",
        R"({"id":"1700000000001","type":"subscribe","topic":"/account/balance","privateChannel":true,"response":true})",
        R"({"id":"1700000000002","type":"subscribe","topic":"/spotMarket/advancedOrders","privateChannel":true,"response":true})"};
    // The whole list is compared, so order matters and an extra text would fail. This has to come
    // before the keep-alive call below, which appends a ping to the same list.
    EXPECT_EQ(line.sent, expected);
    EXPECT_EQ(line.options.keepalive_interval, std::chrono::milliseconds(18000));
    EXPECT_EQ(line.options.keepalive(), R"({"id":"1700000000000","type":"ping"})");

    // The caller's keep-alive pings the held connection.
    ASSERT_TRUE(c->keepalive_user_data());
    // This ping is sent straight away as an ordinary text. It is the same text the connection's
    // timed keep-alive produces, so both ways of keeping the line alive look alike to the venue.
    EXPECT_EQ(line.sent.back(), R"({"id":"1700000000000","type":"ping"})");

    // The futures client uses the same fakes, so last() now means its request and its connection.
    // Its topics keep the order of the spot ones: orders, wallet, stop orders.
    auto f = futures();
    http->ok(bullet("ftok", "wss://ws-api-futures.kucoin.com/"));
    ASSERT_TRUE(f->subscribe_user_data());
    EXPECT_EQ(http->last().url, "https://api-futures.kucoin.com/api/v1/bullet-private");
    EXPECT_NE(ws->last().sent[0].find("/contractMarket/tradeOrders"), std::string::npos);
    EXPECT_NE(ws->last().sent[1].find("/contractAccount/wallet"), std::string::npos);
    EXPECT_NE(ws->last().sent[2].find("/contractMarket/advancedOrders"), std::string::npos);
}

// A stop order streamed on the stop-order topic is an order update, and its
// id is known from then on: its cancel goes straight to the stop book.
TEST_F(KucoinTest, StreamedStopOrdersAreOrderUpdatesWhoseIdsAreKnown) {
    // The stop order is never placed through this client. What it knows about the id comes from
    // the streamed frame alone, and only after poll_events has decoded it; the cancel therefore
    // has to follow the poll.
    auto c = make();
    http->ok(bullet("ptok"));
    ASSERT_TRUE(c->subscribe_user_data());
    ws->line().text(R"({"type":"message","topic":"/spotMarket/advancedOrders","subject":"stopOrder",)"
                    R"("channelType":"private","data":{"createdAt":1589789942337,"orderId":"5ec244f6a8a75e0009958237",)"
                    R"("orderPrice":"0.00062","orderType":"stop","side":"sell","size":"1","stop":"loss",)"
                    R"("stopPrice":"0.00062","symbol":"KCS-BTC","tradeType":"TRADE","ts":1589790121382281286,"type":"open"}})");
    const std::vector<Event> events = c->poll_events();
    ASSERT_EQ(events.size(), 1u);
    // This refers into the events list, which outlives it here. If the event were of another type,
    // std::get would throw and fail the test.
    const Order& o = std::get<Order>(events[0]);
    EXPECT_EQ(o.id, "5ec244f6a8a75e0009958237");
    // The frame's own orderType is just "stop"; the presence of orderPrice makes it a stop limit.
    // A stop without a price reads as StopMarket, as a decoding case below shows.
    EXPECT_EQ(o.order_type, OrderType::StopLimit);
    EXPECT_EQ(o.status, OrderStatus::New);
    EXPECT_EQ(o.symbol, Symbol("KCS", "BTC"));
    EXPECT_EQ(o.stop_price, dec("0.00062"));
    http->ok(ok(R"({"cancelledOrderIds":["5ec244f6a8a75e0009958237"]})"));
    ASSERT_TRUE(c->cancel_order(Symbol("KCS", "BTC"), "5ec244f6a8a75e0009958237"));
    EXPECT_EQ(path_of(http->last()), "/api/v1/stop-order/5ec244f6a8a75e0009958237");
    // One token and one cancel: the cancel neither looks the order up first nor tries the ordinary
    // order path before the stop path.
    EXPECT_EQ(http->requests.size(), 2u);
}

// The failures run through the private subscribe in order: no connector, a reply without a server,
// no passphrase for signing, and a connection that opens but takes no texts.
TEST_F(KucoinTest, PrivateStreamFailures) {
    auto none = make({.connector = false});
    EXPECT_TRUE(none->keepalive_user_data());  // nothing held, nothing sent
    // A usable token is scripted even though there is no connector, because the client asks for it
    // before it finds that it cannot connect.
    http->ok(bullet());
    EXPECT_EQ(none->subscribe_user_data().error().kind(), Kind::NotConnected);
    EXPECT_EQ(http->requests.size(), 1u);  // the token was fetched first

    auto c = make();
    http->ok(ok(R"({"token":"t","instanceServers":[]})"));
    const auto empty = c->subscribe_user_data();
    EXPECT_EQ(empty.error().kind(), Kind::NotFound);
    EXPECT_EQ(empty.error().text(), "bullet-private returned no instance server");
    EXPECT_TRUE(ws->lines.empty());
    // No reply is scripted for this client. The passphrase is needed to sign the token request, so
    // the refusal has to come before a request is made.
    EXPECT_EQ(make({.passphrase = false})->subscribe_user_data().error().text(), "KuCoin requires a passphrase");

    // A connection that refuses the subscribe texts is not kept.
    ws->on_connect = [](WsLine& line) { line.refuse_sends = true; };
    // The hook marks each line as it opens, so connecting succeeds and the first subscribe text is
    // what fails. Keeping such a line would leave a stream that looks live but delivers nothing;
    // the client closes it and holds no connection.
    http->ok(bullet());
    EXPECT_EQ(c->subscribe_user_data().error().kind(), Kind::NotConnected);
    EXPECT_EQ(c->user_stream.connection(), nullptr);
    EXPECT_TRUE(ws->last().closed_by_client);
}

// The private stream restores itself inside a poll like the public one: new token, new address,
// all three topics again, with the loss reported before the recovery.
TEST_F(KucoinTest, APrivateDropIsRestoredWithANewToken) {
    auto c = make();
    http->ok(bullet("p1"));
    ASSERT_TRUE(c->subscribe_user_data());
    ws->line().drop();
    http->ok(bullet("p2"));
    std::vector<Event> events = c->poll_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<Disconnected>(events[0]));
    EXPECT_TRUE(std::holds_alternative<Reconnected>(events[1]));
    EXPECT_EQ(ws->line(1).url, "wss://ws-api-spot.kucoin.com/?token=p2&connectId=1700000000000");
    EXPECT_EQ(ws->line(1).sent.size(), 3u);

    // When the token cannot be had, only the loss is reported, once.
    ws->line(1).drop();
    // This second outage starts without moving the clock, and its token is refused. The poll after
    // it is silent, both because the loss has been reported and because the wait is still running.
    http->reply(500, R"({"code":"500000","msg":"busy"})");
    events = c->poll_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Disconnected>(events[0]));
    EXPECT_TRUE(c->poll_events().empty());
}

TEST_F(KucoinTest, PollReturnsPublicThenPrivateEvents) {
    auto c = make();
    http->ok(bullet()).ok(bullet("p"));
    ASSERT_TRUE(c->subscribe_trades(btc_usdt()));
    ASSERT_TRUE(c->subscribe_user_data());
    // The private frame is put in first on purpose. The public trade still comes out ahead of it,
    // so the order of events follows the streams and not the time of arrival across them.
    ws->line(1).text(R"({"type":"message","topic":"/account/balance","data":{"currency":"USDT","available":"5","hold":"1"}})");
    // Of these four texts the trade alone becomes an event. The unreadable one is passed over
    // without ending the poll or hiding the frames behind it.
    ws->line(0).text(R"({"id":"1","type":"welcome"})").text("not json").text(kTrade).text(R"({"id":"1","type":"ack"})");
    const std::vector<Event> events = c->poll_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<TradePrint>(events[0]));
    EXPECT_EQ(std::get<BalanceUpdate>(events[1]).balances.at(0), (Balance{"USDT", dec("5"), dec("1")}));
}

// ---- decoding ----

Event trade(Symbol s, const char* price, const char* qty, Side side, std::int64_t ts) {
    return TradePrint{std::move(s), dec(price), dec(qty), side, ts};
}

// The arguments follow the way the cases read, bids and asks before the sequence range, while
// BookDelta takes the range first. Swapping first and last, or bids and asks, would still compile.
Event delta(Symbol s, std::vector<BookLevel> bids, std::vector<BookLevel> asks, std::uint64_t first, std::uint64_t last,
            std::int64_t ts) {
    return BookDelta{std::move(s), first, last, std::move(bids), std::move(asks), ts};
}

BookLevel level(const char* p, const char* q) { return BookLevel{dec(p), dec(q)}; }

// Builds the expected order for a case. An absent price or stop price stays unset, which is
// different from a price of zero: market orders are expected without one even when the venue sends
// "0". Members not set here keep the defaults of Order.
Order order(const char* id, std::optional<std::string> client, Symbol s, Side side, OrderType type, OrderStatus status,
            const char* qty, const char* filled, std::optional<const char*> price,
            std::optional<const char*> stop = std::nullopt) {
    Order o;
    o.id = id;
    o.client_order_id = std::move(client);
    o.symbol = std::move(s);
    o.side = side;
    o.order_type = type;
    o.status = status;
    o.quantity = dec(qty);
    o.filled_quantity = dec(filled);
    if (price) o.price = dec(*price);
    if (stop) o.stop_price = dec(*stop);
    return o;
}

// Each frame goes through decode_frame and must succeed, either with the exact event or with none.
// Frames that must give an error have their own test below.
TEST(KucoinDecode, EveryTopicInTheVenuesShapes) {
    // The map settles the names it holds; others are taken apart by their text. BTC-EUR splits at
    // the dash, ETHUSDTM gives ETH/USDT and ETHUSDM gives ETH/USD, while WEIRD fits no pattern and
    // becomes a base with an empty quote.
    const kit::VenueSymbolMap symbols{{"BTC-USDT", btc_usdt()}, {"XBTUSDTM", btc_usdt()}};
    const Symbol eth("ETH", "USDT");
    struct Case {
        const char* frame;
        // Empty means the frame was understood but carries nothing to report, such as a welcome, a
        // pong or an order margin change. It does not stand for an error.
        std::optional<Event> expected;
    };
    // Nanoseconds become milliseconds by division that cuts toward zero: 1999999 gives 1 and
    // -1999999 gives -1, not -2. An absent time reads as 0. A book change without a start sequence
    // uses its end for both, so "+9" gives 9 to 9, and a futures sequence of -4 counts as 4. Size
    // 0 at a real price is kept, since it removes that level. For an order, the type "filled" or
    // "canceled" outweighs a status of "open".
    const Case cases[] = {
        // Spot trades: the venue's time is in nanoseconds.
        {kTrade, trade(btc_usdt(), "43000.1", "0.0012", Side::Buy, 1700000000123)},
        {R"({"type":"message","topic":"/market/match:BTC-EUR","data":{"price":"1","size":"2","side":"sell"}})",
         trade(Symbol("BTC", "EUR"), "1", "2", Side::Sell, 0)},
        {R"({"type":"message","topic":"/market/match:WEIRD","data":{"price":"1","size":"2","side":"sell","time":"-1999999"}})",
         trade(Symbol("WEIRD", ""), "1", "2", Side::Sell, -1)},
        // Futures trades: "ts" in nanoseconds, price a text or a number, size in contracts.
        {R"({"type":"message","topic":"/contractMarket/execution:XBTUSDTM","subject":"match","data":{"symbol":"XBTUSDTM",)"
         R"("sequence":36,"side":"buy","matchSize":1,"size":1,"price":3200.00,"takerOrderId":"t","ts":1553846281766256031,)"
         R"("makerOrderId":"m","tradeId":"x"}})",
         trade(btc_usdt(), "3200.00", "1", Side::Buy, 1553846281766)},
        {R"({"type":"message","topic":"/contractMarket/execution:ETHUSDTM","data":{"side":"sell","size":"2","price":"1800.5","ts":1999999}})",
         trade(eth, "1800.5", "2", Side::Sell, 1)},
        // Spot book changes: the range of sequences, levels of three texts.
        {R"({"type":"message","topic":"/market/level2:BTC-USDT","subject":"trade.l2update","data":{"changes":{"asks":)"
         R"([["18906","0.00331","14103845"],["18907.3","0.58751503","14103844"]],"bids":[["18891.9","0","14103843"]]},)"
         R"("sequenceEnd":14103845,"sequenceStart":14103843,"symbol":"BTC-USDT","time":1663747970273}})",
         delta(btc_usdt(), {level("18891.9", "0")}, {level("18906", "0.00331"), level("18907.3", "0.58751503")}, 14103843,
               14103845, 1663747970273)},
        {R"({"type":"message","topic":"/market/level2:BTC-USDT","data":{"changes":{"asks":[],"bids":[]},"sequenceEnd":"+9"}})",
         delta(btc_usdt(), {}, {}, 9, 9, 0)},
        // A change at price 0 only moves the sequence on (recorded from the
        // venue; then in another layout, and beside a level that stands).
        {R"({"type":"message","topic":"/market/level2:BTC-USDT","subject":"trade.l2update","data":{"changes":{"asks":)"
         R"([["0","0","1613277183874"]],"bids":[]},"sequenceEnd":1613277183874,"sequenceStart":1613277183874,)"
         R"("symbol":"BTC-USDT","time":1613277183886}})",
         delta(btc_usdt(), {}, {}, 1613277183874, 1613277183874, 1613277183886)},
        {R"({"type":"message","topic":"/market/level2:BTC-USDT","data":{"sequenceStart":4,"sequenceEnd":6,"changes":)"
         R"({"bids":[["0","0","5"],["1.5","2","6"],["0.00","1","4"]],"asks":[["0","0","5"]]}}})",
         delta(btc_usdt(), {level("1.5", "2")}, {}, 4, 6, 0)},
        // Futures book changes: one "price,side,size" text.
        {R"({"type":"message","topic":"/contractMarket/level2:XBTUSDTM","subject":"level2","data":{"sequence":18,)"
         R"("change":"3988.59,buy,1","timestamp":1551770400000}})",
         delta(btc_usdt(), {level("3988.59", "1")}, {}, 18, 18, 1551770400000)},
        {R"({"type":"message","topic":"/contractMarket/level2:XBTUSDTM","data":{"sequence":-4,"change":"5000,sell,10"}})",
         delta(btc_usdt(), {}, {level("5000", "10")}, 4, 4, 0)},
        {R"({"type":"message","topic":"/contractMarket/level2:XBTUSDTM","data":{"sequence":1,"change":"5000,hold,10"}})",
         std::nullopt},
        // Tickers.
        // Tickers: the spot ticker's "size" is the last trade's size, no
        // volume, so neither ticker claims one.
        {R"({"type":"message","topic":"/market/ticker:BTC-USDT","subject":"trade.ticker","data":{"sequence":"1545896668986",)"
         R"("price":"0.08","size":"0.011","bestAsk":"0.08","bestAskSize":"0.18","bestBid":"0.049","bestBidSize":"0.036",)"
         R"("time":1704873323416}})",
         Ticker{btc_usdt(), dec("0.08"), dec("0.049"), dec("0.08"), dec("0"), 1704873323416}},
        {R"({"type":"message","topic":"/contractMarket/ticker:XBTUSDTM","data":{"symbol":"XBTUSDTM","sequence":45,"side":"sell",)"
         R"("price":"3600.0","size":16,"bestBidSize":795,"bestBidPrice":"3200.0","bestAskPrice":"3600.0","bestAskSize":284,)"
         R"("ts":1553846081210004941}})",
         Ticker{btc_usdt(), dec("3600.0"), dec("3200.0"), dec("3600.0"), dec("0"), 1553846081210}},
        // Private orders.
        {R"({"type":"message","topic":"/spotMarket/tradeOrders","subject":"orderChange","channelType":"private","data":)"
         R"({"symbol":"BTC-USDT","orderType":"limit","side":"buy","orderId":"o1","type":"canceled","orderTime":1670329987026,)"
         R"("size":"0.1","filledSize":"0","price":"20000","clientOid":"c1","remainSize":"0","status":"done","ts":1670329987311000000}})",
         order("o1", "c1", btc_usdt(), Side::Buy, OrderType::Limit, OrderStatus::Canceled, "0.1", "0", "20000")},
        {R"({"type":"message","topic":"/spotMarket/tradeOrders","data":{"symbol":"BTC-USDT","orderType":"market","side":"sell",)"
         R"("orderId":"o2","type":"filled","size":"1","filledSize":"1","price":"0","clientOid":"","status":"done"}})",
         order("o2", std::nullopt, btc_usdt(), Side::Sell, OrderType::Market, OrderStatus::Filled, "1", "1", std::nullopt)},
        {R"({"type":"message","topic":"/spotMarket/tradeOrders","data":{"symbol":"BTC-USDT","orderType":"limit","side":"sell",)"
         R"("orderId":"o3","type":"match","size":"1","filledSize":"0.5","price":"5","status":"match"}})",
         order("o3", std::nullopt, btc_usdt(), Side::Sell, OrderType::Limit, OrderStatus::PartiallyFilled, "1", "0.5", "5")},
        // A market buy sized by its funds reads as the base it has bought, open
        // or done, whether the push writes its size as "0" or leaves it out.
        {R"({"type":"message","topic":"/spotMarket/tradeOrders","data":{"symbol":"BTC-USDT","orderType":"market","side":"buy",)"
         R"("orderId":"o4","type":"match","size":"0","funds":"10","remainFunds":"5","filledSize":"0.0001",)"
         R"("matchSize":"0.0001","matchPrice":"50000","status":"match"}})",
         order("o4", std::nullopt, btc_usdt(), Side::Buy, OrderType::Market, OrderStatus::PartiallyFilled, "0.0001",
               "0.0001", std::nullopt)},
        {R"({"type":"message","topic":"/spotMarket/tradeOrders","data":{"symbol":"BTC-USDT","orderType":"market","side":"buy",)"
         R"("orderId":"o5","type":"filled","funds":"10","remainFunds":"0","filledSize":"0.0002","remainSize":"0",)"
         R"("status":"done"}})",
         order("o5", std::nullopt, btc_usdt(), Side::Buy, OrderType::Market, OrderStatus::Filled, "0.0002", "0.0002",
               std::nullopt)},
        {R"({"type":"message","topic":"/contractMarket/tradeOrders","subject":"orderChange","data":{"orderId":"f1",)"
         R"("symbol":"ETHUSDM","type":"filled","status":"open","orderType":"limit","side":"buy","price":"3600","size":3,)"
         R"("filledSize":"3","clientOid":"c2","ts":1545914149935808589}})",
         order("f1", "c2", Symbol("ETH", "USD"), Side::Buy, OrderType::Limit, OrderStatus::Filled, "3", "3", "3600")},
        {R"({"type":"message","topic":"/contractMarket/tradeOrders","data":{"orderId":"f2","symbol":"XBTUSDTM","type":"canceled",)"
         R"("status":"open","orderType":"market","side":"sell","size":"20000","filledSize":"0"}})",
         order("f2", std::nullopt, btc_usdt(), Side::Sell, OrderType::Market, OrderStatus::Canceled, "20000", "0",
               std::nullopt)},
        // The venue's own example: no "orderType" (optional in its model), read
        // as an odd type is: limit when priced, else market. The topic of one
        // contract carries the same push.
        {R"({"type":"message","topic":"/contractMarket/tradeOrders","subject":"orderChange","channelType":"private",)"
         R"("data":{"symbol":"XBTUSDTM","side":"buy","canceledSize":"0","orderId":"247899236673269761",)"
         R"("liquidity":"maker","marginMode":"ISOLATED","type":"open","orderTime":1731916985768138917,"size":"1",)"
         R"("filledSize":"0","price":"91670","remainSize":"1","status":"open","ts":1731916985789000000}})",
         order("247899236673269761", std::nullopt, btc_usdt(), Side::Buy, OrderType::Limit, OrderStatus::New, "1", "0",
               "91670")},
        {R"({"type":"message","topic":"/contractMarket/tradeOrders:XBTUSDTM","subject":"symbolOrderChange",)"
         R"("channelType":"private","data":{"symbol":"XBTUSDTM","side":"buy","canceledSize":"0",)"
         R"("orderId":"247899236673269761","liquidity":"maker","marginMode":"ISOLATED","type":"open",)"
         R"("orderTime":1731916985768138917,"size":"1","filledSize":"0","price":"91670","remainSize":"1",)"
         R"("status":"open","ts":1731916985789000000}})",
         order("247899236673269761", std::nullopt, btc_usdt(), Side::Buy, OrderType::Limit, OrderStatus::New, "1", "0",
               "91670")},
        {R"({"type":"message","topic":"/contractMarket/tradeOrders:XBTUSDTM","subject":"symbolOrderChange",)"
         R"("data":{"symbol":"XBTUSDTM","side":"sell","orderId":"f4","type":"match","size":"2","filledSize":"1",)"
         R"("matchSize":"1","matchPrice":"91000","remainSize":"1","status":"match","ts":1731916985789000000}})",
         order("f4", std::nullopt, btc_usdt(), Side::Sell, OrderType::Market, OrderStatus::PartiallyFilled, "2", "1",
               std::nullopt)},
        // Stop orders before they trigger: placed, triggered (or not), cancelled.
        {R"({"type":"message","topic":"/spotMarket/advancedOrders","subject":"stopOrder","channelType":"private","data":)"
         R"({"createdAt":1589789942337,"orderId":"s1","orderPrice":"0.00062","orderType":"stop","side":"sell","size":"1",)"
         R"("stop":"entry","stopPrice":"0.00062","symbol":"KCS-BTC","tradeType":"TRADE","triggerSuccess":true,)"
         R"("ts":1589790121382281286,"type":"triggered"}})",
         order("s1", std::nullopt, Symbol("KCS", "BTC"), Side::Sell, OrderType::StopLimit, OrderStatus::New, "1", "0",
               "0.00062", "0.00062")},
        {R"({"type":"message","topic":"/spotMarket/advancedOrders","data":{"orderId":"s2","orderType":"stop","side":"buy",)"
         R"("size":"2","stop":"entry","stopPrice":"50000","symbol":"BTC-USDT","type":"cancel"}})",
         order("s2", std::nullopt, btc_usdt(), Side::Buy, OrderType::StopMarket, OrderStatus::Canceled, "2", "0",
               std::nullopt, "50000")},
        {R"({"type":"message","topic":"/spotMarket/advancedOrders","data":{"orderId":"s3","orderType":"stop","side":"buy",)"
         R"("size":"2","orderPrice":"1","symbol":"BTC-USDT","type":"triggered","triggerSuccess":false}})",
         order("s3", std::nullopt, btc_usdt(), Side::Buy, OrderType::StopLimit, OrderStatus::Rejected, "2", "0", "1")},
        {R"({"type":"message","topic":"/contractMarket/advancedOrders","subject":"stopOrder","channelType":"private",)"
         R"("data":{"orderId":"f3","symbol":"XBTUSDTM","type":"open","orderType":"stop","side":"buy","size":"1000",)"
         R"("orderPrice":"9000","stop":"up","stopPrice":"9100","stopPriceType":"TP","triggerSuccess":true,)"
         R"("error":"error.createOrder.accountBalanceInsufficient","createdAt":1558074652423,"ts":1558074652423004000}})",
         order("f3", std::nullopt, btc_usdt(), Side::Buy, OrderType::StopLimit, OrderStatus::New, "1000", "0", "9000",
               "9100")},
        // Balances: texts on spot, numbers or texts on the futures wallet.
        {R"({"type":"message","topic":"/account/balance","subject":"account.balance","data":{"accountId":"a","available":"884",)"
         R"("currency":"USDT","hold":"0","time":"1574148014380","total":"884"}})",
         BalanceUpdate{{Balance{"USDT", dec("884"), dec("0")}}}},
        {R"({"type":"message","topic":"/account/balance","data":{"currency":"BTC","available":"1"}})",
         BalanceUpdate{{Balance{"BTC", dec("1"), dec("0")}}}},
        {R"({"type":"message","topic":"/contractAccount/wallet","subject":"availableBalance.change","data":)"
         R"({"availableBalance":5923.5,"holdBalance":2312,"currency":"USDT","timestamp":1553842862614}})",
         BalanceUpdate{{Balance{"USDT", dec("5923.5"), dec("2312")}}}},
        {R"({"type":"message","topic":"/contractAccount/wallet","subject":"orderMargin.change","data":)"
         R"({"orderMargin":5923,"currency":"USDT","timestamp":1553842862614}})",
         std::nullopt},
        // Frames that carry no event.
        {R"({"id":"hQvf8jkno","type":"welcome"})", std::nullopt},
        {R"({"id":"1545910590801","type":"pong"})", std::nullopt},
        {R"({"type":"notice","topic":"/market/match:BTC-USDT","data":{}})", std::nullopt},
        {R"({"type":"message","data":{}})", std::nullopt},
        {R"({"type":"message","topic":"/market/snapshot:BTC","data":{}})", std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.frame);
        const auto decoded = kucoin::decode_frame(k.frame, symbols);
        ASSERT_TRUE(decoded) << decoded.error().to_string();
        // Both sides must agree on whether there is an event before either is opened; otherwise
        // the comparison below would read an empty optional.
        ASSERT_EQ(decoded.value().has_value(), k.expected.has_value());
        if (k.expected) {
            EXPECT_EQ(*decoded.value(), *k.expected) << debug_string(*decoded.value());
        }
    }
}

// The counterpart of the table above: each frame must give a Deserialization error whose text
// points at the member or value at fault. The map is empty, so the symbols here are read from
// their text.
TEST(KucoinDecode, FramesThatFail) {
    const kit::VenueSymbolMap symbols;
    // Sides are matched by exact letters, so "BUY" fails where "buy" passes. The sequence
    // -9223372036854775808 has no positive counterpart in 64 signed bits, whose largest value is
    // 9223372036854775807, so it is out of range where -4 simply becomes 4. A market buy may lack
    // a size when its funds are above zero: funds of "0" lead back to the missing size, and "ten"
    // is reported as funds.
    const std::pair<const char*, const char*> cases[] = {
        {"not json", ""},
        {R"({"type":"message","topic":"/market/match:BTC-USDT","data":{"size":"1","side":"buy"}})", "price"},
        {R"({"type":"message","topic":"/market/match:BTC-USDT","data":{"price":"1","size":"1","side":"BUY"}})", "unknown side"},
        {R"({"type":"message","topic":"/market/level2:BTC-USDT","data":{"sequenceEnd":1}})", "missing depth levels"},
        {R"({"type":"message","topic":"/contractMarket/execution:XBTUSDTM","data":{"price":"1","side":"buy"}})", "size"},
        {R"({"type":"message","topic":"/contractMarket/level2:XBTUSDTM","data":{"sequence":-9223372036854775808,)"
         R"("change":"1,buy,1"}})",
         "out of range"},
        {R"({"type":"message","topic":"/spotMarket/tradeOrders","data":{"symbol":"BTC-USDT","orderType":"limit","side":"buy",)"
         R"("orderId":"o"}})",
         "size"},
        // Sized by neither its base nor its funds, or by funds that do not read.
        {R"({"type":"message","topic":"/spotMarket/tradeOrders","data":{"symbol":"BTC-USDT","orderType":"market","side":"buy",)"
         R"("orderId":"o","funds":"0","filledSize":"1"}})",
         "size"},
        {R"({"type":"message","topic":"/spotMarket/tradeOrders","data":{"symbol":"BTC-USDT","orderType":"market","side":"buy",)"
         R"("orderId":"o","size":"0","funds":"ten","filledSize":"1"}})",
         "funds"},
        {R"({"type":"message","topic":"/account/balance","data":{"available":"1"}})", "currency"},
        {R"({"type":"message","topic":"/spotMarket/advancedOrders","data":{"symbol":"BTC-USDT","side":"buy"}})",
         "orderId"},
    };
    for (const auto& [frame, text] : cases) {
        SCOPED_TRACE(frame);
        const auto decoded = kucoin::decode_frame(frame, symbols);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().kind(), Kind::Deserialization);
        // A part of the message is enough, so its wording can change as long as it still names the
        // member or the reason.
        EXPECT_NE(decoded.error().text().find(text), std::string::npos) << decoded.error().text();
    }
}

TEST(KucoinDecode, HotReaderTakesTheVenueLayoutAndOtherLayoutsAlike) {
    // The venue's own layout is read by its bytes; a frame that holds it only
    // in part (a member added, missing, moved or of another type) goes
    // through the member loop, with the document reader's result, or is
    // declined as the member loop declines it.
    const kit::VenueSymbolMap symbols{{"BTC-USDT", btc_usdt()}};
    // The two heads hold everything up to the data object in the venue's order, so each case
    // varies the data alone. A change to a head would take every case built on it off the direct
    // path.
    const std::string book_head = R"({"type":"message","topic":"/market/level2:BTC-USDT","subject":"trade.l2update","data":)";
    const std::string trade_head = R"({"type":"message","topic":"/market/match:BTC-USDT","subject":"trade.l3match","data":)";
    // The second bid has two texts where the others have three: the level's own sequence may be
    // missing without the frame being declined. The first bid has size 0 and must survive as a
    // removal.
    const std::string changes = R"({"asks":[["18906","0.00331","14103845"]],"bids":[["18891.9","0","14103843"],["1.5","2"]]})";
    // True means the hot reader accepts the frame and must agree with the document reader; false
    // means it declines. It copes with an added member, a missing start sequence, and a time given
    // as text or number. It declines repeated members ("changes", "side", "type"), bytes after the
    // end, a spot price written as a number, a negative size, a level that does not read, and a
    // frame that is not a message.
    const std::vector<HotCase> cases = {
        {kTrade, true},
        {book_head + R"({"changes":)" + changes + R"(,"sequenceEnd":14103845,"sequenceStart":14103843,"symbol":"BTC-USDT","time":1663747970273}})",
         true},
        {book_head + R"({"changes":)" + changes + R"(,"sequenceEnd":5,"sequenceStart":4,"symbol":"BTC-USDT","time":"7"}})", true},
        {book_head + R"({"changes":)" + changes + R"(,"sequenceEnd":5,"sequenceStart":4,"symbol":"BTC-USDT","time":7,"x":1}})", true},
        {book_head + R"({"changes":)" + changes + R"(,"sequenceEnd":5,"symbol":"BTC-USDT","time":7}})", true},
        {book_head + R"({"changes":{"asks":[["0","0","5"]],"bids":[["0","0","4"],["2","1","5"]]},"sequenceEnd":5,)"
                     R"("sequenceStart":4,"symbol":"BTC-USDT","time":7}})",
         true},
        {book_head + R"({"changes":)" + changes + R"(,"sequenceEnd":5,"sequenceStart":4,"symbol":"BTC-USDT","time":7,"changes":{}}})",
         false},
        {book_head + R"({"changes":{"asks":[],"bids":[["x","1"]]},"sequenceEnd":5,"sequenceStart":4,"symbol":"BTC-USDT","time":7}})",
         false},
        {book_head + R"({"changes":)" + changes + R"(,"sequenceEnd":5,"sequenceStart":4,"symbol":"BTC-USDT","time":7}} x)", false},
        {trade_head + R"({"makerOrderId":"m","price":"1","sequence":"2","side":"sell","size":"3","symbol":"BTC-USDT",)"
                      R"("takerOrderId":"t","time":"4000000","tradeId":"c","type":"match","x":[]}})",
         true},
        {trade_head + R"({"makerOrderId":"m","price":1,"sequence":"2","side":"sell","size":"3","symbol":"BTC-USDT",)"
                      R"("takerOrderId":"t","time":"4000000","tradeId":"c","type":"match"}})",
         false},
        {trade_head + R"({"makerOrderId":"m","price":"1","sequence":2,"side":"sell","size":"3","symbol":"BTC-USDT",)"
                      R"("takerOrderId":"t","time":4000000,"tradeId":"c","type":"match"}})",
         true},
        {trade_head + R"({"makerOrderId":"m","price":"1","sequence":"2","side":"sell","size":"3","symbol":"BTC-USDT",)"
                      R"("takerOrderId":"t","time":"4000000","tradeId":"c","type":"match","side":"buy"}})",
         false},
        {trade_head + R"({"makerOrderId":"m","price":"1","sequence":"2","side":"sell","size":"-3","symbol":"BTC-USDT",)"
                      R"("takerOrderId":"t","time":"4000000","tradeId":"c","type":"match"}})",
         false},
        {R"({"type":"notice","topic":"/market/match:BTC-USDT","subject":"trade.l3match","data":{"price":"1","size":"2","side":"buy"}})",
         false},
        {std::string(kTrade).insert(std::string(kTrade).size() - 1, R"(,"type":"message")"), false},
    };
    // The first callable runs the hot reader, which appends its events to a list handed in; the
    // second gives the document reader's result as rendered text, so both can be compared in one
    // form. Both borrow the symbol map, which lives until the test ends.
    expect_hot_cases(
        cases,
        appending_scan([&](std::string_view f, std::vector<Event>& out) { return kucoin::decode_hot(f, symbols, out); }),
        [&](std::string_view f) { return render(kucoin::decode_document(f, symbols)); });
}

// A futures book change packs price, side and size into one text in that order, which differs from
// the spot levels. The result is empty when any of the three is absent or does not read, and the
// frame decoder then depends on that.
TEST(KucoinDecode, LevelChangeTexts) {
    const auto a = kucoin::split_level("30000.5,sell,0.25");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->price, dec("30000.5"));
    EXPECT_EQ(a->size, dec("0.25"));
    EXPECT_EQ(a->side, Side::Sell);
    // Blanks around each part are ignored, and a fourth part does not spoil the first three.
    EXPECT_TRUE(kucoin::split_level(" 1 , buy , 2 ,extra"));
    // One fault per text: an unknown side, a missing size, nothing at all, a price that is no
    // number, and a size that is present but empty.
    for (const char* bad : {"30000.5,hold,0.25", "30000.5,buy", "", "x,buy,1", "1,buy,"})
        EXPECT_FALSE(kucoin::split_level(bad)) << bad;
}

}  // namespace
}  // namespace olvane::testing
