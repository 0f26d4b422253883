// KuCoin REST: signing, the reply envelope and its codes, and market data on
// the spot and futures hosts.
#include <string>
#include <vector>

#include "exchanges/kucoin_fixture.hpp"

namespace olvane::testing {
namespace {

using Kind = ExchangeError::Kind;

// Signatures computed independently (HMAC-SHA256, standard Base64) over
// timestamp + method + path and query as sent + body.
TEST_F(KucoinTest, SignedRequestsCarryTheFiveHeadersOverTheTextAsSent) {
    auto c = make();
    http->ok(ok(R"({"items":[]})")).ok(ok(R"({"items":[]})"));
    ASSERT_TRUE(c->open_orders(btc_usdt()));
    const HttpRequest& r = http->requests.at(0);
    EXPECT_EQ(r.url, "https://api.kucoin.com/api/v1/orders?status=active&symbol=BTC-USDT&currentPage=1&pageSize=100");
    const HeaderList expected{{"KC-API-KEY", std::string(kKcKey)},
                              {"KC-API-SIGN", "n7Axjd22XdXEuSYe+e6BPFJH4UGdzghknxoqHDGMirc="},
                              {"KC-API-TIMESTAMP", "1700000000000"},
                              {"KC-API-PASSPHRASE", "rCQLceabDs9bTtekyKrojca1eHgPWu+ISsuMZXyeqbk="},
                              {"KC-API-KEY-VERSION", "2"}};
    EXPECT_EQ(r.headers, expected);
    EXPECT_FALSE(r.body);

    auto f = futures();
    http->ok(ok("[]"));
    ASSERT_TRUE(f->positions(std::nullopt));
    EXPECT_EQ(http->last().url, "https://api-futures.kucoin.com/api/v1/positions");
    EXPECT_EQ(header_of(http->last(), "KC-API-SIGN"), "ZJoo9zciwnXph4gHR7sPPBtgUrVl6i0AxJ/cJP/5+fM=");
}

TEST_F(KucoinTest, APostSignsItsBodyAndSendsContentTypeLast) {
    auto c = make();
    http->ok(ok(R"({"orderId":"5bd6e9286d99522a52e458de"})"));
    OrderRequest order = limit(Side::Buy, "0.5", "30000");
    order.client_order_id = "mine";
    ASSERT_TRUE(c->place_order(order));
    const HttpRequest& r = http->last();
    EXPECT_EQ(body_text(0), R"({"clientOid":"mine","price":"30000","side":"buy","size":"0.5","symbol":"BTC-USDT","type":"limit"})");
    ASSERT_EQ(r.headers.size(), 6u);
    EXPECT_EQ(r.headers.back(), (std::pair<std::string, std::string>{"Content-Type", "application/json"}));
    EXPECT_EQ(header_of(r, "KC-API-SIGN"), "nt+CuA/yzkqVf9wou2PSYWnp+X1A5OoyORL/G61oO4Q=");
}

TEST_F(KucoinTest, ThePathIsSignedPercentEncodedAsSent) {
    auto c = make();
    http->ok(ok("null"));
    ASSERT_TRUE(c->cancel_order(btc_usdt(), "a/b c"));
    EXPECT_EQ(path_of(http->last()), "/api/v1/orders/a%2Fb%20c");
    EXPECT_EQ(header_of(http->last(), "KC-API-SIGN"), "VDinAP4GegJ/VQxtEVXPQ+NrvwCaEGRXnLXZ9SanonE=");
}

TEST_F(KucoinTest, CredentialsAreCheckedBeforeAnythingIsSent) {
    auto none = make({.credentials = false});
    EXPECT_EQ(none->balances().error().text(), "signed endpoint requires credentials");
    auto bare = make({.passphrase = false});
    const auto refused = bare->balances();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), Kind::InvalidCredentials);
    EXPECT_EQ(refused.error().text(), "KuCoin requires a passphrase");
    EXPECT_TRUE(http->requests.empty());
    // Market data needs none.
    http->ok(ok(R"({"time":1,"last":"1","buy":"1","sell":"1","vol":"1"})"));
    EXPECT_TRUE(bare->ticker(btc_usdt()));
    EXPECT_TRUE(http->last().headers.empty());
}

