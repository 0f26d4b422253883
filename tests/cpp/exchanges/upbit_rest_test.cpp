// Upbit REST: the HS512 token and its query hash, where parameters travel,
// the error table, market data and its readers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/digest.hpp"
#include "exchanges/upbit_fixture.hpp"

namespace olvane::testing {
namespace {

using Kind = ExchangeError::Kind;

// Computed outside this code base (HMAC-SHA512 over the two encoded parts).
constexpr std::string_view kBalancesToken =
    "eyJhbGciOiJIUzUxMiIsInR5cCI6IkpXVCJ9."
    "eyJhY2Nlc3Nfa2V5IjoidXBiaXQtYWNjZXNzLWtleSIsIm5vbmNlIjoib2xleC0xOGJjZmU1Njg3YiJ9."
    "RpVIN_WLZemoYC0H0WibWTjSG8-jau2i2ZYkAM6ks0SKcQ4rWx6yotke8CzPMxCnUcs1hXlcEvj1-WghhZFDeQ";
// The token of the order below, its claims holding query_hash (SHA-512 of
// "market=KRW-BTC&side=ask&ord_type=limit&volume=0.5&price=100&identifier=c-1")
// and query_hash_alg "SHA512".
constexpr std::string_view kOrderToken =
    "eyJhbGciOiJIUzUxMiIsInR5cCI6IkpXVCJ9."
    "eyJhY2Nlc3Nfa2V5IjoidXBiaXQtYWNjZXNzLWtleSIsIm5vbmNlIjoib2xleC0xOGJjZmU1Njg3YiIsInF1ZXJ5X2hhc2giOiJhZWJlMDE2Mz"
    "g3MWQwYjQzNjg3NWU2MjgzMTljM2UyYmY4ZmVlMjEzNjU0ZDU3ZTIzNGFkOGM1NDdkMTQ2YmY2ZWU1ZmEzZDM4YTAzM2NhYTg2YTkwMTlkZDZk"
    "OTVkNWRjNjUyMWJkYmIzMTUxNzA4YjY4YjNlZjQ4ZTE0NzU3OSIsInF1ZXJ5X2hhc2hfYWxnIjoiU0hBNTEyIn0."
    "Ds0w0jfwl_Acs26S7wDxt1_2Y1qNDPrW6cx0p5y2nDKCf2jqm8ZJCTjwdqatfTIiZJeef-3BfQXcDrzhGo4zvg";

// The venue's order object as POST /v1/orders answers it.
constexpr std::string_view kPlacedOrder =
    R"({"uuid":"cdd92199-2897-4e14-9448-f923320408ad","side":"ask","ord_type":"limit","price":"100.0",)"
    R"("state":"wait","market":"KRW-BTC","created_at":"2018-04-10T15:42:23+09:00","volume":"0.5",)"
    R"("remaining_volume":"0.5","reserved_fee":"0.0015","remaining_fee":"0.0015","paid_fee":"0.0","locked":"0.5",)"
    R"("executed_volume":"0.0","trades_count":0})";

// A GET that has no parameters signs just the access key and the nonce. The expected token was
// computed elsewhere, so a mistake in the client's encoding or HMAC can't confirm itself here.
TEST_F(UpbitTest, SignedGetWithoutParametersCarriesTheBareToken) {
    auto client = make();
    http->ok(R"([{"currency":"KRW","balance":"1000000.0","locked":"0.0","avg_buy_price":"0",)"
             R"("avg_buy_price_modified":false,"unit_currency":"KRW"},)"
             R"({"currency":"BTC","balance":"2.0","locked":"0.5","avg_buy_price":"101000","unit_currency":"KRW"},)"
             R"({"currency":"XRP","locked":"1"}])");
    const auto balances = client->balances();
    ASSERT_TRUE(balances) << balances.error().to_string();
    const HttpRequest& r = http->last();
    EXPECT_EQ(r.method, HttpMethod::Get);
    EXPECT_EQ(r.url, "https://api.upbit.com/v1/accounts");
    // The count is checked before the index below is read. One header means that a call without a
    // body announces no Content-Type either.
    ASSERT_EQ(r.headers.size(), 1U);
    EXPECT_EQ(r.headers[0].first, "Authorization");
    EXPECT_EQ(r.headers[0].second, "Bearer " + std::string(kBalancesToken));
    EXPECT_FALSE(r.body.has_value());
    // An entry that lacks a member is kept and not dropped: XRP has no "balance", so its free
    // amount reads as zero while its locked amount is still 1.
    ASSERT_EQ(balances->size(), 3U);
    EXPECT_EQ((*balances)[1].asset, "BTC");
    EXPECT_EQ((*balances)[1].free, dec("2"));
    EXPECT_EQ((*balances)[1].locked, dec("0.5"));
    EXPECT_EQ((*balances)[2].free, Decimal());  // no balance member
    EXPECT_EQ((*balances)[2].locked, dec("1"));
}

// The venue checks query_hash against the parameters it receives, so the JSON body must list them
// in the order in which they were hashed. This test fixes both sides for one order: the body as
// text, and the hash through the whole token.
TEST_F(UpbitTest, PostSendsAJsonBodyInTheHashedOrderAndNoQuery) {
    auto client = make();
    http->ok(std::string(kPlacedOrder));
    OrderRequest sell = limit(Side::Sell, "0.5", "100", btc_krw());
    // The client's own id travels as "identifier" and comes last, both in the body and in the
    // hashed text.
    sell.client_order_id = "c-1";
    const auto order = client->place_order(sell);
    ASSERT_TRUE(order) << order.error().to_string();
    const HttpRequest& r = http->last();
    EXPECT_EQ(r.method, HttpMethod::Post);
    EXPECT_EQ(r.url, "https://api.upbit.com/v1/orders");
    ASSERT_TRUE(r.body.has_value());
    // Compared as text and not as parsed JSON, because parsing would hide a change in member
    // order. Volume and price are sent as strings in their shortest form, "0.5" and "100".
    EXPECT_EQ(*r.body,
              R"({"market":"KRW-BTC","side":"ask","ord_type":"limit","volume":"0.5","price":"100","identifier":"c-1"})");
    ASSERT_EQ(r.headers.size(), 2U);
    // Comparing the full token covers the order of the claims, the hash and the signature at once.
    // Moving a single claim changes the encoded text and with it the HMAC.
    EXPECT_EQ(r.headers[0], (std::pair<std::string, std::string>{"Authorization", "Bearer " + std::string(kOrderToken)}));
    EXPECT_EQ(r.headers[1], (std::pair<std::string, std::string>{"Content-Type", "application/json"}));

    // The result is read from the venue's reply: "ask" becomes Sell and "wait" becomes New. The
    // price arrives as "100.0" and equals dec("100"), so decimals compare by value and not by
    // their digits.
    EXPECT_EQ(order->id, "cdd92199-2897-4e14-9448-f923320408ad");
    EXPECT_EQ(order->symbol, btc_krw());
    EXPECT_EQ(order->side, Side::Sell);
    EXPECT_EQ(order->order_type, OrderType::Limit);
    EXPECT_EQ(order->status, OrderStatus::New);
    EXPECT_EQ(order->quantity, dec("0.5"));
    EXPECT_EQ(order->price, dec("100"));
}

// Optional parameters are where two separately built lists would drift apart. With both set,
// time_in_force stands between price and identifier in the body as well as in the hash input.
TEST_F(UpbitTest, EveryOptionalOrderParameterKeepsBodyAndHashInOneOrder) {
    auto client = make();
    http->ok(std::string(kPlacedOrder));
    OrderRequest r = limit(Side::Buy, "0.001", "30000000", btc_krw());
    r.time_in_force = TimeInForce::Ioc;
    r.client_order_id = "mine-1";
    ASSERT_TRUE(client->place_order(r));
    const std::string body = *http->last().body;
    EXPECT_EQ(body, R"({"market":"KRW-BTC","side":"bid","ord_type":"limit","volume":"0.001","price":"30000000",)"
                    R"("time_in_force":"ioc","identifier":"mine-1"})");
    // The hash covers the key=value form joined by "&", not the JSON text, although the JSON is
    // what gets sent. claims(0) reads the claims of the first request's token.
    EXPECT_EQ(claims(0)["query_hash"], sha512_hex("market=KRW-BTC&side=bid&ord_type=limit&volume=0.001&"
                                                  "price=30000000&time_in_force=ioc&identifier=mine-1"));
}

// DELETE and GET put their parameters in the URL and send no body. The id is the sole parameter:
// the symbol passed to both calls does not appear in the query.
TEST_F(UpbitTest, DeleteAndGetCarryTheirParametersInTheHashedQuery) {
    auto client = make();
    // Two replies are queued because two calls follow; they are used up in call order.
    http->ok(std::string(kPlacedOrder)).ok(std::string(kPlacedOrder));
    // This id holds a blank and an ampersand on purpose. Left unescaped, the "&" would end the
    // uuid value and begin a second parameter.
    ASSERT_TRUE(client->cancel_order(btc_krw(), "a b&c"));
    ASSERT_TRUE(client->query_order(btc_krw(), "cdd92199"));
    const HttpRequest& cancel = http->requests[0];
    EXPECT_EQ(cancel.method, HttpMethod::Delete);
    // The blank becomes %20, not "+", and "&" becomes %26.
    EXPECT_EQ(cancel.url, "https://api.upbit.com/v1/order?uuid=a%20b%26c");
    EXPECT_FALSE(cancel.body.has_value());
    EXPECT_EQ(header_of(cancel, "Content-Type"), "");
    // The hash is taken over the escaped text exactly as it stands in the URL. Hashing the raw
    // "uuid=a b&c" would give a different digest.
    EXPECT_EQ(claims(0)["query_hash"], sha512_hex("uuid=a%20b%26c"));
    EXPECT_EQ(claims(0)["query_hash_alg"], "SHA512");

    // The second request has its own hash, computed from its own query, so nothing carries over
    // from the cancel before it.
    const HttpRequest& query = http->requests[1];
    EXPECT_EQ(query.method, HttpMethod::Get);
    EXPECT_EQ(query.url, "https://api.upbit.com/v1/order?uuid=cdd92199");
    EXPECT_EQ(claims(1)["query_hash"], sha512_hex("uuid=cdd92199"));
}

// A nonce must not repeat, and the millisecond clock alone can't promise that. The client takes
// the clock when it has moved past the last nonce, and otherwise the last nonce plus one.
TEST_F(UpbitTest, NoncesGrowWithinOneMillisecondAndWhenTheClockStepsBack) {
    auto client = make();
    std::int64_t now = kUpbitNow;
    // The lambda holds a reference, so assigning to now later moves the client's clock without
    // setting a new one.
    client->set_clock([&now] { return now; });
    for (int i = 0; i < 4; ++i) http->ok("[]");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(client->balances());
    // One minute back. A nonce taken straight from this clock would be smaller than the three
    // already used.
    now = kUpbitNow - 60000;
    ASSERT_TRUE(client->balances());
    // The number after the prefix is hexadecimal: 1700000000123 is 18bcfe5687b. The next two calls
    // fall in the same millisecond and end in 7c and 7d; the fourth, made after the step back,
    // continues with 7e.
    EXPECT_EQ(claims(0)["nonce"], "olex-18bcfe5687b");  // the first is the clock itself
    EXPECT_EQ(claims(1)["nonce"], "olex-18bcfe5687c");
    EXPECT_EQ(claims(2)["nonce"], "olex-18bcfe5687d");
    EXPECT_EQ(claims(3)["nonce"], "olex-18bcfe5687e");
    // Both hash claims are left out when there are no parameters, rather than sent with the hash
    // of an empty text.
    EXPECT_FALSE(claims(0).contains("query_hash"));
    EXPECT_FALSE(claims(0).contains("query_hash_alg"));
    EXPECT_EQ(claims(0)["access_key"], kUpbitKey);
}

// Credentials are needed per call and not to build the client: the same object refuses balances
// and still serves the order book.
TEST_F(UpbitTest, SignedCallsNeedCredentialsAndMarketDataIsNeverSigned) {
    auto client = make(MarketKind::Spot, false);
    const auto refused = client->balances();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), Kind::InvalidCredentials);
    EXPECT_EQ(refused.error().text(), "signed endpoint requires credentials");
    // The refusal comes before the transport is reached, so no unsigned request leaves the client.
    EXPECT_TRUE(http->requests.empty());

