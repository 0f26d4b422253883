"""A venue's recorded burst of trade and book-update frames through its stream
decoder into finished event dicts by poll_events, against json.loads of the
same frames, in one run.

The module under test is the loopback build in Release (its transports trust a
test CA and send the venue's host names to 127.0.0.1); the frames come from a
TLS WebSocket server in a process of its own. Nothing leaves loopback.

    cmake -S . -B build/bench-loopback -G Ninja -DCMAKE_BUILD_TYPE=Release -DOLVANE_BUILD_TESTS=ON
    cmake --build build/bench-loopback --target _olvane_exchange_loopback
    python3 bench/venue_stream_bench.py --venue binance [--frames 100000] [--runs 3]

Each venue's frames, subscriptions and host names are in bench/venues/<venue>.py.
"""
import argparse
import importlib
import json
import statistics
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path[:0] = [str(ROOT / "build" / "bench-loopback" / "python-loopback"), str(ROOT / "tests" / "python_loopback"),
                str(ROOT / "bench" / "venues"), str(ROOT / "bench")]

import _olvane_exchange as ox  # noqa: E402
from loopback_venue import LoopbackVenue, TestPki  # noqa: E402

# The venue module the server process answers for (set from --venue before
# the server starts; the server imports this module and reads it again).
VENUE = None


def _venue():
    import os

    return importlib.import_module(os.environ["OLVANE_BENCH_VENUE"])


def http_handler(request):
    return _venue().rest(request)


def on_text(peer, text):
    venue = _venue()
    for reply in venue.answer(text):
        peer.send_text(reply)
    if venue.subscribed(peer.texts):
        import os

        peer.send_texts(venue.frames(int(os.environ["OLVANE_BENCH_FRAMES"])))


def reference_fps(frames, runs):
    best = []
    for _ in range(runs):
        t0 = time.perf_counter()
        for f in frames:
            json.loads(f)
        best.append(len(frames) / (time.perf_counter() - t0))
    return statistics.median(best)


def main():
    import os

    parser = argparse.ArgumentParser()
    parser.add_argument("--venue", required=True)
    parser.add_argument("--frames", type=int, default=100000)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    if not hasattr(ox, "_testing_trust_ca"):
        raise SystemExit("build the loopback module first (see the top of this file)")
    os.environ["OLVANE_BENCH_VENUE"] = args.venue
    os.environ["OLVANE_BENCH_FRAMES"] = str(args.frames)
    venue = importlib.import_module(args.venue)
    frames = venue.frames(args.frames)
    pki = TestPki()
    rates = []
    try:
        for run in range(args.runs):
            loop = LoopbackVenue(ox, pki, venue.REST_HOSTS, venue.STREAM_HOSTS, http_handler, on_text)
            try:
                ex = venue.subscribe(ox)
                # Queued first, then drained: both sides start from frames already received.
                sent = None
                while sent is None:
                    ex.poll_events() if False else None
                    sent = loop.wait_sent(0, timeout=60)
                time.sleep(1.0)
                got, t0 = 0, time.perf_counter()
                deadline = t0 + 120
                while got < sent and time.perf_counter() < deadline:
                    got += venue.count(ex.poll_events())
                took = time.perf_counter() - t0
                if got < sent:
                    raise SystemExit(f"only {got} of {sent} events arrived")
                rates.append(sent / took)
                print(f"run {run + 1}: {sent} frames drained in {took:.3f} s: {sent / took:,.0f} frames/s", flush=True)
            finally:
                loop.close()
    finally:
        pki.close()
    ref = reference_fps(frames, args.runs)
    mine = statistics.median(rates)
    print(f"{args.venue}: poll_events into dicts {mine:,.0f} frames/s (runs: "
          f"{', '.join(f'{r:,.0f}' for r in rates)}); json.loads {ref:,.0f} frames/s; ratio {mine / ref:.2f}x")


if __name__ == "__main__":
    main()