TEST_F(KucoinTest, EnvelopeCodesMapOntoErrorKinds) {
    struct Case {
        const char* code;
        const char* msg;
        Kind kind;
    };
    const Case cases[] = {
        {"400003", "KC-API-KEY not exists", Kind::AuthenticationFailed},
        {"400005", "Signature error", Kind::AuthenticationFailed},
        {"400007", "Access denied", Kind::AuthenticationFailed},
        {"200004", "Balance insufficient!", Kind::InsufficientBalance},
        {"400100", "account.available.amount -- Insufficient balance", Kind::InsufficientBalance},
        {"400100", "Parameter Error: size", Kind::Venue},  // the generic parameter error keeps its code
        {"404000", "Url Not Found", Kind::NotFound},
        {"400600", "order not exist", Kind::NotFound},
        {"400008", "x", Kind::Venue},
        {"40000", "x", Kind::Venue},
        {"", "x", Kind::Venue},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.code) + " " + k.msg);
        auto c = make();
        http->reply(400, std::string(R"({"code":")") + k.code + R"(","msg":")" + k.msg + R"("})");
        const auto r = c->balances();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), k.kind) << r.error().to_string();
        if (k.kind == Kind::Venue) {
            EXPECT_EQ(r.error().code(), k.code);
        }
    }
}

TEST_F(KucoinTest, RateLimitsTakeTheRetryAfterDelay) {
    auto c = make();
    http->reply(429, R"({"code":"429000","msg":"Too Many Requests"})", {{"retry-after", "2"}});
    auto r = c->ticker(btc_usdt());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Kind::RateLimited);
    EXPECT_EQ(r.error().retry_after(), std::chrono::seconds(2));
    http->reply(200, R"({"code":"429000","msg":"Too Many Requests"})");
    r = c->ticker(btc_usdt());
    EXPECT_EQ(r.error().kind(), Kind::RateLimited);
    EXPECT_FALSE(r.error().retry_after());
    // A limiter's own page, without an envelope, is a rate limit as well.
    http->reply(429, "<html>slow down</html>", {{"retry-after", "1"}});
    r = c->ticker(btc_usdt());
    EXPECT_EQ(r.error().kind(), Kind::RateLimited);
    EXPECT_EQ(r.error().retry_after(), std::chrono::seconds(1));
}

TEST_F(KucoinTest, RepliesWithoutAnEnvelope) {
    auto c = make();
    http->reply(502, "<html>bad gateway</html>");
    auto r = c->ticker(btc_usdt());
    EXPECT_EQ(r.error().kind(), Kind::Venue);
    EXPECT_EQ(r.error().code(), "502");
    http->ok(R"({"code":"200000","data":{}} {"x":1})");
    EXPECT_EQ(c->ticker(btc_usdt()).error().kind(), Kind::Deserialization);
    http->ok(R"({"code":"200000","code":"200000","data":{}})");
    EXPECT_EQ(c->ticker(btc_usdt()).error().kind(), Kind::Deserialization);
    http->ok(R"({"msg":"no code"})");
    EXPECT_NE(c->ticker(btc_usdt()).error().text().find("missing field `code`"), std::string::npos);
}

TEST_F(KucoinTest, SpotTicker) {
    auto c = make();
    http->ok(ok(R"({"time":1602832092060,"symbol":"BTC-USDT","buy":"11328.9","sell":"11329","changeRate":"-0.0055",
        "changePrice":"-63.6","high":"11610","low":"11200","vol":"2282.70993217","volValue":"25984946.157790431",
        "last":"11328.9","averagePrice":"11360.66065903","takerFeeRate":"0.001"})"));
    const auto t = c->ticker(btc_usdt());
    ASSERT_TRUE(t) << t.error().to_string();
    EXPECT_EQ(http->last().url, "https://api.kucoin.com/api/v1/market/stats?symbol=BTC-USDT");
    EXPECT_EQ(t.value().last, dec("11328.9"));
    EXPECT_EQ(t.value().bid, dec("11328.9"));
    EXPECT_EQ(t.value().ask, dec("11329"));
    EXPECT_EQ(t.value().volume, dec("2282.70993217"));
    EXPECT_EQ(t.value().timestamp, 1602832092060);

    http->ok(ok(R"({"last":"1","buy":null,"sell":"1","vol":"1"})"));
    EXPECT_NE(c->ticker(btc_usdt()).error().text().find("invalid type: null"), std::string::npos);
    http->ok(ok(R"({"last":"1","buy":"","sell":"1","vol":"1"})"));
    EXPECT_NE(c->ticker(btc_usdt()).error().text().find("invalid decimal"), std::string::npos);
    http->ok(ok(R"({"buy":"1","sell":"1","vol":"1"})"));
    EXPECT_NE(c->ticker(btc_usdt()).error().text().find("missing field `last`"), std::string::npos);
    http->ok(ok(R"({"last":"1","buy":"1","sell":"1","vol":"1"})"));
    EXPECT_EQ(c->ticker(btc_usdt()).value().timestamp, 0);
}

