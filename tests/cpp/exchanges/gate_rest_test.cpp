// Gate REST: request signing, the reply and error mapping, and market data.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "exchanges/gate_fixture.hpp"

namespace olvane::testing {
namespace {

using Kind = ExchangeError::Kind;

// Checks signing, error mapping and market data against a scripted HTTP transport. A test queues
// replies with ok, reply or fail before it calls the client; each request takes the next reply in
// turn, so the queue must follow the order in which the client sends. Sent requests gather in
// http->requests for the whole test, whichever client sent them, so the counts are running totals
// and last() is the newest request. The expectations then compare URLs, headers, bodies and whole
// error values, which makes exact wording part of what is pinned here.
class GateRestTest : public GateTest {};

// Signatures computed independently (Python hmac/hashlib) over the five lines
// method, path, query, SHA-512 of the body and the whole seconds.
TEST_F(GateRestTest, SignsTheQueryAndBodyExactlyAsSent) {
    auto client = make();
    // Two replies, because open_orders reads two listings: the plain orders, then the
    // price-triggered ones. An empty list is shorter than a page of 100 and so ends each listing
    // after one request.
    http->ok("[]").ok("[]");
    ASSERT_TRUE(client->open_orders(btc_usdt()));
    // The plain listing is the first request; last() would give the price-triggered one. The
    // reference is read only until the next client call, since recording another request may move
    // the stored ones.
    const HttpRequest& get = http->requests.at(0);
    EXPECT_EQ(get.url, "https://api.gateio.ws/api/v4/spot/orders?currency_pair=BTC_USDT&status=open&limit=100&page=1");
    EXPECT_FALSE(get.body.has_value());
    // A request without a body carries three headers, and they are compared by position, so their
    // order is pinned as well as their values.
    ASSERT_EQ(get.headers.size(), 3u);
    EXPECT_EQ(get.headers[0], (std::pair<std::string, std::string>("KEY", std::string(kGateKey))));
    EXPECT_EQ(get.headers[1].first, "SIGN");
    EXPECT_EQ(get.headers[1].second,
              "cdaad88d1f5bdc5da54e3cf1d459c132b85de0735764c47e51bd3ef222bba2aae7464d7ab67443a1d7ee10ace6368124c3b65f1"
              "1de27c46d4f29d34ee400165b");
    EXPECT_EQ(get.headers[2], (std::pair<std::string, std::string>("Timestamp", "1700000000")));

    // The empty query signs an empty line and adds no "?".
    http->ok("[]");
    ASSERT_TRUE(client->balances());
    EXPECT_EQ(http->last().url, "https://api.gateio.ws/api/v4/spot/accounts");
    EXPECT_EQ(header_of(http->last(), "SIGN"),
              "1546268756568d8d47e16c0b2eeae9d582d80a91bd62f9c3cdebe2c09fef5b5d66a838ad56538768d4bc01e0125a130c0a40af2"
              "e9bce47b5a968aceb6add9020");

    // A body is hashed as sent and announced after the timestamp.
    http->ok(spot_order().dump());
    // The trailing zeros are deliberate: "0.50" must go out as "0.5" and "30000.0" as "30000". The
    // client id "abc" likewise goes out as the text "t-abc".
    OrderRequest named = limit(Side::Buy, "0.50", "30000.0");
    named.client_order_id = "abc";
    ASSERT_TRUE(client->place_order(named));
    const HttpRequest& post = http->last();
    // The body is compared as text, not as parsed JSON, because its hash is signed: the same
    // members in another order or spacing would give another signature. The keys stand in
    // alphabetical order.
    EXPECT_EQ(post.body, R"({"amount":"0.5","currency_pair":"BTC_USDT","price":"30000","side":"buy","text":"t-abc",)"
                         R"("type":"limit"})");
    // The body adds one header to the three of a plain GET.
    ASSERT_EQ(post.headers.size(), 4u);
    EXPECT_EQ(post.headers[3], (std::pair<std::string, std::string>("Content-Type", "application/json")));
    EXPECT_EQ(header_of(post, "SIGN"),
              "dc1908e108b39e4bf8d7662144a1c5cad040f5fe84c56db099b8e89344cf3a5ea599fe03540dfb0d97bb785d486470de847d6e"
              "77567c74c041faf8e496d0f56b");
}

TEST_F(GateRestTest, CallerTextsArePercentEncodedAndSignedEncoded) {
    auto client = make();
    http->ok("[]").ok("[]");
    // The "&" in the base asset would end the currency_pair parameter early if it were sent as it
    // stands; encoded as %26 it stays inside the value. The signature below covers the encoded
    // query, the same text that is in the URL.
    ASSERT_TRUE(client->open_orders(Symbol("BTC&X", "USDT")));
    EXPECT_EQ(query_of(http->requests.at(0)), "currency_pair=BTC%26X_USDT&status=open&limit=100&page=1");
    EXPECT_EQ(header_of(http->requests.at(0), "SIGN"),
              "e91d86b720624d7e7ee6bd91145027aaf1cb1826cb83f7a3d6976d430e508f6c81acc40e7f958392322d62e3d5f88076ae1da3f"
              "f418e01b4c7819347d1c6728b");
    // The price-triggered listing takes the pair under another key, market, and pages by offset
    // instead of page number; the same encoding has to hold there.
    EXPECT_EQ(query_of(http->last()), "status=open&market=BTC%26X_USDT&limit=100&offset=0");

    http->ok("{}");
    // The id holds the characters that would change the URL's structure: "/" would add a path
    // segment, "?" would start the query and "&" would split it. Encoded, the id remains one
    // segment, and the real query follows it.
    ASSERT_TRUE(client->cancel_order(btc_usdt(), "a/b?c&d"));
    EXPECT_EQ(http->last().url, "https://api.gateio.ws/api/v4/spot/orders/a%2Fb%3Fc%26d?currency_pair=BTC_USDT");
    EXPECT_EQ(header_of(http->last(), "SIGN"),
              "d66a7dbd481949191cdb90383bb493300d1e94dfaddde95f6655c48f68685e50a8ec8a5a57acbdc769221dce69dbbdc07b55e22"
              "15eed181dd5d9d75ed0723303");
}

TEST_F(GateRestTest, TimestampTruncatesTowardZero) {
    // Whole seconds come from dividing milliseconds and dropping the fraction: 1700000000999 gives
    // 1700000000, not the next second, and 999 gives 0. The negative case tells truncation from
    // rounding down: -1500 gives -1, where a floor would give -2.
    const std::pair<std::int64_t, const char*> cases[] = {
        {1700000000999, "1700000000"}, {1700000000000, "1700000000"}, {-1500, "-1"}, {999, "0"}};
    for (const auto& [now, expected] : cases) {
        auto client = make();
        client->set_clock(fixed_clock(now));
        http->ok("[]");
        ASSERT_TRUE(client->balances());
        EXPECT_EQ(header_of(http->last(), "Timestamp"), expected) << now;
    }
    // The offset is added before the division.
    auto client = make();
    // The fixture's clock lies a fraction of a second past 1700000000, so the sum falls between
    // -2000 and -1000 ms and truncates to -1. Dividing clock and offset separately would give
    // 1700000000 - 1700000002 = -2, so this value tells the two orders apart.
    client->clock_offset = -1700000002000;
    http->ok("[]");
    ASSERT_TRUE(client->balances());
    EXPECT_EQ(header_of(http->last(), "Timestamp"), "-1");
}

TEST_F(GateRestTest, ErrorBodiesMapThroughTheDocumentedLabels) {
    // One scripted reply and the exact error it must become. The comparison covers the whole
    // error, so a right kind with a wrong message or code still fails.
    struct Case {
        std::uint16_t status;
        std::string body;
        HeaderList headers;
        ExchangeError expected;
    };
    // For statuses other than 429 and 418 the label decides, not the status: a 401 with an
    // unlisted label stays a plain venue error. Where from_code is expected, the label is kept
    // beside the mapped kind; insufficient balance and rate limits are expected without it. A
    // label counts when it is a non-empty text given once in an object, and a missing message
    // reads as empty. The retry-after value is in seconds, and without that header the wait is
    // nullopt.
    const std::vector<Case> cases = {
        {404, R"({"label":"ORDER_NOT_FOUND","message":"Order not found"})", {},
         from_code(ExchangeError::not_found("Order not found"), "ORDER_NOT_FOUND")},
        {401, R"({"label":"INVALID_KEY","message":"Invalid key provided"})", {},
         from_code(ExchangeError::authentication_failed("Invalid key provided"), "INVALID_KEY")},
        {401, R"({"label":"INVALID_CREDENTIALS","message":"Invalid credentials provided"})", {},
         from_code(ExchangeError::authentication_failed("Invalid credentials provided"), "INVALID_CREDENTIALS")},
        {401, R"({"label":"INVALID_SIGNATURE","message":"Signature mismatch"})", {},
         from_code(ExchangeError::authentication_failed("Signature mismatch"), "INVALID_SIGNATURE")},
        {403, R"({"label":"REQUEST_EXPIRED","message":"gap too large"})", {},
         from_code(ExchangeError::authentication_failed("gap too large"), "REQUEST_EXPIRED")},
        {400, R"({"label":"BALANCE_NOT_ENOUGH","message":"Not enough balance"})", {},
         ExchangeError::insufficient_balance()},
        {400, R"({"label":"INSUFFICIENT_AVAILABLE","message":"x"})", {}, ExchangeError::insufficient_balance()},
        {400, R"({"label":"INVALID_CURRENCY_PAIR","message":"bad pair"})", {},
         from_code(ExchangeError::invalid_symbol("bad pair"), "INVALID_CURRENCY_PAIR")},
        {400, R"({"label":"CONTRACT_NOT_FOUND","message":"no contract"})", {},
         from_code(ExchangeError::invalid_symbol("no contract"), "CONTRACT_NOT_FOUND")},
        {429, R"({"label":"TOO_MANY_REQUESTS","message":"slow down"})", {{"retry-after", "2"}},
         ExchangeError::rate_limited(std::chrono::seconds(2))},
        {429, R"({"label":"RATE_LIMIT"})", {}, ExchangeError::rate_limited(std::nullopt)},
        // Labels the venue does not send are no authentication failures.
        {401, R"({"label":"SIGN_MISMATCH","message":"m"})", {}, ExchangeError::venue("SIGN_MISMATCH", "m")},
        {401, R"({"label":"AUTHENTICATION_FAILED","message":"m"})", {},
         ExchangeError::venue("AUTHENTICATION_FAILED", "m")},
        // Labels compare exactly.
        {404, R"({"label":"order_not_found","message":"m"})", {}, ExchangeError::venue("order_not_found", "m")},
        {400, R"({"label":"X","extra":[1,2]})", {}, ExchangeError::venue("X", "")},
        // Not Gate's error object (someone else's JSON among them): the status
        // and the body.
        {400, "{}", {}, ExchangeError::venue("400", "{}")},
        {500, R"({"message":"upstream failed"})", {}, ExchangeError::venue("500", R"({"message":"upstream failed"})")},
        {404, R"({"label":""})", {}, ExchangeError::venue("404", R"({"label":""})")},
        {401, "<html>denied</html>", {}, ExchangeError::venue("401", "<html>denied</html>")},
        // A 429 or 418 is rate limited whatever its body.
        {429, "", {{"retry-after", "1"}}, ExchangeError::rate_limited(std::chrono::seconds(1))},
        {429, R"({"error":"slow down"})", {}, ExchangeError::rate_limited(std::nullopt)},
        {418, "<html>banned</html>", {{"retry-after", "30"}}, ExchangeError::rate_limited(std::chrono::seconds(30))},
        {400, R"({"label":"X","label":"Y"})", {}, ExchangeError::venue("400", R"({"label":"X","label":"Y"})")},
        {400, R"({"label":5})", {}, ExchangeError::venue("400", R"({"label":5})")},
        {400, R"(["X","m"])", {}, ExchangeError::venue("400", R"(["X","m"])")},
    };
    for (const Case& c : cases) {
        // A new client for each case, so that nothing a client keeps between calls can carry over
        // into the next one.
        auto client = make();
        http->reply(c.status, c.body, c.headers);
        const auto result = client->balances();
        ASSERT_FALSE(result) << c.body;
        EXPECT_EQ(result.error(), c.expected) << c.body << " -> " << result.error().to_string();
    }
}

TEST_F(GateRestTest, TwoXxBodiesOfAnyJsonKindAndUnreadableOnes) {
    auto client = make();
    // JSON allows whitespace around a value, and null is a complete document. signed_call hands
    // back the parsed document without asking for a shape, so this succeeds where a method that
    // expects a list or an object could not use it.
    http->ok("  null ");
    const auto null_reply = client->signed_call(HttpMethod::Get, "/api/v4/spot/accounts");
    ASSERT_TRUE(null_reply);
    EXPECT_TRUE(null_reply->root().is_null());

    http->ok("not json");
    const auto bad = client->balances();
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), Kind::Deserialization);
    // The error must not quote the reply it could not parse.
    EXPECT_EQ(bad.error().text().find("not json"), std::string::npos);

