// Coinbase's product book read from its bytes agrees with the document reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exchanges/coinbase/records.hpp"
#include "support/rest_agreement.hpp"

namespace olvane::testing {
namespace {

TEST(CoinbaseRestScan, BookAgreesWithTheDocumentReader) {
    const std::vector<std::string> samples = {
        R"({"pricebook":{"product_id":"BTC-USD","bids":[{"price":"30000.01","size":"0.5"},{"price":"30000","size":"0"}],"asks":[{"price":"30000.02","size":"1.25"}],"time":"2023-07-06T19:33:10.123456Z"},"last":"30000.01","mid_market":"30000.015","spread_bps":"0.003","spread_absolute":"0.01"})",
        R"({"pricebook":{"bids":[],"asks":[{"size":"2","price":"1.5","x":null}],"time":null}})",
        R"({"pricebook":{"bids":[],"asks":[],"time":"yesterday"}})",
    };
    expect_rest_readers_agree(samples, "coinbase book");
}

TEST(CoinbaseRestScan, CandlesAgreeWithTheDocumentReader) {
    const std::vector<std::string> samples = {
        R"({"candles":[{"start":"1688601600","low":"1.5","high":"90000.5","open":"30100","close":"30200.25","volume":"12.5"},{"start":"1688598000","low":"0.9","high":"90150","open":"30000","close":"30100","volume":"0"}]})",
        R"({"candles":[]})",
    };
    expect_rest_readers_agree(samples, "coinbase candles");
}

TEST(CoinbaseRestScan, OrderPagesAgreeWithTheDocumentReader) {
    const std::vector<std::string> samples = {
        R"({"orders":[{"order_id":"0000-000000-000000","product_id":"BTC-USD","user_id":"2222-000000-000000","order_configuration":{"limit_limit_gtc":{"base_size":"0.001","limit_price":"10000.00","post_only":false}},"side":"BUY","client_order_id":"11111-000000-000000","status":"OPEN","time_in_force":"GOOD_UNTIL_CANCELLED","created_time":"2021-05-31T09:59:59Z","completion_percentage":"0","filled_size":"0","average_filled_price":"0","fee":"","number_of_fills":"0","filled_value":"0","pending_cancel":false,"size_in_quote":false,"total_fees":"0","size_inclusive_of_fees":false,"total_value_after_fees":"0","trigger_status":"INVALID_ORDER_TYPE","order_type":"LIMIT","reject_reason":"","settled":false,"product_type":"SPOT","reject_message":"","cancel_message":"","order_placement_source":"RETAIL_ADVANCED","outstanding_hold_amount":"10.00","is_liquidation":false,"last_fill_time":null,"edit_history":[],"leverage":"","margin_type":"UNKNOWN_MARGIN_TYPE","retail_portfolio_id":"","originating_order_id":"","attached_order_id":"","attached_order_configuration":null}],"sequence":"0","has_next":true,"cursor":"789100"})",
        R"({"orders":[{"order_id":"1","product_id":"ETH-USD","side":"SELL","status":"OPEN","order_configuration":{"stop_limit_stop_limit_gtc":{"base_size":"2","limit_price":"3","stop_price":"4","stop_direction":"STOP_DIRECTION_STOP_DOWN"}}},{"order_id":"2","product_id":"ETH-USD","side":"BUY","status":"FILLED","filled_size":"1","average_filled_price":"5","order_configuration":{"market_market_ioc":{"quote_size":"10"}}}],"has_next":false,"cursor":""})",
        R"({"orders":[],"has_next":false})",
    };
    expect_rest_readers_agree(samples, "coinbase open orders");
}

TEST(CoinbaseRestScan, LeavesLevelsOfOtherFormsToTheDocumentReader) {
    const char* const declined[] = {
        R"({"pricebook":{"bids":[{"price":"1","size":"2","price":"3"}],"asks":[]}})",
        R"({"pricebook":{"bids":[{"price":1,"size":"2"}],"asks":[]}})",
        R"({"pricebook":{"bids":[{"price":"1"}],"asks":[]}})",
        R"({"pricebook":{"bids":[],"asks":[],"time":"2023-07-06T19:33:10\u002eZ"}})",
    };
    for (const char* body : declined) EXPECT_FALSE(coinbase::scan_book_reply(body).has_value()) << body;
}

}  // namespace
}  // namespace olvane::testing
