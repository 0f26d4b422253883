// Binance order entry, derivatives and advanced orders over REST.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/binance/client.hpp"
#include "core/exchanges/binance/internal.hpp"
#include "exchanges/binance_fixture.hpp"

namespace olvane::testing {
namespace {

using Kind = ExchangeError::Kind;

// Checks order entry, queries, cancels, amends, batches, positions and order lists over REST by
// comparing the queries sent and the values or errors returned. A test queues replies on the
// fixture's script in the order the calls will use them, makes the calls, then reads the recorded
// requests. Clients built in one test share that script, so their requests land in one list.
// Single parameters are picked out with value_of, which leaves them percent-encoded. Generated
// client order ids come from a counter on the client, and tests read it ahead of a call to predict
// them.
std::string value_of(const std::string& query, const std::string& name) {
    // The "=" is part of the key and the match is made at the start of a parameter, so a longer
    // name cannot pass for a shorter one. In "stopPrice=90&price=100", asking for price skips the
    // first part and gives "100".
    const std::string key = name + "=";
    std::size_t pos = 0;
    while (pos < query.size()) {
        const auto end = query.find('&', pos);
        const std::string part = query.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (part.rfind(key, 0) == 0) return part.substr(key.size());
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    // A marker rather than an empty string, so that a parameter left out can be told from one sent
    // with an empty value.
    return "<absent>";
}

// ---- place order ----

// A futures algo order as "New Algo Order" answers it.
const std::string kAlgoReply =
    R"({"algoId":2146760,"clientAlgoId":"6B2I9XVcJpCjqPAJ4YoFX7","algoType":"CONDITIONAL","orderType":"STOP",)"
    R"("symbol":"BTCUSDT","side":"BUY","positionSide":"BOTH","timeInForce":"GTC","quantity":"1","algoStatus":"NEW",)"
    R"("triggerPrice":"90","price":"100","reduceOnly":false,"createTime":1750485492076})";

// The whole query is compared, so the order of the parameters is checked as well as their values.
// The trailing zeros of 1.500 and 30000.00 are gone from the text that is sent.
TEST_F(BinanceRestTest, SpotLimitOrderQuery) {
    auto client = make();
    OrderRequest r = limit(Side::Buy, "1.500", "30000.00");
    r.client_order_id = "abc";
    OrderJson reply;
    reply.orig = "1.5";
    http->ok(reply.dump());
    const auto order = client->place_order(r);
    ASSERT_TRUE(order.ok()) << order.error().to_string();
    const HttpRequest& sent = http->last();
    EXPECT_EQ(sent.method, HttpMethod::Post);
    EXPECT_EQ(path_of(sent), "/api/v3/order");
    EXPECT_EQ(caller_query(sent),
              "symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=1.5&price=30000&timeInForce=GTC&newClientOrderId=abc"
              "&newOrderRespType=RESULT");
    EXPECT_EQ(order->id, "42");
    EXPECT_EQ(order->symbol, btc_usdt());
    EXPECT_EQ(order->quantity, dec("1.5"));
}

TEST_F(BinanceRestTest, DecimalsAreNormalisedInPlainNotation) {
    auto client = make();
    OrderRequest r = limit(Side::Buy, "1000000.000", "0.00000010");
    r.type = OrderType::StopLimit;
    // 90.0e-9 is 0.00000009. The value enters with an exponent so that the test can show that none
    // reaches the query.
    r.stop_price = Decimal::parse_scientific("90.0e-9").value();
    http->ok(OrderJson{}.dump());
    ASSERT_TRUE(client->place_order(r).ok());
    const std::string q = caller_query(http->last());
    EXPECT_EQ(value_of(q, "quantity"), "1000000");
    EXPECT_EQ(value_of(q, "price"), "0.0000001");
    EXPECT_EQ(value_of(q, "stopPrice"), "0.00000009");
}

// Runs the table once against a spot client and once against a futures client. A row either
// expects a refusal, checked by a fragment of its message and by an unchanged request count, or a
// query whose type and timeInForce match the columns of that market. Stop kinds on futures go down
// a separate branch, as their endpoint, reply and trigger name differ.
TEST_F(BinanceRestTest, OrderTypeTranslation) {
    // USD-M futures names its triggered kinds apart from spot, places them on
    // its algo endpoint (trigger in triggerPrice, no price on a market kind)
    // and has no LIMIT_MAKER: post-only is a limit order with timeInForce GTX there.
    struct Case {
        OrderType type;
        bool post_only;
        TimeInForce tif;
        const char* spot_type;     // nullptr: refused
        const char* spot_tif;      // "<absent>" when not sent
        const char* futures_type;  // nullptr: refused
        const char* futures_tif;
        const char* refusal;       // fragment of the refusal
    };
    const Case cases[] = {
        {OrderType::Market, false, TimeInForce::Gtc, "MARKET", "<absent>", "MARKET", "<absent>", ""},
        {OrderType::Market, false, TimeInForce::Ioc, "MARKET", "<absent>", "MARKET", "<absent>", ""},
        // No market order rests: post-only is refused, not dropped.
        {OrderType::Market, true, TimeInForce::Gtc, nullptr, "", nullptr, "", "post-only order requires a limit price"},
        {OrderType::Market, false, TimeInForce::Fok, nullptr, "", nullptr, "", "a FOK time-in-force on a market order"},
        {OrderType::Limit, false, TimeInForce::Fok, "LIMIT", "FOK", "LIMIT", "FOK", ""},
        {OrderType::Limit, true, TimeInForce::Gtc, "LIMIT_MAKER", "<absent>", "LIMIT", "GTX", ""},
        {OrderType::Limit, true, TimeInForce::Ioc, nullptr, "", nullptr, "", "post_only together with a non-GTC time-in-force"},
        {OrderType::Limit, true, TimeInForce::Fok, nullptr, "", nullptr, "", "post_only together with a non-GTC time-in-force"},
        {OrderType::StopMarket, false, TimeInForce::Ioc, "STOP_LOSS", "<absent>", "STOP_MARKET", "<absent>", ""},
        {OrderType::StopMarket, false, TimeInForce::Fok, nullptr, "", nullptr, "", "a FOK time-in-force on a market order"},
        {OrderType::StopLimit, true, TimeInForce::Ioc, "STOP_LOSS_LIMIT", "IOC", "STOP", "IOC", ""},
        {OrderType::StopLimit, false, TimeInForce::Gtc, "STOP_LOSS_LIMIT", "GTC", "STOP", "GTC", ""},
    };
    for (const auto kind : {MarketKind::Spot, MarketKind::UsdMFutures}) {
        const bool fut = kind == MarketKind::UsdMFutures;
        auto client = make({.kind = kind});
        for (const auto& c : cases) {
            const char* type_text = fut ? c.futures_type : c.spot_type;
            OrderRequest r = market(Side::Buy, "1");
            r.type = c.type;
            r.post_only = c.post_only;
            r.time_in_force = c.tif;
            // Both prices are set on every row, market orders included, so the assertions further
            // down can show which order kinds pass them on and which leave them out.
            r.price = dec("100");
            r.stop_price = dec("90");
            const std::size_t before = http->requests.size();
            const bool algo = fut && is_stop(c.type);
            // The reply is queued before the outcome is known. The algo endpoint answers with a
            // record of another shape, with algoId in place of orderId, so it needs its own text.
            http->ok(algo ? kAlgoReply : OrderJson{}.dump());
            const auto placed = client->place_order(r);
            if (type_text == nullptr) {
                // A refused order leaves its queued reply unused. Without this the next row would
                // read that stale reply instead of its own.
                http->replies.clear();
                ASSERT_FALSE(placed.ok());
                EXPECT_TRUE(placed.error().is_unsupported() || placed.error().kind() == Kind::InvalidOrder);
                // Only a fragment is compared, so the rest of the message may change without
                // breaking the table.
                EXPECT_NE(placed.error().message().find(c.refusal), std::string::npos) << placed.error().message();
                EXPECT_EQ(http->requests.size(), before);
                continue;
            }
            ASSERT_TRUE(placed.ok()) << placed.error().to_string();
            const std::string q = caller_query(http->last());
            EXPECT_EQ(value_of(q, "type"), type_text);
            // For a market kind the expected text is "<absent>", so sending a time in force with
            // such an order fails here.
            EXPECT_EQ(value_of(q, "timeInForce"), fut ? c.futures_tif : c.spot_tif) << type_text;
            if (algo) {
                EXPECT_EQ(path_of(http->last()), "/fapi/v1/algoOrder");
                EXPECT_EQ(value_of(q, "triggerPrice"), "90");
                EXPECT_EQ(value_of(q, "stopPrice"), "<absent>");
                // A stop limit keeps its limit price of 100 beside the trigger. For a stop market
                // the price set on the request must be dropped.
                EXPECT_EQ(value_of(q, "price"), c.type == OrderType::StopLimit ? "100" : "<absent>");
                continue;
            }
            EXPECT_EQ(value_of(q, "price"), "100");  // carried on every type that has one
            EXPECT_EQ(value_of(q, "stopPrice"), "90");
            EXPECT_EQ(path_of(http->last()), fut ? "/fapi/v1/order" : "/api/v3/order");
        }
    }
    // The futures batch and WebSocket order paths share the translation.
    OrderRequest stop = limit(Side::Sell, "1", "95");
    stop.type = OrderType::StopLimit;
    stop.stop_price = dec("96");
    // This function is static and yields the parameters as JSON text, so the translation can be
    // checked without a client or a scripted reply. It uses the futures names: a stop limit
    // becomes STOP, where the spot query says STOP_LOSS_LIMIT.
    const auto object = BinanceClient::order_params_json(stop, false);
    ASSERT_TRUE(object.ok());
    EXPECT_EQ(nlohmann::json::parse(*object).at("type"), "STOP");
    OrderRequest maker = limit(Side::Buy, "1", "90");
    maker.post_only = true;
    const auto maker_object = nlohmann::json::parse(BinanceClient::order_params_json(maker, false).value());
    EXPECT_EQ(maker_object.at("type"), "LIMIT");
    EXPECT_EQ(maker_object.at("timeInForce"), "GTX");
}

// A USD-M futures order record as the venue documents it.
std::string futures_order(const char* type, const char* price, const char* stop) {
    // The kind is written to both origType and type, so the record is consistent whichever of the
    // two is read. Callers pass "0" as the price of kinds that have no limit price.
    return std::string(R"({"avgPrice":"0.00000","clientOrderId":"f1","cumQuote":"0","executedQty":"0","orderId":1917641,)") +
           R"("origQty":"0.40","origType":")" + type + R"(","price":")" + price +
           R"(","reduceOnly":false,"side":"SELL","positionSide":"BOTH","status":"NEW","stopPrice":")" + stop +
           R"(","closePosition":false,"symbol":"BTCUSDT","time":1579276756075,"timeInForce":"GTC","type":")" + type +
           R"(","updateTime":1579276756075,"workingType":"CONTRACT_PRICE","priceProtect":false})";
}

