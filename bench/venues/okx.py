"""OKX's frames and subscriptions for bench/venue_stream_bench.py."""
import json


def rest(request):
    return 404, {"code": "50000", "msg": "not served", "data": []}


def frames(count):
    """Alternating trades and five-level book updates, as the venue sends them."""
    out = []
    for i in range(count):
        if i % 2 == 0:
            out.append(json.dumps({"arg": {"channel": "trades", "instId": "BTC-USDT"}, "data": [
                {"instId": "BTC-USDT", "tradeId": str(130639474 + i), "px": f"{43000 + (i % 97) * 0.01:.2f}",
                 "sz": f"0.{(i % 9000) + 1000:04d}", "side": "buy" if i % 3 else "sell",
                 "ts": str(1700000000000 + i), "count": "1", "source": "0", "seqId": 1000 + i}]},
                separators=(",", ":")))
        else:
            levels = [[f"{43000 - k * 0.1:.1f}", f"{0.5 + k:.3f}", "0", str(k + 1)] for k in range(5)]
            out.append(json.dumps({"arg": {"channel": "books", "instId": "BTC-USDT"}, "action": "update", "data": [
                {"asks": levels, "bids": levels, "ts": str(1700000000000 + i), "checksum": -855196043,
                 "prevSeqId": 10 * i - 1, "seqId": 10 * i}]}, separators=(",", ":")))
    return out


def answer(text):
    if text == "ping":
        return ["pong"]
    msg = json.loads(text)
    return [json.dumps({"event": "subscribe", "arg": msg["args"][0], "connId": "a4d3ae55"})]


def subscribed(texts):
    return len([t for t in texts if t != "ping"]) == 2


def subscribe(ox):
    ex = ox.Exchange.connect("okx", ox.Credentials("k", "s", "p"))
    ex.subscribe_trades("BTC/USDT")
    ex.subscribe_book("BTC/USDT")
    return ex


def count(events):
    return len(events)
