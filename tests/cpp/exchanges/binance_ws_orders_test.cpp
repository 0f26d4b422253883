// Binance WebSocket order API: signed requests, replies matched by id under a
// time-out, reply mapping, and the order connection's replacement; and the
// shared reply waiter underneath.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/digest.hpp"
#include "core/exchanges/kit/ws_rpc.hpp"
#include "exchanges/binance_ws_fixture.hpp"

namespace olvane::testing {
namespace {

using nlohmann::json;

// Answers each request with {"id": <its id>, "status": ..., ...rest}.
std::function<void(WsLine&, const std::string&)> answer(json rest) {
    // The handler is stored on the line and runs after this function has returned, so it owns a
    // copy of the body. Each request gets a fresh reply, and the id is copied as a JSON value, so
    // a numeric id stays numeric.
    return [rest](WsLine& line, const std::string& sent) {
        json reply = rest;
        reply["id"] = json::parse(sent).at("id");
        line.text(reply.dump());
    };
}

json ok_result(json result) { return json{{"status", 200}, {"result", std::move(result)}}; }

class BinanceWsApiTest : public BinanceWsTest {
protected:
    // Parses frame i sent on connection number `line`, counting both from zero. at() throws if
    // that frame was never sent, which fails the test.
    json sent(std::size_t i = 0, std::size_t line = 0) { return json::parse(ws->line(line).sent.at(i)); }
};

// Pins the complete frame for fixed inputs: key order, value types and signature. The parameters
// are passed unsorted and come out sorted by name, with apiKey, signature and timestamp added.
TEST_F(BinanceWsApiTest, SignsThePublishedExample) {
    auto client = connected();
    // The clock reading turns up twice in the frame, as the numeric id and as the text timestamp,
    // and the timestamp is part of what is signed. Any other reading would change the signature.
    client->set_clock(fixed_clock(1645423376532));
    // The handler is installed through on_connect because no line exists yet: the connection is
    // opened by the first request, not by connected().
    ws->on_connect = [](WsLine& line) { line.on_send = answer(ok_result({{"orderId", 1}})); };
    const auto result = client->ws_order_session(
        "order.place", {{"symbol", "BTCUSDT"}, {"side", "SELL"}, {"type", "LIMIT"}, {"timeInForce", "GTC"},
                        {"quantity", "0.01000000"}, {"price", "52000.00"}, {"newOrderRespType", "ACK"},
                        {"recvWindow", "100"}});
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_EQ(result.value(), (json{{"orderId", 1}}));
    ASSERT_EQ(ws->lines.size(), 1u);
    EXPECT_EQ(ws->line().url, "wss://ws-api.binance.com:443/ws-api/v3");
    EXPECT_EQ(ws->line().sent.at(0),
              std::string(R"({"id":1645423376532,"method":"order.place","params":{"apiKey":")") + std::string(kApiKey) +
                  R"(","newOrderRespType":"ACK","price":"52000.00","quantity":"0.01000000","recvWindow":"100",)"
                  R"("side":"SELL","signature":"cc15477742bd704c29492d96c7ead9414dfd8e0ec4a00f947bb5bb454ddbd08a",)"
                  R"("symbol":"BTCUSDT","timeInForce":"GTC","timestamp":"1645423376532","type":"LIMIT"}})");
}

TEST_F(BinanceWsApiTest, CancelSendsSortedSignedParameters) {
    auto client = connected();
    ws->on_connect = [](WsLine& line) { line.on_send = answer(ok_result(json::object())); };
    ASSERT_TRUE(client->cancel_order_ws(btc_usdt(), "42"));
    const std::string ts = std::to_string(kNow);
    // The signed text is the sorted name=value pairs joined by "&", without the signature itself.
    // In the frame the signature then takes its alphabetical place between orderId and symbol.
    const std::string signature = hmac_sha256_hex(
        kDocSecret, "apiKey=" + std::string(kApiKey) + "&orderId=42&symbol=BTCUSDT&timestamp=" + ts);
    EXPECT_EQ(ws->line().sent.at(0), R"({"id":)" + ts + R"(,"method":"order.cancel","params":{"apiKey":")" +
                                         std::string(kApiKey) + R"(","orderId":"42","signature":")" + signature +
                                         R"(","symbol":"BTCUSDT","timestamp":")" + ts + R"("}})");
}