TEST_F(BinanceRestTest, FuturesOrderRecordsOfEveryTriggeredTypeRead) {
    // On futures one open_orders call uses two replies, the first being the ordinary order
    // listing. The second, "[]", adds nothing, so the five records are those queued first.
    auto client = futures();
    http->ok("[" + futures_order("STOP", "25000", "25100") + "," + futures_order("TAKE_PROFIT", "32000", "31900") + "," +
             futures_order("STOP_MARKET", "0", "25100") + "," + futures_order("TAKE_PROFIT_MARKET", "0", "31900") + "," +
             futures_order("TRAILING_STOP_MARKET", "0", "9300") + "]")
        .ok("[]");
    const auto open = client->open_orders(std::nullopt);
    ASSERT_TRUE(open.ok()) << open.error().to_string();
    ASSERT_EQ(open->size(), 5u);
    // TAKE_PROFIT is a limit kind in the futures names and reads as StopLimit, whereas the spot
    // order of the same name reads as StopMarket. The trailing stop has no kind of its own and
    // reads as StopMarket.
    const OrderType expected[] = {OrderType::StopLimit, OrderType::StopLimit, OrderType::StopMarket,
                                  OrderType::StopMarket, OrderType::StopMarket};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ((*open)[i].order_type, expected[i]) << i;
        EXPECT_EQ((*open)[i].symbol, btc_usdt());
        EXPECT_EQ((*open)[i].id, "1917641");
    }
    EXPECT_EQ((*open)[0].price, dec("25000"));
    // A venue price of "0" on a market kind means that there is no price, so the field must be
    // empty and not hold zero.
    EXPECT_FALSE((*open)[2].price.has_value());

    http->ok(futures_order("TAKE_PROFIT_MARKET", "0", "31900"));
    const auto queried = client->query_order(btc_usdt(), "1917641");
    ASSERT_TRUE(queried.ok()) << queried.error().to_string();
    EXPECT_EQ(queried->order_type, OrderType::StopMarket);
    EXPECT_EQ(queried->client_order_id, "f1");

    // A spot client knows no futures names.
    auto spot = make();
    // One unknown kind fails the whole listing, and the error names it, rather than the record
    // being dropped silently.
    http->ok("[" + futures_order("STOP_MARKET", "0", "1") + "]");
    EXPECT_EQ(spot->open_orders(std::nullopt).error(), ExchangeError::deserialization("unknown order type STOP_MARKET"));
}

// Shows the order of the checks. The first row has both a zero quantity and a missing price, and
// the quantity is what gets reported. The market kind is one the client cannot route, so getting
// InvalidOrder back proves that the request was checked before any path was chosen.
TEST_F(BinanceRestTest, OrderChecksComeFirstAndSendNothing) {
    struct Case {
        OrderType type;
        const char* qty;
        std::optional<std::string> price;
        std::optional<std::string> stop;
        const char* text;
    };
    const Case cases[] = {
        {OrderType::Limit, "0", std::nullopt, std::nullopt, "quantity must be positive"},
        {OrderType::Limit, "1", std::nullopt, std::nullopt, "limit order requires a price"},
        {OrderType::Limit, "1", "0", std::nullopt, "price must be positive"},
        {OrderType::StopLimit, "1", "5", std::nullopt, "stop order requires a stop price"},
        {OrderType::StopMarket, "-1", std::nullopt, "5", "quantity must be positive"},
    };
    // A CoinMFutures client reports the invalid order before the routing error.
    auto client = make({.kind = MarketKind::CoinMFutures});
    for (const auto& c : cases) {
        OrderRequest r = market(Side::Buy, c.qty);
        r.type = c.type;
        if (c.price) r.price = dec(*c.price);
        if (c.stop) r.stop_price = dec(*c.stop);
        r.time_in_force = TimeInForce::Fok;  // would also be refused for StopMarket: the checks win
        const auto placed = client->place_order(r);
        ASSERT_FALSE(placed.ok());
        EXPECT_EQ(placed.error().kind(), Kind::InvalidOrder);
        EXPECT_EQ(placed.error().text(), c.text);
    }
    // No reply was queued for any row, and none was needed, as every case ended before the
    // transport.
    EXPECT_TRUE(http->requests.empty());
}

// In hedge mode an order names the position it acts on, so the side depends on whether it opens or
// reduces. A buy opens a LONG but reduces a SHORT, and a sell the other way round; no reduceOnly
// flag is sent. In one-way mode the flag is sent and no position side. Spot has neither, so a
// reduce-only order there is refused rather than sent without the flag.
TEST_F(BinanceRestTest, PositionParameters) {
    struct Case {
        MarketKind kind;
        PositionMode mode;
        bool reduce_only;
        Side side;
        const char* tail;  // what follows newClientOrderId=c; nullptr: refused
    };
    const Case cases[] = {
        {MarketKind::UsdMFutures, PositionMode::Hedge, false, Side::Buy, "&positionSide=LONG"},
        {MarketKind::UsdMFutures, PositionMode::Hedge, false, Side::Sell, "&positionSide=SHORT"},
        {MarketKind::UsdMFutures, PositionMode::Hedge, true, Side::Buy, "&positionSide=SHORT"},
        {MarketKind::UsdMFutures, PositionMode::Hedge, true, Side::Sell, "&positionSide=LONG"},
        {MarketKind::UsdMFutures, PositionMode::OneWay, true, Side::Sell, "&reduceOnly=true"},
        {MarketKind::UsdMFutures, PositionMode::OneWay, false, Side::Buy, ""},
        {MarketKind::Spot, PositionMode::OneWay, false, Side::Sell, "&newOrderRespType=RESULT"},
        {MarketKind::Spot, PositionMode::Hedge, true, Side::Sell, nullptr},
    };
    for (const auto& c : cases) {
        auto client = make({.kind = c.kind, .position_mode = c.mode});
        OrderRequest r = market(c.side, "1");
        r.client_order_id = "c";
        r.reduce_only = c.reduce_only;
        // The clients of all rows share one script, so the request count keeps growing and has to
        // be taken anew for each row.
        const std::size_t before = http->requests.size();
        http->ok(OrderJson{}.dump());
        const auto placed = client->place_order(r);
        if (c.tail == nullptr) {
            // Drops the reply the refused order did not use, so that it is not left for a later
            // row.
            http->replies.clear();
            ASSERT_FALSE(placed.ok());
            EXPECT_TRUE(placed.error().is_unsupported());
            EXPECT_NE(placed.error().message().find("reduce_only on a spot order"), std::string::npos);
            EXPECT_EQ(http->requests.size(), before);
            continue;
        }
        ASSERT_TRUE(placed.ok()) << placed.error().to_string();
        const std::string q = caller_query(http->last());
        const std::string marker = "newClientOrderId=c";
        // Cuts the query just after the client id and compares all that follows, so an unexpected
        // extra parameter fails the row as surely as a missing one. An empty tail means that the
        // id came last.
        EXPECT_EQ(q.substr(q.find(marker) + marker.size()), c.tail);
    }
}

