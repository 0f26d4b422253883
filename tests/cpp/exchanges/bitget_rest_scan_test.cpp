// Bitget's large REST replies read from their bytes agree with the document reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exchanges/bitget/client.hpp"
#include "core/exchanges/bitget/records.hpp"
#include "support/rest_agreement.hpp"

namespace olvane::testing {
namespace {

TEST(BitgetRestScan, BookAgreesWithTheDocumentReader) {
    const std::vector<std::string> samples = {
        R"({"code":"00000","msg":"success","requestTime":1698303884579,"data":{"asks":[["34567.15","0.0131"],[34568.1,2]],"bids":[["34567","0.2917"],["1.5",0]],"ts":"1698303884584"}})",
        R"( {"data":{"bids":[],"asks":[ [ 100.25 , "1" ] ]},"code":"00000"} )",
    };
    expect_rest_readers_agree(samples, "bitget book");
}

TEST(BitgetRestScan, CandlesAgreeWithTheDocumentReader) {
    const std::vector<std::string> samples = {
        R"({"code":"00000","msg":"success","requestTime":1695800278693,"data":[["1656604800000","37834.5","37849.5","37773.5","37773.5","428.3462","16198849.1079","16198849.1079"],["1656604860000","37773.5","37800","37700","37790","12.5","1","1"]]})",
    };
    expect_rest_readers_agree(samples, "bitget candles");
}

TEST(BitgetRestScan, LeavesOtherEnvelopesToTheDocumentReader) {
    const char* const declined[] = {
        R"({"code":"40034","msg":"Parameter does not exist","data":null})",
        R"({"code":"00000","msg":"success"})",
        R"({"code":"00000","data":{"bids":[["1","2","3"]],"asks":[]}})",
        R"({"code":"00000","data":{"bids":[["1","-2"]],"asks":[]}})",
    };
    for (const char* body : declined) EXPECT_FALSE(bitget::scan_book_reply(body).has_value()) << body;
}

}  // namespace
}  // namespace olvane::testing
