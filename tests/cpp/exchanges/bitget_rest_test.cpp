// Bitget client over REST: signing, the reply envelope and its error table,
// market ids, market data, order records and queries, account and positions.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/exchanges/bitget/internal.hpp"
#include "core/exchanges/bitget/records.hpp"
#include "exchanges/bitget_fixture.hpp"

namespace olvane::testing::bitget_test {
namespace {

using Kind = ExchangeError::Kind;

// ---- signing ----

TEST_F(BitgetTest, SignedGetWithoutQuerySignsTimestampMethodAndPathAlone) {
    // Replies are queued before the call that uses them. ok() takes just the data part of a
    // successful reply, while the envelope tests below hand whole bodies to http.
    auto client = make();
    ok("[]");
    ASSERT_TRUE(client->balances().ok());
    const HttpRequest& r = http->last();
    EXPECT_EQ(r.method, HttpMethod::Get);
    EXPECT_EQ(r.url, "https://api.bitget.com/api/v2/spot/account/assets");
    // With no query and no body, the signed text ends at the path, without a trailing "?".
    EXPECT_FALSE(r.body.has_value());
    // Base64 HMAC-SHA256 of "1700000000123GET/api/v2/spot/account/assets", computed independently.
    EXPECT_EQ(r.headers, (HeaderList{{"ACCESS-KEY", std::string(kKey)},
                                     {"ACCESS-SIGN", "E/MkIziwgsqT+/EvFPAcRAL2p3p7TuKneNrn4hMJBAo="},
                                     {"ACCESS-TIMESTAMP", "1700000000123"},
                                     {"ACCESS-PASSPHRASE", std::string(kPassphrase)},
                                     {"locale", "en-US"}}));
}

TEST_F(BitgetTest, SignedPostSignsTheExactBodySent) {
    auto client = make();
    ok(R"({"orderId":"1001","clientOid":""})");
    // The trailing zeros matter: "0.010" and "30000.50" leave as "0.01" and "30000.5". The
    // signature has to cover the shortened forms, since those are the bytes sent.
    OrderRequest request = limit(Side::Buy, "0.010", "30000.50");
    request.client_order_id = "c-1";
    ASSERT_TRUE(client->place_order(request).ok());
    const HttpRequest& r = http->last();
    EXPECT_EQ(r.url, "https://api.bitget.com/api/v2/spot/trade/place-order");
    // The body is compared as text, not as parsed JSON, because the signature depends on key order
    // and spacing. The keys stand in alphabetical order.
    EXPECT_EQ(*r.body,
              R"({"clientOid":"c-1","force":"gtc","orderType":"limit","price":"30000.5","side":"buy","size":"0.01","symbol":"BTCUSDT"})");
    // Base64 HMAC-SHA256 of the timestamp, "POST", the path and that body, computed independently.
    EXPECT_EQ(header_of(r, "ACCESS-SIGN"), "YFmiqh8M2HXrcKcIB2j2bBd4yjoeu/BBl0aXLHzkPPY=");
    // The content type comes after the signing headers, and the bodiless GET above does not carry
    // it.
    EXPECT_EQ(r.headers.back(), (std::pair<std::string, std::string>{"Content-Type", "application/json"}));
}

TEST_F(BitgetTest, SignedQueryIsSignedAsSentAndCallerTextsCannotAddParameters) {
    auto client = futures();
    ok(R"({"symbol":"BTCUSDT","orderId":"1&x","side":"buy","orderType":"limit","state":"live","size":"1"})");
    // The id holds an "&" and an "=". Pasted into the query unencoded, it would end clientOid at
    // "1" and add a second symbol parameter for another market.
    ASSERT_TRUE(client->query_order(btc_usdt(), "1&symbol=ETHUSDT").ok());
    const HttpRequest& r = http->last();
    // An id that is no venue order id goes as a client id, encoded all the same.
    EXPECT_EQ(query_of(r), "symbol=BTCUSDT&productType=USDT-FUTURES&clientOid=1%26symbol%3DETHUSDT");
    // Decoding gives the caller's whole text back under one key, so the encoding loses nothing.
    EXPECT_EQ(decode_params(query_of(r)).at("clientOid"), "1&symbol=ETHUSDT");
    // The expected signature is made over the query as it stands in the URL, still
    // percent-encoded. Signing the decoded text would give another value.
    EXPECT_EQ(header_of(r, "ACCESS-SIGN"),
              bitget::sign_payload(kSecret, "1700000000123GET/api/v2/mix/order/detail?" + query_of(r)));
}

TEST_F(BitgetTest, CallerTextsInBodiesAreWrittenByTheJsonWriter) {
    auto client = make();
    ok("{}");
    // The raw string is 7","symbol":"ETHUSDT. Pasted between quotes it would close the value and
    // add a second symbol key; written by the JSON writer, its quotes are escaped and it stays one
    // value.
    ASSERT_TRUE(client->cancel_order(btc_usdt(), R"(7","symbol":"ETHUSDT)").ok());
    const nlohmann::json body = last_body();
    // Two keys, clientOid and symbol, show that the text added none. It went as a client id
    // because it is not a venue order id.
    EXPECT_EQ(body.size(), 2u);
    EXPECT_EQ(body["clientOid"], R"(7","symbol":"ETHUSDT)");
    EXPECT_EQ(body["symbol"], "BTCUSDT");
    // The byte 0xff cannot occur in UTF-8, and the JSON library's default dump throws on such
    // text. The client gives an ordinary error instead, and no reply is queued for this call.
    EXPECT_EQ(client->cancel_order(btc_usdt(), "\xff").error(), ExchangeError::invalid_order("order texts must be valid UTF-8"));
}

TEST_F(BitgetTest, MissingCredentialsOrPassphraseSendNothing) {
    // Missing credentials and a missing passphrase are told apart by their messages, though both
    // are of the invalid credentials kind.
    auto without = make({.credentials = false});
    EXPECT_EQ(without->balances().error(), ExchangeError::invalid_credentials("signed endpoint requires credentials"));
    auto no_passphrase = make({.passphrase = false});
    EXPECT_EQ(no_passphrase->balances().error(), ExchangeError::invalid_credentials("Bitget requires a passphrase"));
    // Both clients send through the same http, so this one check covers the two calls.
    EXPECT_TRUE(http->requests.empty());
}

TEST_F(BitgetTest, PublicGetCarriesNoHeaders) {
    // Made without credentials, so this call would fail like the ones above if the ticker were
    // treated as a signed endpoint.
    auto client = make({.credentials = false});
    ok(R"([{"symbol":"BTCUSDT","lastPr":"1","bidPr":"1","askPr":"1","baseVolume":"1","ts":"5"}])");
    ASSERT_TRUE(client->ticker(btc_usdt()).ok());
    EXPECT_EQ(http->last().url, "https://api.bitget.com/api/v2/spot/market/tickers?symbol=BTCUSDT");
    EXPECT_TRUE(http->last().headers.empty());
}

// ---- the envelope and the error table ----

TEST_F(BitgetTest, EnvelopeCodesMapOntoErrors) {
    // The code in the body outranks the HTTP status: a 400 with "00000" is a success, and a 200
    // with "43001" is an error. The status serves as the code when the body has no readable
    // envelope, as in the 502 row, where the whole HTML text becomes the message.
    struct Case {
        std::uint16_t status;
        std::string body;
        HeaderList headers;
        std::optional<ExchangeError> expected;  // none: success
    };
    // The code is a number here, where the envelope needs text. Under a 500 that gives a venue
    // error with the status as its code; under a 2xx the same fault is a deserialization error, as
    // the next test shows.
    const std::string not_a_string = R"({"code":0,"msg":"x","data":[]})";
    // from_code keeps the venue's code beside the mapped kind, while a code without a mapping,
    // such as 45110, stays a plain venue error. A rate limit carries a wait only when the reply
    // names one: retry-after "2" gives two seconds, and 30007 without the header gives none.
    const Case cases[] = {
        {400, R"({"code":"00000","msg":"success","data":[]})", {}, std::nullopt},
        {400, R"({"code":"40034","msg":"Parameter orderId does not exist"})", {},
         from_code(ExchangeError::not_found("Parameter orderId does not exist"), "40034")},
        {200, R"({"code":"43001","msg":"The order does not exist"})", {},
         from_code(ExchangeError::not_found("The order does not exist"), "43001")},
        {200, R"({"code":"45110","msg":"less than the minimum amount 5 USDT"})", {},
         ExchangeError::venue("45110", "less than the minimum amount 5 USDT")},
        {400, R"({"code":"40009","msg":"sign signature error"})", {},
         from_code(ExchangeError::authentication_failed("sign signature error"), "40009")},
        {400, R"({"code":"40012","msg":"apikey/password is incorrect"})", {},
         from_code(ExchangeError::authentication_failed("apikey/password is incorrect"), "40012")},
        // The venue documents 43011 as a malformed parameter, not a balance shortfall.
        {400, R"({"code":"43011","msg":"Parameter verification failed"})", {},
         from_code(ExchangeError::invalid_order(std::string("Parameter verification failed")), "43011")},
        {400, R"({"code":"43012","msg":"Insufficient balance"})", {}, ExchangeError::insufficient_balance()},
        {400, R"({"code":"40754","msg":"balance not enough"})", {}, ExchangeError::insufficient_balance()},
        {400, R"({"code":"40762","msg":"The order amount exceeds the balance"})", {}, ExchangeError::insufficient_balance()},
        {429, R"({"code":"429","msg":"Too Many Requests"})", {{"retry-after", "2"}},
         ExchangeError::rate_limited(std::chrono::seconds(2))},
        {200, R"({"code":"30007","msg":"request over limit"})", {}, ExchangeError::rate_limited(std::nullopt)},
        {200, R"({"code":"","msg":"odd"})", {}, ExchangeError::venue("", "odd")},
        {500, not_a_string, {}, ExchangeError::venue("500", not_a_string)},
        {502, "<html>bad gateway</html>", {}, ExchangeError::venue("502", "<html>bad gateway</html>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Each row gets a client of its own, so nothing one reply leaves behind in a client
        // reaches the next row.
        auto client = make();
        http->reply(c.status, c.body, c.headers);
        const auto result = client->balances();
        if (!c.expected) {
            // The streamed text is evaluated only when the check fails, so error() is not called
            // on a successful result.
            EXPECT_TRUE(result.ok()) << result.error().to_string();
        } else {
            // A fatal check, because the next line reads the error and there is none on a success.
            // It leaves the whole test, so later rows do not run after it fails.
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), *c.expected) << result.error().to_string();
        }
    }
}

TEST_F(BitgetTest, MalformedEnvelopesUnder2xxAreDeserializationErrorsQuotingTheBody) {
    // In turn: a numeric code, no code, a null msg, the code given twice, text after the closing
    // brace, and an empty body. The repeated code needs a check of its own, since a plain parse
    // into an object would keep just one of the two values.
    for (const std::string body : {R"({"code":0,"msg":"x"})", R"({"msg":"x"})", R"({"code":"00000","msg":null})",
                                   R"({"code":"00000","code":"40034","data":[]})", R"({"code":"00000","data":[]} x)", ""}) {
        SCOPED_TRACE(body);
        auto client = make();
        // The body goes out exactly as written, without the envelope that ok() adds around its
        // data.
        http->ok(body);
        const auto result = client->balances();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), Kind::Deserialization);
        // The quoted body is matched on its first 20 bytes at most. substr accepts shorter texts,
        // so for the empty body the search is for "(body: " alone.
        EXPECT_NE(result.error().text().find("(body: " + body.substr(0, 20)), std::string::npos)
            << result.error().text();
    }
}