// The order is also reduce-only, so the expected text fixes where the new parameter goes: after
// reduceOnly=true, at the end of what the caller's request adds.
TEST_F(BinanceRestTest, SelfTradePreventionEndsTheOrderParameters) {
    const std::pair<SelfTradePrevention, const char*> cases[] = {
        {SelfTradePrevention::ExpireMaker, "EXPIRE_MAKER"},
        {SelfTradePrevention::ExpireTaker, "EXPIRE_TAKER"},
        {SelfTradePrevention::ExpireBoth, "EXPIRE_BOTH"},
    };
    auto client = futures();
    for (const auto& [stp, text] : cases) {
        OrderRequest r = market(Side::Sell, "1");
        r.reduce_only = true;
        r.stp = stp;
        r.client_order_id = "c";
        http->ok(OrderJson{}.dump());
        ASSERT_TRUE(client->place_order(r).ok());
        EXPECT_EQ(caller_query(http->last()),
                  std::string("symbol=BTCUSDT&side=SELL&type=MARKET&quantity=1&newClientOrderId=c&reduceOnly=true"
                              "&selfTradePreventionMode=") +
                      text);
    }
}

// Puts query syntax into texts that the caller controls. Each must arrive as one value, with "&"
// as %26, "=" as %3D, "#" as %23 and a space as %20, so that it cannot start a new parameter or
// end the query.
TEST_F(BinanceRestTest, CallerTextsCannotAddOrCutParameters) {
    auto client = make();
    OrderRequest r = limit(Side::Buy, "1", "100");
    r.client_order_id = "1&side=SELL#x y";
    r.market = Symbol("BTC", "USDT&price=1");
    http->ok(OrderJson{}.dump());
    ASSERT_TRUE(client->place_order(r).ok());
    const std::string q = caller_query(http->last());
    EXPECT_EQ(value_of(q, "newClientOrderId"), "1%26side%3DSELL%23x%20y");
    // The symbol text is put in upper case before it is encoded, which is why "price" comes out as
    // PRICE.
    EXPECT_EQ(value_of(q, "symbol"), "BTCUSDT%26PRICE%3D1");
    // value_of returns the first match, so this shows that the real side is still BUY. The SELL in
    // the client id stays inside its own value.
    EXPECT_EQ(value_of(q, "side"), "BUY");
    // A raw "#" starts the fragment of a URL, and what follows it would not be sent as part of the
    // query.
    EXPECT_EQ(http->last().url.find('#'), std::string::npos);

    // The query uses the first reply and the cancel the second. A cancel needs no order in the
    // reply, so "{}" will do.
    http->ok(OrderJson{}.dump()).ok("{}");
    ASSERT_TRUE(client->query_order(btc_usdt(), "7&orderId=8").ok());
    EXPECT_EQ(caller_query(http->last()), "symbol=BTCUSDT&orderId=7%26orderId%3D8");
    ASSERT_TRUE(client->cancel_order(btc_usdt(), "42").ok());
    EXPECT_EQ(caller_query(http->last()), "symbol=BTCUSDT&orderId=42");  // ordinary ids unchanged
}

// A spot stop asks for the RESULT form of the answer, which carries the full order record. The
// kind is read back from the venue's name, STOP_LOSS, as StopMarket.
TEST_F(BinanceRestTest, SpotStopOrderAnsweredWithTheFullResultReadsAsPlaced) {
    auto client = make();
    OrderRequest r = market(Side::Sell, "0.5");
    r.type = OrderType::StopMarket;
    r.stop_price = dec("25000");
    OrderJson reply;
    reply.type = "STOP_LOSS";
    reply.side = "SELL";
    // Spot writes its zero price with eight decimals; a record with such a price must still be
    // accepted for a market kind.
    reply.price = "0.00000000";
    http->ok(reply.dump());
    const auto placed = client->place_order(r);
    ASSERT_TRUE(placed.ok()) << placed.error().to_string();
    EXPECT_EQ(placed->order_type, OrderType::StopMarket);
    EXPECT_EQ(value_of(caller_query(http->last()), "newOrderRespType"), "RESULT");
    EXPECT_EQ(value_of(caller_query(http->last()), "stopPrice"), "25000");
}

TEST_F(BinanceRestTest, TradingFiltersRefuseBeforeSending) {
    auto client = make();
    binance::TradingFilters f;
    f.min_qty = dec("0.001");
    f.max_qty = dec("100");
    f.step_size = dec("0.001");
    f.min_price = dec("0.01");
    f.max_price = dec("1000000");
    f.tick_size = dec("0.01");
    f.min_notional = dec("10");
    // Filters are looked up by symbol. Once this entry is set, orders for the market are checked
    // against it before they are sent.
    client->filters[btc_usdt()] = f;
    // Each request breaks one rule and keeps to the ones checked before it. 0.0015 is one and a
    // half steps of 0.001, and 100.005 falls between two ticks of 0.01. In the last row 0.010
    // times 100.00 is 1.00000: the product keeps the decimals of both factors, and the message
    // shows them.
    const std::pair<OrderRequest, const char*> cases[] = {
        {limit(Side::Buy, "0.0005", "100"), "LOT_SIZE: quantity 0.0005 below minimum 0.001"},
        {limit(Side::Buy, "101", "100"), "LOT_SIZE: quantity 101 above maximum 100"},
        {limit(Side::Buy, "0.0015", "100"), "LOT_SIZE: quantity 0.0015 not a multiple of step 0.001"},
        {limit(Side::Buy, "1", "0.001"), "PRICE_FILTER: price 0.001 below minimum 0.01"},
        {limit(Side::Buy, "1", "2000000"), "PRICE_FILTER: price 2000000 above maximum 1000000"},
        {limit(Side::Buy, "1", "100.005"), "PRICE_FILTER: price 100.005 not a multiple of tick 0.01"},
        {limit(Side::Buy, "0.010", "100.00"), "MIN_NOTIONAL: notional 1.00000 below minimum 10"},
    };
    for (const auto& [request, text] : cases) {
        const auto placed = client->place_order(request);
        ASSERT_FALSE(placed.ok()) << text;
        EXPECT_EQ(placed.error(), ExchangeError::filter_violation(text));
    }
    EXPECT_TRUE(http->requests.empty());
    http->ok(OrderJson{}.dump()).ok(OrderJson{}.dump());
    // 0.2 is 200 steps, 100.01 is 10001 ticks, and the notional of 20.002 is above the minimum of
    // 10, so all the rules hold.
    EXPECT_TRUE(client->place_order(limit(Side::Buy, "0.2", "100.01")).ok());
    EXPECT_TRUE(client->place_order(market(Side::Buy, "0.2")).ok());  // no price: the price checks pass
}

TEST_F(BinanceRestTest, CancelSucceedsOnAnySuccessReply) {
    auto client = futures();
    // Neither a status other than 200 nor a body that is not JSON turns a successful cancel into
    // an error. Treating it as failed could lead the caller to cancel an order that is already
    // gone.
    http->reply(202, "not json at all");
    EXPECT_TRUE(client->cancel_order(btc_usdt(), "42").ok());
    EXPECT_EQ(http->last().method, HttpMethod::Delete);
    EXPECT_EQ(path_of(http->last()), "/fapi/v1/order");
    // Not in the order book, nor in the algo book: the order book's not-found.
    http->reply(400, R"({"code":-2011,"msg":"Unknown order sent."})").reply(400, R"({"code":-2013,"msg":"Order does not exist."})");
    // Two replies are used here. The first failure is the one returned, with its own code -2011,
    // and the -2013 from the second lookup is not shown.
    EXPECT_EQ(client->cancel_order(btc_usdt(), "42").error(),
              from_code(ExchangeError::not_found("Unknown order sent."), "-2011"));
}

TEST_F(BinanceRestTest, QueryOrderReadsTheReply) {
    auto client = make();
    // The second record has an id but none of the other fields. It must fail as a whole instead of
    // giving an order filled with defaults.
    http->ok(OrderJson{}.dump()).ok(R"({"orderId":1})");
    const auto order = client->query_order(btc_usdt(), "42");
    ASSERT_TRUE(order.ok());
    EXPECT_EQ(http->last().method, HttpMethod::Get);
    EXPECT_EQ(path_of(http->last()), "/api/v3/order");
    const auto bad = client->query_order(btc_usdt(), "1");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind(), Kind::Deserialization);
}

TEST_F(BinanceRestTest, OpenOrders) {
    auto client = make();
    OrderJson eth;
    eth.symbol = "ETHBTC";
    // No market is asked for here, so the symbol has to come from the record: "ETHBTC" is split
    // into ETH and BTC.
    http->ok("[" + eth.dump() + "]");
    const auto all = client->open_orders(std::nullopt);
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(caller_query(http->last()), "");
    EXPECT_EQ(path_of(http->last()), "/api/v3/openOrders");
    ASSERT_EQ(all->size(), 1u);
    EXPECT_EQ((*all)[0].symbol, Symbol("ETH", "BTC"));

    http->ok("[" + eth.dump() + "," + OrderJson{}.dump() + "]");
    const auto one = client->open_orders(btc_usdt());
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(caller_query(http->last()), "symbol=BTCUSDT");
    ASSERT_EQ(one->size(), 2u);
    // With a market asked for, the orders take that symbol and the record's own text is not used.
    // The ETHBTC record queued above therefore comes back as BTC/USDT.
    EXPECT_EQ((*one)[0].symbol, btc_usdt());

    http->ok("[]");
    EXPECT_TRUE(client->open_orders(std::nullopt)->empty());
    OrderJson broken;
    broken.status = "WEIRD";
    // The good record in front does not rescue the listing. A caller gets the full list or an
    // error, not a part that looks complete.
    http->ok("[" + OrderJson{}.dump() + "," + broken.dump() + "]");
    EXPECT_EQ(client->open_orders(std::nullopt).error(), ExchangeError::deserialization("unknown status WEIRD"));

    auto fut = futures();
    // The futures listing takes two requests, so two empty replies are queued. The order endpoint
    // is the first of them, which is the last request but one.
    http->ok("[]").ok("[]");
    ASSERT_TRUE(fut->open_orders(std::nullopt).ok());
    EXPECT_EQ(path_of(http->requests[http->requests.size() - 2]), "/fapi/v1/openOrders");
}

