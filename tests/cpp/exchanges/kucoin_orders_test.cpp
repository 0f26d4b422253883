// KuCoin order entry, batch and OCO orders, and the futures account.
#include <limits>
#include <string>
#include <vector>

#include "exchanges/kucoin_fixture.hpp"

namespace olvane::testing {
namespace {

using Kind = ExchangeError::Kind;
using nlohmann::json;

// The reply names the order id and nothing else, so whatever more a placed Order shows comes from
// the request or was made up by the client.
constexpr const char* kPlaced = R"({"orderId":"5bd6e9286d99522a52e458de"})";

// Starts from a limit order, since the order rests at `price` once it has been triggered, and adds
// `stop` as the trigger.
OrderRequest stop_limit(Side side, std::string_view qty, std::string_view price, std::string_view stop) {
    OrderRequest r = limit(side, qty, price);
    r.type = OrderType::StopLimit;
    r.stop_price = dec(stop);
    return r;
}

TEST_F(KucoinTest, SpotLimitOrderBody) {
    auto c = make();
    // Reading the counter uses up an id, hence the 1: if next() gives 7, the order placed below
    // takes 8. Another call to next() before the order would shift it again.
    const std::uint64_t n = c->client_id_counter.next() + 1;  // the id the next order takes
    http->ok(ok(kPlaced));
    const auto o = c->place_order(limit(Side::Buy, "0.5", "30000"));
    ASSERT_TRUE(o) << o.error().to_string();
    EXPECT_EQ(http->last().url, "https://api.kucoin.com/api/v1/orders");
    // Compared as text, so the alphabetical order of the members counts. Spot prices and sizes are
    // sent as strings, and options that were not asked for are left out, not sent as null or
    // false.
    EXPECT_EQ(body_text(0), R"({"clientOid":"olex-)" + std::to_string(n) +
                                R"(","price":"30000","side":"buy","size":"0.5","symbol":"BTC-USDT","type":"limit"})");
    EXPECT_EQ(o.value().id, "5bd6e9286d99522a52e458de");
    // The venue's reply does not repeat the client id. The client has to hand back the one it made
    // up, or the caller could not look the order up by it.
    EXPECT_EQ(o.value().client_order_id, "olex-" + std::to_string(n));
    EXPECT_EQ(o.value().status, OrderStatus::New);
    EXPECT_EQ(o.value().price, dec("30000"));

    // The next generated id is one further; optional members appear when asked for.
    OrderRequest r = limit(Side::Sell, "1", "1.5");
    r.post_only = true;
    r.time_in_force = TimeInForce::Ioc;
    r.stp = SelfTradePrevention::ExpireBoth;
    http->ok(ok(kPlaced));
    ASSERT_TRUE(c->place_order(r));
    // One id is used per order, so this one has n + 1. The three options appear among the other
    // members in alphabetical order, with ExpireBoth written "CB" and Ioc written "IOC".
    EXPECT_EQ(body_text(1), R"({"clientOid":"olex-)" + std::to_string(n + 1) + R"(","postOnly":true,"price":"1.5","side":"sell","size":"1","stp":"CB",)"
                            R"("symbol":"BTC-USDT","timeInForce":"IOC","type":"limit"})");
}

TEST_F(KucoinTest, SpotStopOrdersGoToTheStopPath) {
    auto c = make();
    // Replies are queued before the calls and handed out in order, one for each of the two orders.
    http->ok(ok(kPlaced)).ok(ok(kPlaced));
    ASSERT_TRUE(c->place_order(stop_limit(Side::Buy, "1", "30100", "30000")));
    EXPECT_EQ(path_of(http->requests[0]), "/api/v1/stop-order");
    // On spot the trigger word follows the side: the buy is sent as "entry" and the sell below as
    // "loss". "stopPriceType" belongs to futures stop orders and must stay out of this body.
    EXPECT_EQ(body_of(0)["stop"], "entry");
    EXPECT_EQ(body_of(0)["stopPrice"], "30000");
    EXPECT_FALSE(body_of(0).contains("stopPriceType"));
    OrderRequest sell = market(Side::Sell, "1");
    // market() has no parameter for a trigger, so the kind and the stop price are set by hand. The
    // body still says "market" as its type; the "stop" member is what makes it a stop order.
    sell.type = OrderType::StopMarket;
    sell.stop_price = dec("29000");
    ASSERT_TRUE(c->place_order(sell));
    EXPECT_EQ(body_of(1)["stop"], "loss");
    EXPECT_EQ(body_of(1)["type"], "market");
}

