// Binance market frames read by the hot reader (trades and depth updates)
// and by the document reader: the same frame gives the same result, and the
// hot reader leaves every frame it is not sure of to the document reader.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/exchanges/binance/stream_decode.hpp"
#include "exchanges/binance_fixture.hpp"

namespace olvane::testing {
namespace {

// The table of raw frames drives the first test: each row runs through three entry points, the
// document reader alone, the hot reader alone and the combined decode_stream_message, and their
// answers are checked against each other and against the row's flag. That comparison can't see a
// mistake shared by both readers, so the second test pins literal field values for the two sample
// frames, kTrade and kDepth. The third carries one LastMarket through a run of frames to check
// that the market found for one frame doesn't leak into the next. Rows that wrap a sample frame
// build on the same two strings, so an edit to either sample reaches many checks.
struct Case {
    // Held as a std::string because some rows contain a NUL byte. A plain literal would end at
    // that byte on conversion, so those rows are joined from pieces with std::string(1, '\0') and
    // keep their full length.
    std::string frame;
    // False means just that the hot reader declines; it says nothing about what the document
    // reader makes of the frame, which may still be an event. True asks for more: the document
    // reader must also succeed, with one event equal to the hot one.
    bool hot;  // the hot reader decodes it (else it declines)
};

// "E" and "T" differ by one on purpose of the checks below: the decoded timestamp must be
// 1700000000000, the value of "T", so a reader that took "E" would give 1700000000001 and fail.
// Rows that add text around this frame rely on it being a complete object with no trailing
// characters.
const std::string kTrade =
    R"({"e":"trade","E":1700000000001,"s":"BTCUSDT","t":3000001,"p":"43000.10","q":"0.00123","T":1700000000000,"m":true,"M":true})";
// The sides have different lengths, two bids and one ask, so swapped sides show up in the counts.
// The update ids are above 4294967295, the largest 32-bit value: cut to 32 bits, 40000000000 would
// become 1345294336. The frame has no "T", and its time comes from "E".
const std::string kDepth =
    R"({"e":"depthUpdate","E":1700000000002,"s":"BTCUSDT","U":40000000000,"u":40000000007,"b":[["43000.1","0.5"],["42999.9","1.25"]],"a":[["43000.2","2"]]})";

std::vector<Case> cases() {
    // Several rows come in pairs around a limit, and both halves are needed to hold it in place.
    // For "T", 18446744073709551615 is read and 18446744073709551616 declined; at the low end
    // -9223372036854775808 is read and one less declined. In a skipped number, 308 digits pass and
    // 309 are declined, even for a 1 followed by 308 zeros. Nesting of 40 brackets passes and 200
    // is declined. Repeats follow the same pattern: two "t" members pass in a trade because it
    // doesn't read "t", while two "T" members are declined.
    return {
        // Normal frames.
        {kTrade, true},
        {kDepth, true},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","T":5,"m":false})", true},
        {R"({"e":"trade","s":"ETHBTC","p":"1","q":"2"})", true},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":[],"a":[]})", true},
        // The venue's own layouts, read by their bytes, and frames that hold
        // them only in part (read by the member loop, or declined as it
        // declines them): futures depth updates with "T" and "pu", a member
        // missing, added, moved or of another type, levels that do not read.
        {R"({"e":"depthUpdate","E":1700000000002,"T":1700000000001,"s":"BTCUSDT","U":4,"u":7,"pu":3,"b":[["1","2"]],"a":[]})",
         true},
        {R"({"e":"depthUpdate","E":1,"T":2,"s":"BTCUSDT","U":4,"u":7,"b":[],"a":[["3","4"]]})", true},
        {R"({"e":"depthUpdate","E":1,"s":"BTCUSDT","U":4,"u":7,"pu":-3,"b":[],"a":[]})", true},
        {R"({"e":"depthUpdate","E":1,"T":1.5,"s":"BTCUSDT","U":4,"u":7,"b":[],"a":[]})", true},
        {R"({"e":"depthUpdate","E":1,"s":"BTCUSDT","U":4,"u":7,"pu":1.5,"b":[],"a":[]})", true},
        {R"({"e":"depthUpdate","E":1,"s":"BTCUSDT","U":4,"u":7,"b":[["1","2"]],"a":[["x","4"]]})", false},
        {R"({"e":"depthUpdate","E":1,"s":"BTCUSDT","U":4,"u":7,"b":[["1","2"]],"a":[],"b":[]})", false},
        {R"({"e":"depthUpdate","E":1,"s":"BTCUSDT","U":4,"u":7,"b":[["1","2"]],"a":[["3","4"]],"x":1})", true},
        {R"({"e":"depthUpdate","E":1,"s":"BTCUSDT","U":-4,"u":7.5,"b":[["1","2"]],"a":[]})", false},
        {R"({"e":"depthUpdate","E":1.5,"s":"BTCUSDT","U":4,"u":7,"b":[["1","2"]],"a":[]})", false},
        {R"({"e":"depthUpdate","E":1,"s":"BTCUSDT","U":4,"u":7,"a":[],"b":[["1","2"]]})", true},
        {R"({"e":"trade","E":1,"s":"BTCUSDT","t":2,"p":"3","q":"4","T":5,"m":false,"M":true})", true},
        {R"({"e":"trade","E":1,"s":"BTCUSDT","t":2,"p":"3","q":"4","T":5,"m":true,"M":{"x":[1]}})", true},
        {R"({"e":"trade","E":1,"s":"BTCUSDT","t":2,"p":"3","q":"4","T":5,"m":true})", true},
        {R"({"e":"trade","E":1,"s":"BTCUSDT","t":2,"p":"3","q":"4","T":5,"m":true,"M":true,"m":false})", false},
        {R"({"e":"trade","E":1,"s":"BTCUSDT","t":2,"p":"3","q":"4","T":5,"m":true,"M":true,"q":"5"})", false},
        {R"({"e":"trade","E":1,"s":"BTCUSDT","t":2,"p":"3","q":"4","T":5,"m":true,"M":true,"X":"MARKET"})", true},
        {R"({"e":"trade","E":1,"s":"BTCUSDT","t":2.5,"p":"3","q":"4","T":5,"m":true,"M":true})", true},
        {R"({"e":"trade","E":1,"s":"BTCUSDT","t":2,"p":" 3","q":"4","T":5,"m":true,"M":true})", true},
        {R"({"e":"trade","E":1,"s":"BTCUSDT","t":2,"p":"3","q":"-4","T":5,"m":true,"M":true})", false},
        {R"({"e":"trade","E":1,"s":"BTCUSDT","t":2,"p":"3","q":"4","T":5,"m":true,"M":tru})", false},
        {R"({"e":"trade","E":1,"s":"BTCUSDT","t":2,"p":"3","q":"4","T":5,"m":1,"M":true})", false},
        {R"({"e":"trade","E":1,"s":"BTCUSDT","t":2,"p":"3","q":"4","T":5.0,"m":true,"M":true})", false},
        {R"({"e":"trade","E":"1","s":"BTCUSDT","t":2,"p":"3","q":"4","T":5,"m":true,"M":true})", true},
        {R"({"e":"trade","E":1,"s":"BTCUSDT","t":2,"p":"3","q":"4","T":5,"m":true,"M":true} x)", false},
        // Combined-stream wrapping, before and after the stream name, with
        // top-level members that must not be read.
        {R"({"stream":"btcusdt@trade","data":)" + kTrade + "}", true},
        {R"({"data":)" + kDepth + R"(,"stream":"btcusdt@depth"})", true},
        {R"({"e":"depthUpdate","s":"X","p":"9","data":)" + kTrade + "}", true},
        {R"({"data":{"e":"trade","s":"BTCUSDT","p":"1","q":"2","data":{"e":"x"}}})", true},
        {R"({"stream":"btcusdt@depth","data":)" + kDepth + R"(,"x":{"a":[1,{"b":null}]},"n":-2.5,"t":true})", true},
        {R"({"s":"ETHBTC","b":[],"u":3,"data":)" + kDepth + R"(,"a":[["1","2"]],"q":"5"})", true},
        {R"({"data":{"e":"depthUpdate","s":"BTCUSDT","b":[],"a":[]},"e":"trade","s":"BTCUSDT","p":"1","q":"2"})",
         true},
        {R"({"data":{"e":"aggTrade","s":"BTCUSDT","p":"1","q":"2"},"e":"trade","s":"BTCUSDT","p":"1","q":"2"})",
         false},
        {R"({"data":{"s":"BTCUSDT","p":"1","q":"2"},"e":"trade"})", false},
        {R"({"data":{},"e":"trade","s":"BTCUSDT","p":"1","q":"2"})", false},
        {R"({"data":null,"e":"trade","s":"BTCUSDT","p":"1","q":"2"})", false},
        {R"({"Data":{"e":"depthUpdate"},"e":"trade","s":"BTCUSDT","p":"1","q":"2"})", true},
        {R"({"data":)" + kTrade + R"(,"data":)" + kTrade + "}", false},
        {R"({"data":)" + kTrade + "", false},
        {R"({"data":)" + kTrade + ",}", false},
        {R"({"stream":"btcusdt@trade","data":)" + kTrade + "}}", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","S":"x","P":1,"Q":[],"B":{},"A":5})", true},
        // Unusual member order and extra nested members.
        {R"({"m":true,"T":7,"q":"3","p":"2","s":"BTCUSDT","x":{"e":"depthUpdate","s":[1]},"e":"trade"})", true},
        {R"({"a":[["1","2"]],"b":[["3","4","extra",[5,{"k":6}],null]],"u":9,"U":8,"s":"BTCUSDT","e":"depthUpdate"})",
         true},
        {R"({"z":[{"e":"trade"}],"e":"depthUpdate","s":"BTCUSDT","b":[["1","2"]],"a":[],"E":-5})", true},
        // Escapes in a member the decoder reads, or in any key, are left to
        // the document reader; in a skipped value they are checked and passed.
        {R"({"\u0065":"tr\u0061de","s":"BTC\u0055SDT","p":"4\u0032","q":"1","T":1})", false},
        {R"({"e":"trade","s":"A\"B","p":"1","q":"2"})", false},
        {R"({"e":"trade","s":"\u00e9t\u00e9","p":"1","q":"2"})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1\/","q":"2"})", false},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":[["1\u0030","2"]],"a":[]})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x\"y":1})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":"a\"b\\c\/d\b\f\n\r\t\u00e9\uD83D\uDE00"})", true},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":{"k\n":["\u0041"]}})", true},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":"\uD800"})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":"\uDC00"})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":"\uD800\u0041"})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":"\uD83Dx"})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":"\q"})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":"\u12G4"})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":"\u12"})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":"\)", false},
        // Bytes outside printable ASCII in any string are left to the
        // document reader, which accepts valid UTF-8 and refuses the rest.
        {"{\"e\":\"trade\",\"s\":\"BTC\xc3\xa9\",\"p\":\"1\",\"q\":\"2\"}", false},
        {"{\"e\":\"trade\",\"s\":\"BTCUSDT\",\"p\":\"1\",\"q\":\"2\",\"x\":\"\xc3\xa9\"}", false},
        {"{\"e\":\"trade\",\"s\":\"BTCUSDT\",\"p\":\"1\",\"q\":\"2\",\"x\":\"\xc3\"}", false},
        {"{\"\xc3\xa9\":1,\"e\":\"trade\",\"s\":\"BTCUSDT\",\"p\":\"1\",\"q\":\"2\"}", false},
        {"{\"e\":\"trade\",\"s\":\"BTC\tUSDT\",\"p\":\"1\",\"q\":\"2\"}", false},
        {"{\"e\":\"trade\",\"s\":\"BTCUSDT\",\"p\":\"1\",\"q\":\"2\",\"x\":\"\x01\"}", false},
        {"\xef\xbb\xbf{\"e\":\"trade\",\"s\":\"BTCUSDT\",\"p\":\"1\",\"q\":\"2\"}", false},
        // JSON whitespace between every token, and around the frame.
        {" \t\r\n{ \"e\" :\t\"trade\"\r,\n\"s\": \"BTCUSDT\" , \"p\":\"1\",\"q\":\"2\",\"m\" : true ,\"T\" : 5 } \n", true},
        {"{\"e\":\"depthUpdate\",\"s\":\"BTCUSDT\",\"U\": 1 ,\"b\": [ [ \"1\" , \"2\" , 3 ] , [\"4\",\"5\"] ] ,\"a\":[ ],\"u\" :2}", true},
        {"{\"e\":\"trade\",\"s\":\"BTCUSDT\",\"p\":\"1\",\"q\":\"2\",\"x\":{ \"k\" : [ 1 , { } , [ ] ] } }", true},
        {"{\"e\":\"trade\",\"s\":\"BTCUSDT\",\"p\":\"1\",\"q\":\"2\"\f}", false},
        {"{\"e\":\"trade\",\"s\":\"BTCUSDT\",\"p\":\"1\",\"q\":\"2\"\v}", false},
        // Decimal strings with white space around them, as parse_decimal trims.
        {R"({"e":"trade","s":"BTCUSDT","p":" 1.5 ","q":"2"})", true},
        // Unknown members of every type, anywhere.
        {R"({"x":"s","y":-12.5,"z":0,"w":-0,"v":0.0,"n":null,"t":true,"f":false,"o":{},"l":[],"e":"trade","s":"BTCUSDT","p":"1","q":"2"})",
         true},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","big":123456789012345678901234567890,"neg":-123456789012345678901234567890})",
         true},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","o":{"a":{"b":[[[{"c":[null,true,"d"]}]]]}},"":1,"t":1,"t":2})",
         true},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":1e5})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":1.})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":.5})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":-})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":+1})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":00})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":tru})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":True})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":nul})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":[1,]})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":[1 2]})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":{"k"}})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":{"k":1,}})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":{1:2}})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":[}})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x"})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2",x:1})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":'a'})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2"/*c*/})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":)" + std::string(40, '[') + std::string(40, ']') + "}", true},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":)" + std::string(200, '[') + std::string(200, ']') + "}", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":)" + std::string(200, '[') + std::string(199, ']') + "}", false},
        // Numbers at the ends of their ranges.
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","T":9223372036854775807})", true},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","T":9223372036854775808})", true},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","T":-1})", true},
        {R"({"e":"depthUpdate","s":"BTCUSDT","U":18446744073709551615,"u":-3,"b":[],"a":[]})", true},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","T":18446744073709551615})", true},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","T":18446744073709551616})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","T":-9223372036854775808})", true},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","T":-9223372036854775809})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","T":-0})", true},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","T":0})", true},
        {R"({"e":"depthUpdate","s":"BTCUSDT","U":9223372036854775808,"u":18446744073709551616,"b":[],"a":[]})",
         false},
        {R"({"e":"depthUpdate","s":"BTCUSDT","U":-9223372036854775808,"u":-0,"b":[],"a":[]})", true},
        {R"({"e":"depthUpdate","s":"BTCUSDT","U":-9223372036854775809,"b":[],"a":[]})", false},
        {R"({"e":"depthUpdate","E":9223372036854775808,"s":"BTCUSDT","b":[],"a":[]})", true},
        // Floats, exponents and malformed numbers where an integer is read.
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","T":1.0})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","T":1E3})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","T":-0.0})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","T":-01})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","T":-})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","T":+1})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","T":1x})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","T":null})", false},
        {R"({"e":"depthUpdate","s":"BTCUSDT","u":-1.5,"b":[],"a":[]})", false},
        {R"({"e":"depthUpdate","s":"BTCUSDT","E":2e0,"b":[],"a":[]})", false},
        // Repeated members the decoder reads, and the boolean maker flag.
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","T":1,"T":2})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","m":true,"m":false})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","q":"3"})", false},
        {R"({"e":"depthUpdate","s":"BTCUSDT","U":1,"U":2,"b":[],"a":[]})", false},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":[],"a":[],"a":[]})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","m":false})", true},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","m":1})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","m":truex})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","m":fals})", false},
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
        // An integer part too long to be sure of: the document reader keeps
        // 1e308 and refuses what lies beyond a double's range.
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":1)" + std::string(308, '0') + "}", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":)" + std::string(400, '9') + "}", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","x":)" + std::string(308, '9') + "}", true},
        // A NUL byte anywhere makes the frame unreadable to both readers: a
        // reader that stopped there would take a prefix for the frame.
        {std::string(R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2"})") + std::string(1, '\0'), false},
        {std::string(R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2"} )") + std::string(1, '\0') + "junk", false},
        {std::string(R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2")") + std::string(1, '\0') + "}", false},
        {std::string(R"({"e":"trade","s":"BTC)") + std::string(1, '\0') + R"(USDT","p":"1","q":"2"})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2"}})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2"}{})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2"},)", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2"} 1)", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2"})" "\n\t ", true},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2" "T":1})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","T"1})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2",,"T":1})", false},
        {R"({,"e":"trade","s":"BTCUSDT","p":"1","q":"2"})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2)", false},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":[["1","2"]"a":[]})", false},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":[["1","2"],["3","4"]],"a":[["1""2"]]})", false},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":[["1","2" "3"]],"a":[]})", false},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":[["1","2",]],"a":[]})", false},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":[["1","2"]] ,"a":[["3","4"],["5","6",{"x":[]},"7"]]})", true},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":[["1","x"]],"a":[]})", false},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":[["1",null]],"a":[]})", false},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":[null],"a":[]})", false},
        // A member read by one kind but not the other may have any type in
        // the other; in the kind that reads it, it must have its type.
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":[],"a":[],"p":"x","q":5,"T":"y","m":null})", true},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":[],"a":[],"T":1.5,"p":"1\u0030"})", true},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","b":88,"a":50,"E":1.5,"U":"x","u":[1]})", true},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","b":[["x","2"]],"a":[[1,2]]})", true},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","b":[["1","2"],x]})", false},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":[],"a":[],"E":"1"})", false},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":[],"a":[],"U":true})", false},
        {R"({"e":"depthUpdate","s":"BTCUSDT","b":[],"a":[],"u":null})", false},
        {R"({"e":"depthUpdate","s":["BTCUSDT"],"b":[],"a":[]})", false},
        {R"({"e":"trade","s":"BTCUSDT","p":"1","q":"2","T":{}})", false},
        {R"({"e":["trade"],"s":"BTCUSDT","p":"1","q":"2"})", false},
        {R"({"e":5,"data":)" + kTrade + "}", true},
        {R"({"e":"trade","s":5,"p":null,"q":[],"T":"x","m":0,"b":{},"data":)" + kDepth + "}", true},
    };
}

