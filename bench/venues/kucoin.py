"""KuCoin's frames and subscriptions for bench/venue_stream_bench.py. The
stream is reached through a token from the REST host, as the venue demands."""
import json

# The stream server the token reply hands out: the venue table cannot name it,
# so the benchmark sends it to the stream server itself.
STREAM_SERVER = "ws-api-spot.kucoin.com"
HANDED_OUT_HOSTS = [STREAM_SERVER]


def rest(request):
    if request.path == "/api/v1/bullet-public":
        return 200, {"code": "200000", "data": {"token": "bench-token", "instanceServers": [
            {"endpoint": f"wss://{STREAM_SERVER}/", "encrypt": True, "protocol": "websocket",
             "pingInterval": 18000, "pingTimeout": 10000}]}}
    return 404, {"code": "404000", "msg": "not served"}


def frames(count):
    """Alternating trades and five-level book changes, as the venue sends them."""
    out = []
    for i in range(count):
        if i % 2 == 0:
            out.append(json.dumps({"type": "message", "topic": "/market/match:BTC-USDT", "subject": "trade.l3match",
                                   "data": {"makerOrderId": "6571f5b2c4e8a10001e1a3b7", "price": f"{43000 + (i % 97) * 0.01:.2f}",
                                            "sequence": str(1545896669198 + i), "side": "buy" if i % 3 else "sell",
                                            "size": f"0.{(i % 9000) + 1000:04d}", "symbol": "BTC-USDT",
                                            "takerOrderId": "6571f5b2c4e8a10001e1a3b8",
                                            "time": str(1700000000000000000 + i * 1000000),
                                            "tradeId": str(3000000 + i), "type": "match"}}, separators=(",", ":")))
        else:
            levels = [[f"{43000 - k * 0.1:.1f}", f"{0.5 + k:.3f}", str(14103845 + i)] for k in range(5)]
            out.append(json.dumps({"type": "message", "topic": "/market/level2:BTC-USDT", "subject": "trade.l2update",
                                   "data": {"changes": {"asks": levels, "bids": levels},
                                            "sequenceEnd": 14103845 + i, "sequenceStart": 14103840 + i,
                                            "symbol": "BTC-USDT", "time": 1700000000000 + i}}, separators=(",", ":")))
    return out


def answer(text):
    msg = json.loads(text)
    if msg.get("type") == "ping":
        return [json.dumps({"id": msg.get("id"), "type": "pong"})]
    return [json.dumps({"id": msg.get("id"), "type": "ack"})]


def subscribed(texts):
    return len(texts) == 2


def subscribe(ox):
    ex = ox.Exchange.connect("kucoin", ox.Credentials("k", "s", "p"))
    ex.subscribe_trades("BTC/USDT")
    ex.subscribe_book("BTC/USDT")
    return ex


def count(events):
    return len(events)
