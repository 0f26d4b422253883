// Bitget's large REST replies read from their bytes agree with the document reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exchanges/bitget/client.hpp"
#include "core/exchanges/bitget/records.hpp"
#include "support/rest_agreement.hpp"

namespace olvane::testing {
namespace {

// The samples mix levels written as text, as bare numbers and as one of each, such as ["1.5",0].
// The second sample also puts data before code, bids before asks, pads with spaces and leaves out
// msg and ts, so a reader that counts on one key order or a tight layout would differ here.
TEST(BitgetRestScan, BookAgreesWithTheDocumentReader) {
    const std::vector<std::string> samples = {
        R"({"code":"00000","msg":"success","requestTime":1698303884579,"data":{"asks":[["34567.15","0.0131"],[34568.1,2]],"bids":[["34567","0.2917"],["1.5",0]],"ts":"1698303884584"}})",
        R"( {"data":{"bids":[],"asks":[ [ 100.25 , "1" ] ]},"code":"00000"} )",
    };
    expect_rest_readers_agree(samples, "bitget book");
}

// Each row is an array of text with the timestamp first. The second row writes some prices without
// a decimal point, such as "37800", beside others like "37773.5".
TEST(BitgetRestScan, CandlesAgreeWithTheDocumentReader) {
    const std::vector<std::string> samples = {
        R"({"code":"00000","msg":"success","requestTime":1695800278693,"data":[["1656604800000","37834.5","37849.5","37773.5","37773.5","428.3462","16198849.1079","16198849.1079"],["1656604860000","37773.5","37800","37700","37790","12.5","1","1"]]})",
    };
    expect_rest_readers_agree(samples, "bitget candles");
}

// The two markets hold their rows in different places: the spot data is the list itself, while the
// futures data is an object with entrustedList and the cursor endId.
TEST(BitgetRestScan, OpenOrderPagesAgreeWithTheDocumentReader) {
    // The second sample uses instId, state and accBaseVolume where the first has symbol, status
    // and baseVolume, so either set of names has to lead to the same order. The last is a page
    // with no rows.
    const std::vector<std::string> spot = {
        R"({"code":"00000","msg":"success","requestTime":1695808949356,"data":[{"userId":"*********","symbol":"ETHUSDT","orderId":"2222222","clientOid":"xxxxxxx","priceAvg":"1.0","size":"5","orderType":"limit","side":"buy","status":"live","basePrice":"0","baseVolume":"0","quoteVolume":"0","enterPointSource":"WEB","orderSource":"normal","presetTakeProfitPrice":"","presetStopLossPrice":"","cTime":"1622697148","uTime":"1622697148","tpslType":"normal","triggerPrice":null}]})",
        R"({"code":"00000","data":[{"instId":"BTCUSDT","orderId":"1","side":"sell","orderType":"market","state":"partially_filled","size":"2","accBaseVolume":"1"}]})",
        R"({"code":"00000","msg":"success","data":[]})",
    };
    expect_rest_readers_agree(spot, "bitget spot open orders");
    // The futures list is given filled, null and left out altogether, each under a success code.
    const std::vector<std::string> futures = {
        R"({"code":"00000","msg":"success","requestTime":1695808949356,"data":{"entrustedList":[{"symbol":"BTCUSDT","size":"0.002","orderId":"1","clientOid":"121211212122","baseVolume":"0","fee":"0","price":"25500","priceAvg":"","status":"live","side":"buy","force":"gtc","totalProfits":"0","posSide":"long","marginCoin":"USDT","quoteVolume":"0","leverage":"20","marginMode":"crossed","enterPointSource":"API","tradeSide":"open","posMode":"hedge_mode","orderType":"limit","orderSource":"normal","presetStopSurplusPrice":"","presetStopLossPrice":"","reduceOnly":"NO","cTime":"1695808949356","uTime":"1695808949356"}],"endId":"1"}})",
        R"({"code":"00000","data":{"entrustedList":null,"endId":null}})",
        R"({"code":"00000","data":{}})",
    };
    expect_rest_readers_agree(futures, "bitget futures open orders");
}

// The spot page's flag and cursor given, null or left out; the futures
// page's list null; a plan status under either name.
TEST(BitgetRestScan, PlanOrderPagesAgreeWithTheDocumentReader) {
    // The second page has an empty cursor beside a true flag, and its row has a null clientOid and
    // instId in place of symbol.
    const std::vector<std::string> spot = {
        R"({"code":"00000","msg":"success","requestTime":1668134581005,"data":{"nextFlag":false,"idLessThan":"1","orderList":[{"orderId":"1","clientOid":"1","symbol":"TRXUSDT","size":"151","executePrice":"0.041572","triggerPrice":"0.041572","status":"not_trigger","orderType":"limit","side":"buy","planType":"amount","triggerType":"fill_price","enterPointSource":"API","uTime":"1668134576563","cTime":"1668134576563"}]}})",
        R"({"code":"00000","data":{"nextFlag":true,"idLessThan":"","orderList":[{"orderId":"9","clientOid":null,"instId":"BTCUSDT","size":"1","triggerPrice":"1","planStatus":"live","orderType":"market","side":"sell"}]}})",
        R"({"code":"00000","data":{"nextFlag":null,"idLessThan":null,"orderList":null}})",
        R"({"code":"00000","data":{}})",
    };
    expect_rest_readers_agree(spot, "bitget spot plan orders");
    // This row carries both price and executePrice, and an empty callbackRatio.
    const std::vector<std::string> futures = {
        R"({"code":"00000","msg":"success","requestTime":1695808949356,"data":{"entrustedList":[{"planType":"normal_plan","symbol":"BTCUSDT","size":"0.001","orderId":"1","clientOid":"1","price":"28000","executePrice":"28000","callbackRatio":"","triggerPrice":"27000","triggerType":"mark_price","planStatus":"live","side":"buy","posSide":"long","marginCoin":"USDT","marginMode":"crossed","enterPointSource":"API","tradeSide":"open","posMode":"hedge_mode","orderType":"limit","cTime":"1695808949356","uTime":"1695808949356"}],"endId":"1"}})",
        R"({"code":"00000","data":{"entrustedList":null,"endId":null}})",
    };
    expect_rest_readers_agree(futures, "bitget futures plan orders");
    // Aliases that clash, or no status at all, are the document reader's.
    for (const char* body :
         {R"({"code":"00000","data":{"entrustedList":[{"orderId":"1","side":"buy","orderType":"limit","status":"live","planStatus":"live"}]}})",
          R"({"code":"00000","data":{"entrustedList":[{"orderId":"1","side":"buy","orderType":"limit"}]}})"})
        EXPECT_FALSE(bitget::scan_mix_plan_page(body).has_value()) << body;
    // The flag may be true, false, null or absent in the pages above, but text is declined. The
    // list here is well formed, so the flag alone causes it.
    EXPECT_FALSE(bitget::scan_spot_plan_page(R"({"code":"00000","data":{"nextFlag":"no","orderList":[]}})").has_value());
}

// Aliases that clash are the document reader's to refuse in its words.
TEST(BitgetRestScan, LeavesClashingOrderAliasesToTheDocumentReader) {
    // In the first row symbol and instId hold the same "A" and the page is still declined: having
    // both names is enough, even when they agree. The third row has no status under either name,
    // and the last has a good list under a failure code.
    const char* const declined[] = {
        R"({"code":"00000","data":[{"symbol":"A","instId":"A","orderId":"1","side":"buy","orderType":"limit","status":"live","size":"1"}]})",
        R"({"code":"00000","data":[{"orderId":"1","side":"buy","orderType":"limit","status":"live","state":"live","size":"1"}]})",
        R"({"code":"00000","data":[{"orderId":"1","side":"buy","orderType":"limit","size":"1"}]})",
        R"({"code":"40001","data":[]})",
    };
    // An empty optional means the scanner passes the body on; it carries no error text of its own.
    for (const char* body : declined) EXPECT_FALSE(bitget::scan_spot_orders_page(body).has_value()) << body;
    // The cursor is text or null in the pages above; as a bare number it is declined, even with an
    // empty list.
    EXPECT_FALSE(bitget::scan_mix_orders_page(R"({"code":"00000","data":{"entrustedList":[],"endId":1}})").has_value());
}

TEST(BitgetRestScan, LeavesOtherEnvelopesToTheDocumentReader) {
    // The first two have no book to read: one is a failure code with null data, the other a
    // success without data. The next two each break a single level, by a third entry and by a
    // negative size.
    const char* const declined[] = {
        R"({"code":"40034","msg":"Parameter does not exist","data":null})",
        R"({"code":"00000","msg":"success"})",
        R"({"code":"00000","data":{"bids":[["1","2","3"]],"asks":[]}})",
        R"({"code":"00000","data":{"bids":[["1","-2"]],"asks":[]}})",
        // a book in a one-element list is another venue's form, not this one's
        R"({"code":"00000","data":[{"bids":[],"asks":[]}]})",
    };
    // The streamed body names the sample that was wrongly accepted.
    for (const char* body : declined) EXPECT_FALSE(bitget::scan_book_reply(body).has_value()) << body;
}

}  // namespace
}  // namespace olvane::testing
