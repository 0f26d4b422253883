"""The docstrings that name venues or count them, read against the registry's
venue table (the one list of venues), so that a venue added, removed or
changed in its row cannot leave a docstring saying otherwise."""
import re

import pytest

import _olvane_exchange as ox

from loopback_venue import market_hosts, venue_table

TABLE = venue_table(ox)
NUMBERS = {"six": 6, "seven": 7, "eight": 8, "nine": 9, "ten": 10, "eleven": 11, "twelve": 12}


def words(text):
    """The names of a list as a docstring writes it: "a, b and c", "a/b/c", "a or b"."""
    return [w for w in re.split(r",\s*|\s+(?:and|or)\s+|/", " ".join(text.split())) if w]


def short(display):
    # The docstrings write Gate.io as Gate.
    return display.split(".")[0]


def test_connect_lists_every_venue_in_table_order():
    listed = re.search(r"the venue `name` \(([^)]*)\)", ox.Exchange.connect.__doc__)
    assert listed, ox.Exchange.connect.__doc__
    assert words(listed.group(1)) == [v["name"] for v in TABLE]


def test_ws_execution_names_the_venues_with_and_without_websocket_orders():
    doc = ox.WsExecution.__doc__
    parts = re.search(r"Native on ([^;]*); on (.*?) the methods raise", doc, re.S)
    assert parts, doc
    native, without = (words(p) for p in parts.groups())
    assert sorted(native) == sorted(short(v["display"]) for v in TABLE if v["ws_place"])
    # The class connects only for the venues that serve the service classes.
    assert sorted(without) == sorted(short(v["display"]) for v in TABLE if v["serves_services"] and not v["ws_place"])


@pytest.mark.parametrize("cls,phrase,counted", [
    (ox.UserData, "trading venues", lambda v: v["serves_services"]),
    (ox.AdvancedOrders, "trading venues", lambda v: v["serves_services"]),
    (ox.Derivatives, "venues with futures markets", lambda v: v["serves_services"] and "UsdMFutures" in v["routed"]),
])
def test_class_docstrings_count_the_venues_they_serve(cls, phrase, counted):
    said = re.search(r"the (\w+)\s+" + r"\s+".join(phrase.split()), cls.__doc__)
    assert said, cls.__doc__
    assert NUMBERS[said.group(1)] == sum(1 for v in TABLE if counted(v))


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
