// Binance's large REST replies read from their bytes agree with the document reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exchanges/binance/records.hpp"
#include "support/rest_agreement.hpp"

namespace olvane::testing {
namespace {

TEST(BinanceRestScan, DepthAgreesWithTheDocumentReader) {
    const std::vector<std::string> samples = {
        R"({"lastUpdateId":1027024,"bids":[["4.00000000","431.00000000"]],"asks":[["4.00000200","12.00000000"],["5","1"]]})",
        R"({"lastUpdateId":1,"E":2,"T":1700000000123,"bids":[],"asks":[["1.5","0"]]})",
        R"( { "lastUpdateId" : 18446744073709551615 , "bids" : [ [ "0.000000000000000000012345" , "1e2" ] ] , "asks" : [ ] , "x" : {"a":[1,{"b":null}],"c":"\u00e9"} } )",
        R"({"bids":[["-1","2"]],"asks":[["3","4"]],"T":-5,"lastUpdateId":0})",
    };
    expect_rest_readers_agree(samples, "binance depth");
}

TEST(BinanceRestScan, KlinesAgreeWithTheDocumentReader) {
    const std::vector<std::string> samples = {
        R"([[1700000000000,"1.0","2.0","0.5","1.5","10",1700000059999,"15",3,"5","7","0"],[-1,"1","1","1","1","0"]])",
        R"([ [ 1 , "1e3" , "+2000" , "1" , "1.5" , "0" , {"k":[true,false]} ] ])",
        "[]",
    };
    expect_rest_readers_agree(samples, "binance klines");
}

TEST(BinanceRestScan, OpenOrdersAgreeWithTheDocumentReader) {
    const std::vector<std::string> samples = {
        R"([{"symbol":"LTCBTC","orderId":1,"orderListId":-1,"clientOrderId":"myOrder1","price":"0.1","origQty":"1.0","executedQty":"0.0","cummulativeQuoteQty":"0.0","status":"NEW","timeInForce":"GTC","type":"LIMIT","side":"BUY","stopPrice":"0.0","icebergQty":"0.0","time":1499827319559,"updateTime":1499827319559,"isWorking":true,"origQuoteOrderQty":"0.000000"}])",
        R"([{"orderId":18446744073709551615,"side":"SELL","type":"MARKET","status":"FILLED","origQty":"2","executedQty":"2","price":"0","avgPrice":"1.5","x":[{"a":null}]},{"orderId":0,"side":"BUY","type":"LIMIT","status":"NEW","origQty":"1","executedQty":"0","price":"3"}])",
        "[]",
    };
    expect_rest_readers_agree(samples, "binance open orders");
}

// What the fast reader must leave to the document reader, which refuses it
// or reads it its own way: a key given twice at any depth, a level of three
// texts, escapes, a figure that does not read, bytes after the value.
TEST(BinanceRestScan, DeclinesWhatTheDocumentReaderDecides) {
    const char* const declined[] = {
        R"({"lastUpdateId":1,"bids":[],"asks":[],"bids":[]})",
        R"({"lastUpdateId":1,"bids":[],"asks":[],"x":1,"x":2})",
        R"({"lastUpdateId":1,"bids":[],"asks":[],"x":{"a":1,"a":2}})",
        R"({"lastUpdateId":1,"bids":[["1","2","3"]],"asks":[]})",
        R"({"lastUpdateId":1,"bids":[["1","-2"]],"asks":[]})",
        R"({"lastUpdateId":1,"bids":[["\u0031","2"]],"asks":[]})",
        R"({"lastUpdateId":-1,"bids":[],"asks":[]})",
        R"({"lastUpdateId":1,"bids":[],"asks":[]} x)",
        R"({"lastUpdateId":1,"bids":[]})",
        R"([1,[],[]])",
    };
    for (const char* body : declined) EXPECT_FALSE(binance::scan_depth(body).has_value()) << body;
    EXPECT_FALSE(binance::scan_klines(R"([[1,"1","1","1","1"]])").has_value());
    EXPECT_FALSE(binance::scan_klines(R"([[1,"1","1","1","1","1",{"a":1,"a":1}]])").has_value());
    EXPECT_FALSE(binance::scan_klines(R"([[1,"0.5","1","2","1","1"]])").has_value());  // high below low
}

}  // namespace
}  // namespace olvane::testing
