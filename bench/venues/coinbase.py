"""Coinbase Advanced Trade's frames and subscriptions for bench/venue_stream_bench.py."""
import json

# A P-256 key made for the tests (subscribe messages carry a token signed with it).
PEM = ("-----BEGIN EC PRIVATE KEY-----\n"
       "MHcCAQEEIGhTalMVRBLBnilED0mu09z+B0zR9dv7iNeL749UvOV6oAoGCCqGSM49\n"
       "AwEHoUQDQgAEQlgllhSQy8PInC1aoddyuoy6jM/HddZxqlj+DMF++4LBMXWSbJjN\n"
       "nZatfqJpFZeIUQo5QvEapzsPlKraJQodXw==\n"
       "-----END EC PRIVATE KEY-----\n")


def rest(request):
    return 404, {"error": "NOT_FOUND", "message": "not served"}


def frames(count):
    """Alternating trades and five-level level2 updates, as the venue sends them."""
    out = []
    for i in range(count):
        stamp = f"2023-11-14T22:13:{i % 60:02d}.{i % 1000:03d}123Z"
        if i % 2 == 0:
            out.append(json.dumps({"channel": "market_trades", "client_id": "", "timestamp": stamp,
                                   "sequence_num": i, "events": [{"type": "update", "trades": [
                                       {"trade_id": str(600000000 + i), "product_id": "BTC-USD",
                                        "price": f"{43000 + (i % 97) * 0.01:.2f}", "size": f"0.{(i % 9000) + 1000:04d}",
                                        "side": "BUY" if i % 3 else "SELL", "time": stamp}]}]},
                                  separators=(",", ":")))
        else:
            updates = [{"side": "bid" if k % 2 else "offer", "event_time": stamp,
                        "price_level": f"{43000 - k * 0.1:.1f}", "new_quantity": f"{0.5 + k:.3f}"} for k in range(5)]
            out.append(json.dumps({"channel": "l2_data", "client_id": "", "timestamp": stamp, "sequence_num": i,
                                   "events": [{"type": "update", "product_id": "BTC-USD", "updates": updates}]},
                                  separators=(",", ":")))
    return out


def answer(text):
    msg = json.loads(text)
    return [json.dumps({"channel": "subscriptions", "client_id": "", "timestamp": "2023-11-14T22:13:20Z",
                        "sequence_num": 0, "events": [{"subscriptions": {msg["channel"]: msg.get("product_ids", [])}}]})]


def subscribed(texts):
    # heartbeats, market_trades, level2
    return len(texts) == 3


def subscribe(ox):
    ex = ox.Exchange.connect("coinbase", ox.Credentials("organizations/o/apiKeys/k", "unused", private_key=PEM))
    ex.subscribe_trades("BTC/USD")
    ex.subscribe_book("BTC/USD")
    return ex


def count(events):
    return len(events)
