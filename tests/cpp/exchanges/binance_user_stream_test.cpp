// Binance user-data stream: the futures listen key requests, the spot
// subscription over the WebSocket API, each stream's re-creation, and the
// order and balance frames.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/digest.hpp"
#include "core/exchanges/binance/stream_decode.hpp"
#include "core/exchanges/kit/withheld.hpp"
#include "core/log.hpp"
#include "exchanges/binance_ws_fixture.hpp"

namespace olvane::testing {
namespace {

// Letters and digits only, so percent-encoding leaves it as it is and tests can append it to a URL
// directly. The leak checks search for this exact text.
constexpr const char* kKey = "pqia91ma19a5s61cv6a81va65sdf19v8a65a1a5s61cv6a81va65sdf19v8a65a1";

class BinanceUserStreamTest : public BinanceWsTest {
protected:
    // Queues one successful listen key reply. The key goes into the JSON as it is, so it must not
    // contain a quote or a backslash.
    void key_reply(const std::string& key = kKey) { http->ok(R"({"listenKey":")" + key + R"("})"); }
};

// Passes an empty symbol map, so the tests using it show what order and balance frames give
// without a recorded subscription. An error and a frame without an event both come back as
// nullopt.
std::optional<Event> decode_user_frame(const std::string& frame) {
    auto r = binance::decode_stream_message(frame, {});
    return r ? r.value() : std::nullopt;
}

// With nothing subscribed there is nothing to extend, so the keepalive succeeds without a request.
// That holds without credentials too, where a subscribe would be refused.
TEST_F(BinanceUserStreamTest, KeepaliveBeforeSubscribeSendsNothing) {
    for (bool with_credentials : {true, false}) {
        auto client = make({.credentials = with_credentials});
        EXPECT_TRUE(client->keepalive_user_data());
    }
    EXPECT_TRUE(http->requests.empty());
}

// ---- USD-M futures: a listen key over REST ----

ClientOptions futures_options(bool credentials = true) {
    return {.kind = MarketKind::UsdMFutures, .credentials = credentials};
}

// Follows the futures path in order: a POST obtains the key, the key becomes the last part of the
// stream URL, and a later PUT extends it.
TEST_F(BinanceUserStreamTest, FuturesCreatesAKeyOpensTheStreamAndKeepsItAlive) {
    auto client = connected(futures_options());
    key_reply();
    ASSERT_TRUE(client->subscribe_user_data());

    ASSERT_EQ(http->requests.size(), 1u);
    // Taken as a copy because last() will return the PUT after the keepalive, and the headers of
    // both are compared at the end.
    const HttpRequest create = http->last();
    EXPECT_EQ(create.method, HttpMethod::Post);
    EXPECT_EQ(create.url, "https://fapi.binance.com/fapi/v1/listenKey");
    // The whole header list is compared: the API key header is the only one, and the URL checked
    // above it has no timestamp or signature.
    EXPECT_EQ(create.headers, (HeaderList{{"X-MBX-APIKEY", std::string(kApiKey)}}));
    EXPECT_FALSE(create.body);
    ASSERT_EQ(ws->lines.size(), 1u);
    EXPECT_EQ(ws->line().url, std::string("wss://fstream.binance.com/ws/") + kKey);
    EXPECT_EQ(client->listen_key, kKey);
    EXPECT_TRUE(client->user_stream.active());

    http->ok("{}");
    ASSERT_TRUE(client->keepalive_user_data());
    EXPECT_EQ(http->last().method, HttpMethod::Put);
    // The PUT goes to the same address as the POST and does not name the key in its URL.
    EXPECT_EQ(http->last().url, "https://fapi.binance.com/fapi/v1/listenKey");
    EXPECT_EQ(http->last().headers, create.headers);
}

// Takes the futures subscribe through its failures in the order it can meet them: credentials,
// connector, reply body, venue refusal, connect. After a failed connect or a missing connector, no
// key may be kept and the stream must not count as active.
TEST_F(BinanceUserStreamTest, FuturesSubscribeFailures) {
    auto anonymous = connected(futures_options(false));
    EXPECT_EQ(anonymous->subscribe_user_data().error(),
              ExchangeError::invalid_credentials("user-data stream requires credentials"));
    // Missing credentials are noticed before any request is sent.
    EXPECT_TRUE(http->requests.empty());

    auto no_connector = make(futures_options());
    key_reply();
    EXPECT_EQ(no_connector->subscribe_user_data().error().kind(), ExchangeError::Kind::NotConnected);
    // The key is requested before the missing connector is noticed, so one request has gone out.
    // The key that came back must still not be stored.
    EXPECT_EQ(http->requests.size(), 1u);
    EXPECT_FALSE(no_connector->listen_key);
    EXPECT_FALSE(no_connector->user_stream.active());

    auto client = connected(futures_options());
    // A number, an empty string, an absent field and a body that is not an object are all the same
    // error. An empty key in particular must not be accepted, since it would open a stream URL
    // without a key.
    for (const char* body : {R"({"listenKey":42})", R"({"listenKey":""})", R"({})", "[]"}) {
        http->ok(body);
        const Status s = client->subscribe_user_data();
        ASSERT_FALSE(s) << body;
        EXPECT_EQ(s.error(), ExchangeError::deserialization("missing listenKey")) << body;
    }
    // A refusal in the venue's own error format keeps its meaning and is not reported as a missing
    // key.
    http->reply(401, R"({"code":-2015,"msg":"Invalid API-key"})");
    EXPECT_EQ(client->subscribe_user_data().error().kind(), ExchangeError::Kind::AuthenticationFailed);

    // Here the key request succeeds and only the connect fails. The connector's error is passed on
    // unchanged.
    ws->connect_failures.push_back(ExchangeError::network("refused"));
    key_reply();
    EXPECT_EQ(client->subscribe_user_data().error(), ExchangeError::network("refused"));
    EXPECT_TRUE(ws->lines.empty());
    EXPECT_FALSE(client->listen_key);
    EXPECT_FALSE(client->user_stream.active());
}

// A key is the venue's text; it must not be able to reach another path or
// add a query to the stream URL.
TEST_F(BinanceUserStreamTest, KeyIsEncodedIntoTheStreamUrl) {
    auto client = connected(futures_options());
    key_reply("ab/../c?x=1#f");
    ASSERT_TRUE(client->subscribe_user_data());
    // Each "/" became %2F, "?" became %3F, "=" became %3D and "#" became %23. The dots stay, but
    // without a bare slash beside them they cannot climb to another path.
    EXPECT_EQ(ws->line().url, "wss://fstream.binance.com/ws/ab%2F..%2Fc%3Fx%3D1%23f");
}

// The listen key lets anyone read the account's stream: no error text and no
// log event may carry it.
TEST_F(BinanceUserStreamTest, ListenKeyStaysOutOfErrorsAndLogs) {
    std::vector<std::string> logged;
    // Installed before the client is made, so that whatever the client logs from its creation on
    // is collected.
    set_log_sink([&logged](const LogEvent& e) {
        std::string line = e.message;
        // The message and the text fields are joined into one line, so a key in either place is
        // found by the same search.
        for (const LogField& f : e.fields)
            if (const auto* s = std::get_if<std::string>(&f.value)) line += " " + *s;
        logged.push_back(line);
    });
    auto client = connected(futures_options());
    key_reply();
    ASSERT_TRUE(client->subscribe_user_data());

    // A proxy page that echoes the key.
    http->reply(502, std::string("<html>bad gateway for listenKey=") + kKey + "</html>");
    const Status keepalive = client->keepalive_user_data();
    ASSERT_FALSE(keepalive);
    EXPECT_EQ(keepalive.error().kind(), ExchangeError::Kind::Venue);
    // The body is not the venue's JSON, so the HTTP status serves as the error code and the page
    // text, which holds the key, must not be quoted.
    EXPECT_EQ(keepalive.error().code(), "502");
    EXPECT_EQ(keepalive.error().to_string().find(kKey), std::string::npos) << keepalive.error().to_string();
    http->fail(ExchangeError::network(std::string("connection reset while sending listenKey=") + kKey));
    const Status transport = client->keepalive_user_data();
    ASSERT_FALSE(transport);
    // Only the text is cleaned: the error keeps its Network kind, so callers can still tell a
    // transport failure from a refusal.
    EXPECT_EQ(transport.error().kind(), ExchangeError::Kind::Network);
    EXPECT_EQ(transport.error().to_string().find(kKey), std::string::npos);
    http->reply(400, R"({"code":-1125,"msg":"This listenKey does not exist."})");
    // An ordinary venue message passes through whole. It contains the word listenKey but not the
    // key, so what is held back is the value and not the word.
    EXPECT_EQ(client->keepalive_user_data().error(), ExchangeError::venue("-1125", "This listenKey does not exist."));

    // A connector whose failure quotes the URL it was given.
    ws->connect_failures.push_back(ExchangeError::network(std::string("cannot reach ws/") + kKey));
    key_reply();
    // The new key was obtained and the connect then failed with a message quoting it, so this
    // error passes through the subscribe path and not the keepalive one.
    const Status reopened = client->subscribe_user_data();
    ASSERT_FALSE(reopened);
    EXPECT_EQ(reopened.error().to_string().find(kKey), std::string::npos) << reopened.error().to_string();
    // A truncated create reply: the reader's text would quote the key it last read.
    http->ok(std::string(R"({"listenKey":")") + kKey);
    const Status truncated = client->subscribe_user_data();
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.error().kind(), ExchangeError::Kind::Deserialization);
    EXPECT_EQ(truncated.error().to_string().find(kKey), std::string::npos) << truncated.error().to_string();

    // Re-creation after a drop logs nothing with the key either.
    ws->line().close_frame();
    key_reply();
    (void)client->poll_events();
    // The sink holds a reference to logged, so it is removed before the lines are read and before
    // the vector goes out of scope.
    set_log_sink({});
    for (const std::string& line : logged) EXPECT_EQ(line.find(kKey), std::string::npos) << line;
}

// A futures stream cannot be replayed like the market stream, because its URL contains the key.
// Each re-creation asks for a new key and connects to a new URL.
TEST_F(BinanceUserStreamTest, DroppedFuturesStreamIsRecreatedWithANewKey) {
    auto client = connected(futures_options());
    key_reply("first");
    ASSERT_TRUE(client->subscribe_user_data());
    ASSERT_TRUE(client->subscribe_trades(btc_usdt()));  // market stream: line 1
    ws->line(1).text(R"({"e":"trade","s":"BTCUSDT","p":"1","q":"1","T":1})");
    ws->line(0)
        .text(R"({"e":"ACCOUNT_UPDATE","a":{"m":"ORDER","B":[{"a":"USDT","wb":"100","cw":"90"}]}})")
        .close_frame();
    // Queued before the poll because the re-creation, with its key request, happens inside it.
    key_reply("second");

    const std::vector<Event> events = client->poll_events();
    // One trade from the market stream, then the balance queued ahead of the close, then the two
    // connection events of the user stream. The market stream is still open and adds none of its
    // own.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<TradePrint>(events[0]));  // market stream first
    EXPECT_TRUE(std::holds_alternative<BalanceUpdate>(events[1]));
    EXPECT_TRUE(std::holds_alternative<Disconnected>(events[2]));
    EXPECT_TRUE(std::holds_alternative<Reconnected>(events[3]));
    // One POST for the first subscribe and one for the re-creation.
    EXPECT_EQ(http->requests.size(), 2u);
    EXPECT_EQ(http->last().method, HttpMethod::Post);
    EXPECT_EQ(ws->last().url, "wss://fstream.binance.com/ws/second");
    EXPECT_EQ(client->listen_key, "second");

    // A re-creation that fails leaves the stream absent; it is tried again
    // after the back-off, not at every poll.
    client->set_clock(fixed_clock(kNow + 1000));
    ws->last().close_frame();
    // This time the key request itself fails, so the re-creation stops before any connection is
    // opened.
    http->reply(503, "busy");
    const std::vector<Event> failed = client->poll_events();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Disconnected>(failed[0]));
    EXPECT_EQ(client->user_stream.connection(), nullptr);
    EXPECT_TRUE(client->poll_events().empty());
    // The count stands at three after two polls: the first made the failed request, the second
    // fell within the wait and sent nothing.
    EXPECT_EQ(http->requests.size(), 3u);
    // The failed try was made at kNow + 1000, so a further 1000 ms have passed, which is enough
    // for the next try.
    client->set_clock(fixed_clock(kNow + 2000));
    key_reply("third");
    const std::vector<Event> back = client->poll_events();
    ASSERT_EQ(back.size(), 1u);
    // The outage was reported by the poll that saw the close, so the recovery brings Reconnected
    // alone.
    EXPECT_TRUE(std::holds_alternative<Reconnected>(back[0]));
    EXPECT_EQ(ws->last().url, "wss://fstream.binance.com/ws/third");
}

// ---- spot: a signed subscription on a WebSocket API connection ----

// Answers each subscribe with the venue's {"id":..,"status":200,"result":{"subscriptionId":N}}.
void answer_subscribes(WsLine& line, int subscription) {
    // The answer is queued on the same line while the request is being sent, so it is already
    // there when the client starts to wait for it. The number is captured by value because the
    // hook outlives this function.
    line.on_send = [subscription](WsLine& l, const std::string& sent) {
        nlohmann::json reply = {{"status", 200}, {"result", {{"subscriptionId", subscription}}}};
        // The request's id is copied as parsed JSON, so it keeps its type. A reply with a
        // different id is not taken as the answer.
        reply["id"] = nlohmann::json::parse(sent).at("id");
        l.text(reply.dump());
    };
}

TEST_F(BinanceUserStreamTest, SpotSubscribesWithASignedWebSocketApiRequest) {
    auto client = connected();
    // The line is created inside the subscribe, which then waits for its reply, so the answering
    // hook has to be in place beforehand.
    ws->on_connect = [](WsLine& line) { answer_subscribes(line, 0); };
    ASSERT_TRUE(client->subscribe_user_data());

    EXPECT_TRUE(http->requests.empty());  // the venue ended spot listen keys
    ASSERT_EQ(ws->lines.size(), 1u);
    EXPECT_EQ(ws->line().url, "wss://ws-api.binance.com:443/ws-api/v3");
    const std::string ts = std::to_string(kNow);
    // The signature is made over the parameters joined as a query string in alphabetical order,
    // apiKey before timestamp, without the signature itself.
    const std::string signature = hmac_sha256_hex(kDocSecret, "apiKey=" + std::string(kApiKey) + "&timestamp=" + ts);
    ASSERT_EQ(ws->line().sent.size(), 1u);
    // The clock's time appears twice: as a number for the request id and as a string for the
    // timestamp. The signature is the hex text computed above, and the parameters are in
    // alphabetical order.
    EXPECT_EQ(ws->line().sent[0], R"({"id":)" + ts + R"(,"method":"userDataStream.subscribe.signature","params":{)" +
                                      R"("apiKey":")" + std::string(kApiKey) + R"(","signature":")" + signature +
                                      R"(","timestamp":")" + ts + R"("}})");
    EXPECT_TRUE(client->user_stream.active());
    // Spot has no key to store, so the stream is active while listen_key stays empty.
    EXPECT_FALSE(client->listen_key);

    // Events arrive wrapped with their subscription's id.
    ws->line()
        .text(R"({"subscriptionId":0,"event":{"e":"outboundAccountPosition","E":1564034571105,"u":1564034571073,)"
              R"("B":[{"a":"ETH","f":"10000.000000","l":"0.000000"}]}})")
        .text(R"({"subscriptionId":0,"event":{"e":"executionReport","E":1499405658658,"s":"ETHBTC",)"
              R"("c":"mUvoqJxFIILMdfAW5iGSOW","S":"BUY","o":"LIMIT","f":"GTC","q":"1.00000000",)"
              R"("p":"0.10264410","P":"0.00000000","x":"NEW","X":"NEW","r":"NONE","i":4293153,)"
              R"("l":"0.00000000","z":"0.00000000","L":"0.00000000","n":"0","N":null,"T":1499405658657,)"
              R"("t":-1,"w":true,"m":false,"O":1499405658657,"Z":"0.00000000","C":""}})");
    const std::vector<Event> events = client->poll_events();
    ASSERT_EQ(events.size(), 2u);
    // "f" is the free amount and "l" the locked one. The trailing zeros do not matter, since
    // 10000.000000 and 10000 are equal as decimals.
    EXPECT_EQ(std::get<BalanceUpdate>(events[0]).balances, (std::vector<Balance>{{"ETH", dec("10000"), dec("0")}}));
    const Order& order = std::get<Order>(events[1]);
    // No market was subscribed on this client, yet the id ETHBTC is split into base and quote. A
    // trade frame for an unrecorded market keeps the whole id as its base instead.
    EXPECT_EQ(order.symbol, Symbol("ETH", "BTC"));
    // The venue sends "i" as a number and the order carries it as text.
    EXPECT_EQ(order.id, "4293153");
    EXPECT_EQ(order.client_order_id, "mUvoqJxFIILMdfAW5iGSOW");
    EXPECT_EQ(order.price, dec("0.1026441"));
    EXPECT_EQ(order.stop_price, std::nullopt);  // "P":"0.00000000"

    // Nothing to keep alive: the subscription lives with its connection.
    ASSERT_TRUE(client->keepalive_user_data());
    EXPECT_TRUE(http->requests.empty());
    // Still the one subscribe message: the keepalive sent nothing on the connection either.
    EXPECT_EQ(ws->line().sent.size(), 1u);

    // The connect hook is still set, so this second client's subscribe is answered as well.
    auto testnet = connected({.testnet = true});
    ASSERT_TRUE(testnet->subscribe_user_data());
    EXPECT_EQ(ws->last().url, "wss://ws-api.testnet.binance.vision/ws-api/v3");
}

