"""Bybit's frames and subscriptions for bench/venue_stream_bench.py."""
import json


def rest(request):
    return 404, {"retCode": 10017, "retMsg": "not served"}


def frames(count):
    """Alternating one-trade frames and five-level book deltas, as the venue sends them."""
    out = []
    for i in range(count):
        ts = 1700000000000 + i
        if i % 2 == 0:
            out.append(json.dumps({"topic": "publicTrade.BTCUSDT", "type": "snapshot", "ts": ts, "data": [
                {"T": ts - 2, "s": "BTCUSDT", "S": "Sell" if i % 3 == 0 else "Buy",
                 "v": f"0.{(i % 9000) + 1000:04d}", "p": f"{43000 + (i % 97) * 0.01:.2f}", "L": "PlusTick",
                 "i": f"20f43950-d8dd-5b31-9112-{i:012d}", "BT": False}]}, separators=(",", ":")))
        else:
            levels = [[f"{43000 - k * 0.1:.1f}", f"{0.5 + k:.3f}"] for k in range(5)]
            out.append(json.dumps({"topic": "orderbook.50.BTCUSDT", "type": "delta", "ts": ts, "data": {
                "s": "BTCUSDT", "b": levels, "a": levels, "u": 10 * i, "seq": 66544703342 + i},
                "cts": ts - 1}, separators=(",", ":")))
    return out


def answer(text):
    msg = json.loads(text)
    return [json.dumps({"success": True, "ret_msg": "pong" if msg.get("op") == "ping" else "", "conn_id": "c",
                        "op": msg.get("op")})]


def subscribed(texts):
    return sum(1 for t in texts if json.loads(t).get("op") == "subscribe") == 2 and \
        json.loads(texts[-1]).get("op") == "subscribe"


def subscribe(ox):
    ex = ox.Exchange.connect("bybit", ox.Credentials("k", "s"))
    ex.subscribe_trades("BTC/USDT")
    ex.subscribe_book("BTC/USDT")
    return ex


def count(events):
    return len(events)