// The futures host has its own market-data paths and shapes: the contract id,
// prices as texts or numbers, times in nanoseconds.
TEST_F(KucoinTest, FuturesTickerUsesTheContractPath) {
    auto c = futures();
    http->ok(ok(R"({"sequence":1638444978558,"symbol":"XBTUSDTM","side":"sell","size":1,"tradeId":"1638444978558",
        "price":"57500.0","bestBidPrice":"57499.9","bestBidSize":1000,"bestAskPrice":57500.1,"bestAskSize":26,
        "ts":1712728112345678901})"));
    const auto t = c->ticker(btc_usdt());
    ASSERT_TRUE(t) << t.error().to_string();
    EXPECT_EQ(http->last().url, "https://api-futures.kucoin.com/api/v1/ticker?symbol=XBTUSDTM");
    EXPECT_EQ(t.value().last, dec("57500.0"));
    EXPECT_EQ(t.value().bid, dec("57499.9"));
    EXPECT_EQ(t.value().ask, dec("57500.1"));
    EXPECT_EQ(t.value().volume, dec("0"));
    EXPECT_EQ(t.value().timestamp, 1712728112345);
}

TEST_F(KucoinTest, SpotCandlesComeOldestFirst) {
    auto c = make();
    http->ok(ok(R"([["300","3","3.5","4","2","10","30"],["200","2","2.5","3","1.5","5","10"],["100","1","1.5","2","0.5","1","1"]])"));
    const auto k = c->klines(btc_usdt(), "1h", 3);
    ASSERT_TRUE(k) << k.error().to_string();
    EXPECT_EQ(http->last().url, "https://api.kucoin.com/api/v1/market/candles?symbol=BTC-USDT&type=1hour");
    EXPECT_EQ(http->requests.size(), 1u);
    ASSERT_EQ(k.value().size(), 3u);
    // The venue's times are seconds; candles count milliseconds.
    EXPECT_EQ(k.value()[0].timestamp(), 100000);
    EXPECT_EQ(k.value()[2].timestamp(), 300000);
    // open, close, high, low, volume
    EXPECT_EQ(k.value()[2].open(), 3);
    EXPECT_EQ(k.value()[2].close(), 3.5);
    EXPECT_EQ(k.value()[2].high(), 4);
    EXPECT_EQ(k.value()[2].low(), 2);
    EXPECT_EQ(k.value()[2].volume(), 10);

    for (const char* interval : {"8h", "1M", "7m"}) {
        http->ok(ok("[]"));
        ASSERT_TRUE(c->klines(btc_usdt(), interval, 1));
    }
    EXPECT_EQ(decode_params(query_of(http->requests[1]))["type"], "8hour");
    EXPECT_EQ(decode_params(query_of(http->requests[2]))["type"], "1M");
    EXPECT_EQ(decode_params(query_of(http->requests[3]))["type"], "7m");

    struct Bad {
        const char* rows;
        const char* text;
    };
    const Bad bad[] = {
        {R"([["1","1","1","1","1"]])", "kline row too short"},
        {R"([["12.5","1","1","1","1","1"]])", "kline time not an integer"},
        {R"([["1","1","1","abc","1","1"]])", "kline field not a number"},
        {R"([["1","1","1","1","2","1"]])", "invalid candle: high must be >= low"},
        {R"([["1",1,"1","1","1","1"]])", "invalid type"},
        {R"({"rows":[]})", "invalid type"},
    };
    for (const Bad& b : bad) {
        http->ok(ok(b.rows));
        const auto r = c->klines(btc_usdt(), "1m", 1);
        ASSERT_FALSE(r) << b.rows;
        EXPECT_NE(r.error().text().find(b.text), std::string::npos) << r.error().text();
    }
}

