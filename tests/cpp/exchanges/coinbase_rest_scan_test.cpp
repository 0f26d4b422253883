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