// A push no order can make (filled 5 of 0.01, a negative price) is dropped
// whole, and the push after it still arrives.
TEST_F(BinanceUserStreamTest, ImpossibleOrderPushesAreDroppedAndTheNextDelivered) {
    auto client = connected();
    ws->on_connect = [](WsLine& line) { answer_subscribes(line, 0); };
    ASSERT_TRUE(client->subscribe_user_data());
    // Holds the fields that stay the same, so each push below differs only in its status and
    // figures.
    const auto report = [](const std::string& figures) {
        return R"({"subscriptionId":0,"event":{"e":"executionReport","E":1,"s":"BTCUSDT","c":"c1","S":"BUY",)"
               R"("o":"LIMIT","f":"GTC","x":"TRADE","i":7,"P":"0","C":"",)" +
               figures + "}}";
    };
    ws->line()
        .text(report(R"("X":"PARTIALLY_FILLED","q":"0.01","z":"5","p":"60000","Z":"300000")"))
        .text(report(R"("X":"NEW","q":"0.01","z":"0","p":"-60000","Z":"0")"))
        .text(report(R"("X":"PARTIALLY_FILLED","q":"0.01","z":"0.005","p":"60000","Z":"300")"));
    const std::vector<Event> events = client->poll_events();
    // Three reports went in and one order came out. The third is consistent: 0.005 of 0.01 is
    // filled, and 300 paid for 0.005 makes 60000 each. The two dropped ones cause no Disconnected,
    // so a bad push does not end the stream.
    ASSERT_EQ(events.size(), 1u);
    const Order& order = std::get<Order>(events[0]);
    EXPECT_EQ(order.quantity, dec("0.01"));
    EXPECT_EQ(order.filled_quantity, dec("0.005"));
    EXPECT_EQ(order.price, dec("60000"));
}

