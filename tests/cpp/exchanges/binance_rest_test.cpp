// Binance client: hosts, signing, error mapping, reply records and market data.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/binance/client.hpp"
#include "core/exchanges/binance/internal.hpp"
#include "core/exchanges/binance/records.hpp"
#include "exchanges/binance_fixture.hpp"

namespace olvane::testing {
namespace {

using binance::order_from_raw;
using binance::split_market_id;
using Kind = ExchangeError::Kind;

// ---- signing and the two request paths ----

TEST_F(BinanceRestTest, SignsThePublishedOrderExample) {
    // The replies are queued before the call, and the client takes one for each request it sends.
    // An empty object is enough here, since what matters is the request that went out.
    auto client = make();
    http->ok("{}");
    // The caller hands over just its own parameters. signed_call appends recvWindow, timestamp and
    // then signature, so callers must not add these themselves.
    const auto body = client->signed_call(
        HttpMethod::Post, "/api/v3/order", "symbol=LTCBTC&side=BUY&type=LIMIT&timeInForce=GTC&quantity=1&price=0.1");
    ASSERT_TRUE(body.ok());
    EXPECT_TRUE(body->root().empty());
    ASSERT_EQ(http->requests.size(), 1u);
    const HttpRequest& r = http->last();
    EXPECT_EQ(r.method, HttpMethod::Post);
    // The whole URL is compared, not its parts, because the signature covers the exact query text.
    // Moving a parameter, or encoding one differently, changes the signature as well as the URL.
    EXPECT_EQ(r.url,
              "https://api.binance.com/api/v3/order?symbol=LTCBTC&side=BUY&type=LIMIT&timeInForce=GTC&quantity=1"
              "&price=0.1&recvWindow=5000&timestamp=1499827319559"
              "&signature=c8db56825ae71d6d79447849e617115f4a920fa2acdcab2b053c4b2838bd6b71");
    EXPECT_EQ(r.headers, (HeaderList{{"X-MBX-APIKEY", std::string(kApiKey)}}));
    // Even a POST carries its parameters in the URL. The body is absent, which is not the same as
    // an empty text.
    EXPECT_FALSE(r.body.has_value());
}

TEST_F(BinanceRestTest, SignsAnEmptyQueryAsReceiveWindowAndTimestampOnly) {
    auto client = make();
    http->ok("[]");
    ASSERT_TRUE(client->signed_call(HttpMethod::Get, "/api/v3/openOrders", "").ok());
    // With no caller parameters the query starts straight at recvWindow. A stray "&" in front of
    // it would become part of the signed text and give another signature.
    EXPECT_EQ(http->last().url,
              "https://api.binance.com/api/v3/openOrders?recvWindow=5000&timestamp=1499827319559"
              "&signature=82f4e72e95e63d666b6da651e82a701722ad8a785a169318d91f36f279c55821");
}

TEST_F(BinanceRestTest, DeleteCarriesParametersInTheUrlAndTheClockOffsetIsSigned) {
    auto client = make();
    // The offset is added to the clock before signing. With the fixed clock at 1499827319559, an
    // offset of -559 gives the round 1499827319000 expected below.
    client->clock_offset = -559;
    http->ok("{}");
    ASSERT_TRUE(client->signed_call(HttpMethod::Delete, "/api/v3/order", "symbol=BTCUSDT&orderId=42").ok());
    const HttpRequest& r = http->last();
    EXPECT_EQ(r.method, HttpMethod::Delete);
    EXPECT_FALSE(r.body.has_value());
    const std::string prefix =
        "https://api.binance.com/api/v3/order?symbol=BTCUSDT&orderId=42&recvWindow=5000&timestamp=1499827319000";
    // This has to stop the test on a mismatch, since the substr that follows throws when the URL
    // is shorter than the prefix.
    ASSERT_EQ(r.url.substr(0, prefix.size()), prefix);
    const std::string signature = r.url.substr(prefix.size());
    ASSERT_EQ(signature.substr(0, 11), "&signature=");
    // The signed text is the query alone: no host, path or question mark, and not the signature
    // parameter itself. Signing it again here shows that the shifted timestamp went into the
    // signature too, and not just into the URL.
    EXPECT_EQ(signature.substr(11),
              binance::sign_payload(kDocSecret, "symbol=BTCUSDT&orderId=42&recvWindow=5000&timestamp=1499827319000"));
}

TEST_F(BinanceRestTest, PublicGetHasNoHeadersAndNoQuestionMarkWhenTheQueryIsEmpty) {
    auto client = make({.credentials = false});
    // Two replies are queued at once and used in order, one for each call below.
    http->ok("{}").ok("{}");
    ASSERT_TRUE(client->public_call("/api/v3/ping", "").ok());
    EXPECT_EQ(http->requests[0].url, "https://api.binance.com/api/v3/ping");
    // A client without credentials sends no header at all, not an API key header with a blank
    // value.
    EXPECT_TRUE(http->requests[0].headers.empty());
    EXPECT_EQ(http->requests[0].method, HttpMethod::Get);
    ASSERT_TRUE(client->public_call("/api/v3/depth", "symbol=BTCUSDT").ok());
    EXPECT_EQ(http->requests[1].url, "https://api.binance.com/api/v3/depth?symbol=BTCUSDT");
}

TEST_F(BinanceRestTest, HostsFollowMarketKindAndEnvironment) {
    // One row gives the three endpoints that must change together. A REST host of one environment
    // paired with a stream of the other would mix live and test data.
    struct Case {
        MarketKind kind;
        bool testnet;
        const char* rest;
        const char* stream;
        const char* ws_api;
    };
    // The rows cover spot and USD-M futures, each live and on the test network. The other two
    // market kinds have no hosts to compare and are tested under UnroutedMarketKindsSendNothing.
    const Case cases[] = {
        {MarketKind::Spot, false, "https://api.binance.com", "wss://stream.binance.com:9443/ws",
         "wss://ws-api.binance.com:443/ws-api/v3"},
        {MarketKind::Spot, true, "https://testnet.binance.vision", "wss://testnet.binance.vision/ws",
         "wss://ws-api.testnet.binance.vision/ws-api/v3"},
        {MarketKind::UsdMFutures, false, "https://fapi.binance.com", "wss://fstream.binance.com/ws",
         "wss://ws-fapi.binance.com/ws-fapi/v1"},
        {MarketKind::UsdMFutures, true, "https://testnet.binancefuture.com", "wss://fstream.binancefuture.com/ws",
         "wss://testnet.binancefuture.com/ws-fapi/v1"},
    };
    for (const auto& c : cases) {
        auto client = make({.kind = c.kind, .testnet = c.testnet});
        EXPECT_EQ(client->base_url, c.rest);
        EXPECT_EQ(client->stream_url(), c.stream);
        EXPECT_EQ(client->ws_api_url(), c.ws_api);
    }
}

TEST_F(BinanceRestTest, FreshClientStateAndConfiguration) {
    ClientConfig config;
    // 2500 differs from the 5000 that the other tests see in their URLs, so a client that ignored
    // its configuration would be caught here and again in the query below.
    config.recv_window = 2500;
    config.position_mode = PositionMode::Hedge;
    config.market_kind = MarketKind::UsdMFutures;
    // The client takes ownership of the transport, while the test keeps its own handle on http.
    // That is how it can still queue replies and read requests after the move.
    BinanceClient client(std::make_unique<ScriptedTransport>(http), config, doc_credentials());
    EXPECT_EQ(client.name(), "binance");
    EXPECT_EQ(client.recv_window, 2500u);
    EXPECT_TRUE(client.hedge_mode);
    EXPECT_EQ(client.subscribe_id, 0u);
    EXPECT_TRUE(client.market_stream.ids().empty());
    EXPECT_TRUE(client.market_stream.subscriptions().empty());
    EXPECT_FALSE(client.listen_key.has_value());
    EXPECT_FALSE(client.user_stream.active());
    EXPECT_EQ(client.clock_offset, 0);
    EXPECT_TRUE(client.filters.empty());
    EXPECT_TRUE(http->requests.empty());  // construction sends nothing
    // The clock is fixed before the first signed call, because signing reads it for the timestamp.
    client.set_clock(fixed_clock(kNow));
    http->ok("[]");
    ASSERT_TRUE(client.signed_call(HttpMethod::Get, "/fapi/v1/openOrders", "").ok());
    // The search text begins with the question mark, so it also proves that recvWindow comes first
    // when the caller's query is empty.
    EXPECT_NE(http->last().url.find("?recvWindow=2500&timestamp="), std::string::npos);
}

TEST_F(BinanceRestTest, SignedCallsNeedCredentialsAndPublicCallsDoNot) {
    auto client = make({.credentials = false});
    // balances() is a signed call, so it must fail inside the client. No reply is queued for it,
    // and the empty request list below confirms that none was needed.
    const auto signed_call = client->balances();
    ASSERT_FALSE(signed_call.ok());
    EXPECT_EQ(signed_call.error().kind(), Kind::InvalidCredentials);
    EXPECT_EQ(signed_call.error().text(), "signed endpoint requires credentials");
    EXPECT_TRUE(http->requests.empty());

    // One reply is enough for a spot ticker, because bid and ask come in the same record as the
    // last price. A futures ticker would need a second one.
    http->ok(R"({"lastPrice":"1","bidPrice":"1","askPrice":"1","volume":"1"})");
    EXPECT_TRUE(client->ticker(btc_usdt()).ok());
}

TEST_F(BinanceRestTest, UnroutedMarketKindsSendNothing) {
    for (MarketKind kind : {MarketKind::CoinMFutures, MarketKind::Margin}) {
        // Credentials are left out on purpose. On a routed market the same balances() call gives
        // InvalidCredentials, so getting "unsupported" here shows which check runs first.
        auto client = make({.kind = kind, .credentials = false});
        const auto pub = client->ticker(btc_usdt());
        ASSERT_FALSE(pub.ok());
        EXPECT_TRUE(pub.error().is_unsupported());
        EXPECT_NE(pub.error().message().find("is not routed by this client"), std::string::npos);
        // The routing check comes before the credentials check.
        const auto priv = client->balances();
        ASSERT_FALSE(priv.ok());
        EXPECT_TRUE(priv.error().is_unsupported());
    }
    // Checked after the loop, this covers both kinds and both the public and the signed call.
    EXPECT_TRUE(http->requests.empty());
}

TEST_F(BinanceRestTest, TransportFailuresPassThroughUnchanged) {
    auto client = make();
    // The failures are used in order: the timeout goes to ticker(), the reset connection to
    // balances().
    http->fail(ExchangeError::timeout()).fail(ExchangeError::network("connection reset"));
    const auto first = client->ticker(btc_usdt());
    ASSERT_FALSE(first.ok());
    // Comparing whole errors shows that a failure without an HTTP reply is not wrapped in a venue
    // error and gains no code on its way up.
    EXPECT_EQ(first.error(), ExchangeError::timeout());
    const auto second = client->balances();
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), ExchangeError::network("connection reset"));
}

