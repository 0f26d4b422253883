// Bybit order entry, cancel, query and listing, balances, positions,
// leverage and margin mode, and the advanced orders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.hpp"
#include "exchanges/bybit_fixture.hpp"

namespace olvane::testing::bybit_test {
namespace {

using nlohmann::json;
using Kind = ExchangeError::Kind;

// The link id here is one no test sends, so a test that reads "spot-test-postonly" back knows that
// the id came from the reply and not from the request.
constexpr const char* kCreated = R"({"orderId":"1321003749386327552","orderLinkId":"spot-test-postonly"})";

// An order record in the shape the venue lists it.
std::string raw_order(std::string_view status = "New", std::string_view symbol = "BTCUSDT",
                      std::string_view id = "1321003749386327552") {
    // The price and quantity carry trailing zeros and the average price and link id are empty on
    // purpose: the tests expect "30000.00" to equal 30000 and the two empty strings to read as
    // absent. The arguments are spliced in unescaped, so they must hold no quotes or backslashes.
    return std::string(R"({"orderId":")") + std::string(id) + R"(","orderLinkId":"","blockTradeId":"","symbol":")" +
           std::string(symbol) +
           R"(","price":"30000.00","qty":"0.50","side":"Buy","isLeverage":"","positionIdx":0,"orderStatus":")" +
           std::string(status) +
           R"(","cancelType":"UNKNOWN","rejectReason":"EC_NoError","avgPrice":"","leavesQty":"0.5",)"
           R"("cumExecQty":"0","timeInForce":"GTC","orderType":"Limit","reduceOnly":false,"createdTime":"1684738540559"})";
}

// Sends one order per table row and compares the whole JSON text, so a field too many fails as
// surely as a wrong one. The expected bodies must be compact and have their keys in alphabetical
// order, because nlohmann::json keeps object keys sorted and dumps them without spaces.
TEST_F(BybitTest, OrderBodies) {
    struct Case {
        const char* what;
        MarketKind kind;
        PositionMode mode;
        OrderRequest request;
        std::string body;
    };
    // The padded values check that trailing zeros are dropped on the wire: 1.50 goes out as "1.5"
    // and 30000.00 as "30000". This is also the one row with the caller's own client order id, so
    // its body is compared without taking anything out.
    OrderRequest limit_sell = limit(Side::Sell, "1.50", "30000.00");
    limit_sell.client_order_id = "mine-1";
    // The two stop orders differ in side because the side decides triggerDirection: the buy stop
    // must send 1 and the sell stop 2. They also differ in market, since the spot one must add
    // orderFilter "StopOrder" and the linear one must not.
    OrderRequest stop_buy = market(Side::Buy, "0.1");
    stop_buy.type = OrderType::StopMarket;
    stop_buy.stop_price = dec("31000.0");
    OrderRequest stop_sell = limit(Side::Sell, "2", "29000");
    stop_sell.type = OrderType::StopLimit;
    stop_sell.stop_price = dec("28000.50");
    stop_sell.stp = SelfTradePrevention::ExpireBoth;
    stop_sell.time_in_force = TimeInForce::Ioc;
    // In hedge mode positionIdx names the position the order acts on, not the side of the order.
    // An opening buy and a reducing sell both act on the long, index 1; an opening sell and a
    // reducing buy both act on the short, index 2. The four hedge rows cover each combination.
    const auto hedged = [](Side side, bool reduce) {
        OrderRequest r = market(side, "1");
        r.reduce_only = reduce;
        return r;
    };
    // Optional fields must be left out, not sent as defaults: the one-way linear rows have no
    // positionIdx, the orders that do not reduce have no reduceOnly, and the linear market order
    // has no marketUnit. The spot sell runs in hedge mode to show that the mode adds no
    // positionIdx on spot.
    const std::vector<Case> cases{
        // The spot market buy names its unit: qty is base coin.
        {"spot market buy", MarketKind::Spot, PositionMode::OneWay, market(Side::Buy, "0.0100"),
         R"({"category":"spot","marketUnit":"baseCoin","orderType":"Market","qty":"0.01","side":"Buy","symbol":"BTCUSDT","timeInForce":"GTC"})"},
        {"spot market sell", MarketKind::Spot, PositionMode::Hedge, market(Side::Sell, "2"),
         R"({"category":"spot","marketUnit":"baseCoin","orderType":"Market","qty":"2","side":"Sell","symbol":"BTCUSDT","timeInForce":"GTC"})"},
        {"linear limit", MarketKind::UsdMFutures, PositionMode::OneWay, limit_sell,
         R"({"category":"linear","orderLinkId":"mine-1","orderType":"Limit","price":"30000","qty":"1.5","side":"Sell","symbol":"BTCUSDT","timeInForce":"GTC"})"},
        {"linear market", MarketKind::UsdMFutures, PositionMode::OneWay, market(Side::Buy, "1"),
         R"({"category":"linear","orderType":"Market","qty":"1","side":"Buy","symbol":"BTCUSDT","timeInForce":"GTC"})"},
        {"spot stop market", MarketKind::Spot, PositionMode::OneWay, stop_buy,
         R"({"category":"spot","marketUnit":"baseCoin","orderFilter":"StopOrder","orderType":"Market","qty":"0.1","side":"Buy","symbol":"BTCUSDT","timeInForce":"GTC","triggerDirection":1,"triggerPrice":"31000"})"},
        {"linear stop limit", MarketKind::UsdMFutures, PositionMode::OneWay, stop_sell,
         R"({"category":"linear","orderType":"Limit","price":"29000","qty":"2","side":"Sell","smpType":"CancelBoth","symbol":"BTCUSDT","timeInForce":"IOC","triggerDirection":2,"triggerPrice":"28000.5"})"},
        {"hedge buy", MarketKind::UsdMFutures, PositionMode::Hedge, hedged(Side::Buy, false),
         R"({"category":"linear","orderType":"Market","positionIdx":1,"qty":"1","side":"Buy","symbol":"BTCUSDT","timeInForce":"GTC"})"},
        {"hedge sell", MarketKind::UsdMFutures, PositionMode::Hedge, hedged(Side::Sell, false),
         R"({"category":"linear","orderType":"Market","positionIdx":2,"qty":"1","side":"Sell","symbol":"BTCUSDT","timeInForce":"GTC"})"},
        {"hedge sell reduce", MarketKind::UsdMFutures, PositionMode::Hedge, hedged(Side::Sell, true),
         R"({"category":"linear","orderType":"Market","positionIdx":1,"qty":"1","reduceOnly":true,"side":"Sell","symbol":"BTCUSDT","timeInForce":"GTC"})"},
        {"hedge buy reduce", MarketKind::UsdMFutures, PositionMode::Hedge, hedged(Side::Buy, true),
         R"({"category":"linear","orderType":"Market","positionIdx":2,"qty":"1","reduceOnly":true,"side":"Buy","symbol":"BTCUSDT","timeInForce":"GTC"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new client is made for each row because kind and position mode are fixed in its
        // configuration. They all share the fixture's HTTP script, so the last request is the one
        // this row sent.
        auto client = make({.kind = c.kind, .position_mode = c.mode});
        http->ok(ok(kCreated));
        const Result<Order> placed = client->place_order(c.request);
        ASSERT_TRUE(placed) << placed.error().to_string();
        // Stop orders and plain orders go to the same endpoint; the fields of the body alone tell
        // them apart.
        EXPECT_EQ(http->last().url, "https://api.bybit.com/v5/order/create");
        // Every order carries a client order id: the caller's, or one made up.
        const std::string sent = *http->last().body;
        // A made-up id holds a running number and cannot be written into the table, so it is cut
        // out before the comparison. The helper also checks that it starts with "olex-", which
        // means a missing id fails here too.
        EXPECT_EQ(c.request.client_order_id ? sent : without_link(sent), c.body);
        // The reply holds nothing but ids, so type and quantity have to come from the request. The
        // scale is checked apart from the value: the body says "1.5", yet the order handed back
        // must still have the two decimals of 1.50.
        EXPECT_EQ(placed->order_type, c.request.type);
        EXPECT_EQ(placed->quantity, c.request.quantity);
        EXPECT_EQ(placed->quantity.scale(), c.request.quantity.scale());  // unchanged, not normalised
    }
}

TEST_F(BybitTest, PlacedOrderIsNewWithTheReplyIds) {
    auto client = make();
    // The request carries an id of its own, so the table can tell an id taken from the reply from
    // one that falls back to what was sent.
    OrderRequest request = limit(Side::Buy, "0.5", "30000");
    request.client_order_id = "mine";
    // A reply that leaves the link out still placed the order under the id sent.
    const std::pair<std::string, std::optional<std::string>> replies[] = {
        {kCreated, "spot-test-postonly"},
        {R"({"orderId":"7","orderLinkId":""})", "mine"},
        {R"({"orderId":"7"})", "mine"},
        {R"(["7"])", "mine"},
    };
    // A link id in the reply wins over the one sent; an empty or absent one gives way to "mine".
    // The array form is read by position, order id first, so a single element is an order id
    // without a link.
    for (const auto& [reply, link] : replies) {
        http->ok(ok(reply));
        const Result<Order> placed = client->place_order(request);
        ASSERT_TRUE(placed) << reply;
        EXPECT_EQ(placed->client_order_id, link) << reply;
        // The reply says nothing of status, fills or price. The order is therefore reported as New
        // with nothing filled, the price asked for, and no average price, since an average of zero
        // would look like a real figure.
        EXPECT_EQ(placed->status, OrderStatus::New);
        EXPECT_EQ(placed->filled_quantity, dec("0"));
        EXPECT_EQ(placed->price, dec("30000"));
        EXPECT_FALSE(placed->average_price);
    }
    // Without a usable order id the order could not be queried or cancelled by it, so these
    // replies are errors. The id must be a string, hence the number 7 fails, and an array with a
    // third element is refused where the one-element array above is accepted.
    for (const char* bad : {"{}", "null", R"({"orderId":7})", R"(["7","",1])"}) {
        http->ok(ok(bad));
        EXPECT_EQ(client->place_order(request).error().kind(), Kind::Deserialization) << bad;
    }
}

// Every request here must be refused before anything is sent. No reply is scripted, and the last
// line checks that the transport saw no request. Several requests break more than one rule, which
// pins down which refusal the caller sees first.
TEST_F(BybitTest, PlacementRefusalsInOrder) {
    auto spot = make();
    OrderRequest reduce = market(Side::Sell, "1");
    reduce.reduce_only = true;
    const Result<Order> refused = spot->place_order(reduce);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is_unsupported());
    EXPECT_NE(refused.error().text().find("reduce_only on a spot order"), std::string::npos);
    // The order's own values come first.
    reduce.quantity = dec("0");
    // This order is now both a reduce-only spot order and one of zero quantity; the quantity error
    // has to be the one reported.
    EXPECT_EQ(spot->place_order(reduce).error(), ExchangeError::invalid_order("quantity must be positive"));

    // The first request breaks two rules, a missing price and post-only with IOC, and the missing
    // price must be reported. The next one has its price, so the clash of post-only with FOK comes
    // to light.
    auto client = linear();
    OrderRequest no_price = limit(Side::Buy, "1", "1");
    no_price.price.reset();
    no_price.post_only = true;
    no_price.time_in_force = TimeInForce::Ioc;
    EXPECT_EQ(client->place_order(no_price).error(), ExchangeError::invalid_order("limit order requires a price"));
    OrderRequest post_ioc = limit(Side::Buy, "1", "1");
    post_ioc.post_only = true;
    post_ioc.time_in_force = TimeInForce::Fok;
    const auto tif = client->place_order(post_ioc);
    EXPECT_TRUE(tif.error().is_unsupported());
    EXPECT_NE(tif.error().text().find("post_only together with a non-GTC time-in-force"), std::string::npos);
    // A stop order made from a market order has no stop price unless one is set, and it must not
    // go out as a plain market order.
    OrderRequest stop = market(Side::Buy, "1");
    stop.type = OrderType::StopMarket;
    EXPECT_EQ(client->place_order(stop).error(), ExchangeError::invalid_order("stop order requires a stop price"));
    // The request itself is valid, so the missing credentials are the one thing left to refuse.
    EXPECT_EQ(make({.credentials = false})->place_order(market(Side::Buy, "1")).error(),
              ExchangeError::invalid_credentials("signed endpoint requires credentials"));
    EXPECT_TRUE(http->requests.empty());
}

TEST_F(BybitTest, QueryFallsBackToTheHistoryForAClosedOrder) {
    auto client = linear();
    // Both records carry the same order id but differ in market and status. The first is the one
    // returned, as the New status shows, and one request is enough because the live list had an
    // answer.
    http->ok(ok(R"({"list":[)" + raw_order("New", "ETHUSDT") + "," + raw_order("Filled") + R"(],"nextPageCursor":""})"));
    const Result<Order> open = client->query_order(btc_usdt(), "1321003749386327552");
    ASSERT_TRUE(open) << open.error().to_string();
    EXPECT_EQ(open->symbol, btc_usdt());  // the market asked for, not the record's
    EXPECT_EQ(open->status, OrderStatus::New);
    EXPECT_EQ(open->price, dec("30000"));
    EXPECT_FALSE(open->average_price);
    EXPECT_FALSE(open->client_order_id);
    EXPECT_EQ(http->requests.size(), 1u);

    // A filled order is no longer in the live list: the history has it.
    http->ok(ok(R"({"list":[]})")).ok(ok(R"({"list":[)" + raw_order("Filled") + "]}"));
    // The live list is asked first and comes back empty, so the second scripted reply answers the
    // history request. That request must repeat the same category, symbol and order id.
    const Result<Order> filled = client->query_order(btc_usdt(), "1321003749386327552");
    ASSERT_TRUE(filled) << filled.error().to_string();
    EXPECT_EQ(filled->status, OrderStatus::Filled);
    EXPECT_EQ(path_of(http->last()), "/v5/order/history");
    EXPECT_EQ(query_of(http->last()), "category=linear&symbol=BTCUSDT&orderId=1321003749386327552");

    // Both lists must be empty before the order counts as not found, so two replies are needed.
    // The error quotes the id that was asked for.
    http->ok(ok(R"({"list":[]})")).ok(ok(R"({"list":[]})"));
    EXPECT_EQ(client->query_order(btc_usdt(), "42").error(), ExchangeError::not_found("order \"42\""));
    // An error of the live list is returned as it is; no history request.
    const std::size_t before = http->requests.size();
    // Turning to the history after a failed live query could report an open order as not found.
    // One more request than before proves that the call stopped at the error.
    http->ok(R"({"retCode":10002,"retMsg":"time"})");
    EXPECT_EQ(client->query_order(btc_usdt(), "42").error().code(), "10002");
    EXPECT_EQ(http->requests.size(), before + 1);
}

// Checks how one listed record is turned into an order: first the records that must fail the whole
// listing, then the status names, then the optional fields.
TEST_F(BybitTest, OrderRecordConversion) {
    struct Case {
        std::string record;
        std::string expected;  // the error text, or "" for success
    };
    const auto with = [](std::string_view field, std::string_view value) {
        json o = json::parse(raw_order());
        if (value == "<none>") {
            o.erase(std::string(field));
        } else {
            o[std::string(field)] = json::parse(value);
        }
        return o.dump();
    };
    // Names are matched exactly: "Canceled" with one l is unknown while "Cancelled" below is
    // accepted, and "buy" is not "Buy". An empty quantity is an error, unlike an empty average
    // price, because an order without a size has no meaning.
    const std::vector<Case> cases{
        {with("orderStatus", R"("Canceled")"), "deserialization error: unknown status \"Canceled\""},
        {with("side", R"("buy")"), "deserialization error: unknown side \"buy\""},
        {with("triggerPrice", R"("1e")"), "deserialization error: invalid decimal \"1e\": "},
        {with("qty", R"("")"), "deserialization error: invalid decimal \"\": "},
        {with("orderStatus", "<none>"), "missing field `orderStatus`"},
        {with("price", "null"), "invalid type: null, expected a string"},
    };
    auto client = make();
    // One bad record fails the listing instead of being left out, so a caller never takes a
    // partial list for the full one. A single reply is scripted because the error must come from
    // the first listing; the text is looked for as a part of the message.
    for (const Case& c : cases) {
        http->ok(ok(R"({"list":[)" + c.record + "]}"));
        const auto orders = client->open_orders(btc_usdt());
        ASSERT_FALSE(orders) << c.record;
        EXPECT_NE(orders.error().to_string().find(c.expected), std::string::npos) << orders.error().to_string();
    }
    // Conditional orders count as New both before and after their trigger.
    // "PartiallyFilledCanceled" reads as Canceled, not as partially filled, because the rest of
    // the order no longer works.
    const std::pair<std::string, OrderStatus> statuses[] = {
        {"Untriggered", OrderStatus::New},          {"Triggered", OrderStatus::New},
        {"PartiallyFilled", OrderStatus::PartiallyFilled}, {"Cancelled", OrderStatus::Canceled},
        {"PartiallyFilledCanceled", OrderStatus::Canceled}, {"Deactivated", OrderStatus::Canceled},
        {"Rejected", OrderStatus::Rejected},
    };
    // (A spot listing is followed by the conditional one.)
    const std::string none = ok(R"({"list":[]})");
    for (const auto& [text, status] : statuses) {
        // The second, empty reply feeds the listing of conditional orders; without it the spot
        // call would have no answer to its second request.
        http->ok(ok(R"({"list":[)" + with("orderStatus", '"' + text + '"') + "]}")).ok(none);
        EXPECT_EQ(client->open_orders(btc_usdt())->at(0).status, status) << text;
    }
    // A price of "0" must read as no price, while the other fields set here, which are empty or
    // zero in the standard record, must now come through with their values.
    json o = json::parse(raw_order());
    o["price"] = "0";
    o["orderLinkId"] = "x";
    o["avgPrice"] = "30001.5";
    o["cumExecQty"] = "0.25";
    http->ok(ok(R"({"list":[)" + o.dump() + "]}")).ok(none);
    const Order order = client->open_orders(btc_usdt())->at(0);
    EXPECT_FALSE(order.price);
    EXPECT_EQ(order.average_price, dec("30001.5"));
    EXPECT_EQ(order.filled_quantity, dec("0.25"));
    EXPECT_EQ(order.client_order_id, "x");
}

// With marketUnit quoteCoin a spot market order's "qty" is USDT: the order
// reads as the base it traded, never as "50 BTC".
TEST_F(BybitTest, AQuoteSizedMarketOrderReadsAsTheBaseItTraded) {
    // The spot client is used because marketUnit belongs to spot market orders.
    auto client = make();
    // Recorded from the venue: 50 USDT to spend, 0.001614 BTC bought.
    http->ok(ok(R"({"list":[{"orderId":"1","orderLinkId":"","blockTradeId":"","symbol":"BTCUSDT","price":"0",)"
                R"("qty":"50","side":"Buy","isLeverage":"0","positionIdx":0,"orderStatus":"Filled",)"
                R"("cancelType":"UNKNOWN","rejectReason":"EC_NoError","avgPrice":"30978.45","leavesQty":"0",)"
                R"("leavesValue":"0.0026","cumExecQty":"0.001614","cumExecValue":"49.9974","cumExecFee":"0.0000016",)"
                R"("timeInForce":"IOC","orderType":"Market","stopOrderType":"","triggerPrice":"0",)"
                R"("marketUnit":"quoteCoin","createdTime":"1684738540559"}],"nextPageCursor":"","category":"spot"})"));
    // The quantity expected is cumExecQty, 0.001614, and not the qty of 50, so quantity and filled
    // quantity agree for this order. Its price of "0" reads as no price and the average price
    // keeps the rate of the trade.
    EXPECT_EQ(client->query_order(btc_usdt(), "1").value(),
              (Order{"1", std::nullopt, btc_usdt(), Side::Buy, OrderType::Market, OrderStatus::Filled, dec("0.001614"),
                     dec("0.001614"), std::nullopt, dec("30978.45"), std::nullopt}));
    // Open, the part traded so far; a sale sized in USDT alike; a base-sized
    // order (the unit this client sends) as the venue sized it.
    struct Case {
        const char* unit;
        const char* side;
        const char* status;
        const char* quantity;
    };
    // The record's own qty is 0.50 and its traded quantity 0.0005, so the result shows which was
    // used: "quoteCoin" gives 0.0005 for a buy and a sale alike, and "baseCoin" or an empty unit
    // gives 0.5.
    const Case cases[] = {{"quoteCoin", "Buy", "PartiallyFilled", "0.0005"},
                          {"quoteCoin", "Sell", "Filled", "0.0005"},
                          {"baseCoin", "Buy", "PartiallyFilled", "0.5"},
                          {"", "Buy", "PartiallyFilled", "0.5"}};
    for (const Case& c : cases) {
        json o = json::parse(raw_order(c.status));
        o["orderType"] = "Market";
        o["side"] = c.side;
        o["marketUnit"] = c.unit;
        o["cumExecQty"] = "0.0005";
        // One reply is enough even for the filled record: the history is asked when the live list
        // is empty, not because of a status.
        http->ok(ok(R"({"list":[)" + o.dump() + "]}"));
        const Order read = client->query_order(btc_usdt(), "1321003749386327552").value();
        EXPECT_EQ(read.quantity, dec(c.quantity)) << c.unit << c.side;
        EXPECT_EQ(read.filled_quantity, dec("0.0005")) << c.unit << c.side;
    }
}

// A page with a cursor leads to a further request, and an empty or absent cursor ends the listing.
// The orders of the pages are joined in the order they arrived.
TEST_F(BybitTest, OpenOrdersFollowEveryPage) {
    auto client = linear();
    // The cursor comes back encoded; it goes out the way it came.
    http->ok(ok(R"({"list":[)" + raw_order("New", "ETHUSDT", "1") + "," + raw_order("New", "BTCUSDT", "2") +
                R"(],"nextPageCursor":"page_args%3D2%26symbol%3D6%26","category":"linear"})"))
        .ok(ok(R"({"list":[)" + raw_order("New", "SOLUSDT", "3") + R"(],"nextPageCursor":""})"));
    // No market is given, so the symbol of each order has to be derived from its venue id, as
    // ETHUSDT becoming ETH/USDT shows.
    const auto orders = client->open_orders(std::nullopt);
    ASSERT_TRUE(orders) << orders.error().to_string();
    ASSERT_EQ(orders->size(), 3u);
    EXPECT_EQ(orders->at(0).symbol, Symbol("ETH", "USDT"));
    EXPECT_EQ(orders->at(2).id, "3");
    ASSERT_EQ(http->requests.size(), 2u);
    // The linear list needs a settle coin when no market is given.
    EXPECT_EQ(query_of(http->requests[0]), "category=linear&settleCoin=USDT&limit=50");
    // Encoding the cursor a second time would turn "%3D" into "%253D" and the venue would get a
    // different cursor.
    EXPECT_EQ(query_of(http->requests[1]),
              "category=linear&settleCoin=USDT&limit=50&cursor=page_args%3D2%26symbol%3D6%26");

    auto spot = make();
    // The first page is empty yet names a further cursor. An empty page ends the listing, so the
    // second reply goes to the conditional orders and the request before the last is the plain
    // one, without a cursor. Spot also sends no settleCoin.
    http->ok(ok(R"({"list":[],"nextPageCursor":"more"})")).ok(ok(R"({"list":[]})"));
    ASSERT_TRUE(spot->open_orders(std::nullopt)->empty());
    EXPECT_EQ(query_of(http->requests.at(http->requests.size() - 2)), "category=spot&limit=50");
    http->ok(ok(R"({"list":[)" + raw_order() + R"(],"nextPageCursor":"a&b=c"})"))
        .ok(ok(R"({"list":[]})"))
        .ok(ok(R"({"list":[]})"));
    // Three requests are made: the first page, the page for the cursor, and the conditional
    // listing. The one before the last is therefore the one that carries the cursor. Sent raw,
    // "a&b=c" would have added a parameter named b.
    ASSERT_TRUE(spot->open_orders(btc_usdt()));
    // A cursor that is not an encoded component is encoded: it adds no parameter.
    EXPECT_EQ(query_of(http->requests.at(http->requests.size() - 2)),
              "category=spot&symbol=BTCUSDT&limit=50&cursor=a%26b%3Dc");
}

TEST_F(BybitTest, BalancesOfTheFirstAccount) {
    auto client = make();
    // The second account, with its XRP, must not show up in the result. USDT has an empty
    // availableToWithdraw, so its free amount is worked out as 1000 - 250.5 = 749.5, and ETH,
    // which has no wallet balance at all, reads as zero.
    http->ok(ok(R"({"list":[{"accountType":"UNIFIED","totalEquity":"3.31","coin":[)"
                R"({"coin":"BTC","equity":"0.1","walletBalance":"0.1","availableToWithdraw":"0.08","locked":"0.02"},)"
                R"({"coin":"USDT","walletBalance":"1000","availableToWithdraw":"","locked":"250.5"},)"
                R"({"coin":"ETH","locked":"0"}]},{"coin":[{"coin":"XRP","availableToWithdraw":"5"}]}]})"));
    const auto balances = client->balances();
    ASSERT_TRUE(balances) << balances.error().to_string();
    // Unified accounts leave availableToWithdraw empty: free is what is not locked.
    EXPECT_EQ(*balances, (std::vector<Balance>{{"BTC", dec("0.08"), dec("0.02")},
                                               {"USDT", dec("749.5"), dec("250.5")},
                                               {"ETH", dec("0"), dec("0")}}));
    // No account at all is an error, whereas an account without coins, further down, is a valid
    // empty result.
    http->ok(ok(R"({"list":[]})"));
    EXPECT_EQ(client->balances().error(), ExchangeError::not_found("no wallet account"));
    // A null amount is malformed and must not pass for zero, or a locked balance would silently
    // look free.
    http->ok(ok(R"({"list":[{"coin":[{"coin":"BTC","locked":null}]}]})"));
    EXPECT_EQ(client->balances().error().kind(), Kind::Deserialization);
    // The futures client reads the same unified wallet, so the request does not differ by market
    // kind.
    auto futures = linear();
    http->ok(ok(R"({"list":[{"coin":[]}]})"));
    ASSERT_TRUE(futures->balances()->empty());
    EXPECT_EQ(query_of(http->last()), "accountType=UNIFIED");
}

// One account of "Get Wallet Balance" (accountType UNIFIED) with the venue's
// account-wide and per-coin fields; `coins` are the coin objects.
std::string unified(std::string_view available, std::string_view initial_margin,
                    const std::vector<std::string>& coins) {
    // Joins the coin objects into the text of a JSON array. The comma goes in front of a coin once
    // the list has something in it, so no comma is left over at either end. Empty strings for the
    // two account figures stand for an account that does not state them.
    std::string list;
    for (const std::string& c : coins) list += (list.empty() ? "" : ",") + c;
    return ok(R"({"list":[{"totalEquity":"3.31216591","accountIMRate":"0","totalMarginBalance":"3.00326056",)"
              R"("totalInitialMargin":")" + std::string(initial_margin) +
              R"(","accountType":"UNIFIED","totalAvailableBalance":")" + std::string(available) +
              R"(","accountMMRate":"0","totalPerpUPL":"0","totalWalletBalance":"3.00326056","accountLTV":"0",)"
              R"("totalMaintenanceMargin":"0","coin":[)" + list + "]}]}");
}

