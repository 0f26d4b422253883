// Kraken REST: the two signatures against the venue's published example and
// independently computed vectors, nonces, the two reply envelopes and their
// error tables, market and asset forms, and the market-data readers.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/exchanges/kraken/internal.hpp"
#include "core/exchanges/kraken/venue.hpp"
#include "core/exchanges/registry.hpp"
#include "exchanges/kraken_fixture.hpp"

namespace olvane::testing {
namespace {

using Kind = ExchangeError::Kind;

// Drives the Kraken spot and futures clients over a scripted transport. A test queues a reply on
// the shared http script, calls a client from make() or futures(), then checks the recorded
// request and the returned value or error. Replies have to be queued before the call that uses
// them. Signed requests also depend on the client's clock and on the last nonce it used, so the
// order of calls on one client matters. The test of market and asset forms needs no client and
// calls the kraken helpers directly.
class KrakenRestTest : public KrakenTest {};

TEST_F(KrakenRestTest, SpotSignatureMatchesThePublishedExample) {
    auto client = make();
    spot_ok("{}");
    // These parameters and the fixture's nonce are the inputs of the example, so changing a value,
    // the order or the encoding changes the expected API-Sign.
    ASSERT_TRUE(client->request(HttpMethod::Post, kraken::kAddOrder,
                                {{"ordertype", "limit"}, {"pair", "XBTUSD"}, {"price", "37500"}, {"type", "buy"},
                                 {"volume", "1.25"}},
                                kit::Auth::Signed));
    const HttpRequest& r = http->last();
    EXPECT_EQ(r.url, "https://api.kraken.com/0/private/AddOrder");
    EXPECT_EQ(r.method, HttpMethod::Post);
    // The nonce is put in front of the caller's parameters inside the form body, unlike the
    // futures API, where it travels in a header.
    EXPECT_EQ(*r.body, "nonce=1616492376594&ordertype=limit&pair=XBTUSD&price=37500&type=buy&volume=1.25");
    // The whole header list is compared, so an additional header fails the test just as a wrong
    // signature does.
    const HeaderList expected{
        {"API-Key", std::string(kKrakenKey)},
        {"API-Sign", "4/dpxb3iT4tp/ZCVEwSnEsLxx0bqyhLpdfOpc6fn7OR8+UClSV5n9E6aSS8MPtnRfp32bAb0nmbRn6H8ndwLUQ=="},
        {"Content-Type", "application/x-www-form-urlencoded"}};
    EXPECT_EQ(r.headers, expected);
}

TEST_F(KrakenRestTest, FuturesSignatureCoversPostDataNonceAndThePathWithoutDerivatives) {
    auto client = futures();
    // Two replies are queued up front, one for the POST and one for the GET further down, both
    // made by the same client.
    http->ok(R"({"result":"success"})").ok(R"({"result":"success"})");
    ASSERT_TRUE(client->request(HttpMethod::Post, kraken::kSendOrder,
                                {{"orderType", "lmt"}, {"symbol", "PF_XBTUSD"}, {"side", "buy"}, {"size", "1.5"},
                                 {"reduceOnly", "false"}, {"limitPrice", "30000"}},
                                kit::Auth::Signed));
    const HttpRequest& post = http->requests.at(0);
    // The request goes to the full path with /derivatives; the shorter path of the test's name
    // concerns only what is signed into Authent.
    EXPECT_EQ(post.url, "https://futures.kraken.com/derivatives/api/v3/sendorder");
    // The parameters stay in the caller's order, which is not alphabetical, and the nonce is not
    // among them.
    EXPECT_EQ(*post.body, "orderType=lmt&symbol=PF_XBTUSD&side=buy&size=1.5&reduceOnly=false&limitPrice=30000");
    const HeaderList expected{
        {"APIKey", std::string(kKrakenKey)},
        {"Nonce", "1616492376594"},
        {"Authent", "Mm2WG6mewBn0hvCGOL1qkVYcNJA3kfotn0Fo9jxvtGwQy+8fXEfiZyskTc1u/W50CfUTJMOW9C8yjsfcr9nkuw=="},
        {"Content-Type", "application/x-www-form-urlencoded"}};
    EXPECT_EQ(post.headers, expected);

    // A GET without parameters: no question mark, an empty postData signed,
    // no body and no content type; the nonce goes on from the last one.
    ASSERT_TRUE(client->request(HttpMethod::Get, kraken::kFuturesOpenOrders, {}, kit::Auth::Signed));
    const HttpRequest& get = http->requests.at(1);
    EXPECT_EQ(get.url, "https://futures.kraken.com/derivatives/api/v3/openorders");
    EXPECT_FALSE(get.body.has_value());
    const HeaderList get_headers{
        {"APIKey", std::string(kKrakenKey)},
        {"Nonce", "1616492376595"},
        {"Authent", "50uZ8rBJS3GTy7qNFWdrGqqhmpieNObXDnEmLOCsHCCawgTAYETaAPXsy7D40zss7Ydu6+lOXcFwHDc3nATd7g=="}};
    EXPECT_EQ(get.headers, get_headers);
}

TEST_F(KrakenRestTest, FuturesGetSendsAndSignsItsParametersAsTheQuery) {
    auto client = futures();
    http->ok(R"({"result":"success"})");
    // The value holds a space and an ampersand. Sent raw, the ampersand would end lastFillTime at
    // "a b" and start a second parameter called c.
    ASSERT_TRUE(client->request(HttpMethod::Get, "/derivatives/api/v3/fills", {{"lastFillTime", "a b&c"}},
                                kit::Auth::Signed));
    EXPECT_EQ(query_of(http->last()), "lastFillTime=a%20b%26c");
    EXPECT_FALSE(http->last().body.has_value());
}

TEST_F(KrakenRestTest, ConnectBuildsTheClientOfTheMarketsAPI) {
    const kit::RegisteredVenue* venue = kit::find_venue("kraken");
    ASSERT_NE(venue, nullptr);
    ASSERT_NE(venue->make, nullptr);
    // Spot names its pair in the query. Futures asks for the tickers of all products, and the
    // client picks the wanted one from the reply.
    const std::pair<MarketKind, const char*> cases[] = {
        {MarketKind::Spot, "https://api.kraken.com/0/public/Ticker?pair=XBTUSD"},
        {MarketKind::UsdMFutures, "https://futures.kraken.com/derivatives/api/v3/tickers"},
    };
    for (const auto& [kind, url] : cases) {
        ClientConfig config;
        config.market_kind = kind;
        // No credentials are passed, which is enough for a public ticker. The market kind in the
        // config is the only thing that differs between the two rounds, so it alone decides which
        // client is built.
        const auto client = venue->make(std::make_unique<ScriptedTransport>(http), config, std::nullopt, nullptr);
        EXPECT_EQ(client->name(), "kraken");
        // An empty object holds no ticker, so the result of the call is dropped and only the
        // recorded URL counts.
        http->ok("{}");
        (void)client->ticker(kBtcUsd);
        EXPECT_EQ(http->last().url, url);
    }
}

// Each client speaks one API: built for the other market, it would send its
// requests to that market's host signed its own way. It refuses instead.
TEST_F(KrakenRestTest, AClientBuiltForTheOtherMarketRefusesBeforeAnythingIsSent) {
    ClientConfig spot_config;
    ClientConfig futures_config;
    futures_config.market_kind = MarketKind::UsdMFutures;
    // The configs are crossed on purpose: the spot client gets the futures config and the futures
    // client the default one, which stands for spot.
    KrakenSpotClient spot(std::make_unique<ScriptedTransport>(http), futures_config, kraken_credentials());
    KrakenFuturesClient fut(std::make_unique<ScriptedTransport>(http), spot_config, kraken_credentials());
    const std::pair<kit::ClientBase*, MarketKind> cases[] = {{&spot, MarketKind::UsdMFutures},
                                                             {&fut, MarketKind::Spot}};
    for (const auto& [client, kind] : cases) {
        SCOPED_TRACE(std::string(variant_name(kind)));
        // With a connector in place a subscription could really open a socket, and its address
        // would show up in ws->urls. The empty list at the end therefore means that the refusal
        // came first.
        client->with_ws_connector(std::make_unique<FakeWsConnector>(ws));
        // The expected error comes from the shared routing check with an empty market set, so the
        // test follows that helper's wording instead of keeping a copy.
        const ExchangeError refused = kit::ensure_market_routed("Kraken", kind, kit::MarketSet{}).error();
        EXPECT_EQ(client->ticker(kBtcUsd).error(), refused);
        EXPECT_EQ(client->klines(kBtcUsd, "1h", 10).error(), refused);
        EXPECT_EQ(client->place_order(limit(Side::Buy, "1", "100", kBtcUsd)).error(), refused);
        EXPECT_EQ(client->cancel_order(kBtcUsd, "O1").error(), refused);
        EXPECT_EQ(client->balances().error(), refused);
        EXPECT_EQ(client->subscribe_trades(kBtcUsd).error(), refused);
        EXPECT_EQ(client->subscribe_user_data().error(), refused);
    }
    // Checked after both clients have made all their calls, so a single request from either of
    // them, signed or public, would show here.
    EXPECT_TRUE(http->requests.empty());
    EXPECT_TRUE(ws->urls.empty());
}

TEST_F(KrakenRestTest, NoncesRiseWithinAMillisecondAndWhenTheClockGoesBack) {
    auto client = make();
    std::int64_t now = kKrakenNow;
    // The clock captures now by reference, so the subtraction in the loop below moves the time the
    // client sees.
    client->set_clock([&now] { return now; });
    for (int i = 0; i < 3; ++i) spot_ok("{}");
    // One plain parameter, none at all, and one whose value needs encoding: three body shapes in
    // the same run of nonces.
    const std::vector<kit::ParamList> params{{{"a", "b"}}, {}, {{"a", "b c&d"}}};
    for (const kit::ParamList& p : params) {
        ASSERT_TRUE(client->request(HttpMethod::Post, kraken::kBalanceEx, p, kit::Auth::Signed));
        // The clock reads 1616492376594, then 1616492316594, then 1616492256594, while the nonces
        // go on as ...594, ...595, ...596. When the clock is not ahead of the last nonce, the next
        // one is the last plus one.
        now -= 60000;
    }
    EXPECT_EQ(*http->requests[0].body, "nonce=1616492376594&a=b");
    // Without parameters the body is the nonce alone, with no trailing ampersand.
    EXPECT_EQ(*http->requests[1].body, "nonce=1616492376595");
    // Caller text is encoded, and the signature covers the body as sent.
    EXPECT_EQ(*http->requests[2].body, "nonce=1616492376596&a=b%20c%26d");
}

TEST_F(KrakenRestTest, SecretIsTrimmedAndAnInvalidOneSendsNothing) {
    ClientConfig config;
    // The first secret is the valid one with spaces before it and a line break after it; the
    // second has a star, which is not in the base64 alphabet.
    for (const std::string& secret : {"  " + std::string(kKrakenSecret) + "\r\n", std::string("not*base64")}) {
        SCOPED_TRACE(secret);
        // Each secret gets a script of its own. On a shared one the request of the first round
        // would still be recorded, and the check that the second sends nothing would fail.
        auto local = std::make_shared<HttpScript>();
        local->ok(R"({"error":[],"result":{}})");
        KrakenSpotClient client(std::make_unique<ScriptedTransport>(local), config,
                                Credentials{SecretString(kKrakenKey), SecretString(secret), std::nullopt, std::nullopt});
        client.set_clock(fixed_clock(kKrakenNow));
        // Same parameters and clock as in the published example, so the padded secret must lead to
        // the very same signature as the bare one.
        const auto reply = client.request(HttpMethod::Post, kraken::kAddOrder,
                                          {{"ordertype", "limit"}, {"pair", "XBTUSD"}, {"price", "37500"},
                                           {"type", "buy"}, {"volume", "1.25"}},
                                          kit::Auth::Signed);
        // Only the padded secret begins with a space, so its first character tells the two cases
        // apart.
        if (secret.front() == ' ') {
            ASSERT_TRUE(reply);
            EXPECT_EQ(header_of(local->last(), "API-Sign"),
                      "4/dpxb3iT4tp/ZCVEwSnEsLxx0bqyhLpdfOpc6fn7OR8+UClSV5n9E6aSS8MPtnRfp32bAb0nmbRn6H8ndwLUQ==");
        } else {
            ASSERT_FALSE(reply);
            // The client is built without complaint even from a bad secret; the error comes back
            // from the first signed request.
            EXPECT_EQ(reply.error(), ExchangeError::invalid_credentials("api secret must be valid base64"));
            EXPECT_TRUE(local->requests.empty());
        }
    }
}

// One row of the envelope table. The futures flag picks both the client and the path, while
// status, body and headers make up the scripted reply.
struct EnvelopeCase {
    const char* what;
    bool futures;
    std::uint16_t status;
    std::string body;
    HeaderList headers;
    std::optional<ExchangeError> error;  // none: success
};

TEST_F(KrakenRestTest, EnvelopesAndErrorTables) {
    using E = ExchangeError;
    // Spot errors carry the code "kraken" and keep the venue's text, while recognised futures
    // errors use the word itself as their code. A recognised word also outranks the status: the
    // 401 row gives the authentication error, not a venue error "401". Of two listed spot errors
    // the first sets the outcome. A list that holds no text, such as [5], does not count as an
    // error when a result is there, but an empty list without a result is a failure.
    const std::vector<EnvelopeCase> cases{
        {"insufficient funds", false, 200, R"({"error":["EOrder:Insufficient funds","EGeneral:x"]})", {},
         E::insufficient_balance()},
        {"rate limit with Retry-After", false, 200, R"({"error":["EAPI:Rate limit exceeded"]})",
         {{"retry-after", "2"}}, E::rate_limited(std::chrono::seconds(2))},
        {"invalid key", false, 200, R"({"error":["EAPI:Invalid key"]})", {},
         from_code(E::authentication_failed("EAPI:Invalid key"), "kraken")},
        {"invalid nonce", false, 200, R"({"error":["EAPI:Invalid nonce"]})", {},
         from_code(E::authentication_failed("EAPI:Invalid nonce"), "kraken")},
        {"unknown order", false, 200, R"({"error":["EOrder:Unknown order"]})", {},
         from_code(E::not_found("EOrder:Unknown order"), "kraken")},
        {"unknown pair", false, 200, R"({"error":["EQuery:Unknown asset pair"]})", {},
         from_code(E::invalid_symbol("EQuery:Unknown asset pair"), "kraken")},
        {"other text", false, 200, R"({"error":["EGeneral:Invalid arguments"]})", {},
         E::venue("kraken", "EGeneral:Invalid arguments")},
        {"empty list, empty result", false, 200, R"({"error":[],"result":[]})", {}, std::nullopt},
        {"no error list", false, 200, R"({"result":{"a":1}})", {}, std::nullopt},
        {"error not a text", false, 200, R"({"error":[5],"result":1})", {}, std::nullopt},
        {"missing result", false, 200, R"({"error":[]})", {},
         E::deserialization("missing result (body: {\"error\":[]})")},
        {"html 502", false, 502, "<html>bad gateway</html>", {}, E::venue("502", "<html>bad gateway</html>")},
        {"futures rate limit", true, 200, R"({"result":"error","error":"apiLimitExceeded"})",
         {{"retry-after", "1"}}, E::rate_limited(std::chrono::seconds(1))},
        {"futures no word", true, 200, R"({"result":"error"})", {}, E::venue("kraken-futures", "unknown error")},
        {"futures other word", true, 200, R"({"result":"error","error":"requiredArgumentMissing"})", {},
         E::venue("kraken-futures", "requiredArgumentMissing")},
        {"futures word compared whole", true, 200, R"({"result":"error","error":"notFoundX"})", {},
         E::venue("kraken-futures", "notFoundX")},
        {"futures not found", true, 200, R"({"result":"error","error":"orderNotFound"})", {},
         from_code(E::not_found("orderNotFound"), "orderNotFound")},
        {"futures funds", true, 200, R"({"result":"error","error":"insufficientAvailableFunds"})", {},
         E::insufficient_balance()},
        {"futures auth", true, 401, R"({"result":"error","error":"authenticationError"})", {},
         from_code(E::authentication_failed("authenticationError"), "authenticationError")},
        {"futures success", true, 200, R"({"result":"success","x":1})", {}, std::nullopt},
        {"futures without result", true, 200, R"({"x":1})", {}, std::nullopt},
        // An error status is never a success, whatever JSON the body holds.
        {"futures html 503", true, 503, "<html>down</html>", {}, E::venue("503", "<html>down</html>")},
        {"futures json 500", true, 500, R"({"message":"oops"})", {}, E::venue("500", R"({"message":"oops"})")},
        // An envelope that repeats a key is refused: the last occurrence would
        // turn the venue's refusal into a success.
        {"spot error then success", false, 200, R"({"error":["EAPI:Invalid key"],"error":[],"result":{}})", {},
         E::deserialization(R"(duplicate field `error` (body: {"error":["EAPI:Invalid key"],"error":[],"result":{}}))")},
        {"futures error then success", true, 200, R"({"result":"error","error":"authenticationError","result":"success"})",
         {}, E::deserialization(R"(duplicate field `result` (body: {"result":"error","error":"authenticationError","result":"success"}))")},
        // A 429 or 418 is rate limited whatever its body says.
        {"spot 429 page", false, 429, "<html>slow down</html>", {{"retry-after", "4"}},
         E::rate_limited(std::chrono::seconds(4))},
        {"futures 429 success word", true, 429, R"({"result":"success"})", {}, E::rate_limited(std::nullopt)},
        {"futures 418", true, 418, "", {}, E::rate_limited(std::nullopt)},
    };
    for (const EnvelopeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The reply has to be queued before the request below, since the scripted transport
        // answers from what is already there.
        http->reply(c.status, c.body, c.headers);
        const auto request = [](const auto& client, const char* path) {
            return client->request(HttpMethod::Get, path, {}, kit::Auth::Public);
        };
        // Only the chosen arm of the conditional runs, so a row builds one client and uses up one
        // reply. The client is new for each row and carries nothing over from the row before, such
        // as a rate limit.
        const auto reply = c.futures ? request(futures(), "/derivatives/api/v3/x") : request(make(), "/0/public/X");
        if (!c.error) {
            // The streamed text is evaluated only if the expectation fails, so error() is not
            // called on a successful reply.
            EXPECT_TRUE(reply) << reply.error().to_string();
        } else {
            ASSERT_FALSE(reply);
            EXPECT_EQ(reply.error(), *c.error) << reply.error().to_string();
        }
    }
}

TEST_F(KrakenRestTest, MarketAndAssetForms) {
    EXPECT_EQ(kraken::spot_pair(Symbol("BTC", "USD")), "XBTUSD");
    // Only the base is renamed to XBT: BTC as the quote stays BTC, giving ETHBTC and not ETHXBT.
    EXPECT_EQ(kraken::spot_pair(Symbol("ETH", "BTC")), "ETHBTC");
    // A USDT quote is folded into USD, while EUR and USDC below keep their own names.
    EXPECT_EQ(kraken::futures_symbol(Symbol("BTC", "USDT")), "PF_XBTUSD");
    EXPECT_EQ(kraken::futures_symbol(Symbol("ETH", "EUR")), "PF_ETHEUR");
    EXPECT_EQ(kraken::futures_symbol(Symbol("SOL", "USDC")), "PF_SOLUSDC");
    // Reading back is not the exact reverse of futures_symbol: BTC/USDT goes out as PF_XBTUSD,
    // which reads as BTC/USD. The prefix is dropped in upper or lower case, but the mixed "Pf_"
    // stays in the base, and XBT is then no longer renamed. An id that does not end in a known
    // quote, or that is nothing but a quote, is kept whole with an empty quote.
    const std::pair<const char*, Symbol> futures_ids[] = {
        {"PF_XBTUSD", Symbol("BTC", "USD")},          {"pf_ethusd", Symbol("ETH", "USD")},
        {"PF_XBTUSDT", Symbol("BTC", "USDT")},        {"PF_SOLUSDC", Symbol("SOL", "USDC")},
        {"Pf_XBTUSD", Symbol("PF_XBT", "USD")},       {"FI_XBTUSD_240628", Symbol("FI_XBTUSD_240628", "")},
        {"USDT", Symbol("USDT", "")},
    };
    for (const auto& [id, symbol] : futures_ids) EXPECT_EQ(kraken::split_futures_symbol(id), symbol) << id;
    // XBT turns into BTC only when it is the entire base. ETHXBT keeps XBT as its quote, and
    // XXBTZUSD loses just the USD, leaving the base XXBTZ.
    const std::pair<const char*, Symbol> pairs[] = {
        {"XBTUSDT", Symbol("BTC", "USDT")}, {"ETHXBT", Symbol("ETH", "XBT")}, {"XBTEUR", Symbol("BTC", "EUR")},
        {"XXBTZUSD", Symbol("XXBTZ", "USD")}, {"EUR", Symbol("EUR", "")},
    };
    for (const auto& [pair, symbol] : pairs) EXPECT_EQ(kraken::split_pair(pair), symbol) << pair;
}

TEST_F(KrakenRestTest, SpotTickerReadsTheFirstEntryWhateverItsKey) {
    auto client = make();
    // The venue's reply keys the entry by its own pair name.
    spot_ok(R"({"XXBTZUSD":{"a":["30300.10000","1","1.000"],"b":["30300.00000","1","1.000"],)"
            R"("c":["30303.20000","0.00067643"],"v":["4083.67001100","4412.73601799"],"p":["1","2"]}})");
    const Result<Ticker> t = client->ticker(Symbol("BTC", "USD"));
    ASSERT_TRUE(t) << t.error().to_string();
    EXPECT_EQ(http->last().url, "https://api.kraken.com/0/public/Ticker?pair=XBTUSD");
    EXPECT_EQ(t->symbol, Symbol("BTC", "USD"));
    // The digits are kept as sent, trailing zeros included, so the price is compared as text and
    // not as a rounded number.
    EXPECT_EQ(t->last.to_string(), "30303.20000");
    EXPECT_EQ(t->bid.to_string(), "30300.00000");
    EXPECT_EQ(t->ask.to_string(), "30300.10000");
    // The volume is the second entry of "v"; the first, 4083.67001100, must not be taken.
    EXPECT_EQ(t->volume.to_string(), "4412.73601799");
    // The spot reply gives no time, and 0 stands for that.
    EXPECT_EQ(t->timestamp, 0);

    // Each body fails at a different step. The one with only "b" lacks three fields but reports
    // c[0], so the last price is looked for before the ask and the volume. A null in place of a
    // price counts as unreadable, not as missing.
    const std::pair<std::string, std::string> broken[] = {
        {"{}", "empty result"},
        {R"({"X":{"c":["1"],"b":["1"],"a":["1"],"v":["1"]}})", "missing v[1]"},
        {R"({"X":{"b":["1"]}})", "missing c[0]"},
        {R"({"X":{"c":[null],"b":["1"],"a":["1"],"v":["1","2"]}})", "not a number: null"},
    };
    for (const auto& [result, text] : broken) {
        spot_ok(result);
        const Result<Ticker> bad = client->ticker(Symbol("BTC", "USD"));
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.error(), ExchangeError::deserialization(text));
    }
}

TEST_F(KrakenRestTest, FuturesTickerMatchesTheProductInAnyCaseAndFallsBackToTheMarkPrice) {
    auto client = futures();
    // The wanted product comes third, after another product and an entry without a symbol, so the
    // search must pass over both. Its id is in lower case and its last price is null, which brings
    // in markPrice.
    http->ok(R"({"result":"success","tickers":[{"symbol":"PF_ETHUSD","last":1},{"tag":"x"},)"
             R"({"symbol":"pf_xbtusd","last":null,"markPrice":30001.5,"bid":30000.5,"ask":30002,"vol24h":"12.5"}]})");
    const Result<Ticker> t = client->ticker(btc_usdt());
    ASSERT_TRUE(t) << t.error().to_string();
    EXPECT_EQ(http->last().url, "https://futures.kraken.com/derivatives/api/v3/tickers");
    EXPECT_EQ(t->last.to_string(), "30001.5");
    EXPECT_EQ(t->bid.to_string(), "30000.5");
    EXPECT_EQ(t->ask.to_string(), "30002");
    EXPECT_EQ(t->volume.to_string(), "12.5");
    EXPECT_EQ(t->timestamp, 0);  // no trade, no time

    // The time of the last trade, which the last price is.
    http->ok(R"({"result":"success","tickers":[{"tag":"perpetual","pair":"XBT:USD","symbol":"PF_XBTUSD",)"
             R"("markPrice":30209.9,"bid":30200.0,"bidSize":2.5,"ask":30210.5,"askSize":1.2,"vol24h":1234.5,)"
             R"("last":30205.5,"lastTime":"2023-07-06T18:49:59.836Z","lastSize":0.01,"suspended":false}]})");
    const Result<Ticker> traded = client->ticker(btc_usdt());
    ASSERT_TRUE(traded) << traded.error().to_string();
    EXPECT_EQ(traded->last.to_string(), "30205.5");
    // 18:49:59.836 UTC on that day, in milliseconds; the fraction of a second survives.
    EXPECT_EQ(traded->timestamp, 1688669399836);
    // A time that is present but is not a date text fails the whole ticker instead of falling back
    // to 0. The second value is even the right number of milliseconds, but it is a number and not
    // a text.
    for (const char* time : {R"("yesterday")", "1688669399836"}) {
        http->ok(R"({"result":"success","tickers":[{"symbol":"PF_XBTUSD","last":1,"lastTime":)" + std::string(time) +
                 "}]})");
        const Result<Ticker> unread = client->ticker(btc_usdt());
        ASSERT_FALSE(unread) << time;
        EXPECT_EQ(unread.error().kind(), ExchangeError::Kind::Deserialization);
        // The last price in these bodies is readable, so the message must name lastTime to show
        // which field stopped the reader.
        EXPECT_NE(unread.error().text().find("lastTime"), std::string::npos) << unread.error().to_string();
    }

    http->ok(R"({"result":"success","tickers":[{"symbol":"PF_XBTUSD"}]})");
    // With neither price present, the error names markPrice, the fallback tried after last.
    EXPECT_EQ(client->ticker(btc_usdt()).error(), ExchangeError::deserialization("missing field markPrice"));
    http->ok(R"({"result":"success","tickers":[{"symbol":"PF_XBTUSD","last":"7"}]})");
    const Result<Ticker> zeros = client->ticker(btc_usdt());
    ASSERT_TRUE(zeros);
    // Bid, ask and volume are optional and read as zero when absent; a price is the one figure the
    // reader insists on.
    EXPECT_TRUE(zeros->bid.is_zero() && zeros->ask.is_zero() && zeros->volume.is_zero());
    http->ok(R"({"result":"success","tickers":[{"symbol":"PF_ETHUSD","last":1}]})");
    // The message uses the caller's symbol, not the venue's product id.
    EXPECT_EQ(client->ticker(Symbol("BTC", "USD")).error(), ExchangeError::not_found("no ticker for BTC/USD"));
    // A last price that is there and does not read is an error, not the mark price.
    http->ok(R"({"result":"success","tickers":[{"symbol":"PF_XBTUSD","last":"abc","markPrice":30001.5}]})");
    const Result<Ticker> unreadable = client->ticker(btc_usdt());
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().kind(), ExchangeError::Kind::Deserialization);
}

