"""Binance market-stream decoding into Python event dicts, live over a loopback
WebSocket, against `json.loads` of the same frames in plain Python, in one run.

A burst of spot depth updates (five levels a side) alternating with trades, the
same frames as bench/binance_decode_bench.cpp makes, is sent by a TLS WebSocket
server on 127.0.0.1 to `Exchange.connect("binance", ...)` after it has
subscribed to trades and the book; the measured figure is frames divided by the
time spent inside `poll_events()` calls until every frame's event dict came
back. Two ways of draining:

  live     poll_events() in a loop while the frames arrive (empty calls counted)
  drained  wait until the server has written the whole burst and a short settle,
           then drain in as few calls as it takes

The drained figure is the decoding throughput (queued frames through the
decoder into finished dicts), which is what json.loads is compared with. The
live one is the pipeline's: a drain keeps taking frames while the transport
worker keeps delivering them, so one call spans the burst's arrival and the
figure is bounded by the loopback server and the TLS worker as much as by the
decoder.

The reference is `json.loads` of every frame of the same burst in the same
interpreter (best of several passes), frames per second.

    python3 bench/live_stream_bench.py --build    # PKI, bundle, build, shim, run
    python3 bench/live_stream_bench.py            # run against the existing build
    python3 bench/live_stream_bench.py --mix trades --variants drained
    python3 bench/live_stream_bench.py --no-gc --rounds 1 --variants drained \
            --perf build/bench-live/stream.perf.data    # perf record of the drain call

The module only trusts roots compiled into it and only knows the venue's URL
(wss://stream.binance.com:9443/ws), so this uses the benchmark build of
bench/loopback_pki.py (test CA among its roots, certificate valid for
stream.binance.com) and an LD_PRELOAD shim whose getaddrinfo answers
stream.binance.com with 127.0.0.1 and the local server's port; every other name
goes to the real resolver. The script re-runs itself with the shim preloaded
and refuses to connect unless the name resolves to loopback through it.
The server runs in its own process so it does not share the measured GIL.
"""
import argparse
import base64
import ctypes
import gc
import hashlib
import json
import os
import select
import signal
import socket
import ssl
import statistics
import subprocess
import sys
import time
from pathlib import Path

from loopback_pki import BUILD_DIR, bundle_and_build, make_pki

STREAM_HOST = "stream.binance.com"
STREAM_PORT = 9443
MARKET = "BTC/USDT"
PORT_ENV = "OLVANE_BENCH_STREAM_PORT"
SHIM_NAME = "resolve_loopback.so"

SHIM_SOURCE = r"""
// getaddrinfo that answers the stream host with loopback, so that a client
// that only knows the venue's URL reaches the benchmark's server.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netdb.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>

typedef int (*gai_fn)(const char*, const char*, const struct addrinfo*, struct addrinfo**);

static unsigned long mapped;

// Calls answered with loopback, read by the benchmark through ctypes to
// check that the transport's resolver came through here.
unsigned long olvane_bench_mapped(void) { return __atomic_load_n(&mapped, __ATOMIC_SEQ_CST); }

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** res) {
    gai_fn real = (gai_fn)dlsym(RTLD_NEXT, "getaddrinfo");
    if (real == NULL) return EAI_FAIL;
    if (node == NULL || strcasecmp(node, "@HOST@") != 0) return real(node, service, hints, res);
    const char* port = getenv("@PORT_ENV@");
    if (port == NULL || *port == '\0') return EAI_NONAME;  // never fall through to the real host
    struct addrinfo h;
    memset(&h, 0, sizeof h);
    if (hints != NULL) {
        h.ai_socktype = hints->ai_socktype;
        h.ai_protocol = hints->ai_protocol;
    }
    h.ai_family = AF_INET;
    h.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    __atomic_add_fetch(&mapped, 1, __ATOMIC_SEQ_CST);
    return real("127.0.0.1", port, &h, res);
}
""".replace("@HOST@", STREAM_HOST).replace("@PORT_ENV@", PORT_ENV)


# ------------------------------------------------------------------ frames ---