TEST_F(KucoinTest, FuturesCandlesUseTheKlinePathAndItsColumns) {
    auto c = futures();
    // [time ms, open, high, low, close, volume, turnover], numbers.
    http->ok(ok(R"([[1575331200000,7495.01,8309.67,7250,7463.55,0,0],[1575374400000,7463.55,8000,7400,7800,12,90000]])"));
    const auto k = c->klines(btc_usdt(), "1h", 2);
    ASSERT_TRUE(k) << k.error().to_string();
    EXPECT_EQ(http->last().url, "https://api-futures.kucoin.com/api/v1/kline/query?symbol=XBTUSDTM&granularity=60");
    EXPECT_EQ(http->requests.size(), 1u);
    ASSERT_EQ(k.value().size(), 2u);
    EXPECT_EQ(k.value()[0].timestamp(), 1575331200000);
    EXPECT_EQ(k.value()[0].open(), 7495.01);
    EXPECT_EQ(k.value()[0].high(), 8309.67);
    EXPECT_EQ(k.value()[0].low(), 7250);
    EXPECT_EQ(k.value()[0].close(), 7463.55);
    EXPECT_EQ(k.value()[1].volume(), 12);
    http->ok(ok(R"([[1,"1",1,1,1,1]])"));
    EXPECT_NE(c->klines(btc_usdt(), "1h", 1).error().text().find("kline field not a number"), std::string::npos);
}

// `limit` is the number of newest candles: a page holding more is cut to
// them, a longer history is read page by page, each page the window that ends
// where the one before began.
TEST_F(KucoinTest, CandlesHonourTheLimit) {
    const auto spot_rows = [](std::int64_t newest, int count) {
        std::string rows = "[";
        for (int i = 0; i < count; ++i) {
            const std::string t = std::to_string(newest - i * 60);
            rows += std::string(i ? "," : "") + R"([")" + t + R"(","1","1","1","1","1","1"])";
        }
        return ok(rows + "]");
    };
    auto c = make();
    http->ok(spot_rows(1700000000, 4));
    auto k = c->klines(btc_usdt(), "1m", 2);
    ASSERT_TRUE(k) << k.error().to_string();
    ASSERT_EQ(k.value().size(), 2u);
    EXPECT_EQ(k.value()[0].timestamp(), 1699999940000);
    EXPECT_EQ(k.value()[1].timestamp(), 1700000000000);

    // 1502 candles: a full page of 1500, then the window before its oldest
    // candle (whose end repeats that candle).
    http->requests.clear();
    const std::int64_t oldest = 1700000000 - 1499 * 60;
    http->ok(spot_rows(1700000000, 1500)).ok(spot_rows(oldest, 4));
    k = c->klines(btc_usdt(), "1m", 1502);
    ASSERT_TRUE(k) << k.error().to_string();
    ASSERT_EQ(k.value().size(), 1502u);
    EXPECT_EQ(k.value().front().timestamp(), (oldest - 120) * 1000);
    EXPECT_EQ(k.value().back().timestamp(), 1700000000000);
    ASSERT_EQ(http->requests.size(), 2u);
    // The window goes out in the venue's seconds.
    auto window = decode_params(query_of(http->requests[1]));
    EXPECT_EQ(window["endAt"], std::to_string(oldest));
    EXPECT_EQ(window["startAt"], std::to_string(oldest - 1500 * 60));

    // The history ends: an empty window ends the listing with what there is.
    http->requests.clear();
    http->ok(spot_rows(1700000000, 3)).ok(ok("[]"));
    EXPECT_EQ(c->klines(btc_usdt(), "1m", 10).value().size(), 3u);
    EXPECT_EQ(http->requests.size(), 2u);
    // An interval the table does not know has no length to count back by.
    http->requests.clear();
    http->ok(spot_rows(1700000000, 3));
    EXPECT_EQ(c->klines(btc_usdt(), "7m", 10).value().size(), 3u);
    EXPECT_EQ(http->requests.size(), 1u);

    // Futures: pages of 500, times in milliseconds, the window in "from"/"to".
    auto f = futures();
    const auto futures_rows = [](std::int64_t oldest_ms, int count) {
        std::string rows = "[";
        for (int i = 0; i < count; ++i)
            rows += std::string(i ? "," : "") + "[" + std::to_string(oldest_ms + i * 60000) + ",1,1,1,1,1,1]";
        return ok(rows + "]");
    };
    http->requests.clear();
    http->ok(futures_rows(1700000000000, 3)).ok(futures_rows(1700000000000 - 2 * 60000, 3));
    k = f->klines(btc_usdt(), "1m", 5);
    ASSERT_TRUE(k) << k.error().to_string();
    ASSERT_EQ(k.value().size(), 5u);
    EXPECT_EQ(k.value().front().timestamp(), 1700000000000 - 2 * 60000);
    EXPECT_EQ(k.value().back().timestamp(), 1700000000000 + 2 * 60000);
    window = decode_params(query_of(http->requests[1]));
    EXPECT_EQ(window["to"], "1700000000000");
    EXPECT_EQ(window["from"], std::to_string(1700000000000 - 500 * 60000));
}

