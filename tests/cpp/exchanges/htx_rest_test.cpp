// HTX REST: signature version 2 against independently computed vectors, the
// reply envelopes and error codes in the venue's documented forms, symbols,
// and market data (ticker, candles, step0 book).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/exchanges/htx/internal.hpp"
#include "exchanges/htx_fixture.hpp"

namespace olvane::testing {
namespace {

using Kind = ExchangeError::Kind;
// The authentication parameters that open the signed queries below. Their upper-case keys sort
// before lower-case ones in byte order, so business parameters follow them, and the colons of the
// time stand percent-encoded as %3A. The expected signatures are computed over this text, so a
// change to any character here means computing them anew.
constexpr std::string_view kSigned =
    "AccessKeyId=e2xxxxxx-99xxxxxx-84xxxxxx-7xxxx&SignatureMethod=HmacSHA256&SignatureVersion=2&"
    "Timestamp=2017-05-11T15%3A19%3A30";

// The signed text is the method, the host, the path and the sorted query joined by newlines, and
// its digest is appended last as Signature. The digest's base64 padding "=" shows up in the URL as
// %3D.
TEST_F(HtxTest, SignedGetSortsTheQueryAndSignsTheFourLines) {
    auto client = make();
    http->ok(R"({"status":"ok","data":[]})");
    // The parameters go in with "symbol" ahead of "account-id", the reverse of their order in the
    // expected URL, so a client that signed them as given would fail here.
    ASSERT_TRUE(client->signed_request(HttpMethod::Get, "/v1/order/openOrders", {{"symbol", "btcusdt"}, {"account-id", "1"}}));
    // HMAC-SHA256 (Python's hmac) over "GET\napi.huobi.pro\n/v1/order/openOrders\n" and the sorted query.
    EXPECT_EQ(last().url, "https://api.huobi.pro/v1/order/openOrders?" + std::string(kSigned) +
                              "&account-id=1&symbol=btcusdt&Signature=pFWJ29ewNdNsroBkj1rXOomx6wJl82dOkCqQVHuxuNk%3D");
    // A signed GET carries its credentials in the query, so nothing is expected in the headers or
    // the body.
    EXPECT_EQ(last().method, HttpMethod::Get);
    EXPECT_TRUE(last().headers.empty());
    EXPECT_FALSE(last().body);
}

// Three requests are made in turn, with one reply queued for each: a POST without a body, a POST
// with one, and a GET whose keys repeat and whose values need escaping.
TEST_F(HtxTest, SignedPostCarriesItsBodyAsJsonAndEqualKeysKeepTheirOrder) {
    auto client = swap();
    http->ok(R"({"status":"ok"})").ok(R"({"status":"ok"})").ok(R"({"status":"ok"})");
    ASSERT_TRUE(client->signed_request(HttpMethod::Post, "/linear-swap-api/v1/swap_cross_order", {}));
    EXPECT_EQ(last().url, "https://api.hbdm.com/linear-swap-api/v1/swap_cross_order?" + std::string(kSigned) +
                              "&Signature=6LkhKn9NNX4vJxzfZMB6xldfTGF0arEPYu2ehFyipbA%3D");
    EXPECT_FALSE(last().body);  // an empty body goes out as none, without a content type
    EXPECT_TRUE(last().headers.empty());

    // "{}" is a body of two characters, not an empty one, so it is sent as it stands and brings
    // the content type that the first POST goes without.
    ASSERT_TRUE(client->signed_request(HttpMethod::Post, "/x", {}, "{}"));
    EXPECT_EQ(body(), "{}");
    EXPECT_EQ(header_of(last(), "Content-Type"), "application/json");

    // The value mixes a space, "/", "+", "=" and a two-byte UTF-8 letter. The space must become
    // %20 rather than "+", and the letter is escaped byte by byte as %C3%A9.
    ASSERT_TRUE(client->signed_request(HttpMethod::Get, "/x", {{"b", "2"}, {"a", "x y/+=\xc3\xa9"}, {"b", "1"}}));
    const std::string query = query_of(last());
    // Sorting goes by key alone and is stable: "b" was given as 2 and then 1 and stays so, where a
    // sort that also compared values would put b=1 first. The leading "&" and the trailing
    // "&Signature=" fix the parameters' place between the authentication keys and the digest.
    EXPECT_NE(query.find("&a=x%20y%2F%2B%3D%C3%A9&b=2&b=1&Signature="), std::string::npos) << query;
}

// The swaps' v5 calls sign as the rest do: a GET's business parameters are
// in its query and in the signed text, sorted after the upper-case keys; a
// POST's body is not signed. HMAC-SHA256 (Python's hmac) over each text.
TEST_F(HtxTest, SwapCallsSignTheirQueryButNeverTheirBody) {
    // The GET comes first and shows its parameters in the URL; the POST that follows goes to the
    // same path with none of its order fields in the query.
    auto client = swap();
    http->ok(R"({"code":200,"message":"Success","data":{"order_id":"1551218163888664576","side":"buy","state":"new"}})");
    ASSERT_TRUE(client->query_order(btc_usdt(), "1551218163888664576"));
    // "GET\napi.hbdm.com\n/v5/trade/order\n" and the sorted query.
    EXPECT_EQ(last().url, "https://api.hbdm.com/v5/trade/order?" + std::string(kSigned) +
                              "&contract_code=BTC-USDT&margin_mode=cross&order_id=1551218163888664576"
                              "&Signature=7uzK30JmCadJUqJXZC8OG%2BCYJBf8%2BLDx%2BIgm14JpsXA%3D");
    EXPECT_FALSE(last().body);

    // "POST\napi.hbdm.com\n/v5/trade/order\n" and the four parameters alone.
    const std::string signed_post = "https://api.hbdm.com/v5/trade/order?" + std::string(kSigned) +
                                    "&Signature=Fe61zXuDCa8bWqT8n874VBKpbjmwP5HRI3aV%2BJSYkIs%3D";
    // Two orders that differ in quantity must go out under one and the same URL. If the body took
    // part in the signed text, at least one of the two would miss the expected signature.
    for (const char* quantity : {"1", "2"}) {
        http->ok(R"({"code":200,"data":{"order_id":"1","client_order_id":"2"}})");
        ASSERT_TRUE(client->place_order(market(Side::Buy, quantity)));
        EXPECT_EQ(last().url, signed_post) << quantity;
        EXPECT_EQ(header_of(last(), "Content-Type"), "application/json");
    }
}

// This is the plain form of the time, with its colons unescaped; they turn into %3A when it is
// placed in a query. 1700000000999 loses its 999 milliseconds instead of rounding up to 22:13:21.
TEST(HtxTimestamp, FloorsToTheSecondInUtc) {
    EXPECT_EQ(htx::timestamp_text(0), "1970-01-01T00:00:00");
    EXPECT_EQ(htx::timestamp_text(1700000000999), "2023-11-14T22:13:20");
    // One millisecond before the epoch tells flooring from truncation: -1 / 1000 in C++ gives 0,
    // which would print as 1970-01-01T00:00:00, while flooring gives second -1.
    EXPECT_EQ(htx::timestamp_text(-1), "1969-12-31T23:59:59");
}

// Two refusals made on the client's side: a signed call without credentials, and a market kind
// that can be constructed but is turned down when it is used.
TEST_F(HtxTest, SignedCallsNeedCredentialsAndRouting) {
    auto bare = make(MarketKind::Spot, false);
    EXPECT_EQ(bare->balances().error(), ExchangeError::invalid_credentials("signed endpoint requires credentials"));
    auto coin = make(MarketKind::CoinMFutures);
    EXPECT_EQ(coin->base_url, "https://api.hbdm.com");
    const auto refused = coin->ticker(btc_usdt());
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is_unsupported());
    // Just the part of the message that names the refused market is looked for, so the wording
    // after it may change without breaking the test.
    EXPECT_NE(refused.error().message().find("HTX: coin-margined (inverse) futures"), std::string::npos);
    // Checked after both calls, this shows that neither refusal reached the transport; no reply
    // was queued for them either.
    EXPECT_TRUE(http->requests.empty());
}

// Each row is a raw reply and the outcome the shared envelope check must give it. The check runs
// before any endpoint reads its data, so these rules hold for whatever call is made through it.
TEST_F(HtxTest, EnvelopesInEveryFormTheVenueWrites) {
    struct Case {
        std::uint16_t status;
        std::string body;
        HeaderList headers;
        std::optional<ExchangeError> expected;  // none: accepted
    };
    // An integer "code" of 200 or a "status" of "ok" accepts a reply; the text "200" does not.
    // JSON that is no envelope is a deserialization error under HTTP 200, but under 404 or 500 it
    // becomes a venue error with the status as code and the whole body as message. Rate limits
    // arrive as HTTP 429 or 418, as "rate-limit" or as 1032, and take their wait from
    // "retry-after" when it is sent: "3" gives three seconds, no header gives no wait.
    const std::vector<Case> cases{
        {200, R"({"status":"ok","data":1})", {}, std::nullopt},
        {200, R"({"code":200,"data":{}})", {}, std::nullopt},
        {200, R"({"code":403,"message":"denied"})", {}, ExchangeError::venue("403", "denied")},
        {200, R"({"status":"error","err-code":"api-signature-not-valid","err-msg":"bad"})", {},
         from_code(ExchangeError::authentication_failed("bad"), "api-signature-not-valid")},
        // Someone else's JSON says nothing in HTX's terms: the status and the body speak.
        {200, R"({"code":"200"})", {},
         ExchangeError::deserialization(R"(the reply is no HTX envelope (body: {"code":"200"}))")},
        {500, R"({"error":"upstream"})", {}, ExchangeError::venue("500", R"({"error":"upstream"})")},
        {404, R"({"message":"no route"})", {}, ExchangeError::venue("404", R"({"message":"no route"})")},
        {200, R"({"status":"error"})", {},
         ExchangeError::deserialization(R"(the reply is no HTX envelope (body: {"status":"error"}))")},
        {429, R"({"message":"slow down"})", {{"retry-after", "3"}}, ExchangeError::rate_limited(std::chrono::seconds(3))},
        {418, "", {}, ExchangeError::rate_limited(std::nullopt)},
        {502, "<html>bad gateway</html>", {}, ExchangeError::venue("502", "<html>bad gateway</html>")},
        // An envelope that repeats a key is refused: the last "status" would
        // turn the refusal into a success.
        {200, R"({"status":"error","err-code":"api-signature-not-valid","err-msg":"bad","status":"ok","data":1})", {},
         ExchangeError::deserialization(R"(duplicate field `status` (body: {"status":"error","err-code":)"
                                        R"("api-signature-not-valid","err-msg":"bad","status":"ok","data":1}))")},
        {200, R"({"status":"error","err-code":"rate-limit","err-msg":"slow"})", {{"retry-after", "2"}},
         ExchangeError::rate_limited(std::chrono::seconds(2))},
        {200, R"({"status":"error","err-code":"rate-limit"})", {}, ExchangeError::rate_limited(std::nullopt)},
        // The venue's documented balance refusal, and an order below the minimum value.
        {200, R"({"status":"error","err-code":"order-accountbalance-error","err-msg":"balance"})", {},
         ExchangeError::insufficient_balance()},
        {200, R"({"status":"error","err-code":"order-value-min-error","err-msg":"min 5"})", {},
         from_code(ExchangeError::filter_violation("min 5"), "order-value-min-error")},
        {200, R"({"status":"error","err-code":"base-record-invalid","err-msg":"gone"})", {},
         from_code(ExchangeError::not_found("gone"), "base-record-invalid")},
        // The linear swaps write an integer err_code.
        {200, R"({"status":"error","err_code":1047,"err_msg":"Insufficient margin available.","ts":1})", {},
         ExchangeError::insufficient_balance()},
        {200, R"({"status":"error","err_code":1066,"err_msg":"other"})", {}, ExchangeError::venue("1066", "other")},
        // The swaps' v5 envelope: "code" 200 with data of any shape, or none.
        {200, R"({"code":200,"message":"Success","data":{"order_id":"1"},"ts":1737020044270})", {}, std::nullopt},
        {200, R"({"code":200,"message":"Success","data":[],"ts":1})", {}, std::nullopt},
        {200, R"({"code":200,"message":"Success","data":null,"ts":1})", {}, std::nullopt},
        {200, R"({"code":200,"msg":"Success","data":{"asset_mode":1},"ts":1})", {}, std::nullopt},
        {200, R"({"code":1048,"message":"Insufficient close amount available.","data":null,"ts":1})", {},
         ExchangeError::venue("1048", "Insufficient close amount available.")},
        // Some replies name the text "msg", some write both, one of them null
        // or empty: the one that holds text is the venue's word.
        {200, R"({"code":1066,"msg":"field empty","ts":1})", {}, ExchangeError::venue("1066", "field empty")},
        {200, R"({"code":1067,"message":null,"msg":"The client_order_id field is invalid."})", {},
         ExchangeError::venue("1067", "The client_order_id field is invalid.")},
        {200, R"({"code":1067,"message":"","msg":"The client_order_id field is invalid.","ts":1})", {},
         ExchangeError::venue("1067", "The client_order_id field is invalid.")},
        {200, R"({"code":1066,"message":"field empty","msg":null,"ts":1})", {},
         ExchangeError::venue("1066", "field empty")},
        {200, R"({"code":1061,"message":"This order doesnt exist.","ts":1})", {},
         from_code(ExchangeError::not_found("This order doesnt exist."), "1061")},
        {200, R"({"code":1017,"message":"Order doesnt exist.","ts":1})", {},
         from_code(ExchangeError::not_found("Order doesnt exist."), "1017")},
        {200, R"({"code":1032,"message":"The number of access exceeded the limit.","ts":1})", {},
         ExchangeError::rate_limited(std::nullopt)},
        // A body the venue's gateway could not read, answered in its own words.
        {400, "Cannot deserialize value of type `java.util.ArrayList<CancelAlgoOrdersReq>`", {},
         ExchangeError::venue("400", "Cannot deserialize value of type `java.util.ArrayList<CancelAlgoOrdersReq>`")},
        {200, "not json", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // A fresh client for each row keeps the outcome from depending on anything the previous
        // reply left behind in it.
        auto client = make();
        http->reply(c.status, c.body, c.headers);
        const auto reply = client->public_get("/market/depth", {});
        // This row has no expected error in the table and yet must fail, so it has to be caught
        // before the branch that takes an empty expectation as accepted. The parser's own wording
        // is left open: the kind and the quoted body are what count.
        if (c.body == "not json") {
            ASSERT_FALSE(reply);
            EXPECT_EQ(reply.error().kind(), Kind::Deserialization);
            EXPECT_NE(reply.error().text().find("(body: not json)"), std::string::npos);
        } else if (!c.expected) {
            EXPECT_TRUE(reply) << reply.error().to_string();
        } else {
            // A failed ASSERT returns from the whole test, so the rows after it do not run; it
            // also guards the call to error() below, which needs a reply that holds one.
            ASSERT_FALSE(reply);
            EXPECT_EQ(reply.error(), *c.expected);
        }
    }
}

// The id is split at a known lower-case quote at its end and both halves are upper-cased. Where
// that cannot be done the whole id becomes the base with an empty quote: "usdt" would leave no
// base, "BTCUSDT" does not match in case, and "abc" ends in no known quote.
TEST(HtxSymbols, SpotSymbolsSplitByTheVenuesQuoteSuffixes) {
    const std::vector<std::pair<std::string, Symbol>> cases{
        {"btcusdt", Symbol("BTC", "USDT")}, {"ethbtc", Symbol("ETH", "BTC")}, {"btcusdc", Symbol("BTC", "USDC")},
        {"usdt", Symbol("USDT", "")},      {"BTCUSDT", Symbol("BTCUSDT", "")}, {"abc", Symbol("ABC", "")},
    };
    for (const auto& [id, symbol] : cases) EXPECT_EQ(htx::split_spot_symbol(id), symbol) << id;
    EXPECT_EQ(htx::spot_symbol(btc_usdt()), "btcusdt");
    EXPECT_EQ(htx::contract_code(btc_usdt()), "BTC-USDT");
    EXPECT_EQ(htx::split_contract_code("ETH-USDT"), Symbol("ETH", "USDT"));
    // A contract code is split at its dash and not by quote suffix, so without a dash even a
    // familiar quote stays part of the base.
    EXPECT_EQ(htx::split_contract_code("ETHUSDT"), Symbol("ETHUSDT", ""));
}

TEST_F(HtxTest, TickerReadsTheBaseVolumeOfTheVenuesReply) {
    auto client = make();
    // The venue's reply: "vol" is the quote turnover (here in exponent form), "amount" the base volume.
    http->ok(R"({"ch":"market.btcusdt.detail.merged","status":"ok","ts":1629788763750,"tick":{"id":272156789143,)"
             R"("version":272156789143,"open":50080.0,"close":49820.92,"low":48767.0,"high":50500.0,)"
             R"("amount":12055.365781937457,"vol":5.985618685709001E8,"count":420573,"bid":[49819.48,2.58112],)"
             R"("ask":[49819.49,0.002411]}})");
    const auto t = client->ticker(btc_usdt());
    ASSERT_TRUE(t) << t.error().to_string();
    EXPECT_EQ(path_of(last()), "/market/detail/merged");
    EXPECT_EQ(query_of(last()), "symbol=btcusdt");
    EXPECT_EQ(t->last, dec("49820.92"));
    EXPECT_EQ(t->bid, dec("49819.48"));
    EXPECT_EQ(t->ask, dec("49819.49"));
    EXPECT_TRUE(t->volume.identical(dec("12055.365781937457")));  // every digit the venue sent
    // The time comes from the envelope's "ts", which stands outside "tick".
    EXPECT_EQ(t->timestamp, 1629788763750);

    // The swap ticker goes to another host and path and names its market by contract code, but its
    // reply is read by the same rules. Figures may be texts or numbers, mixed within one reply.
    auto linear = swap();
    http->ok(R"({"status":"ok","tick":{"close":"36009.9","amount":"1.5","vol":"1500","bid":[36009.8,3],)"
             R"("ask":[36010,1]}})");
    const auto s = linear->ticker(btc_usdt());
    ASSERT_TRUE(s) << s.error().to_string();
    EXPECT_EQ(last().url, "https://api.hbdm.com/linear-swap-ex/market/detail/merged?contract_code=BTC-USDT");
    // "amount" is 1.5 and "vol" is 1500, so reading the wrong member would show at once.
    EXPECT_EQ(s->volume, dec("1.5"));
    EXPECT_EQ(s->timestamp, 0);  // no top-level ts

    // These replies pass the envelope check and fail in the ticker's own reading. An empty "bid"
    // array is reported by the index that is missing, and a boolean is refused as a figure instead
    // of counting as 1.
    for (const auto& [reply, error] : std::vector<std::pair<std::string, std::string>>{
             {R"({"status":"ok"})", "missing tick"},
             {R"({"status":"ok","tick":{"close":1,"amount":1,"bid":[],"ask":[2]}})", "missing bid[0]"},
             {R"({"status":"ok","tick":{"close":1,"bid":[1],"ask":[2]}})", "missing field amount"},
             {R"({"status":"ok","tick":{"close":true,"amount":1,"bid":[1],"ask":[2]}})", "not a number: true"},
         }) {
        http->ok(reply);
        EXPECT_EQ(client->ticker(btc_usdt()).error(), ExchangeError::deserialization(error)) << reply;
    }
}

TEST_F(HtxTest, KlinesMapTheIntervalAndComeOldestFirstInMilliseconds) {
    auto client = make();
    // Intervals the venue spells differently are translated, such as "1h" to "60min". One without
    // a translation, here "2h", "1M" and the empty text, is passed on unchanged for the venue to
    // judge.
    for (const auto& [interval, period] : std::vector<std::pair<std::string, std::string>>{
             {"1m", "1min"}, {"1h", "60min"}, {"4h", "4hour"}, {"1w", "1week"}, {"2h", "2h"}, {"1M", "1M"}, {"", ""}}) {
        http->ok(R"({"status":"ok","data":[]})");
        ASSERT_TRUE(client->klines(btc_usdt(), interval, 3));
        // A public query keeps the order in which its parameters were given, "symbol" before
        // "period", unlike the sorted signed one. An empty period still appears, as "period=".
        EXPECT_EQ(query_of(last()), "symbol=btcusdt&period=" + period + "&size=3");
    }
    // A row with "high" as text and the rest as numbers, its prices chosen to form a valid candle:
    // low 0.5 <= open 1 and close 2 <= high 2.5. "amount" and "vol" differ so that the volume
    // check can tell them apart.
    const auto row = [](int id) {
        return R"({"id":)" + std::to_string(id) + R"(,"open":1,"high":"2.5","low":0.5,"close":2,"amount":10,"vol":99})";
    };
    // The rows are served newest first, 300, 200, 100, and must come back reversed.
    http->ok(ok_data("[" + row(300) + "," + row(200) + "," + row(100) + "]"));
    const auto candles = client->klines(btc_usdt(), "1m", 3);
    ASSERT_TRUE(candles) << candles.error().to_string();
    ASSERT_EQ(candles->size(), 3u);
    // The venue's "id" is the open time in seconds.
    EXPECT_EQ((*candles)[0].timestamp(), 100000);
    EXPECT_EQ((*candles)[2].timestamp(), 300000);
    EXPECT_EQ((*candles)[0].high(), 2.5);
    EXPECT_EQ((*candles)[0].volume(), 10);

    // Unlike the prices, "id" must be a JSON integer: 1.5 and the text "5" are both reported as
    // missing. In the last row the figures are readable but low 2 lies above open 1, so the
    // candle's own check refuses it and its message is passed on.
    for (const auto& [rows, error] : std::vector<std::pair<std::string, std::string>>{
             {R"([{"id":1.5,"open":1,"high":1,"low":1,"close":1,"amount":1}])", "kline id missing"},
             {R"([{"id":"5","open":1,"high":1,"low":1,"close":1,"amount":1}])", "kline id missing"},
             {R"([{"open":1,"high":1,"low":1,"close":1,"amount":1}])", "kline id missing"},
             {R"([{"id":5,"open":1,"high":"x","low":1,"close":1,"amount":1}])", "field high not a number"},
             {R"([{"id":5,"open":1,"high":3,"low":2,"close":2.5,"amount":1}])",
              "invalid candle: low must be <= open and <= close"},
         }) {
        http->ok(ok_data(rows));
        EXPECT_EQ(client->klines(btc_usdt(), "1m", 1).error(), ExchangeError::deserialization(error)) << rows;
    }
    // A reply without "data" is an error, whereas the empty array used above is a valid answer
    // with no candles.
    http->ok(R"({"status":"ok"})");
    EXPECT_EQ(client->klines(btc_usdt(), "1m", 1).error(), ExchangeError::deserialization("missing kline data"));
}

// The requested depth does not enter the request: 5 and 500 lead to the same URL and, for equal
// replies, to equal books.
TEST_F(HtxTest, OrderBookIsTheWholeStep0Book) {
    auto client = make();
    // The first level has its price as text, and the second has a third element, 9, which is
    // ignored. The outer "ts" of 1 differs from the one in "tick", which is where the book's time
    // must come from.
    const std::string reply =
        R"({"status":"ok","ts":1,"tick":{"ts":1629788763000,"version":77,"bids":[["100.5",2],[100.4,1,9]],"asks":[]}})";
    http->ok(reply).ok(reply);
    const auto five = client->order_book(btc_usdt(), 5);
    // Copied before the next call, since last() then refers to the newer request.
    const std::string first_url = last().url;
    const auto many = client->order_book(btc_usdt(), 500);
    EXPECT_EQ(last().url, first_url);
    EXPECT_EQ(first_url, "https://api.huobi.pro/market/depth?symbol=btcusdt&type=step0");
    ASSERT_TRUE(five && many);
    EXPECT_EQ(*five, *many);
    EXPECT_EQ(five->last_update_id, 77u);
    EXPECT_EQ(five->timestamp, 1629788763000);
    ASSERT_EQ(five->bids.size(), 2u);
    EXPECT_EQ(five->bids[0], (BookLevel{dec("100.5"), dec("2")}));
    EXPECT_TRUE(five->asks.empty());

    // Each level needs a price and a quantity, and both sides must be present: an empty "asks" is
    // a valid empty side, but leaving the member out is an error. The first row's negative version
    // is not what fails it; the level without a quantity is.
    for (const auto& [tick, error] : std::vector<std::pair<std::string, std::string>>{
             {R"({"version":-3,"bids":[["1"]],"asks":[]})", "depth quantity missing"},
             {R"({"bids":[[]],"asks":[]})", "depth price missing"},
             {R"({"bids":[5],"asks":[]})", "depth level not an array"},
             {R"({"bids":[]})", "missing depth levels"},
         }) {
        http->ok(R"({"status":"ok","tick":)" + tick + "}");
        EXPECT_EQ(client->order_book(btc_usdt(), 5).error(), ExchangeError::deserialization(error)) << tick;
    }
    // With both sides in order, a version of -3 does not fail the book: it reads as 0 instead of
    // wrapping round to a huge unsigned update id.
    http->ok(R"({"status":"ok","tick":{"version":-3,"bids":[],"asks":[]}})");
    EXPECT_EQ(client->order_book(btc_usdt(), 5)->last_update_id, 0u);
}

}  // namespace
}  // namespace olvane::testing
