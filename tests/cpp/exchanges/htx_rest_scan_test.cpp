// HTX's depth and kline replies read from their bytes agree with the document reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exchanges/htx/records.hpp"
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
