// Gate orders over REST: the order records, query, cancel and open orders,
// and the placement bodies with their refusals.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/gate/records.hpp"
#include "exchanges/gate_fixture.hpp"

namespace olvane::testing {
namespace {

using nlohmann::json;
using Kind = ExchangeError::Kind;

// Both helpers send a record through the real query_order path: they build a client, queue the
// record as the reply and return what was parsed. The http mock belongs to the fixture, so a test
// can still read the request through http->last() after the helper has returned.
class GateOrdersTest : public GateTest {
protected:
    // The queried id is fixed at 12345 whatever id the record carries. The market buy tests send a
    // record with id 1 and find that 1 in the error texts, so those texts name the record's own
    // id.
    Result<Order> spot_reply(json order) {
        auto client = make();
        http->ok(order.dump());
        return client->query_order(btc_usdt(), "12345");
    }
    Result<Order> futures_reply(json order) {
        auto client = futures();
        http->ok(order.dump());
        return client->query_order(btc_usdt(), "4872460");
    }
};

TEST_F(GateOrdersTest, SpotRecordsReadAsTheVenueReportsThem) {
    struct Case {
        // Overrides laid over the fixture's default record; members not named here keep their
        // defaults. nlohmann reads a braced list as an object when each element is a pair that
        // starts with a string, so keep that shape when adding rows.
        json with;
        OrderStatus status;
        const char* filled;
    };
    // A filled_amount that is given wins: 0.5 stays 0.5 although left says 9. When it is null, the
    // fill is amount less left, so 2 less 0.5 gives 1.5, while 2 less 3 gives 0 and not -1. An
    // open order with a fill above zero is PartiallyFilled even when the fill equals the default
    // amount of 0.5; closed and cancelled are decided by the status word.
    const std::vector<Case> cases = {
        {{{"filled_amount", "0"}}, OrderStatus::New, "0"},
        {{{"filled_amount", "0.5"}, {"left", "9"}}, OrderStatus::PartiallyFilled, "0.5"},
        {{{"filled_amount", nullptr}, {"amount", "2"}, {"left", "0.5"}}, OrderStatus::PartiallyFilled, "1.5"},
        {{{"filled_amount", nullptr}, {"amount", "2"}, {"left", "3"}}, OrderStatus::New, "0"},
        {{{"filled_amount", nullptr}, {"left", nullptr}}, OrderStatus::New, "0"},
        {{{"status", "closed"}, {"filled_amount", "0.5"}}, OrderStatus::Filled, "0.5"},
        {{{"status", "cancelled"}}, OrderStatus::Canceled, "0"},
        {{{"amount", " 1.5 "}, {"filled_amount", "null"}}, OrderStatus::New, "0"},
    };
    for (const Case& c : cases) {
        const auto o = spot_reply(spot_order(c.with));
        // ASSERT stops the test before o is dereferenced below. The streamed message is evaluated
        // only when the assertion fails, so error() is not called on a successful result.
        ASSERT_TRUE(o) << c.with.dump() << " " << o.error().to_string();
        EXPECT_EQ(o->status, c.status) << c.with.dump();
        EXPECT_EQ(o->filled_quantity, dec(c.filled)) << c.with.dump();
    }
    // A price as small as 0.0001 must survive as a real price, since a price of "0" is read as no
    // price at all further down.
    const auto o = spot_reply(spot_order({{"avg_deal_price", "30001.5"}, {"price", "0.0001"}}));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->id, "12345");
    EXPECT_EQ(o->client_order_id, "t-abc");
    EXPECT_EQ(o->symbol, btc_usdt());
    EXPECT_EQ(o->side, Side::Buy);
    EXPECT_EQ(o->order_type, OrderType::Limit);
    EXPECT_EQ(o->quantity, dec("0.5"));
    EXPECT_EQ(o->price, dec("0.0001"));
    EXPECT_EQ(o->average_price, dec("30001.5"));
    // The spot query needs the pair in the query string as well as the id in the path; the futures
    // query further down sends the id alone.
    EXPECT_EQ(http->last().url, "https://api.gateio.ws/api/v4/spot/orders/12345?currency_pair=BTC_USDT");