// A listing holds every kind and status the venue documents; none fails it.
TEST_F(BinanceRestTest, SpotOpenOrdersOfEveryKindAndStatus) {
    auto client = make();
    const std::pair<const char*, OrderType> kinds[] = {
        {"MARKET", OrderType::Market},          {"LIMIT", OrderType::Limit},
        {"LIMIT_MAKER", OrderType::Limit},      {"STOP_LOSS", OrderType::StopMarket},
        {"TAKE_PROFIT", OrderType::StopMarket}, {"STOP_LOSS_LIMIT", OrderType::StopLimit},
        {"TAKE_PROFIT_LIMIT", OrderType::StopLimit},
    };
    // The opening bracket makes the text one character long. The size test in the loop therefore
    // adds a comma before every record but the first.
    std::string listing = "[";
    for (const auto& [type, kind] : kinds) {
        OrderJson o;
        o.type = type;
        o.status = "PENDING_NEW";  // an order list's order that waits for its working order
        if (listing.size() > 1) listing += ",";
        listing += o.dump();
    }
    http->ok(listing + "]");
    const auto open = client->open_orders(btc_usdt());
    ASSERT_TRUE(open.ok()) << open.error().to_string();
    ASSERT_EQ(open->size(), std::size(kinds));
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        // The records were written in the order of the table, so the index links each order to its
        // row. LIMIT_MAKER reads as a plain limit, and the take-profit kinds read as their stop
        // counterparts.
        EXPECT_EQ((*open)[i].order_type, kinds[i].second) << kinds[i].first;
        // PENDING_NEW has no status of its own on the caller's side and reads as New.
        EXPECT_EQ((*open)[i].status, OrderStatus::New);
    }
}

TEST_F(BinanceRestTest, Balances) {
    auto client = make();
    // The LTC row holds nothing, yet it is expected in the result: spot balances are passed on
    // without dropping empty assets.
    http->ok(R"({"makerCommission":10,"balances":[{"asset":"BTC","free":"1.5","locked":"0.5"},)"
             R"({"asset":"LTC","free":"0.00000000","locked":"0.00000000"}]})");
    const auto spot = client->balances();
    ASSERT_TRUE(spot.ok());
    EXPECT_EQ(path_of(http->last()), "/api/v3/account");
    EXPECT_EQ(caller_query(http->last()), "");
    ASSERT_EQ(spot->size(), 2u);
    EXPECT_EQ((*spot)[0], (Balance{"BTC", dec("1.5"), dec("0.5")}));
    EXPECT_EQ((*spot)[1], (Balance{"LTC", dec("0"), dec("0")}));

    auto fut = futures();
    // Futures gives a total and an available figure and no locked one. Locked is the difference,
    // so 100 less 60 gives 40 for USDT. For BNB 100 less 120 would be -20, which is raised to 0.
    http->ok(R"([{"accountAlias":"x","asset":"USDT","balance":"100","availableBalance":"60"},)"
             R"({"asset":"BNB","balance":"100","availableBalance":"120"}])");
    const auto margin = fut->balances();
    ASSERT_TRUE(margin.ok());
    EXPECT_EQ(path_of(http->last()), "/fapi/v2/balance");
    ASSERT_EQ(margin->size(), 2u);
    EXPECT_EQ((*margin)[0], (Balance{"USDT", dec("60"), dec("40")}));
    // Locked is worked out from the two figures and never goes below zero.
    EXPECT_EQ((*margin)[1], (Balance{"BNB", dec("120"), dec("0")}));

    // A figure that cannot be read fails the call, and the message quotes the text, so that a bad
    // balance is not taken for zero.
    http->ok(R"([{"asset":"USDT","balance":"1","availableBalance":"x"}])");
    const auto bad = fut->balances();
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().text().find("invalid decimal \"x\""), std::string::npos);
    // This goes to the spot client. The member is there but is an object where an array is
    // expected, which is an error and not an empty account.
    http->ok(R"({"balances":{}})");
    EXPECT_EQ(client->balances().error().kind(), Kind::Deserialization);
}

// The JSON form has its members in alphabetical order, unlike the query, and holds numbers and
// flags as strings, so reduceOnly is "true" in quotes. The comparison is on the exact text, so a
// change of order or of type shows up.
TEST(BinanceOrderJson, MembersSortedAllTexts) {
    OrderRequest r = limit(Side::Sell, "2.50", "101.00");
    r.reduce_only = true;
    const auto text = BinanceClient::order_params_json(r, false);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text,
              R"({"price":"101","quantity":"2.5","reduceOnly":"true","side":"SELL","symbol":"BTCUSDT",)"
              R"("timeInForce":"GTC","type":"LIMIT"})");
    // With the second argument true the text is built for hedge mode. A reduce-only buy then
    // becomes positionSide SHORT, and the reduceOnly member is left out.
    OrderRequest hedged = market(Side::Buy, "1");
    hedged.reduce_only = true;
    // The quote inside the id has to be escaped in the JSON text, or it would end the string
    // early.
    hedged.client_order_id = "id\"1";
    hedged.stp = SelfTradePrevention::ExpireTaker;
    EXPECT_EQ(BinanceClient::order_params_json(hedged, true).value(),
              R"({"newClientOrderId":"id\"1","positionSide":"SHORT","quantity":"1","selfTradePreventionMode":)"
              R"("EXPIRE_TAKER","side":"BUY","symbol":"BTCUSDT","type":"MARKET"})");
    OrderRequest fok = market(Side::Buy, "1");
    fok.time_in_force = TimeInForce::Fok;
    EXPECT_TRUE(BinanceClient::order_params_json(fok, false).error().is_unsupported());
    OrderRequest bad_utf8 = market(Side::Buy, "1");
    // These two bytes are not valid UTF-8 and so cannot be written as JSON text. The caller must
    // get an InvalidOrder error back, not an exception.
    bad_utf8.client_order_id = std::string("\xff\xfe");
    EXPECT_EQ(BinanceClient::order_params_json(bad_utf8, false).error().kind(), Kind::InvalidOrder);
}

// ---- derivatives ----

TEST_F(BinanceRestTest, PositionsSkipFlatRowsAndSplitSymbols) {
    // The reply mixes symbols although one market is asked for, and the rows are not filtered by
    // it. Only the flat row, with an amount of 0.000, is left out, so four rows give three
    // positions.
    auto client = futures();
    http->ok(R"([)"
             R"({"symbol":"BTCUSDT","positionAmt":"0.000","entryPrice":"0","markPrice":"0","unRealizedProfit":"0","leverage":"20","marginType":"cross"},)"
             R"({"symbol":"ETHUSDT","positionAmt":"-0.5","entryPrice":"2000","markPrice":"1990","unRealizedProfit":"5","leverage":"10","marginType":"ISOLATED"},)"
             R"({"symbol":"XYZABC","positionAmt":"2","entryPrice":"1","markPrice":"1.1","unRealizedProfit":"0.2","leverage":"5","marginType":"Isolated"},)"
             R"({"symbol":"BTCUSDT","positionAmt":"1","entryPrice":"1","markPrice":"1","unRealizedProfit":"0","leverage":"5","marginType":"crossed"}])");
    const auto list = client->positions(btc_usdt());
    ASSERT_TRUE(list.ok()) << list.error().to_string();
    EXPECT_EQ(caller_query(http->last()), "symbol=BTCUSDT");
    EXPECT_EQ(path_of(http->last()), "/fapi/v2/positionRisk");
    ASSERT_EQ(list->size(), 3u);
    const Position& short_eth = (*list)[0];
    EXPECT_EQ(short_eth.symbol, Symbol("ETH", "USDT"));
    // The sign of positionAmt gives the side and the quantity is kept positive: -0.5 is a short of
    // 0.5.
    EXPECT_EQ(short_eth.side, PositionSide::Short);
    EXPECT_EQ(short_eth.quantity, dec("0.5"));
    EXPECT_EQ(short_eth.entry_price, dec("2000"));
    EXPECT_EQ(short_eth.mark_price, dec("1990"));
    EXPECT_EQ(short_eth.unrealized_pnl, dec("5"));
    EXPECT_EQ(short_eth.leverage, dec("10"));
    EXPECT_EQ(short_eth.margin_mode, MarginMode::Isolated);
    // This text does not end in a quote asset the splitter knows. The row is kept with the whole
    // text as the base and an empty quote, so that the position is not lost.
    EXPECT_EQ((*list)[1].symbol, Symbol("XYZABC", ""));
    EXPECT_EQ((*list)[1].side, PositionSide::Long);
    EXPECT_EQ((*list)[1].margin_mode, MarginMode::Isolated);
    // Both "cross" and "crossed" have to be understood, and the isolated rows above differ in
    // their letter case.
    EXPECT_EQ((*list)[2].margin_mode, MarginMode::Cross);

    // One unreadable price fails the whole call, as a position with a made-up entry price would
    // mislead the caller.
    http->ok(R"([{"symbol":"BTCUSDT","positionAmt":"1","entryPrice":"n/a","markPrice":"1","unRealizedProfit":"0","leverage":"5","marginType":"cross"}])");
    const auto bad = client->positions(std::nullopt);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(caller_query(http->last()), "");
    EXPECT_NE(bad.error().text().find("invalid decimal \"n/a\""), std::string::npos);
}