// ---- error mapping ----

TEST(BinanceErrorKind, MapsTheVenueCodes) {
    // The expected value is a complete ExchangeError, so kind, text and venue code are compared
    // together and not just the kind.
    struct Case {
        std::uint16_t status;
        std::string body;
        ExchangeError expected;
    };
    // The same text serves as body and as expected message: a reply that is not JSON is kept word
    // for word, with the HTTP status as its code.
    const std::string html = "<html><body>502 Bad Gateway</body></html>";
    // A venue code counts only when the whole body is JSON with an integer code and a text msg. A
    // quoted "-1121", 1.5, a missing msg or trailing bytes all fall back to the HTTP status and
    // the raw body. Key order and extra keys do not matter, as the 418 row shows. Code -2010 is
    // split by its message, and the letter case of "insufficient balance" is ignored.
    const Case cases[] = {
        {400, R"({"code":-1121,"msg":"Invalid symbol."})",
         from_code(ExchangeError::invalid_symbol("Invalid symbol."), "-1121")},
        {400, R"({"code":-2010,"msg":"Account has insufficient balance for requested action."})",
         ExchangeError::insufficient_balance()},
        {400, R"({"code":-2010,"msg":"INSUFFICIENT BALANCE"})", ExchangeError::insufficient_balance()},
        // A post-only order that would take is a refusal, not a balance problem.
        {400, R"({"code":-2010,"msg":"Order would immediately match and take."})",
         ExchangeError::order_rejected("-2010", "Order would immediately match and take.")},
        {400, R"({"code":-2018,"msg":"Balance is insufficient"})", ExchangeError::insufficient_balance()},
        {400, R"({"code":-2019,"msg":"Margin is insufficient."})", ExchangeError::insufficient_balance()},
        {401, R"({"code":-2015,"msg":"Invalid API-key, IP, or permissions for action."})",
         from_code(ExchangeError::authentication_failed("Invalid API-key, IP, or permissions for action."), "-2015")},
        {400, R"({"code":-2014,"msg":"API-key format invalid."})",
         from_code(ExchangeError::authentication_failed("API-key format invalid."), "-2014")},
        {400, R"({"code":-1022,"msg":"Signature for this request is not valid."})",
         from_code(ExchangeError::authentication_failed("Signature for this request is not valid."), "-1022")},
        // The id is not in the book asked: a futures id may be an algo order's.
        {400, R"({"code":-2013,"msg":"Order does not exist."})",
         from_code(ExchangeError::not_found("Order does not exist."), "-2013")},
        {400, R"({"code":-2011,"msg":"Unknown order sent."})",
         from_code(ExchangeError::not_found("Unknown order sent."), "-2011")},
        {418, R"({"msg":"banned","code":-1003,"extra":[1,2]})", ExchangeError::rate_limited(std::nullopt)},
        {502, html, ExchangeError::venue("502", html)},
        {400, R"({"code":"-1121","msg":"Invalid symbol."})",
         ExchangeError::venue("400", R"({"code":"-1121","msg":"Invalid symbol."})")},
        {500, "", ExchangeError::venue("500", "")},
        {400, R"({"code":-1121})", ExchangeError::venue("400", R"({"code":-1121})")},
        {400, R"({"code":-1121,"msg":"x"} trailing)", ExchangeError::venue("400", R"({"code":-1121,"msg":"x"} trailing)")},
        {400, R"({"code":1.5,"msg":"x"})", ExchangeError::venue("400", R"({"code":1.5,"msg":"x"})")},
    };
    for (const auto& c : cases) {
        // error_of needs no client, just the reply. The header list is empty here, which is why
        // the rate-limited row expects no waiting time.
        EXPECT_EQ(BinanceClient::error_of(HttpResponse{c.status, {}, c.body}), c.expected) << c.body;
    }
}

