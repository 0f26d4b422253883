"""REST replies side by side: the module's `order_book` and `klines` against
`requests` + `json.loads` and `httpx` in one process, over TLS on loopback.

A venue process on 127.0.0.1 answers Binance's depth and klines paths with
replies made once (each level [price text, quantity text], as Binance writes
them); the module reaches it through the loopback build's test hook, the
plain clients through the same certificate (it names 127.0.0.1 too). Every
client keeps its connection alive. Rounds are interleaved, each a batch of
calls per client; the table gives the median of the rounds.

The per-level cost is the module's time above its 1-level call, spread over
the levels of both sides: the part of a call that grows with the reply.

Needs the loopback build (build/<dir>/python-loopback on PYTHONPATH) and
`pip install requests httpx` (for this benchmark only):

    PYTHONPATH=build/test/python-loopback python3 bench/rest_reply_bench.py
"""
import argparse
import json
import multiprocessing
import socket
import ssl
import statistics
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "python_loopback"))
from loopback_venue import OPENSSL_CONFIG, _openssl  # noqa: E402

HOST = "api.binance.com"
DEPTHS = (1, 100, 1000, 5000)
CANDLES = 1000


def depth_body(levels):
    def side(start, step):
        return [[f"{start + step * i:.8f}", f"{0.001 * (1 + i % 97):.8f}"] for i in range(levels)]

    return json.dumps({"lastUpdateId": 1027024, "bids": side(30000.0, -0.01), "asks": side(30000.01, 0.01)},
                      separators=(",", ":")).encode()


def klines_body(count):
    rows = []
    for i in range(count):
        t = 1700000000000 + 60000 * i
        o = 30000.0 + (i % 50)
        rows.append([t, f"{o:.8f}", f"{o + 5:.8f}", f"{o - 5:.8f}", f"{o + 1:.8f}", f"{12.5 + i % 7:.8f}",
                     t + 59999, f"{375000.0 + i:.8f}", 100 + i, f"{6.0:.8f}", f"{180000.0:.8f}", "0"])
    return json.dumps(rows, separators=(",", ":")).encode()


def make_pki(folder):
    d = Path(folder)
    (d / "openssl.cnf").write_text(OPENSSL_CONFIG.format(names=f"DNS:{HOST}, IP:127.0.0.1"))
    ec = ("-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes")
    _openssl("req", "-config", "openssl.cnf", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
             "-subj", "/CN=olvane rest bench CA", "-extensions", "ca_ext", cwd=d)
    _openssl("req", "-config", "openssl.cnf", "-new", *ec, "-keyout", "server.key", "-out", "server.csr",
             "-subj", "/CN=" + HOST, cwd=d)
    _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-days",
             "2", "-sha256", "-out", "server.pem", "-extfile", "openssl.cnf", "-extensions", "server_ext", cwd=d)
    return d / "ca.pem"


def answers():
    """Every reply by its request target's path and limit."""
    table = {("/api/v3/depth", str(n)): depth_body(n) for n in DEPTHS}
    table[("/api/v3/klines", str(CANDLES))] = klines_body(CANDLES)
    out = {}
    for key, body in table.items():
        head = (f"HTTP/1.1 200 OK\r\nContent-Type: application/json;charset=UTF-8\r\n"
                f"Content-Length: {len(body)}\r\n\r\n").encode()
        out[key] = head + body
    return out


def limit_of(query):
    for part in query.split("&"):
        name, _, value = part.partition("=")
        if name == "limit":
            return value
    return ""


def serve_connection(conn, table):
    missing = b"HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\n{}"
    buf = b""
    try:
        while True:
            while b"\r\n\r\n" not in buf:
                chunk = conn.recv(65536)
                if not chunk:
                    return
                buf += chunk
            head, _, buf = buf.partition(b"\r\n\r\n")
            target = head.split(b"\r\n", 1)[0].split(b" ")[1].decode()
            path, _, query = target.partition("?")
            conn.sendall(table.get((path, limit_of(query)), missing))
    except (OSError, ssl.SSLError):
        return
    finally:
        conn.close()


