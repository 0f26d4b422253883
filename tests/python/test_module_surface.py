"""The module's public surface: names, classes, text signatures and docstrings.
The docstrings that name or count venues are read against the registry's venue
table, so that a venue added, removed or changed in its row cannot leave a
docstring saying otherwise."""
import inspect
import re

import pytest

import _olvane_exchange as ox

from venues import NUMBERS, TABLE, short, words

CLASSES = ["Exchange", "UserData", "Derivatives", "WsExecution", "AdvancedOrders", "Credentials", "OrderRequest"]
SERVICE_CLASSES = ["Exchange", "UserData", "Derivatives", "WsExecution", "AdvancedOrders"]


def test_version_and_all_in_insertion_order():
    assert ox.__version__ == "0.2.0"
    assert ox.__all__ == ["__version__", "Credentials", "OrderRequest", "Exchange", "Derivatives",
                          "AdvancedOrders", "UserData", "WsExecution"]
    assert ox.__doc__ == "The `_olvane_exchange` extension module."
    assert [n for n in dir(ox) if not n.startswith("_")] == sorted(CLASSES)


@pytest.mark.parametrize("name", CLASSES)
def test_class_identity(name):
    cls = getattr(ox, name)
    assert cls.__module__ == "builtins"
    assert cls.__qualname__ == name
    assert repr(cls) == f"<class 'builtins.{name}'>"
    assert cls.__flags__ & (1 << 14)  # garbage-collector support


@pytest.mark.parametrize("name", CLASSES)
def test_not_subclassable(name):
    with pytest.raises(TypeError):
        type("Sub", (getattr(ox, name),), {})


@pytest.mark.parametrize("name", [n for n in CLASSES if n != "Credentials"])
def test_not_instantiable(name):
    cls = getattr(ox, name)
    with pytest.raises(TypeError, match="cannot create"):
        cls()
    with pytest.raises(TypeError):
        object.__new__(cls)


def test_instances_have_no_dict_weakref_or_attributes():
    import weakref
    objs = [ox.Credentials("k", "s"), ox.OrderRequest.market_buy("BTC/USDT", 1), ox.Exchange.paper({})]
    for o in objs:
        assert not hasattr(o, "__dict__")
        with pytest.raises(TypeError):
            weakref.ref(o)
        with pytest.raises(AttributeError):
            o.anything = 1
    with pytest.raises(AttributeError):
        objs[0].api_key


# A class's docstring; a {field} stands for a phrase that names or counts
# venues, read by PHRASES.
CLASS_DOCS = {
    "Exchange": "A unified exchange client over the synchronous, pull-based API.\n\n"
                "Construct one with [`paper`](PyExchange::paper),\n"
                "[`replay_trades`](PyExchange::replay_trades) or [`connect`](PyExchange::connect);\n"
                "the methods are identical whichever backend you chose.",
    "UserData": "A live private user-data client. After `subscribe_user_data`, `poll_events`\n"
                "surfaces the account's own order and balance updates alongside the public\n"
                "market-data stream. Available on the {trading} trading venues.",
    "Credentials": "API credentials for a venue.",
    "Derivatives": "A live derivatives (futures/perpetual) client: positions, leverage, margin\n"
                   "mode and reduce-only close. Available on the {futures} venues with futures markets.",
    "WsExecution": "A live WebSocket order-API client: place and cancel orders over the venue's\n"
                   "WebSocket order API. Native on {native}; on {without} the methods raise "
                   "(no WebSocket order-entry API \u2014 use REST).",
    "OrderRequest": "An order request, built with the market/limit constructors.",
    "AdvancedOrders": "A live advanced-orders client: amend, batch place/cancel and OCO. Available\n"
                      "on the {trading} trading venues (native where supported, else a documented error).",
}


def counted(serves):
    return sum(1 for v in TABLE if serves(v))


def named(serves):
    return sorted(short(v["display"]) for v in TABLE if serves(v))


# Each phrase: how the docstring's words are read, and what the table makes of them.
PHRASES = {
    "trading": (NUMBERS.get, counted(lambda v: v["serves_services"])),
    "futures": (NUMBERS.get, counted(lambda v: v["serves_services"] and "UsdMFutures" in v["routed"])),
    "native": (lambda said: sorted(words(said)), named(lambda v: v["ws_place"])),
    # The class connects only for the venues that serve the service classes.
    "without": (lambda said: sorted(words(said)), named(lambda v: v["serves_services"] and not v["ws_place"])),
}


def read_doc(template, doc):
    """The phrases of `doc` by field, when it is `template` word for word around them; None otherwise."""
    parts = re.split(r"\{(\w+)\}", template)
    pattern = "".join(re.escape(part) if i % 2 == 0 else f"(?P<{part}>.+?)" for i, part in enumerate(parts))
    found = re.fullmatch(pattern, doc or "", re.S)
    return found and found.groupdict()


