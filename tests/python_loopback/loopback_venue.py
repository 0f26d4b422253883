"""A venue on 127.0.0.1 for the loopback build of the module: a throw-away test
CA, an HTTPS server and a WSS server that answer for every venue host, and the
module's test hook pointed at them. Nothing leaves loopback.

The servers run in a process of their own: a module call holds the
interpreter lock until the venue answers, so a server thread in the caller's
process could never answer it. The venue's behaviour is given as top-level
functions of the test module (run in the server process); what the servers
saw comes back to the test through a managed list.

The loopback build (build/<dir>/python-loopback) links the transports' test
hook and adds five functions (_testing_trust_ca, _testing_map_host,
_testing_reset, _testing_clear_state, _testing_venues); the product module has
none of them. The venues and their hosts come from the module's own table
(_testing_venues), never from a list kept here.
"""
import base64
import hashlib
import importlib
import json
import multiprocessing
import socket
import ssl
import subprocess
import tempfile
import threading
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import parse_qsl, urlsplit

# Hosts a venue hands out at run time, which its table rows cannot name:
# KuCoin's stream servers, as the tests' and benchmarks' token replies name them.
HANDED_OUT_HOSTS = ("ws-api-spot.kucoin.com", "ws-api-futures.kucoin.com")
HOST_FIELDS = ("rest", "stream", "private_stream", "orders")


def venue_table(ox):
    """The module's venue table, the registry's rows in the order the Python
    API lists the venues: one dict a venue with its names ("name" as connect
    takes it, "reports", "display"), "routed" and "ws_place" (market kinds:
    "Spot", "UsdMFutures", ...), "serves_services", "has_testnet", "built" and
    "hosts" (one dict a row: "market", "testnet" and the URLs of HOST_FIELDS,
    empty where the venue has none)."""
    return json.loads(ox._testing_venues())


def venue_hosts(ox):
    """Every host a venue's client may reach: every URL of every row of the
    table (REST, streams, order sessions, in both environments), then the
    handed-out ones; each once, in table order."""
    names = [urlsplit(row[f]).hostname for venue in venue_table(ox) for row in venue["hosts"]
             for f in HOST_FIELDS if row[f]]
    return tuple(dict.fromkeys(names + list(HANDED_OUT_HOSTS)))


def market_hosts(ox, venue, market="Spot", testnet=False):
    """One venue's REST and market-stream hosts as LoopbackVenue takes them,
    (rest_hosts, stream_hosts), each as its URL writes it ("host", or
    "host:port" where the URL gives a port). A host that serves both is listed
    with the streams only, since their server answers its plain requests too.
    `venue` is the name connect takes or the one the client reports."""
    for v in venue_table(ox):
        if venue not in (v["name"], v["reports"]):
            continue
        for row in v["hosts"]:
            if row["market"] == market and row["testnet"] == testnet:
                rest, stream = urlsplit(row["rest"]).netloc, urlsplit(row["stream"]).netloc
                return [rest] if rest and rest != stream else [], [stream] if stream else []
        raise KeyError(f"{venue} has no {market} row{' on its test environment' if testnet else ''}")
    raise KeyError(f"no venue is named {venue}")


OPENSSL_CONFIG = """\
[req]
distinguished_name = dn
prompt = no
[dn]
CN = placeholder
[ca_ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[server_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = {names}
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
"""


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


class TestPki:
    """A CA made for this run and one server certificate for every host the
    venue table of the loopback module `ox` names (venue_hosts)."""

    def __init__(self, ox):
        self._dir = tempfile.TemporaryDirectory(prefix="olvane-loopback-")
        d = Path(self._dir.name)
        hosts = venue_hosts(ox)
        (d / "openssl.cnf").write_text(OPENSSL_CONFIG.format(names=", ".join("DNS:" + h for h in hosts)))
        ec = ("-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes")
        _openssl("req", "-config", "openssl.cnf", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
                 "-subj", "/CN=olvane loopback test CA", "-extensions", "ca_ext", cwd=d)
        _openssl("req", "-config", "openssl.cnf", "-new", *ec, "-keyout", "server.key", "-out", "server.csr",
                 "-subj", "/CN=" + hosts[0], cwd=d)
        _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                 "-days", "2", "-sha256", "-out", "server.pem", "-extfile", "openssl.cnf", "-extensions",
                 "server_ext", cwd=d)
        self.dir = str(d)
        self.ca_pem = (d / "ca.pem").read_text()

    def close(self):
        self._dir.cleanup()


