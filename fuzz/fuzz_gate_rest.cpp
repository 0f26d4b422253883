// Gate under the REST contract of rest_driver.hpp: the fuzzer's bytes are its
// replies, on every market it routes, each through the client connect builds
// for it (spot, or USDT-settled futures).
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/exchanges/gate/client.hpp"
#include "core/exchanges/gate/futures/client.hpp"
#include "core/exchanges/gate/spot/client.hpp"
#include "core/exchanges/gate/venue.hpp"
#include "rest_driver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace olvane;
    static const Symbol m("BTC", "USDT");
    static const fuzz::RestVenue venue = [] {
        const Credentials keys{SecretString("fuzz-gate-api-key-0123456789"), SecretString("fuzz-gate-secret-abcdef0123"),
                               std::nullopt, std::nullopt};
        fuzz::RestVenue v = fuzz::venue<GateSpotClient>(
            gate::kCapabilities, keys,
            fuzz::table({fuzz::market_data(m), fuzz::trading(m), fuzz::user_data(), fuzz::derivatives(m),
                         fuzz::amends(m), fuzz::batches(m)}));
        v.make = [spot = v.make, futures = fuzz::venue<GateFuturesClient>(gate::kCapabilities, keys, {}).make](
                     std::unique_ptr<HttpTransport> transport, const ClientConfig& config, Credentials credentials) {
            const auto& make = config.market_kind == MarketKind::UsdMFutures ? futures : spot;
            return make(std::move(transport), config, std::move(credentials));
        };
        return v;
    }();
    return fuzz::run(venue, data, size);
}