TEST_F(BinanceRestTest, LeverageAndMarginType) {
    auto client = futures();
    // One reply each for the leverage call and the two margin calls below. The margin replies are
    // empty objects, since success there needs nothing from the body.
    http->ok("{\"leverage\":20}").ok("{}").ok("{}");
    ASSERT_TRUE(client->set_leverage(Symbol("ETH", "USDT"), 20).ok());
    EXPECT_EQ(http->last().method, HttpMethod::Post);
    EXPECT_EQ(path_of(http->last()), "/fapi/v1/leverage");
    EXPECT_EQ(caller_query(http->last()), "symbol=ETHUSDT&leverage=20");
    ASSERT_TRUE(client->set_margin_mode(btc_usdt(), MarginMode::Cross).ok());
    EXPECT_EQ(path_of(http->last()), "/fapi/v1/marginType");
    EXPECT_EQ(caller_query(http->last()), "symbol=BTCUSDT&marginType=CROSSED");
    ASSERT_TRUE(client->set_margin_mode(btc_usdt(), MarginMode::Isolated).ok());
    EXPECT_EQ(caller_query(http->last()), "symbol=BTCUSDT&marginType=ISOLATED");
    // The market already has the mode asked for: nothing to do, which is success.
    http->reply(400, R"({"code":-4046,"msg":"No need to change margin type."})");
    // Here a 400 counts as success. Setting the same mode twice therefore gives the same result as
    // setting it once.
    EXPECT_TRUE(client->set_margin_mode(btc_usdt(), MarginMode::Isolated).ok());
    // Any other refusal stays an error.
    http->reply(400, R"({"code":-4047,"msg":"Margin type cannot be changed if there exists open orders."})");
    EXPECT_EQ(client->set_margin_mode(btc_usdt(), MarginMode::Isolated).error(),
              ExchangeError::venue("-4047", "Margin type cannot be changed if there exists open orders."));
    // The body is not JSON and so has no venue code. The HTTP status takes the place of the code,
    // and the raw body becomes the message.
    http->reply(502, "<html>bad gateway</html>");
    EXPECT_EQ(client->set_margin_mode(btc_usdt(), MarginMode::Cross).error(),
              ExchangeError::venue("502", "<html>bad gateway</html>"));
}

// A long of 0.010, shown by the positive amount. Closing it takes a sell, and the quantity is sent
// as 0.01.
const char* kLongRow =
    R"([{"symbol":"BTCUSDT","positionAmt":"0.010","entryPrice":"30000","markPrice":"30100","unRealizedProfit":"1","leverage":"10","marginType":"cross"}])";
// A short of 0.3, shown by the negative amount. Closing it takes a buy of 0.3.
const char* kShortRow =
    R"([{"symbol":"BTCUSDT","positionAmt":"-0.3","entryPrice":"30000","markPrice":"30100","unRealizedProfit":"1","leverage":"10","marginType":"cross"}])";

TEST_F(BinanceRestTest, ClosePositionPlacesAReduceOnlyMarketOrder) {
    auto client = futures();
    OrderJson reply;
    reply.type = "MARKET";
    reply.side = "SELL";
    reply.client_id = "";  // the closing order keeps the id it was sent with
    // Closing takes two requests: the position query, answered with the long row, and then the
    // order itself.
    http->ok(kLongRow).ok(reply.dump());
    // The closing order is named like any other, so that it can be found again.
    const std::string id = "olex-" + std::to_string(client->client_id_counter.next() + 1);
    // Reading the counter used up one number, so the client takes the one after it. This is why
    // the expected id was built from the value plus one, and why no other id may be drawn in
    // between.
    const auto closed = client->close_position(btc_usdt());
    ASSERT_TRUE(closed.ok()) << closed.error().to_string();
    ASSERT_EQ(http->requests.size(), 2u);
    EXPECT_EQ(caller_query(http->requests[0]), "symbol=BTCUSDT");
    EXPECT_EQ(path_of(http->requests[1]), "/fapi/v1/order");
    EXPECT_EQ(caller_query(http->requests[1]),
              "symbol=BTCUSDT&side=SELL&type=MARKET&quantity=0.01&newClientOrderId=" + id + "&reduceOnly=true");
    EXPECT_EQ(closed->side, Side::Sell);
    // The reply has an empty client id, so this value can only come from the request that was
    // sent.
    EXPECT_EQ(closed->client_order_id, id);

    auto hedged = futures(PositionMode::Hedge);
    // The same order reply serves again, although its side is SELL. What matters here is the
    // query, which must buy and name the SHORT position instead of sending reduceOnly.
    http->ok(kShortRow).ok(reply.dump());
    // The counter belongs to the client, so the expected number has to be read from this one and
    // not from the client used above.
    const std::string hedged_id = "olex-" + std::to_string(hedged->client_id_counter.next() + 1);
    ASSERT_TRUE(hedged->close_position(btc_usdt()).ok());
    EXPECT_EQ(caller_query(http->last()),
              "symbol=BTCUSDT&side=BUY&type=MARKET&quantity=0.3&newClientOrderId=" + hedged_id + "&positionSide=SHORT");
}

TEST_F(BinanceRestTest, ClosePositionWithoutAPosition) {
    auto client = futures();
    // The reply has an open position, but in another market. It must not be closed in place of the
    // one asked for.
    http->ok(R"([{"symbol":"ETHUSDT","positionAmt":"1","entryPrice":"1","markPrice":"1","unRealizedProfit":"0","leverage":"5","marginType":"cross"}])");
    const auto r = client->close_position(btc_usdt());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), ExchangeError::not_found("no open position for BTC/USDT"));
    // Only the position query went out, so a failed lookup leads to no order.
    EXPECT_EQ(http->requests.size(), 1u);
}

// ---- amend ----

TEST_F(BinanceRestTest, FuturesAmendModifiesInPlace) {
    // A futures amend first reads the order and then changes it with a PUT. The query supplies
    // what the caller left out: the side, and the quantity when that is not given.
    auto client = futures();
    OrderJson resting;
    resting.side = "SELL";
    resting.orig = "3";
    resting.executed = "1";
    resting.status = "PARTIALLY_FILLED";
    OrderJson modified = resting;
    modified.price = "101.5";
    http->ok(resting.dump()).ok(modified.dump());
    const auto r = client->amend_order(btc_usdt(), "42", dec("101.50"), std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    ASSERT_EQ(http->requests.size(), 2u);
    EXPECT_EQ(http->requests[0].method, HttpMethod::Get);
    EXPECT_EQ(http->requests[1].method, HttpMethod::Put);
    EXPECT_EQ(path_of(http->requests[1]), "/fapi/v1/order");
    // The quantity is the order's full size of 3, not the 2 still open after a fill of 1. An amend
    // in place keeps the order and its fills, unlike the spot replacement, which is a new order.
    EXPECT_EQ(caller_query(http->requests[1]), "symbol=BTCUSDT&orderId=42&side=SELL&quantity=3&price=101.5");
    EXPECT_EQ(r->price, dec("101.5"));
}

// The venue's cancel-replace success: two status texts and both orders.
std::string replace_reply(const OrderJson& new_order) {
    // The cancelled order keeps the default id 42. A test that gives the new order another id can
    // then tell which of the two was read.
    OrderJson cancelled;
    cancelled.status = "CANCELED";
    return R"({"cancelResult":"SUCCESS","newOrderResult":"SUCCESS","cancelResponse":)" + cancelled.dump() +
           R"(,"newOrderResponse":)" + new_order.dump() + "}";
}

// Spot has no change in place here, so the amend reads the order and then sends one cancel-replace
// request. The caller gives only a quantity; the price, side, time in force and client id come
// from the record.
TEST_F(BinanceRestTest, SpotAmendCancelsAndReplaces) {
    auto client = make();
    OrderJson resting;  // limit buy 1 at 30000, client id abc
    OrderJson replaced;
    // An id other than that of the cancelled order, so the check on "43" fails if the wrong half
    // of the reply is read.
    replaced.id = 43;
    replaced.orig = "2";
    http->ok(resting.dump()).ok(replace_reply(replaced));
    const auto r = client->amend_order(btc_usdt(), "42", std::nullopt, dec("2.000"));
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    EXPECT_EQ(http->last().method, HttpMethod::Post);
    EXPECT_EQ(path_of(http->last()), "/api/v3/order/cancelReplace");
    EXPECT_EQ(caller_query(http->last()),
              "symbol=BTCUSDT&cancelReplaceMode=STOP_ON_FAILURE&cancelOrderId=42&side=BUY&type=LIMIT&quantity=2"
              "&price=30000&timeInForce=GTC&newClientOrderId=abc&newOrderRespType=RESULT");
    // The new order, not the cancelled one (id 42) nor a status text.
    EXPECT_EQ(r->id, "43");
    EXPECT_EQ(r->quantity, dec("2"));
    EXPECT_EQ(r->status, OrderStatus::New);
}

TEST_F(BinanceRestTest, SpotAmendOfAnOrderWithANegativeFillSendsNothing) {
    // What is open is worked out from the query: a filled quantity of -1 on
    // a 1-lot order once made the replacement an order of 2.
    auto client = make();
    OrderJson resting;
    resting.executed = "-1";
    // One reply is enough, because the amend must stop at the query. The request count and the GET
    // below confirm that no replacement was sent.
    http->ok(resting.dump());
    const auto r = client->amend_order(btc_usdt(), "42", dec("29999"), std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), ExchangeError::deserialization("negative quantity -1 in field `executedQty`"));
    EXPECT_EQ(http->requests.size(), 1u);
    EXPECT_EQ(http->last().method, HttpMethod::Get);
}

