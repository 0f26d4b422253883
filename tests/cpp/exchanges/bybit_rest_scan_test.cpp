// Bybit's large REST replies read from their bytes agree with the document reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/exchanges/bybit/records.hpp"
#include "support/rest_agreement.hpp"

namespace olvane::testing {
namespace {

// The first sample is a full reply with levels, including a bid of quantity "0", and fields such
// as seq and cts beside the ones a book needs. The second puts result before retCode, has spaces
// around the object, empty sides and no retMsg or time, so the readers must agree without relying
// on field order or on optional fields.
TEST(BybitRestScan, BookAgreesWithTheDocumentReader) {
    const std::vector<std::string> samples = {
        R"({"retCode":0,"retMsg":"OK","result":{"s":"BTCUSDT","a":[["65557.7","16.606555"]],"b":[["65485.47","47.081829"],["65485","0"]],"ts":1716863719031,"u":230704,"seq":1432604333,"cts":1716863718905},"retExtInfo":{},"time":1716863719382})",
        R"( {"result":{"u":0,"b":[],"a":[]},"retCode":0} )",
    };
    expect_rest_readers_agree(samples, "bybit book");
}

// Candle rows are arrays of seven quoted numbers. The second sample has no retMsg, symbol or
// category and an empty list, so both readers must take the absence of candles in the same way.
TEST(BybitRestScan, CandlesAgreeWithTheDocumentReader) {
    const std::vector<std::string> samples = {
        R"({"retCode":0,"retMsg":"OK","result":{"symbol":"BTCUSDT","category":"spot","list":[["1670608800000","17071","17073","17027","17055.5","268611","15.74462667"],["1670605200000","17071.5","17071.5","17061","17071","4177","0.24469757"]]},"retExtInfo":{},"time":1672025956592})",
        R"({"retCode":0,"result":{"list":[]}})",
    };
    expect_rest_readers_agree(samples, "bybit candles");
}

// The samples run from a full order to sparse ones. In the second, most order fields are absent,
// an unknown field x holds an object with an array inside that has to be skipped whole, and
// nextPageCursor comes after the list as null. The third gives the cursor as an empty string with
// no orders.
TEST(BybitRestScan, OpenOrdersAgreeWithTheDocumentReader) {
    const std::vector<std::string> samples = {
        R"({"retCode":0,"retMsg":"OK","result":{"category":"spot","nextPageCursor":"page_args%3Dfd4300ae","list":[{"orderId":"fd4300ae-7847-404e-b947-b46980a4d140","orderLinkId":"test-000005","blockTradeId":"","symbol":"ETHUSDT","price":"1600.00","qty":"0.10","side":"Buy","isLeverage":"","positionIdx":1,"orderStatus":"New","cancelType":"UNKNOWN","rejectReason":"EC_NoError","avgPrice":"0","leavesQty":"0.10","leavesValue":"160","cumExecQty":"0.00","cumExecValue":"0","cumExecFee":"0","timeInForce":"GTC","orderType":"Limit","stopOrderType":"","orderIv":"","triggerPrice":"0.00","takeProfit":"2500.00","stopLoss":"1500.00","tpTriggerBy":"LastPrice","slTriggerBy":"LastPrice","triggerDirection":0,"triggerBy":"UNKNOWN","lastPriceOnCreated":"","reduceOnly":false,"closeOnTrigger":false,"smpType":"None","smpGroup":0,"smpOrderId":"","tpslMode":"Full","tpLimitPrice":"","slLimitPrice":"","placeType":"","createdTime":"1684738540559","updatedTime":"1684738540561","marketUnit":null}]},"retExtInfo":{},"time":1684765770483})",
        R"({"retCode":0,"result":{"list":[{"orderId":"1","side":"Sell","orderType":"Market","orderStatus":"Filled","qty":"5","marketUnit":"quoteCoin"},{"orderId":"2","side":"Buy","orderType":"Limit","orderStatus":"New","qty":"1","price":"3","x":{"y":[1,null]}}],"nextPageCursor":null}})",
        R"({"retCode":0,"result":{"list":[],"nextPageCursor":""}})",
    };
    expect_rest_readers_agree(samples, "bybit open orders");
}

// The scan answers with an empty optional, not an error of its own. It does so for a nonzero
// retCode, a missing retCode, a missing result, a retMsg that is a number, and a repeated time,
// even where the book itself is well formed.
TEST(BybitRestScan, LeavesEveryOtherEnvelopeToTheReplyCheck) {
    const char* const declined[] = {
        R"({"retCode":10001,"retMsg":"params error","result":{"u":0,"b":[],"a":[]}})",
        R"({"retMsg":"OK","result":{"u":0,"b":[],"a":[]}})",
        R"({"retCode":0,"retMsg":"OK"})",
        R"({"retCode":0,"retMsg":1,"result":{"u":0,"b":[],"a":[]}})",
        R"({"retCode":0,"result":{"u":0,"b":[],"a":[]},"time":1,"time":2})",
    };
    for (const char* body : declined) EXPECT_FALSE(bybit::scan_depth_reply(body).has_value()) << body;
}

}  // namespace
}  // namespace olvane::testing
