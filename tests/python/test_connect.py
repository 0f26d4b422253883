"""connect of every class: venue names, routing and refusal texts, for every
venue of the registry's table. Nothing here touches the network: connect opens
no connection."""
import pytest

import _olvane_exchange as ox

from venues import MARKETS, TABLE

VENUES = [v["name"] for v in TABLE]
# Venues whose connector is part of the build: connect succeeds without any
# network traffic. The others answer with the unsupported-exchange error.
CONNECTED = {v["name"] for v in TABLE if v["built"]}
# The name a client reports.
REPORTS = {v["name"]: v["reports"] for v in TABLE}
ROUTED = {v["name"]: [MARKETS[kind] for kind in v["routed"]] for v in TABLE}
# The venues the service classes connect for, and those they refuse by name.
SERVED = [v["name"] for v in TABLE if v["serves_services"]]
UNSERVED = [v["name"] for v in TABLE if not v["serves_services"]]
SPOT_ONLY = [v["name"] for v in TABLE if "UsdMFutures" not in v["routed"]]
SERVICE_CONNECTS = [ox.UserData.connect, ox.WsExecution.connect, ox.AdvancedOrders.connect]
REFUSALS = {
    ox.UserData.connect: "{} has no private user-data stream",
    ox.WsExecution.connect: "{} has no WebSocket order API",
    ox.AdvancedOrders.connect: "{} has no advanced-order surface",
    ox.Derivatives.connect: "{} is spot-only (no derivatives market)",
}


def routing(venue, kind):
    return (f"exchange error (code unsupported): {venue}: {kind} is not routed by this client; it would fall "
            "through to a different market's endpoints and trade the wrong instrument")


def error_of(fn, *args, **kwargs):
    with pytest.raises(ValueError) as e:
        fn(*args, **kwargs)
    assert len(e.value.args) == 1
    return e.value.args[0]


# Names in any case; among them, those of the clients that report another name.
@pytest.mark.parametrize("name", VENUES + [VENUES[0].upper()] + [n.capitalize() for n in VENUES if REPORTS[n] != n])
def test_exchange_connect_by_name(creds, name):
    if name.lower() in CONNECTED:
        # A market the venue does not route is refused by route (tested below).
        for market in ROUTED[name.lower()]:
            ex = ox.Exchange.connect(name, creds, market=market)
            assert type(ex) is ox.Exchange and ex.name() == REPORTS[name.lower()]
    else:
        assert error_of(ox.Exchange.connect, name, creds) == f"unsupported exchange: {name.lower()}"


@pytest.mark.parametrize("connect", SERVICE_CONNECTS + [ox.Derivatives.connect])
@pytest.mark.parametrize("name", SERVED)
def test_service_connect_by_name(creds, connect, name):
    if name in CONNECTED:
        assert type(connect(name.upper(), creds)) in (ox.UserData, ox.Derivatives, ox.WsExecution, ox.AdvancedOrders)
    else:
        assert error_of(connect, name.upper(), creds) == f"unsupported exchange: {name}"


@pytest.mark.skipif(not CONNECTED, reason="no connector in this build")
def test_live_objects_are_thread_bound_and_released_on_their_thread(creds):
    import gc
    import sys
    import threading

    name = sorted(CONNECTED)[0]
    objects = [ox.Exchange.connect(name, creds), ox.UserData.connect(name, creds),
               ox.Derivatives.connect(name, creds), ox.WsExecution.connect(name, creds),
               ox.AdvancedOrders.connect(name, creds)]
    errors = []

    def use():
        for call in (objects[0].name, objects[1].poll_events, lambda: objects[2].positions(),
                     lambda: objects[3].cancel_order_ws("A/B", "1"), lambda: objects[4].cancel_batch("A/B", [])):
            try:
                call()
            except BaseException as e:  # noqa: B902 - the panic is a BaseException
                errors.append(e)

    t = threading.Thread(target=use)
    t.start()
    t.join()
    assert len(errors) == 5 and all(type(e).__name__ == "PanicException" for e in errors)
    gc.collect()
    seen = []
    old = sys.unraisablehook
    sys.unraisablehook = seen.append
    try:
        objects.clear()  # on the creating thread: released quietly, threads stopped
        gc.collect()
    finally:
        sys.unraisablehook = old
    assert seen == []


# A client's reported name is not one connect takes, where the two differ.
UNKNOWN = [(r, r) for r in REPORTS.values() if r not in VENUES] + [
    ("Kraken ", "kraken "), ("", ""), ("BINANCE-US", "binance-us")]


@pytest.mark.parametrize("name,shown", UNKNOWN)
def test_unknown_names_lower_cased_blank_kept(creds, name, shown):
    assert error_of(ox.Exchange.connect, name, creds) == f"unsupported exchange: {shown}"
    assert error_of(ox.UserData.connect, name, creds, futures=True) == f"unsupported exchange: {shown}"


@pytest.mark.parametrize("name", [n if i % 2 else n.capitalize() for i, n in enumerate(SPOT_ONLY)])
def test_spot_only_venues_refuse_futures_by_route(creds, name):
    lower = name.lower()
    assert error_of(ox.Exchange.connect, name, creds, market="usdm_futures") == routing(lower, "UsdMFutures")
    # Derivatives always asks for futures: the route check comes before the name.
    assert error_of(ox.Derivatives.connect, name, creds) == routing(lower, "UsdMFutures")
    for connect in SERVICE_CONNECTS:
        assert error_of(connect, name, creds, futures=True) == routing(lower, "UsdMFutures")


@pytest.mark.parametrize("connect", SERVICE_CONNECTS)
@pytest.mark.parametrize("name", [form for n in UNSERVED for form in (n, n.capitalize(), n.upper())])
def test_venues_without_services_refused_by_service_classes(creds, connect, name):
    # The refusal names the venue exactly as the caller wrote it.
    assert error_of(connect, name, creds) == "unsupported exchange: " + REFUSALS[connect].format(name)


def test_derivatives_option_texts_checked_first(creds):
    assert error_of(ox.Derivatives.connect, "upbit", creds, margin_mode="Cross").startswith(
        "margin_mode must be 'cross' or 'isolated', got \"Cross\"")
    assert error_of(ox.Derivatives.connect, "binance", creds, margin_mode="x", position_mode="one-way").startswith(
        "margin_mode must be")
    assert error_of(ox.Derivatives.connect, "binance", creds, position_mode="one-way") == (
        "position_mode must be 'one_way' or 'hedge', got \"one-way\"")


@pytest.mark.parametrize("connect", SERVICE_CONNECTS)
def test_service_connect_argument_types(creds, connect):
    for kwargs, param in (({"testnet": 1}, "testnet"), ({"futures": 0}, "futures")):
        with pytest.raises(TypeError) as e:
            connect("binance", creds, **kwargs)
        assert e.value.__notes__ == [f"while processing '{param}'"]
    with pytest.raises(TypeError) as e:
        connect("binance", object())
    assert e.value.__notes__ == ["while processing 'credentials'"]
    with pytest.raises(TypeError):
        connect("binance", creds, False, False, 1)


def test_connect_accepts_keywords(creds):
    ex = ox.Exchange.connect(name="okx", credentials=creds, testnet=True, market="usdm_futures",
                             margin_mode="isolated", position_mode="hedge")
    assert ex.name() == "okx"
