// Coinbase REST: the ES256 token on every request (against an independent
// signer), the two key forms, credential refusals, the error replies, and the
// market-data reads in the venue's documented reply shapes.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/exchanges/kit/es256.hpp"
#include "exchanges/coinbase_fixture.hpp"

namespace olvane::testing {
namespace {

using nlohmann::json;
using Kind = ExchangeError::Kind;

// {"trades":[...],"best_bid","best_ask"} as the venue documents it.
const std::string kTickerReply =
    R"({"trades":[{"trade_id":"34b080bf","product_id":"BTC-USD","price":"37081.32","size":"0.00100000",)"
    R"("time":"2023-11-14T22:13:19.512Z","side":"BUY","bid":"","ask":"","exchange":"coinbase"}],)"
    R"("best_bid":"37081.31","best_ask":"37081.33"})";

std::array<std::uint8_t, 65> public_key() {
    std::array<std::uint8_t, 65> out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(std::stoi(std::string(kCoinbasePublicHex.substr(2 * i, 2)), nullptr, 16));
    return out;
}

bool verifies(const std::string& token) {
    const std::size_t dot = token.rfind('.');
    const std::string sig = token_part(token, 2);
    if (sig.size() != 64) return false;
    kit::Es256Signature s{};
    std::copy(sig.begin(), sig.end(), s.begin());
    return kit::es256_verify(public_key(), std::string_view(token).substr(0, dot), s);
}

class CoinbaseRestTest : public CoinbaseTest {};

TEST_F(CoinbaseRestTest, TickerRequestCarriesTheIndependentlySignedToken) {
    for (const std::string_view pem : {kCoinbasePkcs8Pem, kCoinbaseSec1Pem}) {
        SCOPED_TRACE(pem.substr(0, 30));
        auto client = make({.pem = pem});
        http->ok(kTickerReply);
        const auto ticker = client->ticker(btc_usd());
        ASSERT_TRUE(ticker) << ticker.error().to_string();
        const HttpRequest& r = http->last();
        EXPECT_EQ(r.method, HttpMethod::Get);
        EXPECT_EQ(r.url, "https://api.coinbase.com/api/v3/brokerage/products/BTC-USD/ticker?limit=1");
        EXPECT_EQ(header_of(r, "Authorization"), "Bearer " + std::string(kCoinbaseTickerToken));
        EXPECT_EQ(header_of(r, "Content-Type"), "");
        EXPECT_FALSE(r.body.has_value() && !r.body->empty());
        EXPECT_EQ(ticker.value().last, dec("37081.32"));
        EXPECT_EQ(ticker.value().bid, dec("37081.31"));
        EXPECT_EQ(ticker.value().ask, dec("37081.33"));
        // The time of the last trade, which the last price is.
        EXPECT_EQ(ticker.value().timestamp, 1700000000000 - 488);
        EXPECT_EQ(ticker.value().volume, Decimal());
    }
}

TEST_F(CoinbaseRestTest, TokenPartsAndTheirOrder) {
    auto client = make();
    const auto rest = client->make_token(std::string("POST api.coinbase.com/api/v3/brokerage/orders"));
    ASSERT_TRUE(rest);
    EXPECT_EQ(token_part(rest.value(), 0),
              R"({"alg":"ES256","kid":"organizations/org-1/apiKeys/key-1","nonce":"000102030405060708090a0b0c0d0e0f",)"
              R"("typ":"JWT"})");
    EXPECT_EQ(token_part(rest.value(), 1),
              R"({"exp":1700000120,"iss":"cdp","nbf":1700000000,"sub":"organizations/org-1/apiKeys/key-1",)"
              R"("uri":"POST api.coinbase.com/api/v3/brokerage/orders"})");
    EXPECT_TRUE(verifies(rest.value()));
    const auto stream = client->make_token(std::nullopt);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream.value(), kCoinbaseStreamToken);
    EXPECT_TRUE(verifies(stream.value()));