std::string coin(std::string_view name, std::string_view wallet, std::string_view locked, std::string_view position_im,
                 std::string_view order_im, std::string_view bonus, std::string_view equity,
                 std::string_view usd_value) {
    // The fixed fields leave availableToWithdraw empty, which forces the client to work out the
    // free amount from the fields set below. Every value is stored as a JSON string, since that is
    // how the amounts are read.
    json c = json::parse(R"({"availableToBorrow":"","accruedInterest":"0","availableToWithdraw":"","totalPositionMM":"",)"
                         R"("spotHedgingQty":"0","unrealisedPnl":"0","collateralSwitch":true,"borrowAmount":"0.0",)"
                         R"("cumRealisedPnl":"0","marginCollateral":true})");
    c["coin"] = name;
    c["walletBalance"] = wallet;
    c["locked"] = locked;
    c["totalPositionIM"] = position_im;
    c["totalOrderIM"] = order_im;
    c["bonus"] = bonus;
    c["equity"] = equity;
    c["usdValue"] = usd_value;
    return c.dump();
}

// A coin's own free amount is its wallet balance less locked, position margin, order margin and
// bonus, never below zero. When the account holds margin, it is also capped by the account's
// available balance converted into that coin. Too high a figure would offer the caller funds that
// already back positions.
TEST_F(BybitTest, UnifiedFreeBalanceLeavesOutWhatMarginHolds) {
    struct Case {
        const char* what;
        std::string reply;
        std::vector<Balance> expected;
    };
    // Isolated USDT gives 1000 - 50 - 300 - 120 - 10 = 520; BTC would be 0.5 - 0.6 and stops at
    // zero. In the cross row BTC is worth 6000 / 0.1 = 60000, so 3000 available is 0.05 BTC, less
    // than its own 0.08. USDT is cut from 4900 to 3000. ETH has a value of zero, so no rate can be
    // formed and its own 2 stands. In the last portfolio row 300 - 25 - 20 = 255 lies far below
    // the cap.
    const std::vector<Case> cases{
        // Isolated margin: no account-wide figures; each coin's own margin is held.
        {"isolated",
         unified("", "", {coin("USDT", "1000", "50", "300", "120", "10", "1000", "1000.2"),
                          coin("BTC", "0.5", "0", "0.6", "0", "0", "0.5", "30000")}),
         {{"USDT", dec("520"), dec("50")}, {"BTC", dec("0"), dec("0")}}},
        // Cross margin holding margin: at most the account's available
        // balance, in the coin at its own value (usdValue / equity), and at
        // most what the coin holds.
        {"cross",
         unified("3000", "1500", {coin("USDT", "5000", "100", "", "", "0", "5000", "5000"),
                                  coin("BTC", "0.1", "0.02", "", "", "0", "0.1", "6000"),
                                  coin("ETH", "2", "0", "", "", "0", "2", "0")}),
         {{"USDT", dec("3000"), dec("100")}, {"BTC", dec("0.05"), dec("0.02")}, {"ETH", dec("2"), dec("0")}}},
        // Cross margin holding nothing: each coin's own (the available
        // balance is net of the collateral haircut, which binds nothing).
        {"cross, spot only",
         unified("57000", "0", {coin("BTC", "1", "0.1", "", "", "0", "1", "60000")}), {{"BTC", dec("0.9"), dec("0.1")}}},
        // Portfolio margin: per-coin margin empty; nothing available leaves
        // nothing free; trial funds are never free.
        {"portfolio", unified("0", "200", {coin("USDT", "200", "0", "", "", "20", "200", "200")}),
         {{"USDT", dec("0"), dec("0")}}},
        {"portfolio, room left", unified("5000", "10", {coin("USDC", "300", "25", "", "", "20", "300", "299.97")}),
         {{"USDC", dec("255"), dec("25")}}},
        // A negative available balance is nothing available; an account that
        // does not say what it holds is taken to hold something.
        {"cross, under water", unified("-15", "", {coin("USDT", "10", "0", "", "", "0", "10", "10")}),
         {{"USDT", dec("0"), dec("0")}}},
    };
    auto client = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        http->ok(c.reply);
        const auto balances = client->balances();
        ASSERT_TRUE(balances) << balances.error().to_string();
        // The comparison covers the order of the coins, their names and both amounts, so the
        // locked amount must stay as the venue gave it even where the free amount is capped.
        EXPECT_EQ(*balances, c.expected);
    }
    // Every figure read is read strictly, naming its field.
    const std::pair<std::string, std::string> bad[] = {
        {unified("", "", {coin("USDT", "10", "0", "x", "0", "0", "10", "10")}), "in field `totalPositionIM`"},
        {unified("", "", {coin("USDT", "10", "0", "0", "-1", "0", "10", "10")}),
         "negative quantity -1 in field `totalOrderIM`"},
        {unified("abc", "1", {coin("USDT", "10", "0", "", "", "0", "10", "10")}), "in field `totalAvailableBalance`"},
        {unified("5", "x", {coin("USDT", "10", "0", "", "", "0", "10", "10")}), "in field `totalInitialMargin`"},
        {unified("5", "1", {coin("USDT", "10", "0", "", "", "0", "ten", "10")}), "in field `equity`"},
    };
    // The field name in the message is what tells a bad margin figure from a bad balance. The
    // negative one matters most: subtracting an order margin of -1 would raise the free amount
    // from 10 to 11.
    for (const auto& [reply, text] : bad) {
        http->ok(reply);
        const auto failed = client->balances();
        ASSERT_FALSE(failed) << text;
        EXPECT_NE(failed.error().text().find(text), std::string::npos) << failed.error().to_string();
    }
}

