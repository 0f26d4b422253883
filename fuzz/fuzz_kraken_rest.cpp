// Kraken under the REST contract of rest_driver.hpp: the fuzzer's bytes are its
// replies, on every market it routes.
#include <cstddef>
#include <cstdint>

#include "core/exchanges/kraken/client.hpp"
#include "core/exchanges/kraken/venue.hpp"
#include "rest_driver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace olvane;
    static const Symbol m("BTC", "USDT");
    static const fuzz::RestVenue venue = fuzz::venue<KrakenClient>(
        kraken::kCapabilities,
        Credentials{SecretString("fuzz-kraken-api-key-0123456789"),
                    SecretString("0YyyPo9/t/pqIiz450xI4cS7KVFSoVZiInpSrbbQhBknbYYTRgnxbsxexsc3Fb/j"), std::nullopt,
                    std::nullopt},
        fuzz::table({fuzz::market_data(m), fuzz::trading(m), fuzz::user_data(), fuzz::derivatives(m),
                     fuzz::amends(m), fuzz::batches(m), fuzz::oco(m)}));
    return fuzz::run(venue, data, size);
}