    // A clock offset moves nbf (truncating toward zero below the epoch).
    client->clock_offset = -1700000001999;
    EXPECT_EQ(json::parse(token_part(client->make_token(std::nullopt).value(), 1)).at("nbf"), -1);
}

TEST_F(CoinbaseRestTest, NoncesAreRandomSoTokensOfOneMillisecondDiffer) {
    auto client = make();
    client->random = kit::os_random_bytes;
    const std::string a = client->make_token(std::nullopt).value();
    const std::string b = client->make_token(std::nullopt).value();
    EXPECT_NE(a, b);
    const std::string nonce = json::parse(token_part(a, 0)).at("nonce");
    EXPECT_EQ(nonce.size(), 32u);
    EXPECT_EQ(nonce.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(verifies(a));

    // A source that fails makes no token and sends nothing.
    client->random = [](std::span<std::uint8_t>) { return false; };
    EXPECT_EQ(client->ticker(btc_usd()).error().kind(), Kind::InvalidCredentials);
    EXPECT_TRUE(http->requests.empty());
}

TEST_F(CoinbaseRestTest, KeyRefusalsSendNothing) {
    constexpr std::string_view kP384 =
        "-----BEGIN PRIVATE KEY-----\n"
        "MIG2AgEAMBAGByqGSM49AgEGBSuBBAAiBIGeMIGbAgEBBDCranfvWppbz+MHi2l/\n"
        "oWW0UG+wFwSrOGR0KxqQhI7LCbYWFcgVst7M6hMlJuWpi2ihZANiAAQ7so5EIx55\n"
        "IVbSU1tCZ5GC3OlKof/Y+KoEKCyFI/0XAIvAP6nID9KLIHsdRHwVQhA3taGc4dAd\n"
        "tmXLV92DxmZF/+GFzX7IKlJDqVky1/qLBvwWDaRXoht6eTpTLVhQBqM=\n"
        "-----END PRIVATE KEY-----\n";
    // The developer portal's default kind of key, as a PKCS#8 PEM and as the
    // Base64 text of seed and public key the portal hands out: ES256 cannot
    // sign with it, and the caller is told which key to make instead.
    constexpr std::string_view kEd25519Pem =
        "-----BEGIN PRIVATE KEY-----\n"
        "MC4CAQAwBQYDK2VwBCIEIC7+fwDE5DKB2NXYTrO66apZZOIReb3XyYl8K5n96+Oz\n"
        "-----END PRIVATE KEY-----\n";
    constexpr std::string_view kEd25519Base64 =
        "suV48czA7lAr4zVJ2SkXidEjVZ9tYwcRJeCFq+hTqjhEvPU23Xs5JESeYgLLwZ6AbkMgyJzUZQnXXKxqnZZbuA==";
    constexpr std::string_view kEd25519Text =
        "Coinbase keys must be ECDSA (ES256) keys; this is an Ed25519 key: create an ECDSA key in the developer portal";
    struct Case {
        CoinbaseOptions options;
        std::string_view text;
    };
    const Case cases[] = {
        {{.credentials = false}, "signed endpoint requires credentials"},
        {{.pem = std::nullopt}, "Coinbase requires an EC private key"},
        {{.pem = kP384}, "invalid EC private key"},
        {{.pem = "not a key"}, "invalid EC private key"},
        {{.pem = kEd25519Pem}, kEd25519Text},
        {{.pem = kEd25519Base64}, kEd25519Text},
        // A Base64 text of another length is no key of a kind this client can name.
        {{.pem = "c3VWNDhjekE3bEFyNHpWSjJTa1g="}, "invalid EC private key"},
    };
    for (const Case& c : cases) {
        auto client = make(c.options);
        for (const auto& error : {client->ticker(btc_usd()).error(), client->order_book(btc_usd(), 5).error(),
                                  client->balances().error(), client->subscribe_trades(btc_usd()).error()}) {
            EXPECT_EQ(error.kind(), Kind::InvalidCredentials);
            EXPECT_NE(error.to_string().find(c.text), std::string::npos) << error.to_string();
            // Nothing of the key reaches the text.
            EXPECT_EQ(error.to_string().find("MC4CAQAw"), std::string::npos);
            EXPECT_EQ(error.to_string().find("suV48czA"), std::string::npos);
        }
    }
    EXPECT_TRUE(http->requests.empty());
    EXPECT_TRUE(ws->urls.empty());
}

TEST_F(CoinbaseRestTest, PostCarriesContentTypeAfterAuthorization) {
    auto client = make();
    http->ok(R"({"success":true,"success_response":{"order_id":"o-1"}})");
    ASSERT_TRUE(client->place_order(market(Side::Buy, "1", btc_usd())));
    const HttpRequest& r = http->last();
    EXPECT_EQ(r.url, "https://api.coinbase.com/api/v3/brokerage/orders");
    ASSERT_EQ(r.headers.size(), 2u);
    EXPECT_EQ(r.headers[0].first, "Authorization");
    EXPECT_EQ(r.headers[1], (std::pair<std::string, std::string>{"Content-Type", "application/json"}));
    const std::string token = bearer_token(r);
    EXPECT_EQ(json::parse(token_part(token, 1)).at("uri"), "POST api.coinbase.com/api/v3/brokerage/orders");
    EXPECT_TRUE(verifies(token));
}

TEST_F(CoinbaseRestTest, ErrorReplies) {
    struct Case {
        std::uint16_t status;
        std::string body;
        Kind kind;
        std::string code;  // for Venue
        std::string text;  // a piece of the error text
    };
    const std::vector<Case> cases = {
        // The first matching rule wins: funds before authentication.
        {401, R"({"error":"UNKNOWN","message":"Insufficient funds"})", Kind::InsufficientBalance, "", ""},
        {400, R"({"error":"INSUFFICIENT_FUND","message":"x"})", Kind::InsufficientBalance, "", ""},
        {401, R"({"error":"unauthorized","message":"Unauthorized"})", Kind::AuthenticationFailed, "", "Unauthorized"},
        {400, R"({"error":"PERMISSION_DENIED","message":"failed authentication"})", Kind::AuthenticationFailed, "",
         ""},
        {429, R"({"error":"RESOURCE_EXHAUSTED","message":"too many"})", Kind::RateLimited, "", ""},
        {404, R"({"error":"NOT_FOUND","message":"order not found"})", Kind::NotFound, "", "order not found"},
        {400, R"({"error":"INVALID_ARGUMENT","message":"ProductID is invalid: product not found"})",
         Kind::InvalidSymbol, "", "ProductID is invalid"},
        {400, R"({"error":"INVALID_ARGUMENT","message":"limit must be positive"})", Kind::Venue, "INVALID_ARGUMENT",
         "limit must be positive"},
        {503, "<html><body>Service Unavailable</body></html>", Kind::Venue, "503", ""},
        {500, R"({"error":7,"message":["x"]})", Kind::Venue, "500", ""},
        {200, "", Kind::Deserialization, "", ""},
        {200, "<html>", Kind::Deserialization, "", ""},
    };
    auto client = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        http->reply(c.status, c.body);
        const auto result = client->ticker(btc_usd());
        ASSERT_FALSE(result);
        const ExchangeError& e = result.error();
        EXPECT_EQ(e.kind(), c.kind) << e.to_string();
        if (c.kind == Kind::Venue) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.message(), c.text);
        } else if (!c.text.empty()) {
            EXPECT_NE(e.to_string().find(c.text), std::string::npos) << e.to_string();
        }
    }
    // The venue's retry delay rides on the rate-limit error.
    http->reply(429, "{}", {{"retry-after", "2"}});
    const auto limited = client->ticker(btc_usd());
    ASSERT_EQ(limited.error().kind(), Kind::RateLimited);
    EXPECT_EQ(limited.error().retry_after(), std::chrono::nanoseconds(std::chrono::seconds(2)));
}

