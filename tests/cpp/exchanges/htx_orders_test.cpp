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

const std::string kSwapPlaced = ok_data(R"({"order_id":918800256249405440,"order_id_str":"918800256249405440"})");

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

TEST_F(HtxTest, SwapOrdersAreWholeContractsWithIntegerClientIds) {
    auto client = swap();
    http->ok(kSwapPlaced);
    OrderRequest r = limit(Side::Buy, "2", "30000");
    r.client_order_id = "12345";
    const auto placed = client->place_order(r);
    ASSERT_TRUE(placed) << placed.error().to_string();
    EXPECT_EQ(last().url.rfind("https://api.hbdm.com/linear-swap-api/v1/swap_cross_order?", 0), 0u);
    EXPECT_EQ(body(),
              R"({"client_order_id":12345,"contract_code":"BTC-USDT","direction":"buy","lever_rate":1,)"
              R"("offset":"open","order_price_type":"limit","price":"30000","volume":2})");
    EXPECT_EQ(placed->id, "918800256249405440");
    EXPECT_EQ(placed->client_order_id, "12345");

    const std::vector<std::pair<OrderRequest, std::string>> types{
        {market(Side::Sell, "3"), "optimal_5"},
        {with(limit(Side::Buy, "1", "2"), TimeInForce::Gtc, true), "post_only"},
        {with(limit(Side::Buy, "1", "2"), TimeInForce::Ioc), "ioc"},
        {with(limit(Side::Buy, "1", "2"), TimeInForce::Fok), "fok"},
    };
    for (const auto& [request, type] : types) {
        http->ok(kSwapPlaced);
        ASSERT_TRUE(client->place_order(request)) << type;
        const json sent = json::parse(body());
        EXPECT_EQ(sent["order_price_type"], type);
        EXPECT_EQ(sent.contains("price"), request.type == OrderType::Limit);
    }

    const std::size_t sent_before = http->requests.size();
    OrderRequest named = limit(Side::Buy, "1", "2");
    named.client_order_id = "abc";
    OrderRequest zero_id = named;
    zero_id.client_order_id = "0";
    OrderRequest reduce = market(Side::Sell, "0");
    reduce.reduce_only = true;
    const std::vector<std::pair<OrderRequest, std::string>> refused{
        {limit(Side::Buy, "2.5", "2"), "HTX futures quantity must be a whole number of contracts, got 2.5"},
        {limit(Side::Buy, "0.5", "2"), "HTX futures quantity must be a whole number of contracts, got 0.5"},
        {named, "HTX futures client order ids are whole numbers from 1 to 9223372036854775807, got \"abc\""},
        {zero_id, "HTX futures client order ids are whole numbers from 1 to 9223372036854775807, got \"0\""},
        {reduce, "quantity must be positive"},
    };
    for (const auto& [request, text] : refused) {
        const auto e = client->place_order(request);
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error(), ExchangeError::invalid_order(text));
    }
    EXPECT_TRUE(client->place_order(with(limit(Side::Buy, "1", "2"), TimeInForce::Ioc, true)).error().is_unsupported());
    EXPECT_TRUE(client->place_order(with(market(Side::Buy, "1"), TimeInForce::Fok)).error().is_unsupported());
    EXPECT_EQ(http->requests.size(), sent_before);
}

TEST_F(HtxTest, LeverageIsKeptOnlyOnceTheVenueTookIt) {
    auto client = swap();
    http->reply(200, R"({"status":"error","err_code":1037,"err_msg":"The leverage is invalid."})");
    EXPECT_EQ(client->set_leverage(btc_usdt(), 10).error(), ExchangeError::venue("1037", "The leverage is invalid."));
    EXPECT_EQ(client->lever_rate, 1u);
    http->ok(kSwapPlaced);
    ASSERT_TRUE(client->place_order(market(Side::Buy, "1")));
    EXPECT_EQ(json::parse(body())["lever_rate"], 1);

    http->ok(ok_data(R"({"contract_code":"BTC-USDT","lever_rate":10})")).ok(kSwapPlaced);
    ASSERT_TRUE(client->set_leverage(btc_usdt(), 10));
    EXPECT_EQ(body(), R"({"contract_code":"BTC-USDT","lever_rate":10})");
    ASSERT_TRUE(client->place_order(market(Side::Buy, "1")));
    EXPECT_EQ(json::parse(body())["lever_rate"], 10);

    // Leverage 0 is no leverage: refused, not sent as 1.
    const std::size_t sent = http->requests.size();
    EXPECT_EQ(client->set_leverage(btc_usdt(), 0).error(), ExchangeError::invalid_order("leverage must be at least 1"));
    EXPECT_EQ(http->requests.size(), sent);
    EXPECT_EQ(client->lever_rate, 10u);
}

