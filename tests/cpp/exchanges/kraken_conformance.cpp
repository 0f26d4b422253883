// Kraken's entry in the conformance table.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/kraken/internal.hpp"
#include "core/exchanges/kraken/venue.hpp"
#include "exchanges/kraken_fixture.hpp"
#include "support/conformance.hpp"

namespace olvane::testing {
namespace {

VenueUnderTest kraken_under_test() {
    VenueUnderTest v;
    v.capabilities = &kraken::kCapabilities;
    v.hosts = kraken::kHosts;
    v.make = [](const ClientConfig& config, std::optional<Credentials> credentials, std::shared_ptr<HttpScript> http,
                std::shared_ptr<WsHub> ws) -> std::unique_ptr<LiveClient> {
        auto client =
            std::make_unique<KrakenClient>(std::make_unique<ScriptedTransport>(http), config, std::move(credentials));
        client->set_clock(fixed_clock(kKrakenNow));
        client->with_ws_connector(std::make_unique<FakeWsConnector>(ws));
        client->order_session.timeout = std::chrono::milliseconds(50);
        return client;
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
    return v;
}

const bool registered = register_venue_under_test(kraken_under_test());

}  // namespace
}  // namespace olvane::testing