// Builds one position record. The extra text is put in just before the closing brace, so it must
// start with its own comma, as in ,"tradeMode":1. The size is a parameter of its own because zero,
// padded zero and negative sizes each have a test.
std::string position(std::string_view size, std::string_view side = "Buy", std::string_view extra = "") {
    return std::string(R"({"positionIdx":0,"symbol":"BTCUSDT","side":")") + std::string(side) + R"(","size":")" +
           std::string(size) +
           R"(","avgPrice":"27464.5","positionValue":"1","leverage":"12.50","markPrice":"28224.5",)"
           R"("unrealisedPnl":"-0.29","liqPrice":"")" +
           std::string(extra) + "}";
}

TEST_F(BybitTest, Positions) {
    auto client = linear();
    // "tradeMode" is deprecated (always 0) and no longer read: every position
    // has the account's margin mode.
    http->ok(ok(R"({"list":[)" + position("0.5", "Sell", R"(,"tradeMode":1)") + "," + position("0", "") + "," +
                position("1", "sell", R"(,"tradeMode":"1")") + R"(],"nextPageCursor":"","category":"linear"})"))
        .ok(ok(R"({"unifiedMarginStatus":4,"marginMode":"ISOLATED_MARGIN","isMasterTrader":false,)"
               R"("spotHedgingStatus":"OFF","updatedTime":"1697078946000","dcpStatus":"OFF","timeWindow":10,"smpGroup":0})"));
    const auto list = client->positions(std::nullopt);
    ASSERT_TRUE(list) << list.error().to_string();
    // The call takes two requests: the list of positions, then the account info that supplies the
    // margin mode. The replies are scripted in that order.
    ASSERT_EQ(http->requests.size(), 2u);
    EXPECT_EQ(query_of(http->requests[0]), "category=linear&settleCoin=USDT&limit=200");
    EXPECT_EQ(http->last().url, "https://api.bybit.com/v5/account/info");
    // Three records come in and two go out, as the one of size "0" is no open position.
    ASSERT_EQ(list->size(), 2u);
    // The loss of -0.29 keeps its sign, while the short is told by the side field and its size
    // stays positive.
    EXPECT_EQ(list->at(0), (Position{btc_usdt(), PositionSide::Short, dec("0.5"), dec("27464.5"), dec("28224.5"),
                                     dec("12.5"), dec("-0.29"), MarginMode::Isolated}));
    EXPECT_EQ(list->at(1).side, PositionSide::Long);
    EXPECT_EQ(list->at(1).margin_mode, MarginMode::Isolated);

    // The account's mode is asked on every call; no position, no question.
    const std::pair<const char*, std::optional<MarginMode>> modes[] = {
        {"REGULAR_MARGIN", MarginMode::Cross}, {"PORTFOLIO_MARGIN", MarginMode::Cross}, {"ISOLATED_MARGIN", MarginMode::Isolated},
        {"isolated_margin", std::nullopt}, {"", std::nullopt}};
    // Both replies are scripted anew for each row, so a mode remembered from an earlier call would
    // give the wrong result. Portfolio margin counts as cross. A name that is not known exactly,
    // be it lower case or empty, fails the call rather than falling back to a default.
    for (const auto& [text, mode] : modes) {
        http->ok(ok(R"({"list":[)" + position("1") + "]}")).ok(ok(json{{"marginMode", text}}.dump()));
        const auto read = client->positions(std::nullopt);
        if (mode) {
            ASSERT_TRUE(read) << text;
            EXPECT_EQ(read->front().margin_mode, *mode) << text;
        } else {
            EXPECT_EQ(read.error(), ExchangeError::deserialization("unknown margin mode " + quoted(text)));
        }
    }
    const std::size_t before = http->requests.size();
    // One reply is scripted and one request counted: with no position there is nothing that needs
    // a margin mode. Naming a market puts symbol in place of settleCoin.
    http->ok(ok(R"({"list":[]})"));
    ASSERT_TRUE(client->positions(Symbol("ETH", "USDT")));
    EXPECT_EQ(query_of(http->last()), "category=linear&symbol=ETHUSDT&limit=200");
    EXPECT_EQ(http->requests.size(), before + 1);
    // A flat entry is skipped unread; a live one with an empty price fails.
    json flat = json::parse(position("0.000"));
    // The size is "0.000", so it has to be compared as a number and not with the text "0". The
    // skip must also come before the other fields are read, or the empty price would fail the
    // call.
    flat["avgPrice"] = "";
    http->ok(ok(R"({"list":[)" + flat.dump() + "]}"));
    EXPECT_TRUE(client->positions(std::nullopt)->empty());
    json live = json::parse(position("1"));
    live["avgPrice"] = "";
    http->ok(ok(R"({"list":[)" + live.dump() + "]}"));
    EXPECT_EQ(client->positions(std::nullopt).error().kind(), Kind::Deserialization);
    // The account's refusal of its info is the call's.
    http->ok(ok(R"({"list":[)" + position("1") + "]}")).ok(R"({"retCode":10005,"retMsg":"Permission denied"})");
    // The position was read without trouble, but its margin mode is unknown, so the call fails
    // instead of returning it with a guessed mode. Code 10005 is reported as an authentication
    // failure.
    EXPECT_EQ(client->positions(std::nullopt).error().kind(), Kind::AuthenticationFailed);
}