def burst(count, mix="both"):
    """bench/binance_decode_bench.cpp's burst(): depth updates with five levels
    a side on even indices, trades on odd ones. `mix` keeps only one kind (the
    indices, and so the values, stay those of the mixed burst)."""
    frames = []
    update = 40000000000
    for i in range(count):
        ms = str(1700000000000 + i)
        px = f"{43000 + i % 500}.{10 + i % 90}"
        if i % 2 == 0:
            if mix != "trades":
                bids = ",".join(f'["{px}{l}","0.{1000 + l * 37 + i % 7}"]' for l in range(5))
                asks = ",".join(f'["{px}{9 - l}","1.{2000 + l * 11 + i % 5}"]' for l in range(5))
                frames.append(f'{{"e":"depthUpdate","E":{ms},"s":"BTCUSDT","U":{update},"u":{update + 7},'
                              f'"b":[{bids}],"a":[{asks}]}}')
            update += 8
        elif mix != "depth":
            frames.append(f'{{"e":"trade","E":{ms},"s":"BTCUSDT","t":{3000000 + i},"p":"{px}",'
                          f'"q":"0.00{100 + i % 900}","T":{ms},"m":{"true" if i % 3 else "false"},"M":true}}')
    return frames


def burst_frames(count, mix):
    """`count` frames of the given mix (a one-kind burst takes twice the indices)."""
    return burst(count if mix == "both" else 2 * count, mix)[:count]


# ------------------------------------------------------------------ server ---

WS_GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def ws_frame(payload, opcode=0x1):
    n = len(payload)
    if n < 126:
        head = bytes((0x80 | opcode, n))
    elif n < 65536:
        head = bytes((0x80 | opcode, 126)) + n.to_bytes(2, "big")
    else:
        head = bytes((0x80 | opcode, 127)) + n.to_bytes(8, "big")
    return head + payload