TEST_F(BinanceUserStreamTest, DroppedSpotSubscriptionIsMadeAgain) {
    auto client = connected();
    ws->on_connect = [](WsLine& line) { answer_subscribes(line, 0); };
    ASSERT_TRUE(client->subscribe_user_data());
    // Moved before the drop so that the second request gets another timestamp, and with it another
    // signature.
    client->set_clock(fixed_clock(kNow + 1000));
    // The connection ends here without a close frame. The queued balance must still be delivered
    // first, and its empty list still makes a BalanceUpdate.
    ws->line(0).text(R"({"subscriptionId":0,"event":{"e":"outboundAccountPosition","B":[]}})").drop();

    const std::vector<Event> events = client->poll_events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<BalanceUpdate>(events[0]));
    EXPECT_TRUE(std::holds_alternative<Disconnected>(events[1]));
    EXPECT_TRUE(std::holds_alternative<Reconnected>(events[2]));
    ASSERT_EQ(ws->lines.size(), 2u);
    EXPECT_EQ(ws->line(1).url, "wss://ws-api.binance.com:443/ws-api/v3");
    // A fresh signed request, not a replay of the first.
    const nlohmann::json again = nlohmann::json::parse(ws->line(1).sent.at(0));
    EXPECT_EQ(again.at("method"), "userDataStream.subscribe.signature");
    EXPECT_EQ(again.at("params").at("timestamp"), std::to_string(kNow + 1000));
    // The timestamp is part of the signed text, so a new time must give a new signature. Equal
    // signatures would mean the old request had been sent again.
    EXPECT_NE(again.at("params").at("signature"), nlohmann::json::parse(ws->line(0).sent.at(0))["params"]["signature"]);
    ws->line(1).text(R"({"subscriptionId":1,"event":{"e":"outboundAccountPosition","B":[]}})");
    // The event carries subscription id 1 while the scripted answer granted 0, and it still
    // arrives.
    EXPECT_EQ(client->poll_events().size(), 1u);

    // A subscription the venue refuses on re-creation: Disconnected alone,
    // and the stream stays absent until the back-off allows another try.
    client->set_clock(fixed_clock(kNow + 2000));
    // Replaces the answering hook for lines opened from now on, so the next re-creation connects
    // and is then refused.
    ws->on_connect = [](WsLine& line) {
        line.on_send = [](WsLine& l, const std::string& sent) {
            l.text(R"({"id":)" + nlohmann::json::parse(sent).at("id").dump() +
                   R"(,"status":401,"error":{"code":-2015,"msg":"Invalid API-key, IP, or permissions for action."}})");
        };
    };
    ws->line(1).drop();
    const std::vector<Event> failed = client->poll_events();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Disconnected>(failed[0]));
    EXPECT_EQ(client->user_stream.connection(), nullptr);
    // Taken after the refused try, which opened a line of its own. An unchanged count after
    // another poll shows that no further connection was attempted.
    const std::size_t tried = ws->lines.size();
    EXPECT_TRUE(client->poll_events().empty());
    EXPECT_EQ(ws->lines.size(), tried);
}

