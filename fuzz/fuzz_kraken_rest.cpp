// Kraken under the REST contract of rest_driver.hpp: the fuzzer's bytes are its
// replies, on every market it routes, each through the client connect builds
// for it (spot, or Kraken Futures).
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/exchanges/kraken/client.hpp"
#include "core/exchanges/kraken/venue.hpp"
#include "rest_driver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace olvane;
    static const Symbol m("BTC", "USDT");
    static const fuzz::RestVenue venue = [] {
        const Credentials keys{SecretString("fuzz-kraken-api-key-0123456789"),
                               SecretString("0YyyPo9/t/pqIiz450xI4cS7KVFSoVZiInpSrbbQhBknbYYTRgnxbsxexsc3Fb/j"),
                               std::nullopt, std::nullopt};
        fuzz::RestVenue v = fuzz::venue<KrakenSpotClient>(
            kraken::kCapabilities, keys,
            fuzz::table({fuzz::market_data(m), fuzz::trading(m), fuzz::user_data(), fuzz::derivatives(m),
                         fuzz::amends(m), fuzz::batches(m), fuzz::oco(m)}));
        v.make = [spot = v.make, futures = fuzz::venue<KrakenFuturesClient>(kraken::kCapabilities, keys, {}).make](
                     std::unique_ptr<HttpTransport> transport, const ClientConfig& config, Credentials credentials) {
            const auto& make = config.market_kind == MarketKind::UsdMFutures ? futures : spot;
            return make(std::move(transport), config, std::move(credentials));
        };
        return v;
    }();
    return fuzz::run(venue, data, size);
}
