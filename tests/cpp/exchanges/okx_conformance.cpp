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

const kit::VenueSymbolMap kBtc{{"BTC-USDT", Symbol("BTC", "USDT")}};

VenueUnderTest okx_under_test() {
    VenueUnderTest v;
    v.capabilities = &okx::kCapabilities;
    v.hosts = okx::kHosts;
    v.make = [](const ClientConfig& config, std::optional<Credentials> credentials, std::shared_ptr<HttpScript> http,
                std::shared_ptr<WsHub> ws) -> std::unique_ptr<LiveClient> {
        auto client =
            std::make_unique<OkxClient>(std::make_unique<ScriptedTransport>(http), config, std::move(credentials));
        client->set_clock(fixed_clock(kOkxNow));
        client->with_ws_connector(std::make_unique<FakeWsConnector>(ws));
        client->order_session.timeout = std::chrono::milliseconds(50);
        client->login_timeout = std::chrono::milliseconds(50);
        return client;
    };
    v.credentials = okx_credentials();
    v.ws_answer = [](const std::string& sent, const std::string& message,
                     bool admit_login) -> std::optional<std::string> {
        const nlohmann::json request = nlohmann::json::parse(sent, nullptr, false);
        if (request.is_discarded() || !request.is_object()) return std::nullopt;
        if (request.value("op", "") == "login") {
            if (admit_login) return std::string(R"({"event":"login","code":"0","msg":""})");
            return nlohmann::json{{"event", "error"}, {"code", "60009"}, {"msg", message}}.dump();
        }
        if (!request.contains("id")) return std::nullopt;
        return nlohmann::json{{"id", request["id"]}, {"op", request["op"]}, {"code", "1"}, {"msg", message},
                              {"data", nlohmann::json::array()}}
            .dump();
    };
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
    v.scan = appending_scan([](std::string_view f, std::vector<Event>& out) { return okx::decode_hot_frame(f, kBtc, out); });
    v.document = [](std::string_view frame) { return render(okx::decode_frame_document(frame, kBtc)); };
    return v;
}

const bool registered = register_venue_under_test(okx_under_test());

}  // namespace
}  // namespace olvane::testing