// A cancel the venue refuses as not found reads as the same refusal over
// REST does: NotFound keeping the venue's code, which a batch answer names.
// Any other refusal stays the venue's, code and words.
TEST_F(BinanceWsApiTest, CancelRefusalsKeepTheVenuesCode) {
    // Both codes must give NotFound, and the same error body is fed to the WebSocket and the REST
    // path so that the two results can be compared directly.
    for (const auto& [code, msg] : {std::pair{-2011, "Unknown order sent."}, std::pair{-2013, "Order does not exist."}}) {
        SCOPED_TRACE(code);
        const json error{{"code", code}, {"msg", msg}};
        ws->on_connect = [error](WsLine& line) { line.on_send = answer(json{{"status", 400}, {"error", error}}); };
        // A new client for each code opens a new connection, which picks up the on_connect handler
        // just set. A client kept from the previous round would still be answered by the old
        // line's handler.
        auto client = connected();
        const Status over_ws = client->cancel_order_ws(btc_usdt(), "1");
        http->reply(400, error.dump());
        const Status over_rest = client->cancel_order(btc_usdt(), "1");
        ASSERT_FALSE(over_ws);
        EXPECT_EQ(over_ws.error(), from_code(ExchangeError::not_found(msg), std::to_string(code)));
        EXPECT_EQ(over_ws.error(), over_rest.error());
    }
    ws->on_connect = [](WsLine& line) {
        line.on_send = answer(json{{"status", 400}, {"error", {{"code", -1021}, {"msg", "outside of the recvWindow"}}}});
    };
    EXPECT_EQ(connected()->cancel_order_ws(btc_usdt(), "1").error(),
              ExchangeError::order_rejected("-1021", "outside of the recvWindow"));
}

TEST_F(BinanceWsApiTest, PlaceSendsTheRestTranslationAndReadsTheOrder) {
    auto client = connected();
    OrderJson reply;
    reply.client_id = "a&b=c";
    // The reply is captured by reference and rendered when the connection opens, that is inside
    // place_order_ws, so it has to stay alive until then.
    ws->on_connect = [&reply](WsLine& line) { line.on_send = answer(ok_result(json::parse(reply.dump()))); };
    // The trailing zeros are deliberate: "1.500" must go out as "1.5". The client id holds "&" and
    // "=", which would show up as altered text if the value were URL-encoded on the way.
    OrderRequest request = limit(Side::Buy, "1.500", "30000.00");
    request.client_order_id = "a&b=c";
    const Result<Order> placed = client->place_order_ws(request);
    ASSERT_TRUE(placed) << placed.error().to_string();
    EXPECT_EQ(placed->id, "42");
    EXPECT_EQ(placed->client_order_id, "a&b=c");
    EXPECT_EQ(placed->symbol, btc_usdt());
    EXPECT_EQ(placed->price, dec("30000"));

    const json params = sent().at("params");
    EXPECT_EQ(params.at("newClientOrderId"), "a&b=c");  // unencoded
    EXPECT_EQ(params.at("quantity"), "1.5");
    // Exactly the REST parameters, plus the session's own three.
    const auto rest = client->order_params(request);
    ASSERT_TRUE(rest);
    // The three extra parameters are apiKey, timestamp and signature.
    EXPECT_EQ(params.size(), rest->size() + 3);
    std::string payload;
    // nlohmann::json keeps object keys sorted, so plain iteration yields the order in which the
    // parameters are signed. The values enter the payload raw, "a&b=c" included, and
    // get<std::string>() also demands that each of them is a JSON string.
    for (auto it = params.begin(); it != params.end(); ++it) {
        if (it.key() == "signature") continue;
        if (!payload.empty()) payload += '&';
        payload += it.key() + "=" + it.value().get<std::string>();
    }
    for (const auto& [name, value] : rest.value()) EXPECT_EQ(params.at(name), value) << name;
    EXPECT_EQ(params.at("signature"), hmac_sha256_hex(kDocSecret, payload));
    EXPECT_EQ(params.at("timeInForce"), "GTC");
}