TEST(BitgetSymbols, SplitByQuoteSuffix) {
    // The id is cut where a known quote ends it: "USDCUSDT" loses "USDT" and leaves "USDC".
    // "BTCBUSD" splits before "USD", giving the base "BTCB". An id that is nothing but a quote
    // stays whole as the base, and so does one in lower case, because the suffixes match in
    // capitals only; the quote is then empty.
    const std::pair<std::string, Symbol> cases[] = {
        {"BTCUSDT", Symbol("BTC", "USDT")}, {"USDCUSDT", Symbol("USDC", "USDT")}, {"ETHBTC", Symbol("ETH", "BTC")},
        {"BTCBUSD", Symbol("BTCB", "USD")}, {"ETHUSDC", Symbol("ETH", "USDC")},   {"BTCEUR", Symbol("BTC", "EUR")},
        {"USDT", Symbol("USDT", "")},       {"btcusdt", Symbol("BTCUSDT", "")},    {"", Symbol("", "")},
    };
    for (const auto& [id, expected] : cases) EXPECT_EQ(bitget::split_market_id(id), expected) << id;
}

// ---- market data ----

TEST_F(BitgetTest, TickerReadsTheVenuesRows) {
    auto client = make();
    // The documented spot row.
    ok(R"([{"symbol":"BTCUSDT","high24h":"37775.65","open":"35134.2","lastPr":"36970.01","low24h":"34413.1",
           "quoteVolume":"1094469.9","baseVolume":"29.8","usdtVolume":"1094469.9","ts":"1700000000000",
           "bidPr":"36969.9","askPr":"36970.3","bidSz":"0.2","askSz":"0.01","openUtc":"35000","changeUtc24h":"0.01",
           "change24h":"0.05"}])");
    // The row has many more fields than a ticker needs; the last, bid and ask prices, the base
    // volume and the time are taken and the others passed over.
    const Ticker t = client->ticker(btc_usdt()).value();
    EXPECT_EQ(t, (Ticker{btc_usdt(), dec("36970.01"), dec("36969.9"), dec("36970.3"), dec("29.8"), 1700000000000}));

    // The spot and futures clients share one http, so last() is the latest request of either.
    auto fut = futures();
    ok(R"([{"symbol":"BTCUSDT","lastPr":"1","bidPr":"1","askPr":"1","baseVolume":"1","ts":"abc"}])");
    // A time that does not read becomes 0 rather than an error, so a timestamp of 0 means unknown.
    // The prices get no such leniency.
    EXPECT_EQ(fut->ticker(btc_usdt()).value().timestamp, 0);
    EXPECT_EQ(query_of(http->last()), "symbol=BTCUSDT&productType=USDT-FUTURES");
    EXPECT_EQ(path_of(http->last()), "/api/v2/mix/market/ticker");

    ok("[]");
    // An empty list is a well-formed answer about a market without a ticker, so it is not found
    // rather than a deserialization error.
    EXPECT_EQ(client->ticker(btc_usdt()).error(), ExchangeError::not_found("no ticker for BTC/USDT"));
    // Here the data is an object where the ticker endpoints answer with a list.
    ok(R"({"lastPr":"1"})");
    EXPECT_EQ(fut->ticker(btc_usdt()).error().kind(), Kind::Deserialization);
    ok(R"([{"lastPr":"1","bidPr":"1","askPr":"1","baseVolume":"1"}])");
    // A row without ts gives the same 0 as one whose ts does not read.
    EXPECT_EQ(client->ticker(btc_usdt()).value().timestamp, 0);
}

