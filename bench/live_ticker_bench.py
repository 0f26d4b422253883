"""Loopback REST round trip of a live `ticker` through the whole stack (Python
call, throttle, curl, TLS, reply parsing, dict) against the same GET and
`json.loads` in plain Python over `http.client`, in one run.

The module trusts only the roots compiled into it, so the benchmark uses its own
build whose root set is the system bundle plus a throw-away test CA. The script
makes that CA (openssl command line) and a certificate for api.binance.com
(bench/loopback_pki.py, shared with the stream benchmark), writes the combined
bundle and can configure and build that copy itself:

    python3 bench/live_ticker_bench.py --build          # PKI, bundle, build, run
    python3 bench/live_ticker_bench.py                  # run against the existing build

or by hand, after a first run has written the bundle:

    cmake -S . -B build/bench-live -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DOLVANE_BUILD_TESTS=OFF -DOLVANE_CA_BUNDLE=$PWD/build/bench-live/pki/bundle.pem
    cmake --build build/bench-live -j3 --target _olvane_exchange

That build trusts the test CA: never install it.

Both clients reach a keep-alive HTTP/1.1 TLS server on 127.0.0.1 through a
CONNECT proxy on 127.0.0.1 (the module via HTTPS_PROXY, http.client via
set_tunnel); the server and the proxy run in their own processes so that they
do not share the measured interpreter's GIL; on a quiet machine they can
poll without sleeping for a while after traffic (--spin-us) so that thread
wake-ups weigh less (on a loaded one that makes things worse, hence off). A third side, a raw TLS socket sending the same bytes through the
same tunnel, measures what the loopback setup costs by itself; the figures
above that floor are the clients' own share. The sides are timed in
alternating blocks so that drift of the machine hits them alike, and the
proxy reports how many tunnels it opened (one per client when connections are
reused) and the server how many ticker replies each connection got.
"""
import argparse
import http.client
import json
import os
import select
import signal
import socket
import ssl
import statistics
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

from loopback_pki import BUILD_DIR, bundle_and_build, import_module, make_pki

VENUE_HOST = "api.binance.com"
TICKER_PATH = "/api/v3/ticker/24hr"
MARKET = "BTC/USDT"

# A spot 24-hour ticker as the venue sends it: prices and quantities as
# strings, times in milliseconds.
TICKER_BODY = json.dumps(
    {
        "symbol": "BTCUSDT",
        "priceChange": "-1234.56000000",
        "priceChangePercent": "-1.298",
        "weightedAvgPrice": "94587.41234567",
        "prevClosePrice": "95112.34000000",
        "lastPrice": "93877.78000000",
        "lastQty": "0.00213000",
        "bidPrice": "93877.77000000",
        "bidQty": "3.41521000",
        "askPrice": "93877.78000000",
        "askQty": "1.20077000",
        "openPrice": "95112.34000000",
        "highPrice": "96021.00000000",
        "lowPrice": "93500.01000000",
        "volume": "18234.56789000",
        "quoteVolume": "1724771201.48327060",
        "openTime": 1765686347123,
        "closeTime": 1765772747123,
        "firstId": 5432109876,
        "lastId": 5434567890,
        "count": 2458015,
    },
    separators=(",", ":"),
).encode()

# ------------------------------------------------- server and proxy roles ---

RESPONSE_OK = (
    b"HTTP/1.1 200 OK\r\nContent-Type: application/json;charset=UTF-8\r\nContent-Length: "
    + str(len(TICKER_BODY)).encode()
    + b"\r\n\r\n"
    + TICKER_BODY
)
NOT_FOUND_BODY = b'{"code":-1100,"msg":"unknown path in the loopback benchmark"}'
RESPONSE_NOT_FOUND = (
    b"HTTP/1.1 404 Not Found\r\nContent-Type: application/json;charset=UTF-8\r\nContent-Length: "
    + str(len(NOT_FOUND_BODY)).encode()
    + b"\r\n\r\n"
    + NOT_FOUND_BODY
)


def spin_until_readable(poller, spin_ns):
    """Polls without sleeping for up to `spin_ns`: on this kind of machine a
    thread woken from a blocking wait costs tens of microseconds, which the
    fixed part of both figures would otherwise carry at every hop."""
    deadline = time.perf_counter_ns() + spin_ns
    while not poller.poll(0):
        if time.perf_counter_ns() >= deadline:
            return


# Ticker replies per connection (by client port), reported when the server
# is stopped: every timed call must have reached the server.
SERVED = {}
SPINNER = threading.Lock()


class TickerHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True
    request_target = (TICKER_PATH + "?symbol=BTCUSDT").encode()
    spin_ns = 0

    def setup(self):
        super().setup()
        self.pending = b""
        self.poller = select.poll()
        self.poller.register(self.connection, select.POLLIN)

    def handle_one_request(self):
        # The clients send header-only GETs: take the request head straight
        # from the socket, skip the headers without parsing them (the stock
        # readline and header parser cost more than some clients under test),
        # answer in one write and keep the connection.
        self.close_connection = True
        while b"\r\n\r\n" not in self.pending:
            # One spinning thread at a time: several would fight over the GIL
            # and stall the one whose request has arrived.
            if self.spin_ns and not self.connection.pending() and SPINNER.acquire(blocking=False):
                try:
                    spin_until_readable(self.poller, self.spin_ns)
                finally:
                    SPINNER.release()
            chunk = self.connection.recv(65536)
            if not chunk or len(self.pending) > 65536:
                return
            self.pending += chunk
        head, _, self.pending = self.pending.partition(b"\r\n\r\n")
        line, _, headers = head.partition(b"\r\n")
        self.close_connection = b"connection: close" in headers.lower()
        parts = line.split()
        if len(parts) == 3 and parts[0] == b"GET" and parts[1] == self.request_target:
            self.connection.sendall(RESPONSE_OK)
            SERVED[self.client_address[1]] = SERVED.get(self.client_address[1], 0) + 1
        else:
            sys.stderr.write(f"server: unexpected request {line!r}\n")
            self.connection.sendall(RESPONSE_NOT_FOUND)

    def log_message(self, *args):
        pass


def serve_tls(cert, key, spin_ns):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    ctx.set_alpn_protocols(["http/1.1"])
    TickerHandler.spin_ns = spin_ns

    def report(*_):
        sys.stderr.write(f"server: ticker replies per connection {sorted(SERVED.values())}\n")
        sys.stderr.flush()
        os._exit(0)

    signal.signal(signal.SIGTERM, report)
    server = ThreadingHTTPServer(("127.0.0.1", 0), TickerHandler)
    server.daemon_threads = True
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


def serve_proxy(upstream_port, spin_ns):
    """CONNECT proxy in one thread over epoll: each CONNECT is answered with a
    tunnel to the loopback server, whatever host it names."""
    listener = socket.create_server(("127.0.0.1", 0))
    print(listener.getsockname()[1], flush=True)
    ep = select.epoll()
    ep.register(listener.fileno(), select.EPOLLIN)
    socks, peers, heads = {}, {}, {}
    tunnels = [0]

    def report(*_):
        # Tells the parent whether the clients kept their connections.
        sys.stderr.write(f"proxy: {tunnels[0]} tunnels opened\n")
        sys.stderr.flush()
        os._exit(0)

    signal.signal(signal.SIGTERM, report)

    def drop(fd):
        for f in (fd, peers.pop(fd, None)):
            if f is None or f not in socks:
                continue
            peers.pop(f, None)
            heads.pop(f, None)
            ep.unregister(f)
            socks.pop(f).close()

    last = time.perf_counter_ns()
    while True:
        events = ep.poll(0)
        if not events:
            if time.perf_counter_ns() - last < spin_ns:
                continue
            events = ep.poll()
        last = time.perf_counter_ns()
        for fd, _ in events:
            if fd == listener.fileno():
                client, _ = listener.accept()
                client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                socks[client.fileno()] = client
                heads[client.fileno()] = b""
                ep.register(client.fileno(), select.EPOLLIN)
                continue
            sock = socks.get(fd)
            if sock is None:
                continue
            try:
                data = sock.recv(65536)
            except OSError:
                data = b""
            if not data:
                drop(fd)
                continue
            if fd in heads:
                head = heads[fd] + data
                if b"\r\n\r\n" not in head:
                    heads[fd] = head
                    if len(head) > 65536:
                        drop(fd)
                    continue
                del heads[fd]
                head, _, rest = head.partition(b"\r\n\r\n")
                if not head.startswith(b"CONNECT "):
                    sock.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                    drop(fd)
                    continue
                upstream = socket.create_connection(("127.0.0.1", upstream_port))
                upstream.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                socks[upstream.fileno()] = upstream
                peers[fd], peers[upstream.fileno()] = upstream.fileno(), fd
                ep.register(upstream.fileno(), select.EPOLLIN)
                tunnels[0] += 1
                sock.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                if rest:
                    upstream.sendall(rest)
                continue
            try:
                socks[peers[fd]].sendall(data)
            except OSError:
                drop(fd)


