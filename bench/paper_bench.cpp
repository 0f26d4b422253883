// Paper engine throughput: a market order placed and filled, and a limit order
// rested and cancelled. Run by hand on a Release build:
//   build/<dir>/bench/bench_paper_bench [operations]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/paper.hpp"

namespace {

using olvane::Decimal;
using olvane::OrderRequest;
using olvane::PaperExchange;
using olvane::Side;
using olvane::Symbol;

Decimal dec(const char* text) { return Decimal::parse(text).value(); }

PaperExchange seeded_account() {
    PaperExchange p;
    p.set_fees(dec("0"), dec("10"), dec("5"));
    (void)p.credit_balance("USDT", dec("1000000000000"));
    (void)p.credit_balance("BTC", dec("1000000"));
    p.set_price(Symbol("BTC", "USDT"), dec("43250.5"));
    return p;
}

constexpr long kDrainEvery = 256;

template <class F>
double ns_per_op(long ops, F&& body) {
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < ops; ++i) body(i);
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(ops);
}

}  // namespace

int main(int argc, char** argv) {
    const long ops = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 200000;
    if (ops <= 0) {
        std::fprintf(stderr, "operations must be positive\n");
        return 2;
    }
    long failures = 0;
    std::size_t drained = 0;

    {
        PaperExchange p = seeded_account();
        OrderRequest buy;
        buy.market = Symbol("BTC", "USDT");
        buy.quantity = dec("0.0015");
        OrderRequest sell = buy;
        sell.side = Side::Sell;
        const double ns = ns_per_op(ops, [&](long i) {
            // Alternating sides keeps the balances (and the work per fill) steady.
            auto r = p.place_order(i % 2 == 0 ? buy : sell);
            if (!r.ok()) ++failures;
            if (i % kDrainEvery == 0) drained += p.poll_events().size();
        });
        drained += p.poll_events().size();
        std::printf("market order placed and filled:  %8.1f ns/op  (%ld ops)\n", ns, ops);
    }

    {
        PaperExchange p = seeded_account();
        OrderRequest rest;
        rest.market = Symbol("BTC", "USDT");
        rest.type = olvane::OrderType::Limit;
        rest.quantity = dec("0.25");
        rest.price = dec("42000");
        const double ns = ns_per_op(ops, [&](long i) {
            auto r = p.place_order(rest);
            if (!r.ok() || !p.cancel_order(rest.market, r->id).ok()) ++failures;
            if (i % kDrainEvery == 0) drained += p.poll_events().size();
        });
        drained += p.poll_events().size();
        std::printf("limit order rested and cancelled: %8.1f ns/op  (%ld pairs)\n", ns, ops);
    }

    std::printf("events drained: %zu, failures: %ld\n", drained, failures);
    return failures == 0 ? 0 : 1;
}