TEST_F(KucoinTest, SpotBook) {
    auto c = make();
    http->ok(ok(R"({"time":1700000000001,"sequence":"3262786978","bids":[["6500.12","0.45054140"],["6500.11","0.45054140"]],
        "asks":[["6500.16","0.57753524"]]})"));
    const auto b = c->order_book(btc_usdt(), 5);
    ASSERT_TRUE(b) << b.error().to_string();
    EXPECT_EQ(http->last().url, "https://api.kucoin.com/api/v1/market/orderbook/level2_20?symbol=BTC-USDT");
    EXPECT_EQ(b.value().last_update_id, 3262786978u);
    ASSERT_EQ(b.value().bids.size(), 2u);
    EXPECT_TRUE(b.value().bids[0].quantity.identical(dec("0.45054140")));
    EXPECT_EQ(b.value().asks[0].price, dec("6500.16"));
    EXPECT_EQ(b.value().timestamp, 1700000000001);

    for (const auto& [sequence, expected] : std::vector<std::pair<std::string, std::uint64_t>>{
             {"", 0}, {"-5", 0}, {"+17", 17}, {"+", 0}, {"99999999999999999999", 0}}) {
        http->ok(ok(R"({"sequence":")" + sequence + R"(","bids":[],"asks":[]})"));
        EXPECT_EQ(c->order_book(btc_usdt(), 20).value().last_update_id, expected) << sequence;
    }
    http->ok(ok(R"({"bids":[["1","2","3"]],"asks":[]})"));
    EXPECT_NE(c->order_book(btc_usdt(), 20).error().text().find("invalid length 3"), std::string::npos);
    http->ok(ok(R"({"bids":[["1","x"]],"asks":[]})"));
    EXPECT_NE(c->order_book(btc_usdt(), 20).error().text().find("invalid decimal"), std::string::npos);
}

TEST_F(KucoinTest, FuturesBookReadsNumbersExactly) {
    auto c = futures();
    http->ok(ok(R"({"symbol":"XBTUSDTM","sequence":100,"asks":[[5000.1,1000],[6000.0,1983]],
        "bids":[[3200.0,800],[3100.123456789,100]],"ts":1604643655040584408})"));
    const auto b = c->order_book(btc_usdt(), 20);
    ASSERT_TRUE(b) << b.error().to_string();
    EXPECT_EQ(http->last().url, "https://api-futures.kucoin.com/api/v1/level2/depth20?symbol=XBTUSDTM");
    EXPECT_EQ(b.value().last_update_id, 100u);
    EXPECT_TRUE(b.value().bids[1].price.identical(dec("3100.123456789")));
    EXPECT_EQ(b.value().asks[1].quantity, dec("1983"));
    EXPECT_EQ(b.value().timestamp, 1604643655040);
}

TEST_F(KucoinTest, CoinMarginedFuturesReachTheFuturesHostButAreRefused) {
    auto c = make({.kind = MarketKind::CoinMFutures});
    EXPECT_EQ(c->base_url, "https://api-futures.kucoin.com");
    EXPECT_TRUE(c->ticker(btc_usdt()).error().is_unsupported());
    EXPECT_TRUE(http->requests.empty());
}

}  // namespace
}  // namespace olvane::testing
