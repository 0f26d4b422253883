// KuCoin's entry in the conformance table.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/exchanges/kucoin/client.hpp"
#include "core/exchanges/kucoin/stream_decode.hpp"
#include "core/exchanges/kucoin/venue.hpp"
#include "exchanges/kucoin_fixture.hpp"
#include "support/conformance.hpp"

namespace olvane::testing {
namespace {

// BTC-USDT is the one market listed, so the frames for ETH-BTC and XRP-USDT further down reach
// both decoders with a market the map does not have.
const kit::VenueSymbolMap kBtc{{"BTC-USDT", Symbol("BTC", "USDT")}};

// Gathers what the conformance table needs to know of this venue: how to build a client, frames to
// decode, two ways of decoding them, and sample replies for the spot and the futures market with
// the values they should read as.
VenueUnderTest kucoin_under_test() {
    VenueUnderTest v;
    v.capabilities = &kucoin::kCapabilities;
    v.hosts = kucoin::kHosts;
    // The scripts come in as shared pointers, so the caller keeps its own handle on them and can
    // queue replies or look at requests after the client has been built. The clock is frozen at
    // kKcNow, which makes time-dependent output repeat from run to run.
    v.make = [](const ClientConfig& config, std::optional<Credentials> credentials, std::shared_ptr<HttpScript> http,
                std::shared_ptr<WsHub> ws) -> std::unique_ptr<LiveClient> {
        auto client =
            std::make_unique<KucoinClient>(std::make_unique<ScriptedTransport>(http), config, std::move(credentials));
        client->set_clock(fixed_clock(kKcNow));
        client->with_ws_connector(std::make_unique<FakeWsConnector>(ws));
        return client;
    };
    v.credentials = kucoin_credentials();
    // The frames vary in form as well as in content. The second and third are book changes with
    // their members in opposite order; the fourth has spaces, escapes, an exponent and a nested
    // unknown member; the fifth has its time as text, an empty side, a negative "sequenceEnd" and
    // no "sequenceStart".
    v.frames = {
        R"({"type":"message","topic":"/market/match:BTC-USDT","subject":"trade.l3match","data":{"makerOrderId":"m1",)"
        R"("price":"43000.1","sequence":"1545896669198","side":"buy","size":"0.0012","symbol":"BTC-USDT",)"
        R"("takerOrderId":"t1","time":"1700000000123456789","tradeId":"11","type":"match"}})",
        R"({"data":{"changes":{"asks":[["18906","0.00331","14103845"]],"bids":[["18891.9","0","14103843"],["1.5","2"]]},)"
        R"("sequenceEnd":14103845,"sequenceStart":14103843,"symbol":"BTC-USDT","time":1663747970273},)"
        R"("subject":"trade.l2update","topic":"/market/level2:BTC-USDT","type":"message"})",
        R"({"type":"message","topic":"/market/level2:BTC-USDT","subject":"trade.l2update","data":{"changes":)"
        R"({"asks":[["18906","0.00331","14103845"]],"bids":[["18891.9","0","14103843"]]},"sequenceEnd":14103845,)"
        R"("sequenceStart":14103843,"symbol":"BTC-USDT","time":1663747970273}})",
        "{ \"type\" : \"message\", \"topic\":\"/market/match:ETH-BTC\", \"data\" : { \"time\": 17, \"side\":\"sell\","
        " \"price\":\"0.05\", \"size\":\"1e2\", \"x\":[true,null,-1.5,{\"k\":\"a\\\"\\u00e9\"}] } }\n",
        R"({"type":"message","topic":"/market/level2:XRP-USDT","data":{"time":"9","changes":{"bids":[],"asks":[["1","2"]],)"
        R"("extra":1},"sequenceEnd":-3}})",
    };
    // decode_hot appends its events to a vector, while decode_document below returns its result
    // for rendering. Both get the same frame and the same map, so a difference between their
    // results comes from the decoders themselves.
    v.scan = appending_scan([](std::string_view f, std::vector<Event>& out) { return kucoin::decode_hot(f, kBtc, out); });
    v.document = [](std::string_view frame) { return render(kucoin::decode_document(frame, kBtc)); };
    // Puts `data` inside the envelope of a successful reply. It is spliced in as it stands and so
    // must already be a JSON text, not a bare string.
    const auto envelope = [](std::string_view data) { return R"({"code":"200000","data":)" + std::string(data) + "}"; };
    // decode_document yields at most one event, and the samples want a list. A frame that decodes
    // to nothing gives an empty list, which is not an error; a failed decoding is passed on as
    // one.
    const auto read_private = [](std::string_view frame) -> Result<std::vector<Event>> {
        OLV_TRY(std::optional<Event> event, kucoin::decode_document(frame, kBtc));
        return event ? std::vector<Event>{std::move(*event)} : std::vector<Event>{};
    };
    // The expected times show the unit conversions. The spot candle 1545904980 is in seconds and
    // becomes 1545904980000, taken from the second row because the newest comes first. The futures
    // ticker's "ts" 1712728112345678901 is in nanoseconds and is cut to 1712728112345 ms. The
    // cancel replies are in the order the requests are made, so spot needs one more for its stop
    // orders. Designated initialisers must keep the order in which the fields are declared.
    v.samples = {
        // Spot candle times in seconds, newest first.
        {.market = MarketKind::Spot,
         .candles = {envelope(R"([["1545908580","3.6","3.6","3.62","3.59","0.01","0.036"],)"
                              R"(["1545904980","0.058","0.049","0.058","0.049","0.018","0.000945"]])")},
         .oldest_candle_ms = 1545904980000,
         .ticker = {envelope(R"({"time":1602832092060,"symbol":"BTC-USDT","buy":"11328.9","sell":"11329",)"
                             R"("changeRate":"-0.0055","changePrice":"-63.6","high":"11610","low":"11200",)"
                             R"("vol":"2282.70993217","volValue":"25984946.157790431","last":"11328.9",)"
                             R"("averagePrice":"11360.66065903","takerFeeRate":"0.001","makerFeeRate":"0.001"})")},
         .ticker_ms = 1602832092060,
         .balances = {envelope(R"([{"id":"5bd6e9286d99522a52e458de","currency":"BTC","type":"trade",)"
                               R"("balance":"2","available":"1.5","holds":"0.5"},{"id":"5bd6e9216d99522a52e458d6",)"
                               R"("currency":"USDT","type":"trade","balance":"100","available":"100","holds":"0"}])")},
         .balance_assets = {"BTC", "USDT"},
         .balance_frame = R"({"type":"message","topic":"/account/balance","subject":"account.balance",)"
                          R"("channelType":"private","data":{"accountId":"5bd6e9286d99522a52e458de",)"
                          R"("available":"1.5","availableChange":"0.5","currency":"BTC","hold":"0.5",)"
                          R"("holdChange":"0","relationEvent":"trade.setted","relationEventId":"5c21e80303aa677bd09d7dff",)"
                          R"("time":"1545743136994","total":"2"}})",
         .read_private = read_private,
         // One cancel a request; the unknown id is looked for among the stop orders too.
         .cancel_refused = {{200, R"({"code":"200000","data":{"cancelledOrderIds":["1"]}})"},
                            {400, R"({"code":"400100","msg":"order_not_exist_or_not_allow_to_cancel"})"},
                            {400, R"({"code":"400100","msg":"order not exist."})"}},
         .cancel_refused_code = "400100"},
        // Futures candle times in milliseconds, oldest first.
        {.market = MarketKind::UsdMFutures,
         .candles = {envelope(R"([[1575331200000,7495.01,8309.67,7250,7463.55,0,0],)"
                              R"([1575334800000,7463.55,8000,7400,7800,12,90000]])")},
         .oldest_candle_ms = 1575331200000,
         .ticker = {envelope(R"({"sequence":1638444978558,"symbol":"XBTUSDTM","side":"sell","size":1,)"
                             R"("tradeId":"1","price":"57500.0","bestBidPrice":"57499.9","bestBidSize":1000,)"
                             R"("bestAskPrice":"57500.1","bestAskSize":26,"ts":1712728112345678901})")},
         .ticker_ms = 1712728112345,
         .balances = {envelope(R"({"accountEquity":99.8999305281,"unrealisedPNL":0,"marginBalance":99.8999305281,)"
                               R"("positionMargin":0,"orderMargin":0,"frozenFunds":0,"availableBalance":99.8999305281,)"
                               R"("currency":"USDT"})")},
         .balance_assets = {"USDT"},
         .balance_frame = R"({"type":"message","topic":"/contractAccount/wallet","subject":"walletBalance.change",)"
                          R"("channelType":"private","data":{"crossPosMargin":"0","isolatedOrderMargin":"0",)"
                          R"("holdBalance":"0","equity":"99.89993052","version":"2","availableBalance":"99.89993052",)"
                          R"("currency":"USDT","timestamp":"1724812896466"}})",
         .read_private = read_private,
         .cancel_refused = {{200, R"({"code":"200000","data":{"cancelledOrderIds":["1"]}})"},
                            {400, R"({"code":"100004","msg":"Order is in not cancelable state"})"}},
         .cancel_refused_code = "100004"},
    };
    return v;
}

// Registration is a side effect of initialising this constant as the program starts; its value is
// not read here. Nothing else refers to this code, so it must be linked in for the venue to appear
// in the table.
const bool registered = register_venue_under_test(kucoin_under_test());

}  // namespace
}  // namespace olvane::testing
