// Paper engine throughput: a market order placed and filled, and a limit order
// rested and cancelled, each with its queued events drained every 256
// operations. Two ways: through the Venue operations, the order copied out and
// the events built by poll_events (what a C++ caller gets), and with the order
// and the events read where the account keeps them (what the Python module
// does). Run by hand on a Release build:
//   build/<dir>/bench/bench_paper_bench [operations] [row]
// where `row` (market-copied, market-in-place, rest-copied, rest-in-place)
// runs that row alone, as an instruction count under callgrind wants.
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
    (void)p.set_fees(dec("0"), dec("10"), dec("5"));
    (void)p.credit_balance("USDT", dec("1000000000000"));
    (void)p.credit_balance("BTC", dec("1000000"));
    (void)p.set_price(Symbol("BTC", "USDT"), dec("43250.5"));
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
    const std::string only = argc > 2 ? argv[2] : "";
    const auto runs = [&](const char* row) { return only.empty() || only == row; };
    if (ops <= 0) {
        std::fprintf(stderr, "operations must be positive\n");
        return 2;
    }
    long failures = 0;
    std::size_t drained = 0;

    // The two ways: placing, and draining the queue.
    struct AsEvents {
        std::size_t& drained;
        bool place(PaperExchange& p, const OrderRequest& r, std::string* id) const {
            auto placed = p.place_order(r);
            if (placed.ok() && id) *id = placed->id;
            return placed.ok();
        }
        void drain(PaperExchange& p) const { drained += p.poll_events().size(); }
    };
    struct InPlace {
        std::size_t& drained;
        bool place(PaperExchange& p, const OrderRequest& r, std::string* id) const {
            auto placed = p.place(r);
            if (placed.ok() && id) *id = placed.value().id();
            return placed.ok();
        }
        void drain(PaperExchange& p) const {
            p.for_each_queued([&](const PaperExchange::QueuedEvent& e) {
                // Touch what a converter reads: the order, or the snapshot's size.
                if (e.is_order_update() ? !e.order().quantity().is_zero() : e.balance_count() != 0) ++drained;
                return true;
            });
            p.clear_queue();
        }
    };
    const AsEvents as_events{drained};
    const InPlace in_place{drained};

    const auto market_orders = [&](const char* label, const auto& way) {
        PaperExchange p = seeded_account();
        OrderRequest buy;
        buy.market = Symbol("BTC", "USDT");
        buy.quantity = dec("0.0015");
        OrderRequest sell = buy;
        sell.side = Side::Sell;
        const double ns = ns_per_op(ops, [&](long i) {
            // Alternating sides keeps the balances (and the work per fill) steady.
            if (!way.place(p, i % 2 == 0 ? buy : sell, nullptr)) ++failures;
            if (i % kDrainEvery == 0) way.drain(p);
        });
        way.drain(p);
        std::printf("market order placed and filled, %-16s %8.1f ns/op  (%ld ops)\n", label, ns, ops);
    };

    const auto rest_and_cancel = [&](const char* label, const auto& way) {
        PaperExchange p = seeded_account();
        OrderRequest rest;
        rest.market = Symbol("BTC", "USDT");
        rest.type = olvane::OrderType::Limit;
        rest.quantity = dec("0.25");
        rest.price = dec("42000");
        std::string id;
        const double ns = ns_per_op(ops, [&](long i) {
            if (!way.place(p, rest, &id) || !p.cancel_order(rest.market, id).ok()) ++failures;
            if (i % kDrainEvery == 0) way.drain(p);
        });
        way.drain(p);
        std::printf("limit order rested and cancelled, %-13s %8.1f ns/op  (%ld pairs)\n", label, ns, ops);
    };

    if (runs("market-copied")) market_orders("copied, built:", as_events);
    if (runs("market-in-place")) market_orders("read in place:", in_place);
    if (runs("rest-copied")) rest_and_cancel("copied, built:", as_events);
    if (runs("rest-in-place")) rest_and_cancel("read in place:", in_place);

    std::printf("events drained: %zu, failures: %ld\n", drained, failures);
    return failures == 0 ? 0 : 1;
}
