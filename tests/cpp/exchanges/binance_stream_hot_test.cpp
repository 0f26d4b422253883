// Binance market frames read by the hot reader (trades and depth updates)
// and by the document reader: the same frame gives the same result, and the
// hot reader leaves every frame it is not sure of to the document reader.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/exchanges/binance/stream_decode.hpp"

namespace olvane::testing {
namespace {

const VenueSymbolMap kBtc{{"BTCUSDT", Symbol("BTC", "USDT")}};

struct Case {
    std::string frame;
    bool hot;  // the hot reader decodes it (else it declines)
};

const std::string kTrade =
    R"({"e":"trade","E":1700000000001,"s":"BTCUSDT","t":3000001,"p":"43000.10","q":"0.00123","T":1700000000000,"m":true,"M":true})";
const std::string kDepth =
    R"({"e":"depthUpdate","E":1700000000002,"s":"BTCUSDT","U":40000000000,"u":40000000007,"b":[["43000.1","0.5"],["42999.9","1.25"]],"a":[["43000.2","2"]]})";

std::vector<Case> cases() {
    return {
        // Normal frames.
        {kTrade, true},
        {kDepth, true},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","T":5,"m":false})", true},
        {R"({"e":"trade","s":"ETHBTC","p":"1","q":"2"})", true},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":[],"a":[]})", true},
        // Combined-stream wrapping, before and after the stream name, with
        // top-level members that must not be read.
        {R"({"stream":"btcusdt@trade","data":)" + kTrade + "}", true},
        {R"({"data":)" + kDepth + R"(,"stream":"btcusdt@depth"})", true},
        {R"({"e":"depthUpdate","s":"X","p":"9","data":)" + kTrade + "}", true},
        {R"({"data":{"e":"trade","s":"BTCUSDT","p":"1","q":"2","data":{"e":"x"}}})", true},
        // Unusual member order and extra nested members.
        {R"({"m":true,"T":7,"q":"3","p":"2","s":"BTCUSDT","x":{"e":"depthUpdate","s":[1]},"e":"trade"})", true},
        {R"({"a":[["1","2"]],"b":[["3","4","extra",[5,{"k":6}],null]],"u":9,"U":8,"s":"BTCUSDT","e":"depthUpdate"})",
         true},
        {R"({"z":[{"e":"trade"}],"e":"depthUpdate","s":"BTCUSDT","b":[["1","2"]],"a":[],"E":-5})", true},
        // Escaped strings and keys.
        {R"({"\u0065":"tr\u0061de","s":"BTC\u0055SDT","p":"4\u0032","q":"1","T":1})", true},
        {R"({"e":"trade","s":"A\"B","p":"1","q":"2"})", true},
        {R"({"e":"trade","s":"\u00e9t\u00e9","p":"1","q":"2"})", true},
        // Numbers at the ends of their ranges.
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","T":9223372036854775807})", true},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","T":9223372036854775808})", true},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","T":-1})", true},
        {R"({"e":"depthUpdate","s":"BTCUSDT","U":18446744073709551615,"u":-3,"b":[],"a":[]})", true},
        // Left to the document reader: other event types, missing fields,
        // wrong types, repeated members, bad numbers, malformed frames.
        {R"({"e":"aggTrade","s":"BTCUSDT","p":"1","q":"2"})", false},
        {R"({"e":"24hrTicker","s":"BTCUSDT","c":"1","b":"1","a":"2","v":"3","E":1})", false},
        {R"({"result":null,"id":1})", false},
        {R"({"e":"trade","p":"1","q":"2"})", false},
        {R"({"e":"trade","s":"BTCUSDT","q":"2"})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1"})", false},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":[]})", false},
        {R"({"e":"depthUpdate","s":"BTCUSDT","a":[]})", false},
        {R"({"e":"trade","s":5,"p":"1","q":"2"})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":1,"q":"2"})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","m":"true"})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","m":null})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","T":1.5})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","T":1e3})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","T":"5"})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","T":99999999999999999999})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"abc","q":"2"})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"1e5"})", true},
        {R"({"e":"trade","s":"BTCUSDT","p":"","q":"2"})", false},
        {R"({"e":"trade","s":"BTCUSDT","s":"ETHBTC","p":"1","q":"2"})", false},
        {R"({"e":"trade","e":"depthUpdate","s":"BTCUSDT","p":"1","q":"2","b":[],"a":[]})", false},
        {R"({"data":{"e":"trade","s":"A","p":"1","q":"2"},"data":{"e":"trade","s":"B","p":"1","q":"2"}})", false},
        {R"({"data":5,"e":"trade","s":"BTCUSDT","p":"1","q":"2"})", false},
        {R"({"data":[],"e":"trade","s":"BTCUSDT","p":"1","q":"2"})", false},
        {R"({"data":"x","e":"trade","s":"BTCUSDT","p":"1","q":"2"})", false},
        {R"({"e":5})", false},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":[["1"]],"a":[]})", false},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":[[]],"a":[]})", false},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":["1","2"],"a":[]})", false},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":[[1,"2"]],"a":[]})", false},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":[["1",2]],"a":[]})", false},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":[["1",["2"]]],"a":[]})", false},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":[{"p":"1"}],"a":[]})", false},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":[["x","2"]],"a":[]})", false},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":{},"a":[]})", false},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":null,"a":[]})", false},
        {R"({"e":"depthUpdate","s":"BTCUSDT","U":1.0,"b":[],"a":[]})", false},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":[["1","2"]],"b":[],"a":[]})", false},
        {R"([{"e":"trade","s":"BTCUSDT","p":"1","q":"2"}])", false},
        {R"("trade")", false},
        {R"(42)", false},
        {"", false},
        {"{", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2")", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2"} x)", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2",})", false},
        {R"({"e":"trade","s":"BTC\xffUSDT","p":"1","q":"2"})", false},
        {R"({"e":"trade","s":"BTC\uD800USDT","p":"1","q":"2"})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","T":01})", false},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":[["1","2"],],"a":[]})", false},
        {std::string(R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2"})") + std::string(1, '\0'), true},
    };
}