TEST(BinanceErrorKind, RateLimitCarriesRetryAfterWhenReadable) {
    const std::string body = R"({"code":-1003,"msg":"Too many requests"})";
    const auto with = BinanceClient::error_of(HttpResponse{429, {{"retry-after", "30"}}, body});
    EXPECT_EQ(with.kind(), Kind::RateLimited);
    // The header counts seconds while the error holds nanoseconds, so "30" must come out as
    // 30,000,000,000.
    EXPECT_EQ(with.retry_after(), std::chrono::nanoseconds(std::chrono::seconds(30)));
    const auto without = BinanceClient::error_of(HttpResponse{429, {}, body});
    // A missing header gives no value rather than zero, so a caller can tell "no hint" from "retry
    // at once".
    EXPECT_EQ(without.retry_after(), std::nullopt);
}

TEST_F(BinanceRestTest, NonSuccessRepliesGoThroughTheMapping) {
    auto client = make();
    // This is the body of the first row in the mapping table, now sent through a real call. The
    // same error must come back, which ties query_order to the mapping tested above.
    http->reply(400, R"({"code":-1121,"msg":"Invalid symbol."})");
    const auto r = client->query_order(btc_usdt(), "1");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), from_code(ExchangeError::invalid_symbol("Invalid symbol."), "-1121"));
}