TEST_F(CoinbaseRestTest, OrderBookInTheVenueShape) {
    auto client = make();
    http->ok(R"({"pricebook":{"product_id":"BTC-USD","bids":[{"price":"37000.5","size":"0.25"},)"
             R"({"price":"37000","size":"1"}],"asks":[{"price":"37001","size":"0.5"}],)"
             R"("time":"2023-11-14T22:13:20.123456Z"},"last":"37000.7","mid_market":"37000.75"})");
    const auto book = client->order_book(btc_usd(), 0);
    ASSERT_TRUE(book) << book.error().to_string();
    EXPECT_EQ(path_of(http->last()), "/api/v3/brokerage/product_book");
    EXPECT_EQ(query_of(http->last()), "product_id=BTC-USD&limit=0");
    EXPECT_EQ(json::parse(token_part(bearer_token(http->last()), 1)).at("uri"),
              "GET api.coinbase.com/api/v3/brokerage/product_book");
    ASSERT_EQ(book.value().bids.size(), 2u);
    EXPECT_EQ(book.value().bids[1].price, dec("37000"));
    EXPECT_EQ(book.value().asks.at(0).quantity, dec("0.5"));
    EXPECT_EQ(book.value().timestamp, 1700000000123);
    EXPECT_EQ(book.value().last_update_id, 0u);

    struct Bad {
        std::string body;
        std::string text;
    };
    const std::vector<Bad> bad = {
        {R"({})", "missing pricebook"},
        {R"({"pricebook":{"bids":[]}})", "missing levels"},
        {R"({"pricebook":{"bids":[{"price":"1","size":2}],"asks":[]}})", "missing string field \"size\""},
        {R"({"pricebook":{"bids":[{"price":"x","size":"2"}],"asks":[]}})", "invalid decimal"},
    };
    // A book time that does not read leaves the book unstamped, its levels kept.
    for (const std::string time : {R"(12)", R"("2023-11-14 22:13")", R"(null)"}) {
        http->ok(R"({"pricebook":{"bids":[{"price":"1","size":"2"}],"asks":[],"time":)" + time + "}}");
        const auto unstamped = client->order_book(btc_usd(), 5);
        ASSERT_TRUE(unstamped) << time << ": " << unstamped.error().to_string();
        EXPECT_EQ(unstamped.value().timestamp, 0);
        EXPECT_EQ(unstamped.value().bids.size(), 1u);
    }
    for (const Bad& b : bad) {
        http->ok(b.body);
        const auto failed = client->order_book(btc_usd(), 5);
        ASSERT_FALSE(failed) << b.body;
        EXPECT_EQ(failed.error().kind(), Kind::Deserialization);
        EXPECT_NE(failed.error().to_string().find(b.text), std::string::npos) << failed.error().to_string();
    }
}