TEST_F(BybitTest, LeverageAndMarginMode) {
    auto client = linear();
    http->ok(ok("{}"));
    ASSERT_TRUE(client->set_leverage(btc_usdt(), 25));
    // One leverage value is sent for both sides, as strings rather than numbers.
    EXPECT_EQ(http->last().body, R"({"buyLeverage":"25","category":"linear","sellLeverage":"25","symbol":"BTCUSDT"})");
    // Leverage already at the asked value is no failure.
    http->ok(R"({"retCode":110043,"retMsg":"Set leverage not modified","result":{}})");
    // Code 110043 is taken as success so that a caller may set the same leverage again without
    // handling an error.
    EXPECT_TRUE(client->set_leverage(btc_usdt(), 25));

    // The margin mode is the unified account's: one switch for every market.
    const std::size_t before = http->requests.size();
    http->ok(R"({"retCode":0,"retMsg":"Request accepted","result":{"reasons":[]}})");
    // The symbol passed in has no part in the request: the body holds the mode alone, and
    // switching for BTC/USDT also switches every other market of the account.
    ASSERT_TRUE(client->set_margin_mode(btc_usdt(), MarginMode::Isolated));
    EXPECT_EQ(http->requests.size(), before + 1);
    EXPECT_EQ(http->last().method, HttpMethod::Post);
    EXPECT_EQ(http->last().url, "https://api.bybit.com/v5/account/set-margin-mode");
    EXPECT_EQ(http->last().body, R"({"setMarginMode":"ISOLATED_MARGIN"})");
    http->ok(ok("{}"));
    ASSERT_TRUE(client->set_margin_mode(Symbol("ETH", "USDT"), MarginMode::Cross));
    EXPECT_EQ(http->last().body, R"({"setMarginMode":"REGULAR_MARGIN"})");

    // The venue's refusal, with the reasons it gives (its documented form).
    http->ok(R"({"retCode":3400045,"retMsg":"Set margin mode failed","result":{"reasons":[)"
             R"({"reasonCode":"3400000","reasonMsg":"Insufficient available balance"},)"
             R"({"reasonCode":"3400209","reasonMsg":"You have open orders"}]}})");
    // The reasons are appended to the venue's message, each with its code in brackets and parted
    // by semicolons, so the caller can see what to clear before trying again.
    EXPECT_EQ(client->set_margin_mode(btc_usdt(), MarginMode::Isolated).error(),
              ExchangeError::venue("3400045", "Set margin mode failed: Insufficient available balance (3400000); "
                                              "You have open orders (3400209)"));
    // A reply that lists a reason is no success, whatever its code.
    http->ok(ok(R"({"reasons":[{"reasonCode":"3400209","reasonMsg":"You have open orders"}]})"));
    // The reply's own code is 0 and would say nothing in an error, so "setMarginMode" stands in
    // its place.
    EXPECT_EQ(client->set_margin_mode(btc_usdt(), MarginMode::Isolated).error(),
              ExchangeError::venue("setMarginMode", "margin mode not set: You have open orders (3400209)"));
    http->ok(R"({"retCode":10002,"retMsg":"time"})");
    // With no reasons in the reply the message stays as the venue wrote it, without a trailing
    // colon.
    EXPECT_EQ(client->set_margin_mode(btc_usdt(), MarginMode::Cross).error(), ExchangeError::venue("10002", "time"));
    // The "not modified" of the per-symbol switch, which this client no
    // longer calls, is no success of any call.
    http->ok(R"({"retCode":110026,"retMsg":"Cross/isolated margin mode is not modified"})");
    EXPECT_EQ(client->set_margin_mode(btc_usdt(), MarginMode::Cross).error(),
              ExchangeError::venue("110026", "Cross/isolated margin mode is not modified"));
}

