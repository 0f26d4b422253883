// OKX WebSocket streams: subscribe texts, frame decoding (document and hot
// readers), keep-alive on every connection, the user stream's login, and
// restore after a drop.
#include <gtest/gtest.h>

#include <string>

#include "core/exchanges/okx/stream_decode.hpp"
#include "exchanges/okx_fixture.hpp"
#include "support/event_render.hpp"

namespace olvane::testing {
namespace {

using nlohmann::json;

constexpr std::string_view kLoginOk = R"({"event":"login","code":"0","msg":"","connId":"a4d3ae55"})";
constexpr std::string_view kUserSubscribe =
    R"({"op":"subscribe","args":[{"channel":"orders","instType":"SPOT"},{"channel":"account"}]})";

// The venue's answer to each login text.
void answer_logins(WsLine& line) {
    line.on_send = [](WsLine& l, const std::string& sent) {
        if (sent.find(R"("op":"login")") != std::string::npos) l.text(std::string(kLoginOk));
    };
}

class OkxStreamTest : public OkxTest {
protected:
    std::vector<Event> decode(std::string_view frame, const kit::VenueSymbolMap& symbols = {}) {
        std::vector<Event> events;
        okx::decode_frame(frame, symbols, events);
        return events;
    }
};

void expect_keepalive(const WsLine& line) {
    ASSERT_TRUE(line.options.keepalive);
    EXPECT_EQ(line.options.keepalive(), "ping");
    EXPECT_GT(line.options.keepalive_interval.count(), 0);
    EXPECT_LT(line.options.keepalive_interval, std::chrono::seconds(30));
}

TEST_F(OkxStreamTest, PublicSubscriptionsOnPort443WithKeepalive) {
    auto client = swap();
    ASSERT_TRUE(client->subscribe_trades(btc_usdt()));
    ASSERT_TRUE(client->subscribe_book(btc_usdt()));
    ASSERT_TRUE(client->subscribe_trades(btc_usdt()));
    ASSERT_EQ(ws->lines.size(), 1u);
    EXPECT_EQ(ws->line().url, "wss://ws.okx.com:443/ws/v5/public");
    expect_keepalive(ws->line());
    const std::string trades = R"({"op":"subscribe","args":[{"channel":"trades","instId":"BTC-USDT-SWAP"}]})";
    EXPECT_EQ(ws->line().sent,
              (std::vector<std::string>{trades, R"({"op":"subscribe","args":[{"channel":"books","instId":"BTC-USDT-SWAP"}]})",
                                        trades}));
    EXPECT_EQ(client->market_stream.subscriptions().size(), 2u);

    // A drop: Disconnected, then the two recorded subscriptions on a new connection.
    ws->line().drop();
    const auto events = client->poll_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<Disconnected>(events[0]));
    EXPECT_TRUE(std::holds_alternative<Reconnected>(events[1]));
    ASSERT_EQ(ws->lines.size(), 2u);
    EXPECT_EQ(ws->line(1).sent.size(), 2u);
    expect_keepalive(ws->line(1));

    auto demo = make({.testnet = true});
    ASSERT_TRUE(demo->subscribe_ticker(btc_usdt()));
    EXPECT_EQ(ws->last().url, "wss://wspap.okx.com:443/ws/v5/public");
    EXPECT_EQ(ws->last().sent.at(0), R"({"op":"subscribe","args":[{"channel":"tickers","instId":"BTC-USDT"}]})");
}

TEST_F(OkxStreamTest, SubscribeTextsAreWrittenAsJson) {
    auto client = make();
    ASSERT_TRUE(client->subscribe_trades(Symbol(R"(BTC"}],"op":"unsubscribe)", "USDT")));
    const json sent = json::parse(ws->line().sent.at(0));
    EXPECT_EQ(sent.at("op"), "subscribe");
    EXPECT_EQ(sent.at("args").at(0).at("instId"), R"(BTC"}],"OP":"UNSUBSCRIBE-USDT)");
    EXPECT_EQ(client->subscribe_trades(Symbol("\xff", "USDT")).error().kind(), ExchangeError::Kind::InvalidSymbol);
    EXPECT_EQ(make({.kind = MarketKind::CoinMFutures})->subscribe_trades(btc_usdt()).error().is_unsupported(), true);
    auto bare = make();
    bare->with_ws_connector(nullptr);
    EXPECT_EQ(bare->subscribe_trades(btc_usdt()).error(), ExchangeError::not_connected());
}