TEST_F(BinanceWsApiTest, FuturesAndTestHosts) {
    // Market kind and testnet together choose the host and path. Spot is what a client gets when
    // no kind is set, as the last case relies on.
    const std::pair<ClientOptions, const char*> cases[] = {
        {{.kind = MarketKind::UsdMFutures}, "wss://ws-fapi.binance.com/ws-fapi/v1"},
        {{.kind = MarketKind::UsdMFutures, .testnet = true}, "wss://testnet.binancefuture.com/ws-fapi/v1"},
        {{.testnet = true}, "wss://ws-api.testnet.binance.vision/ws-api/v3"},
    };
    ws->on_connect = [](WsLine& line) { line.on_send = answer(ok_result(json::object())); };
    for (const auto& [options, url] : cases) {
        auto client = connected(options);
        ASSERT_TRUE(client->cancel_order_ws(btc_usdt(), "1"));
        // The clients share one hub and each opens its own connection, so the newest line belongs
        // to the client of this round.
        EXPECT_EQ(ws->last().url, url);
    }
}

// Each refusal here must come from local checks. All the clients made by connected() share the
// hub, so one look at its URLs covers them together.
TEST_F(BinanceWsApiTest, RefusalsBeforeAnythingIsSent) {
    auto client = connected();
    OrderRequest no_price = limit(Side::Buy, "1", "1");
    // limit() always fills in a price, so it is removed afterwards to reach the missing-price
    // check.
    no_price.price.reset();
    EXPECT_EQ(client->place_order_ws(no_price).error(), ExchangeError::invalid_order("limit order requires a price"));
    OrderRequest fok = market(Side::Buy, "1");
    fok.time_in_force = TimeInForce::Fok;
    EXPECT_TRUE(client->place_order_ws(fok).error().is_unsupported());
    OrderRequest reduce = market(Side::Sell, "1");
    reduce.reduce_only = true;
    EXPECT_TRUE(client->place_order_ws(reduce).error().is_unsupported());
    EXPECT_TRUE(connected({.kind = MarketKind::Margin})->cancel_order_ws(btc_usdt(), "1").error().is_unsupported());
    EXPECT_EQ(connected({.credentials = false})->cancel_order_ws(btc_usdt(), "1").error(),
              ExchangeError::invalid_credentials("signed endpoint requires credentials"));
    // No connection was even attempted, which is stronger than finding that no frame was sent.
    EXPECT_TRUE(ws->urls.empty());

    // Built without connected(), this client has no connector. A valid market order gets past the
    // parameter checks and then fails with NotConnected.
    auto bare = make();
    EXPECT_EQ(bare->place_order_ws(market(Side::Buy, "1")).error().kind(), ExchangeError::Kind::NotConnected);
}

TEST_F(BinanceWsApiTest, RepliesOtherThan200AreRejections) {
    // The error's code and message are used when they have the right types. Otherwise the status
    // stands in for the code and the message is empty: code "x" with msg 5 under status 400 gives
    // "400" and "". A status that is missing or not a number counts as 0, so the text "200" is a
    // rejection even with a result beside it.
    const std::pair<json, ExchangeError> cases[] = {
        {{{"status", 400}, {"error", {{"code", -2010}, {"msg", "Account has insufficient balance."}}}},
         ExchangeError::order_rejected("-2010", "Account has insufficient balance.")},
        {{{"status", 429}}, ExchangeError::order_rejected("429", "")},
        {{{"status", 400}, {"error", {{"code", "x"}, {"msg", 5}}}}, ExchangeError::order_rejected("400", "")},
        {json::object(), ExchangeError::order_rejected("0", "")},
        {{{"status", "200"}, {"result", json::object()}}, ExchangeError::order_rejected("0", "")},
    };
    for (const auto& [reply, expected] : cases) {
        ws->on_connect = [reply](WsLine& line) { line.on_send = answer(reply); };
        auto client = connected();
        const Status s = client->cancel_order_ws(btc_usdt(), "1");
        ASSERT_FALSE(s) << reply.dump();
        EXPECT_EQ(s.error(), expected) << reply.dump();
    }
}