// The spot counterpart of the futures failures. No REST request may be made at any point, and each
// refused or unanswered request must leave the stream inactive.
TEST_F(BinanceUserStreamTest, SpotSubscribeFailures) {
    auto anonymous = connected({.credentials = false});
    EXPECT_EQ(anonymous->subscribe_user_data().error(),
              ExchangeError::invalid_credentials("user-data stream requires credentials"));
    auto no_connector = make();
    EXPECT_EQ(no_connector->subscribe_user_data().error().kind(), ExchangeError::Kind::NotConnected);
    // Missing credentials and a missing connector are both noticed before anything is opened or
    // sent.
    EXPECT_TRUE(ws->lines.empty());
    EXPECT_TRUE(http->requests.empty());

    auto client = connected();
    // The case below without a matching reply has to wait until this limit runs out, so it is set
    // to a few milliseconds.
    client->ws_api.timeout = std::chrono::milliseconds(20);
    // Refusals read through the venue's error table, and carry no signature.
    ws->on_connect = [](WsLine& line) {
        line.on_send = [](WsLine& l, const std::string& sent) {
            l.text(R"({"id":)" + nlohmann::json::parse(sent).at("id").dump() +
                   R"(,"status":400,"error":{"code":-1022,"msg":"Signature for this request is not valid."}})");
        };
    };
    const Status refused = client->subscribe_user_data();
    ASSERT_FALSE(refused);
    // The venue's code decides the kind: -1022 is an authentication failure although the status is
    // 400. The code itself stays attached to the error.
    EXPECT_EQ(refused.error(),
              from_code(ExchangeError::authentication_failed("Signature for this request is not valid."), "-1022"));
    // Each try opens its own line, so the signature is read from the request on the newest one.
    const std::string signature = nlohmann::json::parse(ws->last().sent.at(0))["params"]["signature"];
    EXPECT_EQ(refused.error().to_string().find(signature), std::string::npos);
    EXPECT_FALSE(client->user_stream.active());
    // A refusal that quotes the request shows neither its signature nor the key.
    ws->on_connect = [](WsLine& line) {
        line.on_send = [](WsLine& l, const std::string& sent) {
            // The whole request is put into the error message, so that both the signature and the
            // API key come back from the venue.
            const std::string msg = "Signature for this request is not valid. Request: " + sent;
            l.text(nlohmann::json{{"id", nlohmann::json::parse(sent).at("id")},
                                  {"status", 401},
                                  {"error", {{"code", -1022}, {"msg", msg}}}}
                       .dump());
        };
    };
    const Status quoting = client->subscribe_user_data();
    ASSERT_FALSE(quoting);
    EXPECT_EQ(quoting.error().kind(), ExchangeError::Kind::AuthenticationFailed);
    const nlohmann::json quoted_request = nlohmann::json::parse(ws->last().sent.at(0));
    for (const std::string& secret : {quoted_request["params"]["signature"].get<std::string>(),
                                     quoted_request["params"]["apiKey"].get<std::string>()}) {
        EXPECT_EQ(quoting.error().to_string().find(secret), std::string::npos) << quoting.error().to_string();
    }
    // The mark must be there in place of the removed text, which shows that the message was kept
    // and only its secret parts were taken out.
    EXPECT_NE(quoting.error().to_string().find(kit::kWithheldMark), std::string::npos);

    // Another request's reply is not this one's; no reply in time is a time-out.
    ws->on_connect = [](WsLine& line) {
        // The reply looks successful, but its id is 1 while the request's id is the current time.
        // Accepting it would mark a subscription as made that was never confirmed.
        line.on_send = [](WsLine& l, const std::string&) { l.text(R"({"id":1,"status":200,"result":{}})"); };
    };
    EXPECT_EQ(client->subscribe_user_data().error().kind(), ExchangeError::Kind::Timeout);
    // A connection that ends during the wait is reported as NotConnected and not as a time-out.
    ws->on_connect = [](WsLine& line) { line.on_send = [](WsLine& l, const std::string&) { l.drop(); }; };
    EXPECT_EQ(client->subscribe_user_data().error().kind(), ExchangeError::Kind::NotConnected);
    ws->connect_failures.push_back(ExchangeError::network("refused"));
    EXPECT_EQ(client->subscribe_user_data().error(), ExchangeError::network("refused"));
    EXPECT_FALSE(client->user_stream.active());
    EXPECT_TRUE(http->requests.empty());
}