TEST_F(KrakenRestTest, SpotCandlesSkipLastAndKeepTheLatestUpToTheLimit) {
    auto client = make();
    // "last" comes ahead of the pair's key, so taking the first entry, as the ticker does, would
    // pick a number instead of the rows.
    spot_ok(R"({"last":1688672160,"XXBTZUSD":[[1688671200,"30306.1","30306.2","30305.7","30305.7","30305.8","3.39",23],)"
            R"([1688674800,"30305.7","30310.0","30300.0","30308.0","30305.0","1.5",4],)"
            R"([1688678400,"30308.0","30309.0","30301.0","30302.0","30305.0","0.5",2]]})");
    // Three rows come back for a limit of 2: the oldest, 1688671200, is dropped and the other two
    // keep their order.
    const auto candles = client->klines(Symbol("BTC", "USD"), "1h", 2);
    ASSERT_TRUE(candles) << candles.error().to_string();
    // The limit is not part of the request, so the cut is made after the reply is read. The
    // interval is sent in minutes, 60 for "1h".
    EXPECT_EQ(http->last().url, "https://api.kraken.com/0/public/OHLC?pair=XBTUSD&interval=60");
    ASSERT_EQ(candles->size(), 2u);
    EXPECT_EQ(candles->at(0).timestamp(), 1688674800000);  // the venue's seconds, in milliseconds
    EXPECT_EQ(candles->at(0).high(), 30310.0);
    // The volume is at index 6. Index 5 of the same row holds 30305.0, so reading one column too
    // early would show here.
    EXPECT_EQ(candles->at(1).volume(), 0.5);

    // Seven entries are the least a row may have, and six are refused. Prices may be texts, but
    // the time must be a JSON integer. In the last row 9223372036854776 seconds times 1000 is
    // 9223372036854776000, which is 193 above the signed 64-bit maximum, so the range must be
    // checked before the result is used.
    const std::pair<std::string, std::string> broken[] = {
        {R"({"last":1})", "missing OHLC rows"},
        {R"({"X":[[1,"1","1","1","1","1"]]})", "kline row too short"},
        {R"({"X":[["1","1","1","1","1","1","1"]]})", "kline time not an integer"},
        {R"({"X":[5]})", "kline row not an array"},
        {R"({"X":[[1,"1",true,"1","1","1","1"]]})", "kline field not a number"},
        {R"({"X":[[1,"1","1","2","1","1","1"]]})", "invalid candle: high must be >= low"},
        {R"({"X":[[9223372036854776,"1","1","1","1","1","1"]]})", "candle time out of range: 9223372036854776"},
    };
    for (const auto& [result, text] : broken) {
        spot_ok(result);
        const auto bad = client->klines(Symbol("BTC", "USD"), "1m", 5);
        ASSERT_FALSE(bad) << result;
        EXPECT_EQ(bad.error(), ExchangeError::deserialization(text)) << bad.error().to_string();
    }
}