TEST_F(BinanceWsApiTest, AReplyThatRepeatsAKeyIsRefused) {
    // Read by its last "status", this refusal would be an accepted order.
    ws->on_connect = [](WsLine& line) {
        line.on_send = [](WsLine& l, const std::string& sent) {
            // The frame is written out as text because a json object holds one value per key and
            // could not carry "status" twice. Its id is the right one, so the frame is recognised
            // as the reply and then refused, rather than skipped until the time-out.
            l.text(R"({"id":)" + json::parse(sent).at("id").dump() +
                   R"(,"status":400,"error":{"code":-2010,"msg":"insufficient balance"},"status":200,)"
                   R"("result":{"symbol":"BTCUSDT","orderId":1,"status":"NEW"}})");
        };
    };
    auto client = connected();
    const Result<Order> placed = client->place_order_ws(market(Side::Buy, "1"));
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error(), ExchangeError::deserialization("duplicate field `status`"));
}

// A cancel needs nothing beyond status 200, whereas placing has to build an Order from the result.
// The same reply therefore satisfies the first call and is a deserialization error for the second.
TEST_F(BinanceWsApiTest, ReplyWithoutResult) {
    ws->on_connect = [](WsLine& line) { line.on_send = answer({{"status", 200}}); };
    auto client = connected();
    EXPECT_TRUE(client->cancel_order_ws(btc_usdt(), "1"));
    const Result<Order> placed = client->place_order_ws(market(Side::Buy, "1"));
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error().kind(), ExchangeError::Kind::Deserialization);
}

// The reply is the frame that carries the request's id; anything else on the
// connection (other ids, events, text that is not JSON) is passed over.
TEST_F(BinanceWsApiTest, WaitsForTheFrameWithItsOwnId) {
    auto client = connected();
    ws->on_connect = [](WsLine& line) {
        line.on_send = [](WsLine& l, const std::string& text) {
            const auto id = json::parse(text).at("id").get<std::int64_t>();
            // Every decoy comes before the real reply and would spoil the outcome if it were
            // taken: the first would reject the order, and the one with id + 1 has no result to
            // read an order from. That id is sent as text, so a textual id is also compared by its
            // value.
            l.text(json{{"id", id - 1}, {"status", 400}, {"error", {{"code", -1}, {"msg", "old"}}}}.dump())
                .text("not json")
                .text(R"({"e":"executionReport"})")
                .text(json{{"id", std::to_string(id + 1)}, {"status", 200}}.dump())
                .text(json{{"id", id}, {"status", 200}, {"result", json::parse(OrderJson{}.dump())}}.dump());
        };
    };
    const Result<Order> placed = client->place_order_ws(limit(Side::Buy, "1", "30000"));
    ASSERT_TRUE(placed) << placed.error().to_string();
    EXPECT_EQ(placed->id, "42");
}