// The venue's futures orders take "up"/"down" triggers and whole contracts.
TEST_F(KucoinTest, FuturesOrdersSendContractsAndTheVenuesTriggerWords) {
    auto c = futures();
    const std::uint64_t n = c->client_id_counter.next() + 1;
    // Three replies for the three orders that are sent. The refused quantities at the end need
    // none.
    http->ok(ok(kPlaced)).ok(ok(kPlaced)).ok(ok(kPlaced));
    ASSERT_TRUE(c->place_order(market(Side::Sell, "3")));
    EXPECT_EQ(http->requests[0].url, "https://api-futures.kucoin.com/api/v1/orders");
    // Futures sizes are JSON numbers counting contracts, while the leverage is a text and is sent
    // as "1" when none has been set. BTC/USDT becomes XBTUSDTM here, with the venue's own name for
    // the coin.
    EXPECT_EQ(body_text(0), R"({"clientOid":"olex-)" + std::to_string(n) + R"(","leverage":"1","side":"sell","size":3,"symbol":"XBTUSDTM","type":"market"})");

    // Setting the leverage sends nothing: the stop order placed next is requests[1]. The value is
    // kept by the client and goes out with later orders, as "20" below.
    ASSERT_TRUE(c->set_leverage(btc_usdt(), 20));
    // "2.000" has decimals but is a whole number, so it is accepted and sent as the number 2. It
    // is the value that has to be whole, not its spelling.
    OrderRequest up = stop_limit(Side::Buy, "2.000", "30100", "30000");
    up.reduce_only = true;
    ASSERT_TRUE(c->place_order(up));
    EXPECT_EQ(path_of(http->requests[1]), "/api/v1/orders");
    const json b = body_of(1);
    // The buy becomes "up" and the sell further down "down". Unlike spot stop orders, these go to
    // the same path as plain ones.
    EXPECT_EQ(b["stop"], "up");
    EXPECT_EQ(b["stopPriceType"], "MP");
    EXPECT_EQ(b["size"], 2);
    EXPECT_EQ(b["leverage"], "20");
    EXPECT_EQ(b["reduceOnly"], true);

    // A second market, to show that the contract name is derived from the symbol: ETH keeps its
    // name and just gains the M at the end.
    OrderRequest down = market(Side::Sell, "1", Symbol("ETH", "USDT"));
    down.type = OrderType::StopMarket;
    down.stop_price = dec("1800");
    ASSERT_TRUE(c->place_order(down));
    EXPECT_EQ(body_of(2)["stop"], "down");
    EXPECT_EQ(body_of(2)["symbol"], "ETHUSDTM");

    // The first two are not whole numbers of contracts. The third is whole but larger than a
    // 64-bit integer can hold; it must be refused and not wrapped or cut to a size that fits.
    for (const char* qty : {"1.5", "0.001", "99999999999999999999"}) {
        const auto refused = c->place_order(market(Side::Buy, qty));
        ASSERT_FALSE(refused) << qty;
        EXPECT_EQ(refused.error().kind(), Kind::InvalidOrder) << qty;
    }
    // Still the three from above: the refused quantities were caught before a request was made.
    EXPECT_EQ(http->requests.size(), 3u);
}

TEST_F(KucoinTest, OrderChecksThenRefusalsAndNothingIsSent) {
    OrderRequest reduce = limit(Side::Buy, "1", "1");
    reduce.reduce_only = true;
    const auto spot = make()->place_order(reduce);
    ASSERT_TRUE(spot.error().is_unsupported());
    EXPECT_NE(spot.error().text().find("reduce_only on a spot order"), std::string::npos);

    const auto hedge = futures(PositionMode::Hedge)->place_order(market(Side::Buy, "1"));
    ASSERT_TRUE(hedge.error().is_unsupported());
    // Pins the refusal by the length of its text. A change of the wording has to be followed here
    // and in BatchRefusals, which checks the same length.
    EXPECT_EQ(hedge.error().text().size(), 111u);
    // The order's own values are checked before the venue's refusals.
    EXPECT_EQ(futures(PositionMode::Hedge)->place_order(market(Side::Buy, "0")).error(),
              ExchangeError::invalid_order("quantity must be positive"));

    auto c = make();
    // market() leaves the price out, so changing the kind afterwards gives a limit order without
    // one. limit() could not build that case.
    OrderRequest no_price = market(Side::Buy, "1");
    no_price.type = OrderType::Limit;
    EXPECT_EQ(c->place_order(no_price).error().text(), "limit order requires a price");
    EXPECT_EQ(c->place_order(market(Side::Buy, "0")).error().text(), "quantity must be positive");
    OrderRequest no_stop = limit(Side::Buy, "1", "1");
    // The same trick for the trigger: a limit order turned into a stop order still has no stop
    // price.
    no_stop.type = OrderType::StopLimit;
    EXPECT_EQ(c->place_order(no_stop).error().text(), "stop order requires a stop price");
    EXPECT_TRUE(http->requests.empty());
}

TEST_F(KucoinTest, CancelAndQueryNameTheOrderInThePath) {
    auto c = make();
    http->ok(ok(R"({"cancelledOrderIds":["5bd6e9286d99522a52e458de"]})"));
    ASSERT_TRUE(c->cancel_order(btc_usdt(), "5bd6e9286d99522a52e458de"));
    EXPECT_EQ(http->last().method, HttpMethod::Delete);
    EXPECT_EQ(path_of(http->last()), "/api/v1/orders/5bd6e9286d99522a52e458de");
    // An empty id would address the whole collection: cancel everything.
    EXPECT_EQ(c->cancel_order(btc_usdt(), "").error().kind(), Kind::InvalidOrder);
    // A query with an empty id would likewise address the whole collection, so it is refused too.
    // Neither refusal adds to the one request sent so far.
    EXPECT_EQ(c->query_order(btc_usdt(), "").error().kind(), Kind::InvalidOrder);
    EXPECT_EQ(http->requests.size(), 1u);
}