TEST_F(HtxTest, SwapTriggerOrdersGoToTheCrossMarginPath) {
    auto client = swap();
    OrderRequest r = market(Side::Sell, "3");
    r.type = OrderType::StopMarket;
    r.stop_price = dec("29000");
    r.reduce_only = true;
    http->ok(ok_data(R"({"order_id":35,"order_id_str":"35"})"));
    const auto placed = client->place_order(r);
    ASSERT_TRUE(placed) << placed.error().to_string();
    EXPECT_EQ(path_of(last()), "/linear-swap-api/v1/swap_cross_trigger_order");
    EXPECT_EQ(body(), R"({"contract_code":"BTC-USDT","direction":"sell","lever_rate":1,"offset":"close",)"
                      R"("order_price_type":"optimal_5","trigger_price":"29000","trigger_type":"le","volume":3})");
    EXPECT_EQ(placed->id, "35");
    // The trigger request carries no client order id: one asked for is refused.
    r.client_order_id = "7";
    EXPECT_TRUE(client->place_order(r).error().is_unsupported());
    EXPECT_EQ(http->requests.size(), 1u);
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

    // The swaps answer a cancel with "ok" and list the orders it did not cancel.
    auto f = swap();
    http->ok(ok_data(R"({"errors":[],"successes":"918800256249405440"})"));
    ASSERT_TRUE(f->cancel_order(btc_usdt(), "918800256249405440"));
    EXPECT_EQ(path_of(last()), "/linear-swap-api/v1/swap_cross_cancel");
    EXPECT_EQ(body(), R"({"contract_code":"BTC-USDT","order_id":"918800256249405440"})");
    // An id neither book knows: the plain book's answer, after the trigger book's.
    const std::string unknown =
        ok_data(R"({"errors":[{"order_id":"5","err_code":1061,"err_msg":"This order doesnt exist."}],"successes":""})");
    http->ok(unknown).ok(unknown);
    EXPECT_EQ(f->cancel_order(btc_usdt(), "5").error(), ExchangeError::not_found("This order doesnt exist."));
    EXPECT_EQ(path_of(last()), "/linear-swap-api/v1/swap_cross_trigger_cancel");
    const std::size_t sent = http->requests.size();
    EXPECT_EQ(f->cancel_order(btc_usdt(), "5,6").error().kind(), Kind::InvalidOrder);
    EXPECT_EQ(http->requests.size(), sent);

    const std::string no_orders = ok_data(R"({"orders":[],"total_page":0,"current_page":1,"total_size":0})");
    http->ok(ok_data("[]")).ok(no_orders).ok(no_orders);
    EXPECT_EQ(f->query_order(btc_usdt(), "77").error(), ExchangeError::not_found("order \"77\""));
    EXPECT_EQ(*http->requests[sent].body, R"({"contract_code":"BTC-USDT","order_id":"77"})");
    EXPECT_EQ(http->requests.size(), sent + 3);
}

TEST(HtxRecords, SwapStatusCodesAsTheVenueNumbersThem) {
    const std::vector<std::pair<std::string, std::optional<OrderStatus>>> cases{
        {"1", OrderStatus::New},       {"2", OrderStatus::New},      {"3", OrderStatus::New},
        {"4", OrderStatus::PartiallyFilled}, {"5", OrderStatus::Canceled}, {"6", OrderStatus::Filled},
        {"7", OrderStatus::Canceled},  {"11", OrderStatus::Canceled}, {"8", std::nullopt},
        {"0", std::nullopt},           {"-4", std::nullopt},         {"4.0", std::nullopt},
        {"\"4\"", std::nullopt},       {"null", std::nullopt},
    };
    for (const auto& [status, expected] : cases) {
        const json record = json::parse(R"({"order_id_str":"9","direction":"buy","status":)" + status + "}");
        const auto order = htx::parse_swap_order(btc_usdt(), record, {});
        if (expected) {
            ASSERT_TRUE(order) << status;
            EXPECT_EQ(order->status, *expected) << status;
        } else {
            ASSERT_FALSE(order) << status;
            EXPECT_EQ(order.error().kind(), Kind::Deserialization);
        }
    }
}

