"""The module's own teardown: what the module keeps between calls (its types,
panic exception, dict keys, shapes and texts) is shown to the garbage
collector by the module object and given back when the last module object
goes, whether at the interpreter's end or when the module is dropped and
collected. Each session runs in a process of its own under -X dev."""
import os
import subprocess
import sys

import pytest

PRELUDE = r'''
import gc
import sys
import threading
import weakref


def use(ox):
    """A paper session that fills the module's kept state, and weak references
    to kept objects that only the module and the state hold once it is done."""
    ex = ox.Exchange.paper({"USDT": 10000.0})
    ex.set_price("BTC/USDT", 100.0)
    order = ex.place_order(ox.OrderRequest.market_buy("BTC/USDT", 1))
    assert order["status"] == "filled", order
    events = ex.poll_events()
    assert events and ex.balances()["BTC"] == 1.0
    panic = []

    def misuse():
        try:
            ex.balances()
        except BaseException as e:  # noqa: B902 - the panic is a BaseException
            panic.append(type(e))

    worker = threading.Thread(target=misuse)
    worker.start()
    worker.join()
    assert panic and panic[0].__name__ == "PanicException", panic
    return [weakref.ref(t) for t in (ox.Exchange, ox.OrderRequest, ox.Credentials, panic[0])]


def shown(module):
    return gc.get_referents(module)
'''


def run(body):
    done = subprocess.run([sys.executable, "-X", "dev", "-c", PRELUDE + body], capture_output=True, text=True,
                          timeout=120, env=dict(os.environ))
    assert done.returncode == 0 and done.stderr == "", done.stderr
    return done.stdout.strip()


def test_the_kept_objects_are_shown_to_the_collector_and_go_with_the_module():
    assert run(r'''
import _olvane_exchange as ox
kept = use(ox)
seen = shown(ox)
assert all(ref() in seen for ref in kept)  # the types and the panic exception
assert "average_price" in seen and "BTC/USDT" in seen  # a dict key and a market text
del sys.modules["_olvane_exchange"], ox, seen
gc.collect()
assert [ref() for ref in kept] == [None] * len(kept)
# A new import makes the state again and works as the first did.
import _olvane_exchange as ox
again = use(ox)
assert again[0]() is ox.Exchange and ox.Exchange is not None
print("released")
''') == "released"


def test_an_earlier_module_object_going_leaves_the_state_to_the_one_in_use():
    # Both module objects hand out the same classes; the state goes with the
    # last, and only a sole holder shows it, so nothing is counted twice.
    assert run(r'''
import _olvane_exchange as first
kept = use(first)
del sys.modules["_olvane_exchange"]
import _olvane_exchange as second
assert second is not first and second.Exchange is first.Exchange
assert kept[0]() not in shown(first) and kept[0]() not in shown(second)
request = first.OrderRequest.limit_buy("BTC/USDT", 1, 50)
del first
gc.collect()
assert all(ref() is not None for ref in kept) and kept[0]() in shown(second)
ex = second.Exchange.paper({"USDT": 100.0})
ex.set_price("BTC/USDT", 60.0)
assert ex.place_order(request)["status"] == "new"  # a request of the first is still an OrderRequest
import importlib
assert importlib.reload(second) is second and second.Exchange is kept[0]()
del sys.modules["_olvane_exchange"], second, ex, request
gc.collect()
assert [ref() for ref in kept] == [None] * len(kept)
print("shared")
''') == "shared"


@pytest.mark.parametrize("ending", ["", "sys.exit(0)", "raise SystemExit(0)"])
def test_the_interpreter_ends_cleanly_with_the_state_in_use(ending):
    # Objects of the module still alive at the end, in globals and in a cycle.
    assert run(r'''
import _olvane_exchange as ox
kept = use(ox)
ex = ox.Exchange.paper({"USDT": 1.0})
cycle = [ex, ox.Credentials("key", "secret")]
cycle.append(cycle)
print("ended", flush=True)
''' + ending) == "ended"