TEST_F(CoinbaseRestTest, TickerReplyFaults) {
    auto client = make();
    const std::vector<std::pair<std::string, std::string>> bad = {
        {R"({"trades":[],"best_bid":"1","best_ask":"2"})", "missing last price"},
        {R"({"trades":[{"price":37}],"best_bid":"1","best_ask":"2"})", "missing last price"},
        {R"({"trades":[{"price":"1"}],"best_bid":1,"best_ask":"2"})", "missing string field \"best_bid\""},
    };
    for (const auto& [body, text] : bad) {
        http->ok(body);
        const auto failed = client->ticker(btc_usd());
        ASSERT_FALSE(failed) << body;
        EXPECT_NE(failed.error().to_string().find(text), std::string::npos) << failed.error().to_string();
    }
    // The ticker has no time of its own; a last trade without a time that
    // reads leaves it unstamped, its prices kept.
    for (const std::string trade : {R"({"price":"1"})", R"({"price":"1","time":"yesterday"})",
                                    R"({"price":"1","time":1700000000})"}) {
        http->ok(R"({"trades":[)" + trade + R"(],"best_bid":"1","best_ask":"2"})");
        const auto ticker = client->ticker(btc_usd());
        ASSERT_TRUE(ticker) << trade << ": " << ticker.error().to_string();
        EXPECT_EQ(ticker.value().timestamp, 0);
        EXPECT_EQ(ticker.value().last, dec("1"));
        EXPECT_EQ(ticker.value().ask, dec("2"));
    }
}