TEST_F(BitgetTest, KlinesSendTheVenuesGranularities) {
    // Case matters in the intervals: on spot "1w" becomes "1week" while "1W" goes through
    // unchanged, and on futures "1m" and "1M" both stay as they are. Folding the case of the input
    // would merge them.
    struct Case {
        MarketKind kind;
        std::string interval, expected;
    };
    // Futures candles take "1m" as it is and write hours, days and weeks in capitals.
    const Case cases[] = {
        {MarketKind::Spot, "15m", "15min"},     {MarketKind::Spot, "1h", "1h"},
        {MarketKind::Spot, "1d", "1day"},       {MarketKind::Spot, "1w", "1week"},
        {MarketKind::Spot, "1W", "1W"},         {MarketKind::UsdMFutures, "1m", "1m"},
        {MarketKind::UsdMFutures, "1h", "1H"},  {MarketKind::UsdMFutures, "1d", "1D"},
        {MarketKind::UsdMFutures, "1M", "1M"},
    };
    for (const Case& c : cases) {
        auto client = make({.kind = c.kind});
        ok("[]");
        ASSERT_TRUE(client->klines(btc_usdt(), c.interval, 100).ok());
        // The query is compared as one string, so the order of its parameters counts. For klines
        // productType comes last, after the limit, unlike the futures book query, where it stands
        // before it.
        const std::string expected = "symbol=BTCUSDT&granularity=" + c.expected + "&limit=100" +
                                     (c.kind == MarketKind::Spot ? "" : "&productType=USDT-FUTURES");
        EXPECT_EQ(query_of(http->last()), expected) << c.interval;
    }
}

TEST_F(BitgetTest, KlineRowsBecomeCandlesOrClearErrors) {
    auto client = make();
    // The first row has eight fields and the second six, which is the least a row may have: time,
    // open, high, low, close and volume. What follows the sixth field is not used.
    ok(R"([["999","1","2","0.5","1.5","10","15","15"],["1000","1.5","2","1","1","0"]])");
    const auto candles = client->klines(btc_usdt(), "1m", 2).value();
    ASSERT_EQ(candles.size(), 2u);
    EXPECT_EQ(candles[0], Candle::create({.open = 1, .high = 2, .low = 0.5, .close = 1.5, .volume = 10, .timestamp = 999}).value());
    // Each row is broken in one place. Five fields are one too few, "1.7e12" is a number but not
    // an integer, and a high of 0.5 lies under a low of 2. The last row writes the open as a bare
    // 1, which candles refuse although book levels accept it.
    const std::pair<std::string, std::string> bad[] = {
        {R"([["1","1","2","0.5","1.5"]])", "kline row too short"},
        {R"([["1.7e12","1","2","0.5","1.5","1"]])", "kline ts not an integer: invalid digit found in string"},
        {R"([["1","x","2","0.5","1.5","1"]])", "kline field not a number: invalid float literal"},
        {R"([["1","1","0.5","2","1","1"]])", "invalid candle: high must be >= low"},
        {R"([["1",1,"2","0.5","1.5","1"]])", "invalid type: integer `1`, expected a string"},
    };
    for (const auto& [rows, text] : bad) {
        ok(rows);
        // The whole error is compared, so the text is fixed along with the kind.
        EXPECT_EQ(client->klines(btc_usdt(), "1m", 1).error(), ExchangeError::deserialization(text)) << rows;
    }
}