TEST(BinanceUserFrames, SpotExecutionReport) {
    // The frame stops inside the value of "z"; the lambda closes its quote and then adds any
    // further fields, which must start with a comma.
    const auto report = [](const std::string& z, const std::string& extra) {
        return decode_user_frame(R"({"e":"executionReport","s":"BTCUSDT","c":"my-1","S":"SELL","o":"LIMIT","q":"2",)"
                      R"("p":"0","X":"PARTIALLY_FILLED","i":4293153,"z":")" +
                      z + "\"" + extra + "}");
    };
    auto filled = report("0.5", R"(,"Z":"15000")");
    ASSERT_TRUE(filled && std::holds_alternative<Order>(*filled));
    const Order& o = std::get<Order>(*filled);
    EXPECT_EQ(o.symbol, btc_usdt());
    EXPECT_EQ(o.id, "4293153");
    EXPECT_EQ(o.client_order_id, "my-1");
    EXPECT_EQ(o.side, Side::Sell);
    EXPECT_EQ(o.order_type, OrderType::Limit);
    EXPECT_EQ(o.status, OrderStatus::PartiallyFilled);
    EXPECT_EQ(o.quantity, dec("2"));
    EXPECT_EQ(o.filled_quantity, dec("0.5"));
    // Spot reports have no average price, so it is worked out as the quote total over the filled
    // quantity: 15000 / 0.5 = 30000.
    EXPECT_EQ(o.average_price, dec("30000"));
    // A price of "0" means that the order has none, so the field is empty and not zero.
    EXPECT_FALSE(o.price);

    auto unfilled = report("0", R"(,"Z":"0")");
    ASSERT_TRUE(unfilled);
    // Nothing is filled, so there is no average; dividing the totals here would be a division by
    // zero.
    EXPECT_FALSE(std::get<Order>(*unfilled).average_price);
    auto no_quote_total = report("1", "");
    ASSERT_TRUE(no_quote_total);
    // Without "Z" the average is unknown, but the order itself is still delivered.
    EXPECT_FALSE(std::get<Order>(*no_quote_total).average_price);
    // No event: an unreadable "Z", a lower-case side, an id that is not an integer.
    EXPECT_FALSE(report("1", R"(,"Z":"x")"));
    // decode_user_frame hides the error, so these checks only establish that no order comes out,
    // not what the refusal says.
    EXPECT_FALSE(decode_user_frame(R"({"e":"executionReport","s":"BTCUSDT","S":"buy","o":"LIMIT","q":"1","p":"1","X":"NEW","i":1,"z":"0"})"));
    EXPECT_FALSE(decode_user_frame(R"({"e":"executionReport","s":"BTCUSDT","S":"BUY","o":"LIMIT","q":"1","p":"1","X":"NEW","i":"1","z":"0"})"));
}

