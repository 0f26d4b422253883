// Bybit REST: signing, the reply envelope and its error table, market data,
// and the market ids in both directions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exchanges/bybit/records.hpp"
#include "exchanges/bybit_fixture.hpp"

namespace olvane::testing::bybit_test {
namespace {

using Kind = ExchangeError::Kind;

const HeaderList& headers(const HttpRequest& r) { return r.headers; }

// The query's outcome is thrown away because the empty list is only there to let the call finish;
// the test is about the request that was recorded.
TEST_F(BybitTest, SignedGetSignsTheQueryAsSent) {
    auto client = linear();
    http->ok(ok(R"({"list":[]})"));
    (void)client->query_order(btc_usdt(), "1");
    const HttpRequest& r = http->requests.at(0);
    // Parameter order matters here as well as the values: the signature below covers this exact
    // query text, so moving orderId ahead of symbol would change both.
    EXPECT_EQ(r.url, "https://api.bybit.com/v5/order/realtime?category=linear&symbol=BTCUSDT&orderId=1");
    EXPECT_EQ(r.method, HttpMethod::Get);
    EXPECT_FALSE(r.body);
    // timestamp + key + window + query, computed apart from the code under test.
    const HeaderList expected{{"X-BAPI-API-KEY", std::string(kKey)},
                              {"X-BAPI-TIMESTAMP", "1700000000000"},
                              {"X-BAPI-RECV-WINDOW", "5000"},
                              {"X-BAPI-SIGN", "479cc5c49e03b9758d149dd0fd37055a00df5ed769e0519cb77a621c0eae0e6b"}};
    // Comparing the whole list also shows that a GET carries these four headers and no
    // Content-Type.
    EXPECT_EQ(headers(r), expected);
}

// A POST puts its parameters in the body, and the signature is taken over that text in place of
// the query.
TEST_F(BybitTest, SignedPostSignsTheBodyAndSaysItIsJson) {
    auto client = linear();
    http->ok(ok(R"({"orderId":"1","orderLinkId":""})"));
    ASSERT_TRUE(client->cancel_order(btc_usdt(), "1"));
    const HttpRequest& r = http->last();
    EXPECT_EQ(r.url, "https://api.bybit.com/v5/order/cancel");
    EXPECT_EQ(r.method, HttpMethod::Post);
    // The body is compared as text, not as parsed JSON, because the signature depends on its
    // bytes: the same keys in another order would need another signature.
    EXPECT_EQ(r.body, R"({"category":"linear","orderId":"1","symbol":"BTCUSDT"})");
    // The assertion stops the test before the indexing below could run past the end. The fifth
    // header is the Content-Type that comes after the four signing ones.
    ASSERT_EQ(r.headers.size(), 5u);
    EXPECT_EQ(r.headers[3].second, "7ba226bdb03087dd7573b70fc734be71ffafc9a5ab8989f374879b6c8ffa9982");
    EXPECT_EQ(r.headers[4], (std::pair<std::string, std::string>{"Content-Type", "application/json"}));
}

TEST_F(BybitTest, TestEnvironmentChangesOnlyTheHost) {
    auto main_client = make();
    auto test_client = make({.testnet = true});
    // Each client makes a signed call and then a public one, so requests 0 and 1 belong to the
    // main client and 2 and 3 to the test one. The checks below depend on this order.
    for (auto* c : {main_client.get(), test_client.get()}) {
        http->ok(ok(R"({"list":[{"coin":[]}]})"));
        ASSERT_TRUE(c->balances());
        http->ok(ok(R"({"list":[{"lastPrice":"1","bid1Price":"1","ask1Price":"1","volume24h":"1"}]})"));
        ASSERT_TRUE(c->ticker(btc_usdt()));
    }
    EXPECT_EQ(http->requests[0].url, "https://api.bybit.com/v5/account/wallet-balance?accountType=UNIFIED");
    EXPECT_EQ(http->requests[2].url, "https://api-testnet.bybit.com/v5/account/wallet-balance?accountType=UNIFIED");
    EXPECT_EQ(http->requests[3].url, "https://api-testnet.bybit.com/v5/market/tickers?category=spot&symbol=BTCUSDT");
    // With the same key, clock and query the signatures match, which shows that the host is not
    // part of what is signed.
    EXPECT_EQ(http->requests[0].headers, http->requests[2].headers);
    // Public calls carry no key, even from a client that holds one.
    EXPECT_TRUE(http->requests[1].headers.empty());
}

// A time of -5 ms is before 1970. It has to go out as plain signed text, neither failing the call
// nor wrapping round to a huge unsigned number.
TEST_F(BybitTest, ClockBeforeTheEpochIsSignedNotFatal) {
    auto client = make();
    client->set_clock(fixed_clock(-5));
    http->ok(ok(R"({"list":[{"coin":[]}]})"));
    ASSERT_TRUE(client->balances());
    EXPECT_EQ(header_of(http->last(), "X-BAPI-TIMESTAMP"), "-5");
}

// Both texts here would change the request if pasted in raw: one would add a second category to
// the query, the other would close the JSON string early and add a second category to the body.
TEST_F(BybitTest, CallerTextsCannotAddParametersOrBreakBodies) {
    auto client = linear();
    http->ok(ok(R"({"list":[]})")).ok(ok(R"({"list":[]})"));
    (void)client->query_order(Symbol("BTC", "USDT&category=spot"), "1&orderLinkId=x");
    // Each & becomes %26 and each = becomes %3D, so three parameters remain. The symbol's text
    // comes out in upper case, while the order id keeps its case.
    EXPECT_EQ(query_of(http->requests[0]),
              "category=linear&symbol=BTCUSDT%26CATEGORY%3DSPOT&orderId=1%26orderLinkId%3Dx");
    http->ok(ok(R"({"orderId":"1"})"));
    ASSERT_TRUE(client->cancel_order(btc_usdt(), R"(1","category":"spot)"));
    // Parsing the body back gives the id whole, quotes included, so the writer escaped it, and
    // category keeps the client's own value.
    EXPECT_EQ(body()["orderId"], R"(1","category":"spot)");
    EXPECT_EQ(body()["category"], "linear");
    // A text the JSON writer cannot write is refused, nothing sent.
    const std::size_t sent = http->requests.size();
    // The byte 0xff never occurs in valid UTF-8, so it cannot go into a JSON string. The unchanged
    // request count shows that the refusal comes before sending.
    EXPECT_EQ(client->cancel_order(btc_usdt(), "\xff").error().kind(), Kind::InvalidOrder);
    EXPECT_EQ(http->requests.size(), sent);
}

// Each reply goes through cancel_order and its error is compared whole, so a wrong kind, code or
// text fails the case. When the body is an envelope, retCode picks the error; when it is not JSON,
// the HTTP status becomes the code.
TEST_F(BybitTest, EnvelopeDecidesWhateverTheStatus) {
    struct Case {
        int status;
        std::string body;
        HeaderList headers;
        ExchangeError expected;
    };
    const std::string html = "<html>" + std::string(300, 'x') + "</html>";
    // Known codes map to not found, authentication, balance or rate limit errors; others, such as
    // 10002 and -1, stay venue errors with the number as text. Balance errors drop the venue's
    // message. A rate limit takes its wait from retry-after, here 2 seconds, and has none without
    // that header. In the last case retCode is a string: column 14 is the closing quote of "0",
    // after 11 characters up to the colon and 3 for the value.
    const std::vector<Case> cases{
        {200, R"({"retCode":110001,"retMsg":"order not exists"})", {},
         from_code(ExchangeError::not_found("order not exists"), "110001")},
        {200, R"({"retCode":170213,"retMsg":"Order does not exist."})", {},
         from_code(ExchangeError::not_found("Order does not exist."), "170213")},
        {200, R"({"retCode":10002,"retMsg":"invalid request, please check your server timestamp"})", {},
         ExchangeError::venue("10002", "invalid request, please check your server timestamp")},
        // The venue's parameter error keeps its code and text.
        {200, R"({"retCode":10001,"retMsg":"params error: qty invalid"})", {},
         ExchangeError::venue("10001", "params error: qty invalid")},
        {401, R"({"retCode":10003,"retMsg":"API key is invalid."})", {},
         from_code(ExchangeError::authentication_failed("API key is invalid."), "10003")},
        {401, R"({"retCode":10004,"retMsg":"error sign!"})", {},
         from_code(ExchangeError::authentication_failed("error sign!"), "10004")},
        {200, R"({"retCode":33004,"retMsg":"api key expire"})", {},
         from_code(ExchangeError::authentication_failed("api key expire"), "33004")},
        {200, R"({"retCode":110007,"retMsg":"ab not enough for new order"})", {}, ExchangeError::insufficient_balance()},
        {200, R"({"retCode":170131,"retMsg":"Insufficient balance."})", {}, ExchangeError::insufficient_balance()},
        {200, R"({"retCode":-1,"retMsg":"x"})", {}, ExchangeError::venue("-1", "x")},
        {429, R"({"retCode":10006,"retMsg":"Too many visits!"})", {{"retry-after", "2"}},
         ExchangeError::rate_limited(std::chrono::seconds(2))},
        {200, R"({"retCode":10018,"retMsg":"limit"})", {}, ExchangeError::rate_limited(std::nullopt)},
        {503, html, {}, ExchangeError::venue("503", html)},
        {403, "access too frequent", {}, ExchangeError::venue("403", "access too frequent")},
        {200, R"({"retCode":"0","result":{}})", {},
         ExchangeError::deserialization("invalid type: string \"0\", expected i64 at line 1 column 14 (body: "
                                        R"({"retCode":"0","result":{}}))")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // (linear: a spot cancel that finds no order asks the conditional book too)
        auto client = linear();
        http->reply(static_cast<std::uint16_t>(c.status), c.body, c.headers);
        const Status s = client->cancel_order(btc_usdt(), "1");
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error(), c.expected) << s.error().to_string();
    }
    // An unreadable body under status 200 is quoted in the error, but only in part. Of 300
    // characters the first 200 appear, followed by dots; the two searches together fix the cut at
    // exactly 200. The 503 page above, also longer than 200, is kept whole because it becomes a
    // venue error.
    auto client = make();
    http->ok(std::string(300, 'y'));
    const std::string text = client->cancel_order(btc_usdt(), "1").error().to_string();
    EXPECT_NE(text.find(std::string(200, 'y') + "...)"), std::string::npos) << text;
    EXPECT_EQ(text.find(std::string(201, 'y')), std::string::npos);
}

TEST_F(BybitTest, EnvelopeForms) {
    auto client = make();
    // retCode 0 under a 4xx status is still success; the array form and a
    // missing result are read too.
    http->reply(400, ok("null")).ok("[0]").ok(R"([0,"OK",null])").ok(R"({"retCode":0})");
    // The four queued replies are used up one per call, in order. The array form is read by
    // position as code, message, result, and may stop after the code.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(client->cancel_order(btc_usdt(), "1")) << i;
    // These fail to decode although two of them carry a code of 0: a repeated key, an array with a
    // fourth element, and an object without retCode. Only the code is required, but it must be
    // there once.
    http->ok(R"({"retCode":0,"retCode":0})").ok(R"([0,"OK",null,1])").ok(R"({"retMsg":"OK"})");
    for (int i = 0; i < 3; ++i) {
        const Status s = client->cancel_order(btc_usdt(), "1");
        ASSERT_FALSE(s) << i;
        EXPECT_EQ(s.error().kind(), Kind::Deserialization) << s.error().to_string();
    }
}

// The second entry holds 1 in each price, so reading the wrong entry would show at once. Fields
// the ticker does not use, such as indexPrice and the sizes, are passed over.
TEST_F(BybitTest, TickerReadsTheFirstEntryOfTheDocumentedReply) {
    auto client = linear();
    http->ok(ok(R"({"category":"linear","list":[{"symbol":"BTCUSDT","lastPrice":"16597.00","indexPrice":"16598.54",)"
                R"("markPrice":"16596.00","bid1Price":"16596.00","bid1Size":"1.757","ask1Price":"16597.50",)"
                R"("ask1Size":"15.325","volume24h":"49337.318","turnover24h":"81785.0"},)"
                R"({"symbol":"ETHUSDT","lastPrice":"1","bid1Price":"1","ask1Price":"1","volume24h":"1"}]})"));
    const Result<Ticker> t = client->ticker(btc_usdt());
    ASSERT_TRUE(t) << t.error().to_string();
    EXPECT_EQ(http->last().url, "https://api.bybit.com/v5/market/tickers?category=linear&symbol=BTCUSDT");
    // The entry has no time: the envelope's "time" is when the venue read it.
    EXPECT_EQ(*t, (Ticker{btc_usdt(), dec("16597"), dec("16596"), dec("16597.5"), dec("49337.318"), 1700000000123}));

    // An empty list under retCode 0 is reported as not found, and the message names the pair with
    // a slash instead of the venue's id.
    http->ok(ok(R"({"list":[]})"));
    EXPECT_EQ(client->ticker(btc_usdt()).error(), ExchangeError::not_found("no ticker for BTC/USDT"));
    http->ok(ok(R"({"list":[{"lastPrice":"1","bid1Price":"1","ask1Price":"1"}]})"));
    EXPECT_NE(client->ticker(btc_usdt()).error().text().find("missing field `volume24h`"), std::string::npos);
    http->ok(ok(R"({"list":[{"lastPrice":"x","bid1Price":"1","ask1Price":"1","volume24h":"1"}]})"));
    // A search with rfind limited to position 0 succeeds only if the text begins with these words,
    // whatever follows them.
    EXPECT_EQ(client->ticker(btc_usdt()).error().text().rfind("invalid decimal \"x\"", 0), 0u);

    // A reply without a time gives 0; a time that does not read fails, never 0.
    const std::string entry = R"({"list":[{"lastPrice":"1","bid1Price":"1","ask1Price":"1","volume24h":"1"}]})";
    http->ok(R"({"retCode":0,"retMsg":"OK","result":)" + entry + "}");
    EXPECT_EQ(client->ticker(btc_usdt())->timestamp, 0);
    http->ok(R"({"retCode":0,"retMsg":"OK","result":)" + entry + R"(,"time":"1700000000123"})");
    const Result<Ticker> bad_time = client->ticker(btc_usdt());
    ASSERT_FALSE(bad_time);
    EXPECT_EQ(bad_time.error(),
              ExchangeError::deserialization("reply time not an integer: string \"1700000000123\""));
}

TEST_F(BybitTest, KlinesMapIntervalsAndComeOldestFirst) {
    // Case matters: "1M" becomes M while "1m" becomes 1. A text with no mapping, such as "60" or
    // "1H", is passed on as it is, and percent-encoding keeps "8h&x=1" from adding a parameter.
    const std::pair<const char*, const char*> intervals[] = {{"1h", "60"}, {"1M", "M"}, {"1m", "1"}, {"1d", "D"},
                                                             {"60", "60"}, {"1H", "1H"}, {"8h&x=1", "8h%26x%3D1"}};
    auto client = make();
    for (const auto& [caller, venue] : intervals) {
        http->ok(ok(R"({"list":[]})"));
        ASSERT_TRUE(client->klines(btc_usdt(), caller, 200));
        EXPECT_EQ(query_of(http->last()), std::string("category=spot&symbol=BTCUSDT&interval=") + venue + "&limit=200");
    }
    // The rows arrive newest first and must come back reversed. The last row has only six values,
    // which is enough, since the seventh is not needed for a candle.
    http->ok(ok(R"({"symbol":"BTCUSDT","category":"spot","list":[)"
                R"(["1670608920000","17071","17073","17027","17055.5","268611","15.74462667"],)"
                R"(["1670608860000","17000","17100","16990","17071","10","1"],)"
                R"(["1670608800000","16900","17010","16890","17000","5"]]})"));
    const auto candles = client->klines(btc_usdt(), "1m", 3);
    ASSERT_TRUE(candles) << candles.error().to_string();
    ASSERT_EQ(candles->size(), 3u);
    EXPECT_EQ(candles->at(0).timestamp(), 1670608800000);
    EXPECT_EQ(candles->at(2).timestamp(), 1670608920000);
    // The close is the fifth value of a row. An exact comparison of floating-point numbers works
    // because 17055.5 has an exact binary form.
    EXPECT_EQ(candles->at(2).close(), 17055.5);

    // A row reads as start, open, high, low, close, volume. Five values are one too few; a start
    // in exponent form is not an integer; and a high of 9 under a low of 11 is refused by the
    // candle's own check. "NaN" does parse as a number, so it is caught later, as a volume that is
    // not finite.
    const std::pair<const char*, const char*> bad[] = {
        {R"(["1","1","1","1","1"])", "deserialization error: kline row too short"},
        {R"(["1.7e12","1","1","1","1","1"])", "deserialization error: kline start not an integer: invalid digit found in string"},
        {R"(["1","1","x","1","1","1"])", "deserialization error: kline field not a number: invalid float literal"},
        {R"(["1","10","9","11","10","1"])", "deserialization error: invalid candle: high must be >= low"},
        {R"(["1","1","1","1","1","NaN"])", "deserialization error: invalid candle: volume must be finite"},
    };
    for (const auto& [row, text] : bad) {
        http->ok(ok(std::string(R"({"list":[)") + row + "]}"));
        const auto r = client->klines(btc_usdt(), "1m", 1);
        ASSERT_FALSE(r) << row;
        EXPECT_EQ(r.error().to_string(), text);
    }
    // An unquoted number in a row is refused even though its value would be usable: the values
    // must be strings.
    http->ok(ok(R"({"list":[["1",1,"1","1","1","1"]]})"));
    EXPECT_EQ(client->klines(btc_usdt(), "1m", 1).error().kind(), Kind::Deserialization);
}

// The update id comes from u, not seq, and the time from ts, not cts, which differ here by 3 ms. A
// level with quantity 0 stays in the snapshot, and the bids keep the venue's order.
TEST_F(BybitTest, OrderBookSnapshot) {
    auto client = make();
    http->ok(ok(R"({"s":"BTCUSDT","a":[["16638.64","0.008479"]],"b":[["16638.27","0.305749"],["16638.1","0"]],)"
                R"("ts":1672765737733,"u":5277055,"seq":1,"cts":1672765737730})"));
    const auto book = client->order_book(btc_usdt(), 50);
    ASSERT_TRUE(book) << book.error().to_string();
    EXPECT_EQ(query_of(http->last()), "category=spot&symbol=BTCUSDT&limit=50");
    EXPECT_EQ(book->last_update_id, 5277055u);
    EXPECT_EQ(book->timestamp, 1672765737733);
    EXPECT_EQ(book->bids, (std::vector<BookLevel>{{dec("16638.27"), dec("0.305749")}, {dec("16638.1"), dec("0")}}));
    EXPECT_EQ(book->asks.size(), 1u);

    // A limit of 0 is sent as given, not dropped or replaced by a default, and a reply without ts
    // is still a valid book.
    http->ok(ok(R"({"s":"BTCUSDT","a":[],"b":[],"u":123})"));
    ASSERT_TRUE(client->order_book(btc_usdt(), 0));
    EXPECT_EQ(query_of(http->last()), "category=spot&symbol=BTCUSDT&limit=0");
    // Each of these breaks one rule: a level has exactly two values, u is not negative, a quantity
    // is a string, and u must be present.
    for (const char* bad : {R"({"a":[["1","2","3"]],"b":[],"u":1})", R"({"a":[],"b":[],"u":-1})",
                            R"({"a":[["1",2]],"b":[],"u":1})", R"({"a":[],"b":[]})"}) {
        http->ok(ok(bad));
        EXPECT_EQ(client->order_book(btc_usdt(), 1).error().kind(), Kind::Deserialization) << bad;
    }
}

// These market kinds can be constructed and named, but a call on them fails as unsupported. No
// reply is queued, and the empty request list at the end shows that nothing was sent.
TEST_F(BybitTest, UnroutedKindsAndNames) {
    for (const MarketKind kind : {MarketKind::CoinMFutures, MarketKind::Margin}) {
        auto client = make({.kind = kind});
        EXPECT_TRUE(client->ticker(btc_usdt()).error().is_unsupported());
        EXPECT_EQ(client->name(), "bybit");
    }
    EXPECT_TRUE(http->requests.empty());
}

// The quote is taken from the end of the id, so USDCUSDT gives USDC against USDT although it also
// begins with a quote name. An id that is nothing but a quote, such as USDT, would leave no base
// and is kept whole with an empty quote. So is one with no known suffix, such as BTCPERP. Matching
// is by exact case: btcusdt is not split, and only its letters are raised.
TEST(BybitSymbols, SplitByQuoteSuffix) {
    const std::pair<const char*, Symbol> cases[] = {
        {"BTCUSDT", Symbol("BTC", "USDT")},  {"USDCUSDT", Symbol("USDC", "USDT")}, {"ETHUSDC", Symbol("ETH", "USDC")},
        {"BTCEUR", Symbol("BTC", "EUR")},    {"ETHBTC", Symbol("ETH", "BTC")},     {"BTCETH", Symbol("BTC", "ETH")},
        {"BTCUSD", Symbol("BTC", "USD")},    {"XUSD", Symbol("X", "USD")},         {"USDT", Symbol("USDT", "")},
        {"USD", Symbol("USD", "")},          {"BTCPERP", Symbol("BTCPERP", "")},   {"btcusdt", Symbol("BTCUSDT", "")},
    };
    for (const auto& [id, expected] : cases) EXPECT_EQ(bybit::split_market_id(id), expected) << id;
    // The other direction joins base and quote with no separator.
    EXPECT_EQ(bybit::market_id(btc_usdt()), "BTCUSDT");
}

}  // namespace
}  // namespace olvane::testing::bybit_test