TEST_F(OkxStreamTest, TradesPushes) {
    const kit::VenueSymbolMap subscribed{{"BTC-USDT-SWAP", btc_usdt()}};
    const auto events = decode(
        R"({"arg":{"channel":"trades","instId":"BTC-USDT-SWAP"},"data":[{"instId":"BTC-USDT-SWAP","tradeId":"130639474",)"
        R"("px":"42219.9","sz":"12","side":"sell","ts":"1630048897897","count":"3","source":"0","seqId":1234},)"
        R"({"instId":"ETH-USDT","px":"1","sz":"2","side":"buy"}]})",
        subscribed);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<TradePrint>(events[0]),
              (TradePrint{btc_usdt(), dec("42219.9"), dec("12"), Side::Sell, 1630048897897}));
    EXPECT_EQ(std::get<TradePrint>(events[1]), (TradePrint{Symbol("ETH", "USDT"), dec("1"), dec("2"), Side::Buy, 0}));

    const std::pair<std::string, Symbol> ids[] = {
        {"ETH-USDT-SWAP", Symbol("ETH", "USDT")}, {"ETHUSDT", Symbol("ETHUSDT", "")}, {"-USDT", Symbol("-USDT", "")}};
    for (const auto& [id, symbol] : ids) {
        const auto got = decode(R"({"arg":{"channel":"trades"},"data":[{"instId":")" + id +
                                R"(","px":"1","sz":"1","side":"buy","ts":"-5"}]})");
        ASSERT_EQ(got.size(), 1u) << id;
        EXPECT_EQ(std::get<TradePrint>(got[0]).symbol, symbol);
        EXPECT_EQ(std::get<TradePrint>(got[0]).timestamp, -5);
    }
    // One bad item drops the whole frame; the next frame reads.
    EXPECT_TRUE(decode(R"({"arg":{"channel":"trades"},"data":[{"instId":"A-B","px":"1","sz":"1","side":"buy"},)"
                       R"({"instId":"A-B","sz":"1","side":"buy"},{"instId":"A-B","px":"1","sz":"1","side":"buy"}]})")
                    .empty());
    EXPECT_TRUE(decode(R"({"arg":{"channel":"trades"},"data":[{"instId":"A-B","px":"1","sz":"1","side":"BUY"}]})").empty());
}

TEST_F(OkxStreamTest, BooksPushes) {
    const std::string snapshot =
        R"({"arg":{"channel":"books","instId":"BTC-USDT"},"action":"snapshot","data":[{"asks":[["8476.98","415","0","13"]],)"
        R"("bids":[["8476.97","256","0","12"],["8475.55","101","0","1"]],"ts":"1597026383085","checksum":-855196043,)"
        R"("prevSeqId":-1,"seqId":123456}]})";
    const auto events = decode(snapshot, {{"BTC-USDT", btc_usdt()}});
    ASSERT_EQ(events.size(), 1u);
    const auto& book = std::get<OrderBookSnapshot>(events[0]);
    EXPECT_EQ(book.symbol, btc_usdt());
    EXPECT_EQ(book.last_update_id, 1597026383085u);
    EXPECT_EQ(book.timestamp, 1597026383085);
    EXPECT_EQ(book.bids.size(), 2u);
    EXPECT_EQ(book.asks.at(0), (BookLevel{dec("8476.98"), dec("415")}));

    const std::pair<std::string, std::pair<std::uint64_t, std::int64_t>> deltas[] = {
        {R"("action":"update","data":[{"asks":[],"bids":[],"ts":"12"}])", {12, 12}},
        {R"("data":[{"asks":[],"bids":[],"ts":"abc"}])", {0, 0}},
        {R"("data":[{"asks":[],"bids":[],"ts":"-5"}])", {0, 0}},
        {R"("data":[{"asks":[],"bids":[],"ts":"18446744073709551615"}])", {18446744073709551615u, 0}},
    };
    for (const auto& [rest, ids] : deltas) {
        const auto got = decode(R"({"arg":{"channel":"books"},)" + rest + "}");
        ASSERT_EQ(got.size(), 1u) << rest;
        const auto& d = std::get<BookDelta>(got[0]);
        EXPECT_EQ(d.symbol, Symbol("", ""));
        EXPECT_EQ(d.first_update_id, ids.first);
        EXPECT_EQ(d.final_update_id, ids.first);
        EXPECT_EQ(d.timestamp, ids.second);
    }
    EXPECT_TRUE(decode(R"({"arg":{"channel":"books"},"data":[{"asks":[],"ts":"1"}]})").empty());
}

