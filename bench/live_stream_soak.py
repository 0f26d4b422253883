"""Soak of a reconnecting market stream: millions of Binance trade frames over a
loopback TLS WebSocket, the server ending the connection every 100,000 frames,
drained by `poll_events()` from Python. Run by hand, never in CI.

Every frame carries its sequence number (as the trade's time and, through the
price, its value), and the sequence goes on across connections: the server's
k-th connection sends frames k*N .. (k+1)*N-1 once the client has
subscribed. So every frame's event must arrive exactly once, in order, between
the drops, each drop shows as one Disconnected followed by one Reconnected, and
nothing may be lost or repeated across a reconnect. Resident memory is printed
at every drop; after the first it must stay flat.

Two ways of ending a connection:

  cut    the server writes its last frame and half-closes TCP (no Close frame,
         no TLS close_notify): the client's read fails at once
  stall  the server stops reading and writing and keeps the socket open: only
         the transport's liveness check (ping, then the wait for any answer)
         notices; with the production bounds that takes 25 s

    python3 bench/live_stream_soak.py --build            # PKI, bundle, build, shim, run
    python3 bench/live_stream_soak.py                    # 2,000,000 frames, a cut every 100,000
    python3 bench/live_stream_soak.py --stall-every 5    # every fifth drop a silent stall
    python3 bench/live_stream_soak.py --rate 50000       # the server paced to 50,000 frames/s

Memory is read once the batch of events holding the drop is released and
before the server, which pauses after each resubscription, sends again: the
queues are empty then. Unpaced, the server writes far faster than Python turns
frames into dicts, so each connection's frames pile up in the transport's queue
and in one poll's list, and what the allocators keep of that peak makes RSS
wander from drop to drop; paced, RSS shows the steady state. Beside RSS each
drop shows RSS after malloc_trim, the bytes the C allocator has handed out and
not taken back (mallinfo2), and CPython's allocated blocks: a leak grows those,
however the allocators keep their free memory (this script's own record of
each drop adds a few Python blocks per drop).

Like bench/live_stream_bench.py (whose server pieces and resolver shim it
uses), it needs the benchmark build of bench/loopback_pki.py, whose roots
include a throw-away test CA; the shim answers stream.binance.com with
127.0.0.1, so the module connects to the venue's URL and reaches the local
server only.
"""
import argparse
import ctypes
import json
import os
import select
import socket
import ssl
import subprocess
import sys
import time

from live_stream_bench import (PORT_ENV, add_loopback_options, check_loopback_resolution, hold_until_close,
                               read_subscriptions, run_measured, serve_streams, ws_frame)

MARKET = "BTC/USDT"
BASE_MS = 1700000000000


def frame(seq):
    """Trade frame number `seq`: its time is BASE_MS + seq, its price and
    quantity follow from seq as well."""
    return (f'{{"e":"trade","E":{BASE_MS + seq},"s":"BTCUSDT","t":{seq},"p":"{price_text(seq)}",'
            f'"q":"{quantity_text(seq)}","T":{BASE_MS + seq},"m":{"true" if seq % 3 else "false"},"M":true}}')


def price_text(seq):
    return f"{30000 + seq % 10000}.{seq % 100:02d}"


def quantity_text(seq):
    return f"0.{1000 + seq % 9000}"


def proc_status(field):
    """A number from this process's /proc status ("VmRSS" in KiB, "Threads")."""
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def rss_kib():
    return proc_status("VmRSS")


class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
                 "fordblks", "keepcost")]


def heap_in_use(libc):
    """Bytes the C allocator has handed out and not yet taken back (all
    arenas, plus its direct mappings): what grows with a leak, whatever the
    allocator keeps besides."""
    libc.mallinfo2.restype = MallInfo2
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd


# ------------------------------------------------------------------ server ---