TEST_F(KucoinTest, OrderRecordsReadInBothShapes) {
    struct Case {
        const char* record;
        OrderStatus status;
        const char* filled;
        // An absent value means the order must report no price at all, which differs from a price
        // of 0.
        std::optional<const char*> price;
    };
    // The status is worked out from several members. An active order with nothing dealt is New,
    // and with 0.2 of 0.5 dealt PartiallyFilled; an inactive one is Canceled if "cancelExist" is
    // true, else Filled. A market order's "price" of "0" stands for no price.
    const Case cases[] = {
        // Spot, as documented.
        {R"({"id":"1","symbol":"BTC-USDT","type":"limit","side":"buy","price":"0.1","size":"0.5","dealSize":"0",)"
         R"("isActive":true,"cancelExist":false,"clientOid":"c1"})",
         OrderStatus::New, "0", "0.1"},
        {R"({"id":"1","side":"buy","type":"limit","size":"0.5","dealSize":"0.2","price":"0.1","isActive":true})",
         OrderStatus::PartiallyFilled, "0.2", "0.1"},
        {R"({"id":"1","side":"sell","type":"market","size":"0.5","dealSize":"0.5","price":"0","isActive":false})",
         OrderStatus::Filled, "0.5", std::nullopt},
        {R"({"id":"1","side":"sell","type":"limit","size":"0.5","isActive":false,"cancelExist":true})",
         OrderStatus::Canceled, "0", std::nullopt},
        // Null where a text is left out.
        {R"({"id":"1","clientOid":null,"side":"buy","type":"market","size":"1","price":null,"dealSize":null,)"
         R"("isActive":true})",
         OrderStatus::New, "0", std::nullopt},
        // Futures: sizes are JSON numbers.
        {R"({"id":"2","symbol":"XBTUSDTM","type":"limit","side":"buy","price":"3600","size":20000,"dealSize":100,)"
         R"("isActive":true,"cancelExist":false})",
         OrderStatus::PartiallyFilled, "100", "3600"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.record);
        // Each case gets a new client but the same script, where its reply is the one waiting.
        auto c = make();
        http->ok(ok(k.record));
        const auto o = c->query_order(btc_usdt(), "1");
        ASSERT_TRUE(o) << o.error().to_string();
        EXPECT_EQ(o.value().status, k.status);
        EXPECT_EQ(o.value().filled_quantity, dec(k.filled));
        EXPECT_EQ(o.value().price, k.price ? std::optional<Decimal>(dec(*k.price)) : std::nullopt);
        // The symbol is the one asked for. Some of the records carry none, and the futures record
        // names XBTUSDTM though a spot client reads it here.
        EXPECT_EQ(o.value().symbol, btc_usdt());
    }
    // Records that must fail, each with a part of the message expected: a side in the wrong case,
    // a missing size, a repeated member even though both values agree, and a number where a text
    // belongs.
    const std::pair<const char*, const char*> bad[] = {
        {R"({"id":"1","side":"BUY","type":"limit","size":"1"})", "unknown side \"BUY\""},
        {R"({"id":"1","side":"buy","type":"limit"})", "missing field `size`"},
        {R"({"id":"1","side":"buy","side":"buy","type":"limit","size":"1"})", "duplicate"},
        {R"({"id":"1","clientOid":5,"side":"buy","type":"limit","size":"1"})", "invalid type"},
    };
    for (const auto& [record, text] : bad) {
        auto c = make();
        http->ok(ok(record));
        const auto o = c->query_order(btc_usdt(), "1");
        ASSERT_FALSE(o) << record;
        // Searches for the fragment instead of comparing the whole message, since "duplicate" and
        // "invalid type" are just parts of it. The actual text is printed when the search fails.
        EXPECT_NE(o.error().text().find(text), std::string::npos) << o.error().text();
    }
}

// Adds the one step its test repeats for each record. A separate class also gives the test a suite
// name of its own.
class KucoinRecordTest : public KucoinTest {
protected:
    // The order a spot client's query reads from the venue's `record`.
    Result<Order> queried(std::string_view record) {
        auto c = make();
        http->ok(ok(record));
        return c->query_order(btc_usdt(), "1");
    }
};

// Spot states what an order dealt in the quote ("dealFunds") beside the base
// ("dealSize"): their quotient is the average fill price. A market order
// sized by its funds reads as the base it traded.
TEST_F(KucoinRecordTest, SpotOrdersCarryTheirAverageFillPrice) {
    struct Case {
        const char* record;
        const char* quantity;
        const char* filled;
        // Absent where no average can be given, which the order must report as none and not as 0.
        std::optional<const char*> average;
    };
    // The averages follow from the records: 0.91937 / 0.01 = 91.937, 0.166 / 2 = 0.083 and 9.99 /
    // 0.0002 = 49950. With "dealSize" "0" there is nothing to divide by, so no average. The order
    // sized by funds has "size" "0" and takes 0.0002 as its quantity. The futures record's
    // "dealValue" is not used for an average.
    const Case cases[] = {
        // Recorded from the venue.
        {R"({"id":"1","symbol":"BTC-USDT","opType":"DEAL","type":"market","side":"buy","price":"0","size":"0.01",)"
         R"("funds":"0","dealFunds":"0.91937","dealSize":"0.01","fee":"0.00091937","feeCurrency":"USDT",)"
         R"("isActive":false,"cancelExist":false})",
         "0.01", "0.01", "91.937"},
        // The documented order.
        {R"({"id":"5c35c02703aa673ceec2a168","symbol":"BTC-USDT","opType":"DEAL","type":"limit","side":"buy",)"
         R"("price":"10","size":"2","funds":"0","dealFunds":"0.166","dealSize":"2","fee":"0","feeCurrency":"USDT",)"
         R"("stp":"","stop":"","stopTriggered":false,"stopPrice":"0","timeInForce":"GTC","postOnly":false,)"
         R"("hidden":false,"iceberg":false,"visibleSize":"0","cancelAfter":0,"channel":"IOS","clientOid":"",)"
         R"("remark":"","tags":"","isActive":false,"cancelExist":false,"createdAt":1547026471000,"tradeType":"TRADE"})",
         "2", "2", "0.083"},
        // Nothing dealt: no average.
        {R"({"id":"1","type":"limit","side":"sell","price":"10","size":"2","funds":"0","dealFunds":"0","dealSize":"0",)"
         R"("isActive":true})",
         "2", "0", std::nullopt},
        // A market buy of 10 USDT: "size" "0", the base it bought in "dealSize".
        {R"({"id":"1","type":"market","side":"buy","price":"0","size":"0","funds":"10","dealFunds":"9.99",)"
         R"("dealSize":"0.0002","isActive":false,"cancelExist":false})",
         "0.0002", "0.0002", "49950"},
        // Futures orders state no quote dealt.
        {R"({"id":"2","symbol":"XBTUSDTM","type":"limit","side":"buy","price":"3600","size":20,"dealSize":10,)"
         R"("dealValue":"36","isActive":true})",
         "20", "10", std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.record);
        const auto o = queried(k.record);
        ASSERT_TRUE(o) << o.error().to_string();
        EXPECT_EQ(o->quantity, dec(k.quantity));
        EXPECT_EQ(o->filled_quantity, dec(k.filled));
        EXPECT_EQ(o->average_price, k.average ? std::optional<Decimal>(dec(*k.average)) : std::nullopt);
    }
}

