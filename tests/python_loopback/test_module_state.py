"""The module's state given back at once, as at an interpreter's end: what it
kept (types, panic exception, keys, shapes, texts, order groups, first trades,
paper order ids, the decimal type, the int bounds, the last market) is made
again on its next use, so a new import answers exactly as the first did, and
objects made before live on safely. Run in a process of its own, since the
clear leaves this process's module with type objects no longer its classes'."""
import os
import subprocess
import sys

SESSION = r'''
import decimal
import gc
import sys
import threading


def session():
    import _olvane_exchange as ox

    OR = ox.OrderRequest
    ex = ox.Exchange.paper({"USDT": 10000.0, "BTC": 5.0})
    ex.set_price("BTC/USDT", 100.0)
    market = "BTC/USDT"
    out = [ex.place_order(OR.market_buy(market, 1)), ex.place_order(OR.market_buy(market, 1)),
           ex.place_order(OR.market_buy(market, decimal.Decimal("0.5"))),
           ex.place_order(OR.limit_sell(market, 1, 150).with_client_order_id("c-1")),
           ex.poll_events(), ex.poll_events(), ex.balances(), ex.open_orders(), repr(OR.limit_buy(market, 1, 2))]
    try:
        OR.market_buy(market, 2 ** 100)
    except ValueError as e:
        out.append(str(e))
    replay = ox.Exchange.replay_trades("ETH/USDT", [10.0, 11.0, 11.0], {"USDT": 100.0})
    out += [replay.poll_events() for _ in range(3)]
    caught = []
    worker = threading.Thread(target=lambda: caught.append(_panic(ex.balances)))
    worker.start()
    worker.join()
    out.append(caught)
    creds = ox.Credentials("key", "secret")
    out.append(type(creds) is ox.Credentials and type(ex) is ox.Exchange)
    return ox, ex, out


def _panic(call):
    try:
        call()
    except BaseException as e:
        return type(e).__name__, str(e)


ox, kept, first = session()
ox._testing_clear_state()
del sys.modules["_olvane_exchange"], ox
gc.collect()
ox, again, second = session()
assert second == first, (first, second)
assert type(again) is not type(kept)  # the first import's types were given back
assert kept.balances() == first[6]  # an object made before the clear still works
del kept
gc.collect()
print("same")
'''


def test_a_cleared_state_is_made_again_as_it_was():
    done = subprocess.run([sys.executable, "-c", SESSION], capture_output=True, text=True, timeout=120,
                          env=dict(os.environ))
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "same"