// ---- records and the order conversion ----

binance::RawOrder raw_order(const OrderJson& o) { return binance::read_raw_order(o.dump()).value(); }

TEST(BinanceRecords, AveragePriceComesFromAvgPriceOrTheQuoteQuantity) {
    // The inputs are optional texts because an absent figure and an empty one are separate cases.
    // No expected value means that the order must carry no average price.
    struct Case {
        std::optional<std::string> avg;
        std::string executed;
        std::optional<std::string> cumulative;
        std::optional<std::string> expected;
    };
    // The average is cumulative quote divided by executed quantity: 200.5 / 2 = 100.25. A nonzero
    // avgPrice goes first, so 101.5 wins over 999 / 2. A zero avgPrice gives no average when there
    // is no quote to fall back on. Nothing executed also means no average, which avoids a division
    // by zero. With an empty avgPrice the quote is used: 300 / 2 = 150.
    const Case cases[] = {
        {std::nullopt, "2", "200.5", "100.25"},
        {"101.5", "2", "999", "101.5"},
        {"0.00000", "2", std::nullopt, std::nullopt},
        {std::nullopt, "0", "0.00000000", std::nullopt},
        {"", "2", "300", "150"},  // an empty avgPrice is none given
        {std::nullopt, "1", "", std::nullopt},
    };
    for (const auto& c : cases) {
        OrderJson o;
        o.avg = c.avg;
        o.executed = c.executed;
        o.cumulative_quote = c.cumulative;
        const auto order = order_from_raw(btc_usdt(), raw_order(o), false);
        ASSERT_TRUE(order.ok()) << o.dump();
        if (c.expected) {
            // The presence check must stop the test, because the next line dereferences the
            // optional.
            ASSERT_TRUE(order->average_price.has_value()) << o.dump();
            EXPECT_EQ(*order->average_price, dec(*c.expected)) << o.dump();
        } else {
            EXPECT_FALSE(order->average_price.has_value()) << o.dump();
        }
    }
    OrderJson bad;
    // The quantity must be above zero, or the order would count as unfilled and the bad quote
    // figure might not be needed at all.
    bad.executed = "1";
    bad.cumulative_quote = "abc";
    // raw_order still succeeds on this record: the reader keeps figures as texts, and "abc" is
    // refused only when order_from_raw turns it into a decimal.
    const auto failed = order_from_raw(btc_usdt(), raw_order(bad), false);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind(), Kind::Deserialization);
    EXPECT_NE(failed.error().text().find("invalid decimal \"abc\""), std::string::npos);
    // An avgPrice that is there must read: once a malformed one read as none
    // and the average came from the quote quantity instead.
    OrderJson bad_average;
    bad_average.avg = "abc";
    // These two figures would give a believable 300 / 2 = 150, so falling back on them would hide
    // the unreadable avgPrice behind a plausible result.
    bad_average.executed = "2";
    bad_average.cumulative_quote = "300";
    const auto unreadable = order_from_raw(btc_usdt(), raw_order(bad_average), false);
    ASSERT_FALSE(unreadable.ok());
    EXPECT_NE(unreadable.error().text().find("in field `avgPrice`"), std::string::npos) << unreadable.error().text();
}

TEST(BinanceRecords, ConvertsAnOrderRecord) {
    OrderJson o;
    o.side = "SELL";
    o.type = "STOP_LOSS_LIMIT";
    o.status = "PARTIALLY_FILLED";
    o.orig = "2.50000000";
    o.executed = "1.00000000";
    o.cumulative_quote = "30000.00000000";
    o.symbol = "ETHBTC";  // not read: the request's market wins
    const auto order = order_from_raw(btc_usdt(), raw_order(o), false);
    ASSERT_TRUE(order.ok());
    // The venue sends orderId as a JSON integer and the order holds it as text. This value and the
    // client id come from the defaults of OrderJson, since the test does not set them.
    EXPECT_EQ(order->id, "42");
    EXPECT_EQ(order->client_order_id, "abc");
    EXPECT_EQ(order->symbol, btc_usdt());
    EXPECT_EQ(order->side, Side::Sell);
    EXPECT_EQ(order->order_type, OrderType::StopLimit);
    EXPECT_EQ(order->status, OrderStatus::PartiallyFilled);
    // Decimals compare by value, so the trailing zeros of "2.50000000" make no difference.
    EXPECT_EQ(order->quantity, dec("2.5"));
    EXPECT_EQ(order->filled_quantity, dec("1"));
    EXPECT_EQ(order->price, dec("30000"));
    // avgPrice is not set here, so this comes from the quote quantity: 30000 / 1.
    EXPECT_EQ(order->average_price, dec("30000"));

    // The same record is converted again with two changes. A zero price and an empty client id
    // both mean "none given" and must not reach the order as a price of 0 or a blank id.
    o.price = "0.00000000";
    o.client_id = "";
    const auto unpriced = order_from_raw(btc_usdt(), raw_order(o), false);
    ASSERT_TRUE(unpriced.ok());
    EXPECT_FALSE(unpriced->price.has_value());
    EXPECT_FALSE(unpriced->client_order_id.has_value());
}