class ClientFrames:
    """Reads the client's masked frames (RFC 6455 5.2), joining fragments."""

    def __init__(self, sock, pending=b""):
        self.sock, self.buf = sock, bytearray(pending)

    def _need(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError
            self.buf += chunk

    def next(self):
        message, first_opcode = bytearray(), None
        while True:
            self._need(2)
            b0, b1 = self.buf[0], self.buf[1]
            n, at = b1 & 0x7F, 2
            if n == 126:
                self._need(4)
                n, at = int.from_bytes(self.buf[2:4], "big"), 4
            elif n == 127:
                self._need(10)
                n, at = int.from_bytes(self.buf[2:10], "big"), 10
            if not b1 & 0x80:
                raise ValueError("unmasked client frame")
            self._need(at + 4 + n)
            mask = self.buf[at:at + 4]
            body = bytes(c ^ mask[k & 3] for k, c in enumerate(self.buf[at + 4:at + 4 + n]))
            del self.buf[:at + 4 + n]
            opcode = b0 & 0x0F
            if opcode >= 0x8:  # control frames may sit between fragments
                return opcode, body
            if first_opcode is None:
                first_opcode = opcode
            message += body
            if b0 & 0x80:
                return first_opcode, bytes(message)


def handshake(conn):
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = conn.recv(65536)
        if not chunk or len(head) > 65536:
            raise EOFError
        head += chunk
    head, _, rest = head.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {k.strip().lower(): v.strip() for k, _, v in (l.partition(":") for l in lines[1:])}
    key = headers.get("sec-websocket-key", "")
    if headers.get("upgrade", "").lower() != "websocket" or not key:
        conn.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        raise ValueError(f"not a WebSocket upgrade: {lines[0]!r}")
    accept = base64.b64encode(hashlib.sha1(key.encode() + WS_GUID).digest())
    # No extensions: the frames go out uncompressed, as the venue sends them.
    conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")
    return lines[0], headers.get("host", ""), rest


def tls_listener(cert, key):
    """A TLS server context and a listener on 127.0.0.1 whose port goes to
    stdout for the parent; SIGTERM ends the process."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    listener = socket.create_server(("127.0.0.1", 0))
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    print(listener.getsockname()[1], flush=True)
    return ctx, listener


def serve_streams(cert, key, handle):
    """Listens (tls_listener) and, for one client at a time, runs
    `handle(serial, conn, reader, request line, Host)` once its TLS and
    WebSocket handshakes are done; a client that closes or fails ends only its
    own connection."""
    ctx, listener = tls_listener(cert, key)
    serial = 0
    while True:
        raw, _ = listener.accept()
        raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        serial += 1
        try:
            conn = ctx.wrap_socket(raw, server_side=True)
            request, host, rest = handshake(conn)
            handle(serial, conn, ClientFrames(conn, rest), request, host)
        except (EOFError, ConnectionError, ssl.SSLError, ValueError, OSError) as e:
            if not isinstance(e, (EOFError, ConnectionError)):
                sys.stderr.write(f"server: connection {serial}: {e!r}\n")
        finally:
            raw.close()


def hold_until_close(conn, reader):
    """Answers pings until the client's Close, which is answered too."""
    while True:
        opcode, body = reader.next()
        if opcode == 0x8:
            conn.sendall(ws_frame(body[:2], 0x8))
            return
        if opcode == 0x9:
            conn.sendall(ws_frame(body, 0xA))


def read_subscriptions(conn, reader, count):
    """Acknowledges SUBSCRIBE messages (answering pings meanwhile) until
    `count` have come; returns their params. EOFError when the client closes."""
    params, seen = [], 0
    while seen < count:
        opcode, body = reader.next()
        if opcode == 0x8:
            raise EOFError
        if opcode == 0x9:
            conn.sendall(ws_frame(body, 0xA))
            continue
        msg = json.loads(body)
        if msg.get("method") != "SUBSCRIBE":
            sys.stderr.write(f"server: unexpected client message {body!r}\n")
            continue
        seen += 1
        params += msg.get("params", [])
        conn.sendall(ws_frame(json.dumps({"result": None, "id": msg.get("id")},
                                         separators=(",", ":")).encode()))
    return params


def serve(cert, key, frames_count, mix, subscriptions):
    """One connection at a time: handshake, acknowledge `subscriptions`
    SUBSCRIBE messages, write the burst, tell the parent on stdout, then hold
    the connection open until the client closes it."""
    # Pre-framed and joined before any client comes, so that writing is all
    # the server does while the client is measured.
    frames = burst_frames(frames_count, mix)
    wire = b"".join(ws_frame(f.encode()) for f in frames)
    def handle(serial, conn, reader, request, host):
        params = read_subscriptions(conn, reader, subscriptions)
        t0 = time.perf_counter()
        view = memoryview(wire)
        for at in range(0, len(wire), 1 << 18):
            conn.sendall(view[at:at + (1 << 18)])
        took = time.perf_counter() - t0
        print(json.dumps({"connection": serial, "request": request, "host": host, "params": params,
                          "frames": len(frames), "bytes": len(wire), "seconds": took}), flush=True)
        hold_until_close(conn, reader)

    serve_streams(cert, key, handle)


# ---------------------------------------------------------- measured side ---

class Server:
    def __init__(self, cert, key, frames, mix, subscriptions):
        env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        self.proc = subprocess.Popen([sys.executable, __file__, "--role", "server", str(cert), str(key),
                                      str(frames), mix, str(subscriptions)],
                                     stdout=subprocess.PIPE, text=True, env=env)
        line = self.proc.stdout.readline()
        if not line.strip().isdigit():
            self.proc.kill()
            raise SystemExit("stream server did not start")
        self.port = int(line)

    def sent(self, timeout):
        """The server's note that it wrote a whole burst, or None."""
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        if not ready:
            return None
        line = self.proc.stdout.readline()
        return json.loads(line) if line else None

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def check_loopback_resolution(shim):
    """The transport only knows the venue's name: refuse to connect unless the
    preloaded shim answers it with loopback."""
    infos = socket.getaddrinfo(STREAM_HOST, STREAM_PORT, type=socket.SOCK_STREAM)
    addresses = {info[4][0] for info in infos}
    if addresses != {"127.0.0.1"}:
        raise SystemExit(f"{STREAM_HOST} resolves to {addresses}, not loopback: is the shim preloaded?")
    return shim.olvane_bench_mapped()


class Expected:
    """What each frame's dict must hold, for checking after the timing."""

    def __init__(self, frames):
        self.frames = frames

    def check(self, events):
        problems = []
        if len(events) != len(self.frames):
            problems.append(f"{len(events)} events for {len(self.frames)} frames")
        for i, (frame, ev) in enumerate(zip(self.frames, events)):
            f = json.loads(frame)
            if f["e"] == "trade":
                want = {"type": "trade", "symbol": MARKET, "price": float(f["p"]), "quantity": float(f["q"]),
                        "side": "sell" if f["m"] else "buy", "timestamp": f["T"]}
                if ev != want:
                    problems.append(f"event {i}: {ev!r} != {want!r}")
            else:
                text = ev.get("type", "") if isinstance(ev, dict) else ""
                if not (text.startswith("BookDelta") and str(f["U"]) in text and str(f["u"]) in text):
                    problems.append(f"event {i}: not the book update of frame {i}: {ev!r}")
            if len(problems) >= 5:
                break
        return problems


def kind_of(ev):
    t = ev.get("type", "")
    return "trade" if t == "trade" else "book" if t.startswith("BookDelta") else "other"


def connect_and_subscribe(ox, mix):
    ex = ox.Exchange.connect("binance", ox.Credentials("bench-key", "bench-secret"))
    if mix != "depth":
        ex.subscribe_trades(MARKET)
    if mix != "trades":
        ex.subscribe_book(MARKET)
    return ex


def run_connection(ox, server, shim, args, variant):
    """One connection: subscribe, receive the burst, drain it. Returns the
    figures and the events (in order)."""
    clock = time.perf_counter_ns
    before = shim.olvane_bench_mapped()
    cpu0 = time.process_time_ns()
    ex = connect_and_subscribe(ox, args.mix)
    events, calls, empty_calls, poll_ns, empty_ns = [], 0, 0, 0, 0
    note, largest = None, 0
    deadline = time.monotonic() + args.timeout

    def poll():
        nonlocal calls, empty_calls, poll_ns, empty_ns, largest
        t0 = clock()
        got = ex.poll_events()
        dt = clock() - t0
        calls += 1
        poll_ns += dt
        if not got:
            empty_calls += 1
            empty_ns += dt
        largest = max(largest, len(got))
        events.extend(got)
        return got

    if variant == "drained":
        note = server.sent(args.timeout)
        if note is None:
            raise SystemExit("the server did not finish sending in time")
        time.sleep(args.settle)
        cpu_before_drain = time.process_time_ns()
        if args.perf:
            # DWARF unwinding: the module is built without frame pointers.
            perf = subprocess.Popen(["perf", "record", "-F", "2000", "--call-graph", "dwarf,32768",
                                     "-p", str(os.getpid()), "-o", str(args.perf)], stderr=subprocess.DEVNULL)
            time.sleep(1.0)  # perf attaches to the threads asynchronously
    while len(events) < args.frames:
        got = poll()
        if variant == "drained" and not got:
            time.sleep(0.001)  # not inside a timed call; the worker is still behind
        if any(kind_of(ev) == "other" for ev in got):
            bad = next(ev for ev in got if kind_of(ev) == "other")
            raise SystemExit(f"unexpected event {bad!r} (did the connection fail?)")
        if time.monotonic() > deadline:
            raise SystemExit(f"timed out with {len(events)} of {args.frames} events")
    if variant == "drained" and args.perf:
        perf.send_signal(signal.SIGINT)
        perf.wait()
    cpu = time.process_time_ns() - cpu0
    if variant == "live":
        note = server.sent(args.timeout)
    mapped = shim.olvane_bench_mapped() - before
    del ex  # closes the connection; the server then waits for the next one
    return {
        "fps": args.frames / (poll_ns / 1e9),
        "poll_ms": poll_ns / 1e6,
        "calls": calls,
        "empty_calls": empty_calls,
        "empty_ms": empty_ns / 1e6,
        "largest": largest,
        "cpu_ms": cpu / 1e6,
        "worker_ms": (cpu_before_drain - cpu0) / 1e6 if variant == "drained" else None,
        "mapped": mapped,
        "note": note,
    }, events


def reference_fps(frames, passes, keep):
    """json.loads of every frame, best of `passes`; `keep` holds the results in
    a list, as poll_events() hands them over, instead of dropping each one."""
    loads = json.loads
    best = 0.0
    for _ in range(passes):
        if keep:
            t0 = time.perf_counter_ns()
            out = [loads(f) for f in frames]
            dt = time.perf_counter_ns() - t0
            del out
        else:
            t0 = time.perf_counter_ns()
            for f in frames:
                loads(f)
            dt = time.perf_counter_ns() - t0
        best = max(best, len(frames) / (dt / 1e9))
    return best


def measure(args):
    sys.path.insert(0, str(args.module_dir.resolve()))
    import _olvane_exchange as ox

    shim = ctypes.CDLL(str(args.shim))
    subscriptions = 1 if args.mix != "both" else 2
    server = Server(args.cert, args.key, args.frames, args.mix, subscriptions)
    os.environ[PORT_ENV] = str(server.port)
    try:
        check_loopback_resolution(shim)
        frames = burst_frames(args.frames, args.mix)
        expected = Expected(frames)
        size = sum(len(f) for f in frames)
        print(f"burst: {len(frames)} frames ({args.mix}), {size / len(frames):.1f} bytes on average; "
              f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}; gc "
              f"{'off' if args.no_gc else 'on'}")
        if args.no_gc:
            gc.disable()

        results = {v: [] for v in args.variants}
        ref_drop, ref_keep = [], []
        checked = False
        for r in range(args.rounds):
            ref_drop.append(reference_fps(frames, args.passes, keep=False))
            ref_keep.append(reference_fps(frames, args.passes, keep=True))
            for variant in args.variants:
                figures, events = run_connection(ox, server, shim, args, variant)
                results[variant].append(figures)
                if not checked:
                    note = figures["note"]
                    print(f"server saw: {note['request']!r}, Host {note['host']!r}, params {note['params']}; "
                          f"wrote {note['bytes'] / 1e6:.1f} MB in {note['seconds'] * 1e3:.0f} ms; "
                          f"shim answered {figures['mapped']} resolve(s) for the connection")
                    kinds = {}
                    for ev in events:
                        kinds[kind_of(ev)] = kinds.get(kind_of(ev), 0) + 1
                    print(f"events: {kinds}")
                    sample = {k: next((ev for ev in events if kind_of(ev) == k), None) for k in ("trade", "book")}
                    for k, ev in sample.items():
                        if ev is not None:
                            print(f"  sample {k}: {ev!r}")
                    if sample["book"] is not None and list(sample["book"]) == ["type"]:
                        print("  (book updates come back as their diagnostic text under 'type', no levels as data)")
                    problems = expected.check(events)
                    for p in problems:
                        print(f"  MISMATCH {p}")
                    if problems:
                        return 1
                    print("  every event matches its frame")
                    checked = True
                if figures["mapped"] != 1:
                    print(f"  note: the shim answered {figures['mapped']} resolves for one connection")
                del events
                gc.collect()
    finally:
        server.stop()

    def spread(values, fmt="{:,.0f}"):
        lo, med, hi = min(values), statistics.median(values), max(values)
        return f"median {fmt.format(med)}  [{fmt.format(lo)} .. {fmt.format(hi)}]"

    print(f"\n{args.rounds} round(s); frames/s (median [min .. max] over rounds)")
    ref = statistics.median(ref_drop)
    print(f"  {'json.loads, each result dropped':34s} {spread(ref_drop)}   (best of {args.passes} per round)")
    print(f"  {'json.loads, results kept in a list':34s} {spread(ref_keep)}")
    for variant, rows in results.items():
        fps = [row["fps"] for row in rows]
        print(f"  {'module poll_events, ' + variant:34s} {spread(fps)}   ratio module/json.loads "
              f"{statistics.median(fps) / ref:.2f} [{min(fps) / ref:.2f} .. {max(fps) / ref:.2f}]")
        for row in rows:
            extra = ""
            if row["worker_ms"] is not None:
                extra = f", process cpu before the drain (transport worker) {row['worker_ms']:.0f} ms"
            print(f"      {row['calls']} calls, {row['poll_ms']:.1f} ms inside poll_events, of which "
                  f"{row['empty_calls']} empty calls {row['empty_ms']:.1f} ms; largest {row['largest']} events; "
                  f"process cpu {row['cpu_ms']:.0f} ms{extra}")
    if "drained" in results:
        drained = statistics.median([r["fps"] for r in results["drained"]])
        print(f"  goal (decoding into finished dicts, drained, faster than json.loads): "
              f"{'met' if drained > ref else 'NOT met'}")
    return 0