TEST_F(HtxTest, OrderRecordsInTheVenuesShapes) {
    auto f = swap();
    http->ok(ok_data(R"([{"contract_code":"BTC-USDT","volume":3,"price":30000,"order_price_type":"post_only",)"
                     R"("direction":"sell","offset":"open","order_id":1,"order_id_str":"918","client_order_id":42,)"
                     R"("trade_volume":1,"trade_avg_price":30001.5,"status":4}])"));
    const auto order = f->query_order(btc_usdt(), "918");
    ASSERT_TRUE(order) << order.error().to_string();
    EXPECT_EQ(order->id, "918");
    EXPECT_EQ(order->client_order_id, "42");
    EXPECT_EQ(order->side, Side::Sell);
    EXPECT_EQ(order->order_type, OrderType::Limit);
    EXPECT_EQ(order->status, OrderStatus::PartiallyFilled);
    EXPECT_EQ(order->filled_quantity, dec("1"));
    EXPECT_EQ(order->average_price, dec("30001.5"));
    for (const auto& [type, expected] : std::vector<std::pair<std::string, OrderType>>{
             {"optimal_5", OrderType::Market}, {"ioc", OrderType::Limit}, {"opponent", OrderType::Market}}) {
        EXPECT_EQ(htx::swap_order_type(type), expected) << type;
    }
    EXPECT_EQ(htx::parse_swap_order(btc_usdt(), json::parse(R"({"direction":"long","status":3})"), {}).error(),
              ExchangeError::deserialization("unknown order type \"long\""));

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
    const json swap = json::parse(R"({"order_id_str":"9","direction":"buy","status":9})");
    EXPECT_FALSE(htx::parse_swap_order(btc_usdt(), swap, {}));
    EXPECT_EQ(htx::parse_swap_order(btc_usdt(), swap, {}, htx::Listing::Open)->status, OrderStatus::New);
}

TEST_F(HtxTest, SwapOpenOrdersReadEveryPage) {
    auto f = swap();
    EXPECT_EQ(f->open_orders(std::nullopt).error(), ExchangeError::invalid_order("HTX futures open_orders requires a symbol"));
    EXPECT_TRUE(http->requests.empty());
    const auto page = [](int id, int pages) {
        return ok_data(R"({"orders":[{"order_id_str":")" + std::to_string(id) +
                       R"(","direction":"buy","status":3,"volume":1}],"total_page":)" + std::to_string(pages) +
                       R"(,"current_page":1,"total_size":2})");
    };
    const std::string no_triggers = ok_data(R"({"orders":[],"total_page":0,"current_page":1,"total_size":0})");
    http->ok(page(1, 2)).ok(page(2, 2)).ok(no_triggers);
    const auto open = f->open_orders(btc_usdt());
    ASSERT_TRUE(open) << open.error().to_string();
    ASSERT_EQ(open->size(), 2u);
    EXPECT_EQ((*open)[1].id, "2");
    ASSERT_EQ(http->requests.size(), 3u);
    EXPECT_EQ(*http->requests[1].body, R"({"contract_code":"BTC-USDT","page_index":2,"page_size":50})");
    EXPECT_EQ(path_of(http->requests[2]), "/linear-swap-api/v1/swap_cross_trigger_openorders");

    // A reply without its page count: a full page is followed by the next.
    std::string fifty;
    for (int i = 0; i < 50; ++i) fifty += std::string(i ? "," : "") + R"({"order_id_str":"x","direction":"buy","status":3})";
    http->requests.clear();
    http->ok(ok_data(R"({"orders":[)" + fifty + "]}")).ok(ok_data(R"({"orders":[]})")).ok(no_triggers);
    const auto uncounted = f->open_orders(btc_usdt());
    ASSERT_TRUE(uncounted) << uncounted.error().to_string();
    EXPECT_EQ(uncounted->size(), 50u);
    EXPECT_EQ(http->requests.size(), 3u);

    // A list that goes on past the bound fails, rather than being cut short.
    http->requests.clear();
    http->responder = [&](const HttpRequest&) -> Result<HttpResponse> { return HttpResponse{200, {}, page(7, 1000)}; };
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
    EXPECT_EQ(*spot_balances, (std::vector<Balance>{{"btc", dec("0"), dec("0")}, {"usdt", dec("10.5"), dec("2")}}));

    auto f = swap();
    // The cross account writes what may be withdrawn.
    http->ok(ok_data(R"([{"margin_mode":"cross","margin_asset":"USDT","margin_balance":100,"margin_frozen":2.5,)"
                     R"("withdraw_available":97.5},{"margin_available":"3","margin_frozen":"1"}])"));
    const auto swap_balances = f->balances();
    ASSERT_TRUE(swap_balances) << swap_balances.error().to_string();
    EXPECT_EQ(body(), "{}");
    EXPECT_EQ(*swap_balances, (std::vector<Balance>{{"USDT", dec("97.5"), dec("2.5")}, {"USDT", dec("3"), dec("1")}}));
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
    EXPECT_EQ(f->place_batch({limit(Side::Buy, "1", "2")}).error(), ExchangeError::unsupported("HTX batch-orders is a spot endpoint"));
    EXPECT_EQ(f->place_batch({stop}).error(), kit::trigger_refusal("HTX"));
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
    http->ok(ok_data(R"({"success":[],"failed":[]})"));
    ASSERT_TRUE(s->cancel_batch(btc_usdt(), {}));
    EXPECT_EQ(body(), R"({"order-ids":[]})");

    // On the swaps: the swaps' own cancel, ten ids a request.
    auto f = swap();
    std::vector<std::string> ids;
    for (int i = 1; i <= 11; ++i) ids.push_back(std::to_string(i));
    http->ok(ok_data(R"({"errors":[],"successes":"1,2,3,4,5,6,7,8,9,10"})"))
        .ok(ok_data(R"({"errors":[{"order_id":"11","err_code":1071,"err_msg":"Repeated withdraw."}],"successes":""})"));
    const Status swap_result = f->cancel_batch(btc_usdt(), ids);
    ASSERT_EQ(http->requests.size(), 4u);
    EXPECT_EQ(http->requests[2].url.rfind("https://api.hbdm.com/linear-swap-api/v1/swap_cross_cancel?", 0), 0u);
    EXPECT_EQ(*http->requests[2].body, R"({"contract_code":"BTC-USDT","order_id":"1,2,3,4,5,6,7,8,9,10"})");
    EXPECT_EQ(swap_result.error(),
              ExchangeError::order_rejected("batch", R"(1 of 11 orders not cancelled ("11"): )"
                                                     R"(order "11" (code "1071"): "Repeated withdraw.")"));
    EXPECT_TRUE(f->cancel_batch(btc_usdt(), {}));
    EXPECT_EQ(http->requests.size(), 4u);
}

