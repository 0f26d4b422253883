// KuCoin's entry in the conformance table.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/exchanges/kucoin/client.hpp"
#include "core/exchanges/kucoin/stream_decode.hpp"
#include "core/exchanges/kucoin/venue.hpp"
#include "exchanges/kucoin_fixture.hpp"
#include "support/conformance.hpp"

namespace olvane::testing {
namespace {

const kit::VenueSymbolMap kBtc{{"BTC-USDT", Symbol("BTC", "USDT")}};

VenueUnderTest kucoin_under_test() {
    VenueUnderTest v;
    v.capabilities = &kucoin::kCapabilities;
    v.hosts = kucoin::kHosts;
    v.make = [](const ClientConfig& config, std::optional<Credentials> credentials, std::shared_ptr<HttpScript> http,
                std::shared_ptr<WsHub> ws) -> std::unique_ptr<LiveClient> {
        auto client =
            std::make_unique<KucoinClient>(std::make_unique<ScriptedTransport>(http), config, std::move(credentials));
        client->set_clock(fixed_clock(kKcNow));
        client->with_ws_connector(std::make_unique<FakeWsConnector>(ws));
        return client;
    };
    v.credentials = kucoin_credentials();
    v.frames = {
        R"({"type":"message","topic":"/market/match:BTC-USDT","subject":"trade.l3match","data":{"makerOrderId":"m1",)"
        R"("price":"43000.1","sequence":"1545896669198","side":"buy","size":"0.0012","symbol":"BTC-USDT",)"
        R"("takerOrderId":"t1","time":"1700000000123456789","tradeId":"11","type":"match"}})",
        R"({"data":{"changes":{"asks":[["18906","0.00331","14103845"]],"bids":[["18891.9","0","14103843"],["1.5","2"]]},)"
        R"("sequenceEnd":14103845,"sequenceStart":14103843,"symbol":"BTC-USDT","time":1663747970273},)"
        R"("subject":"trade.l2update","topic":"/market/level2:BTC-USDT","type":"message"})",
        R"({"type":"message","topic":"/market/level2:BTC-USDT","subject":"trade.l2update","data":{"changes":)"
        R"({"asks":[["18906","0.00331","14103845"]],"bids":[["18891.9","0","14103843"]]},"sequenceEnd":14103845,)"
        R"("sequenceStart":14103843,"symbol":"BTC-USDT","time":1663747970273}})",
        "{ \"type\" : \"message\", \"topic\":\"/market/match:ETH-BTC\", \"data\" : { \"time\": 17, \"side\":\"sell\","
        " \"price\":\"0.05\", \"size\":\"1e2\", \"x\":[true,null,-1.5,{\"k\":\"a\\\"\\u00e9\"}] } }\n",
        R"({"type":"message","topic":"/market/level2:XRP-USDT","data":{"time":"9","changes":{"bids":[],"asks":[["1","2"]],)"
        R"("extra":1},"sequenceEnd":-3}})",
    };
    v.scan = appending_scan([](std::string_view f, std::vector<Event>& out) { return kucoin::decode_hot(f, kBtc, out); });
    v.document = [](std::string_view frame) { return render(kucoin::decode_document(frame, kBtc)); };
    return v;
}

const bool registered = register_venue_under_test(kucoin_under_test());

}  // namespace
}  // namespace olvane::testing