TEST(BinanceRecords, StatusAndTypeTables) {
    // Several venue texts share one status: PENDING_CANCEL already counts as canceled, and
    // EXPIRED_IN_MATCH is an expiry like EXPIRED.
    const std::pair<const char*, OrderStatus> statuses[] = {
        {"NEW", OrderStatus::New},           {"PARTIALLY_FILLED", OrderStatus::PartiallyFilled},
        {"FILLED", OrderStatus::Filled},     {"CANCELED", OrderStatus::Canceled},
        {"PENDING_CANCEL", OrderStatus::Canceled}, {"REJECTED", OrderStatus::Rejected},
        {"EXPIRED", OrderStatus::Expired},   {"EXPIRED_IN_MATCH", OrderStatus::Expired},
        // A spot order list's pending order rests untriggered; once it failed the whole listing.
        {"PENDING_NEW", OrderStatus::New},
    };
    for (const auto& [text, status] : statuses) EXPECT_EQ(binance::order_status(text).value(), status);
    // Spot and USD-M futures name their triggered kinds apart; a name of the
    // other market is no order of this one.
    struct TypeCase {
        const char* text;
        // An empty value means that the name must be refused for that market.
        std::optional<OrderType> spot, futures;
    };
    // TAKE_PROFIT is the one name both markets accept with different meanings: it triggers a
    // market order on spot and a limit order on USD-M futures. Reading it without the right market
    // flag would give a wrong type and no error. The last row shows that letter case matters.
    const TypeCase types[] = {
        {"MARKET", OrderType::Market, OrderType::Market},
        {"LIMIT", OrderType::Limit, OrderType::Limit},
        {"LIMIT_MAKER", OrderType::Limit, OrderType::Limit},
        {"STOP_LOSS", OrderType::StopMarket, std::nullopt},
        {"TAKE_PROFIT", OrderType::StopMarket, OrderType::StopLimit},
        {"STOP_LOSS_LIMIT", OrderType::StopLimit, std::nullopt},
        {"TAKE_PROFIT_LIMIT", OrderType::StopLimit, std::nullopt},
        {"STOP", std::nullopt, OrderType::StopLimit},
        {"STOP_MARKET", std::nullopt, OrderType::StopMarket},
        {"TAKE_PROFIT_MARKET", std::nullopt, OrderType::StopMarket},
        {"TRAILING_STOP_MARKET", std::nullopt, OrderType::StopMarket},
        {"LIQUIDATION", std::nullopt, OrderType::Market},
        {"limit", std::nullopt, std::nullopt},
    };
    for (const auto& c : types) {
        // Each name is read once per market, so a refusal is tested as firmly as a match.
        for (const bool futures : {false, true}) {
            const std::optional<OrderType> expected = futures ? c.futures : c.spot;
            const auto read = binance::order_type_from_text(c.text, futures);
            if (expected) {
                ASSERT_TRUE(read.ok()) << c.text << " futures=" << futures;
                EXPECT_EQ(read.value(), *expected) << c.text << " futures=" << futures;
            } else {
                EXPECT_EQ(read.error(), ExchangeError::deserialization(std::string("unknown order type ") + c.text))
                    << c.text << " futures=" << futures;
            }
        }
    }

    // Status texts are matched by exact case too, and the error repeats the text as it was
    // received.
    EXPECT_EQ(binance::order_status("new").error(), ExchangeError::deserialization("unknown status new"));
    OrderJson o;
    o.side = "buy";
    // The side is checked in order_from_raw and not by the record reader, so raw_order accepts
    // "buy". This message puts the text in quotes, unlike those for status and type.
    EXPECT_EQ(order_from_raw(btc_usdt(), raw_order(o), false).error(),
              ExchangeError::deserialization(R"(unknown side "buy")"));
}

