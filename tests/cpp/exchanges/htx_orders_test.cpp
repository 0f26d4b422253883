// HTX order entry: the spot and swap order bodies, the refusals of what the
// venue cannot express (each before anything is sent), the order and balance
// records in the venue's documented shapes, batches and derivatives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/htx/records.hpp"
#include "exchanges/htx_fixture.hpp"

namespace olvane::testing {
namespace {

using Kind = ExchangeError::Kind;
using nlohmann::json;

// The venue's documented placement reply.
const std::string kSwapPlaced = v5(R"({"client_order_id":"1329503956647878656","order_id":"1329503956647878656"})");

OrderRequest with(OrderRequest r, TimeInForce tif, bool post_only = false) {
    r.time_in_force = tif;
    r.post_only = post_only;
    return r;
}

TEST_F(HtxTest, SpotLimitOrderBodyAndTheAccountIdAskedOnce) {
    auto client = make();
    OrderRequest r = limit(Side::Buy, "1.50", "30000.00");
    r.client_order_id = "c1";
    http->ok(kSpotAccounts).ok(ok_data(R"("356501383558845")")).ok(ok_data(R"("356501383558846")"));
    const auto placed = client->place_order(r);
    ASSERT_TRUE(placed) << placed.error().to_string();
    ASSERT_EQ(http->requests.size(), 2u);
    EXPECT_EQ(path_of(http->requests[0]), "/v1/account/accounts");
    EXPECT_EQ(path_of(last()), "/v1/order/orders/place");
    EXPECT_EQ(body(),
              R"({"account-id":"123","amount":"1.5","client-order-id":"c1","price":"30000","symbol":"btcusdt","type":"buy-limit"})");
    EXPECT_EQ(placed->id, "356501383558845");
    EXPECT_EQ(placed->client_order_id, "c1");
    EXPECT_EQ(placed->status, OrderStatus::New);
    EXPECT_EQ(placed->price, dec("30000"));
    ASSERT_TRUE(client->place_order(r));
    EXPECT_EQ(http->requests.size(), 3u);  // no second account request
}

TEST_F(HtxTest, SpotOrderKindsAndRefusalsBeforeAnythingIsSent) {
    const std::vector<std::pair<OrderRequest, std::string>> kinds{
        {with(limit(Side::Buy, "1", "2"), TimeInForce::Ioc), "buy-ioc"},
        {with(limit(Side::Sell, "1", "2"), TimeInForce::Fok), "sell-limit-fok"},
        {with(limit(Side::Buy, "1", "2"), TimeInForce::Gtc, true), "buy-limit-maker"},
        {market(Side::Sell, "0.5"), "sell-market"},
    };
    for (const auto& [request, type] : kinds) {
        auto client = spot();
        http->ok(ok_data(R"("1")"));
        ASSERT_TRUE(client->place_order(request)) << type;
        EXPECT_EQ(json::parse(body())["type"], type);
    }

    OrderRequest stp = limit(Side::Buy, "1", "2");
    stp.stp = SelfTradePrevention::ExpireBoth;
    OrderRequest reduce = market(Side::Sell, "1");
    reduce.reduce_only = true;
    const std::vector<std::pair<OrderRequest, std::string>> refused{
        // A spot market buy's amount is read in the quote currency by the venue.
        {market(Side::Buy, "0.5"), "a market buy by base quantity"},
        {with(market(Side::Sell, "1"), TimeInForce::Fok), "a FOK time-in-force on a market order"},
        {with(limit(Side::Buy, "1", "2"), TimeInForce::Ioc, true), "post_only together with a non-GTC"},
        {stp, "a self-trade-prevention policy"},
        {reduce, "reduce_only on a spot order"},
    };
    const std::size_t sent = http->requests.size();
    for (const auto& [request, feature] : refused) {
        auto client = spot();
        const auto e = client->place_order(request);
        ASSERT_FALSE(e) << feature;
        EXPECT_TRUE(e.error().is_unsupported());
        EXPECT_NE(e.error().message().find("HTX: " + feature), std::string::npos) << e.error().message();
        EXPECT_EQ(http->requests.size(), sent);
    }
    auto client = spot();
    EXPECT_NE(client->place_order(market(Side::Buy, "1")).error().message().find("limit buy with IOC"),
              std::string::npos);
}

TEST_F(HtxTest, SpotTriggerOrdersMakeUpTheirClientId) {
    auto client = spot();
    OrderRequest r = limit(Side::Sell, "2", "29000");
    r.type = OrderType::StopLimit;
    r.stop_price = dec("29500");
    http->ok(R"({"code":200,"data":{"clientOrderId":"olalgo-5"}})").ok(R"({"code":200,"data":{"clientOrderId":"x"}})");
    const auto placed = client->place_order(r);
    ASSERT_TRUE(placed) << placed.error().to_string();
    EXPECT_EQ(path_of(last()), "/v2/algo-orders");
    const json sent = json::parse(body());
    const std::string made = sent["clientOrderId"];
    ASSERT_EQ(made.rfind("olalgo-", 0), 0u);
    EXPECT_EQ(sent["orderType"], "limit");
    EXPECT_EQ(sent["stopPrice"], "29500");
    EXPECT_EQ(sent["orderSize"], "2");
    EXPECT_FALSE(sent.contains("timeInForce"));  // the venue's default, gtc
    // The venue names the order by its clientOrderId: that is its id, and
    // the client order id it was sent with is returned too.
    EXPECT_EQ(placed->id, "olalgo-5");
    EXPECT_EQ(placed->client_order_id, made);
    ASSERT_TRUE(client->place_order(r));
    EXPECT_EQ(std::stoull(std::string(json::parse(body())["clientOrderId"]).substr(7)), std::stoull(made.substr(7)) + 1);

    // A stop-market buy would be read in the quote currency as well.
    OrderRequest buy = market(Side::Buy, "1");
    buy.type = OrderType::StopMarket;
    buy.stop_price = dec("31000");
    EXPECT_TRUE(client->place_order(buy).error().is_unsupported());
    EXPECT_EQ(http->requests.size(), 2u);
}

TEST_F(HtxTest, SwapOrderBodiesOnTheV5Path) {
    struct Case {
        const char* name;
        OrderRequest request;
        PositionMode mode;
        std::string body;  // without the client order id the client makes up
    };
    OrderRequest reduce = market(Side::Sell, "3");
    reduce.reduce_only = true;
    OrderRequest reduce_buy = market(Side::Buy, "3");
    reduce_buy.reduce_only = true;
    OrderRequest stp = limit(Side::Buy, "1", "2");
    stp.stp = SelfTradePrevention::ExpireMaker;
    const std::vector<Case> cases{
        {"limit", limit(Side::Buy, "2", "30000.50"), PositionMode::OneWay,
         R"({"contract_code":"BTC-USDT","margin_mode":"cross","position_side":"both","price":"30000.5","side":"buy",)"
         R"("type":"limit","volume":"2"})"},
        {"market", market(Side::Sell, "3"), PositionMode::OneWay,
         R"({"contract_code":"BTC-USDT","margin_mode":"cross","position_side":"both","side":"sell","type":"market",)"
         R"("volume":"3"})"},
        {"ioc", with(limit(Side::Buy, "1", "2"), TimeInForce::Ioc), PositionMode::OneWay,
         R"({"contract_code":"BTC-USDT","margin_mode":"cross","position_side":"both","price":"2","side":"buy",)"
         R"("time_in_force":"ioc","type":"limit","volume":"1"})"},
        {"fok", with(limit(Side::Sell, "1", "2"), TimeInForce::Fok), PositionMode::OneWay,
         R"({"contract_code":"BTC-USDT","margin_mode":"cross","position_side":"both","price":"2","side":"sell",)"
         R"("time_in_force":"fok","type":"limit","volume":"1"})"},
        {"post-only", with(limit(Side::Buy, "1", "2"), TimeInForce::Gtc, true), PositionMode::OneWay,
         R"({"contract_code":"BTC-USDT","margin_mode":"cross","position_side":"both","price":"2","side":"buy",)"
         R"("type":"post_only","volume":"1"})"},
        {"reduce-only", reduce, PositionMode::OneWay,
         R"({"contract_code":"BTC-USDT","margin_mode":"cross","position_side":"both","reduce_only":1,"side":"sell",)"
         R"("type":"market","volume":"3"})"},
        {"stp", stp, PositionMode::OneWay,
         R"({"contract_code":"BTC-USDT","margin_mode":"cross","position_side":"both","price":"2",)"
         R"("self_match_prevent":"cancel_maker","side":"buy","type":"limit","volume":"1"})"},
        // Hedge mode names the position: a buy opens a long, a reduce-only
        // sell closes one; a sell opens a short, a reduce-only buy closes one.
        {"hedge open long", market(Side::Buy, "1"), PositionMode::Hedge,
         R"({"contract_code":"BTC-USDT","margin_mode":"cross","position_side":"long","side":"buy","type":"market",)"
         R"("volume":"1"})"},
        {"hedge close long", reduce, PositionMode::Hedge,
         R"({"contract_code":"BTC-USDT","margin_mode":"cross","position_side":"long","reduce_only":1,"side":"sell",)"
         R"("type":"market","volume":"3"})"},
        {"hedge open short", market(Side::Sell, "1"), PositionMode::Hedge,
         R"({"contract_code":"BTC-USDT","margin_mode":"cross","position_side":"short","side":"sell","type":"market",)"
         R"("volume":"1"})"},
        {"hedge close short", reduce_buy, PositionMode::Hedge,
         R"({"contract_code":"BTC-USDT","margin_mode":"cross","position_side":"short","reduce_only":1,"side":"buy",)"
         R"("type":"market","volume":"3"})"},
    };
    for (const Case& c : cases) {
        auto client = swap();
        client->position_mode = c.mode;
        http->ok(kSwapPlaced);
        const auto placed = client->place_order(c.request);
        ASSERT_TRUE(placed) << c.name << ": " << placed.error().to_string();
        EXPECT_EQ(last().url.rfind("https://api.hbdm.com/v5/trade/order?", 0), 0u) << c.name;
        EXPECT_EQ(last().method, HttpMethod::Post) << c.name;
        json sent = json::parse(body());
        // Every order is named with a positive integer, sent as its digits;
        // no order carries a leverage.
        ASSERT_TRUE(sent["client_order_id"].is_string()) << c.name;
        EXPECT_EQ(placed->client_order_id, sent["client_order_id"].get<std::string>()) << c.name;
        sent.erase("client_order_id");
        EXPECT_EQ(sent.dump(), c.body) << c.name;
        EXPECT_EQ(placed->id, "1329503956647878656") << c.name;
        EXPECT_EQ(placed->status, OrderStatus::New) << c.name;
    }

    // A caller's client order id goes out as digits; the order carries it.
    auto client = swap();
    OrderRequest named = limit(Side::Buy, "1", "2");
    named.client_order_id = "12345";
    http->ok(kSwapPlaced);
    ASSERT_EQ(client->place_order(named)->client_order_id, "12345");
    EXPECT_EQ(json::parse(body())["client_order_id"], "12345");

    const std::size_t sent_before = http->requests.size();
    OrderRequest letters = limit(Side::Buy, "1", "2");
    letters.client_order_id = "abc";
    OrderRequest zero_id = letters;
    zero_id.client_order_id = "0";
    OrderRequest zero = market(Side::Sell, "0");
    zero.reduce_only = true;
    const std::vector<std::pair<OrderRequest, std::string>> refused{
        {limit(Side::Buy, "2.5", "2"), "HTX futures quantity must be a whole number of contracts, got 2.5"},
        {limit(Side::Buy, "0.5", "2"), "HTX futures quantity must be a whole number of contracts, got 0.5"},
        {letters, "HTX futures client order ids are whole numbers from 1 to 9223372036854775807, got \"abc\""},
        {zero_id, "HTX futures client order ids are whole numbers from 1 to 9223372036854775807, got \"0\""},
        {zero, "quantity must be positive"},
    };
    for (const auto& [request, text] : refused) {
        const auto e = client->place_order(request);
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error(), ExchangeError::invalid_order(text));
    }
    EXPECT_TRUE(client->place_order(with(limit(Side::Buy, "1", "2"), TimeInForce::Ioc, true)).error().is_unsupported());
    EXPECT_TRUE(client->place_order(with(market(Side::Buy, "1"), TimeInForce::Fok)).error().is_unsupported());
    EXPECT_EQ(http->requests.size(), sent_before);