def _server_context(pki_dir):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(Path(pki_dir) / "server.pem", Path(pki_dir) / "server.key")
    return context


class Request:
    def __init__(self, method, target, headers, body):
        self.method, self.target, self.headers, self.body = method, target, headers, body
        parts = urlsplit(target)
        self.path, self.query = parts.path, parts.query
        self.params = dict(parse_qsl(parts.query, keep_blank_values=True))

    def header(self, name):
        for k, v in self.headers:
            if k.lower() == name.lower():
                return v
        return None


class HttpsVenue:
    """Answers every request with `handler(Request) -> (status, body)` (a dict
    or list body is sent as JSON), and records what it saw. A handler that
    returns None has the connection closed without a byte of reply."""

    def __init__(self, context, handler, record):
        self.handler, self.record = handler, record
        venue = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _serve(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length).decode() if length else ""
                request = Request(self.command, self.path, list(self.headers.items()), body)
                venue.record(("http", request.method, request.target, request.headers, request.body))
                answer = venue.handler(request)
                if answer is None:
                    self.close_connection = True
                    return
                status, reply = answer
                data = (reply if isinstance(reply, str) else json.dumps(reply)).encode()
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = _serve

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


_WS_GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def _frame(payload, opcode=0x1):
    n = len(payload)
    if n < 126:
        head = bytes((0x80 | opcode, n))
    elif n < 65536:
        head = bytes((0x80 | opcode, 126)) + n.to_bytes(2, "big")
    else:
        head = bytes((0x80 | opcode, 127)) + n.to_bytes(8, "big")
    return head + payload