TEST(BinanceRecords, ReaderRefusesMalformedRecords) {
    struct Case {
        std::string body;
        std::string fragment;  // expected inside the deserialization text
    };
    // orderId must be a plain unsigned JSON integer, so "42", -1 and 1.0 are all refused. A
    // repeated key is an error rather than a case of the last one winning, null does not stand in
    // for a text, and bytes after the record spoil it. An array is read by position and fails here
    // for having 4 of 12 elements.
    const Case cases[] = {
        {R"({"orderId":42,"side":"BUY","type":"LIMIT","status":"NEW","origQty":"1","executedQty":"0"})",
         "missing field `price`"},
        {R"({"orderId":"42","side":"BUY","type":"LIMIT","status":"NEW","origQty":"1","executedQty":"0","price":"1"})",
         "invalid type: string \"42\", expected u64"},
        {R"({"orderId":-1,"side":"BUY","type":"LIMIT","status":"NEW","origQty":"1","executedQty":"0","price":"1"})",
         "expected u64"},
        {R"({"orderId":1.0,"side":"BUY","type":"LIMIT","status":"NEW","origQty":"1","executedQty":"0","price":"1"})",
         "expected u64"},
        {R"({"orderId":1,"orderId":2,"side":"BUY","type":"LIMIT","status":"NEW","origQty":"1","executedQty":"0","price":"1"})",
         "duplicate field `orderId`"},
        {R"({"orderId":1,"side":null,"type":"LIMIT","status":"NEW","origQty":"1","executedQty":"0","price":"1"})",
         "invalid type: null, expected a string"},
        {R"(["BTCUSDT",1,"","BUY"])", "invalid length 4, expected struct RawOrder with 12 elements"},
        {R"("text")", "expected struct RawOrder"},
        {R"({"orderId":1,)", "parse error"},
        {R"({"orderId":1,"side":"BUY","type":"LIMIT","status":"NEW","origQty":"1","executedQty":"0","price":"1"} x)",
         "parse error"},
    };
    for (const auto& c : cases) {
        const auto r = binance::read_raw_order(c.body);
        ASSERT_FALSE(r.ok()) << c.body;
        EXPECT_EQ(r.error().kind(), Kind::Deserialization) << c.body;
        EXPECT_NE(r.error().text().find(c.fragment), std::string::npos) << c.body << " -> " << r.error().text();
    }
}

TEST(BinanceRecords, ReaderSkipsUnknownKeysAndAcceptsTheArrayForm) {
    // Keys may come in any order, an unknown key is skipped with its whole nested value, and white
    // space around the record is allowed.
    const auto ticker = binance::read_raw_ticker(
        " {\"volume\":\"5\",\"askPrice\":\"3\",\"x\":{\"a\":[1]},\"bidPrice\":\"2\",\"lastPrice\":\"1\"}\n");
    ASSERT_TRUE(ticker.ok());
    EXPECT_EQ(ticker->lastPrice, "1");
    // closeTime is missing from this record and reads as 0, while a missing price is an error.
    EXPECT_EQ(ticker->closeTime, 0);
    // In the array form a value's place decides its field, and the fifth is closeTime.
    const auto as_array = binance::read_raw_ticker(R"(["1","2","3","5",7])");
    ASSERT_TRUE(as_array.ok());
    EXPECT_EQ(as_array->closeTime, 7);
    EXPECT_TRUE(binance::read_raw_ticker(R"(["1","2","3","5"])").ok());  // a defaulted tail may be left out
    const auto too_long = binance::read_raw_ticker(R"(["1","2","3","5",7,8])");
    ASSERT_FALSE(too_long.ok());
    // Column 21 is the closing bracket, counted from 1. The reader goes on to the end of the
    // array, so it can report the real length of 6 rather than stop at the first extra element.
    EXPECT_EQ(too_long.error().text(), "invalid length 6, expected struct RawTicker with 5 elements at line 1 column 21");
    // Prices must come as texts. A bare JSON number is refused even when its digits could be read.
    const auto number = binance::read_raw_ticker(R"({"lastPrice":100.5,"bidPrice":"2","askPrice":"3","volume":"5"})");
    ASSERT_FALSE(number.ok());
    EXPECT_NE(number.error().text().find("invalid type: floating point `100.5`, expected a string"), std::string::npos);
}

TEST(BinanceRecords, SplitsMarketIdsByQuoteSuffix) {
    // The text is split where a known quote currency ends it. With nothing in front of the quote,
    // as in "USDT", or with an unknown ending, the whole text becomes the base and the quote stays
    // empty. Matching goes by case: "btcusdt" is not split, though the resulting symbol equals one
    // built from "BTCUSDT".
    const std::pair<const char*, Symbol> cases[] = {
        {"BTCFDUSD", Symbol("BTC", "FDUSD")}, {"ETHBUSD", Symbol("ETH", "BUSD")}, {"BNBBTC", Symbol("BNB", "BTC")},
        {"BTCUSDT", Symbol("BTC", "USDT")},   {"USDT", Symbol("USDT", "")},       {"XYZABC", Symbol("XYZABC", "")},
        {"btcusdt", Symbol("BTCUSDT", "")},   {"", Symbol("", "")},
    };
    for (const auto& [id, symbol] : cases) EXPECT_EQ(split_market_id(id), symbol) << id;
}

// ---- market data ----

TEST_F(BinanceRestTest, SpotTicker) {
    auto client = make();
    http->ok(R"({"symbol":"BTCUSDT","lastPrice":"30000.10","bidPrice":"30000.00","askPrice":"30000.20",)"
             R"("volume":"1234.5","closeTime":1700000000000})");
    const auto t = client->ticker(btc_usdt());
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(http->last().url, "https://api.binance.com/api/v3/ticker/24hr?symbol=BTCUSDT");
    EXPECT_EQ(t->symbol, btc_usdt());
    EXPECT_EQ(t->last, dec("30000.1"));
    EXPECT_EQ(t->bid, dec("30000"));
    EXPECT_EQ(t->ask, dec("30000.2"));
    EXPECT_EQ(t->volume, dec("1234.5"));
    // The ticker takes its time from the venue's closeTime, not from the local clock.
    EXPECT_EQ(t->timestamp, 1700000000000);
}