    // A reply that takes the order without naming it: the order is reported
    // under the client order id it was sent with, which cancel_order takes
    // too (the venue has no order under it as an order id).
    for (const std::string& reply : {v5(R"({"client_order_id":"1"})"), v5("null"), v5(R"({"order_id":null})")}) {
        http->ok(reply);
        const auto unnamed = client->place_order(market(Side::Buy, "1"));
        ASSERT_TRUE(unnamed) << reply << ": " << unnamed.error().to_string();
        EXPECT_EQ(unnamed->id, json::parse(body())["client_order_id"].get<std::string>()) << reply;
        EXPECT_EQ(unnamed->client_order_id, unnamed->id) << reply;
    }
    http->ok(v5("null"));
    const auto unnamed = client->place_order(market(Side::Buy, "1"));
    ASSERT_TRUE(unnamed) << unnamed.error().to_string();
    http->ok(R"({"code":1061,"message":"This order doesnt exist.","data":null})").ok(v5(R"({"order_id":"3"})"));
    ASSERT_TRUE(client->cancel_order(btc_usdt(), unnamed->id));
    EXPECT_EQ(body(), R"({"client_order_id":")" + unnamed->id + R"(","contract_code":"BTC-USDT"})");
}

// The venue writes 19-digit ids as JSON texts or bare numbers; read through a
// double they would lose their last digits.
TEST(HtxRecords, OrderIdsKeepEveryDigit) {
    const std::vector<std::pair<std::string, std::string>> cases{
        // A live close-position reply: the id a bare number, the client id a text.
        {R"({"order_id":1551218221863182336,"client_order_id":"1551218221863182336"})", "1551218221863182336"},
        {R"({"order_id":"1551218163888664576"})", "1551218163888664576"},
        // The venue's documentation renders this id already rounded (its
        // client id reads 1382748711720767488): the digits stay as written.
        {R"({"order_id":1382748711720767500,"client_order_id":"1382748711720767488"})", "1382748711720767500"},
        // Beyond 64 bits, still its own digits.
        {R"({"order_id":123456789012345678901234})", "123456789012345678901234"},
        {R"({"order_id":1.5})", ""},
        {R"({"order_id":1e3})", ""},
        {R"({"order_id":null})", ""},
    };
    for (const auto& [body, id] : cases) {
        const auto doc = kit::parse_document(body, kit::DuplicateKeys::Refuse);
        ASSERT_TRUE(doc) << body;
        EXPECT_EQ(htx::swap_id(kit::member(doc->root(), "order_id"), kit::ReadContext{&doc.value()}), id) << body;
    }
    const auto doc = kit::parse_document(R"({"order_id":1551218221863182336,"client_order_id":1551218221863182337,)"
                                         R"("side":"buy","state":"new"})",
                                         kit::DuplicateKeys::Refuse);
    const auto order = htx::parse_swap_order(btc_usdt(), doc->root(), kit::ReadContext{&doc.value()});
    ASSERT_TRUE(order) << order.error().to_string();
    EXPECT_EQ(order->id, "1551218221863182336");
    EXPECT_EQ(order->client_order_id, "1551218221863182337");
}

TEST_F(HtxTest, LeverageIsSetAtTheVenueAndOrdersCarryNone) {
    auto client = swap();
    http->ok(v5(R"({"contract_code":"BTC-USDT","margin_mode":"cross","lever_rate":10})")).ok(kSwapPlaced);
    ASSERT_TRUE(client->set_leverage(btc_usdt(), 10));
    EXPECT_EQ(last().url.rfind("https://api.hbdm.com/v5/position/lever?", 0), 0u);
    EXPECT_EQ(body(), R"({"contract_code":"BTC-USDT","lever_rate":10,"margin_mode":"cross"})");
    ASSERT_TRUE(client->place_order(market(Side::Buy, "1")));
    EXPECT_FALSE(json::parse(body()).contains("lever_rate"));

    // Open orders on the contract block the change: the venue's refusal comes back whole.
    http->ok(R"({"code":1493,"message":"Open orders exist, the leverage cannot be changed.","data":null})");
    EXPECT_EQ(client->set_leverage(btc_usdt(), 20).error(),
              ExchangeError::venue("1493", "Open orders exist, the leverage cannot be changed."));

    // Leverage 0 is no leverage: refused, not sent as 1.
    const std::size_t sent = http->requests.size();
    EXPECT_EQ(client->set_leverage(btc_usdt(), 0).error(), ExchangeError::invalid_order("leverage must be at least 1"));
    EXPECT_EQ(http->requests.size(), sent);
}

TEST_F(HtxTest, SwapTriggerOrdersGoToTheAlgoBook) {
    auto client = swap();
    OrderRequest r = market(Side::Sell, "3");
    r.type = OrderType::StopMarket;
    r.stop_price = dec("29000");
    r.reduce_only = true;
    r.client_order_id = "7";
    http->ok(v5(R"([{"algo_id":"1551218163888664577","algo_client_order_id":"7"}])"));
    const auto placed = client->place_order(r);
    ASSERT_TRUE(placed) << placed.error().to_string();
    EXPECT_EQ(path_of(last()), "/v5/algo/order");
    EXPECT_EQ(body(), R"({"algo_client_order_id":"7","contract_code":"BTC-USDT","margin_mode":"cross",)"
                      R"("position_side":"both","price_match":"optimal_5","reduce_only":true,"side":"sell",)"
                      R"("trigger_price":"29000","trigger_price_type":"last","type":"trigger","volume":"3"})");
    EXPECT_EQ(placed->id, "1551218163888664577");
    EXPECT_EQ(placed->client_order_id, "7");
    EXPECT_EQ(placed->order_type, OrderType::StopMarket);
}

TEST_F(HtxTest, CancelAndQuery) {
    auto s = spot();
    http->ok(ok_data(R"("59378")"));
    ASSERT_TRUE(s->cancel_order(btc_usdt(), "59378"));
    EXPECT_EQ(path_of(last()), "/v1/order/orders/59378/submitcancel");
    EXPECT_EQ(body(), "{}");
    // An id that is no number names no plain order: it is a trigger
    // order's clientOrderId, sent in a JSON body.
    http->ok(R"({"code":200,"data":{"accepted":["a/b?c\""],"rejected":[]}})");
    ASSERT_TRUE(s->cancel_order(btc_usdt(), "a/b?c\""));
    EXPECT_EQ(path_of(last()), "/v2/algo-orders/cancellation");
    EXPECT_EQ(body(), R"({"clientOrderIds":["a/b?c\""]})");

    // The swaps' cancel names the order; its reply only acknowledges it.
    auto f = swap();
    http->ok(v5(R"({"order_id":"1329854625038651392","client_order_id":"1329854625038651392"})"));
    ASSERT_TRUE(f->cancel_order(btc_usdt(), "1329854625038651392"));
    EXPECT_EQ(last().url.rfind("https://api.hbdm.com/v5/trade/cancel_order?", 0), 0u);
    EXPECT_EQ(body(), R"({"contract_code":"BTC-USDT","order_id":"1329854625038651392"})");
    // No order under the id: the one placed with it as its client order id.
    const std::string unknown = R"({"code":1061,"message":"This order doesnt exist.","data":null})";
    http->ok(unknown).ok(v5(R"({"order_id":"1329854625038651399","client_order_id":"5"})"));
    ASSERT_TRUE(f->cancel_order(btc_usdt(), "5"));
    EXPECT_EQ(body(), R"({"client_order_id":"5","contract_code":"BTC-USDT"})");
    // An id no book knows: the plain book's answer, after the client id's and the algo book's.
    http->requests.clear();
    http->ok(unknown).ok(unknown).ok(v5(R"([{"algo_id":"6","success":false,"error_code":1061,)"
                                        R"("error_msg":"This order doesnt exist."}])"));
    EXPECT_EQ(f->cancel_order(btc_usdt(), "6").error(),
              from_code(ExchangeError::not_found("This order doesnt exist."), "1061"));
    ASSERT_EQ(http->requests.size(), 3u);
    EXPECT_EQ(path_of(last()), "/v5/algo/cancel_orders");
    EXPECT_EQ(body(), R"([{"algo_id":"6","contract_code":"BTC-USDT"}])");
    // The client-id probe refused in the venue's words says nothing of the
    // id: the plain book's answer stands, and the algo book is asked. One
    // whose outcome is unknown is reported so.
    http->requests.clear();
    http->ok(unknown)
        .ok(R"({"code":1067,"message":"The client_order_id field is invalid.","data":null})")
        .ok(v5(R"([{"algo_id":"8","success":true}])"));
    ASSERT_TRUE(f->cancel_order(btc_usdt(), "8"));
    EXPECT_EQ(http->requests.size(), 3u);
    http->ok(unknown).fail(ExchangeError::timeout());
    EXPECT_EQ(f->cancel_order(btc_usdt(), "9").error().kind(), Kind::Timeout);
    // A finished order stays the venue's refusal: no other book is asked.
    http->requests.clear();
    http->ok(R"({"code":1071,"message":"Repeated withdraw.","data":null})");
    EXPECT_EQ(f->cancel_order(btc_usdt(), "7").error(), ExchangeError::venue("1071", "Repeated withdraw."));
    EXPECT_EQ(http->requests.size(), 1u);
    EXPECT_EQ(f->cancel_order(btc_usdt(), "5,6").error().kind(), Kind::InvalidOrder);
    EXPECT_EQ(http->requests.size(), 1u);

    // Query: the order object itself; none under the id nor the client id,
    // nor in the algo book, its open list or its history: not found.
    http->requests.clear();
    http->ok(v5("null")).ok(v5("{}")).ok(v5("null")).ok(v5("[]")).ok(v5("[]"));
    EXPECT_EQ(f->query_order(btc_usdt(), "77").error(), ExchangeError::not_found("order \"77\""));
    ASSERT_EQ(http->requests.size(), 5u);
    const std::vector<std::pair<std::string, std::string>> asked{
        {"/v5/trade/order", "contract_code=BTC-USDT&margin_mode=cross&order_id=77"},
        {"/v5/trade/order", "client_order_id=77&contract_code=BTC-USDT&margin_mode=cross"},
        {"/v5/algo/order", "algo_id=77&contract_code=BTC-USDT&type=trigger"},
        {"/v5/algo/order/opens", "contract_code=BTC-USDT&limit=100&type=trigger"},
        {"/v5/algo/order/history", "contract_code=BTC-USDT&limit=100&margin_mode=cross&type=trigger"},
    };
    for (std::size_t i = 0; i < asked.size(); ++i) {
        EXPECT_EQ(path_of(http->requests[i]), asked[i].first) << i;
        EXPECT_EQ(http->requests[i].method, HttpMethod::Get) << i;
        EXPECT_NE(query_of(http->requests[i]).find("Timestamp=2017-05-11T15%3A19%3A30&" + asked[i].second + "&Signature="),
                  std::string::npos)
            << query_of(http->requests[i]);
    }
}