TEST_F(BitgetTest, OrderBookReadsTextLevelsAndTheFuturesNumericLevelsExactly) {
    auto client = make();
    ok(R"({"asks":[["101","2"]],"bids":[["100","1"]],"ts":"999"})");
    const OrderBookSnapshot spot = client->order_book(btc_usdt(), 5).value();
    EXPECT_EQ(query_of(http->last()), "symbol=BTCUSDT&limit=5");
    // The venue's ts fills two fields of the snapshot, the update id and the timestamp, so both
    // are 999. Bids come before asks in the struct, the reverse of the reply.
    EXPECT_EQ(spot, (OrderBookSnapshot{btc_usdt(), 999, {{dec("100"), dec("1")}}, {{dec("101"), dec("2")}}, 999}));

    // The futures merged depth as the venue documents it: levels as numbers.
    auto fut = futures();
    ok(R"({"asks":[[26347.5,0.25],[26348.0,0.16]],"bids":[[26346.5,0.16]],"ts":"1695870968804","scale":"0.1",
           "precision":"scale0","isMaxPrecision":"NO"})");
    const OrderBookSnapshot book = fut->order_book(btc_usdt(), 5).value();
    EXPECT_EQ(path_of(http->last()), "/api/v2/mix/market/merge-depth");
    EXPECT_EQ(query_of(http->last()), "symbol=BTCUSDT&productType=USDT-FUTURES&limit=5");
    ASSERT_EQ(book.asks.size(), 2u);
    // The text keeps the ".0" that the reply wrote, so the number's own spelling survives the
    // reading.
    EXPECT_EQ(book.asks[1].price.to_string(), "26348.0");
    EXPECT_EQ(book.bids[0].quantity.to_string(), "0.16");
    // Milliseconds since the epoch, which do not fit in 32 bits.
    EXPECT_EQ(book.last_update_id, 1695870968804u);

    // Empty sides are a valid book, and without ts both the update id and the timestamp fall back
    // to 0.
    ok(R"({"asks":[],"bids":[]})");
    const OrderBookSnapshot empty = client->order_book(btc_usdt(), 5).value();
    EXPECT_EQ(empty.last_update_id, 0u);
    EXPECT_EQ(empty.timestamp, 0);
    // A side left out is an error, unlike an empty one. So are a level with three entries and a
    // price that is not a number.
    for (const std::string data : {R"({"bids":[]})", R"({"bids":[["1","2","3"]],"asks":[]})", R"({"bids":[["x","2"]],"asks":[]})"}) {
        ok(data);
        EXPECT_EQ(client->order_book(btc_usdt(), 5).error().kind(), Kind::Deserialization) << data;
    }
    ok(R"({"bids":[]})");
    EXPECT_EQ(client->order_book(btc_usdt(), 5).error(), ExchangeError::deserialization("missing field `asks`"));
}

// ---- order records, query, cancel, open orders ----

TEST(BitgetRecords, OrderConversion) {
    // Runs both steps an order goes through: read_order checks the fields and settles the aliases,
    // then order_from_raw turns the raw texts into an Order. OLV_TRY returns early when the first
    // step fails, so an error from either comes back the same way.
    const auto order = [](std::string_view json) -> Result<Order> {
        OLV_TRY(bitget::RawOrder raw, bitget::read_order(nlohmann::json::parse(json)));
        return bitget::order_from_raw(raw, btc_usdt(), bitget::OrderFrom::Spot);
    };
    // Written without braces and without a status, so each case can append its own fields and
    // close the object.
    const std::string base = R"("orderId":"1","side":"buy","orderType":"limit","size":"2")";
    // Several venue words share one status, and both spellings of canceled are read. The words are
    // matched exactly: "Filled" with a capital is refused further down.
    const std::pair<std::string, OrderStatus> statuses[] = {
        {"new", OrderStatus::New},          {"live", OrderStatus::New},         {"init", OrderStatus::New},
        {"partially_filled", OrderStatus::PartiallyFilled}, {"filled", OrderStatus::Filled},
        {"full_fill", OrderStatus::Filled}, {"canceled", OrderStatus::Canceled}, {"cancelled", OrderStatus::Canceled},
    };
    for (const auto& [text, status] : statuses)
        EXPECT_EQ(order("{" + base + R"(,"status":")" + text + "\"}").value().status, status) << text;
    EXPECT_EQ(order("{" + base + R"(,"state":"live"})").value().status, OrderStatus::New);
    EXPECT_EQ(order("{" + base + R"(,"status":"Filled"})").error(), ExchangeError::deserialization("unknown status \"Filled\""));
    EXPECT_EQ(order("{" + base + "}").error(), ExchangeError::deserialization("missing field `status`"));
    // Giving both names is refused even though they agree on "live".
    EXPECT_EQ(order("{" + base + R"(,"status":"live","state":"live"})").error().kind(), ExchangeError::Kind::Deserialization);
    EXPECT_EQ(order("{" + base + R"(,"status":"live","symbol":"BTCUSDT","instId":"BTCUSDT"})").error(),
              ExchangeError::deserialization("duplicate field `symbol`"));
    // A price may be left out, as in the base fields, but a null in its place is an error.
    EXPECT_EQ(order("{" + base + R"(,"status":"live","priceAvg":null})").error().kind(), ExchangeError::Kind::Deserialization);
    // The size is required to hold a number, so empty text fails here, whereas an empty baseVolume
    // below counts as nothing filled.
    EXPECT_EQ(order(R"({"orderId":"1","side":"buy","orderType":"limit","size":"","status":"live"})").error().kind(),
              ExchangeError::Kind::Deserialization);

    // One order with several edge forms: an empty client id reads as none, the spaces around " 2.5
    // " are dropped, and a price of "0" means no price. The average of "0.0001" is small but not
    // zero, so it is kept.
    const Order o = order("{" + base + R"(,"status":"live","clientOid":"","baseVolume":" 2.5 ","price":"0","priceAvg":"0.0001"})").value();
    EXPECT_FALSE(o.client_order_id);
    EXPECT_EQ(o.filled_quantity, dec("2.5"));
    EXPECT_FALSE(o.price);
    EXPECT_EQ(o.average_price, dec("0.0001"));
    // Three ways of saying there is no price, the word "null" as text among them. They give an
    // empty value, not an error.
    for (const std::string text : {"", "null", "0"}) EXPECT_FALSE(bitget::opt_price(text, "price").value()) << text;
    // No price is negative: a reply that says one is broken, not priceless.
    EXPECT_EQ(bitget::opt_price("-1", "price").error(), ExchangeError::deserialization("negative price -1 in field `price`"));
    // A price that is there must read.
    EXPECT_EQ(bitget::opt_price("abc", "price").error().text(), kit::parse_decimal("abc").error().text() + " in field `price`");
    EXPECT_EQ(order("{" + base + R"(,"status":"live","priceAvg":"1,5"})").error().kind(), ExchangeError::Kind::Deserialization);
    // A filled size that is there must read, and is never negative.
    EXPECT_EQ(order("{" + base + R"(,"status":"live","baseVolume":""})").value().filled_quantity, dec("0"));
    EXPECT_EQ(order("{" + base + R"(,"status":"live","baseVolume":"abc"})").error().text(),
              kit::parse_decimal("abc").error().text() + " in field `baseVolume`");
    // The message names the field as the reply spelled it, accBaseVolume, not the name it is an
    // alias of.
    EXPECT_EQ(order("{" + base + R"(,"status":"live","accBaseVolume":"-1"})").error().text(),
              "negative quantity -1 in field `accBaseVolume`");
    EXPECT_EQ(order(R"({"orderId":"1","side":"buy","orderType":"limit","size":"-2","status":"live"})").error().text(),
              "negative quantity -2 in field `size`");
}