TEST_F(BinanceRestTest, SpotAmendKeepsTypeTimeInForceAndClientId) {
    auto client = make();
    // A post-only order stays post-only: LIMIT_MAKER takes no timeInForce.
    OrderJson maker;
    // The shared record text still says timeInForce GTC for this kind. The amend has to leave it
    // out by itself, and the exact query below shows that it does.
    maker.type = "LIMIT_MAKER";
    maker.client_id = "mm-1";
    http->ok(maker.dump()).ok(replace_reply(maker));
    ASSERT_TRUE(client->amend_order(btc_usdt(), "42", dec("29999"), std::nullopt).ok());
    EXPECT_EQ(caller_query(http->last()),
              "symbol=BTCUSDT&cancelReplaceMode=STOP_ON_FAILURE&cancelOrderId=42&side=BUY&type=LIMIT_MAKER&quantity=1"
              "&price=29999&newClientOrderId=mm-1&newOrderRespType=RESULT");

    // The time in force the venue holds goes with the order; a record without
    // one, or without a client id, gives GTC and no id.
    std::string ioc = OrderJson{}.dump();
    // The pattern includes its quotes and is five characters long, the same as its replacement, so
    // the rest of the record stays as it was.
    ioc.replace(ioc.find("\"GTC\""), 5, "\"IOC\"");
    http->ok(ioc).ok(replace_reply(OrderJson{}));
    ASSERT_TRUE(client->amend_order(btc_usdt(), "42", dec("1"), std::nullopt).ok());
    EXPECT_EQ(value_of(caller_query(http->last()), "timeInForce"), "IOC");
    OrderJson bare;
    // An empty id in the record counts as no id.
    bare.client_id = "";
    std::string no_tif = bare.dump();
    // The erased text starts at the comma before the member. As timeInForce is the last member,
    // the closing brace then follows the one before it and the record remains valid JSON.
    no_tif.erase(no_tif.find(",\"timeInForce\""), std::string(",\"timeInForce\":\"GTC\"").size());
    http->ok(no_tif).ok(replace_reply(OrderJson{}));
    // The replacement is an order of its own: without an id to keep it gets one.
    const std::string fresh = "olex-" + std::to_string(client->client_id_counter.next() + 1);
    // The expected id was taken from the counter just above, so this amend has to be the next call
    // that draws a number.
    ASSERT_TRUE(client->amend_order(btc_usdt(), "42", dec("1"), std::nullopt).ok());
    EXPECT_EQ(value_of(caller_query(http->last()), "timeInForce"), "GTC");
    EXPECT_EQ(value_of(caller_query(http->last()), "newClientOrderId"), fresh);
}

// A replace has two halves that can fail apart, and the caller must learn whether an order is
// still resting. The error takes the code and text of the half that failed and puts in front of
// them what happened to both. If the new order was placed, its id 43 is named so that the caller
// can find it.
TEST_F(BinanceRestTest, SpotAmendReportsWhichHalfOfAFailedReplaceHappened) {
    // Both records are built by a lambda that is called at once, so they can be constant and
    // joined into the table below.
    const std::string cancelled = [] {
        OrderJson o;
        o.status = "CANCELED";
        return o.dump();
    }();
    const std::string placed = [] {
        OrderJson o;
        o.id = 43;
        return o.dump();
    }();
    struct Case {
        int status;
        std::string body;
        // The comparison covers the kind, the code and the message together. In the first row the
        // code is -2010, from the failed new order, and not -2021, which only says that the pair
        // failed in part.
        ExchangeError expected;
    };
    const Case cases[] = {
        {409,
         R"({"code":-2021,"msg":"Order cancel-replace partially failed.","data":{"cancelResult":"SUCCESS",)"
         R"("newOrderResult":"FAILURE","cancelResponse":)" + cancelled +
             R"(,"newOrderResponse":{"code":-2010,"msg":"Order would immediately match and take."}}})",
         ExchangeError::order_rejected("-2010", "cancel-replace: the order was cancelled, but its replacement was not "
                                                "placed: Order would immediately match and take.")},
        {409,
         R"({"code":-2021,"msg":"Order cancel-replace partially failed.","data":{"cancelResult":"FAILURE",)"
         R"("newOrderResult":"SUCCESS","cancelResponse":{"code":-2011,"msg":"Unknown order sent."},)"
         R"("newOrderResponse":)" + placed + "}}",
         ExchangeError::order_rejected("-2011", "cancel-replace: the replacement order 43 was placed, but the order "
                                                "was not cancelled: Unknown order sent.")},
        {400,
         R"({"code":-2022,"msg":"Order cancel-replace failed.","data":{"cancelResult":"FAILURE",)"
         R"("newOrderResult":"NOT_ATTEMPTED","cancelResponse":{"code":-2011,"msg":"Unknown order sent."},)"
         R"("newOrderResponse":null}})",
         ExchangeError::order_rejected("-2011", "cancel-replace: the order was not cancelled and no replacement was "
                                                "placed: Unknown order sent.")},
        // A half without its own code and text takes the reply's.
        {400,
         R"({"code":-2022,"msg":"Order cancel-replace failed.","data":{"cancelResult":"FAILURE",)"
         R"("newOrderResult":"FAILURE"}})",
         ExchangeError::order_rejected("-2022", "cancel-replace: the order was not cancelled and no replacement was "
                                                "placed: Order cancel-replace failed.")},
        // No halves reported: the ordinary mapping.
        {400, R"({"code":-1013,"msg":"Filter failure: PRICE_FILTER"})",
         ExchangeError::venue("-1013", "Filter failure: PRICE_FILTER")},
        {502, "<html>bad gateway</html>", ExchangeError::venue("502", "<html>bad gateway</html>")},
    };
    auto client = make();
    for (const auto& c : cases) {
        // Each amend uses two replies: the order query, which succeeds, and then the failure under
        // test. The query must succeed or the replace would not be reached.
        http->ok(OrderJson{}.dump()).reply(c.status, c.body);
        EXPECT_EQ(client->amend_order(btc_usdt(), "42", dec("29000"), std::nullopt).error(), c.expected) << c.body;
    }
    // A rate limit has to keep its own kind, so that a caller can tell "try later" from a refused
    // replacement.
    http->ok(OrderJson{}.dump()).reply(429, R"({"code":-1003,"msg":"Too many requests."})");
    EXPECT_EQ(client->amend_order(btc_usdt(), "42", dec("29000"), std::nullopt).error().kind(), Kind::RateLimited);
}

// The replacement is a new order with no fills, so it may only ask for what is still open. With
// 1.0 ordered and 0.4 filled it asks for 0.6; sending 1.0 again could fill 1.4 in total.
TEST_F(BinanceRestTest, SpotAmendReplacesOnlyWhatIsLeft) {
    auto client = make();
    OrderJson partly;
    partly.orig = "1.0";
    partly.executed = "0.4";
    partly.cumulative_quote = "12000";
    partly.status = "PARTIALLY_FILLED";
    http->ok(partly.dump()).ok(replace_reply(OrderJson{}));
    ASSERT_TRUE(client->amend_order(btc_usdt(), "42", dec("29000"), std::nullopt).ok());
    const std::string q = caller_query(http->last());
    EXPECT_EQ(value_of(q, "quantity"), "0.6");
    EXPECT_EQ(value_of(q, "price"), "29000");

    OrderJson filled = partly;
    // Now 1.0 of 1.0 is filled and nothing is left to replace. The amend must refuse after the
    // query, as there is no quantity to send.
    filled.executed = "1.0";
    filled.status = "FILLED";
    http->ok(filled.dump());
    const auto refused = client->amend_order(btc_usdt(), "42", dec("29000"), std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), Kind::InvalidOrder);
    EXPECT_EQ(http->requests.size(), 3u);  // only the query was sent
}

TEST_F(BinanceRestTest, SpotAmendRefusesStopOrdersAfterTheQueryOnly) {
    // The caller gives only an id, so the order's kind is not known until the query returns. That
    // is why one request is expected for each kind and not none.
    auto client = make();
    for (const char* type : {"STOP_LOSS", "STOP_LOSS_LIMIT", "TAKE_PROFIT_LIMIT"}) {
        OrderJson stop;
        stop.type = type;
        http->ok(stop.dump());
        const std::size_t before = http->requests.size();
        const auto r = client->amend_order(btc_usdt(), "42", dec("1"), std::nullopt);
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(r.error().is_unsupported());
        EXPECT_NE(r.error().message().find("an amend of a stop order"), std::string::npos);
        // One more request than before, and it was a GET, so the resting stop was neither
        // cancelled nor replaced.
        EXPECT_EQ(http->requests.size(), before + 1);
        EXPECT_EQ(http->last().method, HttpMethod::Get);
    }
}