// On a cancellation "c" is the cancel request's own id and "C" the order's.
TEST(BinanceUserFrames, SpotCancelReportCarriesTheOrdersClientId) {
    const auto report = [](const std::string& ids) {
        return decode_user_frame(R"({"e":"executionReport","E":1499405658658,"s":"ETHBTC",)" + ids +
                      R"(,"S":"BUY","o":"LIMIT","f":"GTC","q":"1.00000000","p":"0.10264410","x":"CANCELED",)"
                      R"("X":"CANCELED","i":4293153,"z":"0.00000000","Z":"0.00000000"})");
    };
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {R"("c":"web_cancel_7","C":"mUvoqJxFIILMdfAW5iGSOW")", "mUvoqJxFIILMdfAW5iGSOW"},
        {R"("c":"mUvoqJxFIILMdfAW5iGSOW","C":"")", "mUvoqJxFIILMdfAW5iGSOW"},
        {R"("c":"mUvoqJxFIILMdfAW5iGSOW","C":null)", "mUvoqJxFIILMdfAW5iGSOW"},
        {R"("c":"","C":"")", std::nullopt},
    };
    // A filled "C" wins over "c". An empty or null "C" falls back to "c", and when both are empty
    // the order has no client id, which is not the same as having an empty one.
    for (const auto& [ids, expected] : cases) {
        const auto event = report(ids);
        ASSERT_TRUE(event) << ids;
        EXPECT_EQ(std::get<Order>(*event).client_order_id, expected) << ids;
        EXPECT_EQ(std::get<Order>(*event).status, OrderStatus::Canceled);
    }
    // Futures has no "C": its "c" is the order's own.
    const auto futures = decode_user_frame(R"({"e":"ORDER_TRADE_UPDATE","o":{"s":"BTCUSDT","c":"f-1","C":"other","S":"SELL",)"
                                R"("o":"LIMIT","q":"1","p":"1","ap":"0","X":"CANCELED","i":1,"z":"0"}})");
    ASSERT_TRUE(futures);
    EXPECT_EQ(std::get<Order>(*futures).client_order_id, "f-1");
}