    http->ok(R"([{"market":"KRW-BTC","timestamp":1,"orderbook_units":[]}])");
    ASSERT_TRUE(client->order_book(btc_krw(), 5));
    // Market data carries no Authorization header. The requested depth of 5 is not sent either:
    // the URL below names just the market.
    EXPECT_TRUE(http->last().headers.empty());
    EXPECT_EQ(http->last().url, "https://api.upbit.com/v1/orderbook?markets=KRW-BTC");
}

// ---- error replies ----

struct ErrorCase {
    // Shown by SCOPED_TRACE, so a failure names its case.
    const char* what;
    std::uint16_t status;
    std::string body;
    Kind kind;
    // Compared with code() for Kind::Venue and with text() for the other kinds. When it is empty
    // for one of those, the text is left unchecked.
    std::string code;  // Venue's code, or the carried text
    // Reply headers; most cases leave them empty.
    HeaderList headers = {};
};

// Builds the venue's error shape, {"error":{"name":...,"message":...}}. Going through the JSON
// library escapes quotes and control characters in the message, which pasting strings together
// would not.
std::string upbit_error(std::string_view name, std::string_view message) {
    return nlohmann::json{{"error", {{"name", name}, {"message", message}}}}.dump();
}

// The cases fix which sign wins when several are present. 418 counts as a rate limit whatever its
// body says; an insufficient-funds name beats status 401; and 401 beats a name that has no mapping
// of its own.
TEST_F(UpbitTest, ErrorRepliesMapByStatusNameAndMessage) {
    // Written as UTF-8 bytes, so the match does not depend on how the compiler reads the source.
    // Its error name, create_bid_error, says nothing about funds: the message alone makes this
    // case InsufficientBalance.
    const std::string kBalanceText = "\xec\xa3\xbc\xeb\xac\xb8\xea\xb0\x80\xeb\x8a\xa5\xed\x95\x9c "
                                     "\xea\xb8\x88\xec\x95\xa1(KRW)\xec\x9d\xb4 \xeb\xb6\x80\xec\xa1\xb1"
                                     "\xed\x95\xa9\xeb\x8b\x88\xeb\x8b\xa4.";  // "주문가능한 금액(KRW)이 부족합니다."
    // When the body gives no usable name, the Venue error carries the HTTP status as its code:
    // "500" for the HTML page, "400" for the error without a name. An unmapped name is passed on
    // as the code itself.
    const std::vector<ErrorCase> cases = {
        {"not JSON", 500, "<html>oops</html>", Kind::Venue, "500"},
        {"no name", 400, R"({"error":{"message":"teapot"}})", Kind::Venue, "400"},
        {"418 whatever its body", 418, R"({"error":{"message":"blocked"}})", Kind::RateLimited, ""},
        {"unmapped name", 400, upbit_error("under_min_total_bid", "too small"), Kind::Venue, "under_min_total_bid"},
        {"insufficient funds", 400, upbit_error("insufficient_funds_bid", "x"), Kind::InsufficientBalance, ""},
        {"insufficient before 401", 401, upbit_error("insufficient_funds_ask", "x"), Kind::InsufficientBalance, ""},
        {"balance message", 400, upbit_error("create_bid_error", kBalanceText), Kind::InsufficientBalance, ""},
        {"401 whatever its name", 401, upbit_error("nonce_used", "used"), Kind::AuthenticationFailed, "used"},
        {"jwt name", 400, upbit_error("jwt_verification", "bad jwt"), Kind::AuthenticationFailed, "bad jwt"},
        {"access key", 400, upbit_error("invalid_access_key", "bad key"), Kind::AuthenticationFailed, "bad key"},
        {"429", 429, "Too many API requests.", Kind::RateLimited, "", {{"retry-after", "2"}}},
        {"too_many name", 400, upbit_error("too_many_requests", "slow"), Kind::RateLimited, ""},
        {"order not found", 404, upbit_error("order_not_found", "no order"), Kind::NotFound, "no order"},
        {"market name", 400, upbit_error("invalid_market", "bad market"), Kind::InvalidSymbol, "bad market"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto client = make();
        http->reply(c.status, c.body, c.headers);
        // One call serves for the whole table, since the mapping depends on the reply and not on
        // the order asked for.
        const auto result = client->query_order(btc_krw(), "x");
        ASSERT_FALSE(result);
        const ExchangeError& e = result.error();
        EXPECT_EQ(e.kind(), c.kind) << e.to_string();
        if (c.kind == Kind::Venue) {
            // Callers can tell venue errors apart by this code, so it is compared exactly.
            EXPECT_EQ(e.code(), c.code);
        } else if (!c.code.empty()) {
            EXPECT_EQ(e.text(), c.code);
        }
        // Never the whole body.
        EXPECT_EQ(e.to_string().find("<html>"), std::string::npos);
    }
    // The table checks just the kind of a 429. Here the wait is checked too: the header value "2"
    // becomes a duration of two seconds, even though the body is empty.
    auto client = make();
    http->reply(429, "", {{"retry-after", "2"}});
    const auto limited = client->balances();
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error().retry_after(), std::chrono::seconds(2));
}