    // Price strings that hold no usable number, and zero, read as no price instead of failing the
    // record. An empty text likewise means no client id. A JSON null or a negative price is a
    // different matter and is refused in the next test.
    for (const char* price : {"0", "null", "x", ""}) {
        const auto p = spot_reply(spot_order({{"price", price}, {"type", "market"}, {"text", ""}}));
        ASSERT_TRUE(p) << price;
        EXPECT_EQ(p->price, std::nullopt) << price;
        EXPECT_EQ(p->order_type, OrderType::Market);
        EXPECT_EQ(p->client_order_id, std::nullopt);
    }
}

TEST_F(GateOrdersTest, SpotRecordsThatDoNotRead) {
    // A null text means that only the error kind is checked for that row. Spelling and case both
    // count: "cancelled" is accepted above but "canceled" is not, nor are "Open" and "BUY". An
    // empty amount is refused although an empty price is not, and a spot id has to be a string, so
    // the number 12345 fails.
    const std::pair<json, const char*> cases[] = {
        {{{"status", "canceled"}}, "deserialization error: unknown status canceled"},
        {{{"status", "Open"}}, "deserialization error: unknown status Open"},
        {{{"side", "BUY"}}, R"(deserialization error: unknown side "BUY")"},
        {{{"type", "stop"}}, "deserialization error: unknown order type stop"},
        {{{"amount", ""}}, nullptr},
        {{{"price", nullptr}, {"amount", 1.5}}, nullptr},
        {{{"id", nullptr}}, "deserialization error: missing field `id`"},
        {{{"id", 12345}}, nullptr},
        // What is left is a quantity: a negative one (which would put the
        // fill beyond the decimal's range) is refused before any difference.
        {{{"filled_amount", nullptr}, {"amount", "79228162514264337593543950335"},
          {"left", "-79228162514264337593543950335"}},
         "deserialization error: negative quantity -79228162514264337593543950335 in field `left`"},
        {{{"price", "-1"}}, "deserialization error: negative price -1 in field `price`"},
    };
    for (const auto& [with, text] : cases) {
        const auto o = spot_reply(spot_order(with));
        ASSERT_FALSE(o) << with.dump();
        EXPECT_EQ(o.error().kind(), Kind::Deserialization) << with.dump();
        if (text != nullptr) {
            EXPECT_EQ(o.error().to_string(), text);
        }
    }
    // A null price is a type mismatch, not a missing price.
    auto client = make();
    // Price is the only member in doubt here. The row above also sends a numeric amount, so it
    // cannot show which of the two was refused.
    http->ok(R"({"id":"1","side":"buy","type":"limit","status":"open","amount":"1","price":null})");
    EXPECT_EQ(client->query_order(btc_usdt(), "1").error().kind(), Kind::Deserialization);
}

// A market buy is sized in the quote currency: "amount", "left" and
// "filled_total" count USDT, and the order reads as the base it bought.
TEST_F(GateOrdersTest, AMarketBuyReadsAsTheBaseItBought) {
    // Recorded from the venue: 5 USDT to spend, 0.0735 LTC bought at 68.02.
    const json recorded = {{"id", "1"},          {"type", "market"},   {"side", "buy"},      {"status", "closed"},
                           {"amount", "5.0"},    {"left", "0.001015"}, {"price", "0"},        {"filled_amount", nullptr},
                           {"filled_total", "4.998985"}, {"avg_deal_price", "68.02"}};
    // The quote figures agree with each other: 5.0 less 0.001015 left is 4.998985, the
    // filled_total. The base has to be derived, because filled_amount is null: 4.998985 / 68.02 is
    // about 0.073493.
    const auto o = spot_reply(spot_order(recorded));
    ASSERT_TRUE(o) << o.error().to_string();
    EXPECT_EQ(o->order_type, OrderType::Market);
    EXPECT_EQ(o->status, OrderStatus::Filled);
    // The ordered amount is in USDT, so there is no ordered base size to report. Quantity takes
    // the same value as the fill.
    EXPECT_EQ(o->quantity, o->filled_quantity);
    EXPECT_NEAR(o->filled_quantity.to_f64(), 0.0735, 0.0001);
    // The check above ties the result to the recorded 0.0735 within a tolerance; this one pins the
    // exact quotient, so a change in rounding or in the order of the arithmetic shows up.
    EXPECT_EQ(o->filled_quantity, *dec("4.998985").checked_div(dec("68.02")));
    EXPECT_EQ(o->average_price, dec("68.02"));
    EXPECT_EQ(o->price, std::nullopt);

    struct Case {
        json with;
        OrderStatus status;
        const char* base;  // quantity and filled alike
    };
    // In the open row, 1 / 100 gives 0.01 although amount and left still suggest 4.998985 spent:
    // filled_total goes before that difference. In the last row left equals the amount of 5.0, so
    // nothing was spent and a fill of 0 is certain without a filled_total.
    const std::vector<Case> cases = {
        // The documented record gives the base filled: it wins.
        {{{"status", "closed"}, {"filled_amount", "0.0735"}}, OrderStatus::Filled, "0.0735"},
        // Open, the part bought so far; nothing bought, nothing.
        {{{"status", "open"}, {"filled_total", "1"}, {"avg_deal_price", "100"}}, OrderStatus::PartiallyFilled, "0.01"},
        {{{"status", "open"}, {"left", "5.0"}, {"filled_total", "0"}, {"avg_deal_price", "0"}}, OrderStatus::New, "0"},
        {{{"status", "cancelled"}, {"left", "5.0"}}, OrderStatus::Canceled, "0"},
    };
    for (const Case& c : cases) {
        // Each row starts from the recorded order without its total and average price, then puts
        // back what it needs. That is how the first row shows filled_amount to be enough by
        // itself. A null override would be stored as null here, not removed.
        json with = recorded;
        with.erase("filled_total");
        with.erase("avg_deal_price");
        for (auto it = c.with.begin(); it != c.with.end(); ++it) with[it.key()] = it.value();
        const auto read = spot_reply(spot_order(with));
        ASSERT_TRUE(read) << with.dump() << " " << read.error().to_string();
        EXPECT_EQ(read->status, c.status) << with.dump();
        EXPECT_EQ(read->quantity, dec(c.base)) << with.dump();
        EXPECT_EQ(read->filled_quantity, dec(c.base)) << with.dump();
    }
    // A market sell is sized in the base: read as sent.
    const auto sell = spot_reply(spot_order({{"type", "market"}, {"side", "sell"}, {"amount", "2"}, {"left", "0.5"},
                                             {"filled_amount", nullptr}, {"filled_total", "150"}}));
    // The fill is 2 less 0.5, so 1.5. The filled_total of 150 is in the quote currency and must
    // not enter into it.
    ASSERT_TRUE(sell);
    EXPECT_EQ(sell->quantity, dec("2"));
    EXPECT_EQ(sell->filled_quantity, dec("1.5"));

    // Spent with no price to tell the base by, or spent without saying what:
    // no silent zero, no quote read as base.
    const std::pair<json, const char*> unreadable[] = {
        {{{"filled_total", "3"}, {"avg_deal_price", "0"}},
         "deserialization error: market buy \"1\" spent \"3\" at no average price to tell its base by"},
        {{{"filled_total", nullptr}, {"avg_deal_price", nullptr}},
         "deserialization error: market buy \"1\" shows a fill (\"5.0\" less \"0.001015\" left) but no "
         "filled_amount or filled_total to tell its base"},
    };
    // Here a null override removes the member from the record, unlike in the loop above. The
    // recorded filled_amount stays null, so neither row has a base fill to fall back on: the first
    // has a total of 3 but no price to divide by, the second shows 4.998985 spent but no total.
    for (const auto& [with, text] : unreadable) {
        json broken = recorded;
        for (auto it = with.begin(); it != with.end(); ++it) {
            if (it.value().is_null()) {
                broken.erase(it.key());
            } else {
                broken[it.key()] = it.value();
            }
        }
        const auto failed = spot_reply(spot_order(broken));
        ASSERT_FALSE(failed) << broken.dump();
        EXPECT_EQ(failed.error().to_string(), text);
    }
}

TEST_F(GateOrdersTest, FuturesRecordsNeverReportANegativeOrImpossibleSize) {
    struct Case {
        json with;
        Side side;
        const char* quantity;
        const char* filled;
        OrderStatus status;
    };
    // The sign of size gives the side, and the fill is the magnitude of size less the magnitude of
    // left: -3 with 1 left is a sell of 3 with 2 filled, and 5 with -2 left has 3 filled. A size
    // of 0 reads as a buy. For a finished order finish_as decides: "filled" gives Filled, while
    // "cancelled" and null give Canceled. Rows without a size use the default of 3.
    const std::vector<Case> cases = {
        {{{"size", -3}, {"left", 1}}, Side::Sell, "3", "2", OrderStatus::PartiallyFilled},
        {{{"size", 5}, {"left", 5}}, Side::Buy, "5", "0", OrderStatus::New},
        {{{"size", 5}, {"left", -2}}, Side::Buy, "5", "3", OrderStatus::PartiallyFilled},
        // More open than ordered: no fill, never a negative one.
        {{{"size", 2}, {"left", 7}}, Side::Buy, "2", "0", OrderStatus::New},
        {{{"size", 0}, {"left", 0}}, Side::Buy, "0", "0", OrderStatus::New},
        {{{"status", "finished"}, {"finish_as", "filled"}, {"left", 0}}, Side::Buy, "3", "3", OrderStatus::Filled},
        {{{"status", "finished"}, {"finish_as", "cancelled"}}, Side::Buy, "3", "0", OrderStatus::Canceled},
        {{{"status", "finished"}, {"finish_as", nullptr}}, Side::Buy, "3", "0", OrderStatus::Canceled},
        {{{"size", 9223372036854775807LL}, {"left", -9223372036854775807LL}}, Side::Buy, "9223372036854775807", "0",
         OrderStatus::New},
    };
    for (const Case& c : cases) {
        const auto o = futures_reply(futures_order(c.with));
        ASSERT_TRUE(o) << c.with.dump() << " " << o.error().to_string();
        EXPECT_EQ(o->side, c.side) << c.with.dump();
        EXPECT_EQ(o->quantity, dec(c.quantity)) << c.with.dump();
        EXPECT_EQ(o->filled_quantity, dec(c.filled)) << c.with.dump();
        EXPECT_FALSE(o->filled_quantity.is_negative());
        EXPECT_EQ(o->status, c.status) << c.with.dump();
    }
    EXPECT_EQ(http->last().url, "https://api.gateio.ws/api/v4/futures/usdt/orders/4872460");

    // The smallest 64-bit size has no magnitude: refused, never wrapped.
    for (const char* key : {"size", "left"}) {
        // The largest int64 is 9223372036854775807, so negating INT64_MIN overflows, which is
        // undefined behaviour for signed integers. The check has to come before the magnitude is
        // taken, for left as much as for size.
        json with{{key, INT64_MIN}};
        const auto o = futures_reply(futures_order(with));
        ASSERT_FALSE(o) << key;
        EXPECT_EQ(o.error().kind(), Kind::Deserialization);
        // The refused value must appear in the error text, so that whoever reads it can tell which
        // figure the venue sent.
        EXPECT_NE(o.error().text().find("-9223372036854775808"), std::string::npos) << o.error().to_string();
    }
    // Each record has a single fault. Futures ids and sizes are JSON integers, so a string id, a
    // fractional size and a string size are refused, as is 9223372036854775808, one above the
    // largest int64.
    for (const json& with : {json{{"id", "4872460"}}, json{{"size", 1.5}}, json{{"size", "3"}},
                             json{{"size", 9223372036854775808ULL}}, json{{"status", "done"}}}) {
        EXPECT_EQ(futures_reply(futures_order(with)).error().kind(), Kind::Deserialization) << with.dump();
    }

    // On futures a price of "0" is enough to make the order a market order, with no price
    // reported. On spot the type member says so.
    const auto market = futures_reply(futures_order({{"price", "0"}, {"text", ""}}));
    ASSERT_TRUE(market);
    EXPECT_EQ(market->order_type, OrderType::Market);
    EXPECT_EQ(market->price, std::nullopt);
    EXPECT_EQ(market->client_order_id, std::nullopt);
    const auto limit_order = futures_reply(futures_order({{"fill_price", "25.25"}}));
    ASSERT_TRUE(limit_order);
    EXPECT_EQ(limit_order->id, "4872460");
    EXPECT_EQ(limit_order->order_type, OrderType::Limit);
    EXPECT_EQ(limit_order->price, dec("25.5"));
    EXPECT_EQ(limit_order->average_price, dec("25.25"));
}

TEST_F(GateOrdersTest, CancelAndOpenOrders) {
    auto spot = make();
    http->ok(spot_order().dump());
    ASSERT_TRUE(spot->cancel_order(btc_usdt(), "12345"));
    EXPECT_EQ(method(), "DELETE");
    EXPECT_EQ(http->last().url, "https://api.gateio.ws/api/v4/spot/orders/12345?currency_pair=BTC_USDT");
    http->ok("oops");
    // The reply to a cancel is parsed as an order, so a body that is not JSON fails the call even
    // though the request has gone out. An error from cancel_order therefore does not prove that
    // the order is still open.
    EXPECT_EQ(spot->cancel_order(btc_usdt(), "1").error().kind(), Kind::Deserialization);

    auto fut = futures();
    http->ok(futures_order().dump());
    ASSERT_TRUE(fut->cancel_order(btc_usdt(), "4872460"));
    EXPECT_EQ(http->last().url, "https://api.gateio.ws/api/v4/futures/usdt/orders/4872460");

    // Both markets need a symbol and must give the same error without one. No reply is queued for
    // these calls.
    for (GateClient* client : std::initializer_list<GateClient*>{spot.get(), fut.get()}) {
        const auto none = client->open_orders(std::nullopt);
        ASSERT_FALSE(none);
        EXPECT_EQ(none.error(), ExchangeError::invalid_order("Gate open_orders requires a symbol"));
    }
    // Both clients share one http mock, so the count is taken here to measure just the requests
    // that the next open_orders call makes.
    const std::size_t sent = http->requests.size();

    // Queued replies are used in order: the first answers the request for plain orders, the empty
    // list the one for price-triggered orders. The record marked closed is still returned, so the
    // client passes on what the venue lists without filtering by status.
    http->ok(json::array({spot_order(), spot_order({{"id", "2"}, {"status", "closed"}})}).dump()).ok("[]");
    const auto open = spot->open_orders(btc_usdt());
    ASSERT_TRUE(open) << open.error().to_string();
    ASSERT_EQ(open->size(), 2u);
    EXPECT_EQ((*open)[1].id, "2");
    // The plain orders, then the price-triggered ones.
    EXPECT_EQ(http->requests.size(), sent + 2);

    // One unreadable record fails the whole call instead of being dropped from the list. The last
    // URL is still that of the plain orders, so the price-triggered ones are not requested after
    // the failure.
    http->ok(json::array({futures_order(), futures_order({{"status", "gone"}})}).dump());
    EXPECT_EQ(fut->open_orders(btc_usdt()).error().to_string(), "deserialization error: unknown status gone");
    EXPECT_EQ(http->last().url,
              "https://api.gateio.ws/api/v4/futures/usdt/orders?contract=BTC_USDT&status=open&limit=1000&offset=0");
    http->ok("{}");
    EXPECT_EQ(fut->open_orders(btc_usdt()).error().kind(), Kind::Deserialization);
    // With both lists empty the call succeeds with no orders. The URL checked next shows that the
    // price-triggered list is the second request.
    http->ok("[]").ok("[]");
    EXPECT_TRUE(fut->open_orders(btc_usdt())->empty());
    EXPECT_EQ(http->last().url, "https://api.gateio.ws/api/v4/futures/usdt/price_orders?status=open&contract=BTC_USDT&"
                                "limit=1000&offset=0");
}

// ---- placement ----

TEST_F(GateOrdersTest, SpotBodiesCarryExactlyWhatWasAsked) {
    auto client = make();
    // The trailing zeros are there on purpose of the check below: 0.50 has to go out as 0.5 and
    // 30000.0 as 30000.
    OrderRequest r = limit(Side::Buy, "0.50", "30000.0");
    r.client_order_id = "abc";
    r.stp = SelfTradePrevention::ExpireBoth;
    http->ok(spot_order().dump());
    const auto placed = client->place_order(r);
    ASSERT_TRUE(placed) << placed.error().to_string();
    EXPECT_EQ(http->last().url, "https://api.gateio.ws/api/v4/spot/orders");
    EXPECT_EQ(method(), "POST");
    // The raw text can be compared because nlohmann::json keeps object keys sorted. A plain limit
    // order carries no time_in_force, and the caller's "abc" gains the prefix "t-".
    EXPECT_EQ(http->last().body, R"({"amount":"0.5","currency_pair":"BTC_USDT","price":"30000","side":"buy",)"
                                 R"("stp_act":"cb","text":"t-abc","type":"limit"})");
    // The caller gets back the prefixed "t-abc", not the "abc" it passed in, so code that matches
    // orders by client id has to allow for the prefix.
    EXPECT_EQ(placed->client_order_id, "t-abc");

    struct Case {
        OrderRequest request;
        // A null value means that the member must be absent from the body, as price is for a
        // market order.
        json expected;  // the members that differ from a plain limit sell
    };
    const auto sell = [] { return limit(Side::Sell, "1", "100"); };
    // The request is taken by value, so each row changes its own copy and no setting leaks into
    // the next row.
    const auto with = [](OrderRequest r, auto change) {
        change(r);
        return r;
    };
    // The prefix is the two characters "t-": "t-mine" already has it and stays as it is, while a
    // bare "t" becomes "t-t". Post-only has no member of its own but takes the time_in_force slot
    // as "poc".
    const std::vector<Case> cases = {
        {with(sell(), [](OrderRequest& r) { r.client_order_id = "t-mine"; }), {{"text", "t-mine"}}},
        {with(sell(), [](OrderRequest& r) { r.client_order_id = "t"; }), {{"text", "t-t"}}},
        {with(sell(), [](OrderRequest& r) { r.time_in_force = TimeInForce::Ioc; }), {{"time_in_force", "ioc"}}},
        {with(sell(), [](OrderRequest& r) { r.time_in_force = TimeInForce::Fok; }), {{"time_in_force", "fok"}}},
        {with(sell(), [](OrderRequest& r) { r.post_only = true; }), {{"time_in_force", "poc"}}},
        {with(sell(), [](OrderRequest& r) { r.stp = SelfTradePrevention::ExpireMaker; }), {{"stp_act", "co"}}},
        {with(sell(), [](OrderRequest& r) { r.stp = SelfTradePrevention::ExpireTaker; }), {{"stp_act", "cn"}}},
        // Market orders go out as IOC (or FOK): the venue takes nothing else.
        {market(Side::Sell, "1.500"), {{"type", "market"}, {"amount", "1.5"}, {"price", nullptr}, {"time_in_force", "ioc"}}},
        {with(market(Side::Sell, "1"), [](OrderRequest& r) { r.time_in_force = TimeInForce::Fok; }),
         {{"type", "market"}, {"price", nullptr}, {"time_in_force", "fok"}}},
    };
    for (const Case& c : cases) {
        json expected{{"amount", "1"}, {"currency_pair", "BTC_USDT"}, {"price", "100"}, {"side", "sell"},
                      {"type", "limit"}};
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it) {
            if (it.value().is_null()) {
                expected.erase(it.key());
            } else {
                expected[it.key()] = it.value();
            }
        }
        http->ok(spot_order().dump());
        ASSERT_TRUE(client->place_order(c.request)) << expected.dump();
        // An order without a client id goes out with a text made up by the client, which the test
        // cannot predict, so the comparison uses the body without it. When the caller gave an id,
        // the text is compared too.
        EXPECT_EQ(c.request.client_order_id ? body() : body_without_made_up_text(), expected);
    }
}

