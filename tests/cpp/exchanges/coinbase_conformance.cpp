// Coinbase's entry in the conformance table.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/exchanges/coinbase/client.hpp"
#include "core/exchanges/coinbase/stream_decode.hpp"
#include "core/exchanges/coinbase/venue.hpp"
#include "exchanges/coinbase_fixture.hpp"
#include "support/conformance.hpp"
#include "support/event_render.hpp"

namespace olvane::testing {
namespace {

VenueUnderTest coinbase_under_test() {
    VenueUnderTest v;
    v.capabilities = &coinbase::kCapabilities;
    v.hosts = coinbase::kHosts;
    v.make = [](const ClientConfig& config, std::optional<Credentials> credentials, std::shared_ptr<HttpScript> http,
                std::shared_ptr<WsHub> ws) -> std::unique_ptr<LiveClient> {
        auto client =
            std::make_unique<CoinbaseClient>(std::make_unique<ScriptedTransport>(http), config, std::move(credentials));
        client->set_clock(fixed_clock(kCoinbaseNow));
        client->random = counting_bytes;
        client->with_ws_connector(std::make_unique<FakeWsConnector>(ws));
        return client;
    };
    v.credentials = coinbase_credentials();
    v.frames = {
        R"({"channel":"market_trades","client_id":"","timestamp":"2023-02-09T20:19:35.39625135Z","sequence_num":0,)"
        R"("events":[{"type":"snapshot","trades":[{"trade_id":"000000000","product_id":"ETH-USD","price":"1260.01",)"
        R"("size":"0.3","side":"BUY","time":"2019-08-14T20:42:27.265Z"},{"trade_id":"1","product_id":"BTCUSD",)"
        R"("price":"1e2","size":"2","side":"SELL","time":"2019-08-14T20:42:27+01:00"}]}]})",
        R"({"channel":"l2_data","client_id":"","timestamp":"2023-02-09T20:32:50.714964855Z","sequence_num":0,)"
        R"("events":[{"type":"snapshot","product_id":"BTC-USD","updates":[{"side":"bid",)"
        R"("event_time":"1970-01-01T00:00:00Z","price_level":"21921.73","new_quantity":"0.06317902"},)"
        R"({"side":"offer","event_time":"1970-01-01T00:00:00Z","price_level":"21921.74","new_quantity":"1.5"}]}]})",
        "{ \"channel\" : \"l2_data\", \"timestamp\":\"2023-02-09T20:32:51.001Z\", \"x\":[1,-2.5,true,null,\"a\\\"\"],"
        " \"events\":[{\"type\":\"update\",\"product_id\":\"ETH-USD\",\"updates\":[{\"side\":\"offer\","
        "\"price_level\":\"21921.74\",\"new_quantity\":\"0\"},{\"price_level\":\"1\",\"new_quantity\":\"2\"}]},"
        "{\"updates\":[]}] }\n",
    };
    v.scan = appending_scan([](std::string_view f, std::vector<Event>& out) { return coinbase::decode_hot(f, out); });
    v.document = [](std::string_view frame) { return render(coinbase::decode_document(frame)); };
    return v;
}

const bool registered = register_venue_under_test(coinbase_under_test());

}  // namespace
}  // namespace olvane::testing