@pytest.mark.parametrize("name,template", CLASS_DOCS.items(), ids=list(CLASS_DOCS))
def test_class_docstrings(name, template):
    doc = getattr(ox, name).__doc__
    phrases = read_doc(template, doc)
    assert phrases is not None, doc
    for field, said in phrases.items():
        read, table = PHRASES[field]
        assert read(" ".join(said.split())) == table, (field, said)


def test_connect_lists_every_venue_in_table_order():
    listed = re.search(r"the venue `name` \(([^)]*)\)", ox.Exchange.connect.__doc__)
    assert listed, ox.Exchange.connect.__doc__
    assert words(listed.group(1)) == [v["name"] for v in TABLE]


def test_credentials_signature():
    assert ox.Credentials.__text_signature__ == "(api_key, api_secret, passphrase=None, private_key=None)"


# (class, method, text signature, docstring or None for "empty")
METHODS = [
    ("Exchange", "paper", "(balances, maker_bps=0.0, taker_bps=0.0, slippage_bps=0.0)",
     "An offline paper account seeded from `balances` (asset -> amount), with\n"
     "optional maker/taker fees and slippage in basis points."),
    ("Exchange", "replay_trades", "(market, tape, balances, maker_bps=0.0, taker_bps=0.0, slippage_bps=0.0)",
     "A replay account driven by a recorded price `tape` of `market` trades,\n"
     "filling against a paper book seeded from `balances`."),
    ("Exchange", "connect",
     '(name, credentials, testnet=False, market="spot", margin_mode="cross", position_mode="one_way")', ...),
    ("Exchange", "name", "($self)",
     'The venue\'s lowercase identifier (`"paper"`, `"replay"`, `"binance"`, ...).'),
    ("Exchange", "set_price", "($self, market, price)",
     "Set the mark price a paper account fills against (paper backend only)."),
    ("Exchange", "place_order", "($self, request)", "Place an order; returns the resulting order as a dict."),
    ("Exchange", "cancel_order", "($self, market, order_id)", "Cancel an open order by venue id."),
    ("Exchange", "ticker", "($self, market)", "The current ticker for `market` as a dict."),
    ("Exchange", "balances", "($self)", "Account balances as an `asset -> free amount` dict."),
    ("Exchange", "subscribe_trades", "($self, market)", "Subscribe to the public trade stream for `market`."),
    ("Exchange", "subscribe_book", "($self, market)", "Subscribe to the order-book stream for `market`."),
    ("Exchange", "subscribe_ticker", "($self, market)", "Subscribe to the ticker stream for `market`."),
    ("Exchange", "klines", "($self, market, interval, limit)",
     "Up to `limit` historical candles for `market` at `interval`; each a dict\n"
     "with `open`/`high`/`low`/`close`/`volume`/`timestamp`."),
    ("Exchange", "order_book", "($self, market, depth)",
     "Order-book snapshot for `market` (up to `depth` levels per side) as a dict\n"
     "with `symbol`, `last_update_id`, and `bids`/`asks` lists of `{price, quantity}`."),
    ("Exchange", "query_order", "($self, market, order_id)",
     "Look up a single order by venue id; returns the order as a dict."),
    ("Exchange", "open_orders", "($self, market=None)",
     "Open orders, optionally filtered to one `market`; each as a dict."),
    ("Exchange", "poll_events", "($self)", "Drain all events buffered since the last call, each as a dict."),
    ("UserData", "connect", "(name, credentials, testnet=False, futures=False)",
     "Connect a user-data client for `name`. `futures` selects the USD\u24c8-M\n"
     "futures market. Raises for a venue without a private user-data stream."),
    ("UserData", "subscribe_user_data", "($self)",
     "Open the private user-data stream. Afterwards `poll_events` also drains the\n"
     "account's own order/balance events."),
    ("UserData", "keepalive_user_data", "($self)",
     "Keep the private stream alive (refresh the venue session / send a\n"
     "heartbeat) so it is not dropped for inactivity; call this periodically. A\n"
     "dropped stream is also recovered automatically on the next `poll_events`."),
    ("UserData", "poll_events", "($self)", "Drain all events buffered since the last call, each as a dict."),
    ("Derivatives", "connect", '(name, credentials, testnet=False, margin_mode="cross", position_mode="one_way")',
     "Connect a USD\u24c8-M futures client for `name`. Raises for a spot-only venue."),
    ("Derivatives", "positions", "($self, market=None)",
     "Open positions, optionally filtered to one `market`; each as a dict."),
    ("Derivatives", "set_leverage", "($self, market, leverage)", "Set the leverage for `market`."),
    ("Derivatives", "set_margin_mode", "($self, market, mode)",
     'Set the margin mode for `market` (`"cross"` or `"isolated"`).'),
    ("Derivatives", "close_position", "($self, market)",
     "Flatten the open position in `market` with a reduce-only market order."),
    ("WsExecution", "connect", "(name, credentials, testnet=False, futures=False)",
     "Connect a WebSocket order-API client for `name`. `futures` selects the\n"
     "USD\u24c8-M futures market. Raises for a venue without a WebSocket order API."),
    ("WsExecution", "place_order_ws", "($self, request)",
     "Place an order over the WebSocket order API; returns the order as a dict."),
    ("WsExecution", "cancel_order_ws", "($self, market, order_id)",
     "Cancel an order over the WebSocket order API by venue id."),
    ("AdvancedOrders", "connect", "(name, credentials, testnet=False, futures=False)",
     "Connect an advanced-orders client for `name`. `futures` selects the\n"
     "USD\u24c8-M futures market. Raises for a venue without an advanced-order surface."),
    ("AdvancedOrders", "amend_order", "($self, market, order_id, new_price=None, new_quantity=None)",
     "Amend a resting order's price and/or quantity in place; `None` leaves that\n"
     "field unchanged. Returns the refreshed order as a dict."),
    ("AdvancedOrders", "place_batch", "($self, requests)",
     "Place several orders in one request; returns a list where each element is\n"
     'the order dict, or `{"error": ...}` for a rejected leg.'),
    ("AdvancedOrders", "cancel_batch", "($self, market, order_ids)",
     "Cancel several orders on `market` in one request."),
    ("AdvancedOrders", "place_oco",
     "($self, market, side, quantity, price, stop_price, stop_limit_price=None)",
     "Place a one-cancels-other bracket (take-profit `price` + `stop_price`\n"
     "trigger, optional `stop_limit_price`); returns the resulting order legs."),
    ("OrderRequest", "market_buy", "(market, quantity)", None),
    ("OrderRequest", "market_sell", "(market, quantity)", None),
    ("OrderRequest", "limit_buy", "(market, quantity, price)", None),
    ("OrderRequest", "limit_sell", "(market, quantity, price)", None),
    ("OrderRequest", "with_stop_price", "($self, stop_price)", ...),
    ("OrderRequest", "with_time_in_force", "($self, tif)", ...),
    ("OrderRequest", "with_client_order_id", "($self, id)",
     "Attach a client order id, so a retried placement is recognised by the\n"
     "venue as the same order rather than placed twice."),
    ("OrderRequest", "reduce_only", "($self)", "Close-only: the order may not increase a position."),
    ("OrderRequest", "post_only", "($self)", "Maker-only: the order is cancelled rather than crossing the spread."),
    ("OrderRequest", "with_stp", "($self, stp)",
     'Self-trade prevention: `"none"`, `"expire_maker"`, `"expire_taker"` or\n'
     '`"expire_both"`. Case-insensitive; raises `ValueError` on anything else.'),
]


