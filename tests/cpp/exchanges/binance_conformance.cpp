// Binance's entry in the conformance table.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/binance/client.hpp"
#include "core/exchanges/binance/stream_decode.hpp"
#include "core/exchanges/binance/venue.hpp"
#include "exchanges/binance_fixture.hpp"
#include "support/conformance.hpp"

namespace olvane::testing {
namespace {

// Builds the record the conformance harness uses to run shared checks against this client, and
// registers it while the program starts. The make callback wires a client to the harness's
// scripted HTTP and WebSocket ends, with a fixed clock so that signed requests come out the same
// on each run. The frames are input for two decoding routes, scan and document, which both resolve
// symbols through kBtc. The samples hold canned venue replies for spot and USD-M futures, next to
// the values expected from reading them.
VenueUnderTest binance_under_test() {
    VenueUnderTest v;
    v.capabilities = &binance::kCapabilities;
    v.hosts = binance::kHosts;
    // The script and the hub come in as shared pointers, so the caller can keep its own handle to
    // queue replies and look at what was sent. Credentials are optional, which lets the same
    // callback build a client without keys.
    v.make = [](const ClientConfig& config, std::optional<Credentials> credentials, std::shared_ptr<HttpScript> http,
                std::shared_ptr<WsHub> ws) -> std::unique_ptr<LiveClient> {
        auto client =
            std::make_unique<BinanceClient>(std::make_unique<ScriptedTransport>(http), config, std::move(credentials));
        client->set_clock(fixed_clock(kNow));
        client->with_ws_connector(std::make_unique<FakeWsConnector>(ws));
        // The short limit keeps a WebSocket call that gets no answer from holding up the run.
        client->ws_api.timeout = std::chrono::milliseconds(50);
        return client;
    };
    v.credentials = doc_credentials();
    // {"id":N,"method":"order.place",...} is refused as the venue refuses it.
    v.ws_answer = [](const std::string& sent, const std::string& message, bool) -> std::optional<std::string> {
        // The false argument turns exceptions off, so text that is not JSON gives a discarded
        // value instead of throwing through the fake connection.
        const nlohmann::json request = nlohmann::json::parse(sent, nullptr, false);
        // Without an id an answer could not be matched to its request, so none is given. A JSON
        // value that is not an object ends here too, as contains is false for it.
        if (request.is_discarded() || !request.contains("id")) return std::nullopt;
        // The id is copied as the JSON value it arrived as, so a number stays a number and a
        // string stays a string. A request with "id":7 is answered with "id":7, status 400 and the
        // given message.
        return nlohmann::json{{"id", request["id"]}, {"status", 400}, {"error", {{"code", -1022}, {"msg", message}}}}
            .dump();
    };
    // Adjacent literals without a comma between them form one frame, so this list holds four. The
    // later two stretch the decoders: a wrapped depth update with ids 0 and 18446744073709551615,
    // a three-element level, an exponent quantity and an unknown nested member, then a trade with
    // odd spacing, a negative E, the largest signed 64-bit T and a trailing newline.
    v.frames = {
        R"({"e":"trade","E":1700000000001,"s":"BTCUSDT","t":3000001,"p":"43000.10","q":"0.00123","T":1700000000000,"m":true,"M":true})",
        R"({"e":"depthUpdate","E":1700000000002,"s":"BTCUSDT","U":40000000000,"u":40000000007,"b":[["43000.1","0.5"],["42999.9","1.25"]],"a":[["43000.2","2"]]})",
        R"({"stream":"btcusdt@depth","data":{"e":"depthUpdate","E":17,"s":"BTCUSDT","U":0,"u":18446744073709551615,)"
        R"("b":[["1.5","2",3]],"a":[["0.1","1e2"]],"x":{"k":[true,false,null,-1.25,"a\"\u00e9\n"]}}})",
        "{ \"e\" : \"trade\", \"E\":-5, \"s\":\"BTCUSDT\", \"p\":\"43000.10\", \"q\":\"0.001\", \"b\":88,"
        " \"a\":50, \"T\":9223372036854775807, \"m\":false }\n",
    };
    // The frames above name BTCUSDT, the one symbol kBtc knows.
    v.scan = appending_scan([](std::string_view f, std::vector<Event>& out) { return binance::decode_hot_frame(f, kBtc, out); });
    v.document = [](std::string_view frame) { return render(binance::decode_stream_document(frame, kBtc)); };
    // A message that decodes to no event gives an empty list, which is a success and not an error.
    const auto read_private = [](std::string_view frame) -> Result<std::vector<Event>> {
        OLV_TRY(std::optional<Event> event, binance::decode_stream_message(frame, {}));
        return event ? std::vector<Event>{std::move(*event)} : std::vector<Event>{};
    };
    // Two hourly rows, oldest first. The first opens at 1700003600000 and closes 3,600,000 ms
    // later less one, at 1700007199999, and the second opens on the next millisecond. The first
    // open time is therefore the oldest_candle_ms of both samples.
    const std::string klines = R"([[1700003600000,"1.0","2.0","0.5","1.5","10",1700007199999,"15",3,"5","7","0"],)"
                               R"([1700007200000,"1.5","2.0","1.0","1.5","10",1700010799999,"15",3,"5","7","0"]])";
    // Spot reads a ticker from one reply. Futures needs two, one with the last price and volume
    // and one with bid and ask, whose times differ by 1 ms; the expected ticker_ms is that of the
    // first.
    v.samples = {
        {.market = MarketKind::Spot,
         .candles = {klines},
         .oldest_candle_ms = 1700003600000,
         .ticker = {R"({"symbol":"BTCUSDT","lastPrice":"30000.10","bidPrice":"30000.00","askPrice":"30000.20",)"
                    R"("volume":"1234.5","openTime":1699913600000,"closeTime":1700000000000})"},
         .ticker_ms = 1700000000000,
         .balances = {R"({"makerCommission":10,"balances":[{"asset":"BTC","free":"1.5","locked":"0.5"},)"
                      R"({"asset":"USDT","free":"100","locked":"0"}]})"},
         .balance_assets = {"BTC", "USDT"},
         .balance_frame = R"({"e":"outboundAccountPosition","E":1564034571105,"u":1564034571073,)"
                          R"("B":[{"a":"BTC","f":"1.5","l":"0.5"}]})",
         .read_private = read_private,
         // One cancel a request: the second refused as the venue refuses an unknown id.
         .cancel_refused = {{200, R"({"symbol":"BTCUSDT","origClientOrderId":"myOrder1","orderId":1,)"
                                  R"("orderListId":-1,"clientOrderId":"cancelMyOrder1","transactTime":1684804350068,)"
                                  R"("price":"2.00000000","origQty":"1.00000000","executedQty":"0.00000000",)"
                                  R"("cummulativeQuoteQty":"0.00000000","status":"CANCELED","timeInForce":"GTC",)"
                                  R"("type":"LIMIT","side":"BUY","selfTradePreventionMode":"NONE"})"},
                            {400, R"({"code":-2011,"msg":"Unknown order sent."})"}},
         .cancel_refused_code = "-2011"},
        {.market = MarketKind::UsdMFutures,
         .candles = {klines},
         .oldest_candle_ms = 1700003600000,
         .ticker = {R"({"symbol":"BTCUSDT","lastPrice":"100","volume":"7","closeTime":1700000000000})",
                    R"({"symbol":"BTCUSDT","bidPrice":"99.5","askPrice":"100.5","time":1700000000001})"},
         .ticker_ms = 1700000000000,
         .balances = {R"([{"accountAlias":"SgsR","asset":"USDT","balance":"122607.35","crossWalletBalance":"23.7",)"
                      R"("availableBalance":"23.7","maxWithdrawAmount":"23.7"},{"accountAlias":"SgsR","asset":"BTC",)"
                      R"("balance":"0.1","availableBalance":"0.1"}])"},
         .balance_assets = {"BTC", "USDT"},
         .balance_frame = R"({"e":"ACCOUNT_UPDATE","E":1564745798939,"T":1564745798938,"a":{"m":"ORDER",)"
                          R"("B":[{"a":"USDT","wb":"122624.12","cw":"100.12","bc":"50.12"}],"P":[]}})",
         .read_private = read_private,
         // The batch's legs in order; the unknown one looked for in the algo book too.
         .cancel_refused = {{200, R"([{"clientOrderId":"myOrder1","cumQty":"0","cumQuote":"0","executedQty":"0",)"
                                  R"("orderId":1,"origQty":"11","origType":"LIMIT","price":"0","reduceOnly":false,)"
                                  R"("side":"BUY","positionSide":"SHORT","status":"CANCELED","stopPrice":"9300",)"
                                  R"("closePosition":false,"symbol":"BTCUSDT","timeInForce":"GTC","type":"LIMIT",)"
                                  R"("updateTime":1571110484038},{"code":-2011,"msg":"Unknown order sent."}])"},
                            {400, R"({"code":-2013,"msg":"Order does not exist."})"}},
         .cancel_refused_code = "-2011"},
    };
    return v;
}

// The variable exists for its initialiser, which makes the registration run during start-up,
// before any test. A binary has this entry only if it links this object file.
const bool registered = register_venue_under_test(binance_under_test());

}  // namespace
}  // namespace olvane::testing
