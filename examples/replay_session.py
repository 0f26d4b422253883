"""Replay a recorded trade tape and trade it with a simple mean-reversion rule:
buy when the price falls below its moving average, take profit above the entry.

    python examples/replay_session.py examples/data/btcusdt_trades.csv
"""
import csv
import sys
from datetime import datetime, timezone

from _olvane_exchange import Exchange, OrderRequest

MARKET = "BTC/USDT"
TAKER_BPS = 7.5
SLIPPAGE_BPS = 2.0
WINDOW = 20
SIZE = "0.05"


def load_tape(path):
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    return [float(r["price"]) for r in rows], [int(r["timestamp_ms"]) for r in rows]


def clock(ms):
    return datetime.fromtimestamp(ms / 1000, tz=timezone.utc).strftime("%H:%M:%S.%f")[:-3]


def main(path):
    prices, stamps = load_tape(path)
    seed = {"USDT": 5_000.0}
    ex = Exchange.replay_trades(MARKET, prices, seed, taker_bps=TAKER_BPS, slippage_bps=SLIPPAGE_BPS)
    print(f"replaying {len(prices)} trades of {MARKET} from {path}")
    print(f"  {clock(stamps[0])} .. {clock(stamps[-1])} UTC, {min(prices):,.2f} .. {max(prices):,.2f}")
    print(f"  taker fee {TAKER_BPS:g} bps, slippage {SLIPPAGE_BPS:g} bps\n")
    print("balances before: " + ", ".join(f"{a} {v:,.2f}" for a, v in sorted(ex.balances().items())))

    window, entry, fees, fills, resting = [], None, 0.0, 0, None
    print("\nfills:")
    while True:
        events = ex.poll_events()
        trades = [e for e in events if e["type"] == "trade"]
        if not trades:
            break
        tick = trades[0]
        price, when = tick["price"], stamps[tick["timestamp"]]
        window = (window + [price])[-WINDOW:]
        if resting is None and len(window) == 1:
            # A safety bid far below the market: it rests, its funds reserved.
            resting = ex.place_order(OrderRequest.limit_buy(MARKET, SIZE, round(price * 0.97, 2)))
        if len(window) < WINDOW:
            continue
        average = sum(window) / WINDOW
        usdt_before = ex.balances().get("USDT", 0.0)
        order = None
        if entry is None and price < average * 0.9997:
            order = ex.place_order(OrderRequest.market_buy(MARKET, SIZE))
            entry = order["average_price"]
        elif entry is not None and price > entry * 1.0006:
            order = ex.place_order(OrderRequest.market_sell(MARKET, SIZE))
            entry = None
        if order:
            usdt_after = ex.balances().get("USDT", 0.0)
            notional = order["filled_quantity"] * order["average_price"]
            fee = notional * TAKER_BPS / 10_000
            fees += fee
            fills += 1
            moved = usdt_after - usdt_before
            print(f"  {clock(when)}  {order['id']:<9} {order['side']:<4} {order['filled_quantity']:g} BTC"
                  f" @ {order['average_price']:>10,.2f}  (tape {price:,.2f}, avg {average:,.2f})"
                  f"  fee {fee:6.3f}  USDT {moved:+10,.2f}")

    print(f"\nresting order {resting['id']}: {ex.query_order(MARKET, resting['id'])['status']}"
          f" (buy {SIZE} @ {resting['price']:,.2f}); cancelling it")
    ex.cancel_order(MARKET, resting["id"])
    print(f"  now {ex.query_order(MARKET, resting['id'])['status']}, open orders: {len(ex.open_orders())}")
    ex.poll_events()

    last = ex.ticker(MARKET)["last"]
    after = ex.balances()
    value = after.get("USDT", 0.0) + after.get("BTC", 0.0) * last
    print(f"\n{fills} fills, fees paid {fees:,.4f} USDT")
    print("balances after:  " + ", ".join(f"{a} {v:,.6f}" for a, v in sorted(after.items())))
    print(f"account value at the last price {last:,.2f}: {value:,.2f} USDT"
          f" ({value - seed['USDT']:+,.2f} against the start)")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: replay_session.py TAPE.csv")
    main(sys.argv[1])
