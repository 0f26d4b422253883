// Coinbase order entry: the order configurations sent, the refusals of what
// the venue cannot express, the reply shapes of placing and cancelling, and
// orders and balances read back in the venue's documented shapes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchanges/coinbase_fixture.hpp"

namespace olvane::testing {
namespace {

using nlohmann::json;
using Kind = ExchangeError::Kind;

constexpr std::string_view kPlaced =
    R"({"success":true,"success_response":{"order_id":"11111-00000-000000","product_id":"BTC-USD","side":"BUY",)"
    R"("client_order_id":"c-1"},"order_configuration":{"market_market_ioc":{"base_size":"0.01"}}})";

class CoinbaseOrdersTest : public CoinbaseTest {
protected:
    // An order object as the historical endpoints return it.
    static json order_object(json configuration, std::string_view status = "OPEN") {
        return json{{"order_id", "0000-1"},
                    {"product_id", "BTC-USD"},
                    {"user_id", "u"},
                    {"order_configuration", std::move(configuration)},
                    {"side", "SELL"},
                    {"client_order_id", "c-9"},
                    {"status", status},
                    {"time_in_force", "GOOD_UNTIL_CANCELLED"},
                    {"created_time", "2023-11-14T22:13:20Z"},
                    {"completion_percentage", "50"},
                    {"filled_size", "0.5"},
                    {"average_filled_price", "37000.5"},
                    {"number_of_fills", "2"},
                    {"filled_value", "18500.25"},
                    {"order_type", "LIMIT"}};
    }
};

TEST_F(CoinbaseOrdersTest, BodiesOfEachConfiguration) {
    OrderRequest mkt = market(Side::Buy, "0.0100", btc_usd());
    mkt.client_order_id = "my-id";
    OrderRequest gtc = limit(Side::Sell, "1.500", "37000.0", btc_usd());
    OrderRequest post = gtc;
    post.post_only = true;
    OrderRequest fok = limit(Side::Buy, "2", "100", btc_usd());
    fok.time_in_force = TimeInForce::Fok;
    OrderRequest stop = limit(Side::Sell, "1", "36000", btc_usd());
    stop.type = OrderType::StopLimit;
    stop.stop_price = dec("36100");
    OrderRequest stop_buy = stop;
    stop_buy.side = Side::Buy;
    struct Case {
        OrderRequest request;
        std::string body;
    };
    const std::vector<Case> cases = {
        {mkt, R"({"client_order_id":"my-id","order_configuration":{"market_market_ioc":{"base_size":"0.01"}},)"
              R"("product_id":"BTC-USD","side":"BUY"})"},
        {gtc, R"({"client_order_id":"olex-N","order_configuration":{"limit_limit_gtc":{"base_size":"1.5",)"
              R"("limit_price":"37000","post_only":false}},"product_id":"BTC-USD","side":"SELL"})"},
        {post, R"({"client_order_id":"olex-N","order_configuration":{"limit_limit_gtc":{"base_size":"1.5",)"
               R"("limit_price":"37000","post_only":true}},"product_id":"BTC-USD","side":"SELL"})"},
        {fok, R"({"client_order_id":"olex-N","order_configuration":{"limit_limit_fok":{"base_size":"2",)"
              R"("limit_price":"100"}},"product_id":"BTC-USD","side":"BUY"})"},
        {stop, R"({"client_order_id":"olex-N","order_configuration":{"stop_limit_stop_limit_gtc":{"base_size":"1",)"
               R"("limit_price":"36000","stop_direction":"STOP_DIRECTION_STOP_DOWN","stop_price":"36100"}},)"
               R"("product_id":"BTC-USD","side":"SELL"})"},
        {stop_buy, R"({"client_order_id":"olex-N","order_configuration":{"stop_limit_stop_limit_gtc":{"base_size":"1",)"
                   R"("limit_price":"36000","stop_direction":"STOP_DIRECTION_STOP_UP","stop_price":"36100"}},)"
                   R"("product_id":"BTC-USD","side":"BUY"})"},
    };
    auto client = make();
    for (const Case& c : cases) {
        http->ok(std::string(kPlaced));
        const auto placed = client->place_order(c.request);
        ASSERT_TRUE(placed) << placed.error().to_string();
        std::string body = *http->last().body;
        // Generated ids are "olex-" and the counter.
        const std::size_t at = body.find("olex-");
        if (at != std::string::npos) body.replace(at + 5, body.find('"', at) - at - 5, "N");
        EXPECT_EQ(body, c.body);
        EXPECT_EQ(placed.value().id, "11111-00000-000000");
        EXPECT_EQ(placed.value().status, OrderStatus::New);
        EXPECT_EQ(placed.value().quantity, c.request.quantity);
        EXPECT_EQ(placed.value().price, c.request.price);
        EXPECT_EQ(placed.value().order_type, c.request.type);
        EXPECT_EQ(placed.value().filled_quantity, Decimal());
    }
}

TEST_F(CoinbaseOrdersTest, GeneratedClientIdsFollowTheCounter) {
    auto client = make();
    std::vector<std::string> ids;
    for (int i = 0; i < 2; ++i) {
        http->ok(std::string(kPlaced));
        const auto placed = client->place_order(market(Side::Sell, "1", btc_usd()));
        ASSERT_TRUE(placed);
        ids.push_back(last_body().at("client_order_id"));
        EXPECT_EQ(placed.value().client_order_id, ids.back());
    }
    ASSERT_EQ(ids[0].rfind("olex-", 0), 0u);
    EXPECT_EQ(ids[1], "olex-" + std::to_string(std::stoull(ids[0].substr(5)) + 1));
}

TEST_F(CoinbaseOrdersTest, RefusalsBeforeAnythingIsSent) {
    const auto with = [](OrderRequest r, auto&& change) {
        change(r);
        return r;
    };
    const OrderRequest mkt = market(Side::Buy, "1", btc_usd());
    const OrderRequest lim = limit(Side::Buy, "1", "100", btc_usd());
    const OrderRequest stop_limit = with(lim, [](OrderRequest& r) {
        r.type = OrderType::StopLimit;
        r.stop_price = dec("90");
    });
    struct Case {
        OrderRequest request;
        Kind kind;
        std::string text;
    };
    const std::vector<Case> cases = {
        // The order's own values are checked before the venue's refusals.
        {with(mkt, [](OrderRequest& r) { r.reduce_only = true; r.quantity = Decimal(); }), Kind::InvalidOrder,
         "quantity must be positive"},
        {with(mkt, [](OrderRequest& r) { r.reduce_only = true; }), Kind::Venue,
         "reduce_only on a spot order cannot be expressed"},
        {with(mkt, [](OrderRequest& r) { r.quantity = Decimal(); }), Kind::InvalidOrder, "quantity must be positive"},
        {with(mkt, [](OrderRequest& r) { r.stp = SelfTradePrevention::ExpireMaker; }), Kind::Venue,
         "a per-order self-trade-prevention policy"},
        {with(mkt, [](OrderRequest& r) { r.time_in_force = TimeInForce::Fok; }), Kind::Venue,
         "a FOK time-in-force on a market order"},
        {with(mkt, [](OrderRequest& r) { r.time_in_force = TimeInForce::Fok; r.post_only = true; }), Kind::InvalidOrder,
         "post-only order requires a limit price"},
        {with(lim, [](OrderRequest& r) { r.time_in_force = TimeInForce::Ioc; }), Kind::Venue,
         "an IOC time-in-force on a limit order"},
        {with(lim, [](OrderRequest& r) { r.time_in_force = TimeInForce::Fok; r.post_only = true; }), Kind::Venue,
         "post_only together with a FOK time-in-force"},
        {with(mkt, [](OrderRequest& r) { r.type = OrderType::StopMarket; r.stop_price = dec("90"); }), Kind::Venue,
         "a stop-market order"},
        {with(lim, [](OrderRequest& r) { r.type = OrderType::StopLimit; }), Kind::InvalidOrder,
         "stop order requires a stop price"},
        // The stop-limit configurations carry neither a time-in-force but GTC
        // nor a post-only flag.
        {with(stop_limit, [](OrderRequest& r) { r.time_in_force = TimeInForce::Ioc; }), Kind::Venue,
         "Coinbase: an IOC time-in-force on a stop-limit order cannot be expressed on this order path (Coinbase's "
         "stop-limit configurations are GTC and GTD)"},
        {with(stop_limit, [](OrderRequest& r) { r.time_in_force = TimeInForce::Fok; }), Kind::Venue,
         "a FOK time-in-force on a stop-limit order cannot be expressed"},
        {with(stop_limit, [](OrderRequest& r) { r.post_only = true; }), Kind::Venue,
         "post_only on a stop-limit order cannot be expressed on this order path (`stop_limit_stop_limit_gtc` "
         "carries no post-only flag)"},
    };
    auto client = make();
    for (const Case& c : cases) {
        const auto refused = client->place_order(c.request);
        ASSERT_FALSE(refused) << c.text;
        EXPECT_EQ(refused.error().kind(), c.kind);
        EXPECT_NE(refused.error().to_string().find(c.text), std::string::npos) << refused.error().to_string();
        if (c.kind == Kind::Venue) {
            EXPECT_EQ(refused.error().code(), "unsupported");
        }
    }
    EXPECT_TRUE(http->requests.empty());
}

TEST_F(CoinbaseOrdersTest, PlaceReplyShapes) {
    auto client = make();
    // The venue's documented failure: success false with an error_response.
    http->ok(R"({"success":false,"failure_reason":"UNKNOWN_FAILURE_REASON","order_id":"",)"
             R"("error_response":{"error":"INSUFFICIENT_FUND","message":"Insufficient balance in source account",)"
             R"("error_details":"","preview_failure_reason":"PREVIEW_INSUFFICIENT_FUND"}})");
    auto rejected = client->place_order(market(Side::Buy, "1", btc_usd()));
    ASSERT_EQ(rejected.error().kind(), Kind::OrderRejected);
    EXPECT_EQ(rejected.error().code(), "INSUFFICIENT_FUND");
    EXPECT_EQ(rejected.error().message(), "Insufficient balance in source account");

    http->ok(R"({"success":false,"error_response":{"message":"x"}})");
    rejected = client->place_order(market(Side::Buy, "1", btc_usd()));
    EXPECT_EQ(rejected.error().code(), "rejected");
    EXPECT_EQ(rejected.error().message(), "x");

    // Placed, its id left out: it keeps the client order id it was sent with.
    http->ok(R"({"success":true})");
    const auto unnamed = client->place_order(market(Side::Buy, "1", btc_usd()));
    ASSERT_TRUE(unnamed) << unnamed.error().to_string();
    EXPECT_EQ(unnamed.value().id, "");
    EXPECT_EQ(unnamed.value().client_order_id, last_body().at("client_order_id").get<std::string>());
    // Without a word of success, a reply without an id is not taken for a placement.
    http->ok(R"({"result":"ok"})");
    EXPECT_NE(client->place_order(market(Side::Buy, "1", btc_usd())).error().to_string().find("missing order id"),
              std::string::npos);
    http->ok(R"({"success":true,"success_response":{"order_id":7}})");
    EXPECT_EQ(client->place_order(market(Side::Buy, "1", btc_usd())).error().kind(), Kind::Deserialization);

    http->ok(R"({"order_id":"top-level"})");
    EXPECT_EQ(client->place_order(market(Side::Buy, "1", btc_usd())).value().id, "top-level");

    // A reply that repeats a key is refused: the last "success" would turn
    // the refusal into a placed order.
    http->ok(R"({"success":false,"error_response":{"error":"INSUFFICIENT_FUND","message":"m"},"success":true,)"
             R"("success_response":{"order_id":"11111-00000-000000"}})");
    const auto repeated = client->place_order(market(Side::Buy, "1", btc_usd()));
    ASSERT_FALSE(repeated);
    EXPECT_EQ(repeated.error(), ExchangeError::deserialization("duplicate field `success`"));
}

TEST_F(CoinbaseOrdersTest, CancelReadsThePerOrderResult) {
    auto client = make();
    http->ok(R"({"results":[{"success":true,"failure_reason":"UNKNOWN_CANCEL_FAILURE_REASON","order_id":"ab/1"}]})");
    ASSERT_TRUE(client->cancel_order(btc_usd(), "ab/1"));
    EXPECT_EQ(http->last().url, "https://api.coinbase.com/api/v3/brokerage/orders/batch_cancel");
    EXPECT_EQ(*http->last().body, R"({"order_ids":["ab/1"]})");

    // A refused cancel arrives inside a 2xx reply.
    struct Case {
        std::string reply;
        Kind kind;
        std::string code;
    };
    const std::vector<Case> cases = {
        {R"({"results":[{"success":false,"failure_reason":"UNKNOWN_CANCEL_ORDER","order_id":"o-1"}]})",
         Kind::NotFound, ""},
        {R"({"results":[{"success":false,"failure_reason":"COMMANDER_REJECTED_CANCEL_ORDER","order_id":"o-1"}]})",
         Kind::Venue, "COMMANDER_REJECTED_CANCEL_ORDER"},
        {R"({"results":[{"success":true,"order_id":"someone-else"}]})", Kind::Deserialization, ""},
        {R"({"results":[{"order_id":"o-1"}]})", Kind::Deserialization, ""},
        {R"({})", Kind::Deserialization, ""},
    };
    for (const Case& c : cases) {
        http->ok(c.reply);
        const auto result = client->cancel_order(btc_usd(), "o-1");
        ASSERT_FALSE(result) << c.reply;
        EXPECT_EQ(result.error().kind(), c.kind) << result.error().to_string();
        if (c.kind == Kind::Venue) {
            EXPECT_EQ(result.error().code(), c.code);
        }
        EXPECT_NE(result.error().to_string().find("o-1"), std::string::npos) << result.error().to_string();
    }
}

TEST_F(CoinbaseOrdersTest, QueriedOrderTypesFromEachConfiguration) {
    struct Case {
        json configuration;
        OrderType type;
        std::optional<std::string> price;
        std::string quantity;
    };
    const std::vector<Case> cases = {
        {{{"market_market_ioc", {{"base_size", "0.2"}}}}, OrderType::Market, std::nullopt, "0.2"},
        {{{"limit_limit_gtc", {{"base_size", "1"}, {"limit_price", "100"}, {"post_only", false}}}},
         OrderType::Limit, "100", "1"},
        {{{"limit_limit_gtd", {{"base_size", "1"}, {"limit_price", "101"}, {"end_time", "2023-12-01T00:00:00Z"}}}},
         OrderType::Limit, "101", "1"},
        {{{"limit_limit_fok", {{"base_size", "3"}, {"limit_price", "102"}}}}, OrderType::Limit, "102", "3"},
        {{{"sor_limit_ioc", {{"base_size", "4"}, {"limit_price", "103"}}}}, OrderType::Limit, "103", "4"},
        {{{"stop_limit_stop_limit_gtc",
           {{"base_size", "5"}, {"limit_price", "104"}, {"stop_price", "105"}, {"stop_direction", "STOP_DIRECTION_STOP_UP"}}}},
         OrderType::StopLimit, "104", "5"},
        {{{"limit_limit_gtc", {{"base_size", "1"}, {"limit_price", "0"}}}}, OrderType::Limit, std::nullopt, "1"},
    };
    // A stop kind's trigger is its configuration's "stop_price" (a bracket's
    // "stop_trigger_price"); a plain order has none.
    const auto trigger_of = [](const json& configuration) -> std::optional<Decimal> {
        const json& members = configuration.begin().value();
        for (const char* key : {"stop_price", "stop_trigger_price"})
            if (members.contains(key)) return dec(members.at(key).get<std::string>());
        return std::nullopt;
    };
    auto client = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configuration.dump());
        http->ok(json{{"order", order_object(c.configuration)}}.dump());
        const auto order = client->query_order(btc_usd(), "0000-1");
        ASSERT_TRUE(order) << order.error().to_string();
        EXPECT_EQ(order.value().order_type, c.type);
        EXPECT_EQ(order.value().price, c.price ? std::optional<Decimal>(dec(*c.price)) : std::nullopt);
        EXPECT_EQ(order.value().quantity, dec(c.quantity));
        EXPECT_EQ(order.value().stop_price, trigger_of(c.configuration));
        EXPECT_EQ(order.value().side, Side::Sell);
        EXPECT_EQ(order.value().filled_quantity, dec("0.5"));
        EXPECT_EQ(order.value().average_price, dec("37000.5"));
        EXPECT_EQ(order.value().client_order_id, "c-9");
        EXPECT_EQ(order.value().symbol, btc_usd());
    }
    EXPECT_EQ(path_of(http->last()), "/api/v3/brokerage/orders/historical/0000-1");