def start_role(*args):
    proc = subprocess.Popen([sys.executable, __file__, "--role", *args], stdout=subprocess.PIPE, text=True)
    line = proc.stdout.readline()
    if not line.strip().isdigit():
        proc.kill()
        raise SystemExit(f"helper {args[0]} did not start")
    return proc, int(line)


# ------------------------------------------------------------- the clients ---

class ReferenceTicker:
    """The module's ticker in plain Python: the same GET on one reused
    connection, `json.loads`, and the same dict (floats, millisecond time)."""

    def __init__(self, proxy_port, ca):
        ctx = ssl.create_default_context(cafile=str(ca))
        self.conn = http.client.HTTPSConnection("127.0.0.1", proxy_port, context=ctx, timeout=10)
        self.conn.set_tunnel(VENUE_HOST, 443)

    def ticker(self, market):
        base, _, quote = market.partition("/")
        self.conn.request("GET", TICKER_PATH + "?symbol=" + base.upper() + quote.upper())
        reply = self.conn.getresponse()
        body = reply.read()
        if reply.status != 200:
            raise RuntimeError(f"reference GET: HTTP {reply.status}")
        d = json.loads(body)
        return {
            "symbol": market,
            "last": float(d["lastPrice"]),
            "bid": float(d["bidPrice"]),
            "ask": float(d["askPrice"]),
            "volume": float(d["volume"]),
            "timestamp": int(d["closeTime"]),
        }

    def close(self):
        self.conn.close()


class FloorTicker:
    """What the loopback setup costs on its own: the same request bytes over a
    TLS socket through the same tunnel, read until the reply's length, no HTTP
    or JSON work. Subtracted from both figures it leaves the clients' share."""

    request = (f"GET {TICKER_PATH}?symbol=BTCUSDT HTTP/1.1\r\nHost: {VENUE_HOST}\r\n\r\n").encode()

    def __init__(self, proxy_port, ca):
        raw = socket.create_connection(("127.0.0.1", proxy_port), timeout=10)
        raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        raw.sendall(f"CONNECT {VENUE_HOST}:443 HTTP/1.1\r\nHost: {VENUE_HOST}:443\r\n\r\n".encode())
        reply = b""
        while b"\r\n\r\n" not in reply:
            chunk = raw.recv(4096)
            if not chunk:
                raise RuntimeError("proxy closed the tunnel")
            reply += chunk
        if not reply.startswith(b"HTTP/1.1 200"):
            raise RuntimeError("proxy refused the tunnel")
        ctx = ssl.create_default_context(cafile=str(ca))
        self.sock = ctx.wrap_socket(raw, server_hostname=VENUE_HOST)

    def ticker(self, market):
        self.sock.sendall(self.request)
        got, want = 0, len(RESPONSE_OK)
        while got < want:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise RuntimeError("server closed the connection")
            got += len(chunk)

    def close(self):
        self.sock.close()


def time_block(call, n, out):
    """Appends each call's wall time; returns the block's CPU time of this
    process, which wake-up latencies of the helpers do not inflate."""
    clock = time.perf_counter_ns
    cpu0 = time.process_time_ns()
    for _ in range(n):
        t0 = clock()
        call(MARKET)
        out.append(clock() - t0)
    return time.process_time_ns() - cpu0