TEST_F(GateOrdersTest, RefusalsBeforeAnythingIsSent) {
    auto spot = make();
    auto fut = futures();
    // EXPECT is used because gtest's ASSERT returns void and cannot be used in a lambda that
    // returns a value. If an order is placed after all, the timeout returned is an error that none
    // of the checks below asks for, and error() is not called on a success.
    const auto refused = [&](GateClient& client, OrderRequest r) {
        const auto placed = client.place_order(r);
        EXPECT_FALSE(placed);
        return placed ? ExchangeError::timeout() : placed.error();
    };
    // A spot market buy's amount is read in the quote currency: refused, with the way out.
    const ExchangeError buy = refused(*spot, market(Side::Buy, "0.5"));
    EXPECT_TRUE(buy.is_unsupported());
    EXPECT_NE(buy.message().find("limit buy with IOC"), std::string::npos) << buy.to_string();

    OrderRequest reduce = market(Side::Sell, "1");
    reduce.reduce_only = true;
    // rfind with position 0 can only match at the start, so comparing its result with 0 is a
    // prefix test. The rest of the message is left free.
    EXPECT_EQ(refused(*spot, reduce).to_string().rfind("exchange error (code unsupported): Gate.io: reduce_only on a spot order", 0), 0u);
    // A post-only market order would go out as an IOC taker: refused on both markets.
    OrderRequest post_market = market(Side::Sell, "1");
    post_market.post_only = true;
    EXPECT_EQ(refused(*spot, post_market), ExchangeError::invalid_order("post-only order requires a limit price"));
    EXPECT_EQ(refused(*fut, post_market), ExchangeError::invalid_order("post-only order requires a limit price"));
    EXPECT_EQ(refused(*spot, limit(Side::Buy, "0", "1")), ExchangeError::invalid_order("quantity must be positive"));
    OrderRequest no_price = limit(Side::Buy, "1", "1");
    // The type stays Limit when the price is removed, so the order is refused and does not turn
    // into a market order.
    no_price.price.reset();
    EXPECT_EQ(refused(*fut, no_price), ExchangeError::invalid_order("limit order requires a price"));
    EXPECT_EQ(refused(*fut, limit(Side::Buy, "1", "-1")), ExchangeError::invalid_order("price must be positive"));
    // Post-only and IOC each need the one time-in-force member, as "poc" and "ioc", so a body
    // could carry only one of the two wishes. The order is refused on both markets instead of
    // dropping either.
    OrderRequest post_ioc = limit(Side::Buy, "1", "1");
    post_ioc.post_only = true;
    post_ioc.time_in_force = TimeInForce::Ioc;
    EXPECT_TRUE(refused(*spot, post_ioc).is_unsupported());
    EXPECT_TRUE(refused(*fut, post_ioc).is_unsupported());
    // The markets differ here: a spot market order with FOK is sent as "fok", a futures one is
    // refused.
    OrderRequest fok = market(Side::Buy, "1");
    fok.time_in_force = TimeInForce::Fok;
    EXPECT_EQ(refused(*fut, fok).message().rfind("Gate.io: a FOK time-in-force on a futures market order", 0), 0u);
    OrderRequest stop_market = market(Side::Sell, "1");
    stop_market.type = OrderType::StopMarket;
    stop_market.stop_price = dec("90");
    EXPECT_TRUE(refused(*spot, stop_market).is_unsupported());
    // The same order without its stop price gives a different error. The check for a missing stop
    // price therefore comes before the one that finds spot stop-market orders unsupported, and
    // swapping them would break this line.
    OrderRequest no_stop = stop_market;
    no_stop.stop_price.reset();
    EXPECT_EQ(refused(*spot, no_stop), ExchangeError::invalid_order("stop order requires a stop price"));

    // Contracts are whole: 1.5 is neither rounded up nor down.
    for (const char* q : {"1.5", "0.5", "2.5"}) {
        const ExchangeError e = refused(*fut, market(Side::Buy, q));
        EXPECT_EQ(e.kind(), Kind::InvalidOrder);
        EXPECT_EQ(e.to_string(), "invalid order: futures quantity " + std::string(q) +
                                     " is not a whole number of contracts");
    }
    // This quantity is a whole number but one above the largest int64, so it cannot be sent as a
    // contract size.
    EXPECT_EQ(refused(*fut, market(Side::Buy, "9223372036854775808")).kind(), Kind::InvalidOrder);
    // Reduce-only in hedge mode is no way round the whole-contract rule.
    OrderRequest hedge_fraction = market(Side::Sell, "0.5");
    hedge_fraction.reduce_only = true;
    auto hedge = futures(PositionMode::Hedge);
    EXPECT_EQ(refused(*hedge, hedge_fraction).kind(), Kind::InvalidOrder);
    // All three clients share this mock, so one check at the end proves that none of the refusals
    // above sent a request.
    EXPECT_TRUE(http->requests.empty());
}

