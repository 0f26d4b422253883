// Bitget's entry in the conformance table.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/exchanges/bitget/client.hpp"
#include "core/exchanges/bitget/stream_decode.hpp"
#include "core/exchanges/bitget/venue.hpp"
#include "exchanges/bitget_fixture.hpp"
#include "support/conformance.hpp"

namespace olvane::testing {
namespace {

// Describes to the conformance suite how to build a Bitget client without a network and what to
// feed it. The record carries a factory for clients over scripted HTTP and a fake WebSocket, raw
// stream frames with two ways to read them, and one set of canned replies with expected values for
// spot and one for futures. Both decoders and the private reader share the kBtc symbol map. The
// record is built once, during static initialisation, and its lambdas run later, so they capture
// nothing local and take their input as arguments.
VenueUnderTest bitget_under_test() {
    VenueUnderTest v;
    v.capabilities = &bitget::kCapabilities;
    v.hosts = bitget::kHosts;
    v.make = [](const ClientConfig& config, std::optional<Credentials> credentials, std::shared_ptr<HttpScript> http,
                std::shared_ptr<WsHub> ws) -> std::unique_ptr<LiveClient> {
        // The client owns its transport, while the HttpScript behind it is shared, so the holder
        // of the script can still queue replies and inspect requests after the client is built.
        auto client = std::make_unique<BitgetClient>(std::make_unique<ScriptedTransport>(std::move(http)), config,
                                                     std::move(credentials));
        client->set_clock(fixed_clock(bitget_test::kNow));
        client->with_ws_connector(std::make_unique<FakeWsConnector>(std::move(ws)));
        // A login that gets no answer is given up after 20 ms, a fifth of the 100 ms that the
        // fixture's own make_client sets, so an unanswered login costs a run very little time.
        client->login_timeout = std::chrono::milliseconds(20);
        return client;
    };
    v.credentials = bitget_test::credentials();
    // The frames mix plain input with edge cases. Timestamps include a leading plus sign, "-1",
    // the largest signed 64-bit value 9223372036854775807 and the largest unsigned one
    // 18446744073709551615. Others bring a book level with a third, numeric element, nested
    // unknown fields, escaped characters, an exponent price, extra whitespace, and a market
    // (ETHUSDT) that kBtc does not map.
    v.frames = {
        R"({"action":"snapshot","arg":{"instType":"SPOT","channel":"trade","instId":"BTCUSDT"},"data":[{"ts":"1695716760565","price":"27000.5","size":"0.001","side":"buy","tradeId":"1111111111"},{"ts":"+17","price":"27000.4","size":"2","side":"sell","tradeId":"2"}],"ts":1695716761589})",
        R"({"action":"update","arg":{"instType":"USDT-FUTURES","channel":"books","instId":"BTCUSDT"},"data":[{"asks":[["27000.5","8.760"],["27001.0","0.400"]],"bids":[["27000.0","2.710"]],"checksum":-1,"seq":123,"ts":"18446744073709551615"}],"ts":1695716059516})",
        R"({"action":"snapshot","arg":{"channel":"books","instId":"ETHUSDT"},"data":[{"asks":[["1.5","2",3]],"bids":[],"ts":"-1","x":{"k":[true,false,null,-1.25,"a\"\u00e9\n"]}}]})",
        " { \"arg\" : { \"channel\" : \"trade\" } , \"data\" : [ { \"price\" : \"1e2\" , \"size\" : \"0.1\" , \"side\" : \"sell\", \"ts\": \"9223372036854775807\" } ] }\n",
    };
    // The hot-path decoder appends events to the caller's vector instead of returning them, which
    // is why it goes through the appending_scan adapter.
    v.scan = appending_scan([](std::string_view f, std::vector<Event>& out) { return bitget::decode_hot_frame(f, kBtc, out); });
    // The document decoder reads a frame with the same symbol map as the scan above, and its
    // result is rendered so that it can be handled as a plain value.
    v.document = [](std::string_view frame) { return render(bitget::decode_ws_document(frame, kBtc)); };
    // The data argument is pasted in unquoted, so it must itself be valid JSON text: passing []
    // yields a reply ending in "data":[]}.
    const auto envelope = [](std::string_view data) {
        return R"({"code":"00000","msg":"success","requestTime":1695865615662,"data":)" + std::string(data) + "}";
    };
    // Two rows, oldest first, whose opening times differ by 3600000 ms, that is one hour. The
    // first row's time, 1695835800000, is the oldest_candle_ms expected in both samples, so the
    // two must change together.
    const std::string candles = envelope(
        R"([["1695835800000","26210.5","26210.5","26194.5","26194.5","26.26","687897.63","687897.63"],)"
        R"(["1695839400000","26194.5","26208.5","26193.5","26208.5","11.56","302860.19","302860.19"]])");
    const auto read_private = [](std::string_view frame) { return bitget::decode_ws_document(frame, kBtc); };
    // Expected values repeat what the JSON beside them says: ticker_ms equals the ticker's "ts",
    // and balance_assets lists the coins in reply order. Spot names a coin in "coin", futures in
    // "marginCoin". The refused cancels come as reply pairs, and the expected code is that of the
    // first: spot expects "43001" from the batch, not the "43025" of the HTTP 400 that follows.
    v.samples = {
        {.market = MarketKind::Spot,
         .candles = {candles},
         .oldest_candle_ms = 1695835800000,
         .ticker = {envelope(R"([{"symbol":"BTCUSDT","high24h":"37775.65","open":"35134.2","lastPr":"36970.01",)"
                             R"("low24h":"34413.1","quoteVolume":"1094469.9","baseVolume":"29.8",)"
                             R"("usdtVolume":"1094469.9","ts":"1700000000000","bidPr":"36969.9","askPr":"36970.3",)"
                             R"("bidSz":"0.2","askSz":"0.01","openUtc":"35000","changeUtc24h":"0.01","change24h":"0.05"}])")},
         .ticker_ms = 1700000000000,
         .balances = {envelope(R"([{"coin":"BTC","available":"1.5","frozen":"0.5","locked":"0","limitAvailable":"0",)"
                               R"("uTime":"1622697148"},{"coin":"USDT","available":"100","frozen":"0","locked":"0",)"
                               R"("limitAvailable":"0","uTime":"1622697148"}])")},
         .balance_assets = {"BTC", "USDT"},
         .balance_frame = R"({"action":"snapshot","arg":{"instType":"SPOT","channel":"account","coin":"default"},)"
                          R"("data":[{"coin":"BTC","available":"1.5","frozen":"0.5","locked":"0","limitAvailable":"0",)"
                          R"("uTime":"1697682193100"}],"ts":1697682193127})",
         .read_private = read_private,
         // The batch's failure list; the unknown id is looked for among the plan orders too.
         .cancel_refused = {{200, R"({"code":"00000","msg":"success","requestTime":1695808949356,"data":)"
                                  R"({"successList":[{"orderId":"1","clientOid":""}],"failureList":[{"orderId":"2",)"
                                  R"("clientOid":"","errorMsg":"The order does not exist","errorCode":"43001"}]}})"},
                            {400, R"({"code":"43025","msg":"Plan order does not exist","requestTime":1695808949357,)"
                                  R"("data":null})"}},
         .cancel_refused_code = "43001"},
        {.market = MarketKind::UsdMFutures,
         .candles = {candles},
         .oldest_candle_ms = 1695835800000,
         .ticker = {envelope(R"([{"symbol":"BTCUSDT","lastPr":"29904.5","askPr":"29904.5","bidPr":"29903.5",)"
                             R"("bidSz":"0.5091","askSz":"2.2694","high24h":"0","low24h":"0","ts":"1695794271400",)"
                             R"("change24h":"0","baseVolume":"0","quoteVolume":"0","usdtVolume":"0",)"
                             R"("indexPrice":"29132.35","fundingRate":"-0.0007","holdingAmount":"125.6844"}])")},
         .ticker_ms = 1695794271400,
         .balances = {envelope(R"([{"marginCoin":"USDT","locked":"0.31","available":"10575.26",)"
                               R"("crossedMaxAvailable":"10580.56","isolatedMaxAvailable":"10580.56",)"
                               R"("maxTransferOut":"10572.92","accountEquity":"10582.90","usdtEquity":"10582.90"}])")},
         .balance_assets = {"USDT"},
         .balance_frame = R"({"action":"snapshot","arg":{"instType":"USDT-FUTURES","channel":"account",)"
                          R"("coin":"default"},"data":[{"marginCoin":"USDT","frozen":"0.00000000",)"
                          R"("available":"11.98545761","maxOpenPosAvailable":"11.98545761",)"
                          R"("maxTransferOut":"11.98545761","equity":"11.98545761","usdtEquity":"11.985457617660"}],)"
                          R"("ts":1695717225146})",
         .read_private = read_private,
         .cancel_refused = {{200, R"({"code":"00000","msg":"success","requestTime":1695808949356,"data":)"
                                  R"({"successList":[{"orderId":"1","clientOid":""}],"failureList":[{"orderId":"2",)"
                                  R"("clientOid":"","errorMsg":"Order does not exist","errorCode":"40768"}]}})"},
                            {200, R"({"code":"00000","msg":"success","requestTime":1695808949357,"data":)"
                                  R"({"successList":[],"failureList":[{"orderId":"2","clientOid":"",)"
                                  R"("errorMsg":"Order does not exist","errorCode":"40768"}]}})"}},
         .cancel_refused_code = "40768"},
    };
    return v;
}

// The initialiser runs before main, so the venue is registered before the tests start. The
// variable exists to give that call a place to run at namespace scope.
const bool registered = register_venue_under_test(bitget_under_test());

}  // namespace
}  // namespace olvane::testing