class WsPeer:
    """One accepted WebSocket connection, seen from the venue."""

    def __init__(self, sock, target, host):
        self.sock, self.target, self.host = sock, target, host
        self.texts = []
        self._lock = threading.Lock()
        self._arrived = threading.Condition(self._lock)
        self.closed = False

    def send_text(self, text):
        with self._lock:
            self.sock.sendall(_frame(text.encode()))

    def send_gzip(self, text):
        """A text as some venues send their frames: gzip-compressed in a binary frame."""
        import gzip

        with self._lock:
            self.sock.sendall(_frame(gzip.compress(text.encode()), 0x2))

    def send_texts(self, texts):
        """Many frames in one write (a burst), then a note to the test that
        they were all written."""
        wire = b"".join(_frame(t.encode()) for t in texts)
        with self._lock:
            view = memoryview(wire)
            for at in range(0, len(wire), 1 << 18):
                self.sock.sendall(view[at:at + (1 << 18)])
        self.record(("ws-sent", self.index, len(texts)))

    def wait_texts(self, count, timeout=10):
        with self._arrived:
            self._arrived.wait_for(lambda: len(self.texts) >= count or self.closed, timeout)
            return list(self.texts)

    def drop(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()


class WssVenue:
    """A WebSocket server for every venue host. `on_text(peer, text)` runs on
    the connection's thread for each text the client sends (it may answer with
    peer.send_text); `peers` lists the connections in accept order."""

    def __init__(self, context, on_text, record, http_handler=None):
        self.on_text, self.record, self.peers = on_text, record, []
        # A venue whose REST and stream hosts are one host: requests that ask
        # for no upgrade are answered here as HttpsVenue answers them.
        self.http_handler = http_handler
        self._cond = threading.Condition()
        self._listener = socket.create_server(("127.0.0.1", 0))
        self.port = self._listener.getsockname()[1]
        self._context = context
        self._running = True
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while self._running:
            try:
                raw, _ = self._listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(raw,), daemon=True).start()

    def _serve(self, raw):
        try:
            sock = self._context.wrap_socket(raw, server_side=True)
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = sock.recv(65536)
                if not chunk:
                    return
                head += chunk
            head, _, rest = head.partition(b"\r\n\r\n")
            lines = head.decode("latin-1").split("\r\n")
            headers = {k.strip().lower(): v.strip() for k, _, v in (l.partition(":") for l in lines[1:])}
            if "sec-websocket-key" not in headers and self.http_handler:
                self._serve_http(sock, lines, headers, bytearray(rest))
                return
            accept = base64.b64encode(hashlib.sha1(headers["sec-websocket-key"].encode() + _WS_GUID).digest())
            sock.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")
            peer = WsPeer(sock, lines[0].split(" ")[1], headers.get("host", ""))
            peer.record = self.record
            with self._cond:
                peer.index = len(self.peers)
                self.peers.append(peer)
                self._cond.notify_all()
            self.record(("ws-open", peer.index, peer.target, peer.host))
            self._read(peer, bytearray(rest))
        except (OSError, ssl.SSLError, KeyError, IndexError):
            return

    def _serve_http(self, sock, lines, headers, buf):
        while True:
            length = int(headers.get("content-length") or 0)
            while len(buf) < length:
                chunk = sock.recv(65536)
                if not chunk:
                    return
                buf.extend(chunk)
            body, buf = bytes(buf[:length]).decode(), buf[length:]
            method, target = lines[0].split(" ")[:2]
            raw_headers = [(k.strip(), v.strip()) for k, _, v in (l.partition(":") for l in lines[1:])]
            request = Request(method, target, raw_headers, body)
            self.record(("http", request.method, request.target, request.headers, request.body))
            status, reply = self.http_handler(request)
            data = (reply if isinstance(reply, str) else json.dumps(reply)).encode()
            sock.sendall(f"HTTP/1.1 {status} {HTTPStatus(status).phrase}\r\nContent-Type: application/json\r\n"
                         f"Content-Length: {len(data)}\r\n\r\n".encode() + data)
            while b"\r\n\r\n" not in buf:
                chunk = sock.recv(65536)
                if not chunk:
                    return
                buf.extend(chunk)
            head, _, rest = bytes(buf).partition(b"\r\n\r\n")
            buf = bytearray(rest)
            lines = head.decode("latin-1").split("\r\n")
            headers = {k.strip().lower(): v.strip() for k, _, v in (l.partition(":") for l in lines[1:])}

    def _read(self, peer, buf):
        def need(n):
            while len(buf) < n:
                chunk = peer.sock.recv(65536)
                if not chunk:
                    raise EOFError
                buf.extend(chunk)

        try:
            while True:
                need(2)
                b0, b1 = buf[0], buf[1]
                n, at = b1 & 0x7F, 2
                if n == 126:
                    need(4)
                    n, at = int.from_bytes(buf[2:4], "big"), 4
                elif n == 127:
                    need(10)
                    n, at = int.from_bytes(buf[2:10], "big"), 10
                need(at + 4 + n)
                mask = buf[at:at + 4]
                body = bytes(c ^ mask[k & 3] for k, c in enumerate(buf[at + 4:at + 4 + n]))
                del buf[:at + 4 + n]
                opcode = b0 & 0x0F
                if opcode == 0x8:
                    with peer._lock:
                        peer.sock.sendall(_frame(body[:2], 0x8))
                    break
                if opcode == 0x9:
                    with peer._lock:
                        peer.sock.sendall(_frame(body, 0xA))
                    continue
                if opcode == 0x1:
                    text = body.decode()
                    with peer._arrived:
                        peer.texts.append(text)
                        peer._arrived.notify_all()
                    self.record(("ws-text", peer.index, text))
                    if self.on_text:
                        self.on_text(peer, text)
        except (EOFError, OSError, ssl.SSLError):
            pass
        finally:
            with peer._arrived:
                peer.closed = True
                peer._arrived.notify_all()
            self.record(("ws-closed", peer.index))

    def wait_peer(self, index=0, timeout=10):
        with self._cond:
            self._cond.wait_for(lambda: len(self.peers) > index, timeout)
            return self.peers[index] if len(self.peers) > index else None

    def close(self):
        self._running = False
        self._listener.close()
        for p in self.peers:
            p.drop()


def _resolve(ref):
    if ref is None:
        return None
    module, name = ref
    return getattr(importlib.import_module(module), name)


