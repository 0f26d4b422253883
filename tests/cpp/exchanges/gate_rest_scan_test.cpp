// Gate's large replies read from their bytes agree with the document reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exchanges/gate/records.hpp"
#include "support/rest_agreement.hpp"

namespace olvane::testing {
namespace {

TEST(GateRestScan, BooksAgreeWithTheDocumentReader) {
    expect_rest_readers_agree(
        {
            R"({"id":123456,"current":1623898993123,"update":1623898993121,"asks":[["1.52","1.151"],["1.53","1.218"]],"bids":[["1.17","201.863"],["1.16","0"]]})",
            R"({"asks":[],"bids":[["-1","2"]],"update":18446744073709551615})",
        },
        "gate book");
    expect_rest_readers_agree(
        {
            R"({"id":42,"current":1623898993.123,"update":1623898993.121,"asks":[{"p":"43001","s":5},{"p":"43001.5","s":0}],"bids":[{"s":9,"p":"43000"}]})",
            R"({"asks":[],"bids":[{"p":"1","s":-0,"x":[1]}]})",
        },
        "gate futures book");
}

TEST(GateRestScan, CandlesAgreeWithTheDocumentReader) {
    expect_rest_readers_agree(
        {
            R"([["1700000000","1000","101","102.5","99","100","10","true"],["1700000060","0","100","100","100","100","0"]])",
            R"([])",
        },
        "gate candles");
    // The volume a JSON number: an integer, a fraction, "-0" (zero as an
    // integer), and one past the signed range.
    expect_rest_readers_agree(
        {
            R"([{"t":1700000000,"o":"1","h":"3","l":"0.5","c":"2","v":7,"sum":"1"},{"t":1700000060,"o":"2","h":"2","l":"2","c":"2"}])",
            R"([{"v":0.30000000000000004,"t":1,"o":"1","h":"1","l":"1","c":"1"},{"t":2,"o":"1","h":"1","l":"1","c":"1","v":-0},{"t":3,"o":"1","h":"1","l":"1","c":"1","v":18446744073709551615}])",
        },
        "gate futures candles");
}

TEST(GateRestScan, LeavesWhatItIsNotSureOfToTheDocumentReader) {
    for (const char* body : {R"({"update":null,"asks":[],"bids":[]})", R"({"asks":[["1","2","3"]],"bids":[]})",
                             R"({"asks":[["1","-2"]],"bids":[]})", R"({"asks":[]})"})
        EXPECT_FALSE(gate::scan_book_reply(body).has_value()) << body;
    for (const char* body : {R"({"asks":[{"p":"1","s":-5}],"bids":[]})", R"({"asks":[{"p":"1","s":"5"}],"bids":[]})",
                             R"({"asks":[{"p":"1","s":-9223372036854775808}],"bids":[]})",
                             R"({"asks":[{"p":"1","s":1,"s":2}],"bids":[]})"})
        EXPECT_FALSE(gate::scan_futures_book_reply(body).has_value()) << body;
}

}  // namespace
}  // namespace olvane::testing
