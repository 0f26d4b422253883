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