// The status decides between result and error. A 2xx reply is read as an order even if an "error"
// member sits beside its fields, and a 2xx reply that can't be parsed is a Deserialization error,
// not a venue error.
TEST_F(UpbitTest, A2xxBodyIsTheResultEvenWithAnErrorMember) {
    auto client = make();
    // The order here has no state, market or amounts and is still accepted.
    http->ok(R"({"error":{"name":"x","message":"y"},"uuid":"u1","side":"bid"})").ok("not json");
    const auto order = client->query_order(btc_krw(), "u1");
    ASSERT_TRUE(order) << order.error().to_string();
    EXPECT_EQ(order->id, "u1");
    const auto broken = client->query_order(btc_krw(), "u1");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind(), Kind::Deserialization);
    // A reply that repeats a key is refused, as at every venue.
    http->ok(R"({"uuid":"u1","state":"cancel","side":"bid","state":"done"})");
    const auto repeated = client->query_order(btc_krw(), "u1");
    ASSERT_FALSE(repeated);
    EXPECT_EQ(repeated.error(), ExchangeError::deserialization("duplicate field `state`"));
    // And an error body that repeats one says nothing in Upbit's terms: the status speaks.
    http->reply(400, R"({"error":{"name":"insufficient_funds_bid","message":"x","name":"y"}})");
    const auto error_body = client->query_order(btc_krw(), "u1");
    ASSERT_FALSE(error_body);
    EXPECT_EQ(error_body.error().kind(), Kind::Venue);
    EXPECT_EQ(error_body.error().code(), "400");
}