TEST(BitgetRecords, AHedgeCloseReadsAsTheTradesSide) {
    // The venue's side names the position in hedge mode: "buy" + "close"
    // closes a long, which is a sale.
    struct Case {
        // A fragment of JSON without braces, placed after the fixed fields when the object is put
        // together.
        const char* fields;
        Side side;
    };
    // The side is turned round when tradeSide speaks of a close, the longer forms such as
    // "burst_close_long" included. posSide is not needed for this, as the rows without it show.
    // Opening trades, "sell_single" and rows with no tradeSide keep the side as written.
    const Case cases[] = {
        {R"("side":"buy","tradeSide":"close","posSide":"long")", Side::Sell},
        {R"("side":"sell","tradeSide":"close","posSide":"short")", Side::Buy},
        {R"("side":"buy","tradeSide":"close")", Side::Sell},
        {R"("side":"sell","tradeSide":"close")", Side::Buy},
        {R"("side":"buy","tradeSide":"open","posSide":"long")", Side::Buy},
        {R"("side":"sell","tradeSide":"open","posSide":"short")", Side::Sell},
        {R"("side":"sell","tradeSide":"sell_single","posSide":"net")", Side::Sell},
        {R"("side":"buy","tradeSide":"burst_close_long")", Side::Sell},
        {R"("side":"sell","tradeSide":"reduce_close_short")", Side::Buy},
        {R"("side":"buy")", Side::Buy},
    };
    for (const Case& c : cases) {
        const auto raw = bitget::read_order(nlohmann::json::parse(
            std::string(R"({"orderId":"1","orderType":"market","size":"1","status":"live",)") + c.fields + "}"));
        ASSERT_TRUE(raw.ok()) << c.fields;
        // Read as a futures order, unlike the conversions above, which read their rows as spot
        // orders.
        EXPECT_EQ(bitget::order_from_raw(raw.value(), btc_usdt(), bitget::OrderFrom::Futures).value().side, c.side)
            << c.fields;
    }
}

TEST_F(BitgetTest, QueryOrderReadsSpotListsAndTheFuturesDetail) {
    auto client = make();
    // The documented spot reply: a list.
    ok(R"([{"userId":"1","symbol":"BTCUSDT","orderId":"121","clientOid":"c1","price":"30000","size":"0.5",
            "orderType":"limit","side":"buy","status":"partially_filled","priceAvg":"30000","baseVolume":"0.2",
            "quoteVolume":"6000","enterPointSource":"API","cTime":"1","uTime":"2"},
           {"symbol":"BTCUSDT","orderId":"122","side":"sell","orderType":"limit","status":"live","size":"1"}])");
    const Order o = client->query_order(btc_usdt(), "121").value();
    // The spot lookup sends the id alone, without the market; the futures one sends symbol and
    // productType as well.
    EXPECT_EQ(query_of(http->last()), "orderId=121");
    EXPECT_EQ(o, (Order{"121", "c1", btc_usdt(), Side::Buy, OrderType::Limit, OrderStatus::PartiallyFilled, dec("0.5"),
                        dec("0.2"), dec("30000"), dec("30000"), std::nullopt}));
    // An id the plain book does not know is looked for among the plan
    // orders, open and finished; known to neither, it is not found.
    ok("[]");
    // Queued replies are used up in order: the empty list above answers the plain lookup, this
    // page the open plan orders, and the next the finished ones, whose list is null.
    ok(R"({"nextFlag":false,"idLessThan":"","orderList":[]})");
    ok(R"({"nextFlag":false,"orderList":null})");
    EXPECT_EQ(client->query_order(btc_usdt(), "9").error(), ExchangeError::not_found("order \"9\""));
    // One request from the first lookup and three from the second, so the plan requests sit at
    // indexes 2 and 3.
    ASSERT_EQ(http->requests.size(), 4u);
    EXPECT_EQ(path_of(http->requests[2]), "/api/v2/spot/trade/current-plan-order");
    EXPECT_EQ(path_of(http->requests[3]), "/api/v2/spot/trade/history-plan-order");

    // The documented futures detail: an object whose status is "state".
    auto fut = futures();
    ok(R"({"symbol":"BTCUSDT","size":"0.01","orderId":"802","clientOid":"c2","baseVolume":"0.01","fee":"-0.1",
           "price":"0","priceAvg":"26000","state":"filled","side":"sell","force":"gtc","orderType":"market",
           "marginCoin":"USDT","tradeSide":"close","posMode":"hedge_mode","cTime":"1","uTime":"2"})");
    const Order f = fut->query_order(btc_usdt(), "802").value();
    // The reply says "sell" with "close", which closes a short, so the trade is a buy.
    EXPECT_EQ(f.side, Side::Buy);
    EXPECT_EQ(f.status, OrderStatus::Filled);
    EXPECT_EQ(f.order_type, OrderType::Market);
    // A market order reports its price as "0", which reads as no price, while the average fill of
    // 26000 is kept.
    EXPECT_FALSE(f.price);
    EXPECT_EQ(f.average_price, dec("26000"));
}