// Every kind the venue reports reads onto the nearest kind of the model; none
// fails the record (and with it a whole listing).
TEST_F(KucoinTest, OrderKindsReadOntoTheNearestKind) {
    // `members` is the part of the record that changes; the loop wraps it in a fixed id, side and
    // size. It must be a list of JSON members without the outer braces.
    struct Case {
        const char* members;
        OrderType kind;
        OrderStatus status;
    };
    // "stop" makes a stop order when it holds a word; empty or null leaves the order plain. Where
    // a "status" is present it outweighs "isActive": "open" with false is New, and "done" with
    // true is Filled. None of the records has a "dealSize", so Filled here does not rest on an
    // amount dealt.
    const Case cases[] = {
        {R"("type":"limit","price":"1","isActive":true)", OrderType::Limit, OrderStatus::New},
        {R"("type":"market","price":"0","isActive":true)", OrderType::Market, OrderStatus::New},
        // Spot: a triggered stop order keeps its trigger in "stop".
        {R"("type":"limit","price":"1","stop":"loss","stopTriggered":true,"stopPrice":"0.9","isActive":true)",
         OrderType::StopLimit, OrderStatus::New},
        {R"("type":"market","stop":"entry","isActive":false)", OrderType::StopMarket, OrderStatus::Filled},
        {R"("type":"limit","price":"1","stop":"","isActive":true)", OrderType::Limit, OrderStatus::New},
        {R"("type":"limit_stop","price":"1","isActive":true)", OrderType::StopLimit, OrderStatus::New},
        {R"("type":"market_stop","isActive":true)", OrderType::StopMarket, OrderStatus::New},
        // Futures: a stop order is a plain order with "stop" set; its "status"
        // says whether it rests ("isActive" stays false until it triggers).
        {R"("type":"market","stop":"down","stopPriceType":"TP","stopPrice":"8000","status":"open","isActive":false)",
         OrderType::StopMarket, OrderStatus::New},
        {R"("type":"limit","price":"9000","stop":"up","status":"done","isActive":false,"cancelExist":true)",
         OrderType::StopLimit, OrderStatus::Canceled},
        {R"("type":"limit","price":"1","stop":null,"status":"done","isActive":true)", OrderType::Limit,
         OrderStatus::Filled},
        // Kinds the model lacks: a limit when priced, else a market order.
        {R"("type":"iceberg","price":"2","isActive":true)", OrderType::Limit, OrderStatus::New},
        {R"("type":"stop","isActive":true)", OrderType::Market, OrderStatus::New},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.members);
        auto c = make();
        http->ok(ok(std::string(R"({"id":"1","side":"buy","size":"1",)") + k.members + "}"));
        const auto o = c->query_order(btc_usdt(), "1");
        ASSERT_TRUE(o) << o.error().to_string();
        EXPECT_EQ(o.value().order_type, k.kind);
        EXPECT_EQ(o.value().status, k.status);
    }
}

TEST_F(KucoinTest, OpenOrdersNameTheMarketInTheFormOfTheHost) {
    auto c = make();
    // Listing open orders makes two requests, one for plain orders and one for stop orders. The
    // second reply is therefore queued as an empty list, and the later calls in this test queue
    // theirs in pairs too.
    http->ok(ok(R"({"currentPage":1,"pageSize":100,"totalNum":2,"totalPage":1,"items":[
        {"id":"a","symbol":"ETH-BTC","side":"buy","type":"limit","size":"1","price":"0.05","isActive":true},
        {"id":"b","symbol":"WEIRD","side":"sell","type":"limit","size":"1","price":"2","isActive":true}]})"))
        .ok(ok(R"({"currentPage":1,"pageSize":100,"totalNum":0,"totalPage":0,"items":[]})"));
    const auto all = c->open_orders(std::nullopt);
    ASSERT_TRUE(all) << all.error().to_string();
    // Without a symbol the query leaves the parameter out; it is not sent empty.
    EXPECT_EQ(query_of(http->requests[0]), "status=active&currentPage=1&pageSize=100");
    EXPECT_EQ(all.value()[0].symbol, Symbol("ETH", "BTC"));
    // A name without a dash cannot be split into base and quote. It is kept whole as the base with
    // an empty quote, so one odd market does not fail the listing.
    EXPECT_EQ(all.value()[1].symbol, Symbol("WEIRD", ""));

    auto f = futures();
    http->ok(ok(R"({"items":[{"id":"c","symbol":"XBTUSDTM","side":"buy","type":"limit","size":3,"price":"1","isActive":true}]})"))
        .ok(ok(R"({"items":[]})"));
    ASSERT_TRUE(f->open_orders(btc_usdt()));
    // The index goes on from the two spot requests, as both clients write to the same script. For
    // futures the market is named in contract form, and the stop orders have a path of their own.
    EXPECT_EQ(http->requests[2].url,
              "https://api-futures.kucoin.com/api/v1/orders?status=active&symbol=XBTUSDTM&currentPage=1&pageSize=100");
    EXPECT_EQ(http->requests[3].url,
              "https://api-futures.kucoin.com/api/v1/stopOrders?symbol=XBTUSDTM&currentPage=1&pageSize=100");
    http->ok(ok(R"({"items":[{"id":"c","symbol":"ETHUSDTM","side":"buy","type":"limit","size":3,"price":"1","isActive":true}]})"))
        .ok(ok(R"({"items":[]})"));
    // With no symbol given, the market has to be read back from the contract name: ETHUSDTM
    // becomes ETH/USDT.
    EXPECT_EQ(f->open_orders(std::nullopt).value()[0].symbol, Symbol("ETH", "USDT"));
}