    // A configuration the venue adds later reads onto the nearest kind its
    // name and members tell, in a listing beside the others (a stop order
    // among them).
    const std::vector<Case> unlisted = {
        {{{"stop_limit_stop_limit_gtd",
           {{"base_size", "5"}, {"limit_price", "104"}, {"stop_price", "105"}, {"end_time", "2023-12-01T00:00:00Z"},
            {"stop_direction", "STOP_DIRECTION_STOP_DOWN"}}}},
         OrderType::StopLimit, "104", "5"},
        {{{"scaled_limit_gtc", {{"base_size", "6"}, {"min_price", "90"}, {"max_price", "110"}, {"num_orders", 5}}}},
         OrderType::Limit, std::nullopt, "6"},
        {{{"trigger_bracket_ioc", {{"base_size", "7"}, {"limit_price", "106"}, {"stop_trigger_price", "95"}}}},
         OrderType::StopLimit, "106", "7"},
        {{{"stop_market_gtc", {{"base_size", "8"}, {"stop_price", "96"}}}}, OrderType::StopMarket, std::nullopt, "8"},
        {{{"twap_market_gtd", {{"base_size", "9"}}}}, OrderType::Market, std::nullopt, "9"},
        {{{"iceberg_gtc", {{"base_size", "10"}, {"limit_price", "107"}}}}, OrderType::Limit, "107", "10"},
    };
    json listing = json::array({order_object({{"limit_limit_gtc", {{"base_size", "1"}, {"limit_price", "100"}}}})});
    for (const Case& c : unlisted) listing.push_back(order_object(c.configuration));
    http->ok(json{{"orders", listing}}.dump());
    const auto listed = client->open_orders(btc_usd());
    ASSERT_TRUE(listed) << listed.error().to_string();
    ASSERT_EQ(listed.value().size(), unlisted.size() + 1);
    for (std::size_t i = 0; i < unlisted.size(); ++i) {
        const Order& o = listed.value()[i + 1];
        EXPECT_EQ(o.order_type, unlisted[i].type) << unlisted[i].configuration.dump();
        EXPECT_EQ(o.price, unlisted[i].price ? std::optional<Decimal>(dec(*unlisted[i].price)) : std::nullopt);
        EXPECT_EQ(o.quantity, dec(unlisted[i].quantity));
        EXPECT_EQ(o.stop_price, trigger_of(unlisted[i].configuration));
    }
    EXPECT_EQ(listed.value()[0].stop_price, std::nullopt);
    http->ok(R"({})");
    const auto missing = client->query_order(btc_usd(), "a/b");
    EXPECT_EQ(missing.error().kind(), Kind::NotFound);
    EXPECT_EQ(path_of(http->last()), "/api/v3/brokerage/orders/historical/a%2Fb");
}

