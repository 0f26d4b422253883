"""HTX's frames and subscriptions for bench/venue_stream_bench.py: the spot
market stream's trade.detail and depth.step0 pushes as the venue writes them
(numbers as JSON numbers, trade ids beyond 64 bits, the whole step0 book of
150 levels a side in every book push)."""
import json
import os

LEVELS = int(os.environ.get("OLVANE_BENCH_HTX_LEVELS", "150"))


def rest(request):
    return 404, {"status": "error", "err-code": "not-found", "err-msg": "not served"}


def frames(count):
    """Alternating one-trade pushes and whole-book pushes."""
    out = []
    for i in range(count):
        ts = 1630994963173 + i
        if i % 2 == 0:
            out.append(json.dumps({"ch": "market.btcusdt.trade.detail", "ts": ts + 2, "tick": {
                "id": 137005445109 + i, "ts": ts, "data": [{
                    "id": 137005445109359286410323766 + i, "ts": ts, "tradeId": 102523573486 + i,
                    "amount": round(0.000001 * ((i % 9000) + 1000), 6), "price": round(52648.62 + (i % 97) * 0.01, 2),
                    "direction": "buy" if i % 3 else "sell"}]}}, separators=(",", ":")))
        else:
            bids = [[round(52690.69 - k * 0.01, 2), round(0.36281 + k * 0.001, 6)] for k in range(LEVELS)]
            asks = [[round(52690.70 + k * 0.01, 2), round(2.2627 + k * 0.001, 6)] for k in range(LEVELS)]
            out.append(json.dumps({"ch": "market.btcusdt.depth.step0", "ts": ts, "tick": {
                "bids": bids, "asks": asks, "version": 136998124622 + i, "ts": ts - 3}}, separators=(",", ":")))
    return out


def answer(text):
    msg = json.loads(text)
    if "sub" not in msg:
        return []
    return [json.dumps({"id": msg["id"], "status": "ok", "subbed": msg["sub"], "ts": 1})]


def subscribed(texts):
    return sum(1 for t in texts if '"sub"' in t) == 2


def subscribe(ox):
    ex = ox.Exchange.connect("htx", ox.Credentials("k", "s"))
    ex.subscribe_trades("BTC/USDT")
    ex.subscribe_book("BTC/USDT")
    return ex


def count(events):
    return len(events)