def _serve(pki_dir, http_ref, ws_ref, ports, records):
    context = _server_context(pki_dir)
    # A managed list's append returns once the item is stored, so whatever
    # the client has been answered is already recorded (a queue's feeder
    # thread could still hold it), and nothing the client has not read yet
    # can hold a server back.
    record = records.append
    http = HttpsVenue(context, _resolve(http_ref), record)
    ws = WssVenue(context, _resolve(ws_ref), record, http.handler)
    ports.put((http.port, ws.port))
    threading.Event().wait()


def _ref(fn):
    return None if fn is None else (fn.__module__, fn.__qualname__)


class LoopbackVenue:
    """Both servers, in a process of their own, with the module's test hook
    sending `rest_hosts` to the HTTPS server and `stream_hosts` to the WSS
    server (port 443 unless a host is given as "name:port"; a host in both
    lists reaches the WSS server, which answers its plain requests too).

    `http_handler(Request) -> (status, body)` answers every request;
    `on_text(peer, text)` runs for every text a client sends on a WebSocket
    and may answer with peer.send_text. Both must be top-level functions of an
    importable module (the test module)."""

    def __init__(self, ox, pki, rest_hosts, stream_hosts, http_handler, on_text=None):
        self.ox = ox
        context = multiprocessing.get_context("spawn")
        ports = context.Queue()
        self._manager = context.Manager()
        self._records = self._manager.list()
        self._proc = context.Process(target=_serve, args=(pki.dir, _ref(http_handler), _ref(on_text), ports,
                                                          self._records), daemon=True)
        self._proc.start()
        http_port, ws_port = ports.get(timeout=60)
        self._seen = []
        ox._testing_trust_ca(pki.ca_pem)
        for spec, port in [(h, http_port) for h in rest_hosts] + [(h, ws_port) for h in stream_hosts]:
            host, _, venue_port = spec.partition(":")
            ox._testing_map_host(host, int(venue_port or 443), "127.0.0.1", port)

    def _drain(self, wait=0.0):
        import time

        deadline, before = time.monotonic() + wait, len(self._seen)
        while True:
            self._seen.extend(self._records[len(self._seen):])
            if len(self._seen) > before or not wait or time.monotonic() >= deadline:
                return
            time.sleep(0.005)

    def requests(self):
        """Every HTTP request the venue has answered, in order."""
        self._drain()
        return [Request(*r[1:]) for r in self._seen if r[0] == "http"]

    def ws_targets(self):
        """The request target of every WebSocket connection, in accept order."""
        self._drain()
        return [r[2] for r in self._seen if r[0] == "ws-open"]

    def wait_sent(self, connection=0, timeout=60.0):
        """How many frames a burst on `connection` carried, once written."""
        import time

        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self._drain(0.05)
            for r in self._seen:
                if r[0] == "ws-sent" and r[1] == connection:
                    return r[2]
        return None

    def ws_texts(self, connection=0, count=0, timeout=10.0):
        """What the client sent on one connection (waiting for `count` texts)."""
        import time

        deadline = time.monotonic() + timeout
        while True:
            self._drain(0.05)
            texts = [r[2] for r in self._seen if r[0] == "ws-text" and r[1] == connection]
            if len(texts) >= count or time.monotonic() > deadline:
                return texts

    def ws_closed(self, connection=0, timeout=10.0):
        """Whether the client's WebSocket connection has ended (waiting up to `timeout`)."""
        import time

        deadline = time.monotonic() + timeout
        while True:
            self._drain(0.05)
            if any(r[0] == "ws-closed" and r[1] == connection for r in self._seen):
                return True
            if time.monotonic() > deadline:
                return False

    def close(self):
        self.ox._testing_reset()
        self._proc.kill()
        self._proc.join()
        self._manager.shutdown()


def poll_until(exchange, predicate, timeout=10.0):
    """Drains poll_events until the events gathered so far satisfy `predicate`."""
    import time

    events, deadline = [], time.monotonic() + timeout
    while time.monotonic() < deadline:
        events += exchange.poll_events()
        if predicate(events):
            return events
        time.sleep(0.01)
    return events
