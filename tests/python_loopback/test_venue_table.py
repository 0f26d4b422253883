"""The loopback servers' hosts read from the registry's venue table (the one
list of venues and hosts), as the loopback runs take them. The docstrings that
name or count venues are read against the table in
tests/python/test_module_surface.py, against the built module."""
import pytest

import _olvane_exchange as ox

from loopback_venue import market_hosts


def test_market_hosts_reads_a_row_as_the_loopback_servers_take_it():
    # A port the URL writes stays; a host serving REST and streams goes with
    # the streams; a venue whose stream host is handed out has none.
    assert market_hosts(ox, "binance") == (["api.binance.com"], ["stream.binance.com:9443"])
    assert market_hosts(ox, "gate") == market_hosts(ox, "gateio") == ([], ["api.gateio.ws"])
    assert market_hosts(ox, "kucoin", "UsdMFutures") == (["api-futures.kucoin.com"], [])
    assert market_hosts(ox, "bybit", testnet=True) == (["api-testnet.bybit.com"], ["stream-testnet.bybit.com"])
    for venue, market in (("coinbase", "UsdMFutures"), ("nowhere", "Spot")):
        with pytest.raises(KeyError):
            market_hosts(ox, venue, market)