TEST_F(CoinbaseRestTest, CandlesWindowGranularityAndOrder) {
    auto client = make();
    const std::string reply =
        R"({"candles":[{"start":"1700000000","low":"36900","high":"37100","open":"37000","close":"37050",)"
        R"("volume":"12.5"},{"start":"1699996400","low":"36800","high":"37000","open":"36850","close":"37000",)"
        R"("volume":"1e1"}]})";
    struct Case {
        std::string interval;
        std::string granularity;
        std::int64_t seconds;
    };
    const std::vector<Case> cases = {{"1m", "ONE_MINUTE", 60},       {"5m", "FIVE_MINUTE", 300},
                                     {"15m", "FIFTEEN_MINUTE", 900}, {"30m", "THIRTY_MINUTE", 1800},
                                     {"1h", "ONE_HOUR", 3600},       {"2h", "TWO_HOUR", 7200},
                                     {"6h", "SIX_HOUR", 21600},      {"1d", "ONE_DAY", 86400}};
    for (const Case& c : cases) {
        http->ok(reply);
        const auto candles = client->klines(btc_usd(), c.interval, 3);
        ASSERT_TRUE(candles) << candles.error().to_string();
        EXPECT_EQ(path_of(http->last()), "/api/v3/brokerage/products/BTC-USD/candles");
        EXPECT_EQ(query_of(http->last()), "granularity=" + c.granularity + "&start=" +
                                              std::to_string(1700000000 - 3 * c.seconds) + "&end=1700000000");
        // The venue lists the newest first, its times in seconds; the result
        // is oldest first, in milliseconds.
        ASSERT_EQ(candles.value().size(), 2u);
        EXPECT_EQ(candles.value()[0].timestamp(), 1699996400000);
        EXPECT_EQ(candles.value()[1].timestamp(), 1700000000000);
        EXPECT_EQ(candles.value()[0].volume(), 10.0);
        EXPECT_EQ(candles.value()[1].close(), 37050.0);
    }
    http->ok(R"({"candles":[]})");
    ASSERT_TRUE(client->klines(btc_usd(), "1m", 1));
    EXPECT_EQ(query_of(http->last()), "granularity=ONE_MINUTE&start=1699999940&end=1700000000");
    // No candles asked for: an empty window is not sent.
    const std::size_t asked = http->requests.size();
    EXPECT_EQ(client->klines(btc_usd(), "1m", 0).error(), ExchangeError::invalid_order("limit must be positive"));
    EXPECT_EQ(http->requests.size(), asked);

    // An interval the venue has no granularity for would return candles of
    // another width under the asked one's name: refused, nothing sent.
    const std::size_t sent = http->requests.size();
    for (const std::string interval : {"4h", "1w", "1M", "1H"}) {
        const auto refused = client->klines(btc_usd(), interval, 3);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code(), "unsupported");
        EXPECT_NE(refused.error().message().find("1m, 5m, 15m"), std::string::npos);
    }
    EXPECT_EQ(http->requests.size(), sent);
}

TEST_F(CoinbaseRestTest, CandleFaults) {
    auto client = make();
    const std::string good = R"("low":"1","high":"3","open":"2","close":"2","volume":"1")";
    const std::vector<std::pair<std::string, std::string>> bad = {
        {R"({"candles":{}})", "missing candles"},
        {R"({"candles":[{"start":1700000000,)" + good + "}]}", "missing string field \"start\""},
        {R"({"candles":[{"start":"17e8",)" + good + "}]}", "candle start not an integer: invalid digit"},
        {R"({"candles":[{"start":"",)" + good + "}]}", "candle start not an integer: cannot parse integer"},
        {R"({"candles":[{"start":"1","open":2,"low":"1","high":"3","close":"2","volume":"1"}]})",
         "missing string field \"open\""},
        {R"({"candles":[{"start":"1","open":"two","low":"1","high":"3","close":"2","volume":"1"}]})",
         "candle open not a number: invalid float literal"},
        {R"({"candles":[{"start":"1","open":"2","low":"1","high":"3","close":"2","volume":"-1"}]})",
         "invalid candle: volume must be non-negative"},
        {R"({"candles":[{"start":"1","open":"2","low":"1","high":"1.5","close":"2","volume":"1"}]})",
         "invalid candle: high must be >= open and >= close"},
    };
    for (const auto& [body, text] : bad) {
        http->ok(body);
        const auto failed = client->klines(btc_usd(), "1h", 1);
        ASSERT_FALSE(failed) << body;
        EXPECT_EQ(failed.error().kind(), Kind::Deserialization);
        EXPECT_NE(failed.error().to_string().find(text), std::string::npos) << failed.error().to_string();
    }
}

TEST_F(CoinbaseRestTest, CallerTextsAreEncodedInPathsAndTheUriClaim) {
    auto client = make();
    http->ok(R"({"trades":[{"price":"1"}],"best_bid":"1","best_ask":"2"})");
    ASSERT_TRUE(client->ticker(Symbol("BTC/../X?a=1", "USD")));
    EXPECT_EQ(path_of(http->last()), "/api/v3/brokerage/products/BTC%2F..%2FX%3FA%3D1-USD/ticker");
    EXPECT_EQ(query_of(http->last()), "limit=1");
    EXPECT_EQ(json::parse(token_part(bearer_token(http->last()), 1)).at("uri"),
              "GET api.coinbase.com/api/v3/brokerage/products/BTC%2F..%2FX%3FA%3D1-USD/ticker");
}

TEST_F(CoinbaseRestTest, FuturesIsNotRouted) {
    auto client = make({.kind = MarketKind::UsdMFutures});
    const auto refused = client->ticker(btc_usd());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), "unsupported");
    EXPECT_TRUE(http->requests.empty());
}

}  // namespace
}  // namespace olvane::testing