TEST(HtxRecords, SwapStatesByNameAndByTheVenuesNumbers) {
    const std::vector<std::pair<std::string, std::optional<OrderStatus>>> cases{
        {R"("new")", OrderStatus::New},
        {R"("partially_filled")", OrderStatus::PartiallyFilled},
        {R"("filled")", OrderStatus::Filled},
        {R"("partially_canceled")", OrderStatus::Canceled},
        {R"("canceled")", OrderStatus::Canceled},
        {R"("rejected")", OrderStatus::Rejected},
        // The numbers the venue still writes, bare or as a text.
        {"1", OrderStatus::New}, {"2", OrderStatus::New}, {"3", OrderStatus::New}, {R"("3")", OrderStatus::New},
        {"4", OrderStatus::PartiallyFilled}, {"5", OrderStatus::Canceled}, {"6", OrderStatus::Filled},
        {"7", OrderStatus::Canceled}, {"11", OrderStatus::Canceled},
        // Anything else is no state, never "open".
        {"8", std::nullopt}, {"0", std::nullopt}, {"-4", std::nullopt}, {"4.0", std::nullopt},
        {R"("-4")", std::nullopt}, {R"("open")", std::nullopt}, {R"("")", std::nullopt}, {"null", std::nullopt},
    };
    for (const auto& [state, expected] : cases) {
        const json record = json::parse(R"({"order_id":"9","side":"buy","state":)" + state + "}");
        const auto order = htx::parse_swap_order(btc_usdt(), record, {});
        if (expected) {
            ASSERT_TRUE(order) << state;
            EXPECT_EQ(order->status, *expected) << state;
        } else {
            ASSERT_FALSE(order) << state;
            EXPECT_EQ(order.error().kind(), Kind::Deserialization);
            // In a listing of open orders the venue itself says the order is open.
            EXPECT_EQ(htx::parse_swap_order(btc_usdt(), record, {}, htx::Listing::Open)->status, OrderStatus::New);
        }
    }
}