TEST_F(BybitTest, ClosePositionPlacesAReduceOnlyMarketOrder) {
    // Hedge mode makes the index matter: without the right positionIdx a sell could not be tied to
    // the long it is meant to close.
    auto client = linear(PositionMode::Hedge);
    // Two positions are listed and the order is built for the first: the long of 0.5 is closed by
    // a sell of 0.5 with index 1. The reply after the list answers the order, so closing a
    // position asks for no margin mode.
    http->ok(ok(R"({"list":[)" + position("0.5", "Buy") + "," + position("0.2", "Sell") + "]}")).ok(ok(kCreated));
    const auto closed = client->close_position(btc_usdt());
    ASSERT_TRUE(closed) << closed.error().to_string();
    EXPECT_EQ(closed->side, Side::Sell);
    std::string link;
    EXPECT_EQ(without_link(*http->last().body, &link),
              R"({"category":"linear","orderType":"Market","positionIdx":1,"qty":"0.5","reduceOnly":true,"side":"Sell","symbol":"BTCUSDT","timeInForce":"GTC"})");
    // The closing order can be found again by its own id.
    EXPECT_EQ(closed->client_order_id, "spot-test-postonly");
    // Two ids are in play: the one made up and sent, which went to link, and the one the reply
    // named, which the returned order carries.
    EXPECT_FALSE(link.empty());
    // A position of size zero is the same as none, and no order may be sent for it.
    http->ok(ok(R"({"list":[)" + position("0") + "]}"));
    EXPECT_EQ(client->close_position(btc_usdt()).error(), ExchangeError::not_found("no open position for BTC/USDT"));

    // The venue writes the side apart and the size unsigned: a size of -2 is
    // malformed, neither a short nor a long, and nothing is placed.
    const std::size_t before = http->requests.size();
    http->ok(ok(R"({"list":[)" + position("-2", "Buy") + "]}"));
    // One request more than before is the position list itself, which shows that no order followed
    // the malformed size.
    EXPECT_EQ(client->close_position(btc_usdt()).error(),
              ExchangeError::deserialization("negative quantity -2 in field `size`"));
    EXPECT_EQ(http->requests.size(), before + 1);
    http->ok(ok(R"({"list":[)" + position("-2", "Sell") + "]}"));
    // The side does not excuse the sign: -2 with "Sell" is refused just as with "Buy", and listing
    // the positions fails in the same way as closing one.
    EXPECT_EQ(client->positions(std::nullopt).error(),
              ExchangeError::deserialization("negative quantity -2 in field `size`"));
}