// ---- market data ----

// The venue's order book reply: numbers, fifteen units normally.
constexpr std::string_view kBookReply =
    R"([{"market":"KRW-BTC","timestamp":1676965262177,"total_ask_size":4.79,"total_bid_size":2.97,)"
    R"("orderbook_units":[{"ask_price":32490000.0,"bid_price":32470000.0,"ask_size":0.18,"bid_size":0.00021},)"
    R"({"ask_price":32500000,"bid_price":"32460000","ask_size":1.0E-4,"bid_size":0}],"level":0}])";

// A unit holds one ask and one bid, so two units give two levels on either side. The reply mixes
// 32490000.0, the string "32460000" and 1.0E-4, and all of them must become exact decimals.
TEST_F(UpbitTest, OrderBookReadsEveryUnitExactly) {
    auto client = make();
    http->ok(std::string(kBookReply));
    const auto book = client->order_book(btc_krw(), 1);
    ASSERT_TRUE(book) << book.error().to_string();
    EXPECT_EQ(book->symbol, btc_krw());
    EXPECT_EQ(book->timestamp, 1676965262177);
    // The reply has no sequence number, so the id stays zero and can't be used to order snapshots.
    EXPECT_EQ(book->last_update_id, 0U);
    ASSERT_EQ(book->bids.size(), 2U);  // the depth asked for does not cut the venue's units
    ASSERT_EQ(book->asks.size(), 2U);
    EXPECT_EQ(book->bids[0].price, dec("32470000"));
    EXPECT_EQ(book->bids[0].quantity, dec("0.00021"));
    EXPECT_EQ(book->bids[1].price, dec("32460000"));
    EXPECT_EQ(book->bids[1].quantity, Decimal());  // a zero size stays
    // 1.0E-4 in the reply: the exponent form is read without rounding.
    EXPECT_EQ(book->asks[1].quantity, dec("0.0001"));
}

