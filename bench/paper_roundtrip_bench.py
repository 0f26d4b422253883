"""Paper round trips through the extension against a plain-Python paper account
(decimal.Decimal, the same fill rules), in one run.

Build the module in Release first, then:

    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build build/release -j3 --target _olvane_exchange
    PYTHONPATH=build/release/python python3 bench/paper_roundtrip_bench.py

Two cycles: a market order (build the request, place it, receive the order
dict), and a limit order that rests and is cancelled. Each side drains its
event queue every 64 orders, as a trading loop would. A last row times only
what the interpreter itself costs per market order (the loop, building the
request, one dict made in C) against the reference's market order: no engine
can beat that ratio.
"""
import argparse
import time
from decimal import Decimal

from _olvane_exchange import Exchange, OrderRequest


class ReferenceOrderRequest:
    __slots__ = ("market", "side", "type", "quantity", "price", "post_only")

    def __init__(self, market, side, type_, quantity, price=None):
        base, _, quote = market.partition("/")
        if not base or not quote:
            raise ValueError(f"market must be 'BASE/QUOTE', got {market!r}")
        self.market = (base.upper(), quote.upper())
        self.side, self.type = side, type_
        self.quantity = Decimal(quantity)
        self.price = None if price is None else Decimal(price)
        self.post_only = False

    @staticmethod
    def market_buy(market, quantity):
        return ReferenceOrderRequest(market, "buy", "market", quantity)

    @staticmethod
    def market_sell(market, quantity):
        return ReferenceOrderRequest(market, "sell", "market", quantity)

    @staticmethod
    def limit_buy(market, quantity, price):
        return ReferenceOrderRequest(market, "buy", "limit", quantity, price)


class ReferencePaper:
    """The paper engine's rules in plain Python: fills at the last price moved by
    the slippage, taker fee in the quote asset, resting limits reserve funds."""

    def __init__(self, balances, taker_bps=0.0, slippage_bps=0.0):
        self.taker = Decimal(repr(taker_bps)) / 10000
        self.slip = Decimal(repr(slippage_bps)) / 10000
        self.free = {a: Decimal(repr(v)) for a, v in balances.items()}
        self.locked = {a: Decimal(0) for a in balances}
        self.prices, self.orders, self.events, self.n = {}, {}, [], 0

    def set_price(self, market, price):
        base, _, quote = market.partition("/")
        self.prices[(base.upper(), quote.upper())] = Decimal(repr(price))

    def _dict(self, o):
        return {"id": o["id"], "client_order_id": None, "symbol": "/".join(o["market"]), "side": o["side"],
                "order_type": o["type"], "status": o["status"], "quantity": float(o["quantity"]),
                "filled_quantity": float(o["filled"]), "price": None if o["price"] is None else float(o["price"]),
                "average_price": None if o["avg"] is None else float(o["avg"]), "stop_price": None}

    def _balances(self):
        return {a: float(v) for a, v in sorted(self.free.items())}

    def place_order(self, r):
        if r.quantity <= 0:
            raise ValueError("invalid order: quantity must be positive")
        base, quote = r.market
        last = self.prices.get(r.market)
        if last is None:
            raise ValueError(f"not found: no paper price set for {base}/{quote}")
        if r.type == "limit" and ((r.side == "buy" and r.price < last) or (r.side == "sell" and r.price > last)):
            asset, amount = (quote, r.quantity * r.price) if r.side == "buy" else (base, r.quantity)
            if self.free.get(asset, Decimal(0)) < amount:
                raise ValueError("insufficient balance")
            self.free[asset] -= amount
            self.locked[asset] = self.locked.get(asset, Decimal(0)) + amount
            self.n += 1
            o = {"id": f"paper-{self.n}", "market": r.market, "side": r.side, "type": r.type, "status": "new",
                 "quantity": r.quantity, "filled": Decimal(0), "price": r.price, "avg": None}
            self.orders[o["id"]] = o
            self.events.append(("order_update", dict(o)))
            return self._dict(o)
        if r.post_only:
            raise ValueError("order rejected by exchange (code post_only): post-only order would take liquidity")
        fill = last * (1 + self.slip) if r.side == "buy" else last * (1 - self.slip)
        notional = r.quantity * fill
        fee = notional * self.taker
        if r.side == "buy":
            if self.free.get(quote, Decimal(0)) < notional + fee:
                raise ValueError("insufficient balance")
            self.free[quote] -= notional + fee
            self.free[base] = self.free.get(base, Decimal(0)) + r.quantity
        else:
            if self.free.get(base, Decimal(0)) < r.quantity:
                raise ValueError("insufficient balance")
            self.free[base] -= r.quantity
            self.free[quote] = self.free.get(quote, Decimal(0)) + notional - fee
        self.n += 1
        o = {"id": f"paper-{self.n}", "market": r.market, "side": r.side, "type": r.type, "status": "filled",
             "quantity": r.quantity, "filled": r.quantity, "price": r.price, "avg": fill}
        self.orders[o["id"]] = o
        self.events.append(("order_update", dict(o)))
        self.events.append(("balance_update", dict(self.free)))
        return self._dict(o)

    def cancel_order(self, market, order_id):
        o = self.orders.get(order_id)
        if o is None or o["status"] != "new":
            raise ValueError(f"not found: no open paper order {order_id}")
        o["status"] = "canceled"
        base, quote = o["market"]
        asset, amount = (quote, o["quantity"] * o["price"]) if o["side"] == "buy" else (base, o["quantity"])
        self.locked[asset] -= amount
        self.free[asset] += amount
        self.events.append(("order_update", dict(o)))
        self.events.append(("balance_update", dict(self.free)))

    def poll_events(self):
        out, self.events = self.events, []
        return [{"type": k, "payload": v} for k, v in out]