// The listings are paged: every page is read, an order that moved to the next
// page between two requests is listed once, and a listing that never ends is
// an error, not a shortened list.
TEST_F(KucoinTest, OpenOrdersFollowEveryPage) {
    // Builds one order record in which just the id varies, since the id is what decides whether an
    // order has already been listed.
    const auto item = [](const char* id) {
        return std::string(R"({"id":")") + id +
               R"(","symbol":"BTC-USDT","side":"buy","type":"limit","size":"1","price":"1","isActive":true})";
    };
    auto c = make();
    // "b" stands at the end of page 1 and again at the start of page 2, so four records must give
    // three orders. "totalPage" 2 ends the plain listing, and the third reply is for the stop
    // orders.
    http->ok(ok(R"({"currentPage":1,"pageSize":100,"totalNum":3,"totalPage":2,"items":[)" + item("a") + "," + item("b") +
                "]}"))
        .ok(ok(R"({"currentPage":2,"pageSize":100,"totalNum":3,"totalPage":2,"items":[)" + item("b") + "," + item("c") +
               "]}"))
        .ok(ok(R"({"currentPage":1,"pageSize":100,"totalNum":0,"totalPage":0,"items":[]})"));
    const auto all = c->open_orders(btc_usdt());
    ASSERT_TRUE(all) << all.error().to_string();
    ASSERT_EQ(all.value().size(), 3u);
    EXPECT_EQ(all.value()[2].id, "c");
    EXPECT_EQ(decode_params(query_of(http->requests[1]))["currentPage"], "2");
    // The third request goes to the stop orders and not to a page 3: the page count given by the
    // venue was respected.
    EXPECT_EQ(path_of(http->requests[2]), "/api/v1/stop-order");
    EXPECT_EQ(http->requests.size(), 3u);

    // Without a page count, a full page asks for the next.
    std::string full = R"({"items":[)";
    // One hundred records match the page size asked for, and the reply has no "totalPage". A full
    // page may have more behind it, so the client must ask again.
    for (int i = 0; i < 100; ++i) full += (i ? "," : "") + item(std::to_string(i).c_str());
    full += "]}";
    http->requests.clear();
    http->ok(ok(full)).ok(ok(R"({"items":[]})")).ok(ok(R"({"items":[]})"));
    EXPECT_EQ(c->open_orders(btc_usdt()).value().size(), 100u);
    // The full page, the empty page that ends the listing, and the stop orders.
    EXPECT_EQ(http->requests.size(), 3u);

    // A listing whose pages go on past the bound fails loudly.
    http->requests.clear();
    // Answers however many requests are made, which a fixed queue of replies could not. The page
    // number serves as the order id, so each page brings a new order and none can be dropped as
    // already listed.
    http->responder = [&](const HttpRequest& r) -> Result<HttpResponse> {
        const std::string page = decode_params(query_of(r))["currentPage"];
        return HttpResponse{200, {}, ok(R"({"totalPage":100000,"items":[)" + item(page.c_str()) + "]}")};
    };
    const auto endless = c->open_orders(btc_usdt());
    ASSERT_FALSE(endless);
    // The orders read up to the bound are not returned: a caller could take a partial list for the
    // whole one.
    EXPECT_EQ(endless.error().kind(), Kind::Deserialization);
    EXPECT_NE(endless.error().text().find("goes on past"), std::string::npos);
}

TEST_F(KucoinTest, Balances) {
    auto c = make();
    // The second account has no amounts at all. It must be listed with zeros and must not fail the
    // reply.
    http->ok(ok(R"([{"id":"5bd6e9286d99522a52e458de","currency":"BTC","type":"trade","balance":"237582.04299",
        "available":"237582.032","holds":"0.01099"},{"currency":"USDT","type":"trade"}])"));
    const auto b = c->balances();
    ASSERT_TRUE(b) << b.error().to_string();
    EXPECT_EQ(query_of(http->last()), "type=trade");
    // A Balance here is the asset, the available amount and the held amount. The reply's "balance"
    // is their sum, 237582.032 + 0.01099 = 237582.04299, and is not what the second field holds.
    EXPECT_EQ(b.value()[0], (Balance{"BTC", dec("237582.032"), dec("0.01099")}));
    EXPECT_EQ(b.value()[1], (Balance{"USDT", dec("0"), dec("0")}));

    // The futures account: one figure per settlement currency, as numbers.
    auto f = futures();
    http->ok(ok(R"({"accountEquity":99.8999305281,"unrealisedPNL":0,"marginBalance":99.8999305281,
        "positionMargin":1.25,"orderMargin":0.75,"frozenFunds":0,"availableBalance":97.8999305281,"currency":"USDT"})"));
    const auto fb = f->balances();
    ASSERT_TRUE(fb) << fb.error().to_string();
    EXPECT_EQ(http->last().url, "https://api-futures.kucoin.com/api/v1/account-overview?currency=USDT");
    // The available amount is taken over as it is. The locked one is not stated by the venue and
    // is the sum of the two margins: 1.25 + 0.75 = 2.00.
    EXPECT_EQ(fb.value().at(0), (Balance{"USDT", dec("97.8999305281"), dec("2.00")}));
}