// A book with an unreadable unit is refused as a whole; a partial book would look like a real one
// with less depth.
TEST_F(UpbitTest, OrderBookRefusesWhatItCannotRead) {
    // The second member is a part of the expected message. An object in place of the array is
    // treated like an empty array, and orderbook_units must itself be an array.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[]", "no book for BTC/KRW"},
        {"{}", "no book for BTC/KRW"},
        {R"([{"market":"KRW-BTC"}])", "missing orderbook_units"},
        {R"([{"orderbook_units":{}}])", "missing orderbook_units"},
        {R"([{"orderbook_units":[{"ask_price":1,"bid_price":1,"ask_size":"abc","bid_size":1}]}])", "abc"},
        {R"([{"orderbook_units":[{"ask_price":1,"bid_price":1,"bid_size":1}]}])", "missing field ask_size"},
        {R"([{"orderbook_units":[{"ask_price":1,"bid_price":true,"ask_size":1,"bid_size":1}]}])",
         "not a number: true"},
    };
    for (const auto& [body, text] : cases) {
        SCOPED_TRACE(body);
        auto client = make();
        http->ok(body);
        const auto book = client->order_book(btc_krw(), 5);
        ASSERT_FALSE(book);
        EXPECT_NE(book.error().to_string().find(text), std::string::npos) << book.error().to_string();
    }
    // An empty unit list is a valid book with no levels, unlike a missing one. The absent
    // timestamp reads as zero.
    auto client = make();
    http->ok(R"([{"orderbook_units":[]}])");
    const auto empty = client->order_book(btc_krw(), 5);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->bids.empty() && empty->asks.empty());
    EXPECT_EQ(empty->timestamp, 0);
}