TEST_F(BinanceRestTest, SpotAmendOfAnUnpricedOrderAndMalformedReplies) {
    auto client = make();
    OrderJson mkt;
    mkt.type = "MARKET";
    // A price of "0" is read as no price, so the amend has none to carry over. The query below has
    // no price parameter, and no timeInForce either, although the record holds one.
    mkt.price = "0";
    http->ok(mkt.dump()).ok(replace_reply(mkt));
    ASSERT_TRUE(client->amend_order(btc_usdt(), "42", std::nullopt, dec("1")).ok());
    EXPECT_EQ(caller_query(http->last()),
              "symbol=BTCUSDT&cancelReplaceMode=STOP_ON_FAILURE&cancelOrderId=42&side=BUY&type=MARKET&quantity=1"
              "&newClientOrderId=abc&newOrderRespType=RESULT");

    // newOrderResult is a status text; an order there is not the reply's shape.
    for (const std::string& body : {std::string(R"({"cancelResult":"SUCCESS","newOrderResult":"SUCCESS"})"),
                                   R"({"cancelResult":"SUCCESS","newOrderResult":)" + OrderJson{}.dump() + "}",
                                   std::string(R"({"newOrderResponse":"SUCCESS"})")}) {
        // The order query succeeds and the replace answers with status 200, yet the body lacks a
        // usable new order. Success cannot be reported without it, so the amend returns an error.
        http->ok(OrderJson{}.dump()).ok(body);
        EXPECT_EQ(client->amend_order(btc_usdt(), "42", dec("1"), std::nullopt).error(),
                  ExchangeError::deserialization("missing newOrderResponse"))
            << body;
    }
    // Here the new order is an object but has too few fields. The error is then that of an
    // unreadable order and not of a missing one.
    http->ok(OrderJson{}.dump()).ok(R"({"newOrderResponse":{"orderId":1}})");
    EXPECT_EQ(client->amend_order(btc_usdt(), "42", dec("1"), std::nullopt).error().kind(), Kind::Deserialization);

    // The order is unknown at the query, so the amend ends there. The venue's not-found comes back
    // with its code, and the last request is still the GET.
    http->reply(400, R"({"code":-2013,"msg":"Order does not exist."})");
    EXPECT_EQ(client->amend_order(btc_usdt(), "9", dec("1"), std::nullopt).error(),
              from_code(ExchangeError::not_found("Order does not exist."), "-2013"));
    EXPECT_EQ(http->last().method, HttpMethod::Get);
}

// ---- batches ----

TEST_F(BinanceRestTest, FuturesBatchPlaceSendsOneArrayAndReadsEachLeg) {
    // One request carries both orders and the answer is read leg by leg, so one refused order does
    // not hide another that was placed.
    auto client = futures();
    OrderRequest first = limit(Side::Buy, "1", "100");
    first.client_order_id = "b1";
    OrderRequest second = market(Side::Sell, "2");
    second.reduce_only = true;
    second.client_order_id = "b2";
    OrderJson placed;
    // The reply has four elements for two orders. Results follow the reply, which lets one call
    // cover a placed order, a refusal with text, a refusal without text and an element that cannot
    // be read.
    http->ok("[" + placed.dump() + R"(,{"code":-2022,"msg":"ReduceOnly Order is rejected."},{"code":-1},{"orderId":"x"}])");
    const auto legs = client->place_batch({first, second});
    ASSERT_TRUE(legs.ok()) << legs.error().to_string();
    const HttpRequest& sent = http->last();
    EXPECT_EQ(sent.method, HttpMethod::Post);
    EXPECT_EQ(path_of(sent), "/fapi/v1/batchOrders");
    const std::string q = caller_query(sent);
    ASSERT_EQ(q.rfind("batchOrders=", 0), 0u);
    EXPECT_EQ(q.find_first_of("[]{}\",:"), std::string::npos);  // the array travels encoded
    // The prefix "batchOrders=" is 12 characters long. What follows is decoded and compared as
    // parsed JSON, so spacing does not matter.
    const auto decoded = nlohmann::json::parse(percent_decode(q.substr(12)));
    EXPECT_EQ(decoded, nlohmann::json::parse(
                           R"([{"newClientOrderId":"b1","price":"100","quantity":"1","side":"BUY","symbol":"BTCUSDT",)"
                           R"("timeInForce":"GTC","type":"LIMIT"},)"
                           R"({"newClientOrderId":"b2","quantity":"2","reduceOnly":"true","side":"SELL","symbol":"BTCUSDT",)"
                           R"("type":"MARKET"}])"));
    ASSERT_EQ(legs->size(), 4u);
    ASSERT_TRUE((*legs)[0].ok());
    EXPECT_EQ((*legs)[0]->symbol, btc_usdt());  // from the leg's own symbol text
    EXPECT_EQ((*legs)[1].error(), ExchangeError::order_rejected("-2022", "ReduceOnly Order is rejected."));
    // An element with a code but no msg is still a refusal, and its text is empty.
    EXPECT_EQ((*legs)[2].error(), ExchangeError::order_rejected("-1", ""));
    // This element has no code, so it is taken for an order, and it fails to read as one. The
    // error stays with its leg and the call itself succeeds.
    EXPECT_EQ((*legs)[3].error().kind(), Kind::Deserialization);
}

TEST_F(BinanceRestTest, FuturesBatchRefusalFailsTheWholeCall) {
    auto client = futures();
    OrderRequest fok = market(Side::Buy, "1");
    fok.time_in_force = TimeInForce::Fok;
    // The first order could be sent, but the second has no translation. Refusing the whole call
    // before sending keeps the batch from being placed in part.
    const auto r = client->place_batch({limit(Side::Buy, "1", "1"), fok});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is_unsupported());
    EXPECT_TRUE(http->requests.empty());
    http->ok("{}");
    // An empty batch is still sent on futures, as an empty array. The error comes from the reply,
    // which is an object.
    EXPECT_EQ(client->place_batch({}).error().kind(), Kind::Deserialization);  // reply not an array
    EXPECT_EQ(percent_decode(caller_query(http->last())), "batchOrders=[]");
}

TEST_F(BinanceRestTest, SpotBatchPlacesOneByOne) {
    auto client = make();
    // Two replies are enough for the three orders below, because the middle one is refused before
    // it is sent.
    http->ok(OrderJson{}.dump()).ok(OrderJson{}.dump());
    const auto legs = client->place_batch({limit(Side::Buy, "1", "1"), limit(Side::Buy, "0", "1"), market(Side::Buy, "1")});
    ASSERT_TRUE(legs.ok());
    ASSERT_EQ(legs->size(), 3u);
    EXPECT_TRUE((*legs)[0].ok());
    // The refusal stays in its own place in the result, so the results line up with the orders
    // given, and the third order is still placed.
    EXPECT_EQ((*legs)[1].error(), ExchangeError::invalid_order("quantity must be positive"));
    EXPECT_TRUE((*legs)[2].ok());
    EXPECT_EQ(http->requests.size(), 2u);
    // With no orders there is nothing to send. The request count stays at 2, unlike futures, where
    // an empty batch still makes a request.
    EXPECT_TRUE(client->place_batch({})->empty());
    EXPECT_EQ(http->requests.size(), 2u);
}

TEST_F(BinanceRestTest, SpotBatchCancelTriesEveryIdOneByOne) {
    auto client = make();
    // One reply per id. Only the middle one is a refusal, so a loop that stopped at the first
    // error would leave the third reply unused.
    http->ok("{}").reply(400, R"({"code":-2011,"msg":"Unknown order sent."})").ok("{}");
    const auto r = client->cancel_batch(btc_usdt(), {"1", "2", "3"});
    // The id after the one refused is still cancelled; the refused one is
    // named with the venue's code, as a batch endpoint's answer names it.
    EXPECT_EQ(r.error(), ExchangeError::order_rejected("batch", R"(1 of 3 orders not cancelled ("2"): )"
                                                                R"(order "2" (code "-2011"): "Unknown order sent.")"));
    // Three requests prove that the refusal of "2" did not stop the loop, and the last one is for
    // id 3.
    ASSERT_EQ(http->requests.size(), 3u);
    EXPECT_EQ(caller_query(http->requests[1]), "symbol=BTCUSDT&orderId=2");
    EXPECT_EQ(caller_query(http->requests[2]), "symbol=BTCUSDT&orderId=3");
    // An empty list succeeds without a request, as the count below still stands at 3.
    EXPECT_TRUE(client->cancel_batch(btc_usdt(), {}).ok());
    EXPECT_EQ(http->requests.size(), 3u);
}

