// Upbit's entry in the conformance table.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/exchanges/upbit/client.hpp"
#include "core/exchanges/upbit/stream_decode.hpp"
#include "core/exchanges/upbit/venue.hpp"
#include "exchanges/upbit_fixture.hpp"
#include "support/conformance.hpp"

namespace olvane::testing {
namespace {

VenueUnderTest upbit_under_test() {
    VenueUnderTest v;
    v.capabilities = &upbit::kCapabilities;
    v.hosts = upbit::kHosts;
    v.make = [](const ClientConfig& config, std::optional<Credentials> credentials, std::shared_ptr<HttpScript> http,
                std::shared_ptr<WsHub> ws) -> std::unique_ptr<LiveClient> {
        auto client =
            std::make_unique<UpbitClient>(std::make_unique<ScriptedTransport>(http), config, std::move(credentials));
        client->set_clock(fixed_clock(kUpbitNow));
        client->with_ws_connector(std::make_unique<FakeWsConnector>(ws));
        return client;
    };
    v.credentials = upbit_credentials();
    v.frames = {
        R"({"type":"trade","code":"KRW-BTC","timestamp":1676965262177,"trade_date":"2023-02-21",)"
        R"("trade_timestamp":1676965262139,"trade_price":32476000.0,"trade_volume":0.00021,"ask_bid":"ASK",)"
        R"("change":"RISE","sequential_id":1676965262139000,"stream_type":"REALTIME"})",
        R"({"type":"orderbook","code":"KRW-ETH","timestamp":1676965262177,"total_ask_size":4.79,)"
        R"("orderbook_units":[{"ask_price":2490000.0,"bid_price":2470000.0,"ask_size":0.18,"bid_size":0.03},)"
        R"({"ask_price":"2500000","bid_price":-1,"ask_size":"0","bid_size":12}],"stream_type":"SNAPSHOT","level":0})",
        "{ \"ask_bid\" : \"BID\", \"x\":[1,-2.5,true,null,{\"a\\\"\":\"\\u00e9\"}], \"type\":\"trade\","
        " \"trade_price\":\"1.5\", \"trade_volume\":2, \"trade_timestamp\":-9223372036854775808 }\n",
        R"({"type":"orderbook","orderbook_units":[],"timestamp":18446744073709551615})",
    };
    v.scan = appending_scan([](std::string_view f, std::vector<Event>& out) { return upbit::decode_hot(f, out); });
    v.document = [](std::string_view frame) { return render(upbit::decode_document(frame)); };
    return v;
}

const bool registered = register_venue_under_test(upbit_under_test());

}  // namespace
}  // namespace olvane::testing