TEST_F(CoinbaseOrdersTest, StatusesAndOrderFieldFaults) {
    auto client = make();
    const std::vector<std::pair<std::string, OrderStatus>> statuses = {
        {"OPEN", OrderStatus::New},          {"PENDING", OrderStatus::New},       {"QUEUED", OrderStatus::New},
        {"FILLED", OrderStatus::Filled},     {"CANCELLED", OrderStatus::Canceled}, {"CANCEL_QUEUED", OrderStatus::Canceled},
        {"EXPIRED", OrderStatus::Expired},   {"FAILED", OrderStatus::Rejected},   {"REJECTED", OrderStatus::Rejected},
        {"EDIT_QUEUED", OrderStatus::New},
    };
    const json config{{"limit_limit_gtc", {{"base_size", "1"}, {"limit_price", "2"}}}};
    for (const auto& [text, status] : statuses) {
        http->ok(json{{"order", order_object(config, text)}}.dump());
        EXPECT_EQ(client->query_order(btc_usd(), "0000-1").value().status, status) << text;
    }
    json no_fill = order_object(config);
    no_fill.erase("filled_size");
    no_fill.erase("average_filled_price");
    no_fill.erase("order_configuration");
    json bad_limit = order_object({{"limit_limit_gtc", {{"base_size", "1"}, {"limit_price", "abc"}}}});
    http->ok(json{{"order", bad_limit}}.dump());
    EXPECT_NE(client->query_order(btc_usd(), "0000-1").error().to_string().find("in field `limit_price`"),
              std::string::npos);
    http->ok(json{{"order", no_fill}}.dump());
    const auto bare = client->query_order(btc_usd(), "0000-1").value();
    EXPECT_EQ(bare.filled_quantity, Decimal());
    EXPECT_EQ(bare.average_price, std::nullopt);
    EXPECT_EQ(bare.quantity, Decimal());

    // A price that is there must read: never silently no price.
    const std::vector<std::pair<std::string, std::string>> faults = {
        {"status", "cancelled"}, {"side", "buy"}, {"order_id", ""}, {"average_filled_price", "37,000"},
    };
    for (const auto& [key, value] : faults) {
        json o = order_object(config);
        if (key == "order_id") {
            o[key] = 12;
        } else {
            o[key] = value;
        }
        http->ok(json{{"order", o}}.dump());
        const auto failed = client->query_order(btc_usd(), "0000-1");
        ASSERT_FALSE(failed) << key;
        EXPECT_EQ(failed.error().kind(), Kind::Deserialization);
    }
}

