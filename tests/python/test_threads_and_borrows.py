"""Service objects are bound to their creating thread; re-entry is refused."""
import gc
import sys
import threading

import pytest

import _olvane_exchange as ox


def run_in_thread(fn):
    out = {}

    def body():
        try:
            out["value"] = fn()
        except BaseException as e:  # noqa: B902 - the panic is a BaseException
            out["error"] = e

    t = threading.Thread(target=body)
    t.start()
    t.join()
    return out


def test_use_from_another_thread_raises_the_panic_exception():
    ex = ox.Exchange.paper({"USDT": 1.0})

    def use():
        try:
            ex.name()
        except Exception:
            return "caught by except Exception"

    out = run_in_thread(use)
    err = out["error"]
    assert not isinstance(err, Exception) and isinstance(err, BaseException)
    assert "_olvane_exchange::PyExchange" in str(err) and "thread" in str(err)
    assert type(err).__name__ == "PanicException" and not hasattr(ox, "PanicException")
    # Nothing was touched: the owner keeps using it.
    assert ex.balances() == {"USDT": 1.0}


def test_every_method_checks_the_thread():
    ex = ox.Exchange.paper({})
    calls = [lambda: ex.balances(), lambda: ex.poll_events(), lambda: ex.set_price("A/B", 1.0),
             lambda: ex.ticker("A/B"), lambda: ex.open_orders()]
    for call in calls:
        err = run_in_thread(call)["error"]
        assert type(err).__name__ == "PanicException" and not isinstance(err, Exception)


def test_plain_values_work_on_any_thread():
    req = ox.OrderRequest.market_buy("A/B", 1)
    out = run_in_thread(lambda: (repr(req.reduce_only()), ox.Credentials("k", "s")))
    assert "reduce_only=true" in out["value"][0]


def test_release_on_another_thread_is_reported_and_survived():
    gc.collect()  # leftovers of other tests must not be released on the thread
    seen = []
    old_hook = sys.unraisablehook
    sys.unraisablehook = lambda u: seen.append((u.exc_type, str(u.exc_value), u.object))
    try:
        holder = [ox.Exchange.paper({"USDT": 1.0})]

        def drop():
            holder.clear()

        run_in_thread(drop)
    finally:
        sys.unraisablehook = old_hook
    assert len(seen) == 1
    exc_type, message, obj = seen[0]
    assert exc_type is RuntimeError
    assert "_olvane_exchange::PyExchange" in message and "another thread" in message
    assert obj is ox.Exchange  # reported against the type, not the dying object
    # The process carries on and new objects work.
    assert ox.Exchange.paper({"X": 2.0}).balances() == {"X": 2.0}


def test_plain_values_release_silently_on_another_thread():
    gc.collect()
    seen = []
    old_hook = sys.unraisablehook
    sys.unraisablehook = lambda u: seen.append(u)
    try:
        holder = [ox.Credentials("k", "s"), ox.OrderRequest.market_buy("A/B", 1)]
        run_in_thread(holder.clear)
    finally:
        sys.unraisablehook = old_hook
    assert seen == []


def test_reentry_from_a_float_callback_is_refused():
    ex = ox.Exchange.paper({"USDT": 100.0})
    inner = []

    class Price:
        def __float__(self):
            for call in (ex.name, ex.balances, lambda: ex.set_price("A/B", 1.0)):
                try:
                    call()
                except RuntimeError as e:
                    inner.append(str(e))
            return 42.0

    assert ex.set_price("BTC/USDT", Price()) is None
    assert inner == ["Already mutably borrowed", "Already borrowed", "Already borrowed"]
    assert ex.ticker("BTC/USDT")["last"] == 42.0  # the outer call completed, borrow released


def test_order_request_is_readable_while_placed():
    ex = ox.Exchange.paper({"B": 1000.0})
    ex.set_price("A/B", 1.0)

    class Qty:
        def __float__(self):
            return 1.0

    req = ox.OrderRequest.market_buy("A/B", Qty())
    assert ex.place_order(req)["status"] == "filled"
    assert "quantity=1" in repr(req)