TEST_F(BinanceRestTest, FuturesTickerTakesBidAndAskFromTheBookTicker) {
    auto client = futures();
    // The first reply carries a bid of 1 and an ask of 2 as decoys. Seeing 99.5 and 100.5 below
    // proves that the second reply supplied them.
    http->ok(R"({"lastPrice":"100","volume":"7","closeTime":5,"bidPrice":"1","askPrice":"2"})")
        .ok(R"({"bidPrice":"99.5","askPrice":"100.5"})");
    const auto t = client->ticker(btc_usdt());
    ASSERT_TRUE(t.ok());
    // Both requests must exist before they are indexed below. Their order matters, since last
    // price, volume and time come from the first reply.
    ASSERT_EQ(http->requests.size(), 2u);
    EXPECT_EQ(http->requests[0].url, "https://fapi.binance.com/fapi/v1/ticker/24hr?symbol=BTCUSDT");
    EXPECT_EQ(http->requests[1].url, "https://fapi.binance.com/fapi/v1/ticker/bookTicker?symbol=BTCUSDT");
    EXPECT_EQ(t->last, dec("100"));
    EXPECT_EQ(t->bid, dec("99.5"));
    EXPECT_EQ(t->ask, dec("100.5"));
    EXPECT_EQ(t->volume, dec("7"));
    EXPECT_EQ(t->timestamp, 5);
}

TEST_F(BinanceRestTest, FuturesTickerStopsAfterAFailedFirstRequest) {
    auto client = futures();
    http->reply(400, R"({"code":-1121,"msg":"Invalid symbol."})").ok("{}");
    EXPECT_FALSE(client->ticker(btc_usdt()).ok());
    http->ok(R"({"lastPrice":100})").ok("{}");  // undecodable first reply
    EXPECT_FALSE(client->ticker(btc_usdt()).ok());
    // Two ticker calls made two requests in total, so neither went on to ask for the book ticker
    // after its first reply failed.
    EXPECT_EQ(http->requests.size(), 2u);
}

TEST_F(BinanceRestTest, KlinesQueryAndRows) {
    auto client = make();
    // The first row has twelve columns and the second just the six that are needed: open time,
    // open, high, low, close and volume. Whatever follows the sixth is ignored.
    http->ok(R"([[1700000000000,"1.0","2.0","0.5","1.5","10",1700000059999,"15",3,"5","7","0"],)"
             R"([-1,"1","1","1","1","0"]])");
    const auto candles = client->klines(btc_usdt(), "1h", 3);
    ASSERT_TRUE(candles.ok()) << candles.error().to_string();
    EXPECT_EQ(http->last().url, "https://api.binance.com/api/v3/klines?symbol=BTCUSDT&interval=1h&limit=3");
    // The limit of 3 goes into the query and is not a promise about the reply, so two rows are a
    // full success.
    ASSERT_EQ(candles->size(), 2u);
    EXPECT_EQ((*candles)[0].timestamp(), 1700000000000);
    // Candle figures are doubles. Exact comparison works because 0.5, 1.0, 1.5, 2.0 and 10.0 have
    // exact binary forms.
    EXPECT_EQ((*candles)[0].open(), 1.0);
    EXPECT_EQ((*candles)[0].high(), 2.0);
    EXPECT_EQ((*candles)[0].low(), 0.5);
    EXPECT_EQ((*candles)[0].close(), 1.5);
    EXPECT_EQ((*candles)[0].volume(), 10.0);
    // The open time is signed, and a negative one is kept as it came.
    EXPECT_EQ((*candles)[1].timestamp(), -1);

    auto fut = futures();
    http->ok("[]");
    const auto none = fut->klines(btc_usdt(), "1m", 500);
    ASSERT_TRUE(none.ok());
    // An empty list is a successful answer with no candles, not an error.
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(path_of(http->last()), "/fapi/v1/klines");
}

TEST_F(BinanceRestTest, KlineRowsThatFailTheWholeCall) {
    // One bad row fails the whole call, even after a good one, so a caller does not get a series
    // with a silent gap. 9223372036854775808 is one more than a signed 64-bit integer can hold and
    // is refused rather than wrapped to a negative time. The rows with an empty text fix the kind
    // of error but leave its wording open.
    const std::pair<const char*, const char*> cases[] = {
        {R"([[1,"1","1","1","1"]])", "kline row too short"},
        {R"([[1.5,"1","1","1","1","1"]])", "kline open time not an integer"},
        {R"([["1","1","1","1","1","1"]])", "kline open time not an integer"},
        {R"([[9223372036854775808,"1","1","1","1","1"]])", "kline open time not an integer"},
        {R"([[1,1.5,"1","1","1","1"]])", "kline field not a string"},
        {R"([[1,"abc","1","1","1","1"]])", "kline field not a number: invalid float literal"},
        {R"([[1,"","1","1","1","1"]])", "kline field not a number: cannot parse float from empty string"},
        {R"([[1,"1","1","1","1","1"],[2,"1","1","1","1"]])", "kline row too short"},
        {R"({"a":1})", ""},
        {R"([{"a":1}])", ""},
    };
    auto client = make();
    for (const auto& [body, text] : cases) {
        http->ok(body);
        const auto r = client->klines(btc_usdt(), "1h", 3);
        ASSERT_FALSE(r.ok()) << body;
        EXPECT_EQ(r.error().kind(), Kind::Deserialization) << body;
        if (*text) {
            EXPECT_EQ(r.error().text(), text) << body;
        }
    }
    // high below low: the candle check's own text
    http->ok(R"([[1,"1","0.5","2","1","1"]])");
    const auto r = client->klines(btc_usdt(), "1h", 3);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), Kind::Deserialization);
    EXPECT_FALSE(r.error().text().empty());
    // an interval is a caller text: it cannot add a parameter
    http->ok("[]");
    ASSERT_TRUE(client->klines(btc_usdt(), "1h&limit=1000", 3).ok());
    // Within the interval "&" becomes %26 and "=" becomes %3D. The venue sees one odd interval,
    // and the real limit stays 3.
    EXPECT_EQ(caller_query(http->last()), "symbol=BTCUSDT&interval=1h%26limit%3D1000&limit=3");
}

