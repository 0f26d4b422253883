// Kraken's depth, candle and open order replies read from their bytes agree with the document reader.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/exchanges/kraken/records.hpp"
#include "support/rest_agreement.hpp"

namespace olvane::testing {
namespace {

// Runs literal Kraken reply bodies through two kinds of check. expect_rest_readers_agree compares
// the readers over a list of samples under a label, and direct calls to the kraken::scan_*
// functions pin either an exact order list or a refusal. A scanner returns an optional, and an
// empty one means the body is left to the document reader, so a refusal here is an expected
// outcome. The tests share no state and can run in any order.
TEST(KrakenRestScan, SpotBookAgreesWithTheDocumentReader) {
    // The samples differ in more than values: the second puts bids before asks, leaves one side
    // empty and mixes bare numbers with quoted ones, so agreement cannot rest on key order or on
    // quoting.
    const std::vector<std::string> samples = {
        R"({"error":[],"result":{"XXBTZUSD":{"asks":[["30500.10000","1.234",1688671000],["30501.0","0.5",1688671001]],"bids":[["30499.90000","2.000",1688671002]]}}})",
        R"({"result":{"XETHZUSD":{"bids":[],"asks":[[1.5,"2",3]]}}})",
    };
    expect_rest_readers_agree(samples, "kraken spot book");
}

TEST(KrakenRestScan, FuturesBookAgreesWithTheDocumentReader) {
    // One ask has quantity 0, so both readers have to treat an empty level alike, and serverTime
    // follows the book as a key to be passed over.
    const std::vector<std::string> samples = {
        R"({"result":"success","orderBook":{"bids":[[40186,5.0183],[40185.5,0.4]],"asks":[[40187,3.5],[40187.5,0]]},"serverTime":"2022-03-21T10:00:00.000Z"})",
    };
    expect_rest_readers_agree(samples, "kraken futures book");
}

// The figures texts (a "+" before one) or JSON numbers (a fraction, "-0",
// one past the signed range).
TEST(KrakenRestScan, CandlesAgreeWithTheDocumentReader) {
    // In the second sample "last" comes before the pair and is itself an array, so neither
    // position nor type is enough to find the rows. The null and the {} both stand at index 5,
    // between close and volume. 0.30000000000000004 shows up any loss of digits, and
    // 18446744073709551615 is above the signed maximum 9223372036854775807.
    expect_rest_readers_agree(
        {
            R"({"error":[],"result":{"XXBTZUSD":[[1688671200,"30306.1","30306.2","30306.1","30306.2","30306.2","3.39243896",23],[1688671260,"+30306.2","30310","30300",30305.5,null,"0",0]],"last":1688672160}})",
            R"({"result":{"last":[1],"XETHZUSD":[[1,-0,0.30000000000000004,-0,0.1,{},18446744073709551615]]}})",
        },
        "kraken spot candles");
    // The second candle stays valid with its odd spellings: "+1e2" is 100, which lies between the
    // low of -0 and the high of 30150.5. The other sample covers a reply with no candles.
    expect_rest_readers_agree(
        {
            R"({"candles":[{"time":1688601600000,"open":"30100.5","high":"30200","low":"30000","close":"30150","volume":"12"},{"time":1688601660000,"open":30150,"high":30150.5,"low":-0,"close":"+1e2","volume":18446744073709551615}],"more_candles":true})",
            R"({"candles":[]})",
        },
        "kraken futures candles");
}

// The orders as the venue lists them, not by id: the document keeps them
// sorted by id, and so must the bytes' reading. A triggered kind, a market
// buy, an order of another pair filtered out.
TEST(KrakenRestScan, SpotOpenOrdersAgreeWithTheDocumentReader) {
    // The second sample has "result" ahead of "error" and no orders; the third has a null
    // vol_exec.
    const std::vector<std::string> samples = {
        R"({"error":[],"result":{"open":{"OQCLML-BW3P3-BUCMWZ":{"refid":null,"userref":0,"cl_ord_id":"ol-7","status":"open","opentm":1688666559.8974,"starttm":0,"expiretm":0,"descr":{"pair":"XBTUSD","type":"buy","ordertype":"limit","price":"30010.0","price2":"0","leverage":"none","order":"buy 1.25000000 XBTUSD @ limit 30010.0","close":""},"vol":"1.25000000","vol_exec":"0.37500000","cost":"11253.7","fee":"0.00000","price":"30010.0","stopprice":"0.00000","limitprice":"0.00000","misc":"","oflags":"fciq"},"OB5VMB-B4U2U-DK2WRW":{"status":"pending","descr":{"pair":"ETHUSD","type":"sell","ordertype":"stop-loss-limit","price":"1800.0","price2":"1790.0"},"vol":"2.0","vol_exec":"0.0","price":"0.0"},"A":{"status":"open","descr":{"pair":"XBTUSD","type":"buy","ordertype":"market"},"vol":"1","vol_exec":"0"}},"count":3}})",
        R"({"result":{"open":{}},"error":[]})",
        R"({"error":[],"result":{"open":{"B":{"status":"open","descr":{"pair":"XBTUSD","type":"sell","ordertype":"limit","price":"1"},"vol":"1","vol_exec":null},"A":{"status":"canceled","descr":{"pair":"XBTUSD","type":"buy","ordertype":"limit","price":"2"},"vol":"1","vol_exec":"1"}}}})",
    };
    expect_rest_readers_agree(samples, "kraken spot open orders");
    // value() throws on an empty optional, so a scan that refuses the body fails the test instead
    // of passing for an empty list.
    const auto pairs_of = [](const std::optional<std::vector<Order>>& orders) {
        std::vector<std::string> ids;
        for (const Order& o : orders.value()) ids.push_back(o.id + " " + o.symbol.to_string());
        return ids;
    };
    // With the BTC/USD filter the ETHUSD order drops out. The two left were listed OQCLML... first
    // and A last, and come back as A, then OQCLML..., which shows both the filter and the sort.
    EXPECT_EQ(pairs_of(kraken::scan_spot_open_orders(samples[0], Symbol{"BTC", "USD"})),
              (std::vector<std::string>{"A BTC/USD", "OQCLML-BW3P3-BUCMWZ BTC/USD"}));
    // An id given twice, an order that does not read, a figure written as a number.
    for (const char* body : {R"({"error":[],"result":{"open":{"A":{"status":"open"},"A":{"status":"open"}}}})",
                             R"({"error":[],"result":{"open":{"A":{"status":"gone","descr":{"type":"buy","ordertype":"limit"},"vol":"1"}}}})",
                             R"({"error":[],"result":{"open":{"A":{"status":"open","descr":{"type":"buy","ordertype":"limit"},"vol":1}}}})",
                             R"({"error":["EGeneral:Invalid arguments"]})"})
        EXPECT_FALSE(kraken::scan_spot_open_orders(body, std::nullopt).has_value()) << body;
}

// Sizes and prices JSON integers or texts, a stop with its trigger, a
// size left unfilled; a fraction, a nested order or trigger options are the
// document's to read.
TEST(KrakenRestScan, FuturesOpenOrdersAgreeWithTheDocumentReader) {
    // The third sample has "quantity" and a null "filled" where the first has unfilledSize and
    // filledSize.
    const std::vector<std::string> samples = {
        R"({"result":"success","openOrders":[{"order_id":"59302619-41d2-4f0b-941f-7e7914760ad3","symbol":"PI_XBTUSD","side":"sell","orderType":"lmt","limitPrice":10640,"unfilledSize":304,"receivedTime":"2019-09-05T17:01:17.410Z","status":"untouched","filledSize":0,"reduceOnly":false,"lastUpdateTime":"2019-09-05T17:01:17.410Z","cliOrdId":"ol-1"},{"order_id":"2","symbol":"PF_ETHUSD","side":"buy","orderType":"stp","stopPrice":"1800","unfilledSize":"2","filledSize":"1","status":"partiallyFilled"}],"serverTime":"2019-09-05T17:08:18.138Z"})",
        R"({"openOrders":[],"result":"success"})",
        R"({"result":"success","openOrders":[{"order_id":"3","symbol":"PF_XBTUSD","side":"buy","orderType":"lmt","limitPrice":"1","quantity":5,"filled":null,"status":"untouched"}]})",
    };
    expect_rest_readers_agree(samples, "kraken futures open orders");
    // The limit price 10640 is read in the samples above, while 10640.5 as a bare number makes the
    // scan give the whole body up. An unknown side and an error reply end the same way, never in a
    // partial list.
    for (const char* body :
         {R"({"result":"success","openOrders":[{"order_id":"1","symbol":"PI_XBTUSD","side":"sell","orderType":"lmt","limitPrice":10640.5,"unfilledSize":1,"filledSize":0,"status":"untouched"}]})",
          R"({"result":"success","openOrders":[{"order_id":"1","order":{"side":"buy"}}]})",
          R"({"result":"success","openOrders":[{"order_id":"1","side":"up","status":"untouched"}]})",
          R"({"result":"error","error":"apiLimitExceeded"})"})
        EXPECT_FALSE(kraken::scan_futures_open_orders(body, std::nullopt).has_value()) << body;
}

TEST(KrakenRestScan, LeavesErrorsAndSeveralPairsToTheDocumentReader) {
    EXPECT_FALSE(kraken::scan_spot_book(R"({"error":["EQuery:Unknown asset pair"]})").has_value());
    // The first pair by position is B and the first by sorted key is A, so taking either one from
    // the bytes could differ from the document reader.
    EXPECT_FALSE(kraken::scan_spot_book(R"({"error":[],"result":{"B":{"bids":[],"asks":[]},"A":{"bids":[],"asks":[]}}})")
                     .has_value());
    EXPECT_FALSE(kraken::scan_futures_book(R"({"result":"error","error":"apiLimitExceeded"})").has_value());
    // Both sides are present here, yet without "result":"success" the scan gives no book.
    EXPECT_FALSE(kraken::scan_futures_book(R"({"orderBook":{"bids":[],"asks":[]}})").has_value());
}

}  // namespace
}  // namespace olvane::testing