// A spot market buy's "size" is the quote to spend: the order reads as the
// base it bought. Futures sizes are base coin.
TEST_F(BitgetTest, ASpotMarketBuyReadsAsTheBaseItBought) {
    auto client = make();
    // Recorded from the venue: 6 USDT to spend, 0.0915 LTC bought.
    ok(R"([{"userId":"1","symbol":"LTCUSDT","orderId":"1","clientOid":"web","price":"0","size":"6.0",
            "orderType":"market","side":"buy","status":"filled","priceAvg":"65.521","baseVolume":"0.0915",
            "quoteVolume":"5.9951715","enterPointSource":"WEB","cTime":"1","uTime":"2"}])");
    const Symbol ltc("LTC", "USDT");
    // Both quantities come from baseVolume, 0.0915, and the 6.0 to spend appears nowhere in the
    // order. The figures agree: 0.0915 at 65.521 makes 5.9951715, the quoteVolume of the reply.
    EXPECT_EQ(client->query_order(ltc, "1").value(), (Order{"1", "web", ltc, Side::Buy, OrderType::Market,
                                                            OrderStatus::Filled, dec("0.0915"), dec("0.0915"),
                                                            std::nullopt, dec("65.521"), std::nullopt}));
    // Open, the part bought so far.
    ok(R"([{"orderId":"2","size":"6","orderType":"market","side":"buy","status":"partially_filled","baseVolume":"0.05"}])");
    const Order open = client->query_order(ltc, "2").value();
    EXPECT_EQ(open.status, OrderStatus::PartiallyFilled);
    // For such an order the quantity equals the filled quantity even while it is still open.
    // Comparing the two does not tell whether it is finished; the status does.
    EXPECT_EQ(open.quantity, dec("0.05"));
    EXPECT_EQ(open.filled_quantity, dec("0.05"));
    // A market sell is sized in the base.
    ok(R"([{"orderId":"3","size":"2","orderType":"market","side":"sell","status":"filled","baseVolume":"2"}])");
    EXPECT_EQ(client->query_order(ltc, "3").value().quantity, dec("2"));
    auto fut = futures();
    ok(R"({"symbol":"BTCUSDT","size":"0.01","orderId":"4","baseVolume":"0.004","state":"partially_filled",
           "side":"buy","orderType":"market","tradeSide":"open","posMode":"one_way_mode"})");
    const Order f = fut->query_order(btc_usdt(), "4").value();
    // The size stays at 0.01 next to a fill of 0.004, though this too is a market buy: the rule
    // for spending quote applies to spot only.
    EXPECT_EQ(f.quantity, dec("0.01"));
    EXPECT_EQ(f.filled_quantity, dec("0.004"));
}

TEST_F(BitgetTest, CancelBodiesNameTheirKeysInOrder) {
    auto client = make();
    auto fut = futures();
    // Both replies are queued up front on the shared http; the spot cancel takes the first and the
    // futures cancel the second.
    ok("{}");
    ok("{}");
    ASSERT_TRUE(client->cancel_order(btc_usdt(), "5").ok());
    // "5" is in the form of a venue order id, so it goes as orderId; the text in the cancel test
    // further up went as clientOid.
    EXPECT_EQ(*http->requests[0].body, R"({"orderId":"5","symbol":"BTCUSDT"})");
    EXPECT_EQ(path_of(http->requests[0]), "/api/v2/spot/trade/cancel-order");
    ASSERT_TRUE(fut->cancel_order(btc_usdt(), "5").ok());
    // The futures body needs the product type and the margin coin besides the two spot keys.
    EXPECT_EQ(*http->requests[1].body,
              R"({"marginCoin":"USDT","orderId":"5","productType":"USDT-FUTURES","symbol":"BTCUSDT"})");
    EXPECT_EQ(path_of(http->requests[1]), "/api/v2/mix/order/cancel-order");
}

