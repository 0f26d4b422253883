"""Soak of the REST path: 100,000 `ticker` calls through the whole stack
(Python call, throttle, curl, TLS, reply parsing, dict) against a loopback
venue, with resident memory printed at intervals. Run by hand, never in CI.

It uses bench/live_ticker_bench.py's keep-alive HTTPS server for
api.binance.com and its CONNECT proxy (both on 127.0.0.1, in their own
processes), and the benchmark build of bench/loopback_pki.py whose roots include
a throw-away test CA. Every reply is checked against the dict the venue's body
must give; memory must stay flat once the first thousands of calls have warmed
the allocator and the connection pool.

    python3 bench/live_ticker_soak.py --build    # PKI, bundle, build, run
    python3 bench/live_ticker_soak.py -n 100000 --report-every 10000
"""
import argparse
import ctypes
import json
import os
import sys
import time
from pathlib import Path

from live_ticker_bench import MARKET, TICKER_BODY, start_role
from live_stream_soak import heap_in_use, rss_kib
from loopback_pki import BUILD_DIR, bundle_and_build, import_module, make_pki


def expected_ticker():
    d = json.loads(TICKER_BODY)
    return {"symbol": MARKET, "last": float(d["lastPrice"]), "bid": float(d["bidPrice"]),
            "ask": float(d["askPrice"]), "volume": float(d["volume"]), "timestamp": int(d["closeTime"])}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("-n", type=int, default=100_000, help="ticker calls (default 100000)")
    ap.add_argument("--report-every", type=int, default=10_000, help="calls between RSS lines (default 10000)")
    ap.add_argument("--pki", type=Path, default=BUILD_DIR / "pki", help="where the test PKI and bundle live")
    ap.add_argument("--build", action="store_true", help="configure and build build/bench-live with the bundle")
    ap.add_argument("--module-dir", type=Path, default=BUILD_DIR / "python")
    args = ap.parse_args()

    ca, cert, key = make_pki(args.pki.resolve())
    commands = bundle_and_build(args.pki.resolve(), ca, args.build)
    ox = import_module(args.module_dir, commands)
    if ox is None:
        return 1

    server, server_port = start_role("server", str(cert), str(key), "0")
    proxy, proxy_port = start_role("proxy", str(server_port), "0")
    want = expected_ticker()
    libc = ctypes.CDLL("libc.so.6")
    wrong, rows = 0, []
    try:
        # The module reads the proxy from the environment; nothing may bypass it.
        os.environ["HTTPS_PROXY"] = os.environ["https_proxy"] = f"http://127.0.0.1:{proxy_port}"
        for name in ("NO_PROXY", "no_proxy", "ALL_PROXY", "all_proxy"):
            os.environ.pop(name, None)
        ex = ox.Exchange.connect("binance", ox.Credentials("k", "s"))
        print(f"REST soak: {args.n:,} ticker calls; RSS before the first {rss_kib() / 1024:.1f} MiB")
        started = block_start = time.perf_counter()
        for i in range(1, args.n + 1):
            got = ex.ticker(MARKET)
            if got != want:
                wrong += 1
                if wrong <= 5:
                    print(f"  call {i}: {got!r}")
            if i % args.report_every == 0 or i == args.n:
                now = time.perf_counter()
                rows.append((i, rss_kib()))
                per_call = (now - block_start) / args.report_every * 1e6
                print(f"  after {i:>7,} calls: RSS {rows[-1][1] / 1024:6.1f} MiB, "
                      f"{heap_in_use(libc) // 1024:,} KiB allocated, {sys.getallocatedblocks():,} Python blocks, "
                      f"{per_call:6.1f} us per call in this block")
                block_start = now
        elapsed = time.perf_counter() - started
        del ex
    finally:
        sys.stdout.flush()
        for proc in (proxy, server):  # each reports its counts on stderr as it stops
            proc.terminate()
            proc.wait()
    first = rows[0][1]
    print(f"{args.n:,} calls in {elapsed:.1f} s ({args.n / elapsed:,.0f} per second), {wrong} wrong; "
          f"RSS {first / 1024:.1f} MiB after the first block, {rows[-1][1] / 1024:.1f} MiB at the end "
          f"({(rows[-1][1] - first) / 1024:+.1f} MiB)")
    return 0 if wrong == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