// A request whose reply does not come in time fails with "request timed out"
// and the word that it may have taken effect; its late reply must not be
// taken for the next request's.
TEST_F(BinanceWsApiTest, TimedOutRequestsReplyNeverAnswersALaterOne) {
    auto client = connected();
    // No handler is installed, so the request is sent and nothing answers it. The time-out is kept
    // short because this test waits in real time, and it is raised again below for the request
    // that should succeed.
    client->ws_api.timeout = std::chrono::milliseconds(30);
    const auto started = std::chrono::steady_clock::now();
    const Status first = client->cancel_order_ws(btc_usdt(), "1");
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().kind(), ExchangeError::Kind::Timeout);
    EXPECT_TRUE(first.error().outcome_unknown());
    EXPECT_EQ(first.error().to_string(),
              "request timed out; the order may have been cancelled: look it up by query_order before cancelling it "
              "again");
    // Whole-millisecond deadline: at most one millisecond short of the time-out.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(29));

    // The first request's refusal arrives late; the second is then answered.
    const auto first_id = sent().at("id").get<std::int64_t>();
    // The late refusal is queued before the second request goes out, so it is the first frame the
    // second wait meets. Taken by mistake, it would turn that cancel into an error.
    ws->line().text(json{{"id", first_id}, {"status", 400}, {"error", {{"code", -2011}, {"msg", "Unknown order"}}}}.dump());
    // The handler is set on the line itself, since on_connect acts on new connections and this one
    // stays in use.
    ws->line().on_send = answer(ok_result(json::object()));
    client->ws_api.timeout = std::chrono::milliseconds(2000);
    EXPECT_TRUE(client->cancel_order_ws(btc_usdt(), "2"));
    // Same millisecond on the fixed clock, yet a distinct id.
    EXPECT_EQ(sent(1).at("id").get<std::int64_t>(), first_id + 1);
    // The timestamp moves on together with the id: one number serves as both, even though that
    // puts it a millisecond ahead of the fixed clock.
    EXPECT_EQ(sent(1).at("params").at("timestamp"), std::to_string(first_id + 1));
    // A time-out does not end the connection; both requests went out on the same line.
    EXPECT_EQ(ws->lines.size(), 1u);
}

TEST_F(BinanceWsApiTest, EndedConnectionIsReplacedBeforeSending) {
    auto client = connected();
    ws->on_connect = [](WsLine& line) { line.on_send = answer(ok_result(json::object())); };
    ASSERT_TRUE(client->cancel_order_ws(btc_usdt(), "1"));
    // The close is already waiting when the next request starts. The client has to notice it
    // before sending, since a request written to the ended line would be lost.
    ws->line().close_frame();
    ASSERT_TRUE(client->cancel_order_ws(btc_usdt(), "2"));
    ASSERT_EQ(ws->lines.size(), 2u);
    // One frame on each line shows that the second cancel was neither tried on the old connection
    // nor sent twice.
    EXPECT_TRUE(ws->line(0).sent.size() == 1 && ws->line(1).sent.size() == 1);
    EXPECT_EQ(ws->line(1).url, ws->line(0).url);

    // Ending while the request waits: the caller learns it (and that the
    // cancel may have gone through), and the next request goes out on a new
    // connection.
    const std::string cancelled = "the order may have been cancelled: look it up by query_order before cancelling it again";
    // This replaces the handler on the live connection, so the failure strikes after the request
    // has been sent. That is why the error must carry the unknown outcome, unlike an end noticed
    // before sending. The request is not repeated by itself, as the count of three lines below
    // confirms.
    ws->line(1).on_send = [](WsLine& line, const std::string&) { line.error(ExchangeError::network("reset")); };
    EXPECT_EQ(client->cancel_order_ws(btc_usdt(), "3").error(),
              ExchangeError::network("reset").with_unknown_outcome(cancelled));
    ws->line(0).on_send = nullptr;
    ASSERT_TRUE(client->cancel_order_ws(btc_usdt(), "4"));
    EXPECT_EQ(ws->lines.size(), 3u);
    // drop() ends the line without an error of its own, so the caller gets the general
    // NotConnected in place of a specific cause, again with the unknown outcome.
    ws->last().on_send = [](WsLine& line, const std::string&) { line.drop(); };
    EXPECT_EQ(client->cancel_order_ws(btc_usdt(), "5").error(),
              ExchangeError::not_connected().with_unknown_outcome(cancelled));
}

// ---- the waiter itself ----

