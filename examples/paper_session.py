"""A paper trading session: seed an account, trade against prices you set, and
watch fills, fees, resting orders and balances.

    python examples/paper_session.py
"""
from _olvane_exchange import Exchange, OrderRequest

TAKER_BPS = 10.0
SLIPPAGE_BPS = 5.0


def show_balances(title, ex):
    print(f"{title}:")
    for asset, free in sorted(ex.balances().items()):
        print(f"    {asset:<5} {free:>14,.8f}")


def show_fill(order, quote_before, quote_after):
    qty, avg = order["filled_quantity"], order["average_price"]
    notional = qty * avg
    # The fee is paid in the quote asset: a buy pays notional + fee, a sell
    # receives notional - fee.
    if order["side"] == "buy":
        fee = (quote_before - quote_after) - notional
    else:
        fee = notional - (quote_after - quote_before)
    print(f"  {order['id']:<9} {order['side']:<4} {qty:g} {order['symbol']} filled at {avg:,.2f}"
          f" (notional {notional:,.2f}, fee {fee:.4f})")
    return fee


def place_market(ex, request, quote="USDT"):
    before = ex.balances().get(quote, 0.0)
    order = ex.place_order(request)
    return order, show_fill(order, before, ex.balances().get(quote, 0.0))


def main():
    ex = Exchange.paper({"USDT": 10_000.0, "BTC": 0.5}, taker_bps=TAKER_BPS, slippage_bps=SLIPPAGE_BPS)
    print(f"backend: {ex.name()}  (taker fee {TAKER_BPS:g} bps, slippage {SLIPPAGE_BPS:g} bps)\n")
    ex.set_price("BTC/USDT", 42_600.0)
    ex.set_price("ETH/USDT", 2_300.0)
    show_balances("balances before", ex)
    fees = 0.0

    print("\nmarket orders at BTC/USDT 42,600:")
    _, fee = place_market(ex, OrderRequest.market_buy("BTC/USDT", "0.1").with_client_order_id("entry-1"))
    fees += fee

    print("\nresting limit orders (funds reserved until cancelled):")
    take_profit = ex.place_order(OrderRequest.limit_sell("BTC/USDT", "0.05", "43500"))
    dip_buy = ex.place_order(OrderRequest.limit_buy("ETH/USDT", "1.5", "2200").post_only())
    for o in ex.open_orders():
        print(f"  {o['id']:<9} {o['side']:<4} {o['quantity']:g} {o['symbol']} @ {o['price']:,.2f}  [{o['status']}]")
    show_balances("balances with orders resting", ex)

    print("\nthe market moves to 42,900; sell part of the position at market:")
    ex.set_price("BTC/USDT", 42_900.0)
    _, fee = place_market(ex, OrderRequest.market_sell("BTC/USDT", "0.05"))
    fees += fee

    print("\norders the account refuses (nothing changes):")
    for label, request in [
        ("post-only at market", OrderRequest.market_buy("BTC/USDT", "0.01").post_only()),
        ("too large", OrderRequest.market_buy("BTC/USDT", "5")),
        ("no price for SOL", OrderRequest.market_buy("SOL/USDT", "1")),
    ]:
        try:
            ex.place_order(request)
        except ValueError as e:
            print(f"  {label:<20} -> {e}")

    print("\ncancel the resting orders:")
    for o in (take_profit, dip_buy):
        ex.cancel_order(o["symbol"], o["id"])
        print(f"  {o['id']:<9} {ex.query_order(o['symbol'], o['id'])['status']}")
    print(f"  open orders left: {len(ex.open_orders())}")

    events = ex.poll_events()
    kinds = {}
    for e in events:
        kinds[e["type"]] = kinds.get(e["type"], 0) + 1
    print(f"\nevents drained: {len(events)} " + ", ".join(f"{k} x{n}" for k, n in kinds.items()))

    print(f"fees paid: {fees:.4f} USDT\n")
    show_balances("balances after", ex)


if __name__ == "__main__":
    main()