TEST_F(BitgetTest, OpenOrders) {
    auto client = make();
    // The row names another market than the one the first call asks for, which shows where an
    // order's symbol comes from.
    const std::string row = R"({"symbol":"ETHBTC","orderId":"1","side":"buy","orderType":"limit","status":"live","size":"1"})";
    ok("[" + row + "]");
    ok(R"({"nextFlag":false,"idLessThan":"","orderList":[]})");
    // For the second listing, which asks for no market. Its second row has no symbol at all.
    ok("[" + row + R"(,{"orderId":"2","side":"buy","orderType":"limit","status":"live","size":"1"}])");
    // When a market is asked for, its symbol is put on the orders, whatever the row says: ETHBTC
    // comes back as BTC/USDT.
    EXPECT_EQ(client->open_orders(btc_usdt()).value()[0].symbol, btc_usdt());
    EXPECT_EQ(query_of(http->requests[0]), "symbol=BTCUSDT&limit=100");
    // Spot lists plan orders by market only: without one, one request.
    const auto all = client->open_orders(std::nullopt).value();
    // Two requests for the first call, plain and plan orders, and one for the second.
    EXPECT_EQ(http->requests.size(), 3u);
    EXPECT_EQ(http->last().url, "https://api.bitget.com/api/v2/spot/trade/unfilled-orders?limit=100");
    // Without a market the symbol is split out of the row's own id. A row that has no id still
    // gives an order, with both parts of its symbol empty.
    EXPECT_EQ(all[0].symbol, Symbol("ETH", "BTC"));
    EXPECT_EQ(all[1].symbol, Symbol("", ""));

    // The spot listing's own words: "priceAvg" is the order's price and
    // "basePrice" its average fill price (the documented rows).
    ok(R"([{"userId":"1","symbol":"BTCUSDT","orderId":"3","clientOid":"c3","priceAvg":"50","size":"0.0002",
            "orderType":"limit","side":"buy","status":"live","basePrice":"0","baseVolume":"0","quoteVolume":"0",
            "enterPointSource":"WEB","orderSource":"normal","cTime":"1","uTime":"2"},
           {"symbol":"BTCUSDT","orderId":"4","priceAvg":"50","size":"1","orderType":"limit","side":"sell",
            "status":"partially_filled","basePrice":"50.5","baseVolume":"0.4","quoteVolume":"20.2"}])");
    ok(R"({"nextFlag":false,"idLessThan":"","orderList":[]})");
    const auto listed = client->open_orders(btc_usdt()).value();
    ASSERT_EQ(listed.size(), 2u);
    // The price is 50, from priceAvg, and the basePrice of "0" means no average yet. Reading this
    // listing by the meaning priceAvg has in the order lookup would report a fill price for an
    // order that has not traded.
    EXPECT_EQ(listed[0], (Order{"3", "c3", btc_usdt(), Side::Buy, OrderType::Limit, OrderStatus::New, dec("0.0002"),
                                dec("0"), dec("50"), std::nullopt, std::nullopt}));
    EXPECT_EQ(listed[1].price, dec("50"));
    EXPECT_EQ(listed[1].average_price, dec("50.5"));
    EXPECT_EQ(listed[1].filled_quantity, dec("0.4"));

    auto fut = futures();
    // The reply to the plan order request, which each successful futures listing sends after the
    // plain one, with or without a market.
    const std::string no_plans = R"({"entrustedList":null,"endId":null})";
    // Marks where the futures requests start, so that the indexes below do not depend on how many
    // spot requests came before.
    const std::size_t sent = http->requests.size();
    // The futures listing's "priceAvg" is the average fill price.
    ok(R"({"entrustedList":[{"symbol":"BTCUSDT","orderId":"1","side":"buy","orderType":"limit","status":"partially_filled",
           "size":"1","baseVolume":"0.5","price":"30000","priceAvg":"29999.5"}],"endId":"1"})");
    ok(no_plans);
    const auto fut_listed = fut->open_orders(btc_usdt()).value();
    ASSERT_EQ(fut_listed.size(), 1u);
    EXPECT_EQ(fut_listed[0].price, dec("30000"));
    EXPECT_EQ(fut_listed[0].average_price, dec("29999.5"));
    EXPECT_EQ(query_of(http->requests[sent]), "productType=USDT-FUTURES&symbol=BTCUSDT&limit=100");
    // The venue writes an empty page's list as null.
    ok(R"({"entrustedList":null,"endId":null})");
    ok(no_plans);
    // A page without the list key reads as empty, just like one whose list is null.
    ok(R"({"endId":null})");
    ok(no_plans);
    EXPECT_TRUE(fut->open_orders(std::nullopt).value().empty());
    // The first futures listing took two requests, at sent and sent + 1, so this is the plain
    // request of the second. With no market the symbol is left out, not sent empty.
    EXPECT_EQ(query_of(http->requests[sent + 2]), "productType=USDT-FUTURES&limit=100");
    EXPECT_TRUE(fut->open_orders(std::nullopt).value().empty());
    // Null and absent lists are empty pages, but an object in the list's place is an error. So is
    // a null priceAvg in the next row. No plan reply is queued for either call.
    ok(R"({"entrustedList":{}})");
    ok(R"({"entrustedList":[{"orderId":"1","side":"buy","orderType":"limit","status":"live","size":"1","priceAvg":null}]})");
    EXPECT_EQ(fut->open_orders(std::nullopt).error().kind(), Kind::Deserialization);
    EXPECT_EQ(fut->open_orders(std::nullopt).error().kind(), Kind::Deserialization);
}

// ---- balances and positions ----

TEST_F(BitgetTest, BalancesOfSpotAndFutures) {
    auto client = make();
    ok(R"([{"coin":"USDT","available":"10.5","frozen":"1","locked":"0","limitAvailable":"0","uTime":"1"},
           {"coin":"BTC","available":"null"},{"coin":"ETH","available":"0","frozen":"0"}])");
    // The second amount comes from frozen on spot. The text "null" and amounts left out count as
    // zero, and coins with nothing in them are kept in the list.
    EXPECT_EQ(client->balances().value(), (std::vector<Balance>{{"USDT", dec("10.5"), dec("1")},
                                                                {"BTC", dec("0"), dec("0")},
                                                                {"ETH", dec("0"), dec("0")}}));
    auto fut = futures();
    ok(R"([{"marginCoin":"USDT","locked":"2","available":"98","crossedMaxAvailable":"98","accountEquity":"100"}])");
    // Futures rows name the coin in marginCoin and the held part in locked: 98 available and 2
    // locked. The equity of 100 is not read as the available amount.
    EXPECT_EQ(fut->balances().value(), (std::vector<Balance>{{"USDT", dec("98"), dec("2")}}));
    EXPECT_EQ(http->last().url, "https://api.bitget.com/api/v2/mix/account/accounts?productType=USDT-FUTURES");
    ok(R"([{"available":"1"}])");
    // Amounts have a default but the coin does not: a row without it fails the call.
    EXPECT_EQ(client->balances().error(), ExchangeError::deserialization("missing field `coin`"));
}

// Pastes the arguments into the JSON unescaped, so they must be plain text. extra goes in before
// the closing brace and has to start with its own comma. No marginMode is written unless extra
// brings it.
std::string position_row(std::string symbol, std::string side, std::string total, std::string extra = "") {
    return R"({"symbol":")" + symbol + R"(","holdSide":")" + side + R"(","total":")" + total +
           R"(","openPriceAvg":"30000","markPrice":"30100","leverage":"10","unrealizedPL":"1.5")" + extra + "}";
}

