// OKX REST: signing, the reply envelope and its error table, market data.
#include <gtest/gtest.h>

#include <string>

#include "core/exchanges/okx/venue.hpp"
#include "exchanges/okx_fixture.hpp"

namespace olvane::testing {
namespace {

using nlohmann::json;
using Kind = ExchangeError::Kind;

// Adds nothing to the shared fixture and just gives these tests their own suite name. The tests
// queue canned replies on http, call the client, then inspect the requests http recorded.
class OkxRestTest : public OkxTest {};

// The expected signature is a literal, so it holds only while the fixture's clock and credentials,
// the path and the order of the query parameters stay as they are. A change to one of them needs a
// newly computed value.
TEST_F(OkxRestTest, SignedGetSignsTimestampMethodPathAndQuery) {
    auto client = make();
    // The order lookup finds nothing in this reply and its result is discarded, because the test
    // is about the request alone.
    http->ok(okx_ok(json::array()));
    (void)client->query_order(btc_usdt(), "1");
    // The first request is picked by index because an empty answer from the plain book sends
    // query_order on to the algo book, so the last request may be a different one.
    const HttpRequest& r = http->requests.at(0);
    EXPECT_EQ(r.url, "https://www.okx.com/api/v5/trade/order?instId=BTC-USDT&ordId=1");
    EXPECT_EQ(r.method, HttpMethod::Get);
    EXPECT_FALSE(r.body);
    // HMAC-SHA256 of "2023-11-14T22:13:20.123ZGET/api/v5/trade/order?instId=BTC-USDT&ordId=1",
    // computed independently.
    const HeaderList expected{{"OK-ACCESS-KEY", std::string(kOkxKey)},
                              {"OK-ACCESS-SIGN", "iXwZHiyQeZjpKJiTFp3ZbFr9Vu5kKnIYl0DgHgxD/U8="},
                              {"OK-ACCESS-TIMESTAMP", "2023-11-14T22:13:20.123Z"},
                              {"OK-ACCESS-PASSPHRASE", std::string(kOkxPassphrase)}};
    // Comparing the whole list also proves what is absent: a GET outside demo mode carries neither
    // the simulated-trading header nor a content type.
    EXPECT_EQ(r.headers, expected);
}

TEST_F(OkxRestTest, SignedPostSignsTheBodyAndDemoAddsItsHeader) {
    auto client = make({.testnet = true});
    http->ok(okx_ok(json::array({okx_result("7", "0", "", "b15")})));
    // The trailing zeros are deliberate: 2.50 and 30000.00 must go out as "2.5" and "30000" in the
    // body below.
    OrderRequest order = limit(Side::Buy, "2.50", "30000.00");
    // A fixed client order id keeps the body, and with it the signature computed over that body,
    // the same from run to run.
    order.client_order_id = "b15";
    ASSERT_TRUE(client->place_order(order));
    const HttpRequest& r = http->last();
    EXPECT_EQ(r.url, "https://www.okx.com/api/v5/trade/order");
    // Compared as raw text, not as parsed JSON, because the signature covers the exact bytes:
    // another key order or number format would be the same JSON but need another signature.
    EXPECT_EQ(*r.body,
              R"({"clOrdId":"b15","instId":"BTC-USDT","ordType":"limit","px":"30000","side":"buy","sz":"2.5","tdMode":"cash"})");
    // The demo header follows the four signing headers, and the content type comes last, sent here
    // because this request has a body.
    const HeaderList expected{{"OK-ACCESS-KEY", std::string(kOkxKey)},
                              {"OK-ACCESS-SIGN", "KWvFq1Tw6iRIclwSX4DqMcRRVOKuf43hYYvwXTRGUMA="},
                              {"OK-ACCESS-TIMESTAMP", "2023-11-14T22:13:20.123Z"},
                              {"OK-ACCESS-PASSPHRASE", std::string(kOkxPassphrase)},
                              {"x-simulated-trading", "1"},
                              {"Content-Type", "application/json"}};
    EXPECT_EQ(r.headers, expected);

    // Public requests carry nothing of the account, demo or not.
    http->ok(okx_ok(json::array({{{"last", "1"}, {"bidPx", "1"}, {"askPx", "1"}, {"vol24h", "1"}}})));
    ASSERT_TRUE(client->ticker(btc_usdt()));
    EXPECT_TRUE(http->last().headers.empty());
}

TEST_F(OkxRestTest, TimestampsAtTheEdgesOfTheClock) {
    auto client = make();
    // The first value ends in 5 ms, which must be padded to ".005". The last is one millisecond
    // before the epoch: the seconds have to round down to -1 with 999 ms left over, giving
    // 23:59:59.999, where rounding toward zero would leave a negative fraction.
    for (const auto& [ms, text] : {std::pair<std::int64_t, const char*>{1704067200005, "2024-01-01T00:00:00.005Z"},
                                   {0, "1970-01-01T00:00:00.000Z"},
                                   {-1, "1969-12-31T23:59:59.999Z"}}) {
        // The clock is read when a request is signed, so replacing it on the existing client is
        // enough for the next call.
        client->set_clock(fixed_clock(ms));
        http->ok(okx_ok(json::array()));
        (void)client->balances();
        EXPECT_EQ(header_of(http->last(), "OK-ACCESS-TIMESTAMP"), text);
    }
}

TEST_F(OkxRestTest, CredentialRefusalsSendNothing) {
    // Missing credentials and a missing passphrase are told apart by their text, though both are
    // invalid_credentials errors.
    EXPECT_EQ(make({.credentials = false})->balances().error(),
              ExchangeError::invalid_credentials("signed endpoint requires credentials"));
    EXPECT_EQ(make({.passphrase = false})->balances().error(),
              ExchangeError::invalid_credentials("OKX requires a passphrase"));
    // The routing check comes first.
    EXPECT_TRUE(make({.kind = MarketKind::Margin, .credentials = false})->balances().error().is_unsupported());
    // Covers the three calls above together: each was refused before anything reached the
    // transport.
    EXPECT_TRUE(http->requests.empty());
}

TEST_F(OkxRestTest, EnvelopeCodesAndHttpFailures) {
    struct Case {
        std::uint16_t status;
        std::string body;
        HeaderList headers;
        ExchangeError expected;
    };
    // Longer than the 200 characters of body an error quotes, so it serves both as a reply that is
    // not JSON and as the input for the shortening check at the end.
    const std::string long_text(300, 'x');
    // Known codes map to typed errors that keep the venue's code, while "1" stays a plain venue
    // error. Status 429 gives a rate limit, with a wait only if "retry-after" is sent. A 503 with
    // an HTML body uses the status as code and the body as message. Under status 200, text that is
    // not JSON, a numeric code and a repeated key all fail to deserialize.
    const Case cases[] = {
        {200, R"({"code":"51603","msg":"Order does not exist","data":[]})", {},
         from_code(ExchangeError::not_found("Order does not exist"), "51603")},
        {200, R"({"code":"1","msg":"Operation failed."})", {}, ExchangeError::venue("1", "Operation failed.")},
        {401, R"({"code":"50113","msg":"Invalid Sign"})", {},
         from_code(ExchangeError::authentication_failed("Invalid Sign"), "50113")},
        {200, R"({"code":"51131","msg":"x"})", {}, ExchangeError::insufficient_balance()},
        {200, R"({"code":"51001","msg":"Instrument ID does not exist"})", {},
         from_code(ExchangeError::invalid_symbol("Instrument ID does not exist"), "51001")},
        {429, R"({"code":"50011","msg":"Too Many Requests"})", {{"retry-after", "2"}},
         ExchangeError::rate_limited(std::chrono::seconds(2))},
        {429, R"({"code":"50011","msg":"Too Many Requests"})", {}, ExchangeError::rate_limited(std::nullopt)},
        {503, "<html>down</html>", {}, ExchangeError::venue("503", "<html>down</html>")},
        {200, long_text, {}, ExchangeError::deserialization("")},
        {200, R"({"code":0,"msg":""})", {}, ExchangeError::deserialization("")},
        {200, R"({"code":"0","code":"0"})", {}, ExchangeError::deserialization("")},
    };
    for (const Case& c : cases) {
        // A new client per row keeps one failure from influencing the next.
        auto client = make();
        http->reply(c.status, c.body, c.headers);
        const Result<std::vector<Balance>> got = client->balances();
        ASSERT_FALSE(got) << c.body;
        // Deserialization errors carry the parser's own wording, so the table leaves their text
        // empty and only the kind is compared. Other errors must match in full.
        if (c.expected.kind() == Kind::Deserialization) {
            EXPECT_EQ(got.error().kind(), Kind::Deserialization) << got.error().to_string();
        } else {
            EXPECT_EQ(got.error(), c.expected) << got.error().to_string();
        }
    }
    auto client = make();
    http->ok(long_text);
    const std::string text = client->balances().error().to_string();
    // Of the 300 characters, the first 200 are quoted, followed by "..." to mark the cut.
    EXPECT_NE(text.find(" (body: " + std::string(200, 'x') + "...)"), std::string::npos) << text;
}

TEST_F(OkxRestTest, EnvelopeWithoutDataAndInArrayForm) {
    // Two envelope shapes: one without "data", which fails where a list is needed, and one written
    // as an array, whose elements are taken by position as code, message and data.
    auto client = make();
    http->ok(R"({"code":"0"})");
    EXPECT_EQ(client->balances().error().kind(), Kind::Deserialization);  // null is no list of accounts
    http->ok(R"(["0","",[{"details":[{"ccy":"BTC","availBal":"1"}]}]])");
    const auto balances = client->balances();
    ASSERT_TRUE(balances) << balances.error().to_string();
    // The record gives just "availBal", so the other amount of the balance reads as 0 instead of
    // failing the reply.
    EXPECT_EQ(balances->at(0), (Balance{"BTC", dec("1"), dec("0")}));
}

TEST_F(OkxRestTest, TickerOnASwapClient) {
    auto client = swap();
    // As the venue documents it.
    http->ok(okx_ok(json::array({{{"instType", "SWAP"}, {"instId", "BTC-USDT-SWAP"}, {"last", "9999.99"},
                                  {"lastSz", "0.1"}, {"askPx", "9999.99"}, {"askSz", "11"}, {"bidPx", "8888.88"},
                                  {"bidSz", "5"}, {"open24h", "9000"}, {"vol24h", "2222"}, {"volCcy24h", "2.2"},
                                  {"ts", "1597026383085"}}})));
    const Result<Ticker> t = client->ticker(btc_usdt());
    ASSERT_TRUE(t) << t.error().to_string();
    EXPECT_EQ(http->last().url, "https://www.okx.com/api/v5/market/ticker?instId=BTC-USDT-SWAP");
    // The request names BTC-USDT-SWAP, yet the ticker carries the caller's own symbol. The volume
    // comes from "vol24h" (2222), not "volCcy24h" (2.2), and the distinct bid of 8888.88 shows
    // that bid and ask are not swapped.
    EXPECT_EQ(*t, (Ticker{btc_usdt(), dec("9999.99"), dec("8888.88"), dec("9999.99"), dec("2222"), 1597026383085}));
}

TEST_F(OkxRestTest, TickerRecordShapes) {
    struct Case {
        json data;
        std::optional<Ticker> expected;  // none: a failure
    };
    const Symbol m = btc_usdt();
    // A missing or unreadable "ts" is tolerated and becomes 0, but prices are strict: "abc" and
    // the bare number 1 both fail. A record may also be an array in the order last, bid, ask,
    // volume, and then three elements are too few.
    const Case cases[] = {
        {json::array({{{"last", "1"}, {"bidPx", "2"}, {"askPx", "3"}, {"vol24h", "4"}}}),
         Ticker{m, dec("1"), dec("2"), dec("3"), dec("4"), 0}},
        {json::array({{{"last", "1"}, {"bidPx", "2"}, {"askPx", "3"}, {"vol24h", "4"}, {"ts", "abc"}}}),
         Ticker{m, dec("1"), dec("2"), dec("3"), dec("4"), 0}},
        {json::array({json::array({"1", "2", "3", "4"})}), Ticker{m, dec("1"), dec("2"), dec("3"), dec("4"), 0}},
        {json::array({json::array({"1", "2", "3"})}), std::nullopt},
        {json::array({{{"last", "abc"}, {"bidPx", "2"}, {"askPx", "3"}, {"vol24h", "4"}}}), std::nullopt},
        {json::array({{{"last", 1}, {"bidPx", "2"}, {"askPx", "3"}, {"vol24h", "4"}}}), std::nullopt},
        {json::object(), std::nullopt},
    };
    for (const Case& c : cases) {
        auto client = make();
        http->ok(okx_ok(c.data));
        const Result<Ticker> t = client->ticker(m);
        if (c.expected) {
            ASSERT_TRUE(t) << c.data.dump() << t.error().to_string();
            EXPECT_EQ(*t, *c.expected);
        } else {
            ASSERT_FALSE(t) << c.data.dump();
            EXPECT_EQ(t.error().kind(), Kind::Deserialization) << t.error().to_string();
        }
    }
    auto client = make();
    http->ok(okx_ok(json::array()));
    // A well-formed reply with no record is not_found, unlike the malformed shapes above, so
    // callers can tell an unknown market from a broken reply.
    EXPECT_EQ(client->ticker(m).error(), ExchangeError::not_found("no ticker for BTC/USDT"));
}

TEST_F(OkxRestTest, KlinesBarsOrderAndRowChecks) {
    auto client = make();
    // Hours, days and weeks go out in upper case whichever way "4h" is written, but minutes must
    // stay in lower case: "1M" is passed on as a bar of its own, so upper-casing "1m" would
    // request something else.
    for (const auto& [interval, bar] : {std::pair<const char*, const char*>{"4h", "4H"}, {"4H", "4H"}, {"3m", "3m"},
                                        {"1M", "1M"}, {"1d", "1D"}, {"1w", "1W"}}) {
        http->ok(okx_ok(json::array()));
        ASSERT_TRUE(client->klines(btc_usdt(), interval, 2));
        EXPECT_EQ(query_of(http->last()), std::string("instId=BTC-USDT&bar=") + bar + "&limit=2");
    }
    // Newest first, as the venue sends them, with its trailing fields.
    http->ok(okx_ok(json::array({json::array({"300", "3", "4", "2", "3", "10", "30", "30", "0"}),
                                 json::array({"200", "2", "3", "1", "2", "10", "20", "20", "1"}),
                                 json::array({"100", "1", "2", "1", "1.5", "10", "15", "15", "1"})})));
    const auto candles = client->klines(btc_usdt(), "1m", 3);
    ASSERT_TRUE(candles) << candles.error().to_string();
    ASSERT_EQ(candles->size(), 3u);
    // The rows arrive as 300, 200, 100 and the candles must come back oldest first, as 100, 200,
    // 300.
    EXPECT_EQ(candles->at(0).timestamp(), 100);
    EXPECT_EQ(candles->at(2).timestamp(), 300);
    // Columns are time, open, high, low, close, so the row for 100 closes at 1.5. Columns after
    // the volume are ignored.
    EXPECT_EQ(candles->at(0).close(), 1.5);

    // In order: five columns where six are needed, a time with a fraction and exponent, a price
    // that is not a number, a low of 2 above a high of 1, and an unquoted number. The last has no
    // expected text, so just its kind is checked.
    const std::pair<json, std::string> bad[] = {
        {json::array({"1", "2", "3", "4", "5"}), "deserialization error: kline row too short"},
        {json::array({"1.5e12", "1", "1", "1", "1", "1"}),
         "deserialization error: kline ts not an integer: invalid digit found in string"},
        {json::array({"1", "1", "1", "x", "1", "1"}), "deserialization error: kline field not a number: invalid float literal"},
        {json::array({"1", "1", "1", "2", "1", "1"}), "deserialization error: invalid candle: high must be >= low"},
        {json::array({"1", "1", 1, "1", "1", "1"}), ""},
    };
    for (const auto& [row, text] : bad) {
        // A valid row goes first to show that one bad row fails the whole call; it is neither
        // skipped nor does it yield a shortened list.
        http->ok(okx_ok(json::array({json::array({"5", "1", "1", "1", "1", "1"}), row})));
        const auto got = client->klines(btc_usdt(), "1m", 2);
        ASSERT_FALSE(got) << row.dump();
        EXPECT_EQ(got.error().kind(), Kind::Deserialization);
        if (!text.empty()) {
            EXPECT_EQ(got.error().to_string(), text);
        }
    }
}

TEST_F(OkxRestTest, OrderBookLevelsAndTs) {
    auto client = make();
    http->ok(okx_ok(json::array({{{"asks", json::array({json::array({"41006.8", "0.60038921", "0", "1"})})},
                                  {"bids", json::array({json::array({"41006.3", "0.30178218", "0", "2"}),
                                                        json::array({"41006.1", "0", "0", "1"})})},
                                  {"ts", "1629966436396"}}})));
    const auto book = client->order_book(btc_usdt(), 5);
    ASSERT_TRUE(book) << book.error().to_string();
    EXPECT_EQ(query_of(http->last()), "instId=BTC-USDT&sz=5");
    // The venue's "ts" fills both fields, so the update id here is a time in milliseconds.
    EXPECT_EQ(book->last_update_id, 1629966436396u);
    EXPECT_EQ(book->timestamp, 1629966436396);
    ASSERT_EQ(book->bids.size(), 2u);
    // A level of size 0 is kept in the snapshot, and elements beyond price and quantity are
    // ignored.
    EXPECT_EQ(book->bids[1], (BookLevel{dec("41006.1"), dec("0")}));
    EXPECT_EQ(book->asks[0], (BookLevel{dec("41006.8"), dec("0.60038921")}));

    // The price is looked for before the quantity, so an empty level reports the missing price.
    const std::pair<json, std::string> levels[] = {
        {json::array({"100"}), "deserialization error: level quantity missing"},
        {json::array(), "deserialization error: level price missing"},
    };
    for (const auto& [level, text] : levels) {
        http->ok(okx_ok(json::array({{{"asks", json::array()}, {"bids", json::array({level})}, {"ts", ""}}})));
        EXPECT_EQ(client->order_book(btc_usdt(), 5).error().to_string(), text);
    }
    // Two empty sides with a blank "ts" still make a valid book, with 0 for both the id and the
    // time. An empty "data" list, tested last, is not_found instead.
    http->ok(okx_ok(json::array({{{"asks", json::array()}, {"bids", json::array()}, {"ts", ""}}})));
    const auto empty = client->order_book(btc_usdt(), 5);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->last_update_id, 0u);
    EXPECT_EQ(empty->timestamp, 0);
    http->ok(okx_ok(json::array()));
    EXPECT_EQ(client->order_book(btc_usdt(), 5).error(), ExchangeError::not_found("no book for BTC/USDT"));
}

TEST_F(OkxRestTest, CallerTextsCannotAddQueryParameters) {
    auto client = make();
    // Two empty replies are needed, since the order is missing from the plain book and the lookup
    // goes on to the algo book.
    http->ok(okx_ok(json::array())).ok(okx_ok(json::array()));
    (void)client->query_order(Symbol("BTC&x=1", "USDT"), "1&instId=ETH-USDT");
    ASSERT_EQ(http->requests.size(), 2u);  // the plain book, then the algo book
    // The symbol is upper-cased before escaping, hence "X" in the instrument, and each "&" and "="
    // from the caller becomes %26 or %3D.
    EXPECT_EQ(query_of(http->requests[0]), "instId=BTC%26X%3D1-USDT&ordId=1%26instId%3DETH-USDT");
    const auto params = decode_params(query_of(http->requests[0]));
    // Decoding yields two parameters, not three: the "instId=ETH-USDT" inside the id stayed part
    // of the "ordId" value. The algo request below escapes the id in the same way.
    EXPECT_EQ(params.size(), 2u);
    EXPECT_EQ(params.at("ordId"), "1&instId=ETH-USDT");
    EXPECT_EQ(query_of(http->requests[1]), "algoId=1%26instId%3DETH-USDT");
}

}  // namespace
}  // namespace olvane::testing