// The venue's ticker: no quotes in it.
constexpr std::string_view kTickerReply =
    R"([{"market":"KRW-BTC","trade_date":"20230221","trade_time":"074102","trade_timestamp":1676965262139,)"
    R"("opening_price":32170000.0,"high_price":32500000.0,"low_price":32110000.0,"trade_price":32476000.0,)"
    R"("prev_closing_price":32170000.0,"change":"RISE","acc_trade_volume_24h":2429.58,)"
    R"("acc_trade_price_24h":78043000000.1,"timestamp":1676965262177}])";

// The ticker reply has no quotes, so one ticker() call costs two requests: first the ticker, then
// the order book, whose first unit supplies bid and ask. The replies must be queued in that order.
TEST_F(UpbitTest, TickerTakesTheBestBidAndAskFromTheBook) {
    auto client = make();
    http->ok(std::string(kTickerReply)).ok(std::string(kBookReply));
    const auto ticker = client->ticker(btc_krw());
    ASSERT_TRUE(ticker) << ticker.error().to_string();
    ASSERT_EQ(http->requests.size(), 2U);
    EXPECT_EQ(http->requests[0].url, "https://api.upbit.com/v1/ticker?markets=KRW-BTC");
    EXPECT_EQ(http->requests[1].url, "https://api.upbit.com/v1/orderbook?markets=KRW-BTC");
    EXPECT_EQ(ticker->symbol, btc_krw());
    EXPECT_EQ(ticker->last, dec("32476000"));
    EXPECT_EQ(ticker->bid, dec("32470000"));
    EXPECT_EQ(ticker->ask, dec("32490000"));
    EXPECT_EQ(ticker->volume, dec("2429.58"));
    // This is trade_timestamp, ending in 139. The plain "timestamp" in the same reply ends in 177
    // and is not used.
    EXPECT_EQ(ticker->timestamp, 1676965262139);
}

