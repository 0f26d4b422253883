// HTX's entry in the conformance table.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/exchanges/htx/client.hpp"
#include "core/exchanges/htx/stream_decode.hpp"
#include "core/exchanges/htx/venue.hpp"
#include "exchanges/htx_fixture.hpp"
#include "support/conformance.hpp"

namespace olvane::testing {
namespace {

VenueUnderTest htx_under_test() {
    VenueUnderTest v;
    v.capabilities = &htx::kCapabilities;
    v.hosts = htx::kHosts;
    v.make = [](const ClientConfig& config, std::optional<Credentials> credentials, std::shared_ptr<HttpScript> http,
                std::shared_ptr<WsHub> ws) -> std::unique_ptr<LiveClient> {
        auto client =
            std::make_unique<HtxClient>(std::make_unique<ScriptedTransport>(http), config, std::move(credentials));
        client->set_clock(fixed_clock(kHtxNow));
        client->with_ws_connector(std::make_unique<FakeWsConnector>(ws));
        client->login_timeout = std::chrono::milliseconds(20);
        return client;
    };
    v.credentials = htx_credentials();
    v.frames = {
        R"({"ch":"market.btcusdt.trade.detail","ts":1630994963175,"tick":{"id":137005445109,"ts":1630994963173,)"
        R"("data":[{"id":137005445109359286410323766,"ts":1630994963173,"tradeId":102523573486,"amount":0.006754,)"
        R"("price":52648.62,"direction":"buy"},{"id":1,"ts":-5,"amount":"0.5","price":"52648.60","direction":"sell-x"}]}})",
        R"({"ch":"market.btcusdt.depth.step0","ts":1630983549503,"tick":{"bids":[[52690.69,0.36281],[52690.68,0.2]],)"
        R"("asks":[[52690.7,2.2627],["52690.71","1e2",3]],"version":136998124622,"ts":1630983549500}})",
        R"({"ch":"market.BTC-USDT.depth.step0","ts":1,"tick":{"mrid":1,"id":2,"bids":[[13081.8,1]],"asks":[],)"
        R"("ts":18446744073709551615,"version":-1,"ch":"market.BTC-USDT.depth.step0","x":{"k":[true,null,-1.25,"a\"\u00e9\n"]}},"status":"ok"})",
        " { \"tick\" : { \"data\" : [ { \"price\" : 1.50 , \"amount\" : 2, \"direction\" : \"buy\" } ] } ,"
        " \"ch\" : \"market.ethbtc.trade.detail.x\" }\n",
    };
    v.scan = appending_scan([](std::string_view f, std::vector<Event>& out) { return htx::decode_hot_frame(f, kBtc, out); });
    v.document = [](std::string_view frame) { return render(htx::decode_market_document(frame, kBtc)); };
    return v;
}

const bool registered = register_venue_under_test(htx_under_test());

}  // namespace
}  // namespace olvane::testing
