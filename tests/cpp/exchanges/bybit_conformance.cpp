// Bybit's entry in the conformance table.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/bybit/client.hpp"
#include "core/exchanges/bybit/stream_decode.hpp"
#include "core/exchanges/bybit/venue.hpp"
#include "exchanges/bybit_fixture.hpp"
#include "support/conformance.hpp"
#include "support/event_render.hpp"

namespace olvane::testing {
namespace {

// Gathers what the conformance tests need to run against Bybit: a way to build a client on
// scripted connections, the venue's answers, and sample frames and replies with the values
// expected from them.
VenueUnderTest bybit_under_test() {
    VenueUnderTest v;
    v.capabilities = &bybit::kCapabilities;
    v.hosts = bybit::kHosts;
    // Builds a new client at each call, so tests share no client state. The credentials are
    // optional, which allows a client without keys.
    v.make = [](const ClientConfig& config, std::optional<Credentials> credentials, std::shared_ptr<HttpScript> http,
                std::shared_ptr<WsHub> ws) -> std::unique_ptr<LiveClient> {
        auto client =
            std::make_unique<BybitClient>(std::make_unique<ScriptedTransport>(http), config, std::move(credentials));
        client->set_clock(fixed_clock(bybit_test::kNow));
        client->with_ws_connector(std::make_unique<FakeWsConnector>(ws));
        // A request or login that gets no answer fails after 50 ms, so tests of a silent venue
        // stay short. The trade session and the login each have their own limit, and both must be
        // lowered.
        client->trade_session.timeout = std::chrono::milliseconds(50);
        client->auth_timeout = std::chrono::milliseconds(50);
        return client;
    };
    v.credentials = bybit_test::keys();
    // Plays the venue's side of a connection: given a text the client sent, it returns the reply,
    // or nullopt where there is none.
    v.ws_answer = [](const std::string& sent, const std::string& message,
                     bool admit_login) -> std::optional<std::string> {
        // The false turns exceptions off, so a text that is not JSON gives a discarded value. The
        // object check comes next because value() throws on anything else.
        const nlohmann::json request = nlohmann::json::parse(sent, nullptr, false);
        if (request.is_discarded() || !request.is_object()) return std::nullopt;
        if (request.value("op", "") == "auth") {
            if (admit_login) return std::string(R"({"op":"auth","success":true,"retCode":0,"retMsg":""})");
            // Built as JSON rather than pasted together, so quotes in the message are escaped and
            // the reply stays readable.
            return nlohmann::json{{"op", "auth"}, {"success", false}, {"retCode", 10004}, {"retMsg", message}}.dump();
        }
        // Past the login every request with a reqId is refused, whatever admit_login says. The
        // reqId is echoed so that the reply can be matched to its request. Such a request must
        // also have an op, since operator[] on a const object needs the key to exist.
        if (!request.contains("reqId")) return std::nullopt;
        return nlohmann::json{{"reqId", request["reqId"]}, {"op", request["op"]}, {"retCode", 10001},
                              {"retMsg", message}}
            .dump();
    };
    // Two ordinary frames and two that stretch the readers. The third has data ahead of topic,
    // spaces, a u at the top of the unsigned 64-bit range, a level with a third element and an
    // unknown nested member. The fourth has the largest signed 64-bit ts, a negative T and an item
    // without T.
    v.frames = {
        R"({"topic":"publicTrade.BTCUSDT","type":"snapshot","ts":1672304486868,"data":[{"T":1672304486865,"s":"BTCUSDT",)"
        R"("S":"Buy","v":"0.001","p":"16578.50","L":"PlusTick","i":"20f43950-d8dd-5b31-9112-a178eb6023af","BT":false}]})",
        R"({"topic":"orderbook.50.BTCUSDT","type":"delta","ts":1687940967466,"data":{"s":"BTCUSDT","b":[["30247.20","30.028"]],)"
        R"("a":[["30248.70","0"],["30249.1","1.5"]],"u":177400507,"seq":66544703342},"cts":1687940967464})",
        "{ \"data\" : {\"u\":18446744073709551615, \"b\":[[\"1.5\",\"2\",3]], \"a\":[[\"0.1\",\"1e2\"]], "
        "\"s\":\"ETHUSDT\", \"x\":{\"k\":[true,false,null,-1.25,\"a\\\"\\u00e9\\n\"]}}, \"ts\":-5, "
        "\"topic\":\"orderbook.1.ETHUSDT\", \"type\":\"snapshot\" }\n",
        R"({"topic":"publicTrade.BTCUSDT","ts":9223372036854775807,"data":[{"s":"BTCUSDT","S":"Sell","v":"2","p":"3",)"
        R"("T":-7},{"p":"0.5","v":"1","S":"Buy","s":"SOLUSDT"}]})",
    };
    v.scan = appending_scan([](std::string_view f, std::vector<Event>& out) { return bybit::decode_hot_frame(f, kBtc, out); });
    v.document = [](std::string_view frame) {
        // A new cache for each frame, so no ticker state carries over and the result depends on
        // that frame alone.
        bybit::TickerCache tickers;
        return render(bybit::decode_frame_document(frame, kBtc, tickers));
    };
    // The envelope carries the reply's time; the venue lists candles newest first.
    const auto envelope = [](std::string_view result) {
        // The result is inserted as it stands, so it has to be valid JSON text already.
        return R"({"retCode":0,"retMsg":"OK","result":)" + std::string(result) +
               R"(,"retExtInfo":{},"time":1672025956592})";
    };
    // The two rows are one hour apart, 1670608800000 - 1670605200000 = 3600000 ms, so the oldest
    // candle is the second row.
    const auto candles = [&](std::string_view category) {
        return envelope(R"({"category":")" + std::string(category) +
                        R"(","symbol":"BTCUSDT","list":[["1670608800000","17071","17073","17027","17055.5",)"
                        R"("268611","15.74462667"],["1670605200000","17071.5","17071.5","17061","17071",)"
                        R"("4177","0.24469757"]]})");
    };
    const auto ticker = [&](std::string_view category) {
        return envelope(R"({"category":")" + std::string(category) +
                        R"(","list":[{"symbol":"BTCUSDT","bid1Price":"20517.96","bid1Size":"2","ask1Price":"20527.77",)"
                        R"("ask1Size":"1.862172","lastPrice":"20533.13","prevPrice24h":"20393.48",)"
                        R"("price24hPcnt":"0.0068","highPrice24h":"21128.12","lowPrice24h":"20318.89",)"
                        R"("turnover24h":"243765620.65899866","volume24h":"11801.27771"}]})");
    };
    // Holds both assets named in balance_assets. For BTC the parts add up: 0.08 available and 0.02
    // locked make the 0.1 in the wallet.
    const std::string wallet =
        envelope(R"({"list":[{"accountType":"UNIFIED","totalEquity":"3.31","totalAvailableBalance":"3.0",)"
                 R"("coin":[{"coin":"BTC","equity":"0.1","walletBalance":"0.1","availableToWithdraw":"0.08",)"
                 R"("locked":"0.02","usdValue":"3000"},{"coin":"USDT","walletBalance":"1000",)"
                 R"("availableToWithdraw":"1000","locked":"0","usdValue":"1000"}]}]})");
    // The same decoder as in v.document, but the events are handed back unrendered. It captures
    // nothing, so it can outlive this function.
    const auto read_private = [](std::string_view frame) {
        bybit::TickerCache tickers;
        return bybit::decode_frame_document(frame, kBtc, tickers);
    };
    // The pushed form puts the accounts straight into data, without the list of the reply above,
    // and repeats the same BTC figures.
    const std::string wallet_frame =
        R"({"id":"5923240c6880ab-c59f-420b-9adb-3639adc9dd90","topic":"wallet","creationTime":1672364262474,)"
        R"("data":[{"accountType":"UNIFIED","coin":[{"coin":"BTC","equity":"0.1","walletBalance":"0.1",)"
        R"("availableToWithdraw":"0.08","locked":"0.02"}]}]})";
    // The batch's verdicts in retExtInfo, in request order; on spot the
    // unknown id is looked for among the conditional orders too.
    const auto cancel_refused = [](std::string_view category, std::string code, std::string message) {
        const std::string c(category);
        // The outer retCode is 0 and both orders are listed although the second was refused; that
        // shows solely in the second entry of retExtInfo. The code is inserted without quotes, so
        // it must be digits to read as a number.
        std::vector<SampleReply> replies{
            {200, R"({"retCode":0,"retMsg":"OK","result":{"list":[{"category":")" + c +
                      R"(","symbol":"BTCUSDT","orderId":"1","orderLinkId":""},{"category":")" + c +
                      R"(","symbol":"BTCUSDT","orderId":"2","orderLinkId":""}]},"retExtInfo":{"list":[)"
                      R"({"code":0,"msg":"OK"},{"code":)" + code + R"(,"msg":")" + message +
                      R"("}]},"time":1713434299047})"}};
        if (category == "spot")
            replies.push_back({200, R"({"retCode":170213,"retMsg":"Order does not exist.","result":{},)"
                                    R"("retExtInfo":{},"time":1713434299048})"});
        return replies;
    };
    // One sample for each market, differing in category and in the refusal's code.
    const auto sample = [&](MarketKind market, std::string_view category) {
        const bool spot = category == "spot";
        // Several values repeat what the replies contain and must change with them:
        // oldest_candle_ms is the second candle's time, ticker_ms the envelope's time, and
        // cancel_refused_code the code given to cancel_refused.
        return MarketSample{.market = market,
                            .candles = {candles(category)},
                            .oldest_candle_ms = 1670605200000,
                            .ticker = {ticker(category)},
                            .ticker_ms = 1672025956592,
                            .balances = {wallet},
                            .balance_assets = {"BTC", "USDT"},
                            .balance_frame = wallet_frame,
                            .read_private = read_private,
                            .cancel_refused = spot ? cancel_refused(category, "170213", "Order does not exist.")
                                                   : cancel_refused(category, "110001", "Order does not exist"),
                            .cancel_refused_code = spot ? "170213" : "110001"};
    };
    // The lambdas that capture by reference are called here, while the locals still exist; v keeps
    // their results and not the lambdas.
    v.samples = {sample(MarketKind::Spot, "spot"), sample(MarketKind::UsdMFutures, "linear")};
    return v;
}

// The variable exists for the call that initialises it: the venue is registered during static
// initialisation, with no call from a test.
const bool registered = register_venue_under_test(bybit_under_test());

}  // namespace
}  // namespace olvane::testing