# ------------------------------------------------------------------- setup ---

def build_shim(out_dir):
    out_dir.mkdir(parents=True, exist_ok=True)
    src, lib = out_dir / "resolve_loopback.c", out_dir / SHIM_NAME
    if not src.exists() or src.read_text() != SHIM_SOURCE:
        src.write_text(SHIM_SOURCE)
    if not lib.exists() or lib.stat().st_mtime < src.stat().st_mtime:
        subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-Wall", "-o", str(lib), str(src), "-ldl"], check=True)
    return lib


def add_loopback_options(ap):
    """Where the PKI, build and module are, and the measured role's own paths."""
    ap.add_argument("--pki", type=Path, default=BUILD_DIR / "pki", help="where the test PKI and bundle live")
    ap.add_argument("--build", action="store_true", help="configure and build build/bench-live with the bundle")
    ap.add_argument("--module-dir", type=Path, default=BUILD_DIR / "python")
    ap.add_argument("--cert", type=Path, help=argparse.SUPPRESS)
    ap.add_argument("--key", type=Path, help=argparse.SUPPRESS)
    ap.add_argument("--shim", type=Path, help=argparse.SUPPRESS)


def run_measured(script, args, extra):
    """Makes the test PKI, the bundle (and the benchmark build, with --build)
    and the resolver shim, then runs `script` again as the measured role with
    the shim preloaded and `extra` arguments; returns its exit status (1 after
    telling how to build the module when there is none)."""
    ca, cert, key = make_pki(args.pki.resolve())
    commands = bundle_and_build(args.pki.resolve(), ca, args.build)
    if not list(args.module_dir.glob("_olvane_exchange*")):
        print(f"no module in {args.module_dir}; build it with --build or:", file=sys.stderr)
        for cmd in commands:
            print("  " + " ".join(cmd), file=sys.stderr)
        return 1
    shim = build_shim(BUILD_DIR / "shim")
    child = [sys.executable, str(script), "--role", "measure", "--cert", str(cert), "--key", str(key),
             "--shim", str(shim), "--module-dir", str(args.module_dir.resolve()), *extra]
    return subprocess.run(child, env=dict(os.environ, LD_PRELOAD=str(shim))).returncode


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--role", nargs="+", help=argparse.SUPPRESS)
    ap.add_argument("-n", "--frames", type=int, default=100_000, help="frames in the burst (default 100000)")
    ap.add_argument("--mix", choices=("both", "trades", "depth"), default="both",
                    help="both kinds alternating (default), or one kind only")
    ap.add_argument("--variants", nargs="+", choices=("live", "drained"), default=["live", "drained"])
    ap.add_argument("--rounds", type=int, default=3, help="connections per variant (default 3)")
    ap.add_argument("--passes", type=int, default=5, help="json.loads passes per round, best kept (default 5)")
    ap.add_argument("--settle", type=float, default=0.5, help="seconds after the server's last write (drained)")
    ap.add_argument("--timeout", type=float, default=120.0, help="seconds a connection may take")
    ap.add_argument("--no-gc", action="store_true", help="disable the cyclic collector on both sides")
    ap.add_argument("--perf", type=Path,
                    help="perf record (DWARF call graphs, all threads) around each drained round's drain calls "
                         "into this file (the last round's is kept)")
    add_loopback_options(ap)
    args = ap.parse_args()

    if args.role:
        if args.role[0] == "server":
            serve(args.role[1], args.role[2], int(args.role[3]), args.role[4], int(args.role[5]))
        elif args.role[0] == "measure":
            return measure(args)
        return 0

    extra = ["--frames", str(args.frames), "--mix", args.mix, "--variants", *args.variants,
             "--rounds", str(args.rounds), "--passes", str(args.passes), "--settle", str(args.settle),
             "--timeout", str(args.timeout)]
    if args.no_gc:
        extra.append("--no-gc")
    if args.perf:
        extra += ["--perf", str(args.perf.resolve())]
    return run_measured(__file__, args, extra)


if __name__ == "__main__":
    sys.exit(main())
