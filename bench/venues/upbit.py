"""Upbit's frames and subscriptions for bench/venue_stream_bench.py."""
import json


def rest(request):
    return 404, {"error": {"name": "not_found", "message": "not served"}}


def frames(count):
    """Alternating trades and fifteen-unit order books, as the venue sends them."""
    out = []
    for i in range(count):
        if i % 2 == 0:
            out.append(json.dumps({
                "type": "trade", "code": "KRW-BTC", "timestamp": 1700000000000 + i, "trade_date": "2023-11-14",
                "trade_time": "22:13:20", "trade_timestamp": 1700000000000 + i,
                "trade_price": float(50000000 + (i % 97) * 1000), "trade_volume": round(0.0001 + (i % 900) * 1e-5, 8),
                "ask_bid": "ASK" if i % 3 else "BID", "prev_closing_price": 49500000.0, "change": "RISE",
                "change_price": 500000.0, "sequential_id": 17000000000000000 + i, "stream_type": "REALTIME"},
                separators=(",", ":")))
        else:
            units = [{"ask_price": float(50001000 + k * 1000), "bid_price": float(50000000 - k * 1000),
                      "ask_size": round(0.01 + k * 0.013, 8), "bid_size": round(0.02 + k * 0.011, 8)}
                     for k in range(15)]
            out.append(json.dumps({
                "type": "orderbook", "code": "KRW-BTC", "timestamp": 1700000000000 + i, "total_ask_size": 4.79,
                "total_bid_size": 2.97, "orderbook_units": units, "stream_type": "REALTIME", "level": 0},
                separators=(",", ":")))
    return out


def answer(text):
    return ['{"status":"UP"}'] if text == "PING" else []


def subscribed(texts):
    return len([t for t in texts if t != "PING"]) == 2


def subscribe(ox):
    ex = ox.Exchange.connect("upbit", ox.Credentials("k", "s"))
    ex.subscribe_trades("BTC/KRW")
    ex.subscribe_book("BTC/KRW")
    return ex


def count(events):
    return len(events)