TEST_F(UpbitTest, TickerOptionalFieldsAndRefusals) {
    {
        auto client = make();
        // A null volume counts as absent and reads as zero, and the price may be a string.
        http->ok(R"([{"trade_price":"5","acc_trade_volume_24h":null}])").ok(std::string(kBookReply));
        const auto ticker = client->ticker(btc_krw());
        ASSERT_TRUE(ticker) << ticker.error().to_string();
        EXPECT_EQ(ticker->volume, Decimal());
        // Zero although the book reply has a timestamp of its own: the book lends its prices, not
        // its time.
        EXPECT_EQ(ticker->timestamp, 0);
    }
    // The bodies are queued in request order. A case with one body fails on the ticker reply
    // itself; a case with two has a readable ticker and fails on the book. An empty book is fine
    // for order_book(), but here it leaves no best bid and ask.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"[]"}, "no ticker for BTC/KRW"},
        {{R"([{"acc_trade_volume_24h":1}])"}, "missing field trade_price"},
        {{R"([{"trade_price":1}])", R"([{"orderbook_units":[]}])"}, "no best bid and ask for BTC/KRW"},
        {{R"([{"trade_price":1}])", "[]"}, "no book for BTC/KRW"},
    };
    for (const auto& [bodies, text] : cases) {
        SCOPED_TRACE(text);
        auto client = make();
        for (const std::string& b : bodies) http->ok(b);
        const auto ticker = client->ticker(btc_krw());
        ASSERT_FALSE(ticker);
        EXPECT_NE(ticker.error().to_string().find(text), std::string::npos) << ticker.error().to_string();
    }
}

// Minutes and hours share one path counted in minutes, so "4h" becomes minutes/240. Days, weeks
// and months have paths of their own without a number.
TEST_F(UpbitTest, CandleIntervalsReachTheirPathsAndOthersAreRefused) {
    const std::vector<std::pair<std::string, std::string>> paths = {
        {"1m", "/v1/candles/minutes/1"},   {"3m", "/v1/candles/minutes/3"},     {"5m", "/v1/candles/minutes/5"},
        {"10m", "/v1/candles/minutes/10"}, {"15m", "/v1/candles/minutes/15"},   {"30m", "/v1/candles/minutes/30"},
        {"1h", "/v1/candles/minutes/60"},  {"4h", "/v1/candles/minutes/240"},   {"1d", "/v1/candles/days"},
        {"1w", "/v1/candles/weeks"},       {"1M", "/v1/candles/months"},
    };
    auto client = make();
    for (const auto& [interval, path] : paths) {
        // An empty list is a success without candles, which lets this loop look at the request
        // alone.
        http->ok("[]");
        ASSERT_TRUE(client->klines(btc_krw(), interval, 7)) << interval;
        EXPECT_EQ(path_of(http->last()), path);
        EXPECT_EQ(query_of(http->last()), "market=KRW-BTC&count=7");
    }
    // Candles of another width would read as the ones asked for.
    const std::size_t sent = http->requests.size();
    // Letter case matters: "1m" is a minute and "1M" a month, so "15M" and "1H" are refused rather
    // than folded to lower case. A bare "60" is no interval either.
    for (const char* interval : {"2h", "", "15M", "1H", "60"}) {
        const auto refused = client->klines(btc_krw(), interval, 7);
        ASSERT_FALSE(refused) << interval;
        EXPECT_TRUE(refused.error().is_unsupported()) << refused.error().to_string();
    }
    // Refused intervals send nothing, so the request count has not moved.
    EXPECT_EQ(http->requests.size(), sent);
}

// Builds one candle in the venue's form. Prices are pasted in as raw JSON, so a caller can pass a
// quoted word to spoil a field. The volume is always the string "2.25".
std::string candle(std::string_view start, std::int64_t last_trade, std::string_view open, std::string_view high,
                   std::string_view low, std::string_view close) {
    return std::string(R"({"market":"KRW-BTC","candle_date_time_utc":")") + std::string(start) +
           R"(","candle_date_time_kst":"x","opening_price":)" + std::string(open) +
           R"(,"high_price":)" + std::string(high) + R"(,"low_price":)" + std::string(low) +
           R"(,"trade_price":)" + std::string(close) + R"(,"timestamp":)" + std::to_string(last_trade) +
           R"(,"candle_acc_trade_price":1.5,"candle_acc_trade_volume":"2.25","unit":1})";
}

