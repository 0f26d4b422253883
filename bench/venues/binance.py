"""Binance's frames and subscriptions for bench/venue_stream_bench.py."""
import json


def rest(request):
    return 404, {"code": -1, "msg": "not served"}


def frames(count):
    """Alternating trades and five-level depth updates, as the venue sends them."""
    out = []
    for i in range(count):
        if i % 2 == 0:
            out.append(json.dumps({"e": "trade", "E": 1700000000000 + i, "s": "BTCUSDT", "t": 1000000 + i,
                                   "p": f"{43000 + (i % 97) * 0.01:.2f}", "q": f"0.{(i % 9000) + 1000:04d}",
                                   "T": 1700000000000 + i, "m": i % 3 == 0, "M": True}, separators=(",", ":")))
        else:
            levels = [[f"{43000 - k * 0.1:.1f}", f"{0.5 + k:.3f}"] for k in range(5)]
            out.append(json.dumps({"e": "depthUpdate", "E": 1700000000000 + i, "s": "BTCUSDT", "U": 10 * i,
                                   "u": 10 * i + 9, "b": levels, "a": levels}, separators=(",", ":")))
    return out


def answer(text):
    msg = json.loads(text)
    return [json.dumps({"result": None, "id": msg.get("id")})]


def subscribed(texts):
    return len(texts) == 2


def subscribe(ox):
    ex = ox.Exchange.connect("binance", ox.Credentials("k", "s"))
    ex.subscribe_trades("BTC/USDT")
    ex.subscribe_book("BTC/USDT")
    return ex


def count(events):
    return len(events)