def market_cycle(ex, OR, n):
    t0 = time.perf_counter()
    for i in range(n):
        if i & 1:
            ex.place_order(OR.market_sell("BTC/USDT", "0.001"))
        else:
            ex.place_order(OR.market_buy("BTC/USDT", "0.001"))
        if i & 63 == 63:
            ex.poll_events()
    return (time.perf_counter() - t0) / n


def rest_cancel_cycle(ex, OR, n):
    t0 = time.perf_counter()
    for i in range(n):
        order = ex.place_order(OR.limit_buy("BTC/USDT", "0.001", "40000"))
        ex.cancel_order("BTC/USDT", order["id"])
        if i & 63 == 63:
            ex.poll_events()
    return (time.perf_counter() - t0) / n


def floor_cycle(_ex, OR, n):
    """What any extension must spend per market order from Python: the loop,
    building the request, and an eleven-key order dict made in C (a copy)."""
    shape = dict.fromkeys(["id", "client_order_id", "symbol", "side", "order_type", "status", "quantity",
                           "filled_quantity", "price", "average_price", "stop_price"])
    copy = shape.copy
    t0 = time.perf_counter()
    for i in range(n):
        if i & 1:
            OR.market_sell("BTC/USDT", "0.001")
        else:
            OR.market_buy("BTC/USDT", "0.001")
        copy()
    return (time.perf_counter() - t0) / n


def best_of(fn, repeats, *args):
    return min(fn(*args) for _ in range(repeats))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("-n", type=int, default=100_000, help="orders per timed run")
    ap.add_argument("--repeats", type=int, default=5)
    args = ap.parse_args()

    def fresh_native():
        ex = Exchange.paper({"USDT": 1e9, "BTC": 1e6}, taker_bps=10.0, slippage_bps=5.0)
        ex.set_price("BTC/USDT", 42_600.0)
        return ex

    def fresh_reference():
        ex = ReferencePaper({"USDT": 1e9, "BTC": 1e6}, taker_bps=10.0, slippage_bps=5.0)
        ex.set_price("BTC/USDT", 42_600.0)
        return ex

    # Same fills either way.
    a, b = fresh_native(), fresh_reference()
    for r_native, r_ref in [(OrderRequest.market_buy("BTC/USDT", "0.001"),
                             ReferenceOrderRequest.market_buy("BTC/USDT", "0.001")),
                            (OrderRequest.limit_buy("BTC/USDT", "0.5", "40000"),
                             ReferenceOrderRequest.limit_buy("BTC/USDT", "0.5", "40000"))]:
        assert a.place_order(r_native) == b.place_order(r_ref)

    ref_n = max(1, args.n // 10)
    rows = [
        ("market order round trip", market_cycle, OrderRequest, ReferenceOrderRequest),
        ("rest, then cancel", rest_cancel_cycle, OrderRequest, ReferenceOrderRequest),
    ]
    print(f"{'cycle':<26}{'extension':>14}{'reference':>14}{'ratio':>9}")
    for label, fn, native_or, ref_or in rows:
        native = best_of(lambda: fn(fresh_native(), native_or, args.n), args.repeats)
        reference = best_of(lambda: fn(fresh_reference(), ref_or, ref_n), args.repeats)
        print(f"{label:<26}{native * 1e6:>11.3f} us{reference * 1e6:>11.3f} us{reference / native:>8.1f}x")
    floor = best_of(lambda: floor_cycle(None, OrderRequest, args.n), args.repeats)
    reference = best_of(lambda: market_cycle(fresh_reference(), ReferenceOrderRequest, ref_n), args.repeats)
    print(f"{'floor (request + dict)':<26}{floor * 1e6:>11.3f} us{reference * 1e6:>11.3f} us{reference / floor:>8.1f}x"
          "   <- the most any market order round trip can gain")


if __name__ == "__main__":
    main()