TEST_F(OkxStreamTest, TickersOrdersAndAccountPushes) {
    const auto ticker = decode(R"({"arg":{"channel":"tickers","instId":"BTC-USDT"},"data":[{"instType":"SPOT",)"
                               R"("instId":"BTC-USDT","last":"9999.99","askPx":"9999.99","vol24h":"2222","ts":"1"}]})");
    ASSERT_EQ(ticker.size(), 1u);
    EXPECT_EQ(std::get<Ticker>(ticker[0]),
              (Ticker{btc_usdt(), dec("9999.99"), dec("0"), dec("9999.99"), dec("2222"), 1}));
    EXPECT_TRUE(decode(R"({"arg":{"channel":"tickers"},"data":[{"instId":"BTC-USDT","bidPx":"1"}]})").empty());

    const auto order = decode(
        R"({"arg":{"channel":"orders","instType":"SWAP","uid":"1"},"data":[{"instId":"ETH-USDT-SWAP","ordId":"5",)"
        R"("clOrdId":"","side":"sell","ordType":"market","state":"filled","sz":"3","accFillSz":"3","px":"",)"
        R"("avgPx":"2000.5","fillSz":"3","attachAlgoOrds":[],"linkedAlgoOrd":{"algoId":""}}]})");
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(std::get<Order>(order[0]), (Order{"5", std::nullopt, Symbol("ETH", "USDT"), Side::Sell,
                                                      OrderType::Market, OrderStatus::Filled, dec("3"), dec("3"),
                                                      std::nullopt, dec("2000.5")}));

    const auto account = decode(
        R"({"arg":{"channel":"account","uid":"1"},"data":[{"uTime":"1","totalEq":"2","details":[)"
        R"({"ccy":"USDT","availBal":"10","frozenBal":"1"},{"ccy":"BTC","availBal":"0.5"},{"ccy":"ETH"}]}]})");
    ASSERT_EQ(account.size(), 1u);
    EXPECT_EQ(std::get<BalanceUpdate>(account[0]).balances.size(), 3u);

    for (const char* nothing : {"pong", "not json", R"({"event":"subscribe","arg":{"channel":"trades"}})",
                                R"({"arg":{"channel":"trades"}})", R"({"arg":{"channel":"candle1m"},"data":[[]]})",
                                R"({"event":"login","code":"0"})"})
        EXPECT_TRUE(decode(nothing).empty()) << nothing;
}

