"""A replay account at backtest scale: the memory a tape of trades takes and the
rate at which `poll_events` walks it, with a market order every 1,000 trades.

Build the module in Release first, then:

    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build build/release -j3 --target _olvane_exchange
    python3 bench/replay_walk_bench.py build/release/python [other/build/python ...]

Each module directory is measured in a fresh process of its own, one after
the other, so that two builds (say the current one and an older one) can be
set side by side in one run; `--rounds R` repeats the whole sequence R times,
so that the builds alternate and share whatever else the machine is doing.
Per run it prints the resident set size (RSS) with only the caller's price
list made, after building the replay account, and after the walk, the bytes
a trade adds beyond the caller's list, the peak, the peak over the built
figure, the build time and the walk's trades per second; with more than one
round, a summary per build follows (medians, and the walk rate's range).
Pin it to one core for steadier rates (`taskset -c 3 python3 ...`): the
worker processes inherit the pinning.
"""
import argparse
import gc
import json
import os
import statistics
import subprocess
import sys
import time


def rss_bytes(field="VmRSS"):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise RuntimeError(f"no {field} in /proc/self/status")


def price_list(n):
    """Distinct float objects, as a recorded tape would give: a walk in cents."""
    out = [0.0] * n
    cents = 4_260_000
    step = 0x9E3779B9
    for i in range(n):
        step = (step * 1103515245 + 12345) & 0x7FFFFFFF
        cents += (step >> 16) % 21 - 10
        out[i] = cents / 100
    return out


def worker(n, orders_every):
    import _olvane_exchange as ox

    tape = price_list(n)
    gc.collect()
    before = rss_bytes()
    t0 = time.perf_counter()
    ex = ox.Exchange.replay_trades("BTC/USDT", tape, {"USDT": 1e12, "BTC": 1e6}, taker_bps=10.0, slippage_bps=5.0)
    build_s = time.perf_counter() - t0
    gc.collect()
    built = rss_bytes()

    poll = ex.poll_events
    place = ex.place_order
    buy = ox.OrderRequest.market_buy("BTC/USDT", "0.001")
    sell = ox.OrderRequest.market_sell("BTC/USDT", "0.001")
    inner = range(orders_every)
    t0 = time.perf_counter()
    for block in range(n // orders_every):
        for _ in inner:
            poll()
        place(sell if block & 1 else buy)
    for _ in range(n % orders_every):
        poll()
    walk_s = time.perf_counter() - t0
    tail = poll()  # the last order's events: the tape is exhausted by now
    assert all(e["type"] != "trade" for e in tail), tail
    gc.collect()
    walked = rss_bytes()
    return {
        "before": before, "built": built, "walked": walked, "peak": rss_bytes("VmHWM"),
        "build_s": build_s, "walk_s": walk_s, "n": n,
    }


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("modules", nargs="+", help="directories holding _olvane_exchange (one process each)")
    ap.add_argument("-n", type=int, default=10_000_000, help="trades on the tape")
    ap.add_argument("--orders-every", type=int, default=1000)
    ap.add_argument("--rounds", type=int, default=1, help="times each build is measured, alternating")
    ap.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()

    if args.worker:
        json.dump(worker(args.n, args.orders_every), sys.stdout)
        return

    mib = 1 << 20
    print(f"{args.n:,} trades, a market order every {args.orders_every:,}")
    print(f"{'module':<34}{'RSS list':>10}{'built':>10}{'walked':>10}{'peak':>10}{'peak/built':>11}{'B/trade':>9}"
          f"{'build s':>9}{'trades/s':>12}")
    runs = {module: [] for module in args.modules}
    for _ in range(args.rounds):
        for module in args.modules:
            env = dict(os.environ, PYTHONPATH=os.path.abspath(module))
            out = subprocess.run([sys.executable, __file__, "--worker", "-n", str(args.n),
                                  "--orders-every", str(args.orders_every), module],
                                 env=env, check=True, capture_output=True, text=True).stdout
            r = json.loads(out)
            r["per_trade"] = (r["built"] - r["before"]) / r["n"]
            r["rate"] = r["n"] / r["walk_s"]
            runs[module].append(r)
            print(f"{module:<34}{r['before'] / mib:>7.0f} MiB{r['built'] / mib:>7.0f} MiB"
                  f"{r['walked'] / mib:>7.0f} MiB{r['peak'] / mib:>7.0f} MiB{r['peak'] / r['built']:>11.3f}"
                  f"{r['per_trade']:>9.1f}{r['build_s']:>9.2f}{r['rate'] / 1e6:>10.2f} M", flush=True)
    if args.rounds > 1:
        print(f"medians of {args.rounds} rounds")
        for module, rs in runs.items():
            med = {k: statistics.median(r[k] for r in rs)
                   for k in ("before", "built", "walked", "peak", "per_trade", "build_s", "rate")}
            low, high = min(r["rate"] for r in rs), max(r["rate"] for r in rs)
            print(f"{module:<34}{med['before'] / mib:>7.0f} MiB{med['built'] / mib:>7.0f} MiB"
                  f"{med['walked'] / mib:>7.0f} MiB{med['peak'] / mib:>7.0f} MiB{med['peak'] / med['built']:>11.3f}"
                  f"{med['per_trade']:>9.1f}{med['build_s']:>9.2f}{med['rate'] / 1e6:>10.2f} M"
                  f"  ({low / 1e6:.2f}-{high / 1e6:.2f} M)")


if __name__ == "__main__":
    main()
