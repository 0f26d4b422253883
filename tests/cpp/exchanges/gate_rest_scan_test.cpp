// Gate's large replies (books, candles, open order pages) read from their bytes
// agree with the document reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exchanges/gate/records.hpp"
#include "exchanges/gate_fixture.hpp"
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

// The venue's listings as it documents them; members the records do not
// read, nested; the optional ones left out.
TEST(GateRestScan, OpenOrderPagesAgreeWithTheDocumentReader) {
    expect_rest_readers_agree(
        {
            R"([{"id":"1852454420","text":"t-abc123","amend_text":"-","create_time":"1710488334","update_time":"1710488334","create_time_ms":1710488334073,"update_time_ms":1710488334074,"status":"open","currency_pair":"BTC_USDT","type":"limit","account":"spot","side":"buy","amount":"0.001","price":"65000","time_in_force":"gtc","iceberg":"0","left":"0.0004","filled_amount":"0.0006","fill_price":"39.0815","filled_total":"39.0815","avg_deal_price":"65135.8","fee":"0.00000022","fee_currency":"BTC","point_fee":"0","gt_fee":"0","gt_discount":false,"rebated_fee":"0","rebated_fee_currency":"USDT","finish_as":"open"},{"id":"2","side":"sell","type":"market","status":"open","amount":"1","x":{"y":[1,{"z":null}],"w":-1.5}}])",
            R"([])",
        },
        "gate open orders");
    // Sizes JSON integers, signed by the side; a price that is none.
    expect_rest_readers_agree(
        {
            R"([{"id":15675394,"user":100000,"contract":"BTC_USDT","create_time":1546569968,"size":6024,"iceberg":0,"left":6024,"price":"3765","fill_price":"0","mkfr":"-0.00025","tkfr":"0.00075","tif":"gtc","refu":0,"is_reduce_only":false,"is_close":false,"is_liq":false,"text":"t-my-custom-id","status":"open","finish_time":1514764900,"finish_as":"","stp_id":0,"stp_act":"-","amend_text":"-"},{"id":2,"size":-3,"left":-0,"status":"open","price":"0"}])",
            R"([{"id":9223372036854775807,"size":-9223372036854775808,"status":"open","create_time":1546569968.123}])",
        },
        "gate futures open orders");
}

// The trigger and the order it places nested; ids JSON integers or texts.
TEST(GateRestScan, PriceTriggeredOrderPagesAgreeWithTheDocumentReader) {
    expect_rest_readers_agree(
        {
            R"([{"trigger":{"price":"100","rule":">=","expiration":3600},"put":{"type":"limit","side":"buy","price":"2.15","amount":"2.00000000","account":"normal","time_in_force":"gtc","auto_borrow":false,"auto_repay":false,"text":"api"},"id":1283293,"user":1234,"market":"BTC_USDT","ctime":1616397800,"ftime":1616397801,"fired_order_id":0,"status":"open","reason":""},{"id":"7","status":"open","put":{"side":"sell","amount":"1"}}])",
            R"([{"id":1.50,"status":"open","put":{"side":"sell","amount":"1"}},{"id":-0,"status":"finish","put":{"side":"buy","amount":"0"},"trigger":{}}])",
        },
        "gate price orders");
    expect_rest_readers_agree(
        {
            R"([{"initial":{"contract":"BTC_USDT","size":-100,"price":"5.03","close":false,"tif":"gtc","text":"web","reduce_only":false,"auto_size":"","is_reduce_only":false,"is_close":false},"trigger":{"strategy_type":0,"price_type":0,"price":"5.03","rule":2,"expiration":0},"id":1283293,"user":1234,"create_time":1514764800,"finish_time":1514764900,"trade_id":0,"status":"open","finish_as":"","reason":"","order_type":"","me_order_id":213867453823}])",
            R"([{"id":"9","initial":{"contract":"BTC_USDT","size":0,"auto_size":"close_long"},"trigger":{"price":5},"status":"inactive","trade_id":"12","order_type":"close-long-position"}])",
        },
        "gate futures price orders");
}

// A figure of another type, a fraction or an exponent where an integer is
// read, an escape, a record written as a list, a key given twice or a
// nested record that is null: each the document reader's to answer.
TEST(GateRestScan, LeavesOrderPagesItIsNotSureOfToTheDocumentReader) {
    for (const char* body : {R"([{"id":"1","side":"buy","type":"limit","status":"open","amount":1}])",
                             R"([{"id":"1","side":"buy","type":"limit","status":"open","amount":"1","text":"t-\u0061"}])",
                             R"([["1","t-1","buy","limit","open","1"]])",
                             R"([{"id":"1","id":"2","side":"buy","type":"limit","status":"open","amount":"1"}])",
                             R"([{"id":"1","side":"buy","type":"limit","amount":"1"}])", R"({"label":"X"})"})
        EXPECT_FALSE(gate::scan_orders(body).has_value()) << body;
    for (const char* body : {R"([{"id":1,"size":1.5,"status":"open"}])", R"([{"id":1,"size":"5","status":"open"}])",
                             R"([{"id":1,"size":1e2,"status":"open"}])",
                             R"([{"id":9223372036854775808,"size":1,"status":"open"}])",
                             R"([{"id":1,"size":1,"left":null,"status":"open"}])"})
        EXPECT_FALSE(gate::scan_futures_orders(body).has_value()) << body;
    for (const char* body : {R"([{"id":1,"status":"open","put":{"side":"buy","amount":"1"},"trigger":null}])",
                             R"([{"id":1,"status":"open","put":{"side":"buy","amount":"1","side":"sell"}}])",
                             R"([{"id":1e3,"status":"open","put":{"side":"buy","amount":"1"}}])"})
        EXPECT_FALSE(gate::scan_price_orders(body).has_value()) << body;
    for (const char* body : {R"([{"id":1,"status":"open","initial":{"contract":"BTC_USDT","size":-1.0}}])",
                             R"([{"id":1,"status":"open","initial":{"contract":"BTC_USDT","size":1},"trade_id":true}])"})
        EXPECT_FALSE(gate::scan_futures_price_orders(body).has_value()) << body;
}

// A page the scanner leaves to the document reader reaches the caller as
// that reader gives it: a text with an escape read in full, a futures size
// written as a fraction refused in its words.
TEST_F(GateTest, OpenOrderPagesTheScannerLeavesReadAsTheDocumentGivesThem) {
    auto spot = make();
    http->ok(R"([{"id":"1","text":"t-\u0061","side":"buy","type":"limit","status":"open","amount":"1","price":"2"}])")
        .ok("[]");
    const auto open = spot->open_orders(btc_usdt());
    ASSERT_TRUE(open) << open.error().to_string();
    ASSERT_EQ(open->size(), 1u);
    EXPECT_EQ(open->front().client_order_id, "t-a");
    auto fut = futures();
    http->ok("[]").ok(R"([{"id":1,"status":"open","initial":{"contract":"BTC_USDT","size":1.5}}])");
    EXPECT_EQ(fut->open_orders(btc_usdt()).error(),
              ExchangeError::deserialization("invalid type: floating point `1.5`, expected i64"));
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