TEST_F(BinanceRestTest, FuturesBatchCancelSendsNumbersAndNamesEachFailedLeg) {
    auto client = futures();
    OrderJson cancelled;
    cancelled.status = "CANCELED";
    // Both legs come back as order records without a code, which counts as cancelled.
    http->ok("[" + cancelled.dump() + "," + cancelled.dump() + "]");
    ASSERT_TRUE(client->cancel_batch(btc_usdt(), {"1", "2"}).ok());
    EXPECT_EQ(http->last().method, HttpMethod::Delete);
    EXPECT_EQ(path_of(http->last()), "/fapi/v1/batchOrders");
    // The venue's orderIdList is a list of integers: [1,2].
    EXPECT_EQ(caller_query(http->last()), "symbol=BTCUSDT&orderIdList=%5B1%2C2%5D");

    // Every leg the venue refused is named, with its code and text. (A leg
    // the order book does not know is looked up in the algo book, which does
    // not know it either.)
    http->ok("[" + cancelled.dump() +
             R"(,{"code":-2011,"msg":"Unknown order sent."},{"code":-1,"msg":"later"}])")
        .reply(400, R"({"code":-2013,"msg":"Order does not exist."})");
    // The largest unsigned 64-bit number is used as an id to show that it is sent and reported
    // digit for digit. Of the two refused legs, only the one with -2011 leads to a lookup in the
    // algo book; the one with -1 is reported as it stands.
    EXPECT_EQ(client->cancel_batch(btc_usdt(), {"1", "2", "18446744073709551615"}).error(),
              ExchangeError::order_rejected("batch", R"(2 of 3 orders not cancelled ("2", "18446744073709551615"): )"
                                                     R"(order "2" (code "-2011"): "Unknown order sent."; )"
                                                     R"(order "18446744073709551615" (code "-1"): "later")"));
    // The algo lookup for id 2 came last, so the batch itself is the request before it.
    const HttpRequest& batch = http->requests[http->requests.size() - 2];
    EXPECT_EQ(percent_decode(value_of(caller_query(batch), "orderIdList")), "[1,2,18446744073709551615]");
    EXPECT_EQ(caller_query(http->last()), "algoId=2");

    http->ok("{}");
    EXPECT_EQ(client->cancel_batch(btc_usdt(), {"1"}).error().kind(), Kind::Deserialization);  // not an array
    // A text that is no order number is refused before anything is sent.
    const std::size_t sent = http->requests.size();
    // Ids are written into the list as bare numbers, so a text must be all digits and fit in 64
    // bits. 18446744073709551616 is one above the largest value and is refused. The valid "1" in
    // front does not help: one bad id stops the whole batch.
    for (const char* id : {"a\"b", "", "-1", "1.0", " 1", "18446744073709551616"}) {
        const auto refused = client->cancel_batch(btc_usdt(), {"1", id});
        ASSERT_FALSE(refused.ok()) << id;
        EXPECT_EQ(refused.error().kind(), Kind::InvalidOrder) << id;
    }
    EXPECT_EQ(http->requests.size(), sent);
}

// ---- one-cancels-other ----

OcoRequest oco(std::string_view qty, std::string_view price, std::string_view stop) {
    // The defaults are a sell without a stop limit price and without a list id. Tests that need
    // either of these, or a buy, set them afterwards.
    OcoRequest r;
    r.symbol = btc_usdt();
    r.side = Side::Sell;
    r.quantity = dec(qty);
    r.price = dec(price);
    r.stop_price = dec(stop);
    return r;
}

TEST_F(BinanceRestTest, OcoChecksAndFuturesRefusal) {
    auto spot = make();
    auto fut = futures();
    OcoRequest bad_limit = oco("1", "110", "90");
    // The three main prices are valid here, so the error can only come from the optional stop
    // limit price. That is checked when it is given, and zero is not taken to mean "none".
    bad_limit.stop_limit_price = dec("0");
    const std::pair<OcoRequest, const char*> cases[] = {
        {oco("0", "110", "90"), "quantity must be positive"},
        {oco("1", "0", "90"), "OCO prices must be positive"},
        {oco("1", "110", "-1"), "OCO prices must be positive"},
        {bad_limit, "stop limit price must be positive"},
    };
    const ExchangeError refusal = ExchangeError::unsupported(
        "Binance USD-M futures has no OCO order-list; use separate take-profit / stop orders");
    for (const auto& [request, text] : cases) {
        // The same bad request goes to both clients. Spot names the faulty value, while futures
        // gives its general refusal.
        EXPECT_EQ(spot->place_oco(request).error(), ExchangeError::invalid_order(text));
        // Futures has no such path at all: its refusal comes before the values are looked at.
        EXPECT_EQ(fut->place_oco(request).error(), refusal);
    }
    // A valid request is refused with the same error, so the futures answer does not depend on the
    // values.
    EXPECT_EQ(fut->place_oco(oco("1", "110", "90")).error(), refusal);
    EXPECT_TRUE(http->requests.empty());
}

TEST_F(BinanceRestTest, SpotOcoGoesToTheOrderListEndpoint) {
    // The stop leg keeps the default id 42 and the limit leg gets 43, so the test can tell them
    // apart in the result. They are returned in the order of orderReports.
    auto client = make();
    OrderJson stop_leg;
    stop_leg.type = "STOP_LOSS_LIMIT";
    stop_leg.side = "SELL";
    OrderJson limit_leg;
    limit_leg.type = "LIMIT_MAKER";
    limit_leg.side = "SELL";
    limit_leg.id = 43;
    // "New Order list - OCO": the list, its two orders and their reports.
    http->ok(R"({"orderListId":1,"contingencyType":"OCO","listStatusType":"EXEC_STARTED","listOrderStatus":"EXECUTING",)"
             R"("listClientOrderId":"list-1","transactionTime":1710485608839,"symbol":"BTCUSDT","orders":[],)"
             R"("orderReports":[)" + stop_leg.dump() + "," + limit_leg.dump() + "]}");
    // Draws one number and gives the id after it, which is the one the client will use next.
    // Drawing uses a number up, so call this once, right before the order whose id is wanted.
    const auto next = [&client] { return "olex-" + std::to_string(client->client_id_counter.next() + 1); };
    // A sell takes profit above the market (LIMIT_MAKER) and stops below it.
    OcoRequest sell = oco("1", "110", "90");
    // Giving a stop limit price makes the stop leg STOP_LOSS_LIMIT, with a belowPrice and a time
    // in force.
    sell.stop_limit_price = dec("89");
    sell.list_client_order_id = "list&1";
    const std::string above = next();
    // Worked out from the first id instead of by a second draw, which would shift the counter.
    // substr(5) removes "olex-", so olex-8 is followed by olex-9. The limit leg takes its number
    // before the stop leg.
    const std::string below = "olex-" + std::to_string(std::stoull(above.substr(5)) + 1);
    const auto orders = client->place_oco(sell);
    ASSERT_TRUE(orders.ok()) << orders.error().to_string();
    EXPECT_EQ(path_of(http->last()), "/api/v3/orderList/oco");
    EXPECT_EQ(http->last().method, HttpMethod::Post);
    // The list id came from the caller, so it uses no number from the counter and is sent encoded,
    // with "list&1" as list%261.
    EXPECT_EQ(caller_query(http->last()),
              "symbol=BTCUSDT&listClientOrderId=list%261&side=SELL&quantity=1&aboveType=LIMIT_MAKER&abovePrice=110"
              "&aboveClientOrderId=" + above + "&belowType=STOP_LOSS_LIMIT&belowStopPrice=90&belowPrice=89"
              "&belowTimeInForce=GTC&belowClientOrderId=" + below + "&newOrderRespType=RESULT");
    ASSERT_EQ(orders->size(), 2u);
    // The first report is the stop leg, although the query names the limit leg first. Results
    // follow the reply and not the request.
    EXPECT_EQ((*orders)[0].order_type, OrderType::StopLimit);
    EXPECT_EQ((*orders)[1].id, "43");

    // A buy takes profit below the market and stops above it; without a stop
    // limit price the stop is a market one. The list gets an id of its own.
    http->ok(R"({"orderReports":[]})");
    // No list id is given this time, so the list draws the first number and the legs the next two.
    // With olex-5 for the list, the profit leg gets olex-6 and the stop leg olex-7.
    const std::string list = next();
    const std::string first = "olex-" + std::to_string(std::stoull(list.substr(5)) + 1);
    const std::string second = "olex-" + std::to_string(std::stoull(list.substr(5)) + 2);
    OcoRequest buy = oco("1", "90", "110");
    // Turning the side also swaps the legs: the limit leg is now the one below, at 90, and the
    // stop the one above, at 110. The limit leg still comes first in the query.
    buy.side = Side::Buy;
    ASSERT_TRUE(client->place_oco(buy).ok());
    EXPECT_EQ(caller_query(http->last()),
              "symbol=BTCUSDT&listClientOrderId=" + list + "&side=BUY&quantity=1&belowType=LIMIT_MAKER&belowPrice=90"
              "&belowClientOrderId=" + first + "&aboveType=STOP_LOSS&aboveStopPrice=110&aboveClientOrderId=" + second +
              "&newOrderRespType=RESULT");

    // The reports must be an array. An object in their place, a reply without them and a reply
    // that is itself an array give the same error, whereas an empty array was accepted above.
    for (const char* body : {R"({"orderReports":{}})", R"({"orders":[]})", "[]"}) {
        http->ok(body);
        EXPECT_EQ(client->place_oco(oco("1", "110", "90")).error(), ExchangeError::deserialization("missing orderReports"))
            << body;
    }
}

}  // namespace
}  // namespace olvane::testing