TEST_F(HtxTest, PositionsAndClosingOne) {
    auto f = swap();
    http->ok(ok_data(R"([{"symbol":"BTC","contract_code":"BTC-USDT","volume":3,"available":3,"last_price":30100,)"
                     R"("lever_rate":5,"profit_unreal":-1.5,"direction":"sell"},{"contract_code":"ETH-USDT","direction":"buy"}])"))
        .ok(kSwapPlaced);
    const auto closed = f->close_position(btc_usdt());
    ASSERT_TRUE(closed) << closed.error().to_string();
    EXPECT_EQ(*http->requests[0].body, R"({"contract_code":"BTC-USDT"})");
    // The closing order is named, so that it can be found again.
    json closing = json::parse(body());
    ASSERT_TRUE(closing["client_order_id"].is_number_unsigned());
    EXPECT_EQ(closed->client_order_id, std::to_string(closing["client_order_id"].get<std::uint64_t>()));
    closing.erase("client_order_id");
    EXPECT_EQ(closing.dump(), R"({"contract_code":"BTC-USDT","direction":"buy","lever_rate":1,"offset":"close",)"
                           R"("order_price_type":"optimal_5","volume":3})");

    http->ok(ok_data(R"([{"contract_code":"BTC-USDT","direction":"buy","volume":1}])"));
    const auto listed = f->positions(std::nullopt);
    ASSERT_TRUE(listed);
    EXPECT_EQ(body(), "{}");
    EXPECT_EQ((*listed)[0].side, PositionSide::Long);
    EXPECT_EQ((*listed)[0].entry_price, dec("0"));
    EXPECT_EQ((*listed)[0].margin_mode, MarginMode::Cross);
    http->ok(ok_data(R"([{"contract_code":"BTC-USDT","direction":"both"}])"));
    EXPECT_EQ(f->positions(btc_usdt()).error(), ExchangeError::deserialization("unknown position direction \"both\""));
    http->ok(ok_data("[]"));
    EXPECT_EQ(f->close_position(btc_usdt()).error(), ExchangeError::not_found("no open position for BTC/USDT"));

    const std::size_t sent = http->requests.size();
    EXPECT_TRUE(f->set_margin_mode(btc_usdt(), MarginMode::Cross));
    EXPECT_TRUE(spot()->set_margin_mode(btc_usdt(), MarginMode::Cross));
    EXPECT_TRUE(f->set_margin_mode(btc_usdt(), MarginMode::Isolated).error().is_unsupported());
    EXPECT_EQ(http->requests.size(), sent);
}

}  // namespace
}  // namespace olvane::testing
