// Bybit under the REST contract of rest_driver.hpp: the fuzzer's bytes are its
// replies, on every market it routes.
#include <cstddef>
#include <cstdint>

#include "core/exchanges/bybit/client.hpp"
#include "core/exchanges/bybit/venue.hpp"
#include "rest_driver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace olvane;
    static const Symbol m("BTC", "USDT");
    static const fuzz::RestVenue venue = fuzz::venue<BybitClient>(
        bybit::kCapabilities,
        Credentials{SecretString("fuzz-bybit-api-key-0123456789"), SecretString("fuzz-bybit-secret-abcdef0123"),
                    std::nullopt, std::nullopt},
        fuzz::table({fuzz::market_data(m), fuzz::trading(m), fuzz::user_data(), fuzz::derivatives(m),
                     fuzz::amends(m), fuzz::batches(m)}));
    return fuzz::run(venue, data, size);
}