TEST_F(BybitTest, AmendSendsOnlyWhatChangesThenReadsTheOrderBack) {
    auto client = make();
    // The first reply answers the amendment and the second the query that follows. The query is
    // needed because the amendment's reply holds ids alone and cannot fill an order.
    http->ok(ok(kCreated)).ok(ok(R"({"list":[)" + raw_order() + "]}"));
    // The third argument is the new price and the fourth the new quantity. An absent one must stay
    // out of the body, so the venue leaves that value as it is.
    const auto amended = client->amend_order(btc_usdt(), "1321003749386327552", dec("100.50"), std::nullopt);
    ASSERT_TRUE(amended) << amended.error().to_string();
    EXPECT_EQ(http->requests[0].body,
              R"({"category":"spot","orderId":"1321003749386327552","price":"100.5","symbol":"BTCUSDT"})");
    EXPECT_EQ(path_of(http->requests[1]), "/v5/order/realtime");
    // The result of this amendment is empty, which is accepted: the order is looked up by the id
    // passed in, not by one from the reply.
    http->ok(ok("{}")).ok(ok(R"({"list":[)" + raw_order() + "]}"));
    ASSERT_TRUE(client->amend_order(btc_usdt(), "1", std::nullopt, dec("2")));
    // Index 2 is right because the first amendment took two requests, the change and the
    // read-back.
    EXPECT_EQ(http->requests[2].body, R"({"category":"spot","orderId":"1","qty":"2","symbol":"BTCUSDT"})");
}

