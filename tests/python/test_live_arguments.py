"""Argument checks of the live service classes. Every case here is refused
before the venue client is called, so nothing reaches the network."""
import math

import pytest

import _olvane_exchange as ox

from test_connect import CONNECTED

pytestmark = pytest.mark.skipif(not CONNECTED, reason="no connector in this build")
VENUE = sorted(CONNECTED)[0] if CONNECTED else ""


@pytest.fixture
def adv(creds):
    return ox.AdvancedOrders.connect(VENUE, creds)


@pytest.fixture
def deriv(creds):
    return ox.Derivatives.connect(VENUE, creds)


def raised(fn, *args, **kwargs):
    with pytest.raises(BaseException) as e:
        fn(*args, **kwargs)
    return e.value


LEVERAGE = [
    (("BTC/USDT", 2**32), OverflowError, "out of range integral type conversion attempted"),
    (("BTC/USDT", 2**64), OverflowError, None),
    (("BTC/USDT", -1), OverflowError, None),
    (("BTC/USDT", 5.0), TypeError, None),
    (("BTCUSDT", 5.0), TypeError, None),  # the leverage is read before the market is parsed
    (("BTCUSDT", 5), ValueError, "market must be 'BASE/QUOTE', got \"BTCUSDT\""),
]


@pytest.mark.parametrize("args,exc,message", LEVERAGE)
def test_set_leverage_arguments(deriv, args, exc, message):
    e = raised(deriv.set_leverage, *args)
    assert type(e) is exc
    if message:
        assert e.args == (message,)


def test_derivatives_text_arguments(deriv):
    assert raised(deriv.set_margin_mode, "BTCUSDT", "ISOLATED").args[0].startswith("market must be")
    assert raised(deriv.set_margin_mode, "BTC/USDT", "ISOLATED").args == (
        "margin_mode must be 'cross' or 'isolated', got \"ISOLATED\"",)
    for bad in ("BTCUSDT", ""):
        assert raised(deriv.positions, bad).args[0].startswith("market must be")
        assert raised(deriv.close_position, bad).args[0].startswith("market must be")
    assert isinstance(raised(deriv.positions, 5), TypeError)


def test_amend_order_floats_are_checked_before_the_market(adv):
    e = raised(adv.amend_order, "BTCUSDT", "1", math.nan)
    assert type(e) is ValueError and e.args == ("NaN is not a finite number",)
    assert not getattr(e, "__notes__", None)
    assert raised(adv.amend_order, "BTC/USDT", "1", None, -math.inf).args == ("-inf is not a finite number",)
    e = raised(adv.amend_order, "BTC/USDT", "1", "100")
    assert type(e) is TypeError and e.__notes__ == ["while processing 'new_price'"]
    assert type(raised(adv.amend_order, "BTC/USDT", "1", 2**2000)) is OverflowError
    assert raised(adv.amend_order, "BTCUSDT", "1", 100.0).args[0].startswith("market must be")


def test_place_oco_order_of_checks(adv):
    # Arguments first, then the market, then the side.
    e = raised(adv.place_oco, "BTCUSDT", "BUY", "x", 1, 1)
    assert e.__notes__ == ["while processing 'quantity'"] and e.args == ('"x" is not a decimal number',)
    assert raised(adv.place_oco, "BTCUSDT", "BUY", 1, 1, 1).args[0].startswith("market must be")
    for side in ("BUY", " buy", ""):
        assert raised(adv.place_oco, "BTC/USDT", side, 1, 1, 1).args == (
            f"side must be 'buy' or 'sell', got \"{side}\"",)
    e = raised(adv.place_oco, "BTC/USDT", "buy", 1, 1, 1, True)
    assert e.__notes__ == ["while processing 'stop_limit_price'"]


SEQUENCES = [
    ("place_batch", ("abc",), "requests"),
    ("place_batch", ({ox.OrderRequest.market_buy("A/B", 1)},), "requests"),
    ("place_batch", ([ox.OrderRequest.market_buy("A/B", 1), {"side": "buy"}],), "requests"),
    ("cancel_batch", ("BTC/USDT", "12"), "order_ids"),
    ("cancel_batch", ("BTC/USDT", ["1", 2]), "order_ids"),
]


@pytest.mark.parametrize("meth,args,param", SEQUENCES)
def test_sequence_arguments(adv, meth, args, param):
    e = raised(getattr(adv, meth), *args)
    assert type(e) is TypeError and e.__notes__ == [f"while processing '{param}'"]


def test_ws_execution_arguments(creds):
    ws = ox.WsExecution.connect(VENUE, creds)
    for bad in ({"side": "buy"}, ox.Exchange.paper({})):
        e = raised(ws.place_order_ws, bad)
        assert type(e) is TypeError and e.__notes__ == ["while processing 'request'"]
    assert raised(ws.cancel_order_ws, "BTCUSDT", "1").args[0].startswith("market must be")
    req = ox.OrderRequest.market_buy("BTC/USDT", 0)
    assert raised(ws.place_order_ws, req).args == ("invalid order: quantity must be positive",)
    assert "quantity=0" in repr(req)


def test_user_data_poll_on_a_fresh_object(creds):
    ud = ox.UserData.connect(VENUE, creds)
    assert ud.poll_events() == [] and ud.poll_events() == []