def serve(cert, key, total, every, stall_every, pause, rate):
    done = {"sent": 0, "drops": 0}

    def handle(serial, conn, reader, request, host):
        read_subscriptions(conn, reader, 1)
        if serial > 1:
            time.sleep(pause)  # lets the client take its measurement between connections
        first, last = done["sent"], min(done["sent"] + every, total)
        t0 = time.perf_counter()
        # Paced: 1/100 s worth of frames per write; else 2000 frames a write.
        per_write = max(1, rate // 100) if rate else 2000
        for at in range(first, last, per_write):
            upto = min(at + per_write, last)
            conn.sendall(b"".join(ws_frame(frame(seq).encode()) for seq in range(at, upto)))
            if rate:
                ahead = t0 + (upto - first) / rate - time.perf_counter()
                if ahead > 0:
                    time.sleep(ahead)
        done["sent"] = last
        if last >= total:
            how = "hold"
        elif stall_every and (done["drops"] + 1) % stall_every == 0:
            how = "stall"
        else:
            how = "cut"
        print(json.dumps({"connection": serial, "first": first, "last": last - 1, "how": how,
                          "seconds": time.perf_counter() - t0}), flush=True)
        if how == "hold":
            hold_until_close(conn, reader)
            return
        done["drops"] += 1
        if how == "cut":
            # FIN after the data: everything written still arrives, then the
            # stream just ends, without a Close frame or close_notify. (The SSL
            # socket's shutdown drops its TLS state: what is read afterwards are
            # raw bytes, which are discarded.)
            conn.shutdown(socket.SHUT_WR)
            drain_until_closed(conn)
        else:
            # Neither read nor write: whatever the client sends stays unread in
            # the kernel, no ping gets its pong.
            wait_until_closed(conn)

    serve_streams(cert, key, handle)


def drain_until_closed(conn):
    """Reads (and drops) what the client still sends until it closes, so that
    closing here never resets the connection under data in flight."""
    try:
        while conn.recv(65536):
            pass
    except (OSError, ssl.SSLError):
        pass


def wait_until_closed(conn):
    """Waits, reading nothing, until the client has closed its end (the socket
    turns readable with a hang-up) or a minute passes."""
    poller = select.poll()
    poller.register(conn.fileno(), select.POLLRDHUP | select.POLLHUP | select.POLLERR)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        if poller.poll(200):
            return


# ------------------------------------------------------------ measured side ---

class Server:
    def __init__(self, cert, key, total, every, stall_every, pause, rate):
        env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        self.proc = subprocess.Popen([sys.executable, __file__, "--role", "server", str(cert), str(key),
                                      str(total), str(every), str(stall_every), str(pause), str(rate)],
                                     stdout=subprocess.PIPE, text=True, env=env)
        line = self.proc.stdout.readline()
        if not line.strip().isdigit():
            self.proc.kill()
            raise SystemExit("soak server did not start")
        self.port = int(line)

    def notes(self, wait=0.0):
        """The server's notes of each connection written so far (waiting up
        to `wait` seconds for the first)."""
        out = []
        while select.select([self.proc.stdout], [], [], 0 if out else wait)[0]:
            line = self.proc.stdout.readline()
            if not line:
                break
            out.append(json.loads(line))
        return out

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def measure(args):
    sys.path.insert(0, str(args.module_dir.resolve()))
    import _olvane_exchange as ox

    shim = ctypes.CDLL(str(args.shim))
    libc = ctypes.CDLL("libc.so.6") if args.trim else None
    server = Server(args.cert, args.key, args.frames, args.every, args.stall_every, args.pause, args.rate)
    os.environ[PORT_ENV] = str(server.port)
    notes = []
    try:
        check_loopback_resolution(shim)
        expected_drops = (args.frames - 1) // args.every
        print(f"soak: {args.frames:,} trade frames, the server ends the connection every {args.every:,} "
              f"({expected_drops} drops{f', every {args.stall_every}. one a silent stall' if args.stall_every else ''}); "
              f"RSS at start {rss_kib() / 1024:.1f} MiB")
        ex = ox.Exchange.connect("binance", ox.Credentials("soak-key", "soak-secret"))
        ex.subscribe_trades(MARKET)

        seq = 0                 # next frame expected
        since_drop = 0          # frames between the last drop and now
        problems = []
        drops = []              # one record per Disconnected
        reconnects = 0
        last_frame_at = time.monotonic()
        started = time.monotonic()
        poll_calls = 0
        progress_deadline = time.monotonic() + args.stall_timeout
        awaiting_reconnect = False
        reported = None

        def report_drop(number, d):
            time.sleep(args.pause / 4)
            d["rss_kib"] = rss_kib()
            d["threads"] = proc_status("Threads")
            d["fds"] = len(os.listdir("/proc/self/fd"))
            line = ""
            if args.trim:
                libc.malloc_trim(0)
                d["trimmed_kib"] = rss_kib()
                d["heap_kib"] = heap_in_use(libc) // 1024
                d["py_blocks"] = sys.getallocatedblocks()
                line = (f" ({d['trimmed_kib'] / 1024:.1f} after malloc_trim; {d['heap_kib']:,} KiB "
                        f"allocated, {d['py_blocks']:,} Python blocks)")
            notes.extend(server.notes())
            d["how"] = next((n["how"] for n in notes if n["last"] == d["at_frame"] - 1), "?")
            print(f"  drop {number:2d} ({d['how']:5s}) after frame {d['at_frame'] - 1:>9,}: "
                  f"{d['frames']:,} frames since the last, RSS {d['rss_kib'] / 1024:6.1f} MiB{line}, "
                  f"{d['threads']} threads, {d['fds']} fds, noticed {d['silent_s']:5.2f} s after the last "
                  f"frame, at {d['t']:6.1f} s", flush=True)

        while seq < args.frames or awaiting_reconnect:
            got = ex.poll_events()
            poll_calls += 1
            if not got:
                if time.monotonic() > progress_deadline:
                    raise SystemExit(f"no progress for {args.stall_timeout:.0f} s at frame {seq:,}")
                time.sleep(0.001)
                continue
            progress_deadline = time.monotonic() + args.stall_timeout
            for ev in got:
                kind = ev.get("type")
                if kind == "trade":
                    if awaiting_reconnect:
                        problems.append(f"trade before Reconnected after drop {len(drops)}")
                    want_ts = BASE_MS + seq
                    if ev["timestamp"] != want_ts:
                        got_seq = ev["timestamp"] - BASE_MS
                        what = "repeated" if got_seq < seq else "missing"
                        problems.append(f"frame {got_seq:,} where {seq:,} was due ({what} frames)")
                        seq = max(seq, got_seq + 1)
                    else:
                        if (ev["price"] != float(price_text(seq)) or ev["quantity"] != float(quantity_text(seq))
                                or ev["symbol"] != MARKET or ev["side"] != ("sell" if seq % 3 else "buy")):
                            problems.append(f"frame {seq:,} decoded as {ev!r}")
                        seq += 1
                    since_drop += 1
                    last_frame_at = time.monotonic()
                elif kind == "Disconnected":
                    now = time.monotonic()
                    drops.append({"at_frame": seq, "frames": since_drop,
                                  "silent_s": now - last_frame_at, "t": now - started})
                    since_drop = 0
                    if awaiting_reconnect:
                        problems.append(f"two Disconnected without a Reconnected (drop {len(drops)})")
                    awaiting_reconnect = True
                elif kind == "Reconnected":
                    reconnects += 1
                    if not awaiting_reconnect:
                        problems.append("Reconnected without a Disconnected")
                    awaiting_reconnect = False
                    reported = drops[-1]
                else:
                    problems.append(f"unexpected event {ev!r}")
                if len(problems) > 20:
                    break
            if len(problems) > 20:
                break
            if reported is not None:
                # Taken once this batch of events is gone (what a caller that
                # keeps nothing holds between polls) and before the server,
                # which pauses after each subscription, sends again: the
                # queues are empty and the old connection's thread has ended.
                got = ev = None
                report_drop(len(drops), reported)
                reported = None
        elapsed = time.monotonic() - started
        end_rss = rss_kib()
        del ex
        notes.extend(server.notes(wait=1.0))
    finally:
        server.stop()

    print(f"\n{seq:,} frames in {elapsed:.1f} s ({seq / elapsed:,.0f} frames/s through poll_events, "
          f"{poll_calls:,} calls), {len(drops)} Disconnected, {reconnects} Reconnected, "
          f"{len(notes)} server connections")
    if drops:
        first = drops[0]["rss_kib"]
        rss = [d["rss_kib"] for d in drops]
        print(f"RSS at the drops: first {first / 1024:.1f} MiB, min {min(rss) / 1024:.1f}, "
              f"max {max(rss) / 1024:.1f}, last {rss[-1] / 1024:.1f} MiB "
              f"(last - first {(rss[-1] - first) / 1024:+.1f} MiB); at the end {end_rss / 1024:.1f} MiB")
        if args.trim:
            trimmed = [d["trimmed_kib"] for d in drops]
            heap = [d["heap_kib"] for d in drops]
            blocks = [d["py_blocks"] for d in drops]
            print(f"  after malloc_trim {min(trimmed) / 1024:.1f} .. {max(trimmed) / 1024:.1f} MiB; allocated "
                  f"{min(heap):,} .. {max(heap):,} KiB; Python blocks {blocks[0]:,} at the first drop, "
                  f"{blocks[-1]:,} at the last (this script keeps a record of each drop and server note)")
        for how in ("cut", "stall"):
            times = [d["silent_s"] for d in drops if d.get("how") == how]
            if times:
                print(f"  {how}: {len(times)} drops noticed {min(times):.2f} .. {max(times):.2f} s "
                      f"after the last frame")
    ok = (not problems and seq == args.frames and len(drops) == (args.frames - 1) // args.every
          and reconnects == len(drops))
    for p in problems[:20]:
        print(f"  PROBLEM {p}")
    print("every frame's event arrived exactly once, in order, between the drops" if ok else "SOAK FAILED")
    return 0 if ok else 1


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--role", nargs="+", help=argparse.SUPPRESS)
    ap.add_argument("-n", "--frames", type=int, default=2_000_000, help="frames in all (default 2000000)")
    ap.add_argument("--every", type=int, default=100_000, help="frames per connection (default 100000)")
    ap.add_argument("--stall-every", type=int, default=0,
                    help="make every k-th drop a silent stall instead of a cut (default 0: none)")
    ap.add_argument("--stall-timeout", type=float, default=90.0,
                    help="seconds without any event before giving up (default 90)")
    ap.add_argument("--rate", type=int, default=0,
                    help="frames per second the server sends (default 0: as fast as it can; then the "
                         "queues, and with them RSS, peak at whatever the drain lags behind)")
    ap.add_argument("--pause", type=float, default=0.2,
                    help="seconds the server waits after a resubscription before sending (default 0.2)")
    ap.add_argument("--no-trim", dest="trim", action="store_false",
                    help="print RSS only: not also after malloc_trim with the allocator's own count of the "
                         "bytes in use, which tell growth from memory the allocator merely keeps")
    add_loopback_options(ap)
    args = ap.parse_args()

    if args.role:
        if args.role[0] == "server":
            serve(args.role[1], args.role[2], int(args.role[3]), int(args.role[4]), int(args.role[5]),
                  float(args.role[6]), int(args.role[7]))
            return 0
        if args.role[0] == "measure":
            return measure(args)
        return 2

    extra = ["--frames", str(args.frames), "--every", str(args.every), "--stall-every", str(args.stall_every),
             "--stall-timeout", str(args.stall_timeout), "--pause", str(args.pause), "--rate", str(args.rate)]
    if not args.trim:
        extra.append("--no-trim")
    return run_measured(__file__, args, extra)


if __name__ == "__main__":
    sys.exit(main())