TEST_F(KucoinTest, BatchPlacementPairsLegsWithTheVenuesEntries) {
    auto c = make();
    // The first leg has no client id and takes the next generated one, which is one past what
    // next() gives here. The second brings its own and must keep it.
    const std::string generated = "olex-" + std::to_string(c->client_id_counter.next() + 1);
    OrderRequest second = limit(Side::Sell, "2", "31000");
    second.client_order_id = "mine";
    // The venue's reply to /api/v1/orders/multi names each placed leg "id"
    // and writes "failMsg" null for it.
    http->ok(ok(R"({"data":[{"symbol":"BTC-USDT","type":"limit","side":"buy","price":"30000","size":"1","funds":null,
        "stp":"","stop":"","stopPrice":null,"timeInForce":"GTC","id":"611a6a309281bc000674d3c0","status":"success",
        "failMsg":null,"clientOid":"olex-1"},{"symbol":"BTC-USDT","id":"","status":"fail","failMsg":"price too high",
        "clientOid":"mine"}]})"));
    // The call as a whole succeeds although one leg failed: each leg has a result of its own, in
    // the order of the request.
    const auto legs = c->place_batch({limit(Side::Buy, "1", "30000"), second});
    ASSERT_TRUE(legs) << legs.error().to_string();
    EXPECT_EQ(path_of(http->last()), "/api/v1/orders/multi");
    // The symbol stands once beside the list and not in the legs. One request can therefore serve
    // one market only.
    EXPECT_EQ(body_text(0), R"({"orderList":[{"clientOid":")" + generated + R"(","price":"30000","side":"buy","size":"1","type":"limit"},)"
                            R"({"clientOid":"mine","price":"31000","side":"sell","size":"2","type":"limit"}],"symbol":"BTC-USDT"})");
    ASSERT_EQ(legs.value().size(), 2u);
    ASSERT_TRUE(legs.value()[0]);
    EXPECT_EQ(legs.value()[0].value().id, "611a6a309281bc000674d3c0");
    // The id made up for it is returned: the order can be found by it.
    EXPECT_EQ(legs.value()[0].value().client_order_id, generated);
    EXPECT_EQ(legs.value()[0].value().order_type, OrderType::Limit);
    EXPECT_EQ(legs.value()[1].error().kind(), Kind::OrderRejected);
    // The venue gives a failed leg a message but no code, so "batch" takes its place.
    EXPECT_EQ(legs.value()[1].error().code(), "batch");
    EXPECT_NE(legs.value()[1].error().text().find("price too high"), std::string::npos);

    // The other documented form ("orderId"); one entry for three legs answers
    // the first, and the two unanswered legs come back as errors of their own.
    http->ok(ok(R"({"data":[{"orderId":"x1","status":"success"}]})"));
    // Three equal legs, so the answer can be matched by its position alone: the entry has an order
    // id but no client id.
    const auto one = c->place_batch({limit(Side::Buy, "1", "1"), limit(Side::Buy, "1", "1"), limit(Side::Buy, "1", "1")});
    ASSERT_EQ(one.value().size(), 3u);
    EXPECT_EQ(one.value()[0].value().id, "x1");
    // An unanswered leg is not reported as OrderRejected, since the venue did not say it refused
    // it; the order may exist.
    EXPECT_EQ(one.value()[1].error().kind(), Kind::Venue);
    EXPECT_EQ(one.value()[2].error().kind(), Kind::Venue);
    http->ok(ok(R"({})"));
    // A successful reply without a list of results still gives one result for the one leg sent,
    // and its message tells the caller to check before placing again.
    const auto none = c->place_batch({limit(Side::Buy, "1", "1")});
    ASSERT_EQ(none.value().size(), 1u);
    EXPECT_NE(none.value()[0].error().message().find("look it up before placing it again"), std::string::npos);
}

TEST_F(KucoinTest, BatchRefusals) {
    auto c = make();
    // Legs of two markets would all be placed on the first leg's market.
    const auto mixed = c->place_batch({limit(Side::Buy, "1", "1"), limit(Side::Buy, "1", "1", Symbol("ETH", "USDT"))});
    // The whole call fails here, not a single leg, because nothing was sent that could have been
    // placed.
    ASSERT_FALSE(mixed);
    EXPECT_EQ(mixed.error().kind(), Kind::InvalidOrder);
    // An empty batch succeeds with an empty list and sends nothing.
    EXPECT_TRUE(c->place_batch({}).value().empty());
    // The endpoint is refused for futures whatever the kind of order: the stop order here and the
    // plain one below get the same text.
    EXPECT_EQ(futures()->place_batch({stop_limit(Side::Buy, "1", "1", "1")}).error().text(),
              "KuCoin multi-order is a spot endpoint");
    EXPECT_EQ(futures()->place_batch({limit(Side::Buy, "1", "1")}).error().text(), "KuCoin multi-order is a spot endpoint");
    // In hedge mode even an empty batch is refused, so the position mode is looked at before the
    // batch is found to be empty. The length is that of the refusal in
    // OrderChecksThenRefusalsAndNothingIsSent.
    EXPECT_EQ(futures(PositionMode::Hedge)->place_batch({}).error().text().size(), 111u);
    EXPECT_TRUE(http->requests.empty());
}