TEST_F(HtxTest, OrderRecordsInTheVenuesShapes) {
    // The venue's documented query reply: a filled order, every figure a
    // text, "reduce_only" a text, "lever_rate" a number.
    const std::string filled =
        R"({"id":"1382748711720767488","order_id":"1382748711720767488","client_order_id":"1382748711720767488",)"
        R"("contract_code":"BTC-USDT","side":"sell","position_side":"both","type":"post_only","price_match":null,)"
        R"("margin_mode":"cross","price":"30000","volume":"3","lever_rate":5,"state":"partially_filled",)"
        R"("reduce_only":"false","time_in_force":"gtc","trade_avg_price":"30001.5","trade_volume":"1",)"
        R"("trade_turnover":"30.0015","fee":"-0.012","fee_currency":"USDT,HT","profit":"0","order_source":"api",)"
        R"("created_time":"1749714583106","updated_time":"1749714583210","cancel_reason":""})";
    auto f = swap();
    http->ok(R"({"code":200,"message":"Success","success":true,"data":)" + filled + R"(,"ts":1})");
    const auto order = f->query_order(btc_usdt(), "1382748711720767488");
    ASSERT_TRUE(order) << order.error().to_string();
    EXPECT_EQ(order->id, "1382748711720767488");
    EXPECT_EQ(order->client_order_id, "1382748711720767488");
    EXPECT_EQ(order->symbol, btc_usdt());
    EXPECT_EQ(order->side, Side::Sell);
    EXPECT_EQ(order->order_type, OrderType::Limit);
    EXPECT_EQ(order->status, OrderStatus::PartiallyFilled);
    EXPECT_EQ(order->quantity, dec("3"));
    EXPECT_EQ(order->filled_quantity, dec("1"));
    EXPECT_EQ(order->price, dec("30000"));
    EXPECT_EQ(order->average_price, dec("30001.5"));
    // A market order: price "0", no fill yet, its client id left empty.
    http->ok(v5(R"({"order_id":1551218163888664576,"client_order_id":"","side":"buy","type":"market","price":"0",)"
                R"("volume":"2","state":"new","trade_volume":"0","trade_avg_price":null,"reduce_only":true})"));
    const auto bought = f->query_order(btc_usdt(), "1551218163888664576");
    ASSERT_TRUE(bought) << bought.error().to_string();
    EXPECT_EQ(bought->id, "1551218163888664576");
    EXPECT_FALSE(bought->client_order_id);
    EXPECT_EQ(bought->order_type, OrderType::Market);
    EXPECT_FALSE(bought->price);
    EXPECT_FALSE(bought->average_price);
    for (const auto& [type, expected] : std::vector<std::pair<std::string, OrderType>>{
             {"limit", OrderType::Limit}, {"post_only", OrderType::Limit}, {"market", OrderType::Market},
             {"optimal_5", OrderType::Market}, {"ioc", OrderType::Limit}, {"opponent", OrderType::Market}}) {
        EXPECT_EQ(htx::swap_order_type(type), expected) << type;
    }
    for (const auto& [record, error] : std::vector<std::pair<std::string, std::string>>{
             {R"({"side":"long","state":"new"})", "unknown order side \"long\""},
             {R"({"side":"buy","state":"new","volume":"-1"})", "volume"},
             {R"({"side":"buy","state":"new","trade_volume":"x"})", "trade_volume"},
         }) {
        const auto read = htx::parse_swap_order(btc_usdt(), json::parse(record), {});
        ASSERT_FALSE(read) << record;
        EXPECT_NE(read.error().message().find(error), std::string::npos) << read.error().message();
    }

    auto s = spot();
    // The query writes "field-amount", the open-orders list "filled-amount".
    http->ok(ok_data(R"({"id":59378,"symbol":"btcusdt","amount":"10.10","price":"0.0","type":"buy-limit-maker",)"
                     R"("field-amount":"2.5","state":"partial-filled","client-order-id":""})"));
    const auto spot_order = s->query_order(btc_usdt(), "59378");
    ASSERT_TRUE(spot_order) << spot_order.error().to_string();
    EXPECT_EQ(path_of(last()), "/v1/order/orders/59378");
    EXPECT_EQ(spot_order->id, "59378");
    EXPECT_EQ(spot_order->order_type, OrderType::Limit);
    EXPECT_EQ(spot_order->filled_quantity, dec("2.5"));
    EXPECT_FALSE(spot_order->price);
    EXPECT_FALSE(spot_order->client_order_id);

    http->ok(ok_data(R"([{"symbol":"ethbtc","id":1,"amount":"1","price":"0.05","type":"buy-ioc","state":"submitted",)"
                     R"("filled-amount":"0.4"},{"symbol":"btcusdt","id":"2","amount":"3","type":"sell-market",)"
                     R"("state":"canceled"}])"))
        .ok(R"({"code":200,"data":[]})");
    const auto open = s->open_orders(std::nullopt);
    ASSERT_TRUE(open) << open.error().to_string();
    EXPECT_NE(query_of(http->requests[http->requests.size() - 2]).find("&account-id=123&size=500&Signature="),
              std::string::npos)
        << query_of(last());
    ASSERT_EQ(open->size(), 2u);
    EXPECT_EQ((*open)[0].symbol, Symbol("ETH", "BTC"));
    EXPECT_EQ((*open)[0].order_type, OrderType::Limit);  // the venue's limit IOC, as this client sends it
    EXPECT_EQ((*open)[0].filled_quantity, dec("0.4"));
    EXPECT_EQ((*open)[1].order_type, OrderType::Market);
    EXPECT_EQ((*open)[1].status, OrderStatus::Canceled);

    for (const auto& [record, error] : std::vector<std::pair<std::string, std::string>>{
             {R"({"type":"long-limit","state":"filled","amount":"1"})", "unknown order type \"long-limit\""},
             {R"({"type":"buy-limit","state":"pre-canceled","amount":"1"})", "unknown state \"pre-canceled\""},
             {R"({"type":"buy-limit","state":"filled"})", "missing field amount"},
             // A price that is there and does not read is no "none".
             {R"({"type":"buy-limit","state":"filled","amount":"1","price":"abc"})", "price"},
         }) {
        const auto read = htx::parse_spot_order(btc_usdt(), json::parse(record), {});
        ASSERT_FALSE(read) << record;
        EXPECT_EQ(read.error().kind(), Kind::Deserialization);
        EXPECT_NE(read.error().message().find(error), std::string::npos) << read.error().message();
    }
}

