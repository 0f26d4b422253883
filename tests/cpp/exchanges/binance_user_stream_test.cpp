// Binance user-data stream: listen key requests, the stream's connection and
// its re-creation, and the order and balance frames.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/exchanges/binance/stream_decode.hpp"
#include "core/log.hpp"
#include "exchanges/binance_ws_fixture.hpp"

namespace olvane::testing {
namespace {

constexpr const char* kKey = "pqia91ma19a5s61cv6a81va65sdf19v8a65a1a5s61cv6a81va65sdf19v8a65a1";

class BinanceUserStreamTest : public BinanceWsTest {
protected:
    void key_reply(const std::string& key = kKey) { http->ok(R"({"listenKey":")" + key + R"("})"); }
};

std::optional<Event> decode(const std::string& frame) {
    auto r = binance::decode_stream_message(frame, {});
    return r ? r.value() : std::nullopt;
}

TEST_F(BinanceUserStreamTest, KeepaliveBeforeSubscribeSendsNothing) {
    for (bool with_credentials : {true, false}) {
        auto client = make({.credentials = with_credentials});
        EXPECT_TRUE(client->keepalive_user_data());
    }
    EXPECT_TRUE(http->requests.empty());
}

TEST_F(BinanceUserStreamTest, SubscribeCreatesAKeyAndOpensTheStreamWithIt) {
    auto client = connected();
    key_reply();
    ASSERT_TRUE(client->subscribe_user_data());

    ASSERT_EQ(http->requests.size(), 1u);
    const HttpRequest create = http->last();
    EXPECT_EQ(create.method, HttpMethod::Post);
    EXPECT_EQ(create.url, "https://api.binance.com/api/v3/userDataStream");
    EXPECT_EQ(create.headers, (HeaderList{{"X-MBX-APIKEY", std::string(kApiKey)}}));
    EXPECT_FALSE(create.body);
    ASSERT_EQ(ws->lines.size(), 1u);
    EXPECT_EQ(ws->line().url, std::string("wss://stream.binance.com:9443/ws/") + kKey);
    EXPECT_EQ(client->listen_key, kKey);
    EXPECT_TRUE(client->user_stream.active());

    http->ok("{}");
    ASSERT_TRUE(client->keepalive_user_data());
    EXPECT_EQ(http->last().method, HttpMethod::Put);
    EXPECT_EQ(http->last().url, std::string("https://api.binance.com/api/v3/userDataStream?listenKey=") + kKey);
    EXPECT_EQ(http->last().headers, create.headers);
}

TEST_F(BinanceUserStreamTest, FuturesUsesItsListenKeyPathAndKeepsAliveWithoutQuery) {
    auto client = connected({.kind = MarketKind::UsdMFutures});
    key_reply();
    ASSERT_TRUE(client->subscribe_user_data());
    EXPECT_EQ(http->last().url, "https://fapi.binance.com/fapi/v1/listenKey");
    EXPECT_EQ(ws->line().url, std::string("wss://fstream.binance.com/ws/") + kKey);
    http->ok("{}");
    ASSERT_TRUE(client->keepalive_user_data());
    EXPECT_EQ(http->last().method, HttpMethod::Put);
    EXPECT_EQ(http->last().url, "https://fapi.binance.com/fapi/v1/listenKey");
}

TEST_F(BinanceUserStreamTest, SubscribeFailures) {
    auto anonymous = connected({.credentials = false});
    EXPECT_EQ(anonymous->subscribe_user_data().error(),
              ExchangeError::invalid_credentials("user-data stream requires credentials"));
    EXPECT_TRUE(http->requests.empty());

    auto no_connector = make();
    key_reply();
    EXPECT_EQ(no_connector->subscribe_user_data().error().kind(), ExchangeError::Kind::NotConnected);
    EXPECT_EQ(http->requests.size(), 1u);
    EXPECT_FALSE(no_connector->listen_key);
    EXPECT_FALSE(no_connector->user_stream.active());

    auto client = connected();
    for (const char* body : {R"({"listenKey":42})", R"({"listenKey":""})", R"({})", "[]"}) {
        http->ok(body);
        const Status s = client->subscribe_user_data();
        ASSERT_FALSE(s) << body;
        EXPECT_EQ(s.error(), ExchangeError::deserialization("missing listenKey")) << body;
    }
    http->reply(401, R"({"code":-2015,"msg":"Invalid API-key"})");
    EXPECT_EQ(client->subscribe_user_data().error().kind(), ExchangeError::Kind::AuthenticationFailed);

    ws->connect_failures.push_back(ExchangeError::network("refused"));
    key_reply();
    EXPECT_EQ(client->subscribe_user_data().error(), ExchangeError::network("refused"));
    EXPECT_TRUE(ws->lines.empty());
    EXPECT_FALSE(client->listen_key);
    EXPECT_FALSE(client->user_stream.active());
}

// A key is the venue's text; it must not be able to reach another path or
// add a query to the stream URL.
TEST_F(BinanceUserStreamTest, KeyIsEncodedIntoTheUrls) {
    auto client = connected();
    key_reply("ab/../c?x=1#f");
    ASSERT_TRUE(client->subscribe_user_data());
    EXPECT_EQ(ws->line().url, "wss://stream.binance.com:9443/ws/ab%2F..%2Fc%3Fx%3D1%23f");
    http->ok("{}");
    ASSERT_TRUE(client->keepalive_user_data());
    EXPECT_EQ(http->last().url, "https://api.binance.com/api/v3/userDataStream?listenKey=ab%2F..%2Fc%3Fx%3D1%23f");
}

// The listen key lets anyone read the account's stream: no error text and no
// log event may carry it.
TEST_F(BinanceUserStreamTest, ListenKeyStaysOutOfErrorsAndLogs) {
    std::vector<std::string> logged;
    set_log_sink([&logged](const LogEvent& e) {
        std::string line = e.message;
        for (const LogField& f : e.fields)
            if (const auto* s = std::get_if<std::string>(&f.value)) line += " " + *s;
        logged.push_back(line);
    });
    auto client = connected();
    key_reply();
    ASSERT_TRUE(client->subscribe_user_data());

    // A proxy page that echoes the URL.
    http->reply(502, std::string("<html>bad gateway for /api/v3/userDataStream?listenKey=") + kKey + "</html>");
    const Status keepalive = client->keepalive_user_data();
    ASSERT_FALSE(keepalive);
    EXPECT_EQ(keepalive.error().kind(), ExchangeError::Kind::Venue);
    EXPECT_EQ(keepalive.error().code(), "502");
    EXPECT_EQ(keepalive.error().to_string().find(kKey), std::string::npos) << keepalive.error().to_string();
    http->fail(ExchangeError::network(std::string("connection reset while sending listenKey=") + kKey));
    const Status transport = client->keepalive_user_data();
    ASSERT_FALSE(transport);
    EXPECT_EQ(transport.error().kind(), ExchangeError::Kind::Network);
    EXPECT_EQ(transport.error().to_string().find(kKey), std::string::npos);
    http->reply(400, R"({"code":-1125,"msg":"This listenKey does not exist."})");
    EXPECT_EQ(client->keepalive_user_data().error(), ExchangeError::venue("-1125", "This listenKey does not exist."));

    // A connector whose failure quotes the URL it was given.
    ws->connect_failures.push_back(ExchangeError::network(std::string("cannot reach ws/") + kKey));
    key_reply();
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
    set_log_sink({});
    for (const std::string& line : logged) EXPECT_EQ(line.find(kKey), std::string::npos) << line;
}

TEST_F(BinanceUserStreamTest, DroppedStreamIsRecreatedWithANewKey) {
    auto client = connected();
    key_reply("first");
    ASSERT_TRUE(client->subscribe_user_data());
    ASSERT_TRUE(client->subscribe_trades(btc_usdt()));  // market stream: line 1
    ws->line(1).text(R"({"e":"trade","s":"BTCUSDT","p":"1","q":"1","T":1})");
    ws->line(0)
        .text(R"({"e":"outboundAccountPosition","B":[{"a":"BTC","f":"1.5","l":"0.5"}]})")
        .close_frame();
    key_reply("second");

    const std::vector<Event> events = client->poll_events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<TradePrint>(events[0]));  // market stream first
    EXPECT_TRUE(std::holds_alternative<BalanceUpdate>(events[1]));
    EXPECT_TRUE(std::holds_alternative<Disconnected>(events[2]));
    EXPECT_TRUE(std::holds_alternative<Reconnected>(events[3]));
    EXPECT_EQ(http->requests.size(), 2u);
    EXPECT_EQ(http->last().method, HttpMethod::Post);
    EXPECT_EQ(ws->last().url, "wss://stream.binance.com:9443/ws/second");
    EXPECT_EQ(client->listen_key, "second");

