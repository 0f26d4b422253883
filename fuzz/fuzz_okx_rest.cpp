// OKX under the REST contract of rest_driver.hpp: the fuzzer's bytes are its
// replies, on every market it routes.
#include <cstddef>
#include <cstdint>

#include "core/exchanges/okx/client.hpp"
#include "core/exchanges/okx/venue.hpp"
#include "rest_driver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace olvane;
    static const Symbol m("BTC", "USDT");
    static const fuzz::RestVenue venue = fuzz::venue<OkxClient>(
        okx::kCapabilities,
        Credentials{SecretString("fuzz-okx-api-key-0123456789"), SecretString("fuzz-okx-secret-abcdef0123"),
                    SecretString("fuzz-okx-passphrase-42"), std::nullopt},
        fuzz::table({fuzz::market_data(m), fuzz::trading(m), fuzz::user_data(), fuzz::derivatives(m),
                     fuzz::amends(m), fuzz::batches(m), fuzz::oco(m)}));
    return fuzz::run(venue, data, size);
}