// A market buy's "amount" is the quote it was to spend: it reads as the base
// it bought, quantity and filled alike.
TEST_F(HtxTest, ASpotMarketBuyReadsAsTheBaseItBought) {
    auto s = spot();
    // Recorded from the venue: 1494.8 USDT to spend, 4131.9039 bought before the rest was cancelled.
    http->ok(ok_data(R"({"id":1,"symbol":"ltcusdt","account-id":100009,"amount":"1494.8","price":"0.0",)"
                     R"("created-at":1494901162595,"type":"buy-market","field-amount":"4131.9039",)"
                     R"("field-cash-amount":"844.80533188","field-fees":"8.26","finished-at":1494901400468,)"
                     R"("source":"web","state":"partial-canceled","canceled-at":1494901400468})"));
    const Symbol ltc("LTC", "USDT");
    EXPECT_EQ(s->query_order(ltc, "1").value(), (Order{"1", std::nullopt, ltc, Side::Buy, OrderType::Market,
                                                       OrderStatus::Canceled, dec("4131.9039"), dec("4131.9039"),
                                                       std::nullopt, std::nullopt, std::nullopt}));
    // The documented order detail, as a market buy; an open one in the listing.
    http->ok(ok_data(R"({"id":59378,"symbol":"ethusdt","account-id":100009,"amount":"100.0000000000",)"
                     R"("price":"0.0","created-at":1494901162595,"type":"buy-market","field-amount":"0.0500000000",)"
                     R"("field-cash-amount":"100.0000000000","field-fees":"0.0001","finished-at":1494901400468,)"
                     R"("user-id":1000,"source":"api","state":"filled","canceled-at":0})"));
    const Order filled = s->query_order(Symbol("ETH", "USDT"), "59378").value();
    EXPECT_EQ(filled.quantity, dec("0.05"));
    EXPECT_EQ(filled.filled_quantity, dec("0.05"));
    EXPECT_EQ(filled.status, OrderStatus::Filled);
    http->ok(ok_data(R"([{"symbol":"ethusdt","id":"2","amount":"100","type":"buy-market","state":"partial-filled",)"
                     R"("filled-amount":"0.02"},{"symbol":"ethusdt","id":"3","amount":"3","type":"sell-market",)"
                     R"("state":"partial-filled","filled-amount":"1"}])"))
        .ok(R"({"code":200,"data":[]})");
    const auto open = s->open_orders(std::nullopt).value();
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].quantity, dec("0.02"));
    EXPECT_EQ(open[0].filled_quantity, dec("0.02"));
    EXPECT_EQ(open[1].quantity, dec("3"));  // a market sell is sized in the base
    EXPECT_EQ(open[1].filled_quantity, dec("1"));
}

TEST(HtxRecords, EveryOrderKindReadsOntoTheNearestOne) {
    // The venue's spot kinds, those of its plain-book stop-limit orders, and
    // one this client does not know: none fails the reading.
    const std::vector<std::pair<std::string, OrderType>> kinds{
        {"buy-market", OrderType::Market},          {"sell-limit", OrderType::Limit},
        {"buy-ioc", OrderType::Limit},              {"sell-limit-maker", OrderType::Limit},
        {"buy-limit-fok", OrderType::Limit},        {"buy-stop-limit", OrderType::StopLimit},
        {"sell-stop-limit-fok", OrderType::StopLimit}, {"sell-stop", OrderType::StopMarket},
        {"buy-twap", OrderType::Limit},
    };
    for (const auto& [type, expected] : kinds) EXPECT_EQ(htx::order_type_from_text(type), expected) << type;

    // A state this reader does not know fails one order's reading, but not a
    // listing of open orders, where the venue says the order is open.
    const json spot = json::parse(R"({"id":1,"type":"buy-limit","state":"pre-canceled","amount":"1"})");
    EXPECT_FALSE(htx::parse_spot_order(btc_usdt(), spot, {}));
    EXPECT_EQ(htx::parse_spot_order(btc_usdt(), spot, {}, htx::Listing::Open)->status, OrderStatus::New);
    // The plain book's stop-limit orders wait as "pre-submitted".
    const json waiting = json::parse(R"({"id":1,"type":"sell-stop-limit","state":"pre-submitted","amount":"1"})");
    EXPECT_EQ(htx::parse_spot_order(btc_usdt(), waiting, {})->status, OrderStatus::New);
}

TEST_F(HtxTest, SwapOpenOrdersFollowTheCursorToTheLastPage) {
    auto f = swap();
    EXPECT_EQ(f->open_orders(std::nullopt).error(), ExchangeError::invalid_order("HTX futures open_orders requires a symbol"));
    EXPECT_TRUE(http->requests.empty());
    // Rows numbered down from `first`; each row's cursor "id" is its number.
    const auto page = [](int first, int count) {
        std::string rows;
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(first - i);
            rows += std::string(i ? "," : "") + R"({"id":")" + n + R"(","order_id":")" + n +
                    R"(","side":"buy","type":"limit","price":"1","volume":"1","state":3})";
        }
        return v5("[" + rows + "]");
    };
    // 100, 100 and 37 rows; each page repeats the last row of the one
    // before (the venue's "from" may be inclusive). No trigger orders.
    http->ok(page(1000, 100)).ok(page(901, 100)).ok(page(802, 37)).ok(v5("[]"));
    const auto open = f->open_orders(btc_usdt());
    ASSERT_TRUE(open) << open.error().to_string();
    EXPECT_EQ(open->size(), 235u);  // 100 + 99 + 36: the repeated rows read once
    EXPECT_EQ(open->back().id, "766");
    ASSERT_EQ(http->requests.size(), 4u);
    const auto first = decode_params(query_of(http->requests[0]));
    EXPECT_EQ(first.at("contract_code"), "BTC-USDT");
    EXPECT_EQ(first.at("margin_mode"), "cross");
    EXPECT_EQ(first.at("limit"), "100");
    EXPECT_EQ(first.count("from"), 0u);
    const auto second = decode_params(query_of(http->requests[1]));
    EXPECT_EQ(second.at("from"), "901");
    EXPECT_EQ(second.at("direct"), "next");
    EXPECT_EQ(decode_params(query_of(http->requests[2])).at("from"), "802");
    EXPECT_EQ(path_of(http->requests[3]), "/v5/algo/order/opens");

    // A full page that brings nothing new cannot be followed: an error, not a short list.
    http->ok(page(1000, 100)).ok(page(1000, 100));
    EXPECT_EQ(f->open_orders(btc_usdt()).error().kind(), Kind::Deserialization);
    // A list that goes on past the bound fails, rather than being cut short.
    http->requests.clear();
    int next = 100000;
    http->responder = [&](const HttpRequest&) -> Result<HttpResponse> {
        next -= 100;
        return HttpResponse{200, {}, page(next, 100)};
    };
    EXPECT_EQ(f->open_orders(btc_usdt()).error(),
              ExchangeError::deserialization("HTX open orders goes on past 100 pages"));
    EXPECT_EQ(http->requests.size(), 100u);
}

