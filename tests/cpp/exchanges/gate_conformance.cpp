// Gate's entry in the conformance table.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/gate/client.hpp"
#include "core/exchanges/gate/stream_decode.hpp"
#include "core/exchanges/gate/venue.hpp"
#include "exchanges/gate_fixture.hpp"
#include "support/conformance.hpp"

namespace olvane::testing {
namespace {

VenueUnderTest gate_under_test() {
    VenueUnderTest v;
    v.capabilities = &gate::kCapabilities;
    v.hosts = gate::kHosts;
    v.make = [](const ClientConfig& config, std::optional<Credentials> credentials, std::shared_ptr<HttpScript> http,
                std::shared_ptr<WsHub> ws) -> std::unique_ptr<LiveClient> {
        auto client =
            std::make_unique<GateClient>(std::make_unique<ScriptedTransport>(http), config, std::move(credentials));
        client->set_clock(fixed_clock(kGateNow));
        client->with_ws_connector(std::make_unique<FakeWsConnector>(ws));
        client->ws_api.timeout = std::chrono::milliseconds(20);
        client->user_stream_timeout = std::chrono::milliseconds(20);
        return client;
    };
    v.credentials = gate_credentials();
    v.ws_answer = [](const std::string& sent, const std::string& message,
                     bool admit_login) -> std::optional<std::string> {
        const nlohmann::json request = nlohmann::json::parse(sent, nullptr, false);
        if (request.is_discarded() || !request.is_object() || !request.contains("payload")) return std::nullopt;
        const nlohmann::json id = request["payload"].value("req_id", "");
        const bool login = request.value("channel", "") == "spot.login";
        if (login && admit_login)
            return nlohmann::json{{"request_id", id}, {"header", {{"status", "200"}}}, {"data", {{"result", {}}}}}
                .dump();
        return nlohmann::json{{"request_id", id},
                              {"header", {{"status", login ? "401" : "400"}}},
                              {"data", {{"errs", {{"label", login ? "INVALID_KEY" : "INVALID_PARAM"},
                                                  {"message", message}}}}}}
            .dump();
    };
    v.frames = {
        R"({"time":1606292218,"time_ms":1606292218231,"channel":"spot.trades","event":"update","result":{"id":309143071,)"
        R"("create_time":1606292218,"create_time_ms":"1606292218213.4578","side":"sell","currency_pair":"BTC_USDT",)"
        R"("amount":"16.4700000000","price":"0.4705000000","range":"2390902-2390902"}})",
        R"({"time":1606294781,"time_ms":1606294781236,"channel":"spot.order_book_update","event":"update","result":)"
        R"({"t":1606294781123,"e":"depthUpdate","E":1606294781,"s":"BTC_USDT","U":48776301,"u":48776306,)"
        R"("b":[["19137.74","0.0001"],["19088.37","0"]],"a":[["19137.75","0.6135"]]}})",
        "{ \"result\" : { \"side\":\"buy\", \"amount\":\"1\", \"price\":\"2.5\", \"currency_pair\":\"ETH_USDT\","
        " \"create_time_ms\":-9223372036854775808, \"x\":{\"k\":[true,null,-1.25,\"a\\\"\\u00e9\"]} },"
        " \"event\":\"update\", \"channel\":\"spot.trades\" }\n",
        R"({"channel":"spot.order_book_update","event":"update","result":{"U":"+5","u":18446744073709551615,)"
        R"("t":"9223372036854775808","s":"BTC_USDT","b":[["1.5","2",3]],"a":[]},"time":1})",
    };
    v.scan = appending_scan([](std::string_view f, std::vector<Event>& out) { return gate::decode_hot_frame(f, kBtc, out); });
    v.document = [](std::string_view frame) { return render(gate::decode_document(frame, kBtc)); };
    return v;
}

const bool registered = register_venue_under_test(gate_under_test());

}  // namespace
}  // namespace olvane::testing