TEST_F(BybitTest, BatchReturnsEveryLegOnItsOwn) {
    auto client = linear();
    OrderRequest a = limit(Side::Buy, "1", "100");
    a.client_order_id = "a";
    // Five legs are sent and four are answered, so the test covers a leg that succeeds, one
    // refused, one malformed and one the reply does not mention.
    const std::vector<OrderRequest> requests{a, limit(Side::Sell, "2", "200"), market(Side::Buy, "3"),
                                             market(Side::Sell, "4"), market(Side::Sell, "5")};
    // The venue's documented reply: the refused leg has empty ids and its own
    // code in retExtInfo; one entry lacks its id, and the last order has none.
    http->ok(ok(R"({"list":[{"category":"linear","symbol":"BTCUSDT","orderId":"A","orderLinkId":"a","createAt":"1"},)"
                R"({"category":"linear","symbol":"BTCUSDT","orderId":"","orderLinkId":""},)"
                R"({"category":"linear","symbol":"BTCUSDT","orderLinkId":""},)"
                R"({"orderId":"D","orderLinkId":""}]})",
                R"({"list":[{"code":0,"msg":"OK"},{"code":110007,"msg":"ab not enough for new order"},)"
                R"({"code":0,"msg":"OK"},{"code":0,"msg":"OK"}]})"));
    // Reading the counter uses up a number, so the next id the client makes is one higher. This
    // must run before the batch is placed, with no other order in between.
    const std::uint64_t first = client->client_id_counter.next() + 1;
    // Counts the generated ids and not the legs. The first leg has its own id, so link(0) belongs
    // to the second leg and link(3) to the fifth.
    const auto link = [first](std::uint64_t n) { return "\"orderLinkId\":\"olex-" + std::to_string(first + n) + "\","; };
    // The call as a whole succeeds although some legs fail. The caller has to look at each leg,
    // since the others may already be working at the venue.
    const auto legs = client->place_batch(requests);
    ASSERT_TRUE(legs) << legs.error().to_string();
    EXPECT_EQ(http->last().url, "https://api.bybit.com/v5/order/create-batch");
    // Legs without a client order id get one each, in order.
    EXPECT_EQ(http->last().body,
              R"({"category":"linear","request":[{"orderLinkId":"a","orderType":"Limit","price":"100","qty":"1","side":"Buy","symbol":"BTCUSDT","timeInForce":"GTC"},)"
              "{" + link(0) + R"("orderType":"Limit","price":"200","qty":"2","side":"Sell","symbol":"BTCUSDT","timeInForce":"GTC"},)"
              "{" + link(1) + R"("orderType":"Market","qty":"3","side":"Buy","symbol":"BTCUSDT","timeInForce":"GTC"},)"
              "{" + link(2) + R"("orderType":"Market","qty":"4","side":"Sell","symbol":"BTCUSDT","timeInForce":"GTC"},)"
              "{" + link(3) + R"("orderType":"Market","qty":"5","side":"Sell","symbol":"BTCUSDT","timeInForce":"GTC"}]})");
    ASSERT_EQ(legs->size(), 5u);
    ASSERT_TRUE(legs->at(0));
    EXPECT_EQ(legs->at(0)->id, "A");
    EXPECT_EQ(legs->at(0)->client_order_id, "a");
    // Verdicts are matched to legs by position: the second one, code 110007, belongs to the second
    // leg and gives its error both code and message.
    EXPECT_EQ(legs->at(1).error(), ExchangeError::order_rejected("110007", "ab not enough for new order"));
    // The verdict for this leg is OK but its entry has no order id at all. That is a malformed
    // entry and not a refusal, so the caller cannot take the order as rejected.
    EXPECT_EQ(legs->at(2).error().kind(), Kind::Deserialization);
    ASSERT_TRUE(legs->at(3));
    EXPECT_EQ(legs->at(3)->id, "D");
    // The quantity of 4 shows that the fourth entry was paired with the fourth request, despite
    // the two failed legs before it.
    EXPECT_EQ(legs->at(3)->quantity, dec("4"));
    EXPECT_EQ(legs->at(3)->client_order_id, "olex-" + std::to_string(first + 2));  // the id sent
    // The last leg has neither an entry nor a verdict. It still gets a result, an error, so the
    // result list stays as long as the request list.
    EXPECT_EQ(legs->at(4).error().code(), "batch");

    // Without verdicts an empty id is the generic rejection.
    http->ok(ok(R"({"list":[{"orderId":"A"},{"orderId":""}]})"));
    // The reply comes without a verdict list, so the empty order id is the one sign of a refusal,
    // and the code "batch" takes the place of a venue code.
    const auto plain = client->place_batch({requests[0], requests[1]});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->at(1).error(), ExchangeError::order_rejected("batch", "order rejected in batch"));
    http->ok(ok(R"({"nolist":[]})"));
    // Without a list no leg can be judged, so here the whole call fails instead of its legs.
    EXPECT_EQ(client->place_batch({requests[0]}).error().kind(), Kind::Deserialization);
}