// Reduces a result to its kind, so that two results can be compared and printed without printing
// an Event. Success has two forms here, with an event and without one, and they get different
// words because a reader that dropped an event silently must not look equal to one that returned
// it.
std::string describe(const Result<std::optional<Event>>& r) {
    // The failure test comes first because the next line calls value(), which needs a successful
    // result. The error text is part of the string, so two failures for different reasons compare
    // as different.
    if (!r) return "error: " + r.error().to_string();
    // Tests whether the optional is filled, not what it holds: two different trades both give
    // "event". Callers that care about the content have to compare the values themselves.
    return r.value() ? "event" : "nothing";
}

// For each row the document reader's answer is the reference. The combined decoder must match it
// whether or not the hot reader took the frame, which is what lets a frame be declined without
// changing the outcome for callers.
TEST(BinanceStreamDecodeHot, HotAndDocumentReadersAgree) {
    // The vector returned by cases() is a temporary, but the range-based for keeps it alive for
    // the whole loop, so the reference c stays valid. A failed ASSERT in the body leaves the test
    // and the remaining rows don't run; a failed EXPECT lets them continue.
    for (const Case& c : cases()) {
        // Adds the frame to the message of any check that fails in this pass. Without it a failure
        // would show the line of the check but not which row caused it.
        SCOPED_TRACE(c.frame);
        const auto document = binance::decode_stream_document(c.frame, kBtc);
        // Created anew for every row, so the size and emptiness checks below speak of this frame
        // alone and not of events left by an earlier one.
        std::vector<Event> hot;
        // An exact match in both directions: declining a frame marked true fails just as taking
        // one marked false does. The first matters because the other checks would still pass if
        // the hot reader quietly gave up on a frame it used to read.
        EXPECT_EQ(binance::decode_hot_frame(c.frame, kBtc, hot), c.hot);
        const auto decoded = binance::decode_stream_message(c.frame, kBtc);
        // Has to be an ASSERT: once the two descriptions are equal, both results are successes or
        // both are failures, so the branches below can call value() or error() on decoded after
        // testing document alone.
        ASSERT_EQ(describe(decoded), describe(document));
        if (document) {
            // Compares the optionals with their contents. The descriptions can't do this, since a
            // trade at price 1 and one at price 2 are both "event". Two empty optionals count as
            // equal.
            EXPECT_EQ(decoded.value(), document.value());
        } else {
            EXPECT_EQ(decoded.error().to_string(), document.error().to_string());
        }
        // The checks go from the outside in: the result succeeded, its optional is filled, the hot
        // vector has one element. Each guards the access after it, as dereferencing an empty
        // optional or calling front() on an empty vector is undefined behaviour.
        if (c.hot) {
            ASSERT_TRUE(document) << describe(document);
            ASSERT_TRUE(document.value().has_value());
            ASSERT_EQ(hot.size(), 1u);
            EXPECT_EQ(hot.front(), *document.value());
        } else {
            // A declined frame must leave nothing behind, even when the problem comes late. In the
            // row with bids [["1","2"]] and asks [["x","4"]], the bid is readable before the ask
            // fails, yet no partial depth update may appear in the vector.
            EXPECT_TRUE(hot.empty());
        }
    }
}