// A candle is dated by its opening, read from candle_date_time_utc as UTC, and the list is turned
// round so that the newest comes last.
TEST_F(UpbitTest, CandlesOpenAtTheirStartAndComeOldestFirst) {
    auto client = make();
    // Newest first, as the venue lists them; "timestamp" is the last trade's time.
    http->ok("[" + candle("2023-11-14T22:15:00", 1700000159000, "3", "4", "2", "3.5") + "," +
             candle("2023-11-14T22:14:00", 1700000099000, "2", "3", "1", "2.5") + "," +
             candle("2023-11-14T22:13:00", 1700000039000, "1", "2", "0.5", "1.5") + "]");
    const auto candles = client->klines(btc_krw(), "1m", 3);
    ASSERT_TRUE(candles) << candles.error().to_string();
    ASSERT_EQ(candles->size(), 3U);
    // 22:13:00 UTC is 1699999980000. The last trade in that candle, at 1700000039000, came 59
    // seconds later; using it would put the candle almost a full minute late.
    EXPECT_EQ((*candles)[0].timestamp(), 1699999980000);
    EXPECT_EQ((*candles)[1].timestamp(), 1700000040000);
    EXPECT_EQ((*candles)[2].timestamp(), 1700000100000);
    // The open of the oldest and the close of the newest show that prices moved along with their
    // times. These values are exact in binary, so comparing doubles with EXPECT_EQ holds.
    EXPECT_EQ((*candles)[0].open(), 1.0);
    EXPECT_EQ((*candles)[2].close(), 3.5);
    EXPECT_EQ((*candles)[2].volume(), 2.25);

    // Without the start time, "timestamp" is all there is.
    http->ok(R"([{"timestamp":1700000000000,"opening_price":1,"high_price":1,"low_price":1,"trade_price":1,)"
             R"("candle_acc_trade_volume":0}])");
    // With no start time the candle takes "timestamp" unchanged, without rounding it down to the
    // minute. A volume of zero is accepted.
    const auto bare = client->klines(btc_krw(), "1m", 1);
    ASSERT_TRUE(bare) << bare.error().to_string();
    EXPECT_EQ((*bare)[0].timestamp(), 1700000000000);
}

// One bad candle fails the call, because skipping it would leave a gap that the caller could not
// see.
TEST_F(UpbitTest, ACandleThatDoesNotReadFailsTheWholeCall) {
    // Prices and volume without a time, so that a case can add just the time member it wants to
    // test.
    const std::string ok_fields = R"("opening_price":1,"high_price":2,"low_price":1,"trade_price":1,)"
                                  R"("candle_acc_trade_volume":1)";
    // A fractional timestamp such as 1.5 counts as missing. The "high must be >= low" case has
    // readable numbers, high 1 and low 2, and is refused because they contradict each other.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{}", "missing candles"},
        {R"([{"timestamp":1.5,)" + ok_fields + "}]", "candle timestamp missing"},
        {R"([{)" + ok_fields + "}]", "candle timestamp missing"},
        {R"([{"candle_date_time_utc":"yesterday",)" + ok_fields + "}]", "candle start not a time"},
        {"[" + candle("2023-11-14T22:15:00", 1, "3", "1", "2", "2") + "]", "invalid candle: high must be >= low"},
        {"[" + candle("2023-11-14T22:15:00", 1, R"("abc")", "1", "1", "1") + "]", "field opening_price not a number"},
        {R"([{"timestamp":1,"opening_price":1,"high_price":2,"low_price":1,"trade_price":1}])",
         "missing field candle_acc_trade_volume"},
    };
    for (const auto& [body, text] : cases) {
        SCOPED_TRACE(body);
        auto client = make();
        http->ok(body);
        const auto candles = client->klines(btc_krw(), "1m", 1);
        ASSERT_FALSE(candles);
        // The failures share one kind, also where the numbers could be read but made no possible
        // candle.
        EXPECT_EQ(candles.error().kind(), Kind::Deserialization);
        EXPECT_NE(candles.error().to_string().find(text), std::string::npos) << candles.error().to_string();
    }
}

}  // namespace
}  // namespace olvane::testing