def summary(samples_ns):
    us = sorted(s / 1000 for s in samples_ns)
    return statistics.median(us), statistics.fmean(us), us[int(len(us) * 0.9)]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--role", nargs="+", help=argparse.SUPPRESS)
    ap.add_argument("-n", type=int, default=5000, help="timed calls per side (default 5000)")
    ap.add_argument("--warmup", type=int, default=200, help="untimed calls per side first (default 200)")
    ap.add_argument("--blocks", type=int, default=10, help="alternating timed blocks per side (default 10)")
    ap.add_argument("--pki", type=Path, default=BUILD_DIR / "pki", help="where the test PKI and bundle live")
    ap.add_argument("--ca", type=Path, help="test CA certificate (PEM) instead of making one")
    ap.add_argument("--cert", type=Path, help="server certificate for api.binance.com signed by --ca")
    ap.add_argument("--key", type=Path, help="the server certificate's key")
    ap.add_argument("--build", action="store_true", help="configure and build build/bench-live with the bundle")
    ap.add_argument("--module-dir", type=Path, default=BUILD_DIR / "python")
    # Off by default: on a shared, loaded machine spinning helpers get
    # preempted mid-reply and add milliseconds instead of saving wake-ups.
    ap.add_argument("--spin-us", type=float, default=0,
                    help="server and proxy poll without sleeping this long after traffic (default 0: block; "
                         "a few hundred helps on a quiet machine)")
    ap.add_argument("--reference-only", action="store_true", help="time only the http.client side")
    args = ap.parse_args()

    if args.role:
        # A spinning thread must not keep the GIL from one with a request.
        sys.setswitchinterval(0.0001)
        if args.role[0] == "server":
            serve_tls(args.role[1], args.role[2], int(args.role[3]))
        elif args.role[0] == "proxy":
            serve_proxy(int(args.role[1]), int(args.role[2]))
        return

    if args.ca or args.cert or args.key:
        if not (args.ca and args.cert and args.key):
            ap.error("--ca, --cert and --key go together")
        ca, cert, key = args.ca.resolve(), args.cert.resolve(), args.key.resolve()
    else:
        ca, cert, key = make_pki(args.pki.resolve())
    commands = bundle_and_build(args.pki.resolve(), ca, args.build)

    exchange = None
    if not args.reference_only:
        ox = import_module(args.module_dir, commands)
        if ox is None:
            return 1

    spin = str(int(args.spin_us * 1000))
    server, server_port = start_role("server", str(cert), str(key), spin)
    proxy, proxy_port = start_role("proxy", str(server_port), spin)
    try:
        # The module reads the proxy from the environment; nothing here may
        # bypass it.
        os.environ["HTTPS_PROXY"] = os.environ["https_proxy"] = f"http://127.0.0.1:{proxy_port}"
        for name in ("NO_PROXY", "no_proxy", "ALL_PROXY", "all_proxy"):
            os.environ.pop(name, None)

        reference = ReferenceTicker(proxy_port, ca)
        floor = FloorTicker(proxy_port, ca)
        sides = {"http.client + json.loads": reference.ticker, "floor: raw TLS socket": floor.ticker}
        if not args.reference_only:
            try:
                exchange = ox.Exchange.connect("binance", ox.Credentials("k", "s"))
            except ValueError as e:
                raise SystemExit(f"Exchange.connect('binance') refused: {e} (--reference-only times the rest)")
            sides = {"_olvane_exchange ticker": exchange.ticker, **sides}
            try:
                got = exchange.ticker(MARKET)
            except ValueError as e:
                raise SystemExit(f"first ticker failed: {e}\n(a build without the test CA among its roots "
                                 f"refuses the loopback server; build {BUILD_DIR} with --build)")
            want = reference.ticker(MARKET)
            if got != want:
                raise SystemExit(f"the two sides disagree:\n  module    {got!r}\n  reference {want!r}")

        for call in sides.values():
            for _ in range(args.warmup):
                call(MARKET)
        samples = {name: [] for name in sides}
        cpu_ns = dict.fromkeys(sides, 0)
        per_block = max(1, args.n // args.blocks)
        for _ in range(args.blocks):
            for name, call in sides.items():
                cpu_ns[name] += time_block(call, per_block, samples[name])

        print(f"loopback ticker round trip, {per_block * args.blocks} calls per side after {args.warmup} "
              f"warm-up, spin {args.spin_us:g} us")
        results = {}
        for name, s in samples.items():
            results[name] = summary(s)
            med, mean, p90 = results[name]
            cpu = cpu_ns[name] / len(samples[name]) / 1000
            print(f"  {name:28s} median {med:8.1f} us   mean {mean:8.1f} us   (p90 {p90:.1f} us, "
                  f"cpu {cpu:.1f} us)")
        module = results.get("_olvane_exchange ticker")
        ref, flo = results["http.client + json.loads"], results["floor: raw TLS socket"]
        if module:
            print(f"  ratio module / http.client   median {module[0] / ref[0]:8.2f}      mean {module[1] / ref[1]:8.2f}")
            m_med, m_mean = module[0] - flo[0], module[1] - flo[1]
            r_med, r_mean = ref[0] - flo[0], ref[1] - flo[1]
            print(f"  above the floor: module median {m_med:.1f} us, mean {m_mean:.1f} us; "
                  f"http.client median {r_med:.1f} us, mean {r_mean:.1f} us")
            m_cpu, r_cpu = (cpu_ns[k] for k in ("_olvane_exchange ticker", "http.client + json.loads"))
            print(f"  ratio of this process's cpu  per call {m_cpu / r_cpu:8.2f}")
            if r_med > 0 and r_mean > 0:
                print(f"  ratio above the floor        median {m_med / r_med:8.2f}      mean {m_mean / r_mean:8.2f}")
        floor.close()
        reference.close()
    finally:
        exchange = None
        sys.stdout.flush()
        for proc in (proxy, server):
            proc.terminate()
            proc.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