TEST_F(GateOrdersTest, FuturesBodies) {
    auto one_way = futures();
    http->ok(futures_order({{"size", -3}}).dump());
    ASSERT_TRUE(one_way->place_order(market(Side::Sell, "3.000")));
    EXPECT_EQ(http->last().url, "https://api.gateio.ws/api/v4/futures/usdt/orders");
    // A futures market order is written as price "0" with tif "ioc", and a sell as a negative
    // size: 3.000 becomes the integer -3. The reduce_only member is sent even when it is false.
    EXPECT_EQ(body_without_made_up_text(),
              json::parse(R"({"contract":"BTC_USDT","price":"0","reduce_only":false,"size":-3,"tif":"ioc"})"));

    OrderRequest limit_buy = limit(Side::Buy, "2", "25.50");
    limit_buy.client_order_id = "abc";
    limit_buy.post_only = true;
    http->ok(futures_order().dump());
    const auto placed = one_way->place_order(limit_buy);
    ASSERT_TRUE(placed) << placed.error().to_string();
    // The outer parentheses keep the commas inside the braces from being taken as separators
    // between macro arguments. The price goes out as a string, the size as a number.
    EXPECT_EQ(body(), (json{{"contract", "BTC_USDT"}, {"price", "25.5"}, {"reduce_only", false}, {"size", 2},
                            {"text", "t-abc"}, {"tif", "poc"}}));
    EXPECT_EQ(placed->id, "4872460");

    OrderRequest reduce = market(Side::Sell, "7");
    reduce.reduce_only = true;
    http->ok(futures_order().dump());
    ASSERT_TRUE(one_way->place_order(reduce));
    EXPECT_EQ(body().at("size"), -7);
    EXPECT_EQ(body().at("reduce_only"), true);

    // In hedge mode a reduce-only order of 7 reduces by 7: "auto_size" with
    // size 0 would close the whole side, however large.
    auto hedge = futures(PositionMode::Hedge);
    http->ok(futures_order().dump());
    ASSERT_TRUE(hedge->place_order(reduce));
    EXPECT_EQ(body_without_made_up_text(), (json{{"contract", "BTC_USDT"}, {"price", "0"}, {"reduce_only", true},
                                                 {"size", -7}, {"tif", "ioc"}}));
    // Reducing a short takes a buy, so the size turns positive. The side shows in the sign alone,
    // in hedge mode as in one-way mode.
    reduce.side = Side::Buy;
    http->ok(futures_order().dump());
    ASSERT_TRUE(hedge->place_order(reduce));
    EXPECT_EQ(body().at("size"), 7);
    EXPECT_FALSE(body().contains("auto_size"));

    // Closing the whole position names the side and lets the venue size it.
    const std::string positions = R"([{"contract":"BTC_USDT","size":-3,"leverage":"10"}])";
    // close_position makes two requests, so the positions come first in the queue and the order
    // record second. A size of -3 is a short, hence "close_short"; size 0 goes together with
    // auto_size and leaves the amount to the venue.
    http->ok(positions).ok(futures_order().dump());
    ASSERT_TRUE(hedge->close_position(btc_usdt()));
    EXPECT_EQ(body_without_made_up_text(), (json{{"auto_size", "close_short"}, {"contract", "BTC_USDT"}, {"price", "0"},
                                                 {"reduce_only", true}, {"size", 0}, {"tif", "ioc"}}));
    // ... and only that order.
    http->ok(futures_order().dump());
    ASSERT_TRUE(hedge->place_order(reduce));
    EXPECT_EQ(body().at("size"), 7);
}

