"""The replay account: one tape trade per poll, trading on the embedded paper book."""
import array
import gc
import math
import sys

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


# A tape price at or below zero, a negative seed, fee or slippage, and a
# slippage of the whole price are refused; the first failing price is named,
# and the errors keep their order (the market, then the account, then the
# tape's prices).
REPLAY_REFUSALS = [
    (("BTC/USDT", [100.0, -50.0], {}), {}, "tape price at index 1 must be above zero, got -50"),
    (("BTC/USDT", [0.0], {}), {}, "tape price at index 0 must be above zero, got 0"),
    (("BTC/USDT", [1.0, 2.0, -0.0], {}), {}, "tape price at index 2 must be above zero, got 0"),
    (("BTC/USDT", (5, -1), {}), {}, "tape price at index 1 must be above zero, got -1"),
    (("BTC/USDT", range(-1, 2), {}), {}, "tape price at index 0 must be above zero, got -1"),
    (("BTC/USDT", [1.0, -5.0, math.nan], {}), {}, "tape price at index 1 must be above zero, got -5"),
    (("BTC/USDT", [1.0, math.nan, -5.0], {}), {}, "NaN is not a finite number"),
    (("BTC/USDT", [-5.0], {"USDT": -1.0}), {}, 'balance of "USDT" must not be negative, got -1'),
    (("BTC/USDT", [-5.0], {}), {"taker_bps": -10000}, "taker_bps must not be negative, got -10000"),
    (("BTC/USDT", [100.0], {}), {"slippage_bps": 1e6}, "slippage_bps must be below 10000, got 1000000"),
    (("BTC/USDT", [100.0], {}), {"maker_bps": -1}, "maker_bps must not be negative, got -1"),
    (("BTCUSDT", [-5.0], {"USDT": -1.0}), {}, "market must be 'BASE/QUOTE', got \"BTCUSDT\""),
]


@pytest.mark.parametrize("args,fees,message", REPLAY_REFUSALS)
def test_replay_refuses_what_would_create_money(args, fees, message):
    with pytest.raises(ValueError) as e:
        ox.Exchange.replay_trades(*args, **fees)
    assert e.value.args == (message,)
    assert not getattr(e.value, "__notes__", None)


def test_a_conversion_error_comes_before_a_refused_price():
    with pytest.raises(TypeError) as e:
        ox.Exchange.replay_trades("BTC/USDT", [-5.0, 1.0, "x"], {"USDT": -1.0})
    assert e.value.__notes__ == ["while processing 'tape'"]


class Indexed:
    """A sequence by __getitem__ alone, failing at `fail_at` when given."""

    def __init__(self, values, fail_at=None):
        self.values, self.fail_at = values, fail_at

    def __getitem__(self, i):
        if i == self.fail_at:
            raise KeyError(f"no item {i}")
        return self.values[i]


class FloatList(list):
    pass


class Price:
    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value


@pytest.mark.parametrize("tape", [
    [100.0, 101.5, 99], (100.0, 101.5, 99), FloatList([100.0, 101.5, 99]), Indexed([100.0, 101.5, 99]),
    array.array("d", [100.0, 101.5, 99]), [Price(100.0), 101.5, Price(99.0)], (Price(100.0), 101.5, 99),
])
def test_every_sequence_kind_plays_the_same_tape(tape):
    ex = ox.Exchange.replay_trades("BTC/USDT", tape, {})
    assert [ex.poll_events()[0]["price"] for _ in range(3)] == [100.0, 101.5, 99.0]
    assert ex.poll_events() == []


def test_a_failing_sequence_wins_over_a_bad_element_before_it():
    # As list() would read it: the sequence to its end first, then the elements.
    with pytest.raises(KeyError) as e:
        ox.Exchange.replay_trades("BTC/USDT", Indexed([1.0, "x", 2.0], fail_at=2), {})
    assert e.value.__notes__ == ["while processing 'tape'"]


def test_a_bad_element_midway_leaves_nothing_behind():
    # Every element and the list itself end with the references they had: no
    # half-built tape or copy holds on to them.
    price = 123.25
    sneaky = Price(7.0)
    tapes = [
        [price] * 1000 + ["x"] + [price] * 10,
        [price] * 1000 + [sneaky] + [price] * 10 + [None],  # copied from the sneaky element on
        [price] * 1000 + [sneaky, -1.0, "x"],
        [price] * 1000 + [-1.0],
        [price] * 1000 + [math.nan, price],
    ]
    for tape in tapes:
        counts = (sys.getrefcount(price), sys.getrefcount(sneaky), sys.getrefcount(tape))
        with pytest.raises((TypeError, ValueError)):
            ox.Exchange.replay_trades("BTC/USDT", tape, {})
        gc.collect()
        assert (sys.getrefcount(price), sys.getrefcount(sneaky), sys.getrefcount(tape)) == counts
    with pytest.raises(KeyError):
        ox.Exchange.replay_trades("BTC/USDT", Indexed([price] * 100, fail_at=50), {})
    assert sys.getrefcount(price) == counts[0]
