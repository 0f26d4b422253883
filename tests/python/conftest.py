import pytest

import _olvane_exchange as ox


@pytest.fixture
def creds():
    return ox.Credentials("key", "secret")


@pytest.fixture
def paper():
    """Price 100, 10 bps taker fee and 10 bps slippage, 1000 USDT and 2 BTC."""
    ex = ox.Exchange.paper({"USDT": 1000.0, "BTC": 2.0}, taker_bps=10.0, slippage_bps=10.0)
    ex.set_price("BTC/USDT", 100.0)
    return ex
