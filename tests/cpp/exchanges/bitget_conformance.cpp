// Bitget's entry in the conformance table.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/exchanges/bitget/client.hpp"
#include "core/exchanges/bitget/stream_decode.hpp"
#include "core/exchanges/bitget/venue.hpp"
#include "exchanges/bitget_fixture.hpp"
#include "support/conformance.hpp"

namespace olvane::testing {
namespace {

VenueUnderTest bitget_under_test() {
    VenueUnderTest v;
    v.capabilities = &bitget::kCapabilities;
    v.hosts = bitget::kHosts;
    v.make = [](const ClientConfig& config, std::optional<Credentials> credentials, std::shared_ptr<HttpScript> http,
                std::shared_ptr<WsHub> ws) -> std::unique_ptr<LiveClient> {
        auto client = std::make_unique<BitgetClient>(std::make_unique<ScriptedTransport>(std::move(http)), config,
                                                     std::move(credentials));
        client->set_clock(fixed_clock(bitget_test::kNow));
        client->with_ws_connector(std::make_unique<FakeWsConnector>(std::move(ws)));
        client->login_timeout = std::chrono::milliseconds(20);
        return client;
    };
    v.credentials = bitget_test::credentials();
    v.frames = {
        R"({"action":"snapshot","arg":{"instType":"SPOT","channel":"trade","instId":"BTCUSDT"},"data":[{"ts":"1695716760565","price":"27000.5","size":"0.001","side":"buy","tradeId":"1111111111"},{"ts":"+17","price":"27000.4","size":"2","side":"sell","tradeId":"2"}],"ts":1695716761589})",
        R"({"action":"update","arg":{"instType":"USDT-FUTURES","channel":"books","instId":"BTCUSDT"},"data":[{"asks":[["27000.5","8.760"],["27001.0","0.400"]],"bids":[["27000.0","2.710"]],"checksum":-1,"seq":123,"ts":"18446744073709551615"}],"ts":1695716059516})",
        R"({"action":"snapshot","arg":{"channel":"books","instId":"ETHUSDT"},"data":[{"asks":[["1.5","2",3]],"bids":[],"ts":"-1","x":{"k":[true,false,null,-1.25,"a\"\u00e9\n"]}}]})",
        " { \"arg\" : { \"channel\" : \"trade\" } , \"data\" : [ { \"price\" : \"1e2\" , \"size\" : \"0.1\" , \"side\" : \"sell\", \"ts\": \"9223372036854775807\" } ] }\n",
    };
    v.scan = appending_scan([](std::string_view f, std::vector<Event>& out) { return bitget::decode_hot_frame(f, kBtc, out); });
    v.document = [](std::string_view frame) { return render(bitget::decode_ws_document(frame, kBtc)); };
    return v;
}

const bool registered = register_venue_under_test(bitget_under_test());

}  // namespace
}  // namespace olvane::testing