TEST_F(BinanceRestTest, KlineFiguresAreFloatTexts) {
    auto client = make();
    // A sign and an exponent are allowed, while leading white space, a decimal comma and
    // hexadecimal are not.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"1.5", 1.5}, {"+2", 2.0}, {"1e3", 1000.0}, {" 1", std::nullopt}, {"1,5", std::nullopt},
        {"0x10", std::nullopt}, {"inf", std::nullopt},  // read, then refused by the candle's check
    };
    for (const auto& [text, expected] : cases) {
        const std::string f = std::string("\"") + text + "\"";
        // One text fills open, high, low and close. The four are then equal, so the check of high
        // against low cannot refuse a figure that reads well.
        http->ok("[[1," + f + "," + f + "," + f + "," + f + ",\"1\"]]");
        const auto candles = client->klines(btc_usdt(), "1m", 1);
        if (!expected) {
            EXPECT_FALSE(candles.ok()) << text;
            // A failed call has no candles to look at, so the case ends here.
            continue;
        }
        ASSERT_TRUE(candles.ok()) << text << ": " << candles.error().to_string();
        EXPECT_EQ((*candles)[0].open(), *expected) << text;
    }
}

TEST_F(BinanceRestTest, OrderBookSnapshots) {
    auto client = make();
    http->ok(R"({"lastUpdateId":1027024,"bids":[["4.00000000","431.00000000"]],"asks":[["4.00000200","12.00000000"],["5","1"]]})");
    const auto book = client->order_book(btc_usdt(), 5);
    ASSERT_TRUE(book.ok());
    EXPECT_EQ(http->last().url, "https://api.binance.com/api/v3/depth?symbol=BTCUSDT&limit=5");
    EXPECT_EQ(book->symbol, btc_usdt());
    EXPECT_EQ(book->last_update_id, 1027024u);
    // This spot reply carries no time, and 0 stands for that. Code that measures the age of a book
    // must not take it for a real timestamp.
    EXPECT_EQ(book->timestamp, 0);
    ASSERT_EQ(book->bids.size(), 1u);
    EXPECT_EQ(book->bids[0], (BookLevel{dec("4"), dec("431")}));
    ASSERT_EQ(book->asks.size(), 2u);
    EXPECT_EQ(book->asks[1], (BookLevel{dec("5"), dec("1")}));

    auto fut = futures();
    // E and T differ on purpose: the time expected below is T, so reading E would give 2. Both
    // sides are empty lists, which makes a valid book.
    http->ok(R"({"lastUpdateId":1,"E":2,"T":1700000000123,"bids":[],"asks":[]})");
    const auto fbook = fut->order_book(btc_usdt(), 10);
    ASSERT_TRUE(fbook.ok());
    EXPECT_EQ(path_of(http->last()), "/fapi/v1/depth");
    EXPECT_EQ(fbook->timestamp, 1700000000123);
}

TEST_F(BinanceRestTest, OrderBookRefusesBadLevels) {
    auto client = make();
    // A level is exactly two decimal texts: a third element, a bare number or an unreadable figure
    // refuses the whole book. A side may be empty but must be there, so a missing asks list is not
    // read as an empty one.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"lastUpdateId":1,"bids":[["x","1"]],"asks":[]})", "invalid decimal \"x\""},
        {R"({"lastUpdateId":1,"bids":[["1.0","2.0","3"]],"asks":[]})", "invalid length 3"},
        {R"({"lastUpdateId":1,"bids":[[1.0,"2.0"]],"asks":[]})", "invalid type"},
        {R"({"lastUpdateId":1,"bids":[]})", "missing field `asks`"},
    };
    for (const auto& [body, fragment] : cases) {
        http->ok(body);
        const auto r = client->order_book(btc_usdt(), 5);
        ASSERT_FALSE(r.ok()) << body;
        EXPECT_EQ(r.error().kind(), Kind::Deserialization);
        EXPECT_NE(r.error().text().find(fragment), std::string::npos) << r.error().text();
    }
}

}  // namespace
}  // namespace olvane::testing
