// Kraken's depth and candle replies read from their bytes agree with the document reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exchanges/kraken/records.hpp"
#include "support/rest_agreement.hpp"

namespace olvane::testing {
namespace {

TEST(KrakenRestScan, SpotBookAgreesWithTheDocumentReader) {
    const std::vector<std::string> samples = {
        R"({"error":[],"result":{"XXBTZUSD":{"asks":[["30500.10000","1.234",1688671000],["30501.0","0.5",1688671001]],"bids":[["30499.90000","2.000",1688671002]]}}})",
        R"({"result":{"XETHZUSD":{"bids":[],"asks":[[1.5,"2",3]]}}})",
    };
    expect_rest_readers_agree(samples, "kraken spot book");
}

TEST(KrakenRestScan, FuturesBookAgreesWithTheDocumentReader) {
    const std::vector<std::string> samples = {
        R"({"result":"success","orderBook":{"bids":[[40186,5.0183],[40185.5,0.4]],"asks":[[40187,3.5],[40187.5,0]]},"serverTime":"2022-03-21T10:00:00.000Z"})",
    };
    expect_rest_readers_agree(samples, "kraken futures book");
}

// The figures texts (a "+" before one) or JSON numbers (a fraction, "-0",
// one past the signed range).
TEST(KrakenRestScan, CandlesAgreeWithTheDocumentReader) {
    expect_rest_readers_agree(
        {
            R"({"error":[],"result":{"XXBTZUSD":[[1688671200,"30306.1","30306.2","30306.1","30306.2","30306.2","3.39243896",23],[1688671260,"+30306.2","30310","30300",30305.5,null,"0",0]],"last":1688672160}})",
            R"({"result":{"last":[1],"XETHZUSD":[[1,-0,0.30000000000000004,-0,0.1,{},18446744073709551615]]}})",
        },
        "kraken spot candles");
    expect_rest_readers_agree(
        {
            R"({"candles":[{"time":1688601600000,"open":"30100.5","high":"30200","low":"30000","close":"30150","volume":"12"},{"time":1688601660000,"open":30150,"high":30150.5,"low":-0,"close":"+1e2","volume":18446744073709551615}],"more_candles":true})",
            R"({"candles":[]})",
        },
        "kraken futures candles");
}

TEST(KrakenRestScan, LeavesErrorsAndSeveralPairsToTheDocumentReader) {
    EXPECT_FALSE(kraken::scan_spot_book(R"({"error":["EQuery:Unknown asset pair"]})").has_value());
    EXPECT_FALSE(kraken::scan_spot_book(R"({"error":[],"result":{"B":{"bids":[],"asks":[]},"A":{"bids":[],"asks":[]}}})")
                     .has_value());
    EXPECT_FALSE(kraken::scan_futures_book(R"({"result":"error","error":"apiLimitExceeded"})").has_value());
    EXPECT_FALSE(kraken::scan_futures_book(R"({"orderBook":{"bids":[],"asks":[]}})").has_value());
}

}  // namespace
}  // namespace olvane::testing