    // A re-creation that fails leaves the stream absent until the next subscribe.
    ws->last().close_frame();
    http->reply(503, "busy");
    const std::vector<Event> failed = client->poll_events();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Disconnected>(failed[0]));
    EXPECT_EQ(client->user_stream.connection(), nullptr);
    EXPECT_TRUE(client->poll_events().empty());
    EXPECT_EQ(http->requests.size(), 3u);
}

TEST(BinanceUserFrames, SpotExecutionReport) {
    const auto report = [](const std::string& z, const std::string& extra) {
        return decode(R"({"e":"executionReport","s":"BTCUSDT","c":"my-1","S":"SELL","o":"LIMIT","q":"2",)"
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
    EXPECT_EQ(o.average_price, dec("30000"));
    EXPECT_FALSE(o.price);

    auto unfilled = report("0", R"(,"Z":"0")");
    ASSERT_TRUE(unfilled);
    EXPECT_FALSE(std::get<Order>(*unfilled).average_price);
    auto no_quote_total = report("1", "");
    ASSERT_TRUE(no_quote_total);
    EXPECT_FALSE(std::get<Order>(*no_quote_total).average_price);
    // No event: an unreadable "Z", a lower-case side, an id that is not an integer.
    EXPECT_FALSE(report("1", R"(,"Z":"x")"));
    EXPECT_FALSE(decode(R"({"e":"executionReport","s":"BTCUSDT","S":"buy","o":"LIMIT","q":"1","p":"1","X":"NEW","i":1,"z":"0"})"));
    EXPECT_FALSE(decode(R"({"e":"executionReport","s":"BTCUSDT","S":"BUY","o":"LIMIT","q":"1","p":"1","X":"NEW","i":"1","z":"0"})"));
}

TEST(BinanceUserFrames, FuturesOrderTradeUpdate) {
    const auto update = [](const std::string& order) {
        return decode(R"({"e":"ORDER_TRADE_UPDATE","E":1,"T":1,"o":{"s":"ETHUSDT","c":"","S":"BUY",)" + order + "}}");
    };
    auto filled = update(R"("o":"MARKET","q":"3","p":"0","ap":"2500.5","X":"FILLED","i":8886774,"z":"3")");
    ASSERT_TRUE(filled);
    const Order& o = std::get<Order>(*filled);
    EXPECT_EQ(o.symbol, Symbol("ETH", "USDT"));
    EXPECT_EQ(o.average_price, dec("2500.5"));
    EXPECT_FALSE(o.client_order_id);
    EXPECT_EQ(o.status, OrderStatus::Filled);

    auto zero_average = update(R"("o":"LIMIT","q":"3","p":"2400","ap":"0","X":"NEW","i":1,"z":"0")");
    ASSERT_TRUE(zero_average);
    EXPECT_FALSE(std::get<Order>(*zero_average).average_price);
    EXPECT_EQ(std::get<Order>(*zero_average).price, dec("2400"));

    const std::pair<const char*, const char*> refused[] = {
        {R"("o":"LIMIT","q":"3","p":"1","X":"NEW","i":1,"z":"0")", "missing string field \"ap\""},
        {R"("o":"STOP_MARKET","q":"3","p":"1","ap":"0","X":"NEW","i":1,"z":"0")", "unknown order type"},
    };
    for (const auto& [order, text] : refused) {
        auto r = binance::decode_stream_message(
            R"({"e":"ORDER_TRADE_UPDATE","o":{"s":"ETHUSDT","S":"BUY",)" + std::string(order) + "}}", {});
        ASSERT_FALSE(r) << order;
        EXPECT_NE(r.error().to_string().find(text), std::string::npos) << r.error().to_string();
    }
    auto no_payload = binance::decode_stream_message(R"({"e":"ORDER_TRADE_UPDATE"})", {});
    EXPECT_EQ(no_payload.error(), ExchangeError::deserialization("missing order payload 'o'"));
}

TEST(BinanceUserFrames, BalanceUpdates) {
    auto spot = decode(R"({"e":"outboundAccountPosition","B":[{"a":"BTC","f":"1.5","l":"0.5"},{"a":"usdt","f":"0","l":"0"}]})");
    ASSERT_TRUE(spot);
    EXPECT_EQ(std::get<BalanceUpdate>(*spot).balances,
              (std::vector<Balance>{{"BTC", dec("1.5"), dec("0.5")}, {"usdt", dec("0"), dec("0")}}));

    auto futures = decode(R"({"e":"ACCOUNT_UPDATE","a":{"m":"ORDER","B":[{"a":"USDT","wb":"100","cw":"90"}]}})");
    ASSERT_TRUE(futures);
    EXPECT_EQ(std::get<BalanceUpdate>(*futures).balances, (std::vector<Balance>{{"USDT", dec("100"), dec("0")}}));

    auto empty = decode(R"({"e":"outboundAccountPosition","B":[]})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(std::get<BalanceUpdate>(*empty).balances.empty());

    const std::pair<const char*, const char*> refused[] = {
        {R"({"e":"ACCOUNT_UPDATE"})", "missing account payload 'a'"},
        {R"({"e":"outboundAccountPosition","B":{}})", "missing balances 'B'"},
        {R"({"e":"outboundAccountPosition","B":[{"a":"BTC","f":"1"}]})", "missing string field \"l\""},
        {R"({"e":"outboundAccountPosition","B":[{"a":"BTC","f":"1","l":"0"},{"f":"1","l":"0"}]})",
         "missing string field \"a\""},
    };
    for (const auto& [frame, text] : refused) {
        auto r = binance::decode_stream_message(frame, {});
        ASSERT_FALSE(r) << frame;
        EXPECT_EQ(r.error(), ExchangeError::deserialization(text)) << frame;
    }
}

}  // namespace
}  // namespace olvane::testing
