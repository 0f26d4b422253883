// KuCoin's book and candle replies read from their bytes agree with the document reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exchanges/kucoin/records.hpp"
#include "core/exchanges/kucoin/venue.hpp"
#include "support/rest_agreement.hpp"

namespace olvane::testing {
namespace {

// The test states no expected book values: it hands raw replies to the shared agreement check, so
// a misreading common to both readers would still pass.
TEST(KucoinRestScan, SpotBookAgreesWithTheDocumentReader) {
    // Key order and types vary on purpose: the second reply puts data ahead of code, gives code as
    // a number rather than a string, and has a sequence that is not numeric. The first includes a
    // level whose size is "0".
    const std::vector<std::string> samples = {
        R"({"code":"200000","data":{"time":1550653727731,"sequence":"1550467636704","bids":[["6500.12","0.45054140"],["6500.11","0"]],"asks":[["6500.16","0.57753524"]]}})",
        R"({"data":{"bids":[],"asks":[],"sequence":"x"},"msg":null,"code":200000})",
    };
    expect_rest_readers_agree(samples, "kucoin book");
}

TEST(KucoinRestScan, FuturesBookAgreesWithTheDocumentReader) {
    // Levels mix bare numbers with quoted strings, even within one side, and asks come before
    // bids. The 19-digit ts fits a signed 64-bit integer but exceeds 2^53, so passing it through a
    // double could change its last digits.
    const std::vector<std::string> samples = {
        R"({"code":"200000","data":{"symbol":"XBTUSDTM","sequence":100,"asks":[[5000.0,1000],[6000.0,1983]],"bids":[[3200.0,800],["3100.5","100"]],"ts":1604643655040584408}})",
    };
    expect_rest_readers_agree(samples, "kucoin futures book");
}

TEST(KucoinRestScan, SpotCandlesAgreeWithTheDocumentReader) {
    // Rows here are all quoted strings and run newest first: 1545904980 precedes 1545904920, one
    // minute earlier. The empty list covers a reply with no candles, again with code last.
    const std::vector<std::string> samples = {
        R"({"code":"200000","data":[["1545904980","0.058","0.049","0.058","0.049","0.018","0.000945"],["1545904920","0.058","0.072","0.072","0.058","0.103","0.006986"]]})",
        R"({"data":[],"code":"200000"})",
    };
    expect_rest_readers_agree(samples, "kucoin candles");
}

// The figures JSON numbers: fractions, "-0", one past the signed range.
TEST(KucoinRestScan, FuturesCandlesAgreeWithTheDocumentReader) {
    // 18446744073709551615 is 2^64 - 1, while a signed 64-bit integer stops at
    // 9223372036854775807. That row also carries a seventh element, "x", where its neighbour has
    // six. 0.30000000000000004 needs all its digits, since rounding it to 0.3 gives a different
    // double.
    const std::vector<std::string> samples = {
        R"({"code":"200000","data":[[1575331200000,7495.01,8309.67,7250,7463.55,0],[1575374400000,7464.37,8094,7450.5,7514.3,18446744073709551615,"x"]]})",
        R"({"data":[[-0,0.1,0.30000000000000004,-0,0.2,-0.0]],"code":"200000"})",
        R"({"code":"200000","data":[]})",
    };
    expect_rest_readers_agree(samples, "kucoin futures candles");
}

TEST(KucoinRestScan, OrderPagesAgreeWithTheDocumentReader) {
    // The first order quotes its size and the second sends 20000 as a number; nulls stand in for
    // several fields, and the last page has a null totalPage with no items.
    const std::vector<std::string> samples = {
        R"({"code":"200000","data":{"currentPage":1,"pageSize":50,"totalNum":1,"totalPage":1,"items":[{"id":"67120bbef094e200070976f6","clientOid":"5c52e11203aa677f33e493fb","symbol":"BTC-USDT","opType":"DEAL","type":"limit","side":"buy","price":"50000","size":"0.00001","funds":"0","dealSize":"0","dealFunds":"0","fee":"0","feeCurrency":"USDT","stp":null,"timeInForce":"GTC","postOnly":false,"hidden":false,"iceberg":false,"visibleSize":"0","cancelAfter":0,"channel":"API","remark":"order remarks","tags":"order tags","cancelExist":false,"tradeType":"TRADE","inOrderBook":true,"active":true,"tax":"0","createdAt":1729235902748,"lastUpdatedAt":1729235909862}]}})",
        R"({"code":"200000","data":{"currentPage":1,"pageSize":50,"totalNum":1,"totalPage":1,"items":[{"id":"5cdfc138b21023a909e5ad55","symbol":"XBTUSDM","type":"limit","side":"buy","price":"3600","size":20000,"value":"56.1167227833","dealValue":"0","dealSize":0,"stp":"","stop":"","stopPriceType":"","stopTriggered":false,"stopPrice":null,"timeInForce":"GTC","postOnly":false,"hidden":false,"iceberg":false,"leverage":"20","forceHold":false,"closeOrder":false,"visibleSize":null,"clientOid":null,"remark":null,"tags":"","isActive":true,"cancelExist":false,"createdAt":1558167872000,"updatedAt":1558167872000,"endAt":null,"orderTime":1558167872000000000,"settleCurrency":"XBT","status":"open","filledSize":0,"filledValue":"0","reduceOnly":false}]}})",
        R"({"code":200000,"msg":null,"data":{"items":[],"totalPage":null}})",
    };
    expect_rest_readers_agree(samples, "kucoin open orders");
}

TEST(KucoinRestScan, LeavesOtherEnvelopesToTheReplyCheck) {
    // An empty optional means no book at all, which a caller can tell apart from a book with empty
    // sides.
    EXPECT_FALSE(kucoin::scan_book_reply(R"({"code":"400100","msg":"Parameter Error"})").has_value());
    // The code signals success here, so the refusal comes from the level being an object instead
    // of a [price, size] array.
    EXPECT_FALSE(kucoin::scan_book_reply(R"({"code":"200000","data":{"bids":[{"price":"1","size":"2"}],"asks":[]}})")
                     .has_value());
    // The level has the right shape, but its size is negative.
    EXPECT_FALSE(kucoin::scan_futures_book_reply(R"({"code":"200000","data":{"bids":[[1,-2]],"asks":[]}})").has_value());
}

}  // namespace
}  // namespace olvane::testing