TEST_F(GateOrdersTest, PriceTriggeredOrders) {
    auto spot = make();
    OrderRequest stop = limit(Side::Buy, "0.5", "31000");
    stop.type = OrderType::StopLimit;
    stop.stop_price = dec("30500.0");
    stop.client_order_id = "mine";
    http->ok(R"({"id":1432329})");
    const auto placed = spot->place_order(stop);
    ASSERT_TRUE(placed) << placed.error().to_string();
    EXPECT_EQ(http->last().url, "https://api.gateio.ws/api/v4/spot/price_orders");
    // The trigger body has no text member, so the client id does not reach the venue. A buy fires
    // when the price rises to the stop, hence ">=".
    EXPECT_EQ(http->last().body,
              R"({"market":"BTC_USDT","put":{"account":"normal","amount":"0.5","price":"31000","side":"buy",)"
              R"("time_in_force":"gtc","type":"limit"},"trigger":{"expiration":0,"price":"30500","rule":">="}})");
    // The reply holds nothing but an id, here a number that is turned into a string. The remaining
    // fields of the returned order come from the request, which is why the client id is "mine"
    // without the prefix.
    EXPECT_EQ(placed->id, "1432329");
    EXPECT_EQ(placed->client_order_id, "mine");
    EXPECT_EQ(placed->status, OrderStatus::New);
    EXPECT_EQ(placed->order_type, OrderType::StopLimit);
    EXPECT_EQ(placed->quantity, dec("0.5"));
    EXPECT_EQ(placed->price, dec("31000"));
    stop.side = Side::Sell;
    http->ok(R"({"id":"abc"})");
    // A string id is accepted as well as a number. With the side switched to sell, the rule
    // checked next turns to "<=".
    EXPECT_EQ(spot->place_order(stop)->id, "abc");
    EXPECT_EQ(body().at("trigger").at("rule"), "<=");
    // A reply without the id leaves the caller nothing to find the order by: not a success.
    for (const char* reply : {"[]", "{}", R"({"id":null})", R"({"id":""})"}) {
        http->ok(reply);
        const auto lost = spot->place_order(stop);
        ASSERT_FALSE(lost) << reply;
        EXPECT_EQ(lost.error().kind(), Kind::Deserialization);
        // The venue may have taken the order even though its id is missing, so the error sends the
        // caller to open_orders, which also lists price-triggered orders.
        EXPECT_NE(lost.error().text().find("look for it in open_orders"), std::string::npos);
    }

    auto fut = futures();
    OrderRequest stop_market = market(Side::Sell, "4");
    stop_market.type = OrderType::StopMarket;
    stop_market.stop_price = dec("42000");
    http->ok(R"({"id":9})");
    ASSERT_TRUE(fut->place_order(stop_market));
    EXPECT_EQ(http->last().url, "https://api.gateio.ws/api/v4/futures/usdt/price_orders");
    // A market trigger is an IOC, the only kind the venue fires at price 0.
    EXPECT_EQ(body(), (json{{"initial", {{"contract", "BTC_USDT"}, {"price", "0"}, {"size", -4}, {"tif", "ioc"}}},
                            {"trigger", {{"price", "42000"}, {"price_type", 0}, {"rule", 2}, {"strategy_type", 0}}}}));

    // A reduce-only stop stays reduce-only when it fires.
    stop_market.reduce_only = true;
    http->ok(R"({"id":10})");
    ASSERT_TRUE(fut->place_order(stop_market));
    EXPECT_EQ(body().at("initial").at("reduce_only"), true);
    EXPECT_EQ(body().at("initial").at("size"), -4);
    // A partial stop-loss in hedge mode reduces by its own size, never the whole side.
    auto hedge = futures(PositionMode::Hedge);
    http->ok(R"({"id":11})");
    ASSERT_TRUE(hedge->place_order(stop_market));
    EXPECT_FALSE(body().at("initial").contains("auto_size"));
    EXPECT_EQ(body().at("initial").at("size"), -4);
    EXPECT_EQ(body().at("initial").at("reduce_only"), true);

    OrderRequest stop_limit = limit(Side::Buy, "1", "41000");
    stop_limit.type = OrderType::StopLimit;
    stop_limit.stop_price = dec("40000");
    http->ok(R"({"id":12})");
    ASSERT_TRUE(fut->place_order(stop_limit));
    // A stop-limit order carries its own limit price and no tif; only the stop-market order above
    // is marked "ioc".
    EXPECT_EQ(body().at("initial"), (json{{"contract", "BTC_USDT"}, {"price", "41000"}, {"size", 1}}));
    EXPECT_EQ(body().at("trigger").at("rule"), 1);
}