struct FakeTime {
    std::int64_t now = 1000;
    std::vector<std::int64_t> pauses;
    kit::PauseFn sleep() {
        return [this](std::chrono::milliseconds d) {
            // The length of each pause is recorded before time advances, so a test can check the
            // whole back-off sequence.
            pauses.push_back(d.count());
            now += d.count();
        };
    }
    Clock clock() {
        return [this] { return now; };
    }
};

TEST(WsReplyWaiter, SleepsBetweenEmptyPollsAndGivesUpAtTheDeadline) {
    auto line = std::make_shared<WsLine>();
    FakeWsConnection connection(line);
    FakeTime time;
    const auto r = kit::await_ws_reply(connection, "7", std::chrono::milliseconds(50), time.sleep(), time.clock());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ExchangeError::timeout());
    // The pause doubles from 1 ms and is capped at 10 ms, and the last one is cut to the time
    // left. Here 1+2+4+8 is 15, three pauses of 10 make 45, and the remaining 5 reach the 50 ms
    // limit exactly.
    EXPECT_EQ(time.pauses, (std::vector<std::int64_t>{1, 2, 4, 8, 10, 10, 10, 5}));
    // The start at 1000 plus the 50 ms time-out: the waiter never sleeps past its deadline.
    EXPECT_EQ(time.now, 1050);
}

TEST(WsReplyWaiter, MatchesNumericAndTextIdsAndReportsTheEnd) {
    auto line = std::make_shared<WsLine>();
    FakeWsConnection connection(line);
    FakeTime time;
    // Id 70 begins with the wanted 7 and must still be passed over, as the whole id has to match.
    // The text "7" does match.
    line->text(R"({"id":70,"v":1})").text(R"({"id":"7","v":2})");
    auto text_id = kit::await_ws_reply(connection, "7", std::chrono::milliseconds(50), time.sleep(), time.clock());
    ASSERT_TRUE(text_id);
    EXPECT_EQ(text_id->at("v"), 2);
    // A floating-point 7.0 is not accepted as id 7, although the numbers are equal; the integer in
    // the next frame is.
    line->text(R"({"id":7.0})").text(R"({"id":7,"v":3})");
    auto number_id = kit::await_ws_reply(connection, "7", std::chrono::milliseconds(50), time.sleep(), time.clock());
    ASSERT_TRUE(number_id);
    EXPECT_EQ(number_id->at("v"), 3);
    EXPECT_TRUE(time.pauses.empty());  // frames were waiting: no sleep

    // The line's own error is reported once. A further wait on the same ended connection finds no
    // cause left and returns NotConnected.
    line->error(ExchangeError::network("gone"));
    EXPECT_EQ(kit::await_ws_reply(connection, "7", std::chrono::milliseconds(50), time.sleep(), time.clock()).error(),
              ExchangeError::network("gone"));
    EXPECT_EQ(kit::await_ws_reply(connection, "7", std::chrono::milliseconds(50), time.sleep(), time.clock()).error(),
              ExchangeError::not_connected());
}

// A flood of unrelated frames cannot hold the caller past the time-out.
TEST(WsReplyWaiter, UnrelatedFramesDoNotExtendTheWait) {
    auto line = std::make_shared<WsLine>();
    FakeWsConnection connection(line);
    std::int64_t now = 0;
    line->on_send = nullptr;
    for (int i = 0; i < 100; ++i) line->text(R"({"id":1})");
    const Clock clock = [&now] { return now += 1; };  // every reading costs a millisecond
    // No pause function is supplied, because frames are waiting throughout and the waiter has no
    // reason to sleep. The deadline must therefore be checked between frames, not just when the
    // queue runs empty.
    const auto r = kit::await_ws_reply(connection, "2", std::chrono::milliseconds(20), {}, clock);
    EXPECT_EQ(r.error(), ExchangeError::timeout());
    // At a millisecond per clock reading, the 20 ms run out after about twenty readings. With more
    // than 50 of the 100 frames still queued, the wait clearly ended on time instead of draining
    // the line first.
    EXPECT_GT(line->inbound.size(), 50u);
}

}  // namespace
}  // namespace olvane::testing