@pytest.mark.parametrize("cls,meth,sig,doc", METHODS, ids=[f"{c}.{m}" for c, m, _, _ in METHODS])
def test_method_signature_and_doc(cls, meth, sig, doc):
    fn = getattr(getattr(ox, cls), meth)
    assert fn.__text_signature__ == sig
    if doc is None:
        assert not fn.__doc__
    elif doc is not ...:
        assert fn.__doc__ == doc


@pytest.mark.parametrize("name", CLASSES)
def test_method_order_matches_table(name):
    expected = [m for c, m, _, _ in METHODS if c == name]
    cls = getattr(ox, name)
    own = [k for k in cls.__dict__ if not k.startswith("__")]
    assert own == expected


def test_paraphrased_docstrings():
    stop = ox.OrderRequest.with_stop_price.__doc__
    assert stop.startswith("Rest until the market reaches `stop_price`, then fire.\n\n")
    assert "stop-loss" in stop and "stop-limit" in stop and "only way" in stop
    tif = ox.OrderRequest.with_time_in_force.__doc__
    assert tif.startswith('`"GTC"` (rest until cancelled), `"IOC"` (fill what is possible now,\n'
                          'cancel the rest) or `"FOK"` (fill entirely now or not at all).\n\nCase-insensitive.')
    assert "ValueError" in tif and "GTC" in tif.split("\n\n")[1]
    connect = ox.Exchange.connect.__doc__
    assert len(connect.splitlines()) == 2 and "`name`" in connect and "`credentials`" in connect


def test_static_methods_callable_on_instances_and_noarg_methods_take_nothing():
    ex = ox.Exchange.paper({})
    other = ex.paper({"USDT": 1.0})
    assert other.balances() == {"USDT": 1.0}
    with pytest.raises(TypeError):
        ex.name(1)
    with pytest.raises(TypeError):
        ex.balances(x=1)
    sig = inspect.signature(ox.Exchange.connect)
    assert sig.parameters["market"].default == "spot"


def test_sub_interpreter_import_is_refused():
    interpreters = pytest.importorskip("_xxsubinterpreters")
    interp = interpreters.create()
    try:
        with pytest.raises(interpreters.RunFailedError) as e:
            interpreters.run_string(interp, "import _olvane_exchange")
        assert "ImportError" in str(e.value) and "sub-interpreter" in str(e.value)
    finally:
        interpreters.destroy(interp)
    assert ox.Exchange.paper({}).name() == "paper"  # the main interpreter's module is untouched