TEST_F(GateOrdersTest, CallerTextsCannotBreakABody) {
    auto client = make();
    OrderRequest r = limit(Side::Sell, "1", "100");
    // Pasted into the body as it stands, this id would close the text string and add a second
    // amount of 999. The checks below show that it comes through as plain text and that the amount
    // stays 1.
    r.client_order_id = R"(x","amount":"999)";
    http->ok(spot_order().dump());
    ASSERT_TRUE(client->place_order(r));
    EXPECT_EQ(body().at("text"), R"(t-x","amount":"999)");
    EXPECT_EQ(body().at("amount"), "1");
    // These bytes are not valid UTF-8, on which nlohmann's dump() throws by default. The caller
    // must get an InvalidOrder result and not an exception.
    r.client_order_id = std::string("\xff\xfe");
    const auto bad = client->place_order(r);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), Kind::InvalidOrder);
}

// ---- account ----

TEST_F(GateOrdersTest, Balances) {
    auto spot = make();
    http->ok(R"([{"currency":"BTC","available":"1.5","locked":"0.5","update_id":1},{"currency":"ETH"},)"
             R"({"currency":"USDT","available":"null","locked":""}])");
    const auto b = spot->balances();
    ASSERT_TRUE(b) << b.error().to_string();
    // Missing or unreadable amounts do not drop a row: ETH, with no figures at all, reads as zero
    // in both. A missing currency, tested below, fails the whole call.
    ASSERT_EQ(b->size(), 3u);
    EXPECT_EQ((*b)[0], (Balance{"BTC", dec("1.5"), dec("0.5")}));
    EXPECT_EQ((*b)[1], (Balance{"ETH", dec("0"), dec("0")}));
    http->ok(R"([{"available":"1"}])");
    EXPECT_EQ(spot->balances().error().to_string(), "deserialization error: missing field `currency`");

    auto fut = futures();
    // The locked part is total less available, so 10 less 4 gives 6, and it stops at zero: 3 less
    // 5 gives 0. An account without a currency reads as USDT. The array form lists currency, total
    // and available in that order, so "7" and "2" give 5 locked.
    const std::pair<const char*, Balance> cases[] = {
        {R"({"total":"10","available":"4","user":1})", Balance{"USDT", dec("4"), dec("6")}},
        {R"({"currency":"USDT","total":"3","available":"5"})", Balance{"USDT", dec("5"), dec("0")}},
        {R"({"total":"null","available":"2"})", Balance{"USDT", dec("2"), dec("0")}},
        {R"(["BTC","7","2"])", Balance{"BTC", dec("2"), dec("5")}},
    };
    for (const auto& [reply, expected] : cases) {
        http->ok(reply);
        const auto r = fut->balances();
        ASSERT_TRUE(r) << reply;
        ASSERT_EQ(r->size(), 1u);
        EXPECT_EQ(r->front(), expected) << reply;
    }
    EXPECT_EQ(http->last().url, "https://api.gateio.ws/api/v4/futures/usdt/accounts");
    // A difference beyond the decimal's range is an error, never a wrapped figure.
    http->ok(R"({"total":"79228162514264337593543950335","available":"-79228162514264337593543950335"})");
    const auto huge = fut->balances();
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().kind(), Kind::Deserialization);
}

