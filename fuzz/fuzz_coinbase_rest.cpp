// Coinbase under the REST contract of rest_driver.hpp: the fuzzer's bytes are its
// replies, on every market it routes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/exchanges/coinbase/client.hpp"
#include "core/exchanges/coinbase/venue.hpp"
#include "rest_driver.hpp"

namespace {

// A throw-away P-256 key made for this target.
constexpr std::string_view kPem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgeKpK2OiNeSnSHacc\n"
    "QIf71UY6xoGksQp/+O73eEZuIIOhRANCAARs/by5dUP33s/+UtsaUbeSHTzzK46z\n"
    "8l0lU5vdLoNbvr7DkeKIFkEfaVrRokJInbMadt1ZQMVP81ITgaERTVVN\n"
    "-----END PRIVATE KEY-----\n";

// Fixed token nonces, so that a run repeats.
bool counting_bytes(std::span<std::uint8_t> out) {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace olvane;
    static const Symbol m("BTC", "USD");
    static const fuzz::RestVenue venue = fuzz::venue<CoinbaseClient>(
        coinbase::kCapabilities,
        Credentials{SecretString("organizations/fuzz-org/apiKeys/fuzz-key-0123"),
                    SecretString("fuzz-coinbase-unused-secret"), std::nullopt, SecretString(kPem)},
        fuzz::table({fuzz::market_data(m), fuzz::trading(m), fuzz::user_data()}),
        [](CoinbaseClient& c) { c.random = counting_bytes; });
    return fuzz::run(venue, data, size);
}