TEST_F(CoinbaseOrdersTest, OpenOrdersFollowEveryPage) {
    auto client = make();
    json first = order_object({{"limit_limit_gtc", {{"base_size", "1"}, {"limit_price", "2"}}}});
    json second = first;
    second["product_id"] = "BTCUSD";
    json third = first;
    third.erase("product_id");
    http->ok(json{{"orders", {first, second}}, {"sequence", "0"}, {"has_next", true}, {"cursor", "c/2"}}.dump());
    http->ok(json{{"orders", {third}}, {"has_next", false}, {"cursor", ""}}.dump());
    const auto orders = client->open_orders(std::nullopt);
    ASSERT_TRUE(orders) << orders.error().to_string();
    ASSERT_EQ(http->requests.size(), 2u);
    EXPECT_EQ(path_of(http->requests[0]), "/api/v3/brokerage/orders/historical/batch");
    EXPECT_EQ(query_of(http->requests[0]), "order_status=OPEN");
    EXPECT_EQ(query_of(http->requests[1]), "order_status=OPEN&cursor=c%2F2");
    ASSERT_EQ(orders.value().size(), 3u);
    EXPECT_EQ(orders.value()[0].symbol, btc_usd());
    EXPECT_EQ(orders.value()[1].symbol, Symbol("BTCUSD", ""));
    EXPECT_EQ(orders.value()[2].symbol, Symbol("", ""));

    http->ok(json{{"orders", {second}}}.dump());
    ASSERT_TRUE(client->open_orders(btc_usd()));
    EXPECT_EQ(query_of(http->last()), "order_status=OPEN&product_id=BTC-USD");
    EXPECT_EQ(http->requests.size(), 3u);  // a reply without has_next is the last page

    http->ok(R"({"orders":{}})");
    EXPECT_NE(client->open_orders(std::nullopt).error().to_string().find("missing orders"), std::string::npos);
}