TEST_F(KrakenRestTest, IntervalsMapPerMarketAndOthersAreRefusedBeforeSending) {
    // The spot API takes whole minutes, for example "4h" as 4 * 60 = 240 and "1w" as 7 * 1440 =
    // 10080.
    const std::pair<const char*, const char*> spot[] = {{"1m", "1"}, {"15m", "15"}, {"4h", "240"},
                                                        {"1d", "1440"}, {"1w", "10080"}};
    auto client = make();
    for (const auto& [interval, minutes] : spot) {
        // An empty row list is a valid reply with no candles, unlike a reply without any list,
        // which is an error.
        spot_ok(R"({"X":[]})");
        ASSERT_TRUE(client->klines(Symbol("BTC", "USD"), interval, 10));
        EXPECT_EQ(decode_params(query_of(http->last()))["interval"], minutes);
    }
    auto fut = futures();
    http->ok(R"({"candles":[{"time":1620816960000,"open":"56475.0","high":"56475.0","low":"56475.0",)"
             R"("close":"56475.0","volume":0}],"more_candles":true})");
    const auto rows = fut->klines(btc_usdt(), "12h", 10);
    ASSERT_TRUE(rows) << rows.error().to_string();
    // Futures takes the interval as written, as the last part of the path, so no conversion to
    // minutes is made.
    EXPECT_EQ(http->last().url, "https://futures.kraken.com/api/charts/v1/trade/PF_XBTUSD/12h");
    ASSERT_EQ(rows->size(), 1u);
    // Futures times are already milliseconds and pass through unchanged; the factor of 1000
    // belongs to spot alone.
    EXPECT_EQ(rows->at(0).timestamp(), 1620816960000);

    // Candles of another length than asked for are never returned.
    const std::size_t sent = http->requests.size();
    using Case = std::pair<kit::ClientBase*, const char*>;
    // What is refused depends on the market: "12h" was just accepted by futures but is refused by
    // spot, while "2h" is refused by both.
    for (const auto& [c, interval] : {Case{client.get(), "12h"}, Case{client.get(), "2h"}, Case{fut.get(), "2h"},
                                      Case{fut.get(), "1M"}}) {
        const auto refused = c->klines(btc_usdt(), interval, 10);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().is_unsupported()) << refused.error().to_string();
    }
    // No reply was queued for the refused calls, and the unchanged count shows that none of them
    // reached the transport.
    EXPECT_EQ(http->requests.size(), sent);
}

