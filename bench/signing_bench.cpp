// Request signing and venue-text parsing costs, in nanoseconds per call: the
// HMAC forms every signed request pays, and parse_decimal over book texts.
// Build with -DCMAKE_BUILD_TYPE=Release -DOLVANE_BUILD_BENCH=ON and run by hand.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/digest.hpp"
#include "core/exchanges/kit/rest.hpp"
#include "core/exchanges/kit/values.hpp"

namespace {

volatile std::uint32_t g_sink = 0;

template <class F>
double ns_per_call(F f, int iterations) {
    const auto start = std::chrono::steady_clock::now();
    std::uint32_t acc = 0;
    for (int i = 0; i < iterations; ++i) acc += f();
    const auto stop = std::chrono::steady_clock::now();
    g_sink = g_sink + acc;
    return std::chrono::duration<double, std::nano>(stop - start).count() / iterations;
}

}  // namespace

int main() {
    constexpr int kIterations = 200'000;
    const std::string secret = "NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j";
    const std::string payload =
        "symbol=LTCBTC&side=BUY&type=LIMIT&timeInForce=GTC&quantity=1&price=0.1&recvWindow=5000&timestamp="
        "1499827319559";
    const std::string b64_secret = "U2VjcmV0S2V5Rm9yVGhlS3Jha2VuU3R5bGVTaWduaW5nMTIzNDU2Nzg5MA==";

    struct Row {
        const char* name;
        double ns;
    };
    auto first = [](const std::string& s) { return static_cast<std::uint32_t>(s.empty() ? 0 : s[0]); };
    const Row rows[] = {
        {"hmac_sha256_hex (Binance order)",
         ns_per_call([&] { return first(olvane::hmac_sha256_hex(secret, payload)); }, kIterations)},
        {"hmac_sha512_hex", ns_per_call([&] { return first(olvane::hmac_sha512_hex(secret, payload)); }, kIterations)},
        {"hmac_sha512_base64_secret",
         ns_per_call([&] { return first(olvane::hmac_sha512_base64_secret(b64_secret, payload).value()); },
                     kIterations)},
        {"sha512_hex", ns_per_call([&] { return first(olvane::sha512_hex(payload)); }, kIterations)},
        {"parse_decimal \"43250.12000000\"",
         ns_per_call([] { return olvane::kit::parse_decimal("43250.12000000").value().scale(); }, kIterations * 10)},
        {"parse_decimal \"1.5e-3\"",
         ns_per_call([] { return olvane::kit::parse_decimal("1.5e-3").value().scale(); }, kIterations * 10)},
        {"percent_encode (client order id)",
         ns_per_call([&] { return first(olvane::kit::percent_encode("olex-1718000000000")); }, kIterations * 10)},
    };
    std::printf("%-36s %10s\n", "operation", "ns/op");
    for (const Row& r : rows) std::printf("%-36s %10.1f\n", r.name, r.ns);
    return 0;
}
