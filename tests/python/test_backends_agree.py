"""Paper and replay give the results a live venue gives with the same meaning:
assets under the names the symbols use, in balances() and balance events
alike; a ticker without a time of its own has 0; candles are refused."""
import pytest

import _olvane_exchange as ox

OR = ox.OrderRequest


def paper():
    ex = ox.Exchange.paper({"USDT": 1000.0})
    ex.set_price("eth/usdt", 100.0)
    return ex


def replay():
    ex = ox.Exchange.replay_trades("eth/usdt", [100.0, 101.0], {"USDT": 1000.0})
    ex.poll_events()  # the first tape price
    return ex


@pytest.mark.parametrize("make", [paper, replay])
def test_a_fill_names_its_assets_as_the_market_does(make):
    ex = make()
    ex.place_order(OR.market_buy("eth/usdt", 1))
    assert ex.balances() == {"ETH": 1.0, "USDT": 900.0}
    updates = [e["balances"] for e in ex.poll_events() if e["type"] == "balance_update"]
    assert updates == [{"ETH": 1.0, "USDT": 900.0}]


@pytest.mark.parametrize("make", [paper, replay])
def test_the_ticker_has_no_time_and_candles_are_refused(make):
    ex = make()
    assert ex.ticker("ETH/USDT")["timestamp"] == 0
    with pytest.raises(ValueError, match=r"^exchange error \(code unsupported\): paper exchange has no historical "
                                         r"data; pair it with a live or replay feed$"):
        ex.klines("ETH/USDT", "1h", 2)