TEST_F(OkxStreamTest, UserStreamLogsInThenSubscribes) {
    auto client = make();
    ws->on_connect = answer_logins;
    ASSERT_TRUE(client->subscribe_user_data());
    ASSERT_EQ(ws->lines.size(), 1u);
    WsLine& line = ws->line();
    EXPECT_EQ(line.url, "wss://ws.okx.com:443/ws/v5/private");
    expect_keepalive(line);
    // Signed with whole seconds: HMAC-SHA256 of "1700000000GET/users/self/verify", computed independently.
    ASSERT_EQ(line.sent.size(), 2u);
    EXPECT_EQ(line.sent[0], std::string(R"({"op":"login","args":[{"apiKey":")") + std::string(kOkxKey) +
                                R"(","passphrase":")" + std::string(kOkxPassphrase) +
                                R"(","timestamp":"1700000000","sign":"TJciVYXq3J7GA5bdLZsn+a7e9LF68Raynfu18KI2oGg="}]})");
    // The subscription follows the venue's admission of the login.
    EXPECT_EQ(line.sent[1], kUserSubscribe);

    line.text(R"({"arg":{"channel":"account","uid":"1"},"data":[{"details":[{"ccy":"USDT","availBal":"1"}]}]})");
    auto events = client->poll_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<BalanceUpdate>(events[0]));

    ASSERT_TRUE(client->keepalive_user_data());
    EXPECT_EQ(line.sent.back(), "ping");

    // A drop: the new connection logs in again and subscribes once admitted.
    line.drop();
    events = client->poll_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<Disconnected>(events[0]));
    EXPECT_TRUE(std::holds_alternative<Reconnected>(events[1]));
    ASSERT_EQ(ws->lines.size(), 2u);
    EXPECT_EQ(ws->line(1).sent.size(), 2u);
    EXPECT_EQ(ws->line(1).sent[1], kUserSubscribe);
    EXPECT_TRUE(client->poll_events().empty());  // the login's answer yields no event

    // Called again: a new connection replaces the first.
    ASSERT_TRUE(client->subscribe_user_data());
    EXPECT_TRUE(ws->line(1).closed_by_client);
    EXPECT_EQ(ws->lines.size(), 3u);
}

TEST_F(OkxStreamTest, UserStreamRefusals) {
    EXPECT_EQ(make({.credentials = false})->subscribe_user_data().error(),
              ExchangeError::invalid_credentials("signed WebSocket requires credentials"));
    EXPECT_EQ(make({.passphrase = false})->subscribe_user_data().error(),
              ExchangeError::invalid_credentials("OKX requires a passphrase"));
    EXPECT_TRUE(ws->urls.empty());
    EXPECT_TRUE(make()->keepalive_user_data());

    // A refused login is the caller's error, and the connection is not kept.
    ws->on_connect = [](WsLine& line) {
        line.on_send = [](WsLine& l, const std::string&) {
            l.text(R"({"event":"error","code":"60009","msg":"Login failed.","connId":"x"})");
        };
    };
    auto client = make();
    const Status refused = client->subscribe_user_data();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ExchangeError::Kind::AuthenticationFailed);
    EXPECT_EQ(refused.error().to_string(),
              R"(authentication failed: OKX refused the WebSocket login (code "60009"): "Login failed.")");
    EXPECT_EQ(ws->last().sent.size(), 1u);  // no subscription after a refusal
    EXPECT_TRUE(ws->last().closed_by_client);
    EXPECT_EQ(client->user_stream.connection(), nullptr);

    // A refusal that repeats its keys, read by the last ones, would be an
    // admission: it is none, neither for the caller nor for the connection's
    // own answer that subscribes.
    constexpr std::string_view kRepeated = R"({"event":"error","code":"60009","event":"login","code":"0"})";
    ws->on_connect = [kRepeated](WsLine& line) {
        line.on_send = [kRepeated](WsLine& l, const std::string&) { l.text(std::string(kRepeated)); };
    };
    const Status repeated = client->subscribe_user_data();
    ASSERT_FALSE(repeated);
    EXPECT_EQ(repeated.error(), ExchangeError::deserialization("duplicate field `event`"));
    EXPECT_EQ(ws->last().sent.size(), 1u);

    ws->on_connect = {};
    EXPECT_EQ(make()->subscribe_user_data().error(), ExchangeError::timeout());
}

}  // namespace
}  // namespace olvane::testing