def serve(pki, port_queue):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(Path(pki) / "server.pem", Path(pki) / "server.key")
    table = answers()
    listener = socket.create_server(("127.0.0.1", 0))
    port_queue.put(listener.getsockname()[1])
    while True:
        raw, _ = listener.accept()
        raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            conn = context.wrap_socket(raw, server_side=True)
        except (OSError, ssl.SSLError):
            raw.close()
            continue
        threading.Thread(target=serve_connection, args=(conn, table), daemon=True).start()


def timed(call, count):
    start = time.perf_counter()
    for _ in range(count):
        call()
    return (time.perf_counter() - start) / count


def run(rounds, budget):
    import _olvane_exchange as ox
    import httpx
    import requests

    if not hasattr(ox, "_testing_map_host"):
        raise SystemExit("this benchmark needs the loopback build of the module (build/<dir>/python-loopback)")
    folder = tempfile.TemporaryDirectory(prefix="olvane-rest-bench-")
    ca = make_pki(folder.name)
    context = multiprocessing.get_context("spawn")
    ports = context.Queue()
    server = context.Process(target=serve, args=(folder.name, ports), daemon=True)
    server.start()
    port = ports.get(timeout=60)
    try:
        ox._testing_trust_ca(ca.read_text())
        ox._testing_map_host(HOST, 443, "127.0.0.1", port)
        exchange = ox.Exchange.connect("binance", ox.Credentials("key", "secret"))
        session = requests.Session()
        session.verify = str(ca)
        session.trust_env = False  # a CA bundle named in the environment would take over verify
        client = httpx.Client(verify=str(ca))
        base = f"https://127.0.0.1:{port}"

        def plain(getter, path, query):
            url = f"{base}{path}?{query}"
            return lambda: json.loads(getter(url).content)

        cases = []
        for n in DEPTHS:
            query = f"symbol=BTCUSDT&limit={n}"
            cases.append((f"order_book {n}", n, {
                "module": lambda n=n: exchange.order_book("BTC/USDT", n),
                "requests": plain(session.get, "/api/v3/depth", query),
                "httpx": plain(client.get, "/api/v3/depth", query),
            }))
        query = f"symbol=BTCUSDT&interval=1m&limit={CANDLES}"
        cases.append((f"klines {CANDLES}", CANDLES, {
            "module": lambda: exchange.klines("BTC/USDT", "1m", CANDLES),
            "requests": plain(session.get, "/api/v3/klines", query),
            "httpx": plain(client.get, "/api/v3/klines", query),
        }))

        book = exchange.order_book("BTC/USDT", 1000)
        assert len(book["bids"]) == 1000 and len(book["asks"]) == 1000, "the venue's depth reply did not read"
        assert len(exchange.klines("BTC/USDT", "1m", CANDLES)) == CANDLES

        results = {}
        for name, _, calls in cases:
            # A batch of calls a round: about `budget` seconds a client.
            counts = {who: max(3, int(budget / max(timed(call, 3), 1e-6))) for who, call in calls.items()}
            samples = {who: [] for who in calls}
            for _ in range(rounds):
                for who, call in calls.items():
                    samples[who].append(timed(call, counts[who]))
            results[name] = {who: statistics.median(s) for who, s in samples.items()}

        print(f"{'case':<16}{'module':>12}{'requests':>12}{'httpx':>12}{'vs requests':>13}{'vs httpx':>10}")
        for name, _, _ in cases:
            r = results[name]
            print(f"{name:<16}{r['module'] * 1e6:>10.1f}us{r['requests'] * 1e6:>10.1f}us{r['httpx'] * 1e6:>10.1f}us"
                  f"{r['requests'] / r['module']:>12.2f}x{r['httpx'] / r['module']:>9.2f}x")
        one = results[f"order_book {DEPTHS[0]}"]["module"]
        print("per level (both sides, above the 1-level call):")
        for n in DEPTHS[1:]:
            per = (results[f"order_book {n}"]["module"] - one) / (2 * (n - DEPTHS[0]))
            print(f"  {n:>5} levels a side: {per * 1e9:7.0f} ns")
        per_candle = (results[f"klines {CANDLES}"]["module"] - one) / CANDLES
        print(f"per candle (above the 1-level book call): {per_candle * 1e9:7.0f} ns")
    finally:
        server.kill()
        server.join()
        ox._testing_reset()
        folder.cleanup()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--budget", type=float, default=0.3, help="seconds of calls per client and round")
    args = parser.parse_args()
    run(args.rounds, args.budget)


if __name__ == "__main__":
    main()