TEST_F(CoinbaseOrdersTest, BalancesInTheVenueShape) {
    auto client = make();
    http->ok(R"({"accounts":[{"uuid":"8bfc20d7","name":"BTC Wallet","currency":"BTC",)"
             R"("available_balance":{"value":"1.23","currency":"BTC"},"default":false,"active":true,)"
             R"("hold":{"value":"0.1","currency":"BTC"},"type":"ACCOUNT_TYPE_CRYPTO"}],)"
             R"("has_next":true,"cursor":"789","size":1})");
    http->ok(R"({"accounts":[{"currency":"USD","available_balance":{"value":"0"}}],"has_next":false,"cursor":""})");
    const auto balances = client->balances();
    ASSERT_TRUE(balances) << balances.error().to_string();
    EXPECT_EQ(query_of(http->requests[0]), "limit=250");
    EXPECT_EQ(query_of(http->requests[1]), "limit=250&cursor=789");
    ASSERT_EQ(balances.value().size(), 2u);
    EXPECT_EQ(balances.value()[0].asset, "BTC");
    EXPECT_EQ(balances.value()[0].free, dec("1.23"));
    EXPECT_EQ(balances.value()[0].locked, dec("0.1"));
    EXPECT_EQ(balances.value()[1].locked, Decimal());

    http->ok(R"({"accounts":[{"currency":"BTC","available_balance":{"value":"abc"}}]})");
    EXPECT_EQ(client->balances().error().kind(), Kind::Deserialization);
    http->ok(R"({"accounts":null})");
    EXPECT_NE(client->balances().error().to_string().find("missing accounts"), std::string::npos);
}

}  // namespace
}  // namespace olvane::testing