TEST_F(GateOrdersTest, PositionsLeverageAndClose) {
    auto client = futures();
    const std::string rows =
        R"([{"contract":"BTC_USDT","size":-3,"leverage":"0","cross_leverage_limit":"20","entry_price":"43000",)"
        R"("mark_price":"43100","unrealised_pnl":"-300"},{"contract":"ETH_USDT","size":0,"leverage":"5"},)"
        R"({"contract":"ETH_USDT","size":5,"leverage":"10","cross_leverage_limit":"50"},)"
        R"({"contract":"BTC_USDT","size":2,"leverage":"0.0"},{"contract":"BTCUSDT","size":1}])";
    http->ok(rows);
    const auto all = client->positions(std::nullopt);
    ASSERT_TRUE(all) << all.error().to_string();
    EXPECT_EQ(http->last().url, "https://api.gateio.ws/api/v4/futures/usdt/positions");
    // Five rows go in and four come out, because the ETH row of size 0 is no open position. The
    // indexes below count the rows that remain.
    ASSERT_EQ(all->size(), 4u);
    // A leverage of "0" marks cross margin, and the figure reported is then the
    // cross_leverage_limit of 20. The ETH position that follows has a leverage of 10, so it is
    // isolated and its limit of 50 is ignored.
    EXPECT_EQ((*all)[0], (Position{btc_usdt(), PositionSide::Short, dec("3"), dec("43000"), dec("43100"), dec("20"),
                                   dec("-300"), MarginMode::Cross}));
    EXPECT_EQ((*all)[1].margin_mode, MarginMode::Isolated);
    EXPECT_EQ((*all)[1].leverage, dec("10"));
    EXPECT_EQ((*all)[2].margin_mode, MarginMode::Isolated);
    EXPECT_EQ((*all)[2].leverage, dec("0"));
    // A contract name without an underscore cannot be split into a pair, so the whole name becomes
    // the base and the quote stays empty.
    EXPECT_EQ((*all)[3].symbol, Symbol("BTCUSDT", ""));
    http->ok(rows);
    // The same five rows come back, and the client picks out the two for BTC_USDT. The BTCUSDT row
    // is a different symbol and does not match.
    EXPECT_EQ(client->positions(btc_usdt())->size(), 2u);
    http->ok("{}");
    EXPECT_EQ(client->positions(std::nullopt).error().kind(), Kind::Deserialization);
    http->ok(R"([{"contract":"BTC_USDT","size":-9223372036854775808}])");
    EXPECT_EQ(client->positions(std::nullopt).error().kind(), Kind::Deserialization);

    // Close the first matching position with a reduce-only market order.
    http->ok(rows);
    // The first BTC_USDT row is the short of 3, so closing it is a buy with size 3; the later row
    // of size 2 is left alone. Without hedge mode the size is written out and there is no
    // auto_size.
    http->ok(futures_order({{"size", 3}}).dump());
    ASSERT_TRUE(client->close_position(btc_usdt()));
    // A closing order too carries an order text by which it can be found again.
    EXPECT_EQ(body_without_made_up_text(), (json{{"contract", "BTC_USDT"}, {"price", "0"}, {"reduce_only", true},
                                                 {"size", 3}, {"tif", "ioc"}}));
    // With no position to close, the list of positions is the only reply needed: the call ends in
    // an error before any order is built.
    http->ok("[]");
    EXPECT_EQ(client->close_position(btc_usdt()).error().to_string(),
              "not found: no open position for BTC/USDT");
}