// B is in neither book: both are asked, B's "not found" is named, and C is
// still cancelled.
TEST_F(KucoinTest, CancelBatchTriesEveryIdOneByOne) {
    auto c = make();
    // Four replies for three ids, because B takes two: it is first looked for among the plain
    // orders and then among the stop orders.
    http->ok(ok("{}"))
        .reply(400, R"({"code":"400100","msg":"order_not_exist_or_not_allow_to_cancel"})")
        .reply(400, R"({"code":"400100","msg":"order not exist."})")
        .ok(ok("{}"));
    const auto r = c->cancel_batch(btc_usdt(), {"A", "B", "C"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Kind::OrderRejected);
    // A prefix check, as rfind starts at position 0. The message counts the failures against the
    // ids given, 1 of 3, and names the failed id, so the caller knows that A and C are gone.
    EXPECT_EQ(r.error().text().rfind(R"(1 of 3 orders not cancelled ("B"): order "B" (code "400100"): )", 0), 0u);
    // This is the text of the first refusal, from the plain orders; the stop orders answered with
    // a different one.
    EXPECT_NE(r.error().text().find("order_not_exist_or_not_allow_to_cancel"), std::string::npos);
    ASSERT_EQ(http->requests.size(), 4u);
    EXPECT_EQ(path_of(http->requests[1]), "/api/v1/orders/B");
    EXPECT_EQ(path_of(http->requests[2]), "/api/v1/stop-order/B");
    EXPECT_EQ(path_of(http->requests[3]), "/api/v1/orders/C");

    // Any other failure is the venue's verdict on that id: the stop book is
    // not asked, and the next id is.
    http->requests.clear();
    // Replies left over from the first part would be handed to D and E ahead of the ones queued
    // below.
    http->replies.clear();
    http->reply(500, R"({"code":"500000","msg":"Internal error"})").ok(ok("{}"));
    const auto d = c->cancel_batch(btc_usdt(), {"D", "E"});
    EXPECT_EQ(d.error().text(), R"(1 of 2 orders not cancelled ("D"): order "D" (code "500000"): "Internal error")");
    // One request each for D and E. A second one for D would have used up the reply meant for E.
    EXPECT_EQ(http->requests.size(), 2u);
}

TEST_F(KucoinTest, OcoOrders) {
    auto c = make();
    // The OCO order gets its client id from the same counter as plain orders, one past the id read
    // here.
    const std::string generated = "olex-" + std::to_string(c->client_id_counter.next() + 1);
    OcoRequest oco;
    oco.symbol = btc_usdt();
    oco.side = Side::Sell;
    oco.quantity = dec("1");
    oco.price = dec("31000");
    oco.stop_price = dec("29000");
    http->ok(ok(R"({"orderId":"674c316e688dea0007c7b986"})"));
    const auto placed = c->place_oco(oco);
    ASSERT_TRUE(placed) << placed.error().to_string();
    EXPECT_EQ(path_of(http->last()), "/api/v3/oco/order");
    // The request has one stop price, 29000, and it goes out twice: as the trigger in "stopPrice"
    // and as the price of the triggered order in "limitPrice". The 31000 is the price of the other
    // leg.
    EXPECT_EQ(body_text(0), R"({"clientOid":")" + generated + R"(","limitPrice":"29000","price":"31000","side":"sell","size":"1",)"
                            R"("stopPrice":"29000","symbol":"BTC-USDT"})");
    EXPECT_EQ(placed.value().at(0).order_type, OrderType::StopLimit);
    // A trigger of zero is refused by the client itself; the request count at the end shows that
    // nothing was sent for it.
    oco.stop_price = dec("0");
    EXPECT_EQ(c->place_oco(oco).error().text(), "OCO prices must be positive");
    // The OCO endpoint lives on the spot host only.
    oco.stop_price = dec("29000");
    // The stop price was made valid again first, so the refusal comes from the market kind and not
    // from the prices.
    EXPECT_TRUE(futures()->place_oco(oco).error().is_unsupported());
    EXPECT_EQ(http->requests.size(), 1u);
}

TEST_F(KucoinTest, Positions) {
    auto c = futures();
    http->ok(ok(R"([{"id":"1","symbol":"XBTUSDTM","crossMode":true,"currentQty":-2,"avgEntryPrice":43000.5,
        "markPrice":"43100.25","realLeverage":5.0,"unrealisedPnl":-0.2,"isOpen":true},
        {"symbol":"ETHUSDTM","currentQty":3,"avgEntryPrice":2000},{"symbol":"XBTUSDTM","currentQty":0}])"));
    const auto all = c->positions(std::nullopt);
    ASSERT_TRUE(all) << all.error().to_string();
    // Three records but two positions: a contract with a "currentQty" of 0 is not held and is left
    // out.
    ASSERT_EQ(all.value().size(), 2u);
    const Position& p = all.value()[0];
    EXPECT_EQ(p.symbol, btc_usdt());
    // The sign of "currentQty" gives the side and its magnitude the quantity, so -2 reads as short
    // 2.
    EXPECT_EQ(p.side, PositionSide::Short);
    EXPECT_EQ(p.quantity, dec("2"));
    EXPECT_TRUE(p.entry_price.identical(dec("43000.5")));
    // "markPrice" is a text in this reply while "avgEntryPrice" is a number; both forms must be
    // read.
    EXPECT_EQ(p.mark_price, dec("43100.25"));
    EXPECT_EQ(p.unrealized_pnl, dec("-0.2"));
    EXPECT_EQ(p.margin_mode, MarginMode::Cross);
    // The second record has no "crossMode". It reads as isolated, as do its missing mark price and
    // profit without failing the record.
    EXPECT_EQ(all.value()[1].margin_mode, MarginMode::Isolated);

    http->ok(ok(R"([{"symbol":"XBTUSDTM","currentQty":1},{"symbol":"ETHUSDTM","currentQty":3}])"));
    // The reply lists both contracts although one was asked for. The client has to pick out the
    // wanted one itself and not trust the reply to be narrowed down.
    EXPECT_EQ(c->positions(Symbol("ETH", "USDT")).value().size(), 1u);
    // The one size whose magnitude does not fit is an error, not a wrapped figure.
    http->ok(ok(R"([{"symbol":"XBTUSDTM","currentQty":-9223372036854775808}])"));
    // -9223372036854775808 is the lowest signed 64-bit value. Its magnitude is one more than the
    // highest, 9223372036854775807, so turning the sign overflows.
    EXPECT_EQ(c->positions(std::nullopt).error().kind(), Kind::Deserialization);
    http->ok(ok(R"([{"symbol":"XBTUSDTM","currentQty":1,"markPrice":true}])"));
    // A price of the wrong type fails the listing; it is not read as a missing price, which would
    // hide the error.
    EXPECT_EQ(c->positions(std::nullopt).error().kind(), Kind::Deserialization);
}

