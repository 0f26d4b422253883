"""The replay account: one tape trade per poll, trading on the embedded paper book."""
import math

import pytest

import _olvane_exchange as ox

OR = ox.OrderRequest


def trade(price, ts):
    return {"type": "trade", "symbol": "BTC/USDT", "price": price, "quantity": 1.0, "side": "buy",
            "timestamp": ts}


def test_tape_plays_one_trade_per_poll():
    ex = ox.Exchange.replay_trades("btc/usdt", [100.0, 101.0], {"USDT": 1000.0})
    assert ex.name() == "replay"
    first = ex.poll_events()
    assert first == [trade(100.0, 0)]
    assert list(first[0]) == ["type", "symbol", "price", "quantity", "side", "timestamp"]
    assert ex.ticker("BTC/USDT")["last"] == 100.0
    assert ex.poll_events() == [trade(101.0, 1)]
    assert ex.poll_events() == [] and ex.poll_events() == []


def test_orders_fill_at_the_tape_price_and_events_follow_the_trade():
    ex = ox.Exchange.replay_trades("BTC/USDT", [100.0, 101.0], {"USDT": 1000.0}, slippage_bps=10.0)
    with pytest.raises(ValueError, match="^not found: no paper price set for BTC/USDT$"):
        ex.place_order(OR.market_buy("BTC/USDT", 1))
    ex.poll_events()
    order = ex.place_order(OR.market_buy("BTC/USDT", 1))
    assert order["average_price"] == 100.1
    events = ex.poll_events()
    assert [e["type"] for e in events] == ["trade", "order_update", "balance_update"]
    assert events[0]["price"] == 101.0
    assert ex.balances() == {"BTC": 1.0, "USDT": 899.9}


def test_resting_limit_stays_new_however_the_tape_moves():
    ex = ox.Exchange.replay_trades("BTC/USDT", [100.0, 90.0, 80.0], {"USDT": 1000.0})
    ex.poll_events()
    resting = ex.place_order(OR.limit_buy("BTC/USDT", 1, 95))
    while ex.poll_events():
        pass
    assert ex.query_order("BTC/USDT", resting["id"])["status"] == "new"


def test_empty_tape_and_sequence_kinds():
    ex = ox.Exchange.replay_trades("BTC/USDT", [], {})
    assert ex.poll_events() == []
    ex = ox.Exchange.replay_trades("BTC/USDT", (1, 2.5), {})
    assert [e["price"] for e in (ex.poll_events() + ex.poll_events())] == [1.0, 2.5]


def test_set_price_refused_on_replay():
    ex = ox.Exchange.replay_trades("BTC/USDT", [100.0], {})
    with pytest.raises(ValueError) as e:
        ex.set_price("not a market", 1.0)  # the backend check comes before the market
    assert e.value.args == ("set_price is only supported on a paper exchange",)
    with pytest.raises(TypeError):
        ex.set_price(5, 1.0)  # the argument conversion comes first


REPLAY_ERRORS = [
    (("BTC/USDT", "100,101", {}), TypeError, None, "tape"),
    (("BTC/USDT", {100.0}, {}), TypeError, None, "tape"),
    (("BTC/USDT", [100.0, "x"], {}), TypeError, None, "tape"),
    (("BTCUSDT", [math.nan], {}), ValueError, "market must be 'BASE/QUOTE', got \"BTCUSDT\"", None),
    (("BTC/USDT", [1.0, math.nan, math.inf], {}), ValueError, "NaN is not a finite number", None),
    (("BTC/USDT", [1.0], {"USDT": math.inf}), ValueError, "inf is not a finite number", None),
    ((5, [1.0], {}), TypeError, None, "market"),
]


@pytest.mark.parametrize("args,exc,message,note", REPLAY_ERRORS)
def test_replay_construction_errors(args, exc, message, note):
    with pytest.raises(exc) as e:
        ox.Exchange.replay_trades(*args)
    if message:
        assert e.value.args == (message,)
    if note:
        assert e.value.__notes__ == [f"while processing '{note}'"]


def test_tape_list_mutated_during_conversion():
    tape = [1.0, 2.0]

    class Sneaky:
        def __float__(self):
            tape.clear()
            return 3.0

    tape.insert(1, Sneaky())
    ex = ox.Exchange.replay_trades("A/B", tape, {})
    prices = [ex.poll_events()[0]["price"] for _ in range(3)]
    assert prices == [1.0, 3.0, 2.0]
