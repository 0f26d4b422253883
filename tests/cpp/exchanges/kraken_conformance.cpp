// Kraken's entry in the conformance table.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/kraken/client.hpp"
#include "core/exchanges/kraken/stream_decode.hpp"
#include "core/exchanges/kraken/venue.hpp"
#include "exchanges/kraken_fixture.hpp"
#include "support/conformance.hpp"

namespace olvane::testing {
namespace {

VenueUnderTest kraken_under_test() {
    VenueUnderTest v;
    v.capabilities = &kraken::kCapabilities;
    v.hosts = kraken::kHosts;
    // The client connect builds for the market, with short waits.
    v.make = [](const ClientConfig& config, std::optional<Credentials> credentials, std::shared_ptr<HttpScript> http,
                std::shared_ptr<WsHub> ws) -> std::unique_ptr<LiveClient> {
        std::unique_ptr<LiveClient> made = kraken::make_client(std::make_unique<ScriptedTransport>(http), config,
                                                               std::move(credentials),
                                                               std::make_unique<FakeWsConnector>(ws));
        dynamic_cast<kit::ClientBase&>(*made).set_clock(fixed_clock(kKrakenNow));
        constexpr std::chrono::milliseconds kWait(50);
        if (auto* spot = dynamic_cast<KrakenSpotClient*>(made.get())) spot->order_session.timeout = kWait;
        if (auto* fut = dynamic_cast<KrakenFuturesClient*>(made.get())) fut->challenge_timeout = kWait;
        return made;
    };
    v.credentials = kraken_credentials();
    v.ws_answer = [](const std::string& sent, const std::string& message, bool) -> std::optional<std::string> {
        const nlohmann::json request = nlohmann::json::parse(sent, nullptr, false);
        if (request.is_discarded() || !request.is_object() || !request.contains("req_id")) return std::nullopt;
        return nlohmann::json{{"method", request["method"]}, {"req_id", request["req_id"]}, {"success", false},
                              {"error", message}}
            .dump();
    };
    // The session's token comes from REST first.
    v.ws_prepare = [](HttpScript& http) {
        http.ok(R"({"error":[],"result":{"token":"WSTOKEN0123456789abcdefABCDEF","expires":900}})");
    };
    v.frames = {
        R"({"channel":"trade","type":"update","data":[{"symbol":"BTC/USD","side":"buy","price":43000.10,"qty":0.0123,)"
        R"("ord_type":"limit","trade_id":4665846,"timestamp":"2023-09-25T07:48:36.925533Z"},{"symbol":"BTC/USD",)"
        R"("side":"sell","price":"43000.2","qty":1,"ord_type":"market","trade_id":4665847,)"
        R"("timestamp":"2023-09-25T07:48:37Z"}]})",
        R"({"channel":"book","type":"update","data":[{"symbol":"ETH/USD","bids":[{"price":2300.51,"qty":0},)"
        R"({"price":2300.4,"qty":1.25}],"asks":[{"price":2301,"qty":"3.5"}],"checksum":2114181697,)"
        R"("timestamp":"2023-10-06T17:35:55.440295Z"}]})",
        "{ \"type\" : \"snapshot\", \"data\" : [ { \"asks\" : [ ], \"bids\" : [ { \"qty\" : 5 , \"price\" : 1.5 ,"
        " \"x\" : [ true , null , -2.5 ] } ], \"symbol\" : \"BTC-EUR\", \"checksum\" : 7 } ],"
        " \"channel\" : \"book\", \"n\" : {\"a\":[\"\\u00e9\\\"\",{}]} }\n",
    };
    v.scan = appending_scan([](std::string_view f, std::vector<Event>& out) { return kraken::decode_hot_frame(f, out); });
    v.document = [](std::string_view frame) {
        static const kit::VenueSymbolMap kNone;
        return render(kraken::decode_ws(frame, kNone, nullptr));
    };
    v.samples = {
        // OHLC times in seconds; the spot ticker carries no time.
        {.market = MarketKind::Spot,
         .candles = {R"({"error":[],"result":{"XXBTZUSD":[[1688671200,"30306.1","30306.2","30305.7","30305.7",)"
                     R"("30305.8","3.39",23],[1688674800,"30305.7","30310.0","30300.0","30308.0","30305.0","1.5",4]],)"
                     R"("last":1688672160}})"},
         .oldest_candle_ms = 1688671200000,
         .ticker = {R"({"error":[],"result":{"XXBTZUSD":{"a":["30300.10000","1","1.000"],"b":["30300.00000","1","1.000"],)"
                    R"("c":["30303.20000","0.00067643"],"v":["4083.67001100","4412.73601799"],)"
                    R"("p":["30297.46","30301.95"],"t":[34619,38907],"l":["29868.30","29868.30"],)"
                    R"("h":["30700.00","30700.00"],"o":"30070.90000"}}})"},
         .ticker_ms = 0,
         .balances = {R"({"error":[],"result":{"ZUSD":{"balance":"25435.21","hold_trade":"8249.76"},)"
                      R"("XXBT":{"balance":"1.2435","hold_trade":"0.8423"}}})"},
         .balance_assets = {"BTC", "USD"},
         .balance_frame = R"({"channel":"balances","type":"snapshot","data":[{"asset":"BTC","asset_class":"currency",)"
                          R"("balance":1.2435,"wallets":[{"type":"spot","id":"main","balance":1.2435}]},)"
                          R"({"asset":"USD","asset_class":"currency","balance":25435.21,"wallets":[]}],"sequence":1})",
         .read_private = [](std::string_view frame) { return kraken::decode_ws(frame, {}, nullptr); },
         // The batch's count falls short; each order's state tells which stands.
         .cancel_refused = {{200, R"({"error":[],"result":{"count":1}})"},
                            {200, R"({"error":[],"result":{"1":{"refid":null,"userref":0,"status":"canceled",)"
                                  R"("opentm":1688665496.7808,"vol":"1.25","vol_exec":"0.00000000"},"2":{"refid":null,)"
                                  R"("userref":0,"status":"closed","opentm":1688665499.1922,"vol":"0.5",)"
                                  R"("vol_exec":"0.50000000"}}})"}},
         .cancel_refused_code = "closed"},
        // Chart times in milliseconds; the ticker's time is its last trade's.
        {.market = MarketKind::UsdMFutures,
         .candles = {R"({"candles":[{"time":1620816960000,"open":"56475.0","high":"56475.0","low":"56475.0",)"
                     R"("close":"56475.0","volume":0},{"time":1620817020000,"open":"56475.0","high":"56480.0",)"
                     R"("low":"56470.0","close":"56480.0","volume":"1.5"}],"more_candles":true})"},
         .oldest_candle_ms = 1620816960000,
         .ticker = {R"({"result":"success","tickers":[{"tag":"perpetual","pair":"XBT:USD","symbol":"PF_XBTUSD",)"
                    R"("markPrice":30209.9,"bid":30200.0,"bidSize":2.5,"ask":30210.5,"askSize":1.2,"vol24h":1234.5,)"
                    R"("last":30205.5,"lastTime":"2023-07-06T18:49:59.836Z","lastSize":0.01,"suspended":false}],)"
                    R"("serverTime":"2023-07-06T18:50:00.000Z"})"},
         .ticker_ms = 1688669399836,
         .balances = {R"({"result":"success","accounts":{"flex":{"type":"multiCollateralMarginAccount",)"
                      R"("currencies":{"XBT":{"quantity":0.1,"value":3000,"collateral":2900,"available":0.1},)"
                      R"("USD":{"quantity":100,"value":100,"collateral":100,"available":90}}}},)"
                      R"("serverTime":"2023-07-06T18:50:00.000Z"})"},
         .balance_assets = {"BTC", "USD"},
         .balance_frame = R"({"feed":"balances_snapshot","account":"4a012c31-df95-484a-9473-d51e4a0c4ae7",)"
                          R"("holding":{"XBT":0.1,"USD":100},"futures":{},"timestamp":1640995200000,"seq":0})",
         .read_private = [](std::string_view frame) {
             kraken::KnownOrders known;
             return kraken::decode_futures_private(frame, known);
         },
         // One cancel a request.
         .cancel_refused = {{200, R"({"result":"success","cancelStatus":{"status":"cancelled","order_id":"1",)"
                                  R"("receivedTime":"2023-07-06T18:50:00.000Z","orderEvents":[]},)"
                                  R"("serverTime":"2023-07-06T18:50:00.001Z"})"},
                            {200, R"({"result":"success","cancelStatus":{"status":"notFound",)"
                                  R"("receivedTime":"2023-07-06T18:50:00.002Z"},"serverTime":"2023-07-06T18:50:00.003Z"})"}},
         .cancel_refused_code = "notFound"},
    };
    return v;
}

const bool registered = register_venue_under_test(kraken_under_test());

}  // namespace
}  // namespace olvane::testing
