"""A venue's recorded burst of trade and book-update frames through its stream
decoder into finished event dicts by poll_events, against json.loads and
orjson.loads of the same frames, in one run: each run drains the module once
and times the parsers beside it, so the three columns share the machine's load.
orjson, the reference to reach, is timed right before the drain and right
after it, and its figure for the run is taken over both: this host's speed
swings by half within seconds, and a reference taken on one side of the drain
only may fall in another phase than the drain.

The parsers free each frame's objects before reading the next, while a poll
returns all its events at once. So orjson is also timed keeping every frame's
objects in one list until the last frame is read: once with the collector
running, and once with it paused, as a poll pauses it while its list fills.

The module under test is the loopback build in Release (its transports trust a
test CA and send the venue's host names to 127.0.0.1); the frames come from a
TLS WebSocket server in a process of its own. Nothing leaves loopback.

    cmake -S . -B build/bench-loopback -G Ninja -DCMAKE_BUILD_TYPE=Release -DOLVANE_BUILD_TESTS=ON
    cmake --build build/bench-loopback --target _olvane_exchange_loopback
    python3 bench/venue_stream_bench.py --venue binance [--frames 100000] [--runs 3]

Each run also gives the page faults the drain met (on Linux). A burst's events
are new memory, which CPython's allocator maps afresh for each drain: it gives
back an arena once all of it is freed, so a drain after a freed one faults
through the same amount again, where the parsers, freeing each frame's
objects at once, reuse a few pages. `--resident MIB` keeps that much of the
allocator's arenas mapped before each drain, holding one small object in each
of them, so that the drain runs on memory already there, as a caller polling a
steady stream does: the difference between the two is what the faults cost.
A text longer than 512 bytes (Binance's and HTX's book texts) comes from the C
heap instead, which glibc trims once freed; to keep that mapped too, run the
bench with MALLOC_TRIM_THRESHOLD_=4000000000 MALLOC_TOP_PAD_=536870912 (the
first drain still grows the heap; the later ones reuse it).

Each venue's frames and subscriptions are in bench/venues/<venue>.py; its host
names come from the module's venue table (the spot row), with any host the
venue module's own replies hand out (HANDED_OUT_HOSTS).
orjson is a reference only, never a dependency of the module or its tests:
install it for the benchmark (`python3 -m pip install orjson`); without it the
orjson column is left out.
"""
import argparse
import gc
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
from loopback_venue import LoopbackVenue, TestPki, market_hosts  # noqa: E402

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


def minor_faults():
    """This thread's minor page faults so far (None where the platform does not count them)."""
    try:
        import resource

        return resource.getrusage(resource.RUSAGE_THREAD).ru_minflt
    except (ImportError, AttributeError, OSError):
        return None


def resident_arenas(mib):
    """Keeps about `mib` MiB of the object allocator's arenas mapped: fills
    them with floats, then frees all but one float in each 1 MiB arena (a
    float takes a 32-byte block, so about 32,000 fill one), which keeps the
    arena from being given back while leaving its other pools free for the
    drain's objects."""
    if mib <= 0:
        return None
    filled = [float(i) for i in range(mib * 32768)]
    kept = filled[::30000]
    del filled
    return kept


def frame_rates(count, work):
    """Frames a second over `count` frames while `work()` runs: by the clock
    and by this thread's CPU time."""
    t0, c0 = time.perf_counter(), time.thread_time()
    work()
    return count / (time.perf_counter() - t0), count / (time.thread_time() - c0)


def parser_fps(loads, frames):
    """Frames a second `loads` turns into plain objects, over all of `frames`.
    Each frame's objects are freed before the next frame is read."""
    def each():
        for f in frames:
            loads(f)
    return frame_rates(len(frames), each)


def kept_parser_fps(loads, frames, collector):
    """The same, with every frame's objects kept in one list until all are
    read and then freed, as a poll returns its events: with the collector
    running as the caller has it, or paused for the list as a poll pauses it."""
    def all_kept():
        kept = [loads(f) for f in frames]
        del kept
    was_on = gc.isenabled()
    if not collector:
        gc.disable()
    try:
        return frame_rates(len(frames), all_kept)
    finally:
        if was_on:
            gc.enable()


def beside(before, after):
    """One figure over two timings of the same frames, as (clock, CPU time)
    rates: the frames of both over the time of both."""
    return tuple(2 / (1 / b + 1 / a) for b, a in zip(before, after))


def orjson_loads():
    try:
        import orjson
    except ImportError:
        print("orjson is not installed: its column is left out (python3 -m pip install orjson)", flush=True)
        return None
    return orjson.loads


def runs_text(rates):
    return ", ".join(f"{r:,.0f}" for r in rates)