    // A failure of the transport itself has no status or body to map and reaches the caller
    // unchanged.
    http->fail(ExchangeError::timeout());
    EXPECT_EQ(client->balances().error(), ExchangeError::timeout());
}

TEST_F(GateRestTest, RoutingThenCredentialsBeforeAnythingIsSent) {
    // This client would fail both checks: its market is not routed and it has no credentials.
    // Getting "unsupported" shows that the routing check comes first.
    auto unrouted = make({.kind = MarketKind::Margin, .credentials = false});
    EXPECT_TRUE(unrouted->balances().error().is_unsupported());
    auto anonymous = make({.credentials = false});
    // On a routed market the missing credentials are what stops the call. Together with the client
    // above, this leaves the request list empty.
    EXPECT_EQ(anonymous->balances().error(), ExchangeError::invalid_credentials("signed endpoint requires credentials"));
    EXPECT_TRUE(http->requests.empty());
    // Public data needs no credentials and carries no headers.
    http->ok(R"([{"last":"1","highest_bid":"1","lowest_ask":"2","base_volume":"3"}])");
    ASSERT_TRUE(anonymous->ticker(btc_usdt()));
    EXPECT_TRUE(http->last().headers.empty());
}

// connect builds the client of the configured market, and each client speaks
// its own API alone: built for the other market, it would send its bodies to
// the other API's paths. It refuses instead, and both answer to "gate".
TEST_F(GateRestTest, EachClientSpeaksItsOwnMarketAlone) {
    // USD-M futures is the one kind here that gets the futures client. Margin and coin-margined
    // futures are built as the spot client, so building succeeds for them too, and a refusal has
    // to come from the calls.
    for (const MarketKind kind : {MarketKind::Spot, MarketKind::UsdMFutures, MarketKind::Margin,
                                  MarketKind::CoinMFutures}) {
        SCOPED_TRACE(std::string(variant_name(kind)));
        ClientConfig config;
        config.market_kind = kind;
        const auto built = gate::make_client(std::make_unique<ScriptedTransport>(http), config, gate_credentials(),
                                             std::make_unique<FakeWsConnector>(ws));
        // dynamic_cast on a pointer gives null when the type does not match, so the two checks
        // together prove which class was built and that it is not the other one as well.
        EXPECT_EQ(dynamic_cast<GateFuturesClient*>(built.get()) != nullptr, kind == MarketKind::UsdMFutures);
        EXPECT_EQ(dynamic_cast<GateSpotClient*>(built.get()) != nullptr, kind != MarketKind::UsdMFutures);
        EXPECT_EQ(built->name(), "gate");
    }

    ClientConfig spot_config;
    ClientConfig futures_config;
    futures_config.market_kind = MarketKind::UsdMFutures;
    // The classes are constructed directly with each other's market, because make_client picks the
    // class from the market kind and could not produce this mismatch. The spot config relies on
    // the default market kind being spot.
    GateSpotClient spot(std::make_unique<ScriptedTransport>(http), futures_config, gate_credentials());
    GateFuturesClient fut(std::make_unique<ScriptedTransport>(http), spot_config, gate_credentials());
    // Each client is paired with the market it was configured for, not the one it speaks, because
    // the refusal names the configured one.
    const std::pair<GateClient*, MarketKind> cases[] = {{&spot, MarketKind::UsdMFutures}, {&fut, MarketKind::Spot}};
    for (const auto& [client, kind] : cases) {
        SCOPED_TRACE(std::string(variant_name(kind)));
        // With a connector in place the subscriptions have a way to connect, so the empty ws->urls
        // at the end shows that they were refused before trying.
        client->with_ws_connector(std::make_unique<FakeWsConnector>(ws));
        // An empty MarketSet routes nothing, so this yields the standard refusal for the kind.
        // Building it with the same helper keeps the expectation in step with the helper's
        // wording.
        const ExchangeError refused = kit::ensure_market_routed("Gate.io", kind, kit::MarketSet{}).error();
        EXPECT_EQ(client->ticker(btc_usdt()).error(), refused);
        EXPECT_EQ(client->klines(btc_usdt(), "1h", 10).error(), refused);
        EXPECT_EQ(client->place_order(limit(Side::Buy, "1", "100")).error(), refused);
        EXPECT_EQ(client->cancel_order(btc_usdt(), "1").error(), refused);
        EXPECT_EQ(client->open_orders(btc_usdt()).error(), refused);
        EXPECT_EQ(client->balances().error(), refused);
        EXPECT_EQ(client->subscribe_trades(btc_usdt()).error(), refused);
        EXPECT_EQ(client->subscribe_user_data().error(), refused);
    }
    // Neither building the clients nor the refused calls may reach the network. No reply was
    // queued in this test either.
    EXPECT_TRUE(http->requests.empty());
    EXPECT_TRUE(ws->urls.empty());
}