TEST_F(KucoinTest, MarginModeLeverageAndClose) {
    auto c = futures();
    // The venue's "Switch Margin Mode", answered with the mode the contract has now.
    http->ok(ok(R"({"symbol":"XBTUSDTM","marginMode":"ISOLATED"})"));
    ASSERT_TRUE(c->set_margin_mode(btc_usdt(), MarginMode::Isolated));
    // Compared as parsed JSON, so the order of the members does not matter here.
    EXPECT_EQ(json::parse(body_text(0)), json::parse(R"({"symbol":"XBTUSDTM","marginMode":"ISOLATED"})"));
    EXPECT_EQ(http->last().method, HttpMethod::Post);
    EXPECT_EQ(path_of(http->last()), "/api/v2/position/changeMarginMode");
    // Its refusal is its own error; a success naming another mode has not
    // switched it.
    http->reply(200, R"({"code":"330005","msg":"Open orders or positions: the margin mode cannot be switched."})")
        .ok(ok(R"({"symbol":"XBTUSDTM","marginMode":"ISOLATED"})"))
        .ok(ok(R"({"symbol":"XBTUSDTM","marginMode":"CROSS"})"));
    // The three replies queued above serve three calls that all ask for Cross: a refusal by the
    // venue, a success that names ISOLATED, and a success that names CROSS. Only the last may
    // count as switched.
    EXPECT_EQ(c->set_margin_mode(btc_usdt(), MarginMode::Cross).error(),
              ExchangeError::venue("330005", "Open orders or positions: the margin mode cannot be switched."));
    EXPECT_EQ(json::parse(body_text(1)), json::parse(R"({"symbol":"XBTUSDTM","marginMode":"CROSS"})"));
    // The venue reported no error, so there is no code to pass on and the client's own
    // "changeMarginMode" stands in for it. The message says which mode the venue named.
    EXPECT_EQ(c->set_margin_mode(btc_usdt(), MarginMode::Cross).error(),
              ExchangeError::venue("changeMarginMode", "margin mode not set: the venue answered \"ISOLATED\""));
    ASSERT_TRUE(c->set_margin_mode(btc_usdt(), MarginMode::Cross));
    // Empties the list so that body_of(1) and the count at the end start from here.
    http->requests.clear();

    ASSERT_TRUE(c->set_leverage(btc_usdt(), 3));
    EXPECT_EQ(c->leverage, 3u);
    // Leverage 0 is no leverage: refused, the stored one kept.
    EXPECT_EQ(c->set_leverage(btc_usdt(), 0).error(), ExchangeError::invalid_order("leverage must be at least 1"));
    // The refused 0 must leave the 3 in place, because the stored value is what later orders are
    // sent with.
    EXPECT_EQ(c->leverage, 3u);

    // Closing takes two requests: the position is read first, since its side and size decide the
    // order that follows.
    http->ok(ok(R"([{"symbol":"XBTUSDTM","currentQty":3}])")).ok(ok(kPlaced));
    const auto closed = c->close_position(btc_usdt());
    ASSERT_TRUE(closed) << closed.error().to_string();
    const json b = body_of(1);
    // A long position of 3 is closed by selling 3 at market. "reduceOnly" keeps the order from
    // opening a short one if the position has shrunk in the meantime.
    EXPECT_EQ(b["side"], "sell");
    EXPECT_EQ(b["size"], 3);
    EXPECT_EQ(b["reduceOnly"], true);
    EXPECT_EQ(b["type"], "market");

    // With no position to close, the call stops after reading the list, and the error names the
    // market.
    http->ok(ok("[]"));
    const auto none = c->close_position(btc_usdt());
    EXPECT_EQ(none.error().kind(), Kind::NotFound);
    EXPECT_NE(none.error().text().find("BTC/USDT"), std::string::npos);
    EXPECT_TRUE(futures(PositionMode::Hedge)->close_position(btc_usdt()).error().is_unsupported());
    // Spot holds no positions: nothing is sent to a path the spot host lacks.
    EXPECT_TRUE(make()->positions(std::nullopt).error().is_unsupported());
    // Two requests for the position that was closed and one for the empty list. The hedge client
    // and the spot client sent none.
    EXPECT_EQ(http->requests.size(), 3u);
}

TEST_F(KucoinTest, AmendAndWebSocketOrdersAreRefused) {
    auto c = make();
    // Each of these three refusals tells the caller what to do instead, so the full texts are
    // compared.
    EXPECT_EQ(c->amend_order(btc_usdt(), "1", dec("1"), std::nullopt).error().text(),
              "KuCoin has no in-place amend; cancel and re-place the order");
    EXPECT_EQ(c->place_order_ws(limit(Side::Buy, "1", "1")).error().text(),
              "KuCoin has no WebSocket order-entry API; place orders over REST (POST /api/v1/orders)");
    EXPECT_EQ(c->cancel_order_ws(btc_usdt(), "1").error().text(),
              "KuCoin has no WebSocket order-entry API; cancel orders over REST (DELETE /api/v1/orders/{orderId})");
    // The client refuses the calls by itself; the venue is not asked.
    EXPECT_TRUE(http->requests.empty());
}

}  // namespace
}  // namespace olvane::testing
