// OKX's entry in the conformance table.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/okx/client.hpp"
#include "core/exchanges/okx/stream_decode.hpp"
#include "core/exchanges/okx/venue.hpp"
#include "exchanges/okx_fixture.hpp"
#include "support/conformance.hpp"

namespace olvane::testing {
namespace {

// Describes OKX to the shared conformance tests: how to build a client on scripted transports,
// what the venue answers on its socket, and sample frames and replies with the values to be read
// from them. A single function fills the record, and a static initialiser at the end registers it.
// The decoders all use this one symbol map, so an instrument other than BTC-USDT, such as ETH-USDT
// in a sample frame, is unknown to each of them.
const kit::VenueSymbolMap kBtc{{"BTC-USDT", Symbol("BTC", "USDT")}};

// The lambdas stored in the record outlive this call, so they capture nothing local. Only the
// helper that builds the samples captures by reference, and it is used up before the return.
VenueUnderTest okx_under_test() {
    VenueUnderTest v;
    // Held as a pointer, so the capabilities object must live as long as the record.
    v.capabilities = &okx::kCapabilities;
    v.hosts = okx::kHosts;
    // Each call builds a new client, while http and ws stay shared with the test, which can then
    // script replies and inspect what was sent.
    v.make = [](const ClientConfig& config, std::optional<Credentials> credentials, std::shared_ptr<HttpScript> http,
                std::shared_ptr<WsHub> ws) -> std::unique_ptr<LiveClient> {
        auto client =
            std::make_unique<OkxClient>(std::make_unique<ScriptedTransport>(http), config, std::move(credentials));
        // A fixed clock makes everything the client derives from the time repeatable.
        client->set_clock(fixed_clock(kOkxNow));
        client->with_ws_connector(std::make_unique<FakeWsConnector>(ws));
        // Short timeouts keep a test brief when the scripted socket gives no answer, for an order
        // request here and for the login below.
        client->order_session.timeout = std::chrono::milliseconds(50);
        client->login_timeout = std::chrono::milliseconds(50);
        return client;
    };
    v.credentials = okx_credentials();
    v.ws_answer = [](const std::string& sent, const std::string& message,
                     bool admit_login) -> std::optional<std::string> {
        // Parsing with exceptions off yields a discarded value for text that is not JSON. That and
        // the object check must come before value(), which throws on anything but an object.
        const nlohmann::json request = nlohmann::json::parse(sent, nullptr, false);
        if (request.is_discarded() || !request.is_object()) return std::nullopt;
        // A login is admitted or refused as the test chooses, and a refusal carries the test's own
        // message so it can be recognised in the client's error.
        if (request.value("op", "") == "login") {
            if (admit_login) return std::string(R"({"event":"login","code":"0","msg":""})");
            return nlohmann::json{{"event", "error"}, {"code", "60009"}, {"msg", message}}.dump();
        }
        // Without an id there is no request to pair an answer with, so nothing is sent back.
        if (!request.contains("id")) return std::nullopt;
        // Any other request is refused with code "1". Its id and op are echoed so the client can
        // match the refusal to the request waiting for it.
        return nlohmann::json{{"id", request["id"]}, {"op", request["op"]}, {"code", "1"}, {"msg", message},
                              {"data", nlohmann::json::array()}}
            .dump();
    };
    // The first two frames are ordinary trades and a book snapshot. The last two strain a parser:
    // odd spacing, escapes and nested values in arg, a price written "1e2", timestamps both quoted
    // and bare, and limits such as 18446744073709551615, which does not fit a signed 64-bit
    // integer.
    v.frames = {
        R"({"arg":{"channel":"trades","instId":"BTC-USDT"},"data":[{"instId":"BTC-USDT","tradeId":"130639474",)"
        R"("px":"42219.9","sz":"0.12060306","side":"buy","ts":"1630048897897","count":"3","source":"0","seqId":1234}]})",
        R"({"arg":{"channel":"books","instId":"BTC-USDT"},"action":"snapshot","data":[{"asks":[["8476.98","415","0","13"],)"
        R"(["8477","7","0","2"]],"bids":[["8476.97","256","0","12"]],"ts":"1597026383085","checksum":-855196043,)"
        R"("prevSeqId":-1,"seqId":123456}]})",
        "{ \"arg\" : {\"channel\":\"books\",\"instId\":\"ETH-USDT\",\"x\":[1,-2.5,true,null,\"a\\\"\\u00e9\"]},"
        " \"action\":\"update\", \"data\":[{\"bids\":[],\"asks\":[[\"1.5\",\"2\"]],\"ts\":\"18446744073709551615\"},"
        "{\"asks\":[],\"bids\":[[\"1\",\"0\",\"0\",\"1\"]],\"ts\":5}] }\n",
        R"({"arg":{"channel":"trades","instId":"BTC-USDT"},"data":[{"instId":"BTC-USDT","px":"1e2","sz":"2","side":"sell",)"
        R"("ts":"-9223372036854775808"},{"instId":"XRP","px":"0.5","sz":"3","side":"buy","ts":7}]})",
    };
    // Two decoders read the same frames through the same symbol map: this one appends events to a
    // list, the next goes through a whole document. Their output can therefore be compared frame
    // by frame.
    v.scan = appending_scan([](std::string_view f, std::vector<Event>& out) { return okx::decode_hot_frame(f, kBtc, out); });
    v.document = [](std::string_view frame) { return render(okx::decode_frame_document(frame, kBtc)); };
    // Newest first, as the venue sends them.
    const std::string candles =
        R"({"code":"0","msg":"","data":[["1597030000000","3.721","3.743","3.677","3.708","8422410","22698348.04",)"
        R"("22698348.04","1"],["1597026400000","3.731","3.799","3.494","3.72","24912403","67632347.24",)"
        R"("67632347.24","1"]]})";
    const std::string balances =
        R"({"code":"0","msg":"","data":[{"adjEq":"","totalEq":"41624.32","uTime":"1614846244194","details":[)"
        R"({"ccy":"BTC","availBal":"1.5","frozenBal":"0.5","eq":"2","cashBal":"2","uTime":"1617950156212"},)"
        R"({"ccy":"USDT","availBal":"100","frozenBal":"0","eq":"100","cashBal":"100","uTime":"1617950156212"}]}]})";
    // The instrument type and id vary by market; the prices and the timestamp are the same for
    // both.
    const auto ticker = [](std::string_view inst_type, std::string_view inst_id) {
        return okx_ok(nlohmann::json::array({{{"instType", inst_type}, {"instId", inst_id}, {"last", "9999.99"},
                                              {"lastSz", "0.1"}, {"askPx", "9999.99"}, {"askSz", "11"},
                                              {"bidPx", "8888.88"}, {"bidSz", "5"}, {"open24h", "9000"},
                                              {"vol24h", "2222"}, {"volCcy24h", "2.2"}, {"ts", "1597026383085"}}}));
    };
    const auto read_private = [](std::string_view frame) { return okx::decode_frame_document(frame, kBtc); };
    const std::string account =
        R"({"arg":{"channel":"account","uid":"44705892343619584"},"data":[{"uTime":"1614846244194","totalEq":"41624.32",)"
        R"("details":[{"ccy":"BTC","availBal":"1.5","frozenBal":"0.5","eq":"2","cashBal":"2"}]}]})";
    // Each order's own result; the unknown id is looked for among the algo orders too.
    const std::vector<SampleReply> cancel_refused{
        {200, R"({"code":"2","msg":"","data":[{"clOrdId":"","ordId":"1","ts":"1695190491421","sCode":"0",)"
              R"("sMsg":""},{"clOrdId":"","ordId":"2","ts":"1695190491421","sCode":"51400","sMsg":"Cancellation )"
              R"(failed as the order has been filled, canceled or does not exist."}],"inTime":"1695190491421339",)"
              R"("outTime":"1695190491423240"})"},
        {200, R"({"code":"1","msg":"Operation failed.","data":[{"algoClOrdId":"","algoId":"2","sCode":"51400",)"
              R"("sMsg":"Cancellation failed as the order has been filled, canceled or does not exist."}]})"}};
    // One account serves both markets.
    const auto sample = [&](MarketKind market, std::string_view inst_type, std::string_view inst_id) {
        // The expected values restate the samples and must change with them. The oldest candle is
        // the second row, 1597026400000, because rows run newest first. The refused cancel takes
        // two replies: the plain book cancels order "1" and rejects "2" with 51400, then the algo
        // book rejects "2" with the same code.
        return MarketSample{.market = market,
                            .candles = {candles},
                            .oldest_candle_ms = 1597026400000,
                            .ticker = {ticker(inst_type, inst_id)},
                            .ticker_ms = 1597026383085,
                            .balances = {balances},
                            .balance_assets = {"BTC", "USDT"},
                            .balance_frame = account,
                            .read_private = read_private,
                            .cancel_refused = cancel_refused,
                            .cancel_refused_code = "51400"};
    };
    // The two samples differ only in market kind and in the instrument named by the ticker.
    v.samples = {sample(MarketKind::Spot, "SPOT", "BTC-USDT"),
                 sample(MarketKind::UsdMFutures, "SWAP", "BTC-USDT-SWAP")};
    return v;
}

// Registration happens during static initialisation, and the variable exists only to trigger it.
// It stands below the symbol map because objects in one file are initialised from top to bottom.
const bool registered = register_venue_under_test(okx_under_test());

}  // namespace
}  // namespace olvane::testing