// Uses expected values written out by hand, so it also fails when both readers agree on a wrong
// field, such as a reversed side or the wrong time member.
TEST(BinanceStreamDecodeHot, HotFramesCarryTheirFields) {
    std::vector<Event> trade;
    ASSERT_TRUE(binance::decode_hot_frame(kTrade, kBtc, trade));
    ASSERT_EQ(trade.size(), 1u);
    // get_if gives a null pointer when the event holds another alternative, so a frame decoded as
    // the wrong kind ends the test at the null check instead of being dereferenced.
    const auto* t = std::get_if<TradePrint>(&trade.front());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->symbol, Symbol("BTC", "USDT"));
    // The sample has "m":true, meaning that the buyer was the maker. The order that took liquidity
    // was therefore a sell, and reading the flag directly as the aggressor's side would give the
    // opposite answer.
    EXPECT_EQ(t->aggressor, Side::Sell);
    EXPECT_EQ(t->timestamp, 1700000000000);

    std::vector<Event> depth;
    ASSERT_TRUE(binance::decode_hot_frame(kDepth, kBtc, depth));
    ASSERT_EQ(depth.size(), 1u);
    const auto* d = std::get_if<BookDelta>(&depth.front());
    ASSERT_NE(d, nullptr);
    // The first id comes from "U" and the final one from "u", keys that differ by case alone. As
    // the sample gives them different values, ending in 0 and 7, a mix-up of the two fails here.
    EXPECT_EQ(d->first_update_id, 40000000000u);
    EXPECT_EQ(d->final_update_id, 40000000007u);
    // Checks the number of levels per side. Their prices and quantities are covered by the first
    // test, where this same frame's event is compared as a whole with the document reader's.
    EXPECT_EQ(d->bids.size(), 2u);
    EXPECT_EQ(d->asks.size(), 1u);
    EXPECT_EQ(d->timestamp, 1700000000002);
}

