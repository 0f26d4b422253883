// Decimal::parse on venue-style texts, in nanoseconds per call.
// Build with -DCMAKE_BUILD_TYPE=Release -DOLVANE_BUILD_BENCH=ON and run by hand.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "core/decimal.hpp"

namespace {

// Keeps the optimiser from discarding the parsed values.
volatile std::uint32_t g_sink = 0;

double ns_per_parse(std::string_view text, int iterations) {
    const auto start = std::chrono::steady_clock::now();
    std::uint32_t acc = 0;
    for (int i = 0; i < iterations; ++i) {
        auto r = olvane::Decimal::parse(text);
        acc += r.ok() ? r->mantissa_limbs()[0] + r->scale() : 1u;
    }
    const auto stop = std::chrono::steady_clock::now();
    g_sink = g_sink + acc;
    return std::chrono::duration<double, std::nano>(stop - start).count() / iterations;
}

}  // namespace

int main() {
    constexpr int kIterations = 5'000'000;
    const std::string_view texts[] = {"43250.12000000", "0.00012345", "1.5", "30000",
                                      "79228162514264337593543950335", "0.00000000000000000000000000005"};
    for (auto text : texts) ns_per_parse(text, kIterations / 10);  // warm up
    std::printf("%-34s %10s\n", "text", "ns/op");
    for (auto text : texts) {
        std::printf("%-34.*s %10.2f\n", static_cast<int>(text.size()), text.data(),
                    ns_per_parse(text, kIterations));
    }
    return 0;
}
