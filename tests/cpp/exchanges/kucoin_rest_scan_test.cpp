// KuCoin's book and candle replies read from their bytes agree with the document reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exchanges/kucoin/records.hpp"
#include "core/exchanges/kucoin/venue.hpp"
#include "support/rest_agreement.hpp"

namespace olvane::testing {
namespace {

TEST(KucoinRestScan, SpotBookAgreesWithTheDocumentReader) {
    const std::vector<std::string> samples = {
        R"({"code":"200000","data":{"time":1550653727731,"sequence":"1550467636704","bids":[["6500.12","0.45054140"],["6500.11","0"]],"asks":[["6500.16","0.57753524"]]}})",
        R"({"data":{"bids":[],"asks":[],"sequence":"x"},"msg":null,"code":200000})",
    };
    expect_rest_readers_agree(samples, "kucoin book");
}

TEST(KucoinRestScan, FuturesBookAgreesWithTheDocumentReader) {
    const std::vector<std::string> samples = {
        R"({"code":"200000","data":{"symbol":"XBTUSDTM","sequence":100,"asks":[[5000.0,1000],[6000.0,1983]],"bids":[[3200.0,800],["3100.5","100"]],"ts":1604643655040584408}})",
    };
    expect_rest_readers_agree(samples, "kucoin futures book");
}

TEST(KucoinRestScan, SpotCandlesAgreeWithTheDocumentReader) {
    const std::vector<std::string> samples = {
        R"({"code":"200000","data":[["1545904980","0.058","0.049","0.058","0.049","0.018","0.000945"],["1545904920","0.058","0.072","0.072","0.058","0.103","0.006986"]]})",
        R"({"data":[],"code":"200000"})",
    };
    expect_rest_readers_agree(samples, "kucoin candles");
}

// The figures JSON numbers: fractions, "-0", one past the signed range.
TEST(KucoinRestScan, FuturesCandlesAgreeWithTheDocumentReader) {
    const std::vector<std::string> samples = {
        R"({"code":"200000","data":[[1575331200000,7495.01,8309.67,7250,7463.55,0],[1575374400000,7464.37,8094,7450.5,7514.3,18446744073709551615,"x"]]})",
        R"({"data":[[-0,0.1,0.30000000000000004,-0,0.2,-0.0]],"code":"200000"})",
        R"({"code":"200000","data":[]})",
    };
    expect_rest_readers_agree(samples, "kucoin futures candles");
}

TEST(KucoinRestScan, LeavesOtherEnvelopesToTheReplyCheck) {
    EXPECT_FALSE(kucoin::scan_book_reply(R"({"code":"400100","msg":"Parameter Error"})").has_value());
    EXPECT_FALSE(kucoin::scan_book_reply(R"({"code":"200000","data":{"bids":[{"price":"1","size":"2"}],"asks":[]}})")
                     .has_value());
    EXPECT_FALSE(kucoin::scan_futures_book_reply(R"({"code":"200000","data":{"bids":[[1,-2]],"asks":[]}})").has_value());
}

}  // namespace
}  // namespace olvane::testing