TEST(BinanceUserFrames, FuturesOrderTradeUpdate) {
    // The client id is always empty here, so each order made with it must come out without one.
    const auto update = [](const std::string& order) {
        return decode_user_frame(R"({"e":"ORDER_TRADE_UPDATE","E":1,"T":1,"o":{"s":"ETHUSDT","c":"","S":"BUY",)" + order + "}}");
    };
    auto filled = update(R"("o":"MARKET","q":"3","p":"0","ap":"2500.5","X":"FILLED","i":8886774,"z":"3")");
    ASSERT_TRUE(filled);
    const Order& o = std::get<Order>(*filled);
    // The map passed in is empty, so the split into ETH and USDT comes from the id itself.
    EXPECT_EQ(o.symbol, Symbol("ETH", "USDT"));
    // Futures sends the average itself in "ap", so it is read and not computed from totals.
    EXPECT_EQ(o.average_price, dec("2500.5"));
    EXPECT_FALSE(o.client_order_id);
    EXPECT_EQ(o.status, OrderStatus::Filled);

    auto zero_average = update(R"("o":"LIMIT","q":"3","p":"2400","ap":"0","X":"NEW","i":1,"z":"0")");
    ASSERT_TRUE(zero_average);
    // An average of "0" means that nothing has been filled yet, so it reads as none, while the
    // limit price beside it is kept.
    EXPECT_FALSE(std::get<Order>(*zero_average).average_price);
    EXPECT_EQ(std::get<Order>(*zero_average).price, dec("2400"));

    const std::pair<const char*, const char*> refused[] = {
        {R"("o":"LIMIT","q":"3","p":"1","X":"NEW","i":1,"z":"0")", "missing string field \"ap\""},
        {R"("o":"STOP_LOSS","q":"3","p":"1","ap":"0","X":"NEW","i":1,"z":"0")", "unknown order type"},
        // An average that is there must read; once it read as none.
        {R"("o":"LIMIT","q":"3","p":"1","ap":"abc","X":"NEW","i":1,"z":"0")", "in field `ap`"},
    };
    // Each of these must be an error with a telling text, not a silent skip. STOP_LOSS is an order
    // type of the spot market and is unknown in a futures frame.
    for (const auto& [order, text] : refused) {
        auto r = binance::decode_stream_message(
            R"({"e":"ORDER_TRADE_UPDATE","o":{"s":"ETHUSDT","S":"BUY",)" + std::string(order) + "}}", {});
        ASSERT_FALSE(r) << order;
        EXPECT_NE(r.error().to_string().find(text), std::string::npos) << r.error().to_string();
    }
    // The futures triggered kinds are events like any other order's.
    const std::pair<const char*, OrderType> triggered[] = {
        {"STOP", OrderType::StopLimit},          {"TAKE_PROFIT", OrderType::StopLimit},
        {"STOP_MARKET", OrderType::StopMarket},  {"TAKE_PROFIT_MARKET", OrderType::StopMarket},
        {"TRAILING_STOP_MARKET", OrderType::StopMarket},
    };
    for (const auto& [type, kind] : triggered) {
        auto stop = update(std::string(R"("o":")") + type +
                           R"(","q":"3","p":"0","ap":"0","sp":"2300.5","X":"NEW","i":7,"z":"0")");
        ASSERT_TRUE(stop) << type;
        // The venue's types fall into two kinds, by whether a limit or a market order follows the
        // trigger. A trailing stop counts as StopMarket.
        EXPECT_EQ(std::get<Order>(*stop).order_type, kind) << type;
        EXPECT_EQ(std::get<Order>(*stop).stop_price, dec("2300.5")) << type;
    }
    // A plain order's trigger is "0": none. One that is there must read.
    auto plain = update(R"("o":"LIMIT","q":"3","p":"2400","ap":"0","sp":"0","X":"NEW","i":1,"z":"0")");
    ASSERT_TRUE(plain);
    EXPECT_EQ(std::get<Order>(*plain).stop_price, std::nullopt);
    const auto bad_trigger = binance::decode_stream_message(
        R"({"e":"ORDER_TRADE_UPDATE","o":{"s":"ETHUSDT","S":"BUY","o":"STOP","q":"3","p":"1","ap":"0","sp":"x",)"
        R"("X":"NEW","i":1,"z":"0"}})",
        {});
    // The trigger follows the same rule as the average: "0" reads as none, but text that is not a
    // number refuses the whole event.
    ASSERT_FALSE(bad_trigger);
    EXPECT_NE(bad_trigger.error().to_string().find("in field `sp`"), std::string::npos);
    auto no_payload = binance::decode_stream_message(R"({"e":"ORDER_TRADE_UPDATE"})", {});
    EXPECT_EQ(no_payload.error(), ExchangeError::deserialization("missing order payload 'o'"));
}

