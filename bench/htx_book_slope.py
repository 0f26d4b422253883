"""The cost of one book level on HTX's stream: the slope of the time a book
frame takes against its number of levels, over books of 10, 50, 150 and 300
levels a side, for poll_events into event dicts (bench/venue_stream_bench.py
draining a loopback connection) beside orjson.loads and json.loads of the same
frames.

The frames alternate one-trade pushes and whole-book pushes
(bench/venues/htx.py); the trade frames cost the same at every level count, so
the slope is the cost of a level alone (a level is one [price, amount] pair;
a book of N levels a side holds 2N).

    python3 bench/htx_book_slope.py [--root TREE] [--frames 20000] [--runs 3] [--levels 10,50,150,300] [--warm]

A drain's book texts are new memory, and the first drain of a process touches
each page of it first: on a VM where a first touch costs microseconds, that is
a large part of a level's cost. --warm drains twice in each module process,
with glibc told to keep freed heap mapped, and times the second drain, which
writes into pages already there, as a caller polling a steady stream does.

--root names the source tree whose loopback build (build/bench-loopback, see
bench/venue_stream_bench.py) is measured: another checkout gives a "before"
figure beside this one. Each module run is a process of its own; the runs
at the level counts are interleaved, and each figure is the median of its runs.
orjson is needed for its column (pip install orjson); it is never a dependency
of the module.
"""
import argparse
import importlib
import json
import os
import re
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent


def fit_slope(xs, ys):
    """Least-squares slope of ys over xs."""
    mx, my = statistics.fmean(xs), statistics.fmean(ys)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)


def htx_frames(levels, count):
    os.environ["OLVANE_BENCH_HTX_LEVELS"] = str(levels)
    sys.path.insert(0, str(HERE / "venues"))
    import htx

    return importlib.reload(htx).frames(count)


def parse_seconds(frames, loads):
    t0 = time.perf_counter()
    for f in frames:
        loads(f)
    return time.perf_counter() - t0


def module_seconds(root, levels, frames, warm):
    """A drain of `frames` frames by the module built in `root`: the first of a
    process, or with `warm` the second, on heap the first left mapped."""
    env = dict(os.environ, OLVANE_BENCH_HTX_LEVELS=str(levels))
    if warm:
        env.update(MALLOC_TRIM_THRESHOLD_="4000000000", MALLOC_TOP_PAD_="536870912")
    run = subprocess.run([sys.executable, str(root / "bench" / "venue_stream_bench.py"), "--venue", "htx",
                          "--frames", str(frames), "--runs", "2" if warm else "1"], env=env, capture_output=True,
                         text=True, timeout=900)
    drains = re.findall(r"(\d+) frames drained in ([0-9.]+) s", run.stdout)
    if run.returncode != 0 or not drains or int(drains[-1][0]) != frames:
        raise SystemExit(f"the drain at {levels} levels failed:\n{run.stdout}\n{run.stderr}")
    return float(drains[-1][1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", type=Path, default=HERE.parent)
    parser.add_argument("--frames", type=int, default=20000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--levels", default="10,50,150,300")
    parser.add_argument("--warm", action="store_true", help="time a process's second drain, on heap kept mapped")
    args = parser.parse_args()
    try:
        import orjson
    except ImportError:
        raise SystemExit("orjson is needed for its column: pip install orjson")
    levels = [int(n) for n in args.levels.split(",")]
    books = args.frames // 2  # every other frame is a book
    columns = {"module": {n: [] for n in levels}, "orjson": {n: [] for n in levels},
               "json": {n: [] for n in levels}}
    for run in range(args.runs):
        for n in levels:
            frames = htx_frames(n, args.frames)
            columns["module"][n].append(module_seconds(args.root.resolve(), n, args.frames, args.warm))
            columns["orjson"][n].append(parse_seconds(frames, orjson.loads))
            columns["json"][n].append(parse_seconds(frames, json.loads))
            print(f"run {run + 1}, {n} levels a side: module {columns['module'][n][-1]:.3f} s, "
                  f"orjson {columns['orjson'][n][-1]:.3f} s, json.loads {columns['json'][n][-1]:.3f} s", flush=True)
    print(f"\nroot {args.root.resolve()}; {args.frames} frames, {books} of them books; "
          f"{'second drain, heap kept mapped' if args.warm else 'first drain of a process'}; "
          f"ns for a trade and a book frame (median of {args.runs}, spread min..max)")
    print(f"{'levels a side':>14} " + " ".join(f"{c:>26}" for c in columns))
    slopes = {}
    for c, by_n in columns.items():
        slopes[c] = fit_slope([2 * n for n in levels], [statistics.median(by_n[n]) / books * 1e9 for n in levels])
    for n in levels:
        cells = []
        for c in columns:
            per = [s / books * 1e9 for s in columns[c][n]]
            cells.append(f"{statistics.median(per):>10,.0f} ({min(per):,.0f}..{max(per):,.0f})")
        print(f"{n:>14} " + " ".join(f"{x:>26}" for x in cells))
    print("ns a level (slope): " + ", ".join(f"{c} {s:.1f}" for c, s in slopes.items()) +
          f"; module / orjson {slopes['module'] / slopes['orjson']:.2f}")


if __name__ == "__main__":
    main()
