// Bybit's large REST replies read from their bytes agree with the document reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/exchanges/bybit/records.hpp"
#include "support/rest_agreement.hpp"

namespace olvane::testing {
namespace {

TEST(BybitRestScan, BookAgreesWithTheDocumentReader) {
    const std::vector<std::string> samples = {
        R"({"retCode":0,"retMsg":"OK","result":{"s":"BTCUSDT","a":[["65557.7","16.606555"]],"b":[["65485.47","47.081829"],["65485","0"]],"ts":1716863719031,"u":230704,"seq":1432604333,"cts":1716863718905},"retExtInfo":{},"time":1716863719382})",
        R"( {"result":{"u":0,"b":[],"a":[]},"retCode":0} )",
    };
    expect_rest_readers_agree(samples, "bybit book");
}

TEST(BybitRestScan, CandlesAgreeWithTheDocumentReader) {
    const std::vector<std::string> samples = {
        R"({"retCode":0,"retMsg":"OK","result":{"symbol":"BTCUSDT","category":"spot","list":[["1670608800000","17071","17073","17027","17055.5","268611","15.74462667"],["1670605200000","17071.5","17071.5","17061","17071","4177","0.24469757"]]},"retExtInfo":{},"time":1672025956592})",
        R"({"retCode":0,"result":{"list":[]}})",
    };
    expect_rest_readers_agree(samples, "bybit candles");
}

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
