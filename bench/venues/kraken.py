"""Kraken's spot frames and subscriptions for bench/venue_stream_bench.py."""
import json


def rest(request):
    return 404, {"error": ["EGeneral:Unknown method"]}


def _stamp(i):
    return f"2023-11-14T22:{(i // 60000) % 60:02d}:{(i // 1000) % 60:02d}.{i % 1000:03d}512Z"


def frames(count):
    """Alternating trades and book updates (three bids, two asks), as the v2 API sends them: prices and
    quantities are JSON numbers, times RFC 3339 texts."""
    out = []
    for i in range(count):
        if i % 2 == 0:
            out.append(f'{{"channel":"trade","type":"update","data":[{{"symbol":"BTC/USD",'
                       f'"side":"{"buy" if i % 3 else "sell"}","price":{43000 + (i % 97) * 0.1:.1f},'
                       f'"qty":0.{(i % 9000) + 1000:04d}1,"ord_type":"market","trade_id":{1000000 + i},'
                       f'"timestamp":"{_stamp(i)}"}}]}}')
        else:
            bids = ",".join(f'{{"price":{43000 - k * 0.1:.1f},"qty":{0.5 + k + (i % 7) * 0.001:.8f}}}' for k in range(3))
            asks = ",".join(f'{{"price":{43000.1 + k * 0.1:.1f},"qty":{1.25 + k:.8f}}}' for k in range(2))
            out.append(f'{{"channel":"book","type":"update","data":[{{"symbol":"BTC/USD","bids":[{bids}],'
                       f'"asks":[{asks}],"checksum":{2114181697 + i},"timestamp":"{_stamp(i)}"}}]}}')
    return out


def answer(text):
    msg = json.loads(text)
    return [json.dumps({"method": "subscribe", "success": True, "result": msg.get("params", {})})]


def subscribed(texts):
    return len(texts) == 2


def subscribe(ox):
    ex = ox.Exchange.connect("kraken", ox.Credentials("k", "s"))
    ex.subscribe_trades("BTC/USD")
    ex.subscribe_book("BTC/USD")
    return ex


def count(events):
    return len(events)