std::string describe(const Result<std::optional<Event>>& r) {
    if (!r) return "error: " + r.error().to_string();
    return r.value() ? "event" : "nothing";
}

TEST(BinanceStreamDecodeHot, HotAndDocumentReadersAgree) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.frame);
        const auto document = binance::binance_decode_stream_document(c.frame, kBtc);
        const auto hot = binance::binance_decode_hot_frame(c.frame, kBtc);
        const auto decoded = binance::binance_decode_stream_message(c.frame, kBtc);
        EXPECT_EQ(hot.has_value(), c.hot);
        ASSERT_EQ(describe(decoded), describe(document));
        if (document) {
            EXPECT_EQ(decoded.value(), document.value());
        } else {
            EXPECT_EQ(decoded.error().to_string(), document.error().to_string());
        }
        if (hot) {
            ASSERT_TRUE(document) << describe(document);
            ASSERT_TRUE(document.value().has_value());
            ASSERT_TRUE(*hot);
            ASSERT_TRUE(hot->value().has_value());
            EXPECT_EQ(*hot->value(), *document.value());
        }
    }
}

TEST(BinanceStreamDecodeHot, HotFramesCarryTheirFields) {
    const auto trade = binance::binance_decode_hot_frame(kTrade, kBtc);
    ASSERT_TRUE(trade && *trade && trade->value());
    const auto* t = std::get_if<TradePrint>(&*trade->value());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->symbol, Symbol("BTC", "USDT"));
    EXPECT_EQ(t->aggressor, Side::Sell);
    EXPECT_EQ(t->timestamp, 1700000000000);

    const auto depth = binance::binance_decode_hot_frame(kDepth, kBtc);
    ASSERT_TRUE(depth && *depth && depth->value());
    const auto* d = std::get_if<BookDelta>(&*depth->value());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->first_update_id, 40000000000u);
    EXPECT_EQ(d->final_update_id, 40000000007u);
    EXPECT_EQ(d->bids.size(), 2u);
    EXPECT_EQ(d->asks.size(), 1u);
    EXPECT_EQ(d->timestamp, 1700000000002);
}

}  // namespace
}  // namespace olvane::testing