def main():
    import os

    parser = argparse.ArgumentParser()
    parser.add_argument("--venue", required=True)
    parser.add_argument("--frames", type=int, default=100000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--resident", type=int, default=0, metavar="MIB",
                        help="keep this much of the allocator's arenas mapped before each drain (see above)")
    args = parser.parse_args()
    if not hasattr(ox, "_testing_trust_ca"):
        raise SystemExit("build the loopback module first (see the top of this file)")
    os.environ["OLVANE_BENCH_VENUE"] = args.venue
    os.environ["OLVANE_BENCH_FRAMES"] = str(args.frames)
    venue = importlib.import_module(args.venue)
    frames = venue.frames(args.frames)
    rest_hosts, stream_hosts = market_hosts(ox, args.venue)
    stream_hosts += getattr(venue, "HANDED_OUT_HOSTS", [])
    fast_loads = orjson_loads()
    pki = TestPki(ox)
    rates, plain, fast = [], [], []
    # The same figures by this thread's CPU time: steadier than the clock on a
    # loaded machine (the drain runs on this thread; the frames arrived before it).
    cpu_rates, cpu_plain, cpu_fast = [], [], []
    # orjson with its results kept as a poll keeps its events, by CPU time:
    # with the collector on, and paused.
    cpu_kept, cpu_kept_paused = [], []
    try:
        for run in range(args.runs):
            loop = LoopbackVenue(ox, pki, rest_hosts, stream_hosts, http_handler, on_text)
            try:
                ex = venue.subscribe(ox)
                # Queued first, then drained: both sides start from frames already received.
                # A venue that says nothing for the transport's liveness window
                # (while it builds a large burst) is dropped, and the burst then
                # never completes: that ends the run rather than waiting forever.
                sent = loop.wait_sent(0, timeout=600)
                if sent is None:
                    raise SystemExit("the venue's burst was not written within 600 s: "
                                     "the stream ended before it (fewer frames, or a faster machine)")
                time.sleep(1.0)
                fast_before = parser_fps(fast_loads, frames) if fast_loads else None
                pinned = resident_arenas(args.resident)
                f0 = minor_faults()
                got, t0, c0 = 0, time.perf_counter(), time.thread_time()
                deadline = t0 + 120
                while got < sent and time.perf_counter() < deadline:
                    got += venue.count(ex.poll_events())
                took, cpu = time.perf_counter() - t0, time.thread_time() - c0
                faults = None if f0 is None else minor_faults() - f0
                del pinned
                if got < sent:
                    raise SystemExit(f"only {got} of {sent} events arrived")
                rates.append(sent / took)
                cpu_rates.append(sent / cpu)
                if fast_loads:
                    fast_after = parser_fps(fast_loads, frames)
                    wall, spent = beside(fast_before, fast_after)
                    fast.append(wall)
                    cpu_fast.append(spent)
            finally:
                loop.close()
            wall, spent = parser_fps(json.loads, frames)
            plain.append(wall)
            cpu_plain.append(spent)
            line = f"run {run + 1}: {sent} frames drained in {took:.3f} s: {sent / took:,.0f} frames/s"
            if faults is not None:
                line += f" ({faults:,} page faults)"
            line += f"; json.loads {plain[-1]:,.0f}"
            if fast_loads:
                line += f"; orjson {fast[-1]:,.0f} (before the drain {fast_before[0]:,.0f}, after {fast_after[0]:,.0f})"
            line += f"; by CPU time: {cpu_rates[-1]:,.0f}, json.loads {cpu_plain[-1]:,.0f}"
            if fast_loads:
                line += f", orjson {cpu_fast[-1]:,.0f}"
                cpu_kept.append(kept_parser_fps(fast_loads, frames, collector=True)[1])
                cpu_kept_paused.append(kept_parser_fps(fast_loads, frames, collector=False)[1])
                line += f", orjson kept {cpu_kept[-1]:,.0f}, kept with the collector paused {cpu_kept_paused[-1]:,.0f}"
            print(line, flush=True)
    finally:
        pki.close()
    size = sum(len(f.encode()) for f in frames) / len(frames)
    print(summary(f"{args.venue}: {size:,.0f} bytes a frame; poll_events into dicts {{mine}} frames/s (runs: {{runs}})",
                  rates, plain, fast))
    print(summary(f"{args.venue} by CPU time: poll_events {{mine}} ({{runs}})", cpu_rates, cpu_plain, cpu_fast))
    if fast_loads:
        print(summary(f"{args.venue} by CPU time, orjson's results kept as a poll's: poll_events {{mine}} ({{runs}})",
                      cpu_rates, [], cpu_kept, "orjson kept") +
              summary("", cpu_rates, [], cpu_kept_paused, "orjson kept with the collector paused"))


def summary(head, rates, plain, fast, fast_name="orjson"):
    """One summary line: the module's median (put into `head`), then each
    parser's median and the module's ratio to it, and the median of the
    ratios run by run: a run's drain and its parsing follow each other within
    a second or two, so on a machine whose speed drifts (a shared host) the
    ratio of one run is steadier than the medians taken apart."""
    mine = statistics.median(rates)
    line = head.format(mine=f"{mine:,.0f}", runs=runs_text(rates))
    for name, parsed in (("json.loads", plain), (fast_name, fast)):
        if parsed:
            ref = statistics.median(parsed)
            by_run = [m / p for m, p in zip(rates, parsed)]
            line += (f"; {name} {ref:,.0f} ({runs_text(parsed)}); ratio {mine / ref:.2f}x, "
                     f"run by run {statistics.median(by_run):.2f}x ({', '.join(f'{r:.2f}' for r in by_run)})")
    return line


if __name__ == "__main__":
    main()
