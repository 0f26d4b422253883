"""Gate's frames and subscriptions for bench/venue_stream_bench.py (spot: the
REST host is the stream host, and only the stream is served)."""
import json


def rest(request):
    return 404, {"label": "NOT_FOUND", "message": "not served"}


def frames(count):
    """Alternating trades and five-level book updates, as the venue sends them."""
    out = []
    for i in range(count):
        if i % 2 == 0:
            out.append(json.dumps({"time": 1700000000 + i // 1000, "time_ms": 1700000000000 + i,
                                   "channel": "spot.trades", "event": "update",
                                   "result": {"id": 309143071 + i, "create_time": 1700000000 + i // 1000,
                                              "create_time_ms": f"{1700000000000 + i}.4578",
                                              "side": "sell" if i % 3 == 0 else "buy", "currency_pair": "BTC_USDT",
                                              "amount": f"0.{(i % 9000) + 1000:04d}",
                                              "price": f"{43000 + (i % 97) * 0.01:.2f}",
                                              "range": f"{2390902 + i}-{2390902 + i}"}},
                                  separators=(",", ":")))
        else:
            levels = [[f"{43000 - k * 0.1:.1f}", f"{0.5 + k:.3f}"] for k in range(5)]
            out.append(json.dumps({"time": 1700000000 + i // 1000, "time_ms": 1700000000000 + i,
                                   "channel": "spot.order_book_update", "event": "update",
                                   "result": {"t": 1700000000000 + i, "e": "depthUpdate", "E": 1700000000 + i // 1000,
                                              "s": "BTC_USDT", "U": 10 * i, "u": 10 * i + 9, "b": levels,
                                              "a": levels}},
                                  separators=(",", ":")))
    return out


def _subscribes(texts):
    return [t for t in texts if json.loads(t).get("event") == "subscribe"]


def answer(text):
    msg = json.loads(text)
    if msg.get("channel", "").endswith(".ping"):
        return [json.dumps({"time": msg["time"], "channel": "spot.pong", "event": "", "result": None})]
    return [json.dumps({"time": msg["time"], "channel": msg["channel"], "event": "subscribe", "error": None,
                        "result": {"status": "success"}})]


def subscribed(texts):
    # Once, on the second subscription (pings arrive later and start nothing).
    return json.loads(texts[-1]).get("event") == "subscribe" and len(_subscribes(texts)) == 2


def subscribe(ox):
    ex = ox.Exchange.connect("gateio", ox.Credentials("k", "s"))
    ex.subscribe_trades("BTC/USDT")
    ex.subscribe_book("BTC/USDT")
    return ex


def count(events):
    return len(events)
