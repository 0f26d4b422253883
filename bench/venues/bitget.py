"""Bitget's frames and subscriptions for bench/venue_stream_bench.py."""
import json


def rest(request):
    return 404, {"code": "40404", "msg": "not served"}


def frames(count):
    """Alternating trade messages and five-level book updates, as the venue sends them."""
    out = []
    for i in range(count):
        if i % 2 == 0:
            out.append(json.dumps({"action": "update",
                                   "arg": {"instType": "SPOT", "channel": "trade", "instId": "BTCUSDT"},
                                   "data": [{"ts": str(1700000000000 + i), "price": f"{43000 + (i % 97) * 0.01:.2f}",
                                             "size": f"0.{(i % 9000) + 1000:04d}",
                                             "side": "sell" if i % 3 == 0 else "buy", "tradeId": str(1000000 + i)}],
                                   "ts": 1700000000000 + i}, separators=(",", ":")))
        else:
            levels = [[f"{43000 - k * 0.1:.1f}", f"{0.5 + k:.3f}"] for k in range(5)]
            out.append(json.dumps({"action": "update",
                                   "arg": {"instType": "SPOT", "channel": "books", "instId": "BTCUSDT"},
                                   "data": [{"asks": levels, "bids": levels, "checksum": 0, "seq": i,
                                             "ts": str(1700000000000 + i)}],
                                   "ts": 1700000000000 + i}, separators=(",", ":")))
    return out


def answer(text):
    if text == "ping":
        return ["pong"]
    msg = json.loads(text)
    return [json.dumps({"event": "subscribe", "arg": msg["args"][0]})]


def subscribed(texts):
    return len([t for t in texts if t != "ping"]) == 2


def subscribe(ox):
    ex = ox.Exchange.connect("bitget", ox.Credentials("k", "s", "p"))
    ex.subscribe_trades("BTC/USDT")
    ex.subscribe_book("BTC/USDT")
    return ex


def count(events):
    return len(events)