TEST_F(HtxTest, Balances) {
    auto s = spot();
    http->ok(ok_data(R"({"id":123,"type":"spot","list":[{"currency":"usdt","type":"trade","balance":"10"},)"
                     R"({"currency":"usdt","type":"frozen","balance":"2"},{"currency":"btc","type":"trade","balance":"0"},)"
                     R"({"currency":"usdt","type":"loan","balance":"0.5"}]})"));
    const auto spot_balances = s->balances();
    ASSERT_TRUE(spot_balances) << spot_balances.error().to_string();
    EXPECT_EQ(path_of(last()), "/v1/account/accounts/123/balance");
    // The venue's lower-case codes, named as the symbols name the assets.
    EXPECT_EQ(*spot_balances, (std::vector<Balance>{{"BTC", dec("0"), dec("0")}, {"USDT", dec("10.5"), dec("2")}}));

    auto f = swap();
    // A live reply: the account's own equity reads 0 while its USDT row
    // holds the money. Each row is one currency's: free what is available,
    // locked the rest of its equity.
    http->ok(v5(R"({"state":"normal","equity":"0","initial_margin":"0","maintenance_margin":"0",)"
                R"("available_margin":"0","details":[{"currency":"USDT","equity":"10.36","available":"10.36",)"
                R"("withdraw_available":"10.36","isolated_equity":"0","isolated_available":"0",)"
                R"("created_time":1758359000000,"updated_time":1758359000000}],"version":16575142})"));
    const auto live = f->balances();
    ASSERT_TRUE(live) << live.error().to_string();
    EXPECT_EQ(last().method, HttpMethod::Get);
    EXPECT_EQ(path_of(last()), "/v5/account/balance");
    EXPECT_EQ(*live, (std::vector<Balance>{{"USDT", dec("10.36"), dec("0")}}));
    // A multi-asset account lists a row per currency (named as the symbols
    // name them, whatever the case of the code); its state a number.
    http->ok(v5(R"({"state":1,"equity":"2100","details":[{"currency":"usdt","equity":"1000","available":"750.5"},)"
                R"({"currency":"BTC","equity":"0.02","available":"0.02"},{"currency":"ETH","equity":"0.1",)"
                R"("withdraw_available":"0.04"}]})"));
    EXPECT_EQ(*f->balances(), (std::vector<Balance>{{"USDT", dec("750.5"), dec("249.5")},
                                                   {"BTC", dec("0.02"), dec("0")},
                                                   {"ETH", dec("0.04"), dec("0.06")}}));
    // A row with margin held: its "available" is its equity, the initial
    // margin inside it; free is the free margin, locked the rest of the
    // equity. A null free margin is none: what may be withdrawn stands.
    http->ok(v5(R"({"state":"normal","equity":"162.5234","initial_margin":"4.024","available_margin":"158.4994",)"
                R"("details":[{"currency":"USDT","equity":"162.5234","available":"162.5234","initial_margin":"4.024",)"
                R"("maintenance_margin":"0.4024","profit_unreal":"1.2","available_margin":"158.4994",)"
                R"("withdraw_available":"158.4994","isolated_equity":"0","isolated_available":"0"},)"
                R"({"currency":"USDC","equity":"50","available":"50","initial_margin":"5","available_margin":"45",)"
                R"("withdraw_available":"40"},)"
                R"({"currency":"BTC","equity":"0.02","available":"0.02","available_margin":null,)"
                R"("withdraw_available":"0.015"}]})"));
    EXPECT_EQ(*f->balances(), (std::vector<Balance>{{"USDT", dec("158.4994"), dec("4.024")},
                                                   {"USDC", dec("45"), dec("5")},
                                                   {"BTC", dec("0.015"), dec("0.005")}}));
    for (const std::string& reply : {v5("[]"), v5(R"({"state":"normal","equity":"1"})"),
                                     v5(R"({"details":[{"currency":"USDT","equity":"2","available_margin":"1x"}]})"),
                                     v5(R"({"details":[{"equity":"1","available":"1"}]})"),
                                     v5(R"({"details":[{"currency":"USDT","available":"x"}]})")}) {
        http->ok(reply);
        EXPECT_EQ(f->balances().error().kind(), Kind::Deserialization) << reply;
    }
}

TEST_F(HtxTest, BatchPlacementChecksAndOutcomes) {
    OrderRequest stop = limit(Side::Buy, "1", "2");
    stop.type = OrderType::StopLimit;
    stop.stop_price = dec("3");
    auto s = spot();
    EXPECT_EQ(s->place_batch({limit(Side::Buy, "1", "2"), stop}).error(), kit::trigger_refusal("HTX"));
    EXPECT_TRUE(s->place_batch({})->empty());
    OrderRequest reduce = limit(Side::Sell, "1", "2");
    reduce.reduce_only = true;
    EXPECT_NE(s->place_batch({limit(Side::Buy, "1", "2"), reduce}).error().message().find("reduce_only"), std::string::npos);
    EXPECT_NE(s->place_batch({market(Side::Buy, "1")}).error().message().find("market buy"), std::string::npos);
    auto f = swap();
    EXPECT_EQ(f->place_batch({stop}).error(), kit::trigger_refusal("HTX"));
    EXPECT_EQ(f->place_batch({limit(Side::Buy, "2.5", "2")}).error().kind(), Kind::InvalidOrder);
    EXPECT_TRUE(f->place_batch({})->empty());
    EXPECT_TRUE(http->requests.empty());

    http->ok(ok_data(R"([{"order-id":12345,"err-code":""},{"client-order-id":"c2","err-code":"order-value-min-error"}])"));
    const auto legs = s->place_batch({limit(Side::Buy, "1", "2"), limit(Side::Sell, "3", "4"), limit(Side::Sell, "5", "6")});
    ASSERT_TRUE(legs) << legs.error().to_string();
    EXPECT_EQ(path_of(last()), "/v1/order/batch-orders");
    EXPECT_EQ(json::parse(body()).size(), 3u);
    // The third leg, which the reply does not answer, comes back as an error of its own.
    ASSERT_EQ(legs->size(), 3u);
    ASSERT_TRUE((*legs)[0]);
    EXPECT_EQ((*legs)[0]->id, "12345");
    EXPECT_EQ((*legs)[1].error(), ExchangeError::order_rejected("order-value-min-error", ""));
    EXPECT_NE((*legs)[2].error().message().find("look it up before placing it again"), std::string::npos);
}

