// Kraken's spot WebSocket order session: the request texts, the reply taken
// by its own req_id within the time-out, the token's lifetime, and the
// refusals that come before any token is fetched.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/kraken/venue.hpp"
#include "exchanges/kraken_fixture.hpp"

namespace olvane::testing {
namespace {

using nlohmann::json;

// Builds the reply to the token request as a JSON text. Without `expires` the member is left out
// altogether rather than sent as null, so a test can reach the lifetime the client falls back on.
// The token is spliced in unescaped and so must hold no quote or backslash.
std::string token_reply(std::string_view token, std::optional<int> expires) {
    return std::string(R"({"error":[],"result":{"token":")") + std::string(token) + "\"" +
           (expires ? ",\"expires\":" + std::to_string(*expires) : "") + "}}";
}

// Answers each request with a reply carrying its req_id.
std::function<void(WsLine&, const std::string&)> answer(json rest) {
    // The lambda is stored as a line's send handler and runs after answer() has returned, so it
    // holds its own copy of `rest`. That copy is const inside the lambda, hence the second copy,
    // `reply`, which takes the id.
    return [rest](WsLine& line, const std::string& sent) {
        json reply = rest;
        // at() throws when the request has no "req_id", so a request sent without one fails here
        // instead of getting a reply with a null id.
        reply["req_id"] = json::parse(sent).at("req_id");
        line.text(reply.dump());
    };
}

// Carries no "req_id", which answer() adds for each request. It names nothing about the order but
// its id, so the price, client order id and status found on a placed Order cannot have been read
// from it.
const json kPlaced = {{"method", "add_order"}, {"success", true}, {"result", {{"order_id", "AA5JGQ-SBMRC"}}}};

class KrakenWsOrdersTest : public KrakenTest {};

TEST_F(KrakenWsOrdersTest, PlaceSendsTheDocumentedRequestAndReadsItsReply) {
    auto client = make();
    http->ok(token_reply("TOKEN-1", 900));
    // The line does not exist until the client connects, so its send handler is set from
    // on_connect. A test that reconnects gets the same handler on the new line this way.
    ws->on_connect = [](WsLine& line) { line.on_send = answer(kPlaced); };
    OrderRequest order = limit(Side::Buy, "0.50", "30000", kBtcUsd);
    order.client_order_id = "abc";
    const Result<Order> placed = client->place_order_ws(order);
    ASSERT_TRUE(placed) << placed.error().to_string();
    EXPECT_EQ(http->last().url, "https://api.kraken.com/0/private/GetWebSocketsToken");
    // An ASSERT, since the checks below reach into this line and its sent texts and would make no
    // sense without it.
    ASSERT_EQ(ws->lines.size(), 1u);
    EXPECT_EQ(ws->line().url, "wss://ws-auth.kraken.com/v2");
    EXPECT_EQ(ws->line().options.keepalive(), R"({"method":"ping"})");
    EXPECT_EQ(ws->line().options.keepalive_interval, std::chrono::seconds(30));
    // The whole text is compared, so the order of the members counts: they stand alphabetically
    // inside "params". Amounts go out as JSON numbers without trailing zeros, "0.50" as 0.5. The
    // req_id begins a run: the next two requests end in 595 and 596.
    EXPECT_EQ(ws->line().sent.at(0),
              R"({"method":"add_order","params":{"cl_ord_id":"abc","limit_price":30000,"order_qty":0.5,)"
              R"("order_type":"limit","side":"buy","symbol":"BTC/USD","token":"TOKEN-1"},"req_id":1616492376594})");
    EXPECT_EQ(placed->id, "AA5JGQ-SBMRC");
    EXPECT_EQ(placed->client_order_id, "abc");
    EXPECT_EQ(placed->status, OrderStatus::New);
    EXPECT_EQ(placed->price, dec("30000"));

    // A market order has no price, and this one is given no client order id either, so
    // "limit_price" must be missing from its request while "cl_ord_id" must still be there.
    OrderRequest ioc = market(Side::Sell, "1.25", kBtcUsd);
    ioc.time_in_force = TimeInForce::Ioc;
    const Result<Order> unnamed = client->place_order_ws(ioc);
    ASSERT_TRUE(unnamed);
    // Within the token's lifetime the session serves again; ids never repeat.
    EXPECT_EQ(http->requests.size(), 1u);
    EXPECT_EQ(ws->lines.size(), 1u);
    // An order sent without a client order id is given one, and returns it.
    const std::string id = unnamed->client_order_id.value_or("");
    // rfind with position 0 looks at the start of the text alone, which makes this a prefix check.
    // A missing id was turned into an empty text above, so it fails here instead of being read
    // through an empty optional.
    EXPECT_EQ(id.rfind("olex-", 0), 0u);
    EXPECT_LE(id.size(), 18u);
    // The id returned on the Order is put into the expected request: the caller must get the very
    // id that was sent, or it could not find the order by it later.
    EXPECT_EQ(ws->line().sent.at(1),
              R"({"method":"add_order","params":{"cl_ord_id":")" + id + R"(","order_qty":1.25,"order_type":"market",)"
              R"("side":"sell","symbol":"BTC/USD","time_in_force":"ioc","token":"TOKEN-1"},"req_id":1616492376595})");

    // The symbol is a made-up one and appears nowhere in the expected request: the cancel goes by
    // the order id alone. That id travels in an array even though there is just one.
    ASSERT_TRUE(client->cancel_order_ws(Symbol("ANY", "THING"), "OID-1"));
    EXPECT_EQ(ws->line().sent.at(2), R"({"method":"cancel_order","params":{"order_id":["OID-1"],"token":"TOKEN-1"},)"
                                     R"("req_id":1616492376596})");
}

TEST_F(KrakenWsOrdersTest, TheReplyIsTheOneCarryingTheRequestsOwnId) {
    auto client = make();
    http->ok(token_reply("T", std::nullopt));
    ws->on_connect = [](WsLine& line) {
        line.on_send = [](WsLine& l, const std::string& sent) {
            const json id = json::parse(sent).at("req_id");
            // Five texts answer one request. The first three have no "req_id", the fourth is an
            // add_order refusal under the id one below, and the last is the real reply. A client
            // that took the first text, or the first add_order reply, would report a failure
            // instead of "MINE".
            l.text(R"({"channel":"heartbeat"})")
                .text(R"({"channel":"status","type":"update","data":[{"system":"online"}]})")
                .text(R"({"method":"pong","time_in":"x","time_out":"y"})")
                .text(json{{"method", "add_order"}, {"req_id", id.get<std::int64_t>() - 1}, {"success", false},
                           {"error", "someone else's"}}
                          .dump())
                .text(json{{"method", "add_order"}, {"req_id", id}, {"success", true},
                           {"result", {{"order_id", "MINE"}}}}
                          .dump());
        };
    };
    const Result<Order> placed = client->place_order_ws(limit(Side::Buy, "1", "1", kBtcUsd));
    ASSERT_TRUE(placed) << placed.error().to_string();
    EXPECT_EQ(placed->id, "MINE");
}

TEST_F(KrakenWsOrdersTest, ALateReplyIsNeverTakenForTheNextRequest) {
    auto client = make();
    // The first request below is left unanswered and has to sit out the whole time-out, so it is
    // kept short. The second is answered from within its own send.
    client->order_session.timeout = std::chrono::milliseconds(20);
    http->ok(token_reply("T", 900));
    // The counter lives outside on_connect and is captured by reference through both lambdas, so
    // it would go on counting even if the client opened a second connection between the two
    // requests.
    int calls = 0;
    ws->on_connect = [&calls](WsLine& line) {
        line.on_send = [&calls](WsLine& l, const std::string& sent) {
            const std::int64_t id = json::parse(sent).at("req_id").get<std::int64_t>();
            if (++calls == 1) return;  // the first request gets no answer in time
            // The first one's reply arrives late, just before the second's.
            l.text(json{{"req_id", id - 1}, {"success", true}, {"result", {{"order_id", "FIRST"}}}}.dump())
                .text(json{{"req_id", id}, {"success", true}, {"result", {{"order_id", "SECOND"}}}}.dump());
        };
    };
    const Result<Order> first = client->place_order_ws(limit(Side::Buy, "1", "1", kBtcUsd));
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().kind(), ExchangeError::Kind::Timeout);
    // A time-out does not say whether the venue took the order. The error has to report that, or a
    // caller could place the same order twice.
    EXPECT_TRUE(first.error().outcome_unknown());
    // Both replies that arrive now report success, so nothing but the req_id tells them apart.
    // Taking the first in line would give this order the id "FIRST".
    const Result<Order> second = client->place_order_ws(limit(Side::Buy, "1", "1", kBtcUsd));
    ASSERT_TRUE(second) << second.error().to_string();
    EXPECT_EQ(second->id, "SECOND");
}

TEST_F(KrakenWsOrdersTest, RejectionsAndTheirTexts) {
    auto client = make();
    http->ok(token_reply("T", 900));
    json reply = {{"success", false}, {"error", "EOrder:Order minimum not met"}};
    // `reply` is captured by reference, so assigning to it further down changes what the venue
    // answers on the connection already open.
    ws->on_connect = [&reply](WsLine& line) {
        line.on_send = [&reply](WsLine& l, const std::string& sent) {
            // The req_id goes into a copy, which leaves the shared `reply` free of the ids of
            // earlier requests.
            json r = reply;
            r["req_id"] = json::parse(sent).at("req_id");
            l.text(r.dump());
        };
    };
    EXPECT_EQ(client->place_order_ws(limit(Side::Buy, "1", "1", kBtcUsd)).error(),
              ExchangeError::order_rejected("ws", "EOrder:Order minimum not met"));
    // The reply is now nothing but the req_id. A missing "success" must count as a refusal, and a
    // missing "error" is replaced by a fixed text.
    reply = json::object();
    EXPECT_EQ(client->cancel_order_ws(kBtcUsd, "O").error(), ExchangeError::order_rejected("ws", "order rejected"));
    // A cancel of an order the venue does not know reads as over REST:
    // NotFound with the code the error table gives.
    reply = {{"success", false}, {"error", "EOrder:Unknown order"}};
    const Status over_ws = client->cancel_order_ws(kBtcUsd, "O");
    ASSERT_FALSE(over_ws);
    EXPECT_EQ(over_ws.error(), from_code(ExchangeError::not_found("EOrder:Unknown order"), "kraken"));
    http->ok(R"({"error":["EOrder:Unknown order"]})");
    // The same refusal is fetched over REST and the two errors are compared as a whole, so a
    // caller can handle a cancel of an unknown order alike on both paths.
    EXPECT_EQ(over_ws.error(), client->cancel_order(kBtcUsd, "O").error());
}

TEST_F(KrakenWsOrdersTest, AReplyThatRepeatsAKeyIsRefused) {
    auto client = make();
    http->ok(token_reply("T", 900));
    // Read by its last "success", this refusal would be an accepted order.
    ws->on_connect = [](WsLine& line) {
        // The reply is written as text because a json object holds one value for a key and could
        // not carry "success" twice. The req_id is the right one, so the reply does reach the
        // request and is refused for its content.
        line.on_send = [](WsLine& l, const std::string& sent) {
            l.text(R"({"method":"add_order","req_id":)" + json::parse(sent).at("req_id").dump() +
                   R"(,"success":false,"error":"EOrder:Insufficient funds","success":true,"result":{"order_id":"O1"}})");
        };
    };
    // The result is a decoding error and not an order rejection: with both true and false present,
    // the reply does not say what became of the order.
    EXPECT_EQ(client->place_order_ws(limit(Side::Buy, "1", "1", kBtcUsd)).error(),
              ExchangeError::deserialization("duplicate field `success`"));
}

TEST_F(KrakenWsOrdersTest, TheTokensLifetimeDecidesWhenToStartOver) {
    auto client = make();
    std::int64_t now = kKrakenNow;
    // The clock reads `now` by reference, so adding to `now` moves the client's time on without
    // waiting.
    client->set_clock([&now] { return now; });
    ws->on_connect = [](WsLine& line) { line.on_send = answer(kPlaced); };
    const OrderRequest order = limit(Side::Buy, "1", "1", kBtcUsd);

    http->ok(token_reply("T1", 60));
    ASSERT_TRUE(client->place_order_ws(order));
    // The token was given 60 s, or 60000 ms. At 59999 ms it has one left, so this order must go
    // out without a second token request.
    now += 59999;
    ASSERT_TRUE(client->place_order_ws(order));
    EXPECT_EQ(http->requests.size(), 1u);
    // An ended connection is reopened with the token still good.
    ws->line(0).drop();
    ASSERT_TRUE(client->place_order_ws(order));
    EXPECT_EQ(http->requests.size(), 1u);
    ASSERT_EQ(ws->lines.size(), 2u);
    // The new connection's first request still carries T1: losing the connection does not use up
    // the token.
    EXPECT_NE(ws->line(1).sent.at(0).find(R"("token":"T1")"), std::string::npos);

    now += 1;  // the 60 s are over: a new token and a new connection
    // The step above brings the token's age to exactly 60000 ms. An age equal to the lifetime
    // already counts as over, so this reply is asked for.
    http->ok(token_reply("T2", std::nullopt));
    ASSERT_TRUE(client->place_order_ws(order));
    EXPECT_EQ(http->requests.size(), 2u);
    ASSERT_EQ(ws->lines.size(), 3u);
    // The connection opened under T1 was still up. Starting over has to close it, not just leave
    // it behind.
    EXPECT_TRUE(ws->line(1).closed_by_client);
    EXPECT_NE(ws->line(2).sent.at(0).find(R"("token":"T2")"), std::string::npos);
    EXPECT_EQ(client->ws_token_expires_at, now + 900000);  // no "expires": 15 minutes

    // A reply without an error but also without a token. Moving the clock by T2's whole lifetime
    // of 900000 ms makes the client ask again and meet it; the order must then fail and not go out
    // with an old or empty token.
    http->ok(R"({"error":[],"result":{"expires":900}})");
    now += 900000;
    EXPECT_EQ(client->place_order_ws(order).error(), ExchangeError::deserialization("missing WebSockets token"));
}

// The v2 add_order takes stop orders: their kind in "order_type", the
// trigger in "triggers" (on the last trade price, as REST's AddOrder).
TEST_F(KrakenWsOrdersTest, StopOrdersGoOutWithTheirTriggers) {
    auto client = make();
    http->ok(token_reply("T", 900));
    ws->on_connect = [](WsLine& line) { line.on_send = answer(kPlaced); };
    // limit() and market() build plain orders; the stop kind and the trigger are set on them
    // afterwards. The client order ids are fixed so that the full request texts can be compared.
    OrderRequest stop_limit = limit(Side::Sell, "1", "249.50", kBtcUsd);
    stop_limit.type = OrderType::StopLimit;
    stop_limit.stop_price = dec("250.0");
    stop_limit.client_order_id = "s1";
    OrderRequest stop_market = market(Side::Buy, "2", kBtcUsd);
    stop_market.type = OrderType::StopMarket;
    stop_market.stop_price = dec("31000");
    stop_market.client_order_id = "s2";
    const Result<Order> placed = client->place_order_ws(stop_limit);
    ASSERT_TRUE(placed) << placed.error().to_string();
    // The reply says nothing of the order's kind, so StopLimit must be kept from the request.
    EXPECT_EQ(placed->order_type, OrderType::StopLimit);
    EXPECT_EQ(placed->id, "AA5JGQ-SBMRC");
    ASSERT_TRUE(client->place_order_ws(stop_market));
    // Two prices travel here: "limit_price", where the order rests once triggered, and the trigger
    // inside "triggers". Both lose their trailing zeros, "249.50" becoming 249.5 and "250.0"
    // becoming 250.
    EXPECT_EQ(ws->line().sent.at(0),
              R"({"method":"add_order","params":{"cl_ord_id":"s1","limit_price":249.5,"order_qty":1,)"
              R"("order_type":"stop-loss-limit","side":"sell","symbol":"BTC/USD","token":"T",)"
              R"("triggers":{"price":250}},"req_id":1616492376594})");
    // The stop-market order has the trigger but no "limit_price"; its kind is written "stop-loss",
    // without the "-limit" of the one above.
    EXPECT_EQ(ws->line().sent.at(1),
              R"({"method":"add_order","params":{"cl_ord_id":"s2","order_qty":2,"order_type":"stop-loss",)"
              R"("side":"buy","symbol":"BTC/USD","token":"T","triggers":{"price":31000}},"req_id":1616492376595})");
}

TEST_F(KrakenWsOrdersTest, RefusalsComeBeforeAnyToken) {
    // These four requests differ from a plain limit order in one field each, so a refusal can be
    // put down to that field.
    OrderRequest post = limit(Side::Buy, "1", "1", kBtcUsd);
    post.post_only = true;
    OrderRequest fok = limit(Side::Buy, "1", "1", kBtcUsd);
    fok.time_in_force = TimeInForce::Fok;
    OrderRequest reduce = limit(Side::Buy, "1", "1", kBtcUsd);
    reduce.reduce_only = true;
    OrderRequest stp = limit(Side::Buy, "1", "1", kBtcUsd);
    stp.stp = SelfTradePrevention::ExpireMaker;
    auto spot = make();
    for (const OrderRequest& r : {post, fok, reduce, stp}) EXPECT_TRUE(spot->place_order_ws(r).error().is_unsupported());
    EXPECT_EQ(spot->place_order_ws(post).error(), ExchangeError::unsupported(std::string(kraken::kPostOnlyWsRefusal)));
    // The order's own values are checked too before a token is asked for: a quantity of 0 comes
    // back as an invalid order and not as an unsupported one.
    EXPECT_EQ(spot->place_order_ws(market(Side::Buy, "0", kBtcUsd)).error(),
              ExchangeError::invalid_order("quantity must be positive"));

    auto fut = futures();
    EXPECT_EQ(fut->place_order_ws(limit(Side::Buy, "1", "1", kBtcUsd)).error(),
              ExchangeError::unsupported(std::string(kraken::kFuturesSessionRefusal)));
    EXPECT_EQ(fut->cancel_order_ws(kBtcUsd, "O").error(),
              ExchangeError::unsupported(std::string(kraken::kFuturesSessionRefusal)));
    // The path futures does not have answers first, whatever the position mode.
    EXPECT_EQ(futures(PositionMode::Hedge)->place_order_ws(limit(Side::Buy, "1", "1", kBtcUsd)).error(),
              ExchangeError::unsupported(std::string(kraken::kFuturesSessionRefusal)));
    // No token reply was scripted in this test. Both lists being empty shows that the refusals,
    // spot and futures, came before the token request and before the connection.
    EXPECT_TRUE(http->requests.empty());
    EXPECT_TRUE(ws->urls.empty());
}

}  // namespace
}  // namespace olvane::testing
