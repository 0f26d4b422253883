// HTX's depth, kline, open order and open trigger order replies read from
// their bytes agree with the document reader.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/exchanges/htx/records.hpp"
#include "exchanges/htx_fixture.hpp"
#include "support/rest_agreement.hpp"

namespace olvane::testing {
namespace {

TEST(HtxRestScan, BookAgreesWithTheDocumentReader) {
    const std::vector<std::string> samples = {
        R"({"ch":"market.btcusdt.depth.step0","status":"ok","ts":1630983549503,"tick":{"ts":1630983549500,"version":137107356754,"bids":[[52690.69,0.36281],[52690.68,0.2]],"asks":[[52690.7,0.372591],["52691.5","0"]]}})",
        R"({"status":"ok","tick":{"version":"x","ts":-1.5,"bids":[[1,2,3]],"asks":[]}})",
        R"({"status":"ok","tick":{"version":18446744073709551616,"ts":9223372036854775808,"bids":[],"asks":[]}})",
    };
    expect_rest_readers_agree(samples, "htx book");
}

// The figures JSON numbers (a fraction, "-0", one past the signed range) or
// texts, as the document reads them.
TEST(HtxRestScan, CandlesAgreeWithTheDocumentReader) {
    const std::vector<std::string> samples = {
        R"({"ch":"market.btcusdt.kline.1min","status":"ok","ts":1630983549503,"data":[{"id":1630983540,"open":52690.69,"close":52700.1,"low":52690.5,"high":52711,"amount":3.2871,"vol":173212.5,"count":71},{"id":1630983480,"open":"52680","close":"5.269e4","low":"52680","high":"52700","amount":"0"}]})",
        R"({"status":"ok","data":[{"id":-0,"open":0.1,"close":0.30000000000000004,"low":0,"high":1,"amount":-0}]})",
        R"({"data":[{"id":1,"open":1,"close":1,"low":1,"high":1,"amount":18446744073709551615}],"status":"ok"})",
        R"({"status":"ok","data":[]})",
    };
    expect_rest_readers_agree(samples, "htx candles");
}

// The id a JSON integer or a text, as the lenient id read takes either; a
// market buy sized in the quote; an order that does not read; a member the
// order is not read by, nested.
TEST(HtxRestScan, SpotOpenOrdersAgreeWithTheDocumentReader) {
    const std::vector<std::string> samples = {
        R"({"status":"ok","data":[{"symbol":"btcusdt","source":"api","price":"29000.000000000000000000","created-at":1630983549503,"amount":"0.010000000000000000","account-id":10001,"filled-cash-amount":"0.0","client-order-id":"ol-1","filled-amount":"0.0","filled-fees":"0.0","id":356501383558845,"state":"submitted","type":"buy-limit"},{"symbol":"ethusdt","price":"0","amount":"100","filled-amount":"0.01","id":"356501383558846","state":"partial-filled","type":"buy-market","x":{"y":[1,{"z":null}]}}]})",
        R"({"status":"ok","data":[{"symbol":"btcusdt","id":18446744073709551615,"type":"sell-stop-limit","state":"submitted","amount":"1","price":"2","stop-price":"3","field-amount":null}]})",
        R"({"data":[],"status":"ok"})",
    };
    expect_rest_readers_agree(samples, "htx spot open orders");
    // An order that does not read, an id beyond 64 bits or negative, or a
    // figure written as a fraction is the document reader's to answer.
    for (const char* body : {R"({"status":"ok","data":[{"id":1,"type":"up","state":"submitted"}]})",
                             R"({"status":"ok","data":[{"id":18446744073709551616,"type":"buy-limit","state":"submitted","amount":"1","price":"1"}]})",
                             R"({"status":"ok","data":[{"id":1,"type":"buy-limit","state":"submitted","amount":1.5,"price":"1"}]})",
                             R"({"status":"ok","data":[{"symbol":"btcusdt","id":-1,"type":"sell-limit","state":"created","amount":"1","price":"2"}]})",
                             R"({"status":"error","data":[]})"})
        EXPECT_FALSE(htx::scan_spot_orders_reply(body, std::nullopt).has_value()) << body;
}

// The ids and the state JSON integers or texts; the cursor of the last row
// kept, a row without one; a "data" of null is the document's to read.
TEST(HtxRestScan, SwapOpenOrdersAgreeWithTheDocumentReader) {
    const std::vector<std::string> samples = {
        R"({"code":200,"msg":"","data":[{"id":"1","order_id":"1382748711720767488","client_order_id":"1382748711720767488","contract_code":"BTC-USDT","side":"buy","position_side":"both","type":"limit","margin_mode":"cross","price":"95000","volume":"1","lever_rate":5,"state":"submitted","reduce_only":"false","time_in_force":"gtc","trade_avg_price":"","trade_volume":"0","created_time":"1749714583106"},{"id":2,"order_id":1382748711720767489,"side":"sell","type":"market","state":4,"volume":"3","trade_volume":"1","price":null,"trade_avg_price":"94999.9"}],"ts":1749714583210})",
        R"({"status":"ok","data":[{"order_id":"7","side":"sell","type":"post_only","state":"new","volume":"2"}]})",
        R"({"code":200,"data":[]})",
    };
    expect_rest_readers_agree(samples, "htx swap open orders");
    const Symbol market{"BTC", "USDT"};
    for (const char* body : {R"({"code":200,"data":null})", R"({"code":1002,"data":[]})",
                             R"({"status":"error","code":200,"data":[]})",
                             R"({"code":200,"data":[{"order_id":18446744073709551616,"side":"buy","state":"new"}]})",
                             R"({"code":200,"data":[{"order_id":"1","side":"up","state":"new"}]})"})
        EXPECT_FALSE(htx::scan_swap_orders_reply(body, market).has_value()) << body;
}

// The swap trigger orders as the venue lists them, ids JSON integers or
// texts, a stop placing a market order (no price), one triggered (the order
// it placed not read for a listing), an unknown state (open, as listed),
// the cursor of the last row kept; "data" null is the document's to read.
TEST(HtxRestScan, SwapTriggerOrdersAgreeWithTheDocumentReader) {
    const std::vector<std::string> samples = {
        R"({"code":200,"msg":"","data":[{"id":"1","algo_id":"1551218163888664577","algo_client_order_id":"1700000000001","contract_code":"BTC-USDT","type":"trigger","state":"active","side":"sell","position_side":"both","margin_mode":"cross","volume":"3","price":"28900","price_match":"","trigger_price":"29000","trigger_price_type":"last","reduce_only":true,"actual_volume":"","actual_price":"","relation_order_id":"","created_time":"1749714583106","updated_time":"1749714583106"},{"id":2,"algo_id":1551218163888664578,"algo_client_order_id":null,"state":"effective","side":"buy","volume":"1","price":"","price_match":"optimal_5","trigger_price":"30000.5","relation_order_id":-1},{"id":"3","algo_id":"9","state":"paused","side":"buy","volume":2,"x":[{"y":{}}]}],"ts":1749714583210})",
        R"({"status":"ok","data":[]})",
    };
    expect_rest_readers_agree(samples, "htx swap trigger orders");
    const Symbol market{"BTC", "USDT"};
    for (const char* body : {R"({"code":200,"data":null})", R"({"code":1067,"message":"x","data":[]})",
                             R"({"code":200,"data":[{"algo_id":-1,"side":"buy","state":"active"}]})",
                             R"({"code":200,"data":[{"algo_id":"1","side":"buy","state":"active","volume":1.5}]})",
                             R"({"code":200,"data":[{"algo_id":"1","side":"buy","state":"active","side":"sell"}]})",
                             R"({"code":200,"data":[{"algo_id":"1","side":"up","state":"active"}]})"})
        EXPECT_FALSE(htx::scan_swap_triggers_reply(body, market).has_value()) << body;
}

// The spot trigger orders and the "nextId" of the next page, a text or a
// JSON integer, absent or null; the market split from "symbol".
TEST(HtxRestScan, SpotTriggerOrdersAgreeWithTheDocumentReader) {
    const std::vector<std::string> samples = {
        R"({"code":200,"data":[{"accountId":123,"source":"api","clientOrderId":"olalgo-1","symbol":"btcusdt","orderPrice":"29000","orderSize":"2","orderSide":"sell","timeInForce":"gtc","orderType":"limit","stopPrice":"29500","orderOrigTime":1630000000000,"lastActTime":1630000000000,"orderStatus":"created"},{"clientOrderId":"olalgo-2","symbol":"ethusdt","orderValue":"100","orderSide":"buy","timeInForce":"ioc","orderType":"market","stopPrice":"2950","orderStatus":"triggered","orderId":777}],"nextId":8899})",
        R"({"code":200,"data":[{"clientOrderId":"3","symbol":"btcusdt","orderSize":5,"orderSide":"sell","orderType":"limit","orderPrice":"1","orderStatus":"new"}],"nextId":"x1"})",
        R"({"status":"ok","data":[],"nextId":null})",
    };
    expect_rest_readers_agree(samples, "htx spot trigger orders");
    for (const char* body : {R"({"code":200,"data":null})", R"({"code":200,"data":[],"nextId":1.5})",
                             R"({"code":200,"data":[],"nextId":1,"nextId":2})",
                             R"({"code":200,"data":[{"clientOrderId":"1","orderSide":"sell","orderSize":-1}]})",
                             R"({"code":200,"data":[{"clientOrderId":"1","orderSide":"up","orderStatus":"created"}]})",
                             R"({"status":"error","err-code":"x","err-msg":"y","data":[]})"})
        EXPECT_FALSE(htx::scan_algo_orders_reply(body, std::nullopt).has_value()) << body;
}

// A trigger page the scanner leaves to the document reader (a size written
// as a fraction) reads as that reader gives it, its stop known as one after.
TEST_F(HtxTest, TriggerPagesTheScannerLeavesReadAsTheDocumentGivesThem) {
    auto f = swap();
    http->ok(v5("[]")).ok(v5(
        R"([{"id":"1","algo_id":"5","side":"sell","state":"active","volume":1.50,"price":"28900","trigger_price":"29000"}])"));
    const auto open = f->open_orders(btc_usdt());
    ASSERT_TRUE(open) << open.error().to_string();
    ASSERT_EQ(open->size(), 1u);
    EXPECT_EQ(open->front().id, "5");
    EXPECT_EQ(open->front().quantity, dec("1.50"));
    EXPECT_TRUE(f->stop_ids.contains("5"));
}

TEST(HtxRestScan, LeavesOtherEnvelopesToTheReplyCheck) {
    const Symbol market{"BTC", "USDT"};
    const char* const declined[] = {
        R"({"status":"error","err-code":"invalid-parameter","err-msg":"invalid symbol"})",
        R"({"code":200,"tick":{"bids":[],"asks":[]}})",
        R"({"status":"ok","tick":{"bids":[],"asks":[]},"tick":{}})",
        R"({"status":"ok","tick":{"bids":[[1e3,1]],"asks":[]}})",
    };
    for (const char* body : declined) EXPECT_FALSE(htx::scan_book_reply(body, market).has_value()) << body;
}

}  // namespace
}  // namespace olvane::testing
