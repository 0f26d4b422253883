// Binance's entry in the conformance table.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/binance/client.hpp"
#include "core/exchanges/binance/stream_decode.hpp"
#include "core/exchanges/binance/venue.hpp"
#include "exchanges/binance_rest_fixture.hpp"
#include "support/conformance.hpp"

namespace olvane::testing {
namespace {

VenueUnderTest binance_under_test() {
    VenueUnderTest v;
    v.capabilities = &binance::kCapabilities;
    v.hosts = binance::kHosts;
    v.make = [](const ClientConfig& config, std::optional<Credentials> credentials, std::shared_ptr<HttpScript> http,
                std::shared_ptr<WsHub> ws) -> std::unique_ptr<LiveClient> {
        auto client =
            std::make_unique<BinanceClient>(std::make_unique<ScriptedTransport>(http), config, std::move(credentials));
        client->set_clock(fixed_clock(kNow));
        client->with_ws_connector(std::make_unique<FakeWsConnector>(ws));
        client->ws_api.timeout = std::chrono::milliseconds(50);
        return client;
    };
    v.credentials = doc_credentials();
    // {"id":N,"method":"order.place",...} is refused as the venue refuses it.
    v.ws_answer = [](const std::string& sent, const std::string& message, bool) -> std::optional<std::string> {
        const nlohmann::json request = nlohmann::json::parse(sent, nullptr, false);
        if (request.is_discarded() || !request.contains("id")) return std::nullopt;
        return nlohmann::json{{"id", request["id"]}, {"status", 400}, {"error", {{"code", -1022}, {"msg", message}}}}
            .dump();
    };
    v.frames = {
        R"({"e":"trade","E":1700000000001,"s":"BTCUSDT","t":3000001,"p":"43000.10","q":"0.00123","T":1700000000000,"m":true,"M":true})",
        R"({"e":"depthUpdate","E":1700000000002,"s":"BTCUSDT","U":40000000000,"u":40000000007,"b":[["43000.1","0.5"],["42999.9","1.25"]],"a":[["43000.2","2"]]})",
        R"({"stream":"btcusdt@depth","data":{"e":"depthUpdate","E":17,"s":"BTCUSDT","U":0,"u":18446744073709551615,)"
        R"("b":[["1.5","2",3]],"a":[["0.1","1e2"]],"x":{"k":[true,false,null,-1.25,"a\"\u00e9\n"]}}})",
        "{ \"e\" : \"trade\", \"E\":-5, \"s\":\"BTCUSDT\", \"p\":\"43000.10\", \"q\":\"0.001\", \"b\":88,"
        " \"a\":50, \"T\":9223372036854775807, \"m\":false }\n",
    };
    v.scan = appending_scan([](std::string_view f, std::vector<Event>& out) { return binance::decode_hot_frame(f, kBtc, out); });
    v.document = [](std::string_view frame) { return render(binance::decode_stream_document(frame, kBtc)); };
    return v;
}

const bool registered = register_venue_under_test(binance_under_test());

}  // namespace
}  // namespace olvane::testing