// Every order kind each market documents is an event of the nearest kind;
// none is dropped.
TEST(BinanceUserFrames, EveryDocumentedOrderKindIsAnEvent) {
    const std::pair<const char*, OrderType> spot[] = {
        {"MARKET", OrderType::Market},          {"LIMIT", OrderType::Limit},
        {"LIMIT_MAKER", OrderType::Limit},      {"STOP_LOSS", OrderType::StopMarket},
        {"TAKE_PROFIT", OrderType::StopMarket}, {"STOP_LOSS_LIMIT", OrderType::StopLimit},
        {"TAKE_PROFIT_LIMIT", OrderType::StopLimit},
    };
    // Seven types with nine statuses each make 63 frames. Only the kind is compared; for the
    // status it is enough that the frame gives an event. FILLED with nothing filled passes as
    // well, so a frame is not refused for that mismatch.
    for (const auto& [type, kind] : spot) {
        for (const char* status : {"NEW", "PENDING_NEW", "PARTIALLY_FILLED", "FILLED", "CANCELED", "PENDING_CANCEL",
                                   "REJECTED", "EXPIRED", "EXPIRED_IN_MATCH"}) {
            const auto event = decode_user_frame(std::string(R"({"e":"executionReport","s":"BTCUSDT","c":"x","S":"BUY","o":")") +
                                      type + R"(","q":"1","p":"1","X":")" + status + R"(","i":1,"z":"0","Z":"0"})");
            ASSERT_TRUE(event) << type << " " << status;
            EXPECT_EQ(std::get<Order>(*event).order_type, kind) << type;
        }
    }
    const std::pair<const char*, OrderType> futures[] = {
        {"MARKET", OrderType::Market},          {"LIMIT", OrderType::Limit},
        {"STOP", OrderType::StopLimit},         {"TAKE_PROFIT", OrderType::StopLimit},
        {"STOP_MARKET", OrderType::StopMarket}, {"TAKE_PROFIT_MARKET", OrderType::StopMarket},
        {"TRAILING_STOP_MARKET", OrderType::StopMarket},
        // The venue's forced close of a position.
        {"LIQUIDATION", OrderType::Market},
    };
    // TAKE_PROFIT is StopLimit here but StopMarket in the spot table above, so the two markets
    // cannot share one table. These frames have no "sp", and the triggered kinds must arrive even
    // so.
    for (const auto& [type, kind] : futures) {
        const auto event = decode_user_frame(std::string(R"({"e":"ORDER_TRADE_UPDATE","o":{"s":"BTCUSDT","c":"","S":"SELL","o":")") +
                                  type + R"(","q":"1","p":"0","ap":"30000","X":"FILLED","i":9,"z":"1"}})");
        ASSERT_TRUE(event) << type;
        EXPECT_EQ(std::get<Order>(*event).order_type, kind) << type;
    }
}

TEST(BinanceUserFrames, BalanceUpdates) {
    auto spot = decode_user_frame(R"({"e":"outboundAccountPosition","B":[{"a":"BTC","f":"1.5","l":"0.5"},{"a":"usdt","f":"0","l":"0"}]})");
    ASSERT_TRUE(spot);
    // Zero balances are kept, since they tell the receiver that an asset is used up. The asset
    // name keeps its case as sent, here "usdt".
    EXPECT_EQ(std::get<BalanceUpdate>(*spot).balances,
              (std::vector<Balance>{{"BTC", dec("1.5"), dec("0.5")}, {"usdt", dec("0"), dec("0")}}));

    auto futures = decode_user_frame(R"({"e":"ACCOUNT_UPDATE","a":{"m":"ORDER","B":[{"a":"USDT","wb":"100","cw":"90"}]}})");
    ASSERT_TRUE(futures);
    // The free amount is the wallet balance "wb", with nothing locked. "cw", which is 90 here,
    // does not enter the result.
    EXPECT_EQ(std::get<BalanceUpdate>(*futures).balances, (std::vector<Balance>{{"USDT", dec("100"), dec("0")}}));

    auto empty = decode_user_frame(R"({"e":"outboundAccountPosition","B":[]})");
    ASSERT_TRUE(empty);
    // An empty list is a valid update with no balances; in the cases below, an object in its place
    // is refused.
    EXPECT_TRUE(std::get<BalanceUpdate>(*empty).balances.empty());

    const std::pair<const char*, const char*> refused[] = {
        {R"({"e":"ACCOUNT_UPDATE"})", "missing account payload 'a'"},
        {R"({"e":"outboundAccountPosition","B":{}})", "missing balances 'B'"},
        {R"({"e":"outboundAccountPosition","B":[{"a":"BTC","f":"1"}]})", "missing string field \"l\""},
        {R"({"e":"outboundAccountPosition","B":[{"a":"BTC","f":"1","l":"0"},{"f":"1","l":"0"}]})",
         "missing string field \"a\""},
    };
    // The last frame has one good entry and one without an asset name. The whole update is
    // refused, so a receiver never gets part of a balance list.
    for (const auto& [frame, text] : refused) {
        auto r = binance::decode_stream_message(frame, {});
        ASSERT_FALSE(r) << frame;
        // The error is compared whole, so both the kind and the exact text are fixed here.
        EXPECT_EQ(r.error(), ExchangeError::deserialization(text)) << frame;
    }
}

}  // namespace
}  // namespace olvane::testing
