// Upbit's book reply read from its bytes agrees with the document reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exchanges/upbit/records.hpp"
#include "support/rest_agreement.hpp"

namespace olvane::testing {
namespace {

TEST(UpbitRestScan, BookAgreesWithTheDocumentReader) {
    const std::vector<std::string> samples = {
        R"([{"market":"KRW-BTC","timestamp":1529910247984,"total_ask_size":8.83621228,"total_bid_size":2.43976741,"orderbook_units":[{"ask_price":6956000,"bid_price":6954000,"ask_size":0.24078656,"bid_size":0.00718341},{"ask_price":6958000.5,"bid_price":"6953000","ask_size":1.12919,"bid_size":0}]}])",
        R"([{"orderbook_units":[],"timestamp":"soon"},{"market":"KRW-ETH","orderbook_units":null}])",
    };
    expect_rest_readers_agree(samples, "upbit book");
}

TEST(UpbitRestScan, LeavesWhatItIsNotSureOfToTheDocumentReader) {
    EXPECT_FALSE(upbit::scan_book_reply("[]").has_value());
    EXPECT_FALSE(upbit::scan_book_reply(R"([{"orderbook_units":[{"ask_price":1,"bid_price":1,"ask_size":1}]}])").has_value());
    EXPECT_FALSE(upbit::scan_book_reply(R"({"error":{"name":"404","message":"Code not found"}})").has_value());
}

}  // namespace
}  // namespace olvane::testing