// One leg that cannot be sent refuses the whole batch before any request, so the legs in front of
// it are not placed either.
TEST_F(BybitTest, BatchRefusalsSendNothing) {
    OrderRequest stop = market(Side::Sell, "1");
    stop.type = OrderType::StopMarket;
    stop.stop_price = dec("1");
    OrderRequest reduce = market(Side::Sell, "1");
    reduce.reduce_only = true;
    OrderRequest post_ioc = limit(Side::Buy, "1", "1");
    post_ioc.post_only = true;
    post_ioc.time_in_force = TimeInForce::Ioc;
    // The spot stop order in front raises no objection, and the error speaks of the second leg, so
    // the check goes on past the first.
    EXPECT_NE(make()->place_batch({stop, reduce}).error().text().find("reduce_only on a spot order"),
              std::string::npos);
    EXPECT_NE(linear()->place_batch({limit(Side::Buy, "1", "1"), post_ioc}).error().text().find("post_only"),
              std::string::npos);
    // Local refusals come before the credentials.
    EXPECT_TRUE(make({.credentials = false})->place_batch({reduce}).error().is_unsupported());
    EXPECT_TRUE(http->requests.empty());
}

TEST_F(BybitTest, BatchCancelReportsEveryIdNotCancelled) {
    auto client = make({.kind = MarketKind::UsdMFutures});
    const Symbol eth("ETH", "USDT");
    // Three ids are cancelled but the reply has two verdicts: the first is OK, the second a
    // refusal, and the third order is not mentioned. The result list names the first order alone.
    http->ok(ok(R"({"list":[{"category":"linear","symbol":"ETHUSDT","orderId":"1","orderLinkId":""}]})",
                R"({"list":[{"code":0,"msg":"OK"},{"code":110001,"msg":"order not exists or too late to cancel"}]})"));
    const Status s = client->cancel_batch(eth, {"1", "2", "3"});
    EXPECT_EQ(http->last().body,
              R"({"category":"linear","request":[{"orderId":"1","symbol":"ETHUSDT"},{"orderId":"2","symbol":"ETHUSDT"},{"orderId":"3","symbol":"ETHUSDT"}]})");
    ASSERT_FALSE(s);
    // A batch cancel has one status for all ids, so the error must say by itself which orders may
    // still be open. It starts with the count and the ids, then gives a reason for each; an order
    // without a verdict gets the code "missing" and is not assumed cancelled.
    EXPECT_EQ(s.error(), ExchangeError::order_rejected(
                             "batch", R"(2 of 3 orders not cancelled ("2", "3"): )"
                                      R"(order "2" (code "110001"): "order not exists or too late to cancel"; )"
                                      R"(order "3" (code "missing"): "the reply says nothing of this order; it may )"
                                      R"(still be working")"));
    http->ok(ok(R"({"list":[{"orderId":"1"},{"orderId":"2"}]})",
                R"({"list":[{"code":0,"msg":"OK"},{"code":0,"msg":"OK"}]})"));
    // Success needs an OK for every id asked for; here there are two ids and two such verdicts.
    EXPECT_TRUE(client->cancel_batch(eth, {"1", "2"}));
    // Without verdicts, the result list confirms each id.
    http->ok(ok(R"({"list":[{"orderId":"1"}]})"));
    // With rfind at position 0 the check is that the message starts with this text. The reasons
    // after it are left open.
    EXPECT_EQ(client->cancel_batch(eth, {"1", "2"}).error().text().rfind(R"(1 of 2 orders not cancelled ("2"): )", 0),
              0u);
    // A bare envelope confirms nothing.
    http->ok(ok(R"({})"));
    // Code 0 on the envelope says that the request was taken, not that an order was cancelled, so
    // the single id is still reported.
    EXPECT_EQ(client->cancel_batch(eth, {"1"}).error().text().rfind(R"(1 of 1 orders not cancelled ("1"): )", 0), 0u);
}

// The request is barely filled in and the client has no credentials, yet the answer must be that
// the order type is unsupported. The refusal has to come before those checks, or the caller would
// go looking for a fault in keys or values.
TEST_F(BybitTest, OcoIsRefusedAtOnce) {
    OcoRequest oco;
    oco.symbol = btc_usdt();
    const auto refused = make({.credentials = false})->place_oco(oco);
    EXPECT_EQ(refused.error(),
              ExchangeError::unsupported("Bybit has no OCO order-list; attach takeProfit/stopLoss to the order"));
    EXPECT_TRUE(http->requests.empty());
}

}  // namespace
}  // namespace olvane::testing::bybit_test