TEST_F(BitgetTest, PositionsSkipEmptyRowsAndOtherMarkets) {
    auto fut = futures();
    // The middle rows hold values that would not read: a total of "x" on another market, and a bad
    // mark price and leverage on a row with total "0". The call succeeds only because such rows
    // are skipped before those fields are parsed.
    ok("[" + position_row("BTCUSDT", "long", "0.5", R"(,"marginMode":"ISOLATED")") + "," +
       R"({"symbol":"ETHUSDT","holdSide":"long","total":"x","leverage":"1"},)" +
       R"({"symbol":"BTCUSDT","holdSide":"Short","total":"0","markPrice":"bad","leverage":"x"},)" + position_row("BTCUSDT", "short", "1") +
       "]");
    const auto held = fut->positions(btc_usdt()).value();
    // The request names no market, so the rows of other markets are dropped by the client.
    EXPECT_EQ(query_of(http->last()), "productType=USDT-FUTURES&marginCoin=USDT");
    ASSERT_EQ(held.size(), 2u);
    // "ISOLATED" in capitals still reads as isolated margin.
    EXPECT_EQ(held[0], (Position{btc_usdt(), PositionSide::Long, dec("0.5"), dec("30000"), dec("30100"), dec("10"),
                                 dec("1.5"), MarginMode::Isolated}));
    EXPECT_EQ(held[1].side, PositionSide::Short);
    // A row that does not give a margin mode counts as cross.
    EXPECT_EQ(held[1].margin_mode, MarginMode::Cross);
    // With a total of 1 the row is not skipped, so the missing prices and profit make the whole
    // call fail.
    ok(R"([{"symbol":"BTCUSDT","holdSide":"long","total":"1","leverage":"1"}])");
    EXPECT_EQ(fut->positions(std::nullopt).error().kind(), Kind::Deserialization);
}

TEST_F(BitgetTest, LeverageAndMarginModeBodiesAndTheirEffect) {
    auto fut = futures();
    ok("{}");
    ASSERT_TRUE(fut->set_leverage(btc_usdt(), 5).ok());
    EXPECT_EQ(*http->last().body,
              R"({"leverage":"5","marginCoin":"USDT","productType":"USDT-FUTURES","symbol":"BTCUSDT"})");
    EXPECT_EQ(path_of(http->last()), "/api/v2/mix/account/set-leverage");
    // Isolated margin in hedge mode: the venue takes a leverage per side, named.
    auto hedge = make({.kind = MarketKind::UsdMFutures, .position_mode = PositionMode::Hedge,
                       .margin_mode = MarginMode::Isolated});
    // One reply for each side, since a single set_leverage call sends two requests here.
    ok("{}");
    ok("{}");
    ASSERT_TRUE(hedge->set_leverage(btc_usdt(), 7).ok());
    // Index 0 is the one-way client's request above, so 1 and 2 are the hedge client's, long first
    // and then short.
    EXPECT_EQ(sent_body(1).dump(),
              R"({"holdSide":"long","leverage":"7","marginCoin":"USDT","productType":"USDT-FUTURES","symbol":"BTCUSDT"})");
    EXPECT_EQ(sent_body(2)["holdSide"], "short");

    http->reply(400, R"({"code":"40017","msg":"refused"})");
    // A refused change must not alter what the client holds: the order sent next still says
    // crossed, the mode the venue went on using.
    EXPECT_FALSE(fut->set_margin_mode(btc_usdt(), MarginMode::Isolated).ok());
    ok(R"({"orderId":"1"})");
    ASSERT_TRUE(fut->place_order(limit(Side::Buy, "1", "2")).ok());
    EXPECT_EQ(last_body()["marginMode"], "crossed");

    ok("{}");
    ok(R"({"orderId":"1"})");
    ASSERT_TRUE(fut->set_margin_mode(btc_usdt(), MarginMode::Isolated).ok());
    // The sixth request: one leverage change, two for the hedge sides, the refused mode change and
    // one order came before it.
    EXPECT_EQ(sent_body(5).dump(),
              R"({"marginCoin":"USDT","marginMode":"isolated","productType":"USDT-FUTURES","symbol":"BTCUSDT"})");
    ASSERT_TRUE(fut->place_order(limit(Side::Buy, "1", "2")).ok());
    // Only after the venue accepts the change do orders carry the new mode, so the client keeps
    // the mode as state between calls.
    EXPECT_EQ(last_body()["marginMode"], "isolated");
}

TEST_F(BitgetTest, ClosePositionSendsAReduceOnlyMarketOrderOfTheFirstRow) {
    // In hedge mode the venue closes a short with "sell" + "close" and a long
    // with "buy" + "close": the side names the position held, not the trade.
    auto fut = futures(PositionMode::Hedge);
    // Closing takes two replies: the positions, then the order. With both sides held, the first
    // row decides, here the short of 0.3.
    ok("[" + position_row("BTCUSDT", "short", "0.3") + "," + position_row("BTCUSDT", "long", "0.7") + "]");
    ok(R"({"orderId":"9","clientOid":"x"})");
    const Order o = fut->close_position(btc_usdt()).value();
    // The returned order gives the trade's side, a buy, while the request sent for it says "sell".
    // The two differ on purpose in hedge mode.
    EXPECT_EQ(o.side, Side::Buy);
    EXPECT_EQ(o.quantity, dec("0.3"));
    nlohmann::json body = last_body();
    EXPECT_EQ(body["side"], "sell");
    EXPECT_EQ(body["orderType"], "market");
    EXPECT_EQ(body["tradeSide"], "close");
    EXPECT_EQ(body["size"], "0.3");
    // Hedge mode marks the close with tradeSide and one-way mode with reduceOnly; each body
    // carries one of the two and not the other.
    EXPECT_FALSE(body.contains("reduceOnly"));

    ok("[" + position_row("BTCUSDT", "long", "0.7") + "]");
    ok(R"({"orderId":"10","clientOid":"x"})");
    // The mirror case: closing a long comes back as a sale and is sent as "buy".
    EXPECT_EQ(fut->close_position(btc_usdt()).value().side, Side::Sell);
    body = last_body();
    EXPECT_EQ(body["side"], "buy");
    EXPECT_EQ(body["tradeSide"], "close");

    // In one-way mode the side is the trade's, marked reduce-only.
    auto one_way = futures();
    ok("[" + position_row("BTCUSDT", "long", "0.7") + "]");
    ok(R"({"orderId":"11","clientOid":"x"})");
    ASSERT_TRUE(one_way->close_position(btc_usdt()).ok());
    body = last_body();
    // The same long as above, now sent as "sell", since no tradeSide is there to turn the meaning
    // round.
    EXPECT_EQ(body["side"], "sell");
    EXPECT_EQ(body["reduceOnly"], "YES");
    EXPECT_FALSE(body.contains("tradeSide"));

    // With no position there is nothing to size an order by, so the call ends in an error, and no
    // order reply is queued.
    ok("[]");
    EXPECT_EQ(fut->close_position(btc_usdt()).error(), ExchangeError::not_found("no open position for BTC/USDT"));
}

}  // namespace
}  // namespace olvane::testing::bitget_test