// Swap legs go out as a bare array, ten a request; each entry of the reply
// answers its own leg, matched by the client order id every leg carries.
TEST_F(HtxTest, SwapBatchPlacementAnswersEachLeg) {
    auto f = swap();
    std::vector<OrderRequest> legs;
    for (int i = 1; i <= 12; ++i) {
        OrderRequest r = limit(i % 2 ? Side::Buy : Side::Sell, "1", std::to_string(30000 + i));
        r.client_order_id = std::to_string(i);
        legs.push_back(r);
    }
    // The first reply lists its entries out of order, one refused for
    // margin, one for a reason the venue's table does not name, one
    // missing; the second answers both of its legs.
    std::string first = "[";
    for (int i = 10; i >= 1; --i) {
        if (i == 4) continue;
        const std::string n = std::to_string(i);
        first += std::string(i == 10 ? "" : ",");
        if (i == 3) {
            first += R"({"code":1047,"message":"Insufficient margin available.","order_id":null,"client_order_id":"3"})";
        } else if (i == 5) {
            // The text in "msg", "message" null: the one that holds text stands.
            first += R"({"code":1094,"message":null,"msg":"The leverage cannot be empty.","client_order_id":5})";
        } else {
            first += R"({"code":200,"message":"Success","order_id":"15512181638886645)" + std::string(i < 10 ? "0" : "") + n +
                     R"(","client_order_id":")" + n + R"("})";
        }
    }
    first += "]";
    http->ok(v5(first)).ok(v5(R"([{"code":200,"message":"Success","order_id":1551218163888664511,"client_order_id":"11"},)"
                              R"({"code":200,"message":"Success","order_id":1551218163888664512,"client_order_id":"12"}])"));
    const auto placed = f->place_batch(legs);
    ASSERT_TRUE(placed) << placed.error().to_string();
    ASSERT_EQ(http->requests.size(), 2u);
    EXPECT_EQ(path_of(http->requests[0]), "/v5/trade/batch_orders");
    const json sent = json::parse(*http->requests[0].body);
    ASSERT_TRUE(sent.is_array());
    ASSERT_EQ(sent.size(), 10u);
    EXPECT_EQ(sent[0].dump(), R"({"client_order_id":"1","contract_code":"BTC-USDT","margin_mode":"cross",)"
                              R"("position_side":"both","price":"30001","side":"buy","type":"limit","volume":"1"})");
    EXPECT_EQ(json::parse(*http->requests[1].body).size(), 2u);
    ASSERT_EQ(placed->size(), 12u);
    for (int i = 1; i <= 12; ++i) {
        const BatchLeg& leg = (*placed)[i - 1];
        if (i == 3) {
            EXPECT_EQ(leg.error(), ExchangeError::insufficient_balance());
        } else if (i == 4) {
            EXPECT_NE(leg.error().message().find("look it up before placing it again"), std::string::npos);
        } else if (i == 5) {
            EXPECT_EQ(leg.error(), ExchangeError::order_rejected("1094", "The leverage cannot be empty."));
        } else {
            ASSERT_TRUE(leg) << i << ": " << leg.error().to_string();
            EXPECT_EQ(leg->id, "15512181638886645" + std::string(i < 10 ? "0" : "") + std::to_string(i));
            EXPECT_EQ(leg->client_order_id, std::to_string(i));
            EXPECT_EQ(leg->price, dec(std::to_string(30000 + i)));
        }
    }

    // Entries that name no leg are read in order.
    http->requests.clear();
    http->ok(v5(R"([{"code":200,"order_id":"8"},{"code":200,"order_id":"9"}])"));
    const auto unnamed = f->place_batch({market(Side::Buy, "1"), market(Side::Sell, "2")});
    ASSERT_TRUE(unnamed) << unnamed.error().to_string();
    EXPECT_EQ((*unnamed)[0]->id, "8");
    EXPECT_EQ((*unnamed)[1]->side, Side::Sell);

    // The first request failing fails the batch; a later one fails its own
    // legs, the legs placed before it stand and those after it are not sent.
    std::vector<OrderRequest> many(25, market(Side::Buy, "1"));
    http->requests.clear();
    http->reply(200, R"({"code":1032,"message":"The number of access exceeded the limit."})");
    EXPECT_EQ(f->place_batch(many).error(), ExchangeError::rate_limited(std::nullopt));
    EXPECT_EQ(http->requests.size(), 1u);
    http->ok(v5(R"([)" + [] {
        std::string ten;
        for (int i = 0; i < 10; ++i) ten += std::string(i ? "," : "") + R"({"code":200,"order_id":")" + std::to_string(i) + "\"}";
        return ten;
    }() + "]"));
    http->reply(200, R"({"code":1032,"message":"The number of access exceeded the limit."})");
    const auto partly = f->place_batch(many);
    ASSERT_TRUE(partly) << partly.error().to_string();
    ASSERT_EQ(partly->size(), 25u);
    EXPECT_EQ(http->requests.size(), 3u);
    EXPECT_TRUE((*partly)[9]);
    EXPECT_EQ((*partly)[10].error(), ExchangeError::rate_limited(std::nullopt));
    EXPECT_EQ((*partly)[19].error(), ExchangeError::rate_limited(std::nullopt));
    EXPECT_EQ((*partly)[20].error(), ExchangeError::venue("batch", "not sent: an earlier part of this batch failed"));
}

TEST_F(HtxTest, BatchCancelReportsEveryOrderNotCancelled) {
    auto s = spot();
    http->ok(ok_data(R"({"success":["1"],"failed":[{"err-msg":"Incorrect order state","order-state":7,)"
                     R"("order-id":"2","err-code":"order-orderstate-error"}]})"));
    const Status partly = s->cancel_batch(btc_usdt(), {"1", "2", "3"});
    EXPECT_EQ(body(), R"({"order-ids":["1","2","3"]})");
    EXPECT_EQ(path_of(last()), "/v1/order/orders/batchcancel");
    ASSERT_FALSE(partly);
    EXPECT_EQ(partly.error(),
              ExchangeError::order_rejected("batch", R"(2 of 3 orders not cancelled ("2", "3"): )"
                                                     R"(order "2" (code "order-orderstate-error"): )"
                                                     R"("Incorrect order state"; order "3": "no outcome reported")"));

    // On the swaps: ten ids a request, each entry of a reply matched by its
    // id, in whatever order the venue lists them.
    auto f = swap();
    std::vector<std::string> ids;
    for (int i = 1; i <= 25; ++i) ids.push_back(std::to_string(i));
    const auto entries = [](int from, int to, const std::string& skip = "") {
        std::string out;
        for (int i = to; i >= from; --i) {
            if (std::to_string(i) == skip) continue;
            out += R"(,{"order_id":")" + std::to_string(i) + R"(","client_order_id":"","code":200,"message":"Success"})";
        }
        return out;
    };
    http->ok(v5("[" + entries(1, 10).substr(1) + "]"))
        .ok(v5(R"([{"order_id":"11","code":1071,"message":"Repeated withdraw."})" + entries(12, 20) + "]"))
        .ok(v5("[" + entries(21, 25, "23").substr(1) + "]"));
    http->requests.clear();
    const Status swap_result = f->cancel_batch(btc_usdt(), ids);
    ASSERT_EQ(http->requests.size(), 3u);
    EXPECT_EQ(http->requests[0].url.rfind("https://api.hbdm.com/v5/trade/cancel_batch_orders?", 0), 0u);
    EXPECT_EQ(*http->requests[0].body,
              R"({"contract_code":"BTC-USDT","order_id":["1","2","3","4","5","6","7","8","9","10"]})");
    EXPECT_EQ(json::parse(*http->requests[1].body)["order_id"].size(), 10u);
    EXPECT_EQ(*http->requests[2].body, R"({"contract_code":"BTC-USDT","order_id":["21","22","23","24","25"]})");
    EXPECT_EQ(swap_result.error(),
              ExchangeError::order_rejected("batch", R"(2 of 25 orders not cancelled ("11", "23"): )"
                                                     R"(order "11" (code "1071"): "Repeated withdraw."; )"
                                                     R"(order "23": "no outcome reported")"));
    EXPECT_TRUE(f->cancel_batch(btc_usdt(), {}));
    EXPECT_EQ(http->requests.size(), 3u);
}