TEST_F(KrakenRestTest, FuturesCandleReaderTexts) {
    auto client = futures();
    // A time given as a text is reported as missing, the same as no time at all, though prices may
    // be texts. The time is checked first: the second body lacks most other fields too, yet only
    // the time is named.
    const std::pair<std::string, std::string> broken[] = {
        {R"({"x":1})", "missing candles"},
        {R"({"candles":[{"open":"1"}]})", "candle time missing"},
        {R"({"candles":[{"time":"1","open":"1"}]})", "candle time missing"},
        {R"({"candles":[{"time":1,"open":"1","high":"1","low":"1","close":"1"}]})", "candle volume missing"},
        {R"({"candles":[{"time":1,"open":true,"high":"1","low":"1","close":"1","volume":1}]})",
         "candle open not a number"},
    };
    for (const auto& [body, text] : broken) {
        // Candle bodies carry no "result" word, which the futures envelope lets through, so these
        // errors come from the candle reader itself.
        http->ok(body);
        const auto bad = client->klines(btc_usdt(), "1m", 5);
        ASSERT_FALSE(bad) << body;
        EXPECT_EQ(bad.error(), ExchangeError::deserialization(text));
    }
}

TEST_F(KrakenRestTest, OrderBooks) {
    auto client = make();
    spot_ok(R"({"XXBTZUSD":{"asks":[["30384.10000","2.059",1688671659]],"bids":[["30297.00000","0.115",1688671656],)"
            R"(["30296.70000","0.002",1688671674]]}})");
    // The depth is passed on as count without a check, so 0 is sent as count=0.
    const auto book = client->order_book(Symbol("BTC", "USD"), 0);
    ASSERT_TRUE(book) << book.error().to_string();
    EXPECT_EQ(http->last().url, "https://api.kraken.com/0/public/Depth?pair=XBTUSD&count=0");
    ASSERT_EQ(book->bids.size(), 2u);
    EXPECT_EQ(book->bids[1].price.to_string(), "30296.70000");
    EXPECT_EQ(book->asks[0].quantity.to_string(), "2.059");
    // The reply carries no update number, so the field stays 0 and cannot be used to order books.
    EXPECT_EQ(book->last_update_id, 0u);

    auto fut = futures();
    http->ok(R"({"result":"success","orderBook":{"bids":[[40186,5.0183],[40185.5,0.10]],"asks":[[40187,1]]}})");
    // The request has no depth parameter, so the depth of 1 reaches neither the URL nor the
    // result.
    const auto fbook = fut->order_book(btc_usdt(), 1);
    ASSERT_TRUE(fbook) << fbook.error().to_string();
    EXPECT_EQ(http->last().url, "https://futures.kraken.com/derivatives/api/v3/orderbook?symbol=PF_XBTUSD");
    ASSERT_EQ(fbook->bids.size(), 2u);  // the whole book, whatever the depth
    EXPECT_EQ(fbook->bids[1].quantity.to_string(), "0.10");  // the number's own digits

    // A missing side is an error, not an empty side, as the body with bids alone shows. Within a
    // level the price is read before the quantity: [] lacks both but reports the price, while [1]
    // gets as far as the quantity.
    const std::pair<std::string, std::string> broken[] = {
        {R"({"result":"success"})", "missing orderBook"},
        {R"({"orderBook":{"bids":[]}})", "missing depth levels"},
        {R"({"orderBook":{"bids":[[1]],"asks":[]}})", "depth quantity missing"},
        {R"({"orderBook":{"bids":[[]],"asks":[]}})", "depth price missing"},
        {R"({"orderBook":{"bids":[{"p":1}],"asks":[]}})", "depth level not an array"},
        {R"({"orderBook":{"bids":[[null,1]],"asks":[]}})", "not a number: null"},
    };
    for (const auto& [body, text] : broken) {
        http->ok(body);
        const auto bad = fut->order_book(btc_usdt(), 1);
        ASSERT_FALSE(bad) << body;
        EXPECT_EQ(bad.error(), ExchangeError::deserialization(text));
    }
}

}  // namespace
}  // namespace olvane::testing