TEST_F(GateOrdersTest, LeverageIsKeptOnlyOnceTheVenueTookIt) {
    auto client = futures();
    http->ok(R"({"leverage":"1"})");
    // No leverage has been set on this client yet, so isolated margin goes out with a leverage of
    // 1. The value travels in the query string and the POST has no body.
    ASSERT_TRUE(client->set_margin_mode(btc_usdt(), MarginMode::Isolated));
    EXPECT_EQ(http->last().url, "https://api.gateio.ws/api/v4/futures/usdt/positions/BTC_USDT/leverage?leverage=1");
    EXPECT_EQ(method(), "POST");
    EXPECT_FALSE(http->last().body.has_value());

    http->ok("{}");
    ASSERT_TRUE(client->set_leverage(btc_usdt(), 25));
    EXPECT_EQ(query_of(http->last()), "leverage=25");
    http->reply(400, R"({"label":"INVALID_PARAM_VALUE","message":"leverage too high"})");
    EXPECT_EQ(client->set_leverage(btc_usdt(), 200).error(),
              ExchangeError::venue("INVALID_PARAM_VALUE", "leverage too high"));
    // The refused 200 must not replace the 25 that the venue accepted. The cached value is what
    // the next switch to isolated margin sends, so storing it before the reply is read would send
    // a leverage the venue had turned down.
    EXPECT_EQ(client->leverage_cache, 25u);
    http->ok("{}");
    ASSERT_TRUE(client->set_margin_mode(btc_usdt(), MarginMode::Isolated));
    EXPECT_EQ(query_of(http->last()), "leverage=25");
    http->ok("{}");
    ASSERT_TRUE(client->set_margin_mode(btc_usdt(), MarginMode::Cross));
    // Cross margin is requested as leverage 0. That 0 must stay out of the cache, which still
    // holds 25 at the end of the test, or a later return to isolated margin would ask for cross
    // again.
    EXPECT_EQ(query_of(http->last()), "leverage=0");
    // Leverage 0 is Gate's cross margin: it is no leverage to set, and nothing is sent.
    const std::size_t sent = http->requests.size();
    EXPECT_EQ(client->set_leverage(btc_usdt(), 0).error(), ExchangeError::invalid_order("leverage must be at least 1"));
    EXPECT_EQ(http->requests.size(), sent);
    EXPECT_EQ(client->leverage_cache, 25u);
}

}  // namespace
}  // namespace olvane::testing