TEST_F(GateRestTest, OcoIsRefusedWithTheWayOut) {
    auto client = make();
    // The request is left at its defaults: the refusal is about the operation and does not depend
    // on what the request holds.
    const auto r = client->place_oco(OcoRequest{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ExchangeError::unsupported("Gate has no OCO order-list; use price-triggered orders"));
    EXPECT_EQ(client->name(), "gate");
}

// ---- market data ----

TEST_F(GateRestTest, SpotTickerReadsTheFirstElement) {
    auto client = make();
    // The second element has 9 in each field, so taking the wrong one would show in the checks
    // below.
    http->ok(R"([{"currency_pair":"BTC_USDT","last":"30000.1","lowest_ask":"30000.2","highest_bid":"30000",)"
             R"("base_volume":"12.5","quote_volume":"1"},{"last":"9","highest_bid":"9","lowest_ask":"9","base_volume":"9"}])");
    const auto t = client->ticker(btc_usdt());
    ASSERT_TRUE(t) << t.error().to_string();
    EXPECT_EQ(http->last().url, "https://api.gateio.ws/api/v4/spot/tickers?currency_pair=BTC_USDT");
    EXPECT_EQ(t->last, dec("30000.1"));
    EXPECT_EQ(t->bid, dec("30000"));
    EXPECT_EQ(t->ask, dec("30000.2"));
    EXPECT_EQ(t->volume, dec("12.5"));
    // The reply carries no time, and the ticker says so with 0 instead of filling in the local
    // clock.
    EXPECT_EQ(t->timestamp, 0);

    // An empty list is a well-formed answer that holds no ticker, hence NotFound. The others are
    // replies that cannot be read: an empty text, the word "null" as a text, a JSON null, and an
    // object where a list is expected.
    const std::pair<const char*, Kind> failures[] = {
        {"[]", Kind::NotFound},
        {R"([{"last":"1","highest_bid":"","lowest_ask":"2","base_volume":"3"}])", Kind::Deserialization},
        {R"([{"last":"null","highest_bid":"1","lowest_ask":"2","base_volume":"3"}])", Kind::Deserialization},
        {R"([{"last":null,"highest_bid":"1","lowest_ask":"2","base_volume":"3"}])", Kind::Deserialization},
        {R"({"last":"1"})", Kind::Deserialization},
    };
    for (const auto& [reply, kind] : failures) {
        http->ok(reply);
        const auto r = client->ticker(btc_usdt());
        ASSERT_FALSE(r) << reply;
        EXPECT_EQ(r.error().kind(), kind) << reply;
    }
    http->ok("[]");
    // The message names the symbol in the library's own form, BTC/USDT, not the venue's BTC_USDT.
    EXPECT_EQ(client->ticker(btc_usdt()).error().to_string(), "not found: no ticker for BTC/USDT");
}

TEST_F(GateRestTest, FuturesTickerTakesBidAndAskFromTheTopOfTheBook) {
    auto client = futures();
    // The futures ticker reply has no bid or ask, so the client asks for a book one level deep as
    // well. The replies must be queued in that order, ticker first.
    http->ok(R"([{"contract":"BTC_USDT","last":"43000.5","volume_24h_base":"120"}])");
    http->ok(R"({"id":77,"current":1700000000.1,"update":1700000000.0,"asks":[{"p":"43001","s":5}],"bids":[]})");
    const auto t = client->ticker(btc_usdt());
    ASSERT_TRUE(t) << t.error().to_string();
    ASSERT_EQ(http->requests.size(), 2u);
    EXPECT_EQ(http->requests[0].url, "https://api.gateio.ws/api/v4/futures/usdt/tickers?contract=BTC_USDT");
    EXPECT_EQ(http->requests[1].url,
              "https://api.gateio.ws/api/v4/futures/usdt/order_book?contract=BTC_USDT&limit=1&with_id=true");
    EXPECT_EQ(t->last, dec("43000.5"));
    // The bid side of the book is empty. That gives a bid of 0, not an error, so a caller must not
    // take 0 for a price.
    EXPECT_EQ(t->bid, dec("0"));
    EXPECT_EQ(t->ask, dec("43001"));
    EXPECT_EQ(t->volume, dec("120"));

    // No ticker: no book request. No volume: the decimal error.
    http->ok("[]");
    EXPECT_EQ(client->ticker(btc_usdt()).error().kind(), Kind::NotFound);
    // Two requests from the first call and one from this one: the total is cumulative, and a
    // fourth would mean the book was fetched for a missing ticker.
    EXPECT_EQ(http->requests.size(), 3u);
    // Unlike an empty side of the book, a missing volume is not read as 0: the call fails.
    http->ok(R"([{"last":"1"}])");
    http->ok(R"({"asks":[],"bids":[]})");
    EXPECT_EQ(client->ticker(btc_usdt()).error().kind(), Kind::Deserialization);
}

TEST_F(GateRestTest, CandlesInBothShapes) {
    auto spot = make();
    // A spot row is positional: time, a figure the candle does not use, close, high, low, open,
    // volume. The distinct prices catch two columns being swapped. The eighth member may be left
    // out, as in the second row, and a leading "+" in the time is accepted.
    http->ok(R"([["1700000000","1000","101","102","99","100","10","true"],)"
             R"(["+1700000060","1000","101","105","100","101","0"]])");
    const auto candles = spot->klines(btc_usdt(), "1w", 2);
    ASSERT_TRUE(candles) << candles.error().to_string();
    // The venue's spot API has its own name for a week: "1w" is sent as "7d".
    EXPECT_EQ(query_of(http->last()), "currency_pair=BTC_USDT&interval=7d&limit=2");
    ASSERT_EQ(candles->size(), 2u);
    // The venue's times are seconds; candles count milliseconds.
    EXPECT_EQ((*candles)[0].timestamp(), 1700000000000);
    EXPECT_EQ((*candles)[0].open(), 100);
    EXPECT_EQ((*candles)[0].close(), 101);
    EXPECT_EQ((*candles)[0].high(), 102);
    EXPECT_EQ((*candles)[0].low(), 99);
    EXPECT_EQ((*candles)[0].volume(), 10);
    EXPECT_EQ((*candles)[1].timestamp(), 1700000060000);

    // The replies fail at successive stages: row length, then the time, then the numbers, then the
    // candle's own rules. "inf" parses as a float and is stopped only by the finiteness check; in
    // the row with "0.5" the high is 0.5 against a low of 1. The last reply has a bare number
    // where the row must hold texts.
    const std::pair<const char*, const char*> failures[] = {
        {R"([["1","1","1","1","1","1"]])", "deserialization error: kline row too short"},
        {R"([[" 1","1","1","1","1","1","1"]])", "deserialization error: kline ts not an integer: invalid digit found in string"},
        {R"([["99999999999999999999","1","1","1","1","1","1"]])",
         "deserialization error: kline ts not an integer: number too large to fit in target type"},
        {R"([["1","1","1","1","1","x","1"]])", "deserialization error: kline field not a number: invalid float literal"},
        {R"([["1","1","1","1","1","","1"]])",
         "deserialization error: kline field not a number: cannot parse float from empty string"},
        {R"([["1","1","1","1","1","inf","1"]])",
         "deserialization error: invalid candle: open, high, low, close must all be finite"},
        {R"([["1","1","1","0.5","1","1","1"]])", "deserialization error: invalid candle: high must be >= low"},
        {R"([["1","1","1","1","1","1",1]])", "deserialization error: invalid type: integer `1`, expected a string"},
    };
    for (const auto& [reply, text] : failures) {
        http->ok(reply);
        const auto r = spot->klines(btc_usdt(), "1m", 1);
        ASSERT_FALSE(r) << reply;
        EXPECT_EQ(r.error().to_string(), text) << reply;
    }

    auto fut = futures();
    // Futures candles are objects with named fields, and their volume is a JSON number. The second
    // one leaves out "v", which reads as volume 0.
    http->ok(R"([{"t":1700000000,"o":"1","h":"3","l":"0.5","c":"2","v":7,"sum":"1"},{"t":1700000060,"o":"2","h":"2","l":"2","c":"2"}])");
    // The futures interval "1W" goes out as given, where the spot "1w" above was translated.
    const auto fc = fut->klines(btc_usdt(), "1W", 2);
    ASSERT_TRUE(fc) << fc.error().to_string();
    EXPECT_EQ(path_of(http->last()), "/api/v4/futures/usdt/candlesticks");
    EXPECT_EQ(query_of(http->last()), "contract=BTC_USDT&interval=1W&limit=2");
    ASSERT_EQ(fc->size(), 2u);
    EXPECT_EQ((*fc)[0].volume(), 7);
    EXPECT_EQ((*fc)[1].volume(), 0);
    EXPECT_EQ((*fc)[1].timestamp(), 1700000060000);
    // A volume may be missing but not of another type: the text "7" is refused although the number
    // 7 is accepted.
    http->ok(R"([{"t":1,"o":"1","h":"1","l":"1","c":"1","v":"7"}])");
    EXPECT_EQ(fut->klines(btc_usdt(), "1m", 1).error().kind(), Kind::Deserialization);
    http->ok(R"([{"t":1,"o":"x","h":"1","l":"1","c":"1"}])");
    EXPECT_EQ(fut->klines(btc_usdt(), "1m", 1).error().to_string(),
              "deserialization error: candle field not a number: invalid float literal");
}

TEST_F(GateRestTest, BooksCarryTheVenuesUpdateIdAndTime) {
    auto spot = make();
    // "current" and "update" differ by 2 ms so that the check on the timestamp shows which is
    // used: the book takes "update", 1623898993121.
    http->ok(R"({"id":123456,"current":1623898993123,"update":1623898993121,)"
             R"("asks":[["1.52","1.151"],["1.53","1.218"]],"bids":[["1.17","201.863"]]})");
    const auto book = spot->order_book(btc_usdt(), 5);
    ASSERT_TRUE(book) << book.error().to_string();
    EXPECT_EQ(http->last().url,
              "https://api.gateio.ws/api/v4/spot/order_book?currency_pair=BTC_USDT&limit=5&with_id=true");
    EXPECT_EQ(book->last_update_id, 123456u);
    EXPECT_EQ(book->timestamp, 1623898993121);
    ASSERT_EQ(book->asks.size(), 2u);
    EXPECT_EQ(book->asks[1], (BookLevel{dec("1.53"), dec("1.218")}));
    EXPECT_EQ(book->bids[0], (BookLevel{dec("1.17"), dec("201.863")}));

    // None of these may give a partial book: a null update, a level with three members, a quantity
    // that is a number instead of a text, a missing bids side, and a reply that is no object.
    for (const char* reply : {R"({"update":null,"asks":[],"bids":[]})", R"({"asks":[["1","2","3"]],"bids":[]})",
                              R"({"asks":[["1",2]],"bids":[]})", R"({"asks":[]})", R"("x")"}) {
        http->ok(reply);
        EXPECT_EQ(spot->order_book(btc_usdt(), 5).error().kind(), Kind::Deserialization) << reply;
    }
    // Missing is not the same as null: without "id" and "update" the book is valid and both read
    // as 0, while the null update above is refused.
    http->ok(R"({"asks":[],"bids":[]})");
    const auto bare = spot->order_book(btc_usdt(), 5);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->last_update_id, 0u);
    EXPECT_EQ(bare->timestamp, 0);

    auto fut = futures();
    // The futures API gives its times as numbers that may have a fraction or an exponent. They
    // must not make the reply fail, but they are not carried over: the timestamp is 0 although
    // "update" is 1.7e9.
    http->ok(R"({"id":42,"current":1.7e9,"update":1.7e9,"asks":[{"p":"43001","s":5}],"bids":[{"p":"43000","s":9}]})");
    const auto fb = fut->order_book(btc_usdt(), 10);
    ASSERT_TRUE(fb) << fb.error().to_string();
    EXPECT_EQ(fb->last_update_id, 42u);
    EXPECT_EQ(fb->timestamp, 0);
    EXPECT_EQ(fb->asks[0], (BookLevel{dec("43001"), dec("5")}));
    // A level's size is a count of contracts: a negative one is refused, not
    // taken without its sign.
    http->ok(R"({"id":42,"asks":[{"p":"43001","s":-5}],"bids":[]})");
    EXPECT_EQ(fut->order_book(btc_usdt(), 10).error(),
              ExchangeError::deserialization("negative quantity -5 in a book level"));
    // A size given as text is refused, since futures sizes are JSON integers. The second size is
    // the smallest signed 64-bit value, which has no positive counterpart in that type, so
    // negating it would overflow; it must still come back as an error.
    for (const char* reply : {R"({"asks":[{"p":"1","s":"5"}],"bids":[]})",
                              R"({"asks":[{"p":"1","s":-9223372036854775808}],"bids":[]})"}) {
        http->ok(reply);
        EXPECT_EQ(fut->order_book(btc_usdt(), 5).error().kind(), Kind::Deserialization) << reply;
    }
}

}  // namespace
}  // namespace olvane::testing