// Exercises the overload that takes a LastMarket, with a map of two markets. The expected symbol
// is looked up afresh for every frame, so a market wrongly held over from the previous frame shows
// as a mismatch.
TEST(BinanceStreamDecodeHot, EachFrameNamesItsOwnMarketThroughAPoll) {
    // The market kept from frame to frame is the one each frame's id names,
    // an id the client did not subscribe included.
    const kit::VenueSymbolMap markets{{"BTCUSDT", Symbol("BTC", "USDT")}, {"ETHBTC", Symbol("ETH", "BTC")}};
    // Builds a trade frame that differs from call to call in its "s" value alone. The id is pasted
    // in without escaping, so it must not contain quotes, backslashes or bytes outside printable
    // ASCII: the hot reader would decline such a frame and the test would stop.
    const auto trade = [](const std::string& id) {
        return R"({"e":"trade","E":1,"s":")" + id + R"(","t":2,"p":"3","q":"4","T":5,"m":true})";
    };
    // Lives outside the loop on purpose of the test: declared inside, it would start fresh for
    // each frame and nothing could carry over from one to the next.
    kit::LastMarket last;
    // The order matters. An empty id meets the fresh state first, BTCUSDT then repeats, ETHBTC
    // forces a change, and XRPUSDT isn't in the map. BTCUSDT after it shows that an unknown id
    // doesn't spoil the following lookup, and the final empty id comes after a known market, which
    // must not be reused for it.
    for (const std::string_view id : {"", "BTCUSDT", "BTCUSDT", "ETHBTC", "XRPUSDT", "BTCUSDT", "ETHBTC", ""}) {
        std::vector<Event> hot;
        // The frame is a temporary string that is gone after this statement, so the check below
        // works from the event in the vector. An id missing from the map is no reason to decline:
        // the call must return true for XRPUSDT and for the empty id too.
        ASSERT_TRUE(binance::decode_hot_frame(trade(std::string(id)), markets, hot, last)) << id;
        ASSERT_EQ(hot.size(), 1u);
        // The expected value comes from a direct lookup in the same map, which has no part in the
        // kept state. That also settles what an unknown id should give without spelling it out
        // here: whatever the plain lookup returns for it.
        EXPECT_EQ(std::get<TradePrint>(hot.front()).symbol, kit::lookup_venue_symbol(markets, id)) << id;
    }
}

}  // namespace
}  // namespace olvane::testing
