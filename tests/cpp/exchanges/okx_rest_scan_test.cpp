// OKX's large REST replies read from their bytes agree with the envelope and document readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exchanges/okx/client.hpp"
#include "core/exchanges/okx/records.hpp"
#include "support/rest_agreement.hpp"

namespace olvane::testing {
namespace {

// The byte reader must give the same answer as the envelope reader on bodies that differ in
// layout, so the samples vary the shape of the reply rather than the prices. The label names the
// reply kind in the shared helper.
TEST(OkxRestScan, BookAgreesWithTheEnvelopeReader) {
    // The first body mixes a four-element level with a two-element one of size 0. The second puts
    // "data" before "code", has an empty bid side and omits "msg" and "ts", so a reader that
    // relies on key order or on optional keys shows up here.
    const std::vector<std::string> samples = {
        R"({"code":"0","msg":"","data":[{"asks":[["41006.8","0.60038921","0","1"]],"bids":[["41006.3","0.30178218","0","2"],["41006","0"]],"ts":"1629966436396"}]})",
        R"({"data":[{"bids":[],"asks":[["1.5","2"]]}],"code":"0"})",
    };
    expect_rest_readers_agree(samples, "okx book");
}

TEST(OkxRestScan, CandlesAgreeWithTheEnvelopeReader) {
    // Nine-column rows, then an empty list. No candles is still a reply the readers must agree on,
    // whereas an empty book list is declined by the last test.
    const std::vector<std::string> samples = {
        R"({"code":"0","msg":"","data":[["1597026383085","3.721","3.743","3.677","3.708","8422410","22698348.04828491","12698348.04828491","0"],["1597026383000","3.731","3.799","3.494","3.72","24912403","67632347.24399722","37632347.24399722","1"]]})",
        R"({"code":"0","data":[]})",
    };
    expect_rest_readers_agree(samples, "okx candles");
}

TEST(OkxRestScan, OrderPagesAgreeWithTheEnvelopeReader) {
    // The first record nests an empty list and an object with an "algoId" of its own among the
    // flat fields, so nested keys must not be mistaken for the order's. The second body holds two
    // sparse records, the market order having no "px".
    const std::vector<std::string> orders = {
        R"({"code":"0","msg":"","data":[{"accFillSz":"0","algoClOrdId":"","algoId":"","attachAlgoClOrdId":"","attachAlgoOrds":[],"avgPx":"","cTime":"1724733617998","cancelSource":"","category":"normal","ccy":"","clOrdId":"","fee":"0","feeCcy":"BTC","fillPx":"","fillSz":"0","fillTime":"","instId":"BTC-USDT","instType":"SPOT","isTpLimit":"false","lever":"","linkedAlgoOrd":{"algoId":""},"ordId":"1752588852617379840","ordType":"post_only","pnl":"0","posSide":"net","px":"13013.5","pxType":"","pxUsd":"","pxVol":"","quickMgnType":"","rebate":"0","rebateCcy":"USDT","reduceOnly":"false","side":"buy","slOrdPx":"","slTriggerPx":"","slTriggerPxType":"","source":"","state":"live","stpId":"","stpMode":"cancel_maker","sz":"0.001","tag":"","tdMode":"cash","tgtCcy":"","tpOrdPx":"","tpTriggerPx":"","tpTriggerPxType":"","tradeId":"","uTime":"1724733617998"}]})",
        R"({"code":"0","data":[{"ordId":"1","side":"sell","ordType":"market","state":"partially_filled","sz":"2","tgtCcy":"quote_ccy"},{"ordId":"2","side":"buy","ordType":"limit","state":"live","sz":"1","px":"3"}]})",
        R"({"code":"0","msg":"","data":[]})",
    };
    expect_rest_readers_agree(orders, "okx open orders");
    // Algo records are identified by "algoId" instead of "ordId", and their prices sit in trigger
    // and leg fields, so they are compared separately from plain orders.
    const std::vector<std::string> algos = {
        R"({"code":"0","msg":"","data":[{"activePx":"","actualPx":"","actualSide":"buy","actualSz":"0","algoClOrdId":"","algoId":"681096944655273984","amendPxOnTriggerType":"","attachAlgoOrds":[],"cTime":"1708658165774","ccy":"","instId":"LTC-USDT","instType":"SWAP","last":"","lever":"10","ordPx":"","ordType":"conditional","posSide":"net","reduceOnly":"false","side":"buy","slOrdPx":"","slTriggerPx":"","state":"live","sz":"1","tdMode":"cross","tgtCcy":"","tpOrdPx":"-1","tpTriggerPx":"20","triggerPx":"","uTime":"1708658165774"}]})",
        R"({"code":"0","data":[{"algoId":"7","side":"sell","ordType":"trigger","state":"live","triggerPx":"5","ordPx":"-1"}]})",
    };
    expect_rest_readers_agree(algos, "okx algo orders");
}

TEST(OkxRestScan, LeavesOtherEnvelopesAndSeveralBooksToTheDocumentReader) {
    // One reason to decline per body, in order: an error code, a numeric code, no book, two books,
    // an object where the list belongs, and a level holding a bare number.
    const char* const declined[] = {
        R"({"code":"51001","msg":"Instrument ID does not exist","data":[]})",
        R"({"code":0,"data":[{"bids":[],"asks":[]}]})",
        R"({"code":"0","data":[]})",
        R"({"code":"0","data":[{"bids":[],"asks":[]},{"bids":[],"asks":[]}]})",
        R"({"code":"0","data":{"bids":[],"asks":[]}})",
        R"({"code":"0","data":[{"bids":[["1","2",3]],"asks":[]}]})",
    };
    // An empty result means the scanner declines the body, not that the reply is bad. The printed
    // body tells which sample failed.
    for (const char* body : declined) EXPECT_FALSE(okx::scan_book_reply(body).has_value()) << body;
}

}  // namespace
}  // namespace olvane::testing