TEST_F(HtxTest, PositionsAndClosingOne) {
    auto f = swap();
    // The venue's documented row, and one of the older form that names the
    // entry "cost_open" and the price "last".
    http->ok(v5(R"([{"contract_code":"BTC-USDT","position_side":"both","direction":"sell","margin_mode":"cross",)"
                R"("open_avg_price":"95000.5","volume":"3","available":"3","lever_rate":5,"liquidation_price":)"
                R"("-6615323.17169213120630934","profit_unreal":"-1.5","margin_currency":"USDT","last_price":"95049.9",)"
                R"("mark_price":"95050","adl_risk_percent":null,"contract_type":"swap","created_time":1749714583106},)"
                R"({"contract_code":"ETH-USDT","position_mode":"single_side","direction":"buy","cost_open":"3000",)"
                R"("last":"3010","volume":"2","lever_rate":"10"}])"))
        .ok(v5(R"({"client_order_id":"1330969352647610368","order_id":1551218221863182336})"));
    const auto closed = f->close_position(btc_usdt());
    ASSERT_TRUE(closed) << closed.error().to_string();
    ASSERT_EQ(http->requests.size(), 2u);
    EXPECT_EQ(http->requests[0].method, HttpMethod::Get);
    EXPECT_EQ(path_of(http->requests[0]), "/v5/trade/position/opens");
    EXPECT_EQ(decode_params(query_of(http->requests[0])).at("contract_code"), "BTC-USDT");
    // The venue closes the whole position at market; the order is named, so
    // that it can be found again, and its id keeps every digit.
    EXPECT_EQ(path_of(last()), "/v5/trade/position");
    json closing = json::parse(body());
    ASSERT_TRUE(closing["client_order_id"].is_string());
    EXPECT_EQ(closed->client_order_id, closing["client_order_id"].get<std::string>());
    closing.erase("client_order_id");
    EXPECT_EQ(closing.dump(), R"({"contract_code":"BTC-USDT","margin_mode":"cross","position_side":"both"})");
    EXPECT_EQ(closed->id, "1551218221863182336");
    EXPECT_EQ(closed->side, Side::Buy);
    EXPECT_EQ(closed->order_type, OrderType::Market);
    EXPECT_EQ(closed->quantity, dec("3"));

    http->ok(v5(R"([{"contract_code":"BTC-USDT","position_side":"both","direction":"sell","open_avg_price":"95000.5",)"
                R"("volume":"3","lever_rate":5,"profit_unreal":"-1.5","last_price":"95049.9","mark_price":"95050"},)"
                R"({"contract_code":"ETH-USDT","position_mode":"single_side","direction":"buy","cost_open":"3000",)"
                R"("last":"3010","volume":"2","lever_rate":"10"},)"
                R"({"contract_code":"SOL-USDT","position_side":"short","direction":"sell","margin_mode":"isolated",)"
                R"("volume":"4","open_avg_price":"150","last_price":"149"}])"));
    const auto listed = f->positions(std::nullopt);
    ASSERT_TRUE(listed) << listed.error().to_string();
    EXPECT_EQ(query_of(last()).find("contract_code"), std::string::npos);
    ASSERT_EQ(listed->size(), 3u);
    EXPECT_EQ((*listed)[0], (Position{btc_usdt(), PositionSide::Short, dec("3"), dec("95000.5"), dec("95050"), dec("5"),
                                      dec("-1.5"), MarginMode::Cross}));
    EXPECT_EQ((*listed)[1], (Position{Symbol("ETH", "USDT"), PositionSide::Long, dec("2"), dec("3000"), dec("3010"),
                                      dec("10"), dec("0"), MarginMode::Cross}));
    // Without a mark price, the last price stands for it.
    EXPECT_EQ((*listed)[2].mark_price, dec("149"));
    EXPECT_EQ((*listed)[2].side, PositionSide::Short);
    EXPECT_EQ((*listed)[2].margin_mode, MarginMode::Isolated);

    // Hedge mode: a long and a short row; the close names the side it closes.
    auto hedged = swap();
    hedged->position_mode = PositionMode::Hedge;
    http->ok(v5(R"([{"contract_code":"BTC-USDT","position_side":"long","direction":"buy","volume":"2"},)"
                R"({"contract_code":"BTC-USDT","position_side":"short","direction":"sell","volume":"1"}])"))
        .ok(v5(R"({"order_id":"9"})"));
    const auto closed_long = hedged->close_position(btc_usdt());
    ASSERT_TRUE(closed_long) << closed_long.error().to_string();
    EXPECT_EQ(json::parse(body())["position_side"], "long");
    EXPECT_EQ(closed_long->side, Side::Sell);
    EXPECT_EQ(closed_long->quantity, dec("2"));

    http->ok(v5(R"([{"contract_code":"BTC-USDT","position_side":"both","direction":"both"}])"));
    EXPECT_EQ(f->positions(btc_usdt()).error(), ExchangeError::deserialization("unknown position direction \"both\""));
    http->ok(v5("[]"));
    EXPECT_EQ(f->close_position(btc_usdt()).error(), ExchangeError::not_found("no open position for BTC/USDT"));
    // The position went between the listing and the close.
    http->ok(v5(R"([{"contract_code":"BTC-USDT","position_side":"both","direction":"buy","volume":"1"}])"))
        .ok(R"({"code":1048,"message":"Insufficient close amount available.","data":null})");
    EXPECT_EQ(f->close_position(btc_usdt()).error(), ExchangeError::not_found("no open position for BTC/USDT"));

    const std::size_t sent = http->requests.size();
    EXPECT_TRUE(f->set_margin_mode(btc_usdt(), MarginMode::Cross));
    EXPECT_TRUE(spot()->set_margin_mode(btc_usdt(), MarginMode::Cross));
    EXPECT_TRUE(f->set_margin_mode(btc_usdt(), MarginMode::Isolated).error().is_unsupported());
    EXPECT_EQ(http->requests.size(), sent);
}

// No private swap call reaches the venue's retired interfaces: each goes to
// its v5 path on the swap host.
TEST_F(HtxTest, EveryPrivateSwapCallTakesItsV5Path) {
    auto f = swap();
    std::vector<std::string> reached;
    http->responder = [&](const HttpRequest& r) -> Result<HttpResponse> {
        reached.push_back((r.method == HttpMethod::Get ? "GET " : "POST ") + path_of(r));
        EXPECT_EQ(r.url.rfind("https://api.hbdm.com/v5/", 0), 0u) << r.url;
        return HttpResponse{200, {}, v5("null")};
    };
    OrderRequest stop = market(Side::Sell, "1");
    stop.type = OrderType::StopMarket;
    stop.stop_price = dec("29000");
    (void)f->place_order(limit(Side::Buy, "1", "2"));
    (void)f->place_order(stop);
    (void)f->cancel_order(btc_usdt(), "1");
    (void)f->query_order(btc_usdt(), "1");
    (void)f->open_orders(btc_usdt());
    (void)f->balances();
    (void)f->positions(btc_usdt());
    (void)f->set_leverage(btc_usdt(), 3);
    (void)f->close_position(btc_usdt());
    (void)f->place_batch({limit(Side::Buy, "1", "2")});
    f->stop_ids.remember("2");
    (void)f->cancel_batch(btc_usdt(), {"1", "2"});
    const std::vector<std::string> expected{
        "POST /v5/trade/order", "POST /v5/algo/order", "POST /v5/trade/cancel_order",
        "GET /v5/trade/order", "GET /v5/trade/order", "GET /v5/algo/order",
        "GET /v5/algo/order/opens", "GET /v5/algo/order/history", "GET /v5/trade/order/opens",
        "GET /v5/algo/order/opens", "GET /v5/account/balance", "GET /v5/trade/position/opens", "POST /v5/position/lever",
        "GET /v5/trade/position/opens", "POST /v5/trade/batch_orders", "POST /v5/trade/cancel_batch_orders",
        "POST /v5/algo/cancel_orders"};
    EXPECT_EQ(reached, expected);
}

}  // namespace
}  // namespace olvane::testing
