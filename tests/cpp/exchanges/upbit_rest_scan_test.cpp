// Upbit's book, candle and open orders replies read from their bytes agree with the document reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exchanges/upbit/records.hpp"
#include "support/rest_agreement.hpp"

namespace olvane::testing {
namespace {

// Holds the readers that work on the raw bytes of Upbit's REST replies to the answers of the
// document reader. Sample replies go to a shared helper that compares the two, while replies a
// byte reader should decline are passed to it directly. Declining is an empty optional and means
// that the document reader has to answer, not that there is no data.
TEST(UpbitRestScan, BookAgreesWithTheDocumentReader) {
    // The first sample mixes whole numbers, a fraction and a price written as text, and ends with
    // a zero bid size. The second has no levels, a timestamp that is not a number, and a further
    // book whose orderbook_units is null.
    const std::vector<std::string> samples = {
        R"([{"market":"KRW-BTC","timestamp":1529910247984,"total_ask_size":8.83621228,"total_bid_size":2.43976741,"orderbook_units":[{"ask_price":6956000,"bid_price":6954000,"ask_size":0.24078656,"bid_size":0.00718341},{"ask_price":6958000.5,"bid_price":"6953000","ask_size":1.12919,"bid_size":0}]}])",
        R"([{"orderbook_units":[],"timestamp":"soon"},{"market":"KRW-ETH","orderbook_units":null}])",
    };
    expect_rest_readers_agree(samples, "upbit book");
}

// The figures JSON numbers (a fraction, "-0", one past the signed range) or texts.
TEST(UpbitRestScan, CandlesAgreeWithTheDocumentReader) {
    // The second candle of the first sample has no timestamp and writes its opening price as
    // "4e7", the same value as "40000000". In the next sample the timestamp is text that is no
    // number. An empty list counts as an ordinary reply.
    const std::vector<std::string> samples = {
        R"([{"market":"KRW-BTC","candle_date_time_utc":"2023-07-06T10:01:00","candle_date_time_kst":"2023-07-06T19:01:00","opening_price":40010000.0,"high_price":40020000,"low_price":40000000.5,"trade_price":40015000,"timestamp":1688637719000,"candle_acc_trade_price":3000000.25,"candle_acc_trade_volume":0.07495,"unit":1},{"candle_date_time_utc":"2023-07-06T10:00:00","opening_price":"4e7","high_price":"40000000","low_price":"40000000","trade_price":"40000000","candle_acc_trade_volume":"0"}])",
        R"([{"candle_date_time_utc":"2023-07-06T10:00:00","timestamp":"x","opening_price":-0,"high_price":0.30000000000000004,"low_price":0,"trade_price":0.1,"candle_acc_trade_volume":18446744073709551615}])",
        R"([])",
    };
    expect_rest_readers_agree(samples, "upbit candles");
}

TEST(UpbitRestScan, OpenOrdersAgreeWithTheDocumentReader) {
    // The second sample has a buy sized by its quote total, with a null volume, and an order with
    // an unknown key holding a nested object and array, which a byte reader must step over whole
    // to find the end of the order.
    const std::vector<std::string> samples = {
        R"([{"uuid":"d098ceaf-6811-4df8-97f2-b7e01aefc03f","side":"bid","ord_type":"limit","price":"140000000","state":"wait","market":"KRW-BTC","created_at":"2024-06-13T10:26:21+09:00","volume":"0.0001","remaining_volume":"0.0001","reserved_fee":"3.5","remaining_fee":"3.5","paid_fee":"0","locked":"14003.5","executed_volume":"0","executed_funds":"0","trades_count":0,"identifier":"my-order-1"}])",
        R"([{"uuid":"a","side":"bid","ord_type":"price","price":"5000","state":"wait","market":"KRW-ETH","volume":null,"executed_volume":"0.001"},{"uuid":"b","side":"ask","ord_type":"best","state":"wait","market":"KRW-XRP","volume":"10","executed_volume":"2","x":{"y":[1]}}])",
        "[]",
    };
    expect_rest_readers_agree(samples, "upbit open orders");
    // An order that does not read, or a figure written as a number, is the
    // document reader's to answer.
    for (const char* body : {R"([{"uuid":"a","side":"up","market":"KRW-BTC"}])",
                             R"([{"uuid":"a","side":"bid","volume":1,"market":"KRW-BTC"}])", "{}"})
        EXPECT_FALSE(upbit::scan_orders_reply(body, std::nullopt).has_value()) << body;
}

TEST(UpbitRestScan, LeavesWhatItIsNotSureOfToTheDocumentReader) {
    // An empty array has no book to return, so it is declined, whereas empty lists of candles and
    // orders are among the samples above.
    EXPECT_FALSE(upbit::scan_book_reply("[]").has_value());
    // The level lacks bid_size: one incomplete level is enough to decline the whole reply.
    EXPECT_FALSE(upbit::scan_book_reply(R"([{"orderbook_units":[{"ask_price":1,"bid_price":1,"ask_size":1}]}])").has_value());
    // The venue's error reply is an object rather than an array, and the byte reader leaves it
    // alone.
    EXPECT_FALSE(upbit::scan_book_reply(R"({"error":{"name":"404","message":"Code not found"}})").has_value());
}

}  // namespace
}  // namespace olvane::testing
